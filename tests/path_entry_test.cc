#include "dialogue/path_entry.h"
#include "dialogue/paths_to_repair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/names.h"
#include "support/case_names.h"
#include "support/repair_paths.h"

namespace {

// Typed characters for ReadPathsToRepair, then the end of input.
struct TypedInput {
  std::string bytes;
  std::size_t next = 0;
};

int NextTypedByte(void* context) {
  TypedInput* input = static_cast<TypedInput*>(context);
  if (input->next >= input->bytes.size()) return kEndOfInput;
  return static_cast<unsigned char>(input->bytes[input->next++]);
}

// The stored bytes of a name, in the doubled form the limits count.
std::string Doubled(const char* name) {
  char doubled[kPathCapacity];
  DoubledForm(name, doubled);
  return doubled;
}

// One typed line as the dialogue takes it: the verdict, then each path it
// gives to repair, as stored in paths.sourcePath for the repair.
struct TakenLine {
  SourcePathVerdict verdict;
  std::vector<std::string> paths;
  std::vector<std::string> doubled;  // the same in their doubled form
  int dropped;                       // how many were dropped on the line
};

TakenLine TakeLine(FixPaths& paths, TypedInput& input,
                   CodePage codePage = kSystemCodePage) {
  SystemFiles fileSystem(codePage);
  PathsToRepair toRepair;
  TakenLine taken{ReadPathsToRepair(fileSystem, paths, toRepair, codePage,
                                    NextTypedByte, &input),
                  {},
                  {},
                  toRepair.dropped.count};
  if (taken.verdict == SourcePathVerdict::kRejected) return taken;
  while (NextPathToRepair(toRepair, paths)) {
    taken.paths.push_back(paths.sourcePath);
    taken.doubled.push_back(Doubled(paths.sourcePath));
  }
  return taken;
}

using Paths = std::vector<std::string>;

struct EntryCase {
  const char* what;
  std::string typed;
  // The paths an accepted line gives to repair, each in its doubled form;
  // none for a rejected line.
  Paths stored;
};

class ReadPathsToRepairTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ReadPathsToRepairTest, StoresAndJudgesTheLine) {
  const EntryCase& entry = GetParam();
  FixPaths paths;
  // Every byte marked, so that one written where it should not be shows.
  std::memset(static_cast<void*>(&paths), 'Z', sizeof paths);
  TypedInput input{entry.typed};
  TakenLine taken = TakeLine(paths, input);
  // Whatever the verdict, nothing was written past the buffer.
  EXPECT_EQ(paths.targetPath[0], 'Z');
  ASSERT_NE(std::memchr(paths.sourcePath, '\0', kPathCapacity), nullptr);
  if (!entry.stored.empty()) {
    ASSERT_EQ(taken.verdict, SourcePathVerdict::kAccepted);
    EXPECT_EQ(taken.doubled, entry.stored);
  } else {
    EXPECT_EQ(taken.verdict, SourcePathVerdict::kRejected);
  }
}

