// Files handed over all at once, end to end through a pipe: dropped onto
// the program (its arguments), a dropped folder (on a line and as an
// argument), and a long line of many dropped paths. Under Wine at code page
// 932 as natively: into a pipe the output is what it was, no summary and
// no progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/expected_texts.h"
#include "support/program_run.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

// A name the console's code page 932 lacks: é and 한 have no Shift_JIS
// form, and the narrow command line would turn ¥ into a backslash.
const char kOutsideShiftJis[] = "Café ¥ 한";

// A name spelled in UTF-8, as the file system takes it.
fs::path Named(const std::string& utf8) { return fs::u8path(utf8); }

void WriteNamed(const std::string& utf8, const std::string& bytes) {
  std::ofstream out(Named(utf8), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ASSERT_TRUE(out.good()) << utf8;
}

std::string ReadNamed(const std::string& utf8) {
  std::ifstream in(Named(utf8), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// A name as the program shows it in a pipe: Shift_JIS on Windows, where a
// character Shift_JIS lacks becomes '?', and as it is on Linux.
std::string Shown(const std::string& utf8) {
#ifdef _WIN32
  return Utf8ToShiftJis(utf8);
#else
  return utf8;
#endif
}

class DroppedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = WhyNamesCannotBeTypedAsUsersDo();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // A WAV of one second and its .m4a, the .m4a's bytes kept to compare.
  void MakePair(const std::string& stem) {
    WriteNamed(stem + ".wav", WavBytes(176436, 176400));
    originals_[stem] = EncoderM4aBytes(3000, static_cast<std::uint32_t>(originals_.size() + 1));
    WriteNamed(stem + ".m4a", originals_[stem]);
  }
  bool IsRepaired(const std::string& stem) {
    return ReadNamed(stem + ".m4a") == Repaired(originals_[stem], 1000);
  }
  bool IsUnchanged(const std::string& stem) {
    return ReadNamed(stem + ".m4a") == originals_[stem];
  }

  std::string Full(const std::string& name) const {
    return folder_.path() + kPathSeparator + name;
  }

  ProgramRun Run(const std::string& input,
                 const std::vector<std::string>& arguments) {
    return RunProgramWithArguments(input, arguments, kLocaleWrapper);
  }

  TempFolder folder_;
  std::map<std::string, std::string> originals_;
};

TEST_F(DroppedFilesTest, ArgumentsInExplorersOrderThenThePrompt) {
  // Explorer hands the clicked file first; the program sorts: numbers by
  // value, case aside. None has an .m4a, so each failure names its file.
  ProgramRun run = Run("", {"track10.wav", "Track2.wav", "track1.wav"});
  EXPECT_EQ(run.output,
            BannerLines() +
                FailedCycleWith(kTargetUnreadableText, "track1.m4a",
                               NotFoundReasonLines()) +
                FailedCycleWith(kTargetUnreadableText, "Track2.m4a",
                               NotFoundReasonLines()) +
                FailedCycleWith(kTargetUnreadableText, "track10.m4a",
                               NotFoundReasonLines()) +
                SessionEnd());
  EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(DroppedFilesTest, ANameOutsideTheConsolesCodePageIsRepaired) {
  const std::string stem = kOutsideShiftJis;
  MakePair(stem);
  MakePair("plain");
  ProgramRun run = Run("plain.wav\n", {Full(stem + ".wav")});
  EXPECT_EQ(run.output, BannerLines() + RepairedCycle() + PromptLine() +
                            RepairedCycle() + SessionEnd());
  EXPECT_TRUE(IsRepaired(stem));
  EXPECT_TRUE(IsRepaired("plain"));
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder_.path())) {
    EXPECT_NE(entry.path().extension().u8string(), ".zera")
        << "left: " << entry.path().u8string();
  }
}

TEST_F(DroppedFilesTest, AnArgumentThatNamesNoFileFailsAsATypedOneDoes) {
  ProgramRun typed = Run("gone.wav\n", {});
  ProgramRun given = Run("", {"gone.wav"});
  std::string cycle = FailedCycleWith(kTargetUnreadableText, "gone.m4a",
                                     NotFoundReasonLines());
  EXPECT_EQ(typed.output, BannerLines() + PromptLine() + cycle + SessionEnd());
  EXPECT_EQ(given.output, BannerLines() + cycle + SessionEnd());
}

TEST_F(DroppedFilesTest, AnArgumentATypedLineWouldRefuseEndsTheProgram) {
  // As a typed line that does not end in "wav": refused before any file of
  // the drop is touched.
  MakePair("song");
  ProgramRun run = Run("song.wav\n", {"song.wav", "notes.txt"});
  EXPECT_EQ(run.output,
            BannerLines() + Utf8ToShiftJis("++ 入力ファイルが正しくありません ++"));
  EXPECT_TRUE(IsUnchanged("song"));
}

// The usage, as the test spells it: Japanese, then English.
std::string Usage() {
  const char* const kLines[] = {
      "使い方: timescale-fix [WAVファイルまたはフォルダ ...]",
      "  WAVファイルの長さを、同じフォルダにある同じ名前のm4aファイルに書き込みます。",
      "  ファイルやフォルダをこのプログラムのアイコンにドロップするか、",
      "  このウインドウにドラッグしてEnterキーを押してください。",
      "  フォルダは、その中のWAVファイルを名前の順に処理します。",
      "  --help     この説明を表示します（Windowsでは /? も使えます）",
      "  --version  バージョンを表示します",
      "",
      "Usage: timescale-fix [WAV file or folder ...]",
      "  Writes the length of each WAV file into the m4a file of the same name",
      "  in the same folder. Drop files or folders onto the program's icon, or",
      "  drag them into this window and press Enter. A folder stands for the WAV",
      "  files directly inside it, in the order of their names.",
      "  --help     shows this text (on Windows /? as well)",
      "  --version  shows the version",
  };
  std::string usage;
  for (const char* line : kLines) usage += Utf8ToShiftJis(line) + kNewline;
  return usage;
}

// "timescale-fix", a blank, MAJOR.MINOR.PATCH and the line end.
bool IsVersionLine(const std::string& output) {
  const std::string lead = "timescale-fix ";
  const std::string end = kNewline;
  if (output.size() < lead.size() + end.size() ||
      output.compare(0, lead.size(), lead) != 0 ||
      output.compare(output.size() - end.size(), end.size(), end) != 0) {
    return false;
  }
  std::string version =
      output.substr(lead.size(), output.size() - lead.size() - end.size());
  int dots = 0;
  bool digitBefore = false;
  for (char c : version) {
    if (c == '.') {
      if (!digitBefore) return false;
      ++dots;
      digitBefore = false;
    } else if (c >= '0' && c <= '9') {
      digitBefore = true;
    } else {
      return false;
    }
  }
  return dots == 2 && digitBefore;
}

TEST_F(DroppedFilesTest, HelpAndVersionAreDoneAloneAndNothingIsTouched) {
  MakePair("song");
  std::vector<std::vector<std::string>> helps = {{"--help"},
                                                 {"song.wav", "--help"}};
#ifdef _WIN32
  helps.push_back({"/?"});
#endif
  for (const std::vector<std::string>& arguments : helps) {
    ProgramRun run = Run("song.wav\n", arguments);
    EXPECT_EQ(run.output, Usage()) << arguments.back();
    EXPECT_EQ(run.exitStatus, 0);
  }
  ProgramRun version = Run("song.wav\n", {"--version"});
  EXPECT_TRUE(IsVersionLine(version.output)) << version.output;
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_TRUE(IsUnchanged("song"));
  // Nothing else is an option: an unknown one is a name, refused as typed.
  ProgramRun unknown = Run("", {"--verbose"});
  EXPECT_EQ(unknown.output,
            BannerLines() + Utf8ToShiftJis("++ 入力ファイルが正しくありません ++"));
}

// A folder of three pairs, a WAV without its .m4a, a subfolder with a pair
// of its own, and an upper-case .WAV, which a typed line would refuse.
class DroppedFolderTest : public DroppedFilesTest {
 protected:
  void SetUp() override {
    DroppedFilesTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(Named("Album" + std::string(kPathSeparator) + "Sub"));
    for (const char* stem : {"Track10", "Track2", "track1", "Sub/inner",
                             "LOUD"}) {
      std::string name = std::string("Album/") + stem;
      MakePair(name);
    }
    // Made under its upper-case name, which a rename of the case alone
    // does not give on every file system.
    fs::remove(Named("Album/LOUD.wav"));
    WriteNamed("Album/LOUD.WAV", WavBytes(176436, 176400));
    WriteNamed("Album/alone.wav", WavBytes(176436, 176400));
  }

  // What the folder's files give, in Explorer's order, the folder named as
  // the line or the argument named it.
  std::string FolderCycles(const std::string& folder) {
    return FailedCycleWith(kTargetUnreadableText,
                          Shown(folder + kPathSeparator + "alone.m4a"),
                          NotFoundReasonLines()) +
           RepairedCycle() + RepairedCycle() + RepairedCycle();
  }

  void ExpectFolderDone() {
    for (const char* stem : {"Album/track1", "Album/Track2", "Album/Track10"}) {
      EXPECT_TRUE(IsRepaired(stem)) << stem;
    }
    EXPECT_TRUE(IsUnchanged("Album/Sub/inner")) << "a subfolder was entered";
    EXPECT_TRUE(IsUnchanged("Album/LOUD")) << "an upper-case .WAV was taken";
  }
};

TEST_F(DroppedFolderTest, OnALine) {
  ProgramRun run = Run(Full("Album") + "\n", {});
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            FolderCycles(Full("Album")) + SessionEnd());
  ExpectFolderDone();
}

