// Several files dropped at once, typed on one line, end to end through a
// pipe: on Linux as a terminal types them (single-quoted words, each
// followed by a space), under Wine as Windows Terminal does (paths separated
// by spaces, double quotes around the one with a space), in Shift_JIS.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