// With ".wav" and the newline: 509 bytes stored, 510 characters taken.
const std::string kLongest(505, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadPathsToRepairTest,
    ::testing::Values(
        EntryCase{"plain", "song.wav\n", {"song.wav"}},
        EntryCase{"quoted", "\"/music/my song.wav\"\n",
                  {"/music/my song.wav"}},
        EntryCase{"quotes mid-line", "/mu\"sic/so\"ng.wav\n",
                  {"/music/song.wav"}},
        EntryCase{"backslashes doubled", "D:\\a\\b.wav\n",
                  {"D:\\\\a\\\\b.wav"}},
        // "表" is 0x95 0x5C in Shift_JIS: its second byte is doubled too.
        EntryCase{"shift_jis 0x5c byte", "\x95\x5c.wav\n",
                  {"\x95\x5c\x5c.wav"}},
        EntryCase{"shortest", "a.wav\n", {"a.wav"}},
        EntryCase{"509 stored, 510 taken", kLongest + ".wav\n",
                  {kLongest + ".wav"}},
        EntryCase{"trailing space", "song.wav \n", {}},
        EntryCase{"upper case", "song.WAV\n", {}},
        EntryCase{"mixed case", "song.Wav\n", {}},
        EntryCase{"other ending", "song.m4a\n", {}},
        EntryCase{"empty line", "\n", {}},
        EntryCase{"wav alone", "wav\n", {}},
        EntryCase{".wav alone", ".wav\n", {}},
        // Nothing before ".wav" in the file name: its working copy would
        // land in the folder above.
        EntryCase{"folder then .wav", "/music/sub/.wav\n", {}},
        EntryCase{"folder then wav", "/music/sub/wav\n", {}},
        EntryCase{"folder then a.wav", "/music/sub/a.wav\n",
                  {"/music/sub/a.wav"}},
        // The console folds CR LF into one newline; a CR that reaches
        // the path is part of it.
        EntryCase{"carriage return", "song.wav\r\n", {}},
        EntryCase{"newline beyond 510", "a" + kLongest + ".wav\n", {}},
        EntryCase{"doubling past 509 bytes",
                  std::string(254, '\\') + "x.wav\n", {}},
        EntryCase{"nul byte", std::string("x\0y/a.wav\n", 10), {}},
        EntryCase{"end of input at the prompt", "", {}},
        EntryCase{"end of input inside a line", "song.wav", {}}),
    CaseName<EntryCase>);

#ifdef _WIN32
const bool kShellQuoted = false;
#else
const bool kShellQuoted = true;
#endif

// A path taken where dropped files arrive as shell words; otherwise none.
Paths Shell(const std::string& stored) {
  return kShellQuoted ? Paths{stored} : Paths{};
}

// A file dropped on a Linux terminal arrives as one single-quoted shell
// word and a space; any other line keeps its quotes as typed.
INSTANTIATE_TEST_SUITE_P(
    DroppedOnATerminal, ReadPathsToRepairTest,
    ::testing::Values(
        EntryCase{"quoted word", "'/home/u/song.wav' \n",
                  Shell("/home/u/song.wav")},
        EntryCase{"quoted word with a space",
                  "'/home/u/My Music/song.wav'  \t\n",
                  Shell("/home/u/My Music/song.wav")},
        EntryCase{"quoted word with a quote inside",
                  "'/home/u/it'\\''s \"live\".wav' \n",
                  Shell("/home/u/it's \"live\".wav")},
        EntryCase{"quoted word without the blank", "'/a/b\\c.wav'\n",
                  Shell("/a/b\\\\c.wav")},
        EntryCase{"quote never closed", "'/home/u/song.wav\n",
                  {"'/home/u/song.wav"}},
        EntryCase{"text after the closing quote", "'/home/u/song'.wav\n",
                  {"'/home/u/song'.wav"}},
        // Two words are two files dropped at once, where files are dropped
        // as words; elsewhere a line that does not end in "wav".
        EntryCase{"two words", "'/a/b.wav' 'c.wav'\n",
                  kShellQuoted ? Paths{"/a/b.wav", "c.wav"} : Paths{}},
        EntryCase{"bare path with a trailing space", "/home/u/song.wav \n",
                  {}},
        EntryCase{"quoted folder then .wav", "'/home/u/.wav' \n", {}}),
    CaseName<EntryCase>);

TEST(ReadPathsToRepair, DoubledBackslashesFillTheBufferToItsLimit) {
  // 252 backslashes store 504 bytes; with "x.wav" that is 509, the most.
  FixPaths paths;
  TypedInput input{std::string(252, '\\') + "x.wav\n"};
  TakenLine taken = TakeLine(paths, input);
  ASSERT_EQ(taken.verdict, SourcePathVerdict::kAccepted);
  ASSERT_EQ(taken.doubled.size(), 1u);
  EXPECT_EQ(taken.doubled[0].size(), 509u);
  EXPECT_EQ(Doubled(paths.sourcePath).size(), 509u);
  EXPECT_EQ(StoredLength(paths.sourcePath), 509);
}