TEST_F(DroppedFolderTest, AsAnArgumentAmongFiles) {
  MakePair("B-side");
  ProgramRun run = Run("", {"Album", "B-side.wav"});
  // "Album" before "B-side", the folder's files in their own order.
  EXPECT_EQ(run.output, BannerLines() + FolderCycles("Album") +
                            RepairedCycle() + SessionEnd());
  ExpectFolderDone();
  EXPECT_TRUE(IsRepaired("B-side"));
}

// A link among the folder's files may lead anywhere, and is no file to
// repair, whether it leads to a WAV, a folder or nothing: on both systems
// only the folder's own files are taken.
TEST_F(DroppedFolderTest, ALinkAmongTheFilesIsNotTaken) {
  MakePair("Elsewhere");
  fs::create_directory("Albums");
  std::error_code made;
  fs::create_symlink(Full("Elsewhere.wav"), Named("Album/linked.wav"), made);
  if (!made) {
    fs::create_directory_symlink(Full("Albums"), Named("Album/folder.wav"), made);
  }
  if (!made) fs::create_symlink(Full("Nowhere.wav"), Named("Album/dangling.wav"), made);
  if (made) GTEST_SKIP() << "no links here: " << made.message();
  WriteNamed("Album/linked.m4a", originals_["Elsewhere"]);
  ProgramRun run = Run(Full("Album") + "\n", {});
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            FolderCycles(Full("Album")) + SessionEnd());
  ExpectFolderDone();
  EXPECT_EQ(ReadNamed("Album/linked.m4a"), originals_["Elsewhere"]);
  EXPECT_TRUE(IsUnchanged("Elsewhere"));
}

