// Several files dropped at once, typed on one line, end to end through a
// pipe: on Linux as a terminal types them (single-quoted words, each
// followed by a space), under Wine as Windows Terminal does (paths separated
// by spaces, double quotes around the one with a space), in Shift_JIS.
// Folders among them stand for their WAVs; into a pipe each file shows as
// a line of its own always has.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/expected_texts.h"
#include "support/program_run.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// 愛の 歌: a Japanese name with a space, in the folder "My Music".
const char kJapaneseStem[] = "愛の 歌";

class SeveralPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = WhyNamesCannotBeTypedAsUsersDo();
    if (!why.empty()) GTEST_SKIP() << why;
    std::filesystem::create_directory("My Music");
    for (const std::string& stem : Stems()) {
      WriteFileBytes(stem + ".wav", WavBytes(1764036, 176400));
      originals_.push_back(EncoderM4aBytes(3000, 7));
      WriteFileBytes(stem + ".m4a", originals_.back());
    }
  }

  // The three WAVs, relative to the test's folder, in the system's own
  // spelling of names (Shift_JIS on Windows).
  static std::vector<std::string> Stems() {
    return {"one", std::string("My Music") + kPathSeparator + Spelled(kJapaneseStem),
            "three"};
  }

  static std::string Spelled(const std::string& utf8) {
#ifdef _WIN32
    return Utf8ToShiftJis(utf8);
#else
    return utf8;
#endif
  }

  std::string Full(const std::string& name) const {
    return folder_.path() + kPathSeparator + name;
  }

  // A drop of these paths as the system's terminals type it.
  std::string DropLine(const std::vector<std::string>& names) const {
    std::string line;
    for (std::size_t i = 0; i < names.size(); ++i) {
#ifdef _WIN32
      bool quoted = names[i].find(' ') != std::string::npos;
      line += (i == 0 ? "" : " ") + std::string(quoted ? "\"" : "") +
              Full(names[i]) + (quoted ? "\"" : "");
#else
      line += "'" + Full(names[i]) + "' ";
#endif
    }
    return line;
  }

  ProgramRun Run(const std::string& input) {
    return RunProgram(input, "", kLocaleWrapper);
  }

  void ExpectUnchanged() {
    std::vector<std::string> stems = Stems();
    for (std::size_t i = 0; i < stems.size(); ++i) {
      EXPECT_EQ(ReadFileBytes(stems[i] + ".m4a"), originals_[i]) << i;
    }
  }

  TempFolder folder_;
  std::vector<std::string> originals_;
};

TEST_F(SeveralPathsTest, RepairsEachDroppedFileInTurn) {
  std::vector<std::string> stems = Stems();
  ProgramRun run = Run(DropLine({stems[0] + ".wav", stems[1] + ".wav",
                                 stems[2] + ".wav"}) +
                       "\n");
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            RepairedCycle() +
                            RepairedCycle() +
                            RepairedCycle() +
                            SessionEnd());
  for (std::size_t i = 0; i < stems.size(); ++i) {
    EXPECT_EQ(ReadFileBytes(stems[i] + ".m4a"), Repaired(originals_[i], 10000))
        << i;
  }
  for (const std::string& folder : {folder_.path(), Full("My Music")}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".zera"), std::string::npos) << name << " left";
    }
  }
}

TEST_F(SeveralPathsTest, ALineWhoseLastPathIsNoWavIsRejected) {
  WriteFileBytes("three.mp3", "");
  ProgramRun run = Run(DropLine({"one.wav", "three.mp3"}) + "\n");
  EXPECT_EQ(run.output, BannerLines() + SessionEnd());
  ExpectUnchanged();
}

#ifdef _WIN32
// Windows Terminal types a name with a space in quotes; typed bare, the
// line is outside the rules of a drop and is one path, as before.
TEST_F(SeveralPathsTest, ABareNameWithASpaceIsOnePath) {
  WriteFileBytes("x.wav y.wav", WavBytes(1764036, 176400));
  std::string original = EncoderM4aBytes(3000, 8);
  WriteFileBytes("x.wav y.m4a", original);
  ProgramRun run = Run(Full("x.wav y.wav") + "\n");
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            RepairedCycle() +
                            SessionEnd());
  EXPECT_EQ(ReadFileBytes("x.wav y.m4a"), Repaired(original, 10000));
}

// A line that is a drop by the rules, but also the name of a real file:
// that file is what was typed. "one.wav \\x.wav" here is the folder
// "one.wav " and in it x.wav. Windows trims a trailing blank from the last
// part of a name, so the folder is made and removed by its \\?\ form.
TEST_F(SeveralPathsTest, ALineThatNamesARealFileIsThatFile) {
  std::string folder = "\\\\?\\" + Full("one.wav ");
  std::wstring wideFolder(folder.begin(), folder.end());
  ASSERT_TRUE(CreateDirectoryW(wideFolder.c_str(), nullptr));
  std::string original = EncoderM4aBytes(3000, 8);
  WriteFileBytes(folder + "\\x.wav", WavBytes(1764036, 176400));
  WriteFileBytes(folder + "\\x.m4a", original);
  ProgramRun run = Run(Full("one.wav") + " \\\\x.wav\n");
  std::string target = ReadFileBytes(folder + "\\x.m4a");
  for (const wchar_t* name : {L"\\x.wav", L"\\x.m4a"}) {
    DeleteFileW((wideFolder + name).c_str());
  }
  RemoveDirectoryW(wideFolder.c_str());
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            RepairedCycle() +
                            SessionEnd());
  EXPECT_EQ(target, Repaired(original, 10000));
  ExpectUnchanged();
}
#else
// A line that is a drop by the rules, but also the name of a real file:
// that file is what was typed, and a name that ends in a blank is
// rejected, as before.
TEST_F(SeveralPathsTest, ALineThatNamesARealFileIsThatFile) {
  std::string line = "'one.wav' 'three.wav' ";
  WriteFileBytes(line, WavBytes(1764036, 176400));
  ProgramRun run = Run(line + "\n");
  EXPECT_EQ(run.output, BannerLines() + SessionEnd());
  ExpectUnchanged();
}
#endif

