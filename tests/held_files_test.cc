// Another program's moment on a file, end to end on Windows: file_holder
// (a program of this suite) stands in for an antivirus scanner, the search
// indexer or a sync client, and holds each file the tool makes, or each
// .m4a it touches, for a moment as it appears, with one of the share modes
// such programs use. A batch of eight Japanese names, typed as Shift_JIS
// through a pipe, with the .m4a files in a folder of their own and
// temp.zera in the start folder. Under Wine the share modes are checked by
// the Wine server, which both programs share.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/expected_texts.h"
#include "support/program_run.h"
#include "support/test_files.h"

namespace {

constexpr int kFiles = 8;

// 音楽: the folder of the WAVs and the .m4a files.
const char kMusicFolder[] = "\xe9\x9f\xb3\xe6\xa5\xbd";
// N表の歌.wav: 表's second byte in Shift_JIS is 0x5C, a backslash. The
// working copy of 1表の歌.wav is 1表の.zera (as kPastTheBound spells it).
std::string Stem(int number) {
  return std::to_string(number) + "\xe8\xa1\xa8\xe3\x81\xae\xe6\xad\x8c";
}

std::wstring Wide(const std::string& utf8) {
  wchar_t wide[2048];
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                 static_cast<int>(utf8.size()), wide, 2048);
  return std::wstring(wide, size > 0 ? static_cast<std::size_t>(size) : 0);
}

// The UTF-16 form of a name in the ANSI code page (932).
std::wstring WideFromAnsi(const std::string& ansi) {
  wchar_t wide[2048];
  int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(),
                                 static_cast<int>(ansi.size()), wide, 2048);
  return std::wstring(wide, size > 0 ? static_cast<std::size_t>(size) : 0);
}

// How the other program holds files, and what the batch must come to.
struct HoldCase {
  const char* what;
  const wchar_t* share;    // file_holder's: rwd, r or none
  const char* pattern;     // the names it holds, UTF-8
  int holdMs;
  int limit;               // 0: every file that matches
  // The tool's own handles keep such an open out for the file's whole
  // life: a run holds each .zera from its creation to its deletion, so
  // that another window sees it at work, and its handles share no more
  // than reading. A program that shares nothing never gets it.
  bool neverHeld = false;
};

class HeldFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetACP() != 932) {
      GTEST_SKIP() << "the ANSI code page is " << GetACP()
                   << ", not 932: the suite runs under Wine in the Japanese "
                      "locale (scripts/wine-run)";
    }
    music_ = folder_.path() + "\\" + Utf8ToShiftJis(kMusicFolder);
    control_ = folder_.path() + "\\holder";
    ASSERT_TRUE(CreateDirectoryW(WideFromAnsi(music_).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(WideFromAnsi(control_).c_str(), nullptr));
    for (int number = 1; number <= kFiles; ++number) {
      // Each file its own length, (number + 9) seconds, so that no file
      // takes another's temp.zera for its own.
      std::uint32_t seconds = static_cast<std::uint32_t>(number) + 9;
      WriteFileBytes(MusicEntry(Stem(number) + ".wav"),
                     WavBytes(176400 * seconds + 36, 176400));
      originals_.push_back(
          EncoderM4aBytes(200000, static_cast<std::uint32_t>(number)));
      WriteFileBytes(MusicEntry(Stem(number) + ".m4a"), originals_.back());
    }
  }

  void TearDown() override {
    if (holder_.hProcess != nullptr) {
      Stop();
    }
  }

  // A name in the music folder, in the ANSI code page.
  std::string MusicEntry(const std::string& utf8) const {
    return music_ + "\\" + Utf8ToShiftJis(utf8);
  }

  // Starts file_holder on both folders and waits until it watches them.
  void StartHolder(const HoldCase& hold) {
    std::string holder = TIMESCALE_FIX_FILE_HOLDER;
    std::replace(holder.begin(), holder.end(), '/', '\\');
    std::wstring command =
        L"\"" + Wide(holder) + L"\" " + hold.share + L" " +
        std::to_wstring(hold.holdMs) + L" \"" + Wide(hold.pattern) + L"\" " +
        std::to_wstring(hold.limit) + L" \"" + WideFromAnsi(control_) +
        L"\" \"" + WideFromAnsi(folder_.path()) + L"\" \"" +
        WideFromAnsi(music_) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                               0, nullptr, nullptr, &startup, &holder_))
        << GetLastError();
    for (int waited = 0; !FileExists(control_ + "\\ready"); waited += 10) {
      DWORD exitCode = STILL_ACTIVE;
      ASSERT_TRUE(GetExitCodeProcess(holder_.hProcess, &exitCode));
      ASSERT_EQ(exitCode, static_cast<DWORD>(STILL_ACTIVE))
          << "file_holder ended early";
      ASSERT_LT(waited, 60000) << "file_holder did not start watching";
      Sleep(10);
    }
  }

  // Ends the holder once its holds are over, and returns its report.
  std::string Stop() {
    WriteFileBytes(control_ + "\\stop", "");
    WaitForSingleObject(holder_.hProcess, 60000);
    CloseHandle(holder_.hThread);
    CloseHandle(holder_.hProcess);
    holder_ = PROCESS_INFORMATION{};
    return ReadFileBytes(control_ + "\\report.txt");
  }

  // Runs the batch with the holder at work; *report is the holder's.
  ProgramRun RunHeld(const HoldCase& hold, std::string* report) {
    std::string input;
    for (int number = 1; number <= kFiles; ++number) {
      input += MusicEntry(Stem(number) + ".wav") + "\n";
    }
    StartHolder(hold);
    ProgramRun run = RunProgram(input, "", kLocaleWrapper);
    *report = Stop();
    return run;
  }

  // The names in a folder as the ANSI functions give them, sorted.
  static std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      std::string name = entry.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
  }

  // The start folder holds only the test's own files, the music folder
  // only the WAVs and the .m4a files.
  void ExpectNothingLeft() {
    std::vector<std::string> start = {kInputFile, kOutputFile, "holder",
                                      Utf8ToShiftJis(kMusicFolder)};
    std::sort(start.begin(), start.end());
    EXPECT_EQ(NamesIn(folder_.path()), start);
    std::vector<std::string> music;
    for (int number = 1; number <= kFiles; ++number) {
      music.push_back(Utf8ToShiftJis(Stem(number) + ".m4a"));
      music.push_back(Utf8ToShiftJis(Stem(number) + ".wav"));
    }
    std::sort(music.begin(), music.end());
    EXPECT_EQ(NamesIn(music_), music);
  }

  std::string Repaired(int number) const {
    return ::Repaired(originals_[static_cast<std::size_t>(number - 1)],
                      static_cast<std::uint32_t>(number + 9) * 1000);
  }

  TempFolder folder_;
  std::string music_;
  std::string control_;
  std::vector<std::string> originals_;
  PROCESS_INFORMATION holder_{};
};

// Holds of a few hundred milliseconds, on every file the tool makes or on
// every .m4a as the tool touches it: each file is repaired, as if nobody
// had held it, and nothing is left behind.
// The tool's handle of each .zera asks to write and to delete it, for the
// file's whole life: a program that shares less than that never opens one.
const HoldCase kBriefHolds[] = {
    {"read write and delete", L"rwd", "*.zera", 300, 0},
    {"read only", L"r", "*.zera", 300, 0, true},
    {"none", L"none", "*.zera", 300, 0, true},
    {"m4a read only", L"r", "*.m4a", 300, 0},
    {"m4a none", L"none", "*.m4a", 300, 0},
};

class BriefHoldTest : public HeldFilesTest,
                      public ::testing::WithParamInterface<HoldCase> {};

TEST_P(BriefHoldTest, EveryFileIsRepairedAndNothingIsLeft) {
  std::string report;
  ProgramRun run = RunHeld(GetParam(), &report);
  std::string expected = BannerLines();
  for (int number = 1; number <= kFiles; ++number) {
    expected += PromptLine() + RepairedCycle();
  }
  expected += SessionEnd();
  EXPECT_EQ(run.output, expected) << ShiftJisToUtf8(run.output) << "\nthe holder:\n" << report;
  if (GetParam().neverHeld) {
    EXPECT_EQ(report.find("held "), std::string::npos)
        << "the holder held a file the tool had open:\n" << report;
  } else {
    EXPECT_NE(report.find("held "), std::string::npos)
        << "the holder held nothing:\n" << report;
  }
  for (int number = 1; number <= kFiles; ++number) {
    EXPECT_TRUE(ReadFileBytes(MusicEntry(Stem(number) + ".m4a")) ==
                Repaired(number))
        << number << " not repaired";
  }
  ExpectNothingLeft();
  std::cout << "the holder:\n" << report;
}

INSTANTIATE_TEST_SUITE_P(ShareModes, BriefHoldTest,
                         ::testing::ValuesIn(kBriefHolds), CaseName<HoldCase>);

