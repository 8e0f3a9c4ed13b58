// Japanese names typed through a pipe, end to end: on Windows as Shift_JIS
// bytes (code page 932, the ANSI code page of a Japanese Windows), on Linux
// as UTF-8 in a UTF-8 locale. Each is repaired and leaves no working copy,
// and the working copy's name keeps whole characters only.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/expected_texts.h"
#include "support/m4a_boxes.h"
#include "support/program_run.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

// One name in both encodings: a folder under the test's folder (or none),
// the WAV's name without ".wav", and the working copy's name.
struct Spelling {
  std::string folder;
  std::string stem;
  std::string workingCopy;
};

struct JapaneseCase {
  const char* what;
  Spelling shiftJis;
  Spelling utf8;
};

void MakeFolder(const std::string& name) {
#ifdef _WIN32
  ASSERT_EQ(_mkdir(name.c_str()), 0) << name;  // the ANSI code page's name
#else
  ASSERT_EQ(mkdir(name.c_str(), 0777), 0) << name;
#endif
}

// The names in a folder as the system's narrow functions give them (on
// Windows in the ANSI code page), sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
#ifdef _WIN32
  _finddata_t entry;
  intptr_t search = _findfirst((folder + "\\*").c_str(), &entry);
  if (search == -1) return names;
  do {
    names.push_back(entry.name);
  } while (_findnext(search, &entry) == 0);
  _findclose(search);
#else
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (dirent* entry = readdir(listing)) names.push_back(entry->d_name);
  closedir(listing);
#endif
  std::vector<std::string> files;
  for (const std::string& name : names) {
    if (name != "." && name != ".." && name != kInputFile &&
        name != kOutputFile) {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class JapaneseNamesTest : public ::testing::TestWithParam<JapaneseCase> {
 protected:
  void SetUp() override {
#ifdef _WIN32
    if (GetACP() != 932) {
      GTEST_SKIP() << "the ANSI code page is " << GetACP()
                   << ", not 932: the suite runs under Wine in the Japanese "
                      "locale (scripts/wine-run)";
    }
    spelling_ = GetParam().shiftJis;
#else
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
      GTEST_SKIP() << "no C.UTF-8 locale on this system";
    }
    std::setlocale(LC_CTYPE, "C");
    spelling_ = GetParam().utf8;
#endif
    if (!spelling_.folder.empty()) {
      MakeFolder(spelling_.folder);
      inside_ = spelling_.folder + kPathSeparator;
    }
    WriteFileBytes(inside_ + spelling_.stem + ".wav",
                   WavBytes(1764036, 176400));
    original_ = EncoderM4aBytes(4000, 9);
    WriteFileBytes(inside_ + spelling_.stem + ".m4a", original_);
  }

  // The WAV's full path, as a drag types it.
  std::string Typed() const {
    return folder_.path() + kPathSeparator + inside_ + spelling_.stem + ".wav";
  }

  TempFolder folder_;
  Spelling spelling_;
  std::string inside_;  // the case's folder and a separator, if it has one
  std::string original_;
};

TEST_P(JapaneseNamesTest, IsRepairedAndLeavesNoWorkingCopyBehind) {
  ProgramRun run = RunProgram(Typed() + "\n", "", kLocaleWrapper);
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() + RepairedCycle() + SessionEnd());
  EXPECT_EQ(ReadFileBytes(inside_ + spelling_.stem + ".m4a"),
            Repaired(original_, 10000));
  std::string listed = inside_.empty() ? "." : spelling_.folder;
  EXPECT_EQ(NamesIn(listed),
            (std::vector<std::string>{spelling_.stem + ".m4a",
                                      spelling_.stem + ".wav"}));
}

TEST_P(JapaneseNamesTest, NamesALeftOverWorkingCopyByWholeCharacters) {
  WriteFileBytes(inside_ + spelling_.workingCopy, "not a copy");
  ProgramRun run = RunProgram(Typed() + "\n", "", kLocaleWrapper);
  std::string shown =
      folder_.path() + kPathSeparator + inside_ + spelling_.workingCopy;
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            FailedCycle(kWorkingCopyExistsText, shown) +
                            SessionEnd());
  EXPECT_EQ(ReadFileBytes(inside_ + spelling_.workingCopy), "not a copy");
  EXPECT_EQ(ReadFileBytes(inside_ + spelling_.stem + ".m4a"), original_);
}

