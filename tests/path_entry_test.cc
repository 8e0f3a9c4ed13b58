#include "dialogue/path_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/names.h"
#include "support/case_names.h"

namespace {

// Typed characters for ReadSourcePath, then the end of input.
struct TypedInput {
  std::string bytes;
  std::size_t next = 0;
};

int NextTypedByte(void* context) {
  TypedInput* input = static_cast<TypedInput*>(context);
  if (input->next >= input->bytes.size()) return kEndOfInput;
  return static_cast<unsigned char>(input->bytes[input->next++]);
}

SourcePathVerdict Read(FixPaths& paths, TypedInput& input) {
  return ReadSourcePath(paths, kSystemCodePage, NextTypedByte, &input);
}

// The stored bytes of a name, in the doubled form the limits count.
std::string Doubled(const char* name) {
  char doubled[kPathCapacity];
  DoubledForm(name, doubled);
  return doubled;
}

struct EntryCase {
  const char* what;
  std::string typed;
  bool accepted;
  std::string stored;  // for an accepted line, in its doubled form
};

class ReadSourcePathTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ReadSourcePathTest, StoresAndJudgesTheLine) {
  const EntryCase& entry = GetParam();
  FixPaths paths;
  // Every byte marked, so that one written where it should not be shows.
  std::memset(static_cast<void*>(&paths), 'Z', sizeof paths);
  TypedInput input{entry.typed};
  SourcePathVerdict verdict = Read(paths, input);
  // Whatever the verdict, nothing was written past the buffer.
  EXPECT_EQ(paths.targetPath[0], 'Z');
  ASSERT_NE(std::memchr(paths.sourcePath, '\0', kPathCapacity), nullptr);
  if (entry.accepted) {
    ASSERT_EQ(verdict, SourcePathVerdict::kAccepted);
    EXPECT_EQ(Doubled(paths.sourcePath), entry.stored);
  } else {
    EXPECT_EQ(verdict, SourcePathVerdict::kRejected);
  }
}

// With ".wav" and the newline: 509 bytes stored, 510 characters taken.
const std::string kLongest(505, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadSourcePathTest,
    ::testing::Values(
        EntryCase{"plain", "song.wav\n", true, "song.wav"},
        EntryCase{"quoted", "\"/music/my song.wav\"\n", true,
                  "/music/my song.wav"},
        EntryCase{"quotes mid-line", "/mu\"sic/so\"ng.wav\n", true,
                  "/music/song.wav"},
        EntryCase{"backslashes doubled", "D:\\a\\b.wav\n", true,
                  "D:\\\\a\\\\b.wav"},
        // "表" is 0x95 0x5C in Shift_JIS: its second byte is doubled too.
        EntryCase{"shift_jis 0x5c byte", "\x95\x5c.wav\n", true,
                  "\x95\x5c\x5c.wav"},
        EntryCase{"shortest", "a.wav\n", true, "a.wav"},
        EntryCase{"509 stored, 510 taken", kLongest + ".wav\n", true,
                  kLongest + ".wav"},
        EntryCase{"trailing space", "song.wav \n", false, ""},
        EntryCase{"upper case", "song.WAV\n", false, ""},
        EntryCase{"mixed case", "song.Wav\n", false, ""},
        EntryCase{"other ending", "song.m4a\n", false, ""},
        EntryCase{"empty line", "\n", false, ""},
        EntryCase{"wav alone", "wav\n", false, ""},
        EntryCase{".wav alone", ".wav\n", false, ""},
        // Nothing before ".wav" in the file name: its working copy would
        // land in the folder above.
        EntryCase{"folder then .wav", "/music/sub/.wav\n", false, ""},
        EntryCase{"folder then wav", "/music/sub/wav\n", false, ""},
        EntryCase{"folder then a.wav", "/music/sub/a.wav\n", true,
                  "/music/sub/a.wav"},
        // The console folds CR LF into one newline; a CR that reaches
        // the path is part of it.
        EntryCase{"carriage return", "song.wav\r\n", false, ""},
        EntryCase{"newline beyond 510", "a" + kLongest + ".wav\n", false, ""},
        EntryCase{"doubling past 509 bytes",
                  std::string(254, '\\') + "x.wav\n", false, ""},
        EntryCase{"nul byte", std::string("x\0y/a.wav\n", 10), false, ""},
        EntryCase{"end of input at the prompt", "", false, ""},
        EntryCase{"end of input inside a line", "song.wav", false, ""}),
    CaseName<EntryCase>);