TEST_F(DroppedFolderTest, AFolderWithoutWavsIsRefusedAsToday) {
  fs::create_directory("Empty");
  ProgramRun run = Run("Empty\n", {});
  EXPECT_EQ(run.output, BannerLines() + SessionEnd());
}

// Eight files of one album dropped at once, each path about 90 bytes: a
// line of more than 509 bytes, each path within its own limits.
class LongDropLineTest : public DroppedFilesTest {
 protected:
  void SetUp() override {
    DroppedFilesTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directory("My Album");
    for (int i = 1; i <= 8; ++i) {
      std::string stem =
          "My Album" + std::string(kPathSeparator) + "0" + std::to_string(i) + " ";
      // 90 bytes, or a few more where the test's folder is deep (Wine's).
      std::size_t size = std::max<std::size_t>(90, Full(stem).size() + 12);
      stem += std::string(size - Full(stem).size() - 4, 'x');
      stems_.push_back(stem);
      MakePair(stem);
    }
  }

  // The line the system's terminals type for a drop of these paths.
  static std::string DropLine(const std::vector<std::string>& paths) {
    std::string line;
    for (std::size_t i = 0; i < paths.size(); ++i) {
#ifdef _WIN32
      // Windows Terminal: separated by spaces, quoted where a space is.
      line += (i == 0 ? "\"" : " \"") + paths[i] + "\"";
#else
      line += "'" + paths[i] + "' ";
#endif
    }
    return line;
  }

  std::vector<std::string> stems_;
};

TEST_F(LongDropLineTest, EachPathIsTakenWithinItsOwnLimits) {
  std::vector<std::string> paths;
  for (const std::string& stem : stems_) paths.push_back(Full(stem + ".wav"));
  std::string line = DropLine(paths);
  ASSERT_GT(line.size(), 509u);
  ProgramRun run = Run(line + "\n", {});
  std::string expected = BannerLines() + PromptLine();
  for (std::size_t i = 0; i < stems_.size(); ++i) expected += RepairedCycle();
  EXPECT_EQ(run.output, expected + SessionEnd());
  for (const std::string& stem : stems_) EXPECT_TRUE(IsRepaired(stem)) << stem;
}

TEST_F(LongDropLineTest, APathOverItsLimitRefusesTheWholeLine) {
  std::vector<std::string> paths;
  for (const std::string& stem : stems_) paths.push_back(Full(stem + ".wav"));
  // 510 bytes: one past the most a path may store.
  std::string tooLong = Full(std::string(510 - Full("").size() - 4, 'y') + ".wav");
  ASSERT_EQ(tooLong.size(), 510u);
  paths.insert(paths.begin() + 4, tooLong);
  ProgramRun run = Run(DropLine(paths) + "\n", {});
  EXPECT_EQ(run.output, BannerLines() + SessionEnd());
  for (const std::string& stem : stems_) EXPECT_TRUE(IsUnchanged(stem)) << stem;
}

}  // namespace