#ifdef _WIN32
// A console's line, kept as UTF-8, counted at code page 932 (the suite has
// no console: the ANSI code page, 932 under the Japanese locale): C:\, then
// 愛 two bytes each, and the backslash two, as stored.
TEST(ReadPathsToRepair, AConsolesLineIsCountedInTheConsolesCodePage) {
  for (int characters : {250, 251}) {
    std::string line = "C:\\";
    for (int i = 0; i < characters; ++i) line += "愛";
    FixPaths paths;
    TypedInput input{line + ".wav\n"};
    EXPECT_EQ(TakeLine(paths, input, 65001).verdict,
              characters == 250 ? SourcePathVerdict::kAccepted
                                : SourcePathVerdict::kRejected)
        << characters << " characters: 4 + " << 2 * characters << " + 4";
  }
}
#endif

TEST(ReadPathsToRepair, LeavesALineTypedAheadForTheNextCall) {
  FixPaths paths;
  TypedInput input{"first.wav\nsecond.wav\n"};
  TakenLine first = TakeLine(paths, input);
  ASSERT_EQ(first.verdict, SourcePathVerdict::kAccepted);
  EXPECT_EQ(first.paths, Paths{"first.wav"});
  EXPECT_STREQ(paths.sourcePath, "first.wav");
  TakenLine second = TakeLine(paths, input);
  ASSERT_EQ(second.verdict, SourcePathVerdict::kAccepted);
  EXPECT_EQ(second.paths, Paths{"second.wav"});
  EXPECT_STREQ(paths.sourcePath, "second.wav");
  EXPECT_EQ(TakeLine(paths, input).verdict, SourcePathVerdict::kRejected);
}

TEST(ReadPathsToRepair, AnOverlongLineIsReadToItsEndNotTakenAsTheNextPath) {
  // The rest of a rejected long line would otherwise end in "wav" and be
  // accepted as a path of its own.
  FixPaths paths;
  TypedInput input{std::string(600, 'a') + ".wav\nnext.wav\n"};
  EXPECT_EQ(TakeLine(paths, input).verdict, SourcePathVerdict::kRejected);
  TakenLine next = TakeLine(paths, input);
  ASSERT_EQ(next.verdict, SourcePathVerdict::kAccepted);
  EXPECT_EQ(next.paths, Paths{"next.wav"});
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
  bool several;  // taken as several dropped paths, not as one
  Paths stored;  // each path to repair as stored; none where rejected
};

class TakeAsDroppedPathsTest : public ::testing::TestWithParam<DropLineCase> {};

TEST_P(TakeAsDroppedPathsTest, TakesEachPathOrTheLineAsOne) {
  const DropLineCase& drop = GetParam();
  FixPaths paths;
  TypedInput input{drop.typed + "\n"};
  TakenLine taken = TakeLine(paths, input);
  EXPECT_EQ(taken.dropped > 0, drop.several);
  ASSERT_EQ(taken.verdict, drop.stored.empty() ? SourcePathVerdict::kRejected
                                               : SourcePathVerdict::kAccepted);
  if (drop.several) {
    EXPECT_EQ(taken.dropped, static_cast<int>(drop.stored.size()));
  }
  EXPECT_EQ(taken.paths, drop.stored);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Lines, TakeAsDroppedPathsTest,
    ::testing::Values(
        DropLineCase{"two paths", "C:\\nowhere\\x.wav \"C:\\no where\\y.wav\"",
                     true, {"C:\\nowhere\\x.wav", "C:\\no where\\y.wav"}},
        DropLineCase{"a name too short", "C:\\nowhere\\.wav C:\\nowhere\\y.wav",
                     false, {"C:\\nowhere\\.wav C:\\nowhere\\y.wav"}},
        DropLineCase{"one path", "C:\\nowhere\\x.wav", false,
                     {"C:\\nowhere\\x.wav"}}),
    CaseName<DropLineCase>);