#ifdef _WIN32
const bool kShellQuoted = false;
#else
const bool kShellQuoted = true;
#endif

// A file dropped on a Linux terminal arrives as one single-quoted shell
// word and a space; any other line keeps its quotes as typed.
INSTANTIATE_TEST_SUITE_P(
    DroppedOnATerminal, ReadSourcePathTest,
    ::testing::Values(
        EntryCase{"quoted word", "'/home/u/song.wav' \n", kShellQuoted,
                  "/home/u/song.wav"},
        EntryCase{"quoted word with a space",
                  "'/home/u/My Music/song.wav'  \t\n", kShellQuoted,
                  "/home/u/My Music/song.wav"},
        EntryCase{"quoted word with a quote inside",
                  "'/home/u/it'\\''s \"live\".wav' \n", kShellQuoted,
                  "/home/u/it's \"live\".wav"},
        EntryCase{"quoted word without the blank", "'/a/b\\c.wav'\n",
                  kShellQuoted, "/a/b\\\\c.wav"},
        EntryCase{"quote never closed", "'/home/u/song.wav\n", true,
                  "'/home/u/song.wav"},
        EntryCase{"text after the closing quote", "'/home/u/song'.wav\n",
                  true, "'/home/u/song'.wav"},
        EntryCase{"two words", "'/a/b.wav' 'c.wav'\n", false, ""},
        EntryCase{"bare path with a trailing space", "/home/u/song.wav \n",
                  false, ""},
        EntryCase{"quoted folder then .wav", "'/home/u/.wav' \n", false, ""}),
    CaseName<EntryCase>);

TEST(ReadSourcePath, DoubledBackslashesFillTheBufferToItsLimit) {
  // 252 backslashes store 504 bytes; with "x.wav" that is 509, the most.
  FixPaths paths;
  TypedInput input{std::string(252, '\\') + "x.wav\n"};
  ASSERT_EQ(Read(paths, input), SourcePathVerdict::kAccepted);
  EXPECT_EQ(Doubled(paths.sourcePath).size(), 509u);
  EXPECT_EQ(StoredLength(paths.sourcePath), 509);
}

#ifdef _WIN32
// A console's line, kept as UTF-8, counted at code page 932 (the suite has
// no console: the ANSI code page, 932 under the Japanese locale): C:\, then
// 愛 two bytes each, and the backslash two, as stored.
TEST(ReadSourcePath, AConsolesLineIsCountedInTheConsolesCodePage) {
  for (int characters : {250, 251}) {
    std::string line = "C:\\";
    for (int i = 0; i < characters; ++i) line += "愛";
    FixPaths paths;
    TypedInput input{line + ".wav\n"};
    EXPECT_EQ(ReadSourcePath(paths, 65001, NextTypedByte, &input),
              characters == 250 ? SourcePathVerdict::kAccepted
                                : SourcePathVerdict::kRejected)
        << characters << " characters: 4 + " << 2 * characters << " + 4";
  }
}
#endif

TEST(ReadSourcePath, LeavesALineTypedAheadForTheNextCall) {
  FixPaths paths;
  TypedInput input{"first.wav\nsecond.wav\n"};
  ASSERT_EQ(Read(paths, input), SourcePathVerdict::kAccepted);
  EXPECT_STREQ(paths.sourcePath, "first.wav");
  ASSERT_EQ(Read(paths, input), SourcePathVerdict::kAccepted);
  EXPECT_STREQ(paths.sourcePath, "second.wav");
  EXPECT_EQ(Read(paths, input), SourcePathVerdict::kRejected);
}

TEST(ReadSourcePath, AnOverlongLineIsReadToItsEndNotTakenAsTheNextPath) {
  // The rest of a rejected long line would otherwise end in "wav" and be
  // accepted as a path of its own.
  FixPaths paths;
  TypedInput input{std::string(600, 'a') + ".wav\nnext.wav\n"};
  EXPECT_EQ(Read(paths, input), SourcePathVerdict::kRejected);
  ASSERT_EQ(Read(paths, input), SourcePathVerdict::kAccepted);
  EXPECT_STREQ(paths.sourcePath, "next.wav");
}

// How DeriveNames cuts a name: one table, in working_copy_name_test.

