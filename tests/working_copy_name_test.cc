// The names DeriveNames makes: the target keeps every character, and the
// working copy's name loses ".wav" and the whole character before it to
// ".zera", in the character set the name was typed in; and, the rule read
// backwards, which .m4a files a working copy's name may be for.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "dialogue/path_entry.h"
#include "platform/names.h"
#include "repair/fix_paths.h"
#include "support/case_names.h"
#include "support/repair_paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

enum class Encoding { kUtf8, kShiftJis };

struct NameCase {
  const char* what;
  Encoding encoding;
  std::string typed;
  std::string workingCopy;  // in the doubled form: backslashes twice
};

// Names are typed in this encoding: the locale's character set on POSIX for
// the test's life, the code page the names carry on Windows. Says why not
// where the system lacks it.
class TypedEncoding {
 public:
  explicit TypedEncoding(Encoding encoding) {
#ifdef _WIN32
    codePage_ = encoding == Encoding::kUtf8 ? CP_UTF8 : 932;
    available_ = true;
#else
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    previous_ = previous != nullptr ? previous : "C";
    const char* const kUtf8[] = {"C.UTF-8", "ja_JP.UTF-8", "en_US.UTF-8"};
    const char* const kShiftJis[] = {"ja_JP.SJIS", "ja_JP.sjis",
                                     "ja_JP.Shift_JIS"};
    const char* const* names = encoding == Encoding::kUtf8 ? kUtf8 : kShiftJis;
    for (int i = 0; i < 3 && !available_; ++i) {
      available_ = std::setlocale(LC_CTYPE, names[i]) != nullptr;
    }
#endif
  }

  ~TypedEncoding() {
#ifndef _WIN32
    std::setlocale(LC_CTYPE, previous_.c_str());
#endif
  }

  bool available() const { return available_; }
  CodePage codePage() const { return codePage_; }

 private:
  bool available_ = false;
  CodePage codePage_ = kSystemCodePage;
  std::string previous_;
};

// The stored bytes of a name, in the doubled form.
std::string Doubled(const char* name) {
  char doubled[kPathCapacity];
  DoubledForm(name, doubled);
  return doubled;
}

class DeriveNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeriveNamesTest, KeepsTheTargetWholeAndCutsTheWorkingCopy) {
  const NameCase& name = GetParam();
  TypedEncoding encoding(name.encoding);
  if (!encoding.available()) {
    GTEST_SKIP() << "no Shift_JIS locale on this system; the Shift_JIS cases "
                    "run in the Windows suite";
  }
  FixPaths paths;
  // Every byte marked, so that one written where it should not be shows.
  std::memset(static_cast<void*>(&paths), 'Z', sizeof paths);
  std::strcpy(paths.sourcePath, name.typed.c_str());
  paths.codePage = encoding.codePage();
  DeriveNames(paths);
  EXPECT_EQ(Doubled(paths.workingCopyPath), name.workingCopy);
  // The target keeps every character: only "wav" becomes "m4a".
  std::string stored = Doubled(paths.sourcePath);
  EXPECT_EQ(Doubled(paths.targetPath),
            stored.substr(0, stored.size() - 3) + "m4a");
}

const Encoding kUtf8 = Encoding::kUtf8;
const Encoding kSjis = Encoding::kShiftJis;

// With ".wav": 509 bytes stored, the longest name.
const std::string kLongest(505, 'a');