#else
INSTANTIATE_TEST_SUITE_P(
    Lines, TakeAsDroppedPathsTest,
    ::testing::Values(
        DropLineCase{"two paths", "'/nowhere/x.wav' '/no where/it'\\''s.wav' ",
                     true, {"/nowhere/x.wav", "/no where/it's.wav"}},
        DropLineCase{"a name too short", "'/nowhere/x.wav' '/nowhere/.wav' ",
                     false, {}},
        DropLineCase{"a NUL", std::string("'/nowhere/x.wav' '/a\0b.wav' ", 28),
                     false, {}},
        DropLineCase{"one path", "'/nowhere/x.wav' ", false,
                     {"/nowhere/x.wav"}}),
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
  TakenLine taken = TakeLine(paths, input);
  ASSERT_EQ(taken.verdict, SourcePathVerdict::kAccepted);
  EXPECT_EQ(taken.paths, Paths{GetParam().system});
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

namespace {

// A dropped path as the system's terminals type it, with a space in it:
// in quotes either way.
std::string Typed(const std::string& path) {
  return kShellQuoted ? "'" + path + "' " : "\"" + path + "\"";
}

// On a line of several dropped paths, each has the limits of a line of its
// own: 509 bytes typed before the newline would come, its quotes counted,
// and 509 stored. A path of 508 bytes fits the stored limit and not the
// typed one.
TEST(ReadPathsToRepair, EachDroppedPathHasTheLimitsOfALineOfItsOwn) {
  const std::string start = kShellQuoted ? "/a " : "C:\\a ";
  for (int size : {507, 508}) {
    std::string path = start + std::string(size - start.size() - 4, 'x') + ".wav";
    ASSERT_EQ(path.size(), static_cast<std::size_t>(size));
    std::string other = kShellQuoted ? "/b/y.wav" : "C:\\b\\y.wav";
    std::string line = Typed(other) + (kShellQuoted ? "" : " ") + Typed(path);
    FixPaths paths;
    TypedInput input{line + "\n"};
    TakenLine taken = TakeLine(paths, input);
    EXPECT_EQ(taken.verdict, size == 507 ? SourcePathVerdict::kAccepted
                                         : SourcePathVerdict::kRejected)
        << size;
    EXPECT_EQ(taken.dropped, size == 507 ? 2 : 0) << size;
  }
}

// A line of many dropped paths may be far longer than one path may be.
TEST(ReadPathsToRepair, ALineOfManyDroppedPathsIsTakenWhole) {
  std::string line;
  int count = 0;
  while (line.size() < 30000) {
    std::string path = (kShellQuoted ? "/music/" : "C:\\music\\") +
                       std::to_string(count++) + " track.wav";
    line += (line.empty() || kShellQuoted ? "" : " ") + Typed(path);
  }
  FixPaths paths;
  TypedInput input{line + "\nnext.wav\n"};
  TakenLine taken = TakeLine(paths, input);
  ASSERT_EQ(taken.verdict, SourcePathVerdict::kAccepted);
  EXPECT_EQ(taken.dropped, count);
  ASSERT_EQ(taken.paths.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(taken.paths.back(), (kShellQuoted ? "/music/" : "C:\\music\\") +
                                    std::to_string(count - 1) + " track.wav");
  // Past the longest line: rejected, read to its end.
  while (line.size() <= static_cast<std::size_t>(kMaxLineBytes)) {
    line += (kShellQuoted ? "" : " ") + Typed("/m/x.wav");
  }
  TypedInput tooLong{line + "\nnext.wav\n"};
  EXPECT_EQ(TakeLine(paths, tooLong).verdict, SourcePathVerdict::kRejected);
  EXPECT_EQ(TakeLine(paths, tooLong).paths, Paths{"next.wav"});
}

}  // namespace