// Another .m4a whose working copy has the same name, of the same encoding:
// a left-over copy fits both, and the refusal names each, found in the
// folder and shown in the code page the path was typed in, this file's
// first.
TEST_P(JapaneseNamesTest, NamesEachM4aASharedLeftOverMayBelongTo) {
#ifdef _WIN32
  const std::string fullWidthTwo = "\x82\x51";  // ２
#else
  const std::string fullWidthTwo = "\xef\xbc\x92";
#endif
  const std::string& copy = spelling_.workingCopy;
  const std::string other =
      copy.substr(0, copy.size() - std::string(".zera").size()) + fullWidthTwo +
      ".m4a";
  // Both rewrites stopped past the head: the copy may be either's.
  const std::string cut = original_.substr(0, original_.size() - 1);
  WriteFileBytes(inside_ + other, cut);
  WriteFileBytes(inside_ + spelling_.stem + ".m4a", cut);
  WriteFileBytes(inside_ + copy, original_);
  ProgramRun run = RunProgram(Typed() + "\n", "", kLocaleWrapper);
  const std::string folder = folder_.path() + kPathSeparator + inside_;
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() +
                FailedCycleWith(
                    kLeftOverOwnerUnprovenText, folder + copy,
                    NamedLine(kOwnerCandidateText,
                              folder + spelling_.stem + ".m4a") +
                        NamedLine(kOwnerCandidateText, folder + other)) +
                SessionEnd());
  EXPECT_EQ(ReadFileBytes(inside_ + copy), original_);
  EXPECT_EQ(ReadFileBytes(inside_ + other), cut);
  EXPECT_EQ(ReadFileBytes(inside_ + spelling_.stem + ".m4a"), cut);
}

INSTANTIATE_TEST_SUITE_P(
    Names, JapaneseNamesTest,
    ::testing::Values(
        // 曲.wav: its working copy is .zera.
        JapaneseCase{"kyoku",
                     {"", "\x8b\xc8", ".zera"},
                     {"", "\xe6\x9b\xb2", ".zera"}},
        // 愛の歌.wav: 愛の.zera.
        JapaneseCase{"ai no uta",
                     {"", "\x88\xa4\x82\xcc\x89\xcc", "\x88\xa4\x82\xcc.zera"},
                     {"", "\xe6\x84\x9b\xe3\x81\xae\xe6\xad\x8c",
                      "\xe6\x84\x9b\xe3\x81\xae.zera"}},
        // テスト.wav: テス.zera.
        JapaneseCase{"tesuto",
                     {"", "\x83\x65\x83\x58\x83\x67", "\x83\x65\x83\x58.zera"},
                     {"", "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88",
                      "\xe3\x83\x86\xe3\x82\xb9.zera"}},
        // 表.wav: 表 is 0x95 0x5C in Shift_JIS.
        JapaneseCase{"hyou",
                     {"", "\x95\x5c", ".zera"},
                     {"", "\xe8\xa1\xa8", ".zera"}},
        // 表ソ\ソ表.wav: a 0x5C second byte (ソ is 0x83 0x5C) in the folder
        // and in the name, before and in the character that goes.
        JapaneseCase{"0x5c in folder and name",
                     {"\x95\x5c\x83\x5c", "\x83\x5c\x95\x5c", "\x83\x5c.zera"},
                     {"\xe8\xa1\xa8\xe3\x82\xbd", "\xe3\x82\xbd\xe8\xa1\xa8",
                      "\xe3\x82\xbd.zera"}},
        // ｿﾝｸﾞ.wav: half-width katakana, one byte each in Shift_JIS.
        JapaneseCase{"half-width katakana",
                     {"", "\xbf\xdd\xb8\xde", "\xbf\xdd\xb8.zera"},
                     {"", "\xef\xbd\xbf\xef\xbe\x9d\xef\xbd\xb8\xef\xbe\x9e",
                      "\xef\xbd\xbf\xef\xbe\x9d\xef\xbd\xb8.zera"}},
        // 音楽\さくら.wav: さく.zera in the Japanese folder.
        JapaneseCase{"japanese folder",
                     {"\x89\xb9\x8a\x79", "\x82\xb3\x82\xad\x82\xe7",
                      "\x82\xb3\x82\xad.zera"},
                     {"\xe9\x9f\xb3\xe6\xa5\xbd",
                      "\xe3\x81\x95\xe3\x81\x8f\xe3\x82\x89",
                      "\xe3\x81\x95\xe3\x81\x8f.zera"}}),
    CaseName<JapaneseCase>);

}  // namespace