INSTANTIATE_TEST_SUITE_P(
    Names, DeriveNamesTest,
    ::testing::Values(
        NameCase{"ascii utf8", kUtf8, "/music/song.wav", "/music/son.zera"},
        NameCase{"ascii shift_jis", kSjis, "D:\\a\\song.wav",
                 "D:\\\\a\\\\son.zera"},
        // The file name "b.wav" goes whole; the folder stays.
        NameCase{"drive and folder", kUtf8, "D:\\a\\b.wav",
                 "D:\\\\a\\\\.zera"},
        NameCase{"one letter", kUtf8, "x.wav", ".zera"},
        NameCase{"longest", kUtf8, kLongest + ".wav",
                 kLongest.substr(0, 504) + ".zera"},
        // 曲.wav
        NameCase{"kyoku utf8", kUtf8, "\xe6\x9b\xb2.wav", ".zera"},
        NameCase{"kyoku shift_jis", kSjis, "\x8b\xc8.wav", ".zera"},
        // 愛の歌.wav gives 愛の.zera
        NameCase{"ai no uta utf8", kUtf8,
                 "\xe6\x84\x9b\xe3\x81\xae\xe6\xad\x8c.wav",
                 "\xe6\x84\x9b\xe3\x81\xae.zera"},
        NameCase{"ai no uta shift_jis", kSjis, "\x88\xa4\x82\xcc\x89\xcc.wav",
                 "\x88\xa4\x82\xcc.zera"},
        // テスト.wav gives テス.zera
        NameCase{"tesuto shift_jis", kSjis,
                 "\x83\x65\x83\x58\x83\x67.wav", "\x83\x65\x83\x58.zera"},
        // 表 is 0x95 0x5C: its second byte is stored doubled, and both
        // bytes go.
        NameCase{"hyou 0x5c byte", kSjis, "\x95\x5c.wav", ".zera"},
        // 表\ソ.wav (ソ is 0x83 0x5C) gives 表\.zera: the folder's 0x5C, the
        // separator and the name's 0x5C each stored twice.
        NameCase{"0x5c in folder and name", kSjis, "\x95\x5c\\\x83\x5c.wav",
                 "\x95\x5c\x5c\\\\.zera"},
        // ｿﾝｸﾞ.wav: half-width katakana are one byte each in Shift_JIS.
        NameCase{"half-width katakana shift_jis", kSjis,
                 "\xbf\xdd\xb8\xde.wav", "\xbf\xdd\xb8.zera"},
        NameCase{"half-width katakana utf8", kUtf8,
                 "\xef\xbd\xbf\xef\xbe\x9d\xef\xbd\xb8\xef\xbe\x9e.wav",
                 "\xef\xbd\xbf\xef\xbe\x9d\xef\xbd\xb8.zera"},
        // 한글.wav and an emoji (four bytes, two UTF-16 units).
        NameCase{"hangul utf8", kUtf8, "\xed\x95\x9c\xea\xb8\x80.wav",
                 "\xed\x95\x9c.zera"},
        NameCase{"emoji utf8", kUtf8, "a\xf0\x9f\x8e\xb5.wav", "a.zera"},
        // Café.wav gives Caf.zera.
        NameCase{"accented latin utf8", kUtf8, "Caf\xc3\xa9.wav", "Caf.zera"},
        // Not valid in its encoding: the cut is a byte, as it was.
        NameCase{"cut utf8 character", kUtf8,
                 "\xe6\x84\x9b\xe3\x81.wav", "\xe6\x84\x9b\xe3.zera"},
        NameCase{"lone shift_jis lead byte", kSjis, "a\x82.wav", "a.zera"},
        // A file named .wav keeps its folder.
        NameCase{"dot wav alone utf8", kUtf8, "/music/.wav", "/music/.zera"},
        NameCase{"dot wav alone shift_jis", kSjis, "a/.wav", "a/.zera"}),
    CaseName<NameCase>);

// The candidates by the name rule: the name less ".m4a" and its last
// character is the copy's less ".zera".
TEST(CandidateOwnerTest, FollowsTheWorkingCopysNameRule) {
  EXPECT_TRUE(IsCandidateOwner("Track01.m4a", "Track0", 6, kSystemCodePage));
  EXPECT_TRUE(IsCandidateOwner("Track09.m4a", "Track0", 6, kSystemCodePage));
  EXPECT_FALSE(IsCandidateOwner("Track10.m4a", "Track0", 6, kSystemCodePage));
  EXPECT_FALSE(IsCandidateOwner("Track0.m4a", "Track0", 6, kSystemCodePage));
  EXPECT_FALSE(IsCandidateOwner("Track01.wav", "Track0", 6, kSystemCodePage));
  EXPECT_FALSE(IsCandidateOwner("Track0.zera", "Track0", 6, kSystemCodePage));
  EXPECT_TRUE(IsCandidateOwner("a.m4a", "", 0, kSystemCodePage));
  EXPECT_FALSE(IsCandidateOwner(".m4a", "", 0, kSystemCodePage));
#ifdef _WIN32
  // One file to Windows, whatever the case.
  EXPECT_TRUE(IsCandidateOwner("TRACK01.M4A", "Track0", 6, kSystemCodePage));
#else
  EXPECT_FALSE(IsCandidateOwner("TRACK01.M4A", "Track0", 6, kSystemCodePage));
#endif
}

}  // namespace

namespace {

// temp1.wav's working copy has the scratch file's name, in the current
// directory or beside its target; the repair judges such a copy as a
// scratch file first.
TEST(ScratchNameTest, Temp1sWorkingCopyIsTheScratchFilesName) {
  struct Case {
    const char* wav;
    const char* workingCopy;
    bool isScratchName;
  };
  const Case kCases[] = {
      {"temp1.wav", "temp.zera", true},
      {"songs/temp1.wav", "songs/temp.zera", true},
      {"tempo.wav", "temp.zera", true},
      {"song.wav", "son.zera", false},
      {"songs/temp12.wav", "songs/temp1.zera", false},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.wav);
    FixPaths paths;
    std::strcpy(paths.sourcePath, test.wav);
    DeriveNames(paths);
    EXPECT_STREQ(paths.workingCopyPath, test.workingCopy);
    char beside[kPathCapacity];
    ScratchBesideTarget(paths.targetPath, kSystemCodePage, beside);
    EXPECT_EQ(WorkingCopyIsScratchName(paths.workingCopyPath, beside),
              test.isScratchName);
  }
}

}  // namespace