// A hold of 3 s, longer than the tool would wait, on one file the tool
// deletes: a program that shares deleting cannot keep the name, since the
// tool takes it away before the file goes (at once with POSIX semantics,
// or by a name of its own first); one that shares less never opens it.
// Every file is repaired, nothing is left once the hold ends, and the next
// file is not held up.
// Whether the holder opens the file: it cannot where it shares too little;
// temp.zera lives for a millisecond under its name, and is held or missed.
enum class Held { kYes, kNever, kMaybe };

struct PastTheBoundCase {
  HoldCase hold;
  Held held;
};

const PastTheBoundCase kPastTheBound[] = {
    {{"working copy shared for delete", L"rwd", "1\xe8\xa1\xa8\xe3\x81\xae.zera",
      3000, 1},
     Held::kYes},
    {{"working copy shared for reading", L"r", "1\xe8\xa1\xa8\xe3\x81\xae.zera",
      3000, 1},
     Held::kNever},
    {{"temp zera shared for delete", L"rwd", "temp.zera", 3000, 1},
     Held::kMaybe},
};

class HoldPastTheBoundTest
    : public HeldFilesTest,
      public ::testing::WithParamInterface<PastTheBoundCase> {};

void PrintTo(const PastTheBoundCase& test, std::ostream* out) {
  *out << test.hold.what;
}

std::string PastTheBoundName(
    const ::testing::TestParamInfo<PastTheBoundCase>& info) {
  std::string name;
  for (const char* c = info.param.hold.what; *c; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

TEST_P(HoldPastTheBoundTest, NeitherKeepsTheNameNorHoldsUpTheNextFile) {
  const PastTheBoundCase& test = GetParam();
  std::string report;
  ULONGLONG started = GetTickCount64();
  ProgramRun run = RunHeld(test.hold, &report);
  std::string expected = BannerLines();
  for (int number = 1; number <= kFiles; ++number) {
    expected += PromptLine() + RepairedCycle();
  }
  expected += SessionEnd();
  EXPECT_EQ(run.output, expected)
      << ShiftJisToUtf8(run.output) << "\nthe holder:\n" << report;
  std::string held = std::string("held ") + test.hold.pattern + "\n";
  if (test.held == Held::kYes) {
    EXPECT_EQ(report.substr(report.size() - std::min(report.size(), held.size())),
              held)
        << report;
  } else if (test.held == Held::kNever) {
    EXPECT_EQ(report.find("held "), std::string::npos) << report;
  }
  for (int number = 1; number <= kFiles; ++number) {
    EXPECT_TRUE(ReadFileBytes(MusicEntry(Stem(number) + ".m4a")) ==
                Repaired(number))
        << number << " not repaired";
  }
  // The batch did not wait out the hold.
  EXPECT_LT(GetTickCount64() - started, 60000u);
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Holds, HoldPastTheBoundTest,
                         ::testing::ValuesIn(kPastTheBound), PastTheBoundName);

// An .m4a that another program keeps open without sharing it, longer than
// the tool waits: the failure's line, the sharing violation in Wine's words
// at code page 932 under it, and what to do; the file is untouched.
TEST(HeldOpenTest, AnM4aHeldWithoutSharingSaysWhyInTheSystemsWords) {
  if (GetACP() != 932) GTEST_SKIP() << "the suite runs under Wine at 932";
  TempFolder folder;
  const std::string stem = Utf8ToShiftJis("曲");
  WriteFileBytes(stem + ".wav", WavBytes(1764036, 176400));
  const std::string original = EncoderM4aBytes(3000, 7);
  WriteFileBytes(stem + ".m4a", original);
  HANDLE held = CreateFileW(WideFromAnsi(stem + ".m4a").c_str(), GENERIC_READ,
                            0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
  ProgramRun run = RunProgram(stem + ".wav\n", "", kLocaleWrapper);
  CloseHandle(held);
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() +
                FailedCycleWith(kTargetUnreadableText, stem + ".m4a",
                               ReasonLines("共有違反です。",
                                           "++ 対処: 別のプログラムがファイルを"
                                           "使用中です。そのプログラムを閉じて"
                                           "から、もう一度やり直してください ++")) +
                SessionEnd())
      << ShiftJisToUtf8(run.output);
  EXPECT_TRUE(ReadFileBytes(stem + ".m4a") == original);
  // The listing's names are UTF-8.
  EXPECT_EQ(UserFiles(folder),
            (std::vector<std::string>{"曲.m4a", "曲.wav"}));
}

}  // namespace