TEST(DeriveNames, LeavesNamesEmptyWhereNoEndIsFound) {
  FixPaths paths;
  std::memset(paths.sourcePath, 'a', kPathCapacity - 1);
  paths.sourcePath[kPathCapacity - 1] = '\0';
  DeriveNames(paths);
  EXPECT_STREQ(paths.targetPath, "");
  EXPECT_STREQ(paths.workingCopyPath, "");
}

// A line of several dropped paths is taken as such only where each would be
// accepted on a line of its own; otherwise it is one path, as before.
struct DropLineCase {
  const char* what;
  std::string typed;
  std::vector<std::string> stored;  // each path as stored; none for one path
};

class TakeAsDroppedPathsTest : public ::testing::TestWithParam<DropLineCase> {};

TEST_P(TakeAsDroppedPathsTest, TakesEachPathOrTheLineAsOne) {
  const DropLineCase& drop = GetParam();
  EnteredLine line;
  std::memcpy(line.bytes, drop.typed.data(), drop.typed.size());
  line.length = static_cast<int>(drop.typed.size());
  line.codePage = kSystemCodePage;
  FixPaths paths;
  DroppedPaths found;
  SystemFiles fileSystem(line.codePage);
  bool several = TakeAsDroppedPaths(line, fileSystem, paths, &found);
  ASSERT_EQ(several, !drop.stored.empty());
  std::vector<std::string> stored;
  for (int i = 0; several && i < found.count; ++i) {
    ASSERT_EQ(StoreSourcePath(line.bytes + found.paths[i].start,
                              found.paths[i].length, line.codePage,
                              paths),
              SourcePathVerdict::kAccepted);
    stored.push_back(paths.sourcePath);
  }
  EXPECT_EQ(stored, drop.stored);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Lines, TakeAsDroppedPathsTest,
    ::testing::Values(
        DropLineCase{"two paths", "C:\\nowhere\\x.wav \"C:\\no where\\y.wav\"",
                     {"C:\\nowhere\\x.wav", "C:\\no where\\y.wav"}},
        DropLineCase{"a name too short", "C:\\nowhere\\.wav C:\\nowhere\\y.wav",
                     {}},
        DropLineCase{"one path", "C:\\nowhere\\x.wav", {}}),
    CaseName<DropLineCase>);
#else
INSTANTIATE_TEST_SUITE_P(
    Lines, TakeAsDroppedPathsTest,
    ::testing::Values(
        DropLineCase{"two paths", "'/nowhere/x.wav' '/no where/it'\\''s.wav' ",
                     {"/nowhere/x.wav", "/no where/it's.wav"}},
        DropLineCase{"a name too short", "'/nowhere/x.wav' '/nowhere/.wav' ",
                     {}},
        DropLineCase{"a NUL", std::string("'/nowhere/x.wav' '/a\0b.wav' ", 28),
                     {}},
        DropLineCase{"one path", "'/nowhere/x.wav' ", {}}),
    CaseName<DropLineCase>);
#endif

// The path is stored as the system knows it: the name the repair opens.
struct SystemNameCase {
  std::string typed;
  std::string system;
};

class SystemNameTest : public ::testing::TestWithParam<SystemNameCase> {};

TEST_P(SystemNameTest, StoresThePathAsTheSystemKnowsIt) {
  FixPaths paths;
  TypedInput input{GetParam().typed + "\n"};
  ASSERT_EQ(Read(paths, input), SourcePathVerdict::kAccepted);
  EXPECT_EQ(std::string(paths.sourcePath), GetParam().system);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SystemNameTest,
    ::testing::Values(
        SystemNameCase{"D:\\a\\b.wav", "D:\\a\\b.wav"},
        SystemNameCase{"\\\\server\\share\\b.wav", "\\\\server\\share\\b.wav"},
        SystemNameCase{"\"/music/back\\slash.wav\"", "/music/back\\slash.wav"},
        SystemNameCase{"\x95\x5c\\\x95\x5c.wav", "\x95\x5c\\\x95\x5c.wav"}));

TEST(DeriveNames, KeepsTheLoneBackslashThatAWorkingCopyNameCanEndIn) {
  // "a\x.wav" loses "x.wav": its working copy "a\.zera" keeps the one
  // backslash it was typed with.
  FixPaths paths;
  std::strcpy(paths.sourcePath, "a\\x.wav");
  DeriveNames(paths);
  EXPECT_STREQ(paths.workingCopyPath, "a\\.zera");
}

}  // namespace