// A line of dropped files and folders, each folder for the WAVs directly
// inside it, in the line's order: taken whole or not at all. Album holds
// a1, a2 and alone (which has no .m4a), in Explorer's order; the folder
// named wav holds w1; Empty holds no WAV; Bad holds b1 and a file named
// .wav, which a typed line refuses; Mywav is a folder whose name ends in
// "wav" and that holds no WAV; lone.wav has no .m4a.
struct MixedLineCase {
  const char* what;
  std::vector<std::string> items;  // each dropped item, by its name here
  // What each file taken gives, in order: the .m4a a failure names, or ""
  // for a file repaired. None where the line is rejected.
  std::vector<std::string> cycles;
};

void PrintTo(const MixedLineCase& drop, std::ostream* out) { *out << drop.what; }

class MixedLineTest : public ::testing::TestWithParam<MixedLineCase> {
 protected:
  void SetUp() override {
    std::string why = WhyNamesCannotBeTypedAsUsersDo();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const char* folder : {"Album", "wav", "Empty", "Bad", "Mywav"}) {
      std::filesystem::create_directory(folder);
    }
    for (const char* stem : {"Album/a1", "Album/a2", "wav/w1", "Bad/b1"}) {
      WriteFileBytes(Named(stem) + ".wav", WavBytes(1764036, 176400));
      originals_[stem] = EncoderM4aBytes(3000, static_cast<std::uint32_t>(
                                                   originals_.size() + 1));
      WriteFileBytes(Named(stem) + ".m4a", originals_[stem]);
    }
    WriteFileBytes(Named("Album/alone.wav"), WavBytes(1764036, 176400));
    WriteFileBytes(Named("Bad/.wav"), WavBytes(1764036, 176400));
    WriteFileBytes("lone.wav", WavBytes(1764036, 176400));
    WriteFileBytes("Empty/notes.txt", "");
    WriteFileBytes("notes.txt", "");
  }

  // A name here, in the system's spelling, as the program names it.
  static std::string Named(const std::string& name) {
    std::string named = name;
    for (char& c : named) {
      if (c == '/') c = kPathSeparator[0];
    }
    return named;
  }

  std::string Full(const std::string& name) const {
    return folder_.path() + kPathSeparator + Named(name);
  }

  // The line the system's terminals type for a drop of these items.
  std::string DropLine(const std::vector<std::string>& items) const {
    std::string line;
    for (std::size_t i = 0; i < items.size(); ++i) {
#ifdef _WIN32
      line += (i == 0 ? "" : " ") + Full(items[i]);
#else
      line += "'" + Full(items[i]) + "' ";
#endif
    }
    return line;
  }

  TempFolder folder_;
  std::map<std::string, std::string> originals_;
};

TEST_P(MixedLineTest, TakesEachFileAndEachFoldersWavsInOrderOrNone) {
  const MixedLineCase& drop = GetParam();
  ProgramRun run = RunProgram(DropLine(drop.items) + "\n", "", kLocaleWrapper);
  std::string expected = BannerLines();
  if (!drop.cycles.empty()) expected += PromptLine();
  for (const std::string& failed : drop.cycles) {
    expected += failed.empty()
                    ? RepairedCycle()
                    : FailedCycleWith(kTargetUnreadableText, Full(failed),
                                      NotFoundReasonLines());
  }
  EXPECT_EQ(run.output, expected + SessionEnd());
  int repaired = 0;
  for (const std::string& cycle : drop.cycles) repaired += cycle.empty();
  int found = 0;
  for (const auto& pair : originals_) {
    std::string now = ReadFileBytes(Named(pair.first) + ".m4a");
    if (now == Repaired(pair.second, 10000)) {
      ++found;
    } else {
      EXPECT_EQ(now, pair.second) << pair.first << " neither old nor repaired";
    }
  }
  EXPECT_EQ(found, repaired);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MixedLineTest,
    ::testing::Values(
        MixedLineCase{"a folder then a file", {"Album", "lone.wav"},
                      {"", "", "Album/alone.m4a", "lone.m4a"}},
        MixedLineCase{"a file then a folder", {"lone.wav", "Album"},
                      {"lone.m4a", "", "", "Album/alone.m4a"}},
        MixedLineCase{"two folders, one named wav", {"wav", "Album"},
                      {"", "", "", "Album/alone.m4a"}},
        MixedLineCase{"a folder named wav alone", {"wav"}, {""}},
        // Holding no WAV, it is the path it was before.
        MixedLineCase{"a folder ending in wav without a WAV", {"Mywav"},
                      {"Mym4a"}},
        MixedLineCase{"a folder without a WAV among them",
                      {"lone.wav", "Empty"}, {}},
        MixedLineCase{"a stray file among them", {"Album", "notes.txt"}, {}},
        MixedLineCase{"a folder with a WAV a typed line refuses",
                      {"wav", "Bad"}, {}}),
    CaseName<MixedLineCase>);

}  // namespace
