// The paths in a line of several dropped files, by both systems' rules, on
// either system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogue/dropped_paths.h"
#include "dialogue/path_entry.h"
#include "support/case_names.h"
#include "support/program_run.h"
#include "support/scripted_file_system.h"
#include "support/test_files.h"

namespace {

// Runs lines of dropped names through FindDroppedPaths and FindDroppedItems and compares the finds
// with tables of expected strings, then checks how ListFolderWavs treats a folder holding a file
// it cannot name. A find is a start and a length within the line, so the tests cut the items out
// of that same string. An empty expected list stands for a refused line, which is why the tables
// carry no separate flag for it. The rules are passed as a value, so one build runs the Windows
// and the POSIX tables alike.
struct DropCase {
  const char* what;
  DropRules rules;
  std::string line;
  // The paths as the repair gets them, each item stored as a line of its
  // own (StoreSourcePath); none where the line is not several dropped
  // paths.
  std::vector<std::string> paths;
};

class DroppedPathsTest : public ::testing::TestWithParam<DropCase> {};

// Passes the ranges found on to StoreSourcePath under the same rules, so the search and the
// storing must agree on quoting. A difference between the two shows up here even where the ranges
// themselves are right.
TEST_P(DroppedPathsTest, FindsThePathsOrNone) {
  const DropCase& drop = GetParam();
  DroppedPaths found;
  bool several = FindDroppedPaths(drop.line.data(),
                                  static_cast<int>(drop.line.size()),
                                  drop.rules, &found);
  EXPECT_EQ(several, !drop.paths.empty());
  std::vector<std::string> paths;
  // The count is read only after a true result, so this test asks nothing of found when the line
  // is refused.
  for (int i = 0; several && i < found.count; ++i) {
    // Each item taken as a line of its own is, by the same rules: the path
    // the repair gets.
    FixPaths stored;
    ASSERT_EQ(StoreSourcePath(drop.line.data() + found.paths[i].start,
                              found.paths[i].length, kSystemCodePage,
                              drop.rules, stored),
              SourcePathVerdict::kAccepted)
        << i;
    std::string path = stored.sourcePath;
    paths.push_back(path);
    // The item as typed, as it would stand on a line of its own.
    std::string item = drop.line.substr(
        static_cast<std::size_t>(found.paths[i].start),
        static_cast<std::size_t>(found.paths[i].length));
    // A bare or double-quoted item must match the stored path character for character. A
    // single-quoted one is checked by its two ends alone, because its inside may be escaped:
    // '/b/it'\''s.wav' is stored as /b/it's.wav.
    EXPECT_TRUE(item == path || item == "\"" + path + "\"" ||
                (item.front() == '\'' && item.back() == '\''))
        << item;
  }
  EXPECT_EQ(paths, drop.paths);
}

const DropRules kWin = DropRules::kWindows;
const DropRules kPosix = DropRules::kPosix;

// In the first case the items start at 0 and 11, each 10 characters long. One space separates
// items: a second space, a tab, or a space at either end of the line refuses it. In the Shift_JIS
// case 0x5C is the second byte of a character and must not be taken for a backslash. The ending is
// matched by case, so a single .WAV refuses the whole line.
INSTANTIATE_TEST_SUITE_P(
    Windows, DroppedPathsTest,
    ::testing::Values(
        DropCase{"two bare", kWin, "C:\\a\\x.wav D:\\b\\y.wav",
                 {"C:\\a\\x.wav", "D:\\b\\y.wav"}},
        DropCase{"quoted with a space, network path", kWin,
                 "c:\\a\\x.wav \"C:\\My Music\\y z.wav\" \\\\srv\\sh\\z.wav",
                 {"c:\\a\\x.wav", "C:\\My Music\\y z.wav",
                  "\\\\srv\\sh\\z.wav"}},
        DropCase{"all quoted", kWin, "\"C:\\x.wav\" \"C:\\y.wav\"",
                 {"C:\\x.wav", "C:\\y.wav"}},
        DropCase{"Shift_JIS name ending in 0x5C", kWin,
                 "C:\\\x95\x5c\\\x95\x5c.wav C:\\b.wav",
                 {"C:\\\x95\x5c\\\x95\x5c.wav", "C:\\b.wav"}},
        DropCase{"one bare path", kWin, "C:\\a\\x.wav", {}},
        DropCase{"one quoted path", kWin, "\"C:\\a b\\x.wav\"", {}},
        DropCase{"a bare path with a space", kWin, "C:\\a b\\x.wav", {}},
        DropCase{"second not a whole path", kWin, "C:\\a\\x.wav y.wav", {}},
        DropCase{"drive without backslash", kWin, "C:\\x.wav C:y.wav", {}},
        DropCase{"forward slashes", kWin, "C:/a/x.wav C:/b/y.wav", {}},
        DropCase{"digit for a drive", kWin, "C:\\x.wav 1:\\y.wav", {}},
        DropCase{"one backslash", kWin, "C:\\x.wav \\y.wav", {}},
        DropCase{"first not wav", kWin, "C:\\x.mp3 C:\\y.wav", {}},
        DropCase{"last not wav", kWin, "C:\\x.wav C:\\y.mp3", {}},
        DropCase{"upper-case WAV", kWin, "C:\\x.WAV C:\\y.wav", {}},
        DropCase{"two spaces between", kWin, "C:\\x.wav  C:\\y.wav", {}},
        DropCase{"trailing space", kWin, "C:\\x.wav C:\\y.wav ", {}},
        DropCase{"leading space", kWin, " C:\\x.wav C:\\y.wav", {}},
        DropCase{"tab between", kWin, "C:\\x.wav\tC:\\y.wav", {}},
        DropCase{"no space after a quote", kWin, "\"C:\\x.wav\"C:\\y.wav", {}},
        DropCase{"quote never closed", kWin, "C:\\x.wav \"C:\\y.wav", {}},
        DropCase{"quote inside a bare item", kWin, "C:\\x.wav C:\\\"y\".wav",
                 {}},
        DropCase{"POSIX words", kWin, "'C:\\x.wav' 'C:\\y.wav' ", {}},
        DropCase{"empty line", kWin, "", {}}),
    CaseName<DropCase>);

// Words must be in single quotes and one space apart, but blanks after the last are optional and
// may include a tab. Relative words pass here, while the Windows table refuses y.wav. A quote in a
// name is written '\'', so '/b/y.wav'\''' stands for a name that ends in a quote rather than in
// wav, and the line is refused.
INSTANTIATE_TEST_SUITE_P(
    Posix, DroppedPathsTest,
    ::testing::Values(
        DropCase{"two words", kPosix, "'/a/x.wav' '/b/y.wav' ",
                 {"/a/x.wav", "/b/y.wav"}},
        DropCase{"a space, a quote and Japanese", kPosix,
                 "'/a/My Music/x.wav' '/b/it'\\''s.wav' "
                 "'/c/\xe6\x84\x9b\xe3\x81\xae \xe6\xad\x8c.wav' ",
                 {"/a/My Music/x.wav", "/b/it's.wav",
                  "/c/\xe6\x84\x9b\xe3\x81\xae \xe6\xad\x8c.wav"}},
        DropCase{"no blank after the last", kPosix, "'/a/x.wav' '/b/y.wav'",
                 {"/a/x.wav", "/b/y.wav"}},
        DropCase{"blanks after the last", kPosix, "'/a/x.wav' '/b/y.wav' \t ",
                 {"/a/x.wav", "/b/y.wav"}},
        DropCase{"relative words", kPosix, "'x.wav' 'y.wav' ",
                 {"x.wav", "y.wav"}},
        DropCase{"one word", kPosix, "'/a/x.wav' ", {}},
        DropCase{"two spaces between", kPosix, "'/a/x.wav'  '/b/y.wav' ", {}},
        DropCase{"tab between", kPosix, "'/a/x.wav'\t'/b/y.wav' ", {}},
        DropCase{"no space between", kPosix, "'/a/x.wav''/b/y.wav' ", {}},
        DropCase{"second bare", kPosix, "'/a/x.wav' /b/y.wav", {}},
        DropCase{"first bare", kPosix, "/a/x.wav '/b/y.wav' ", {}},
        DropCase{"last not wav", kPosix, "'/a/x.wav' '/b/y.mp3' ", {}},
        DropCase{"first not wav", kPosix, "'/a/x.mp3' '/b/y.wav' ", {}},
        DropCase{"ends in a quote inside", kPosix,
                 "'/a/x.wav' '/b/y.wav'\\''' ", {}},
        DropCase{"quote never closed", kPosix, "'/a/x.wav' '/b/y.wav ", {}},
        DropCase{"leading space", kPosix, " '/a/x.wav' '/b/y.wav' ", {}},
        DropCase{"Windows form", kPosix, "/a/x.wav /b/y.wav", {}}),
    CaseName<DropCase>);

// Files and folders on one line: the items as typed, whatever they end in,
// by the same rules of spacing and quoting.
struct ItemsCase {
  const char* what;
  DropRules rules;
  std::string line;
  std::vector<std::string> items;  // none where the line is no drop
};

class DroppedItemsTest : public ::testing::TestWithParam<ItemsCase> {};

// The ranges are compared as cut from the line, without StoreSourcePath, so the quotes remain part
// of an expected item.
TEST_P(DroppedItemsTest, FindsTheItemsOrNone) {
  const ItemsCase& drop = GetParam();
  DroppedPaths found;
  bool several = FindDroppedItems(drop.line.data(),
                                  static_cast<int>(drop.line.size()),
                                  drop.rules, &found);
  EXPECT_EQ(several, !drop.items.empty());
  std::vector<std::string> items;
  // The loop does not look at the result first, so a refused line must also leave count at 0: a
  // leftover item would differ from the empty list expected.
  for (int i = 0; i < found.count; ++i) {
    items.push_back(drop.line.substr(
        static_cast<std::size_t>(found.paths[i].start),
        static_cast<std::size_t>(found.paths[i].length)));
    // The search has to set this field in each entry it fills; one left at 0 fails here.
    EXPECT_EQ(found.paths[i].firstListed, -1);
  }
  EXPECT_EQ(items, drop.items);
}

// In the first case the folder has start 0 and length 14, and the file start 15 and length 19, its
// two quotes included. Dropping the wav ending relaxes nothing else: a lone item, a second space
// or a relative Windows name still refuses the line.
INSTANTIATE_TEST_SUITE_P(
    Lines, DroppedItemsTest,
    ::testing::Values(
        ItemsCase{"a folder and a file", kWin,
                  "C:\\Music\\Album \"C:\\My Music\\x.wav\"",
                  {"C:\\Music\\Album", "\"C:\\My Music\\x.wav\""}},
        ItemsCase{"two folders", kWin, "C:\\a D:\\b", {"C:\\a", "D:\\b"}},
        ItemsCase{"a relative folder", kWin, "C:\\a Album", {}},
        ItemsCase{"two spaces between", kWin, "C:\\a  D:\\b", {}},
        ItemsCase{"one folder", kWin, "C:\\Music\\Album", {}},
        ItemsCase{"words of a folder and a file", kPosix,
                  "'/home/u/Album' '/home/u/x.wav' ",
                  {"'/home/u/Album'", "'/home/u/x.wav'"}},
        ItemsCase{"a bare folder", kPosix, "'/a/x.wav' /b ", {}},
        ItemsCase{"one word", kPosix, "'/home/u/Album' ", {}}),
    CaseName<ItemsCase>);

// Pins the limit from both sides: one item too many refuses the whole line instead of giving the
// first kMaxDroppedPaths, and exactly that many are accepted.
TEST(DroppedPaths, MoreThanItHoldsIsNotSeveralPaths) {
  std::string line;
  // The bound is inclusive, so the line gets kMaxDroppedPaths + 1 items. Each is the five
  // characters \\wav, with a space before all but the first.
  for (int i = 0; i <= kMaxDroppedPaths; ++i) {
    line += (i == 0 ? "" : " ") + std::string("\\\\wav");
  }
  DroppedPaths found;
  EXPECT_FALSE(FindDroppedPaths(line.data(), static_cast<int>(line.size()),
                                DropRules::kWindows, &found));
  // Cuts the last item and the space before it, 1 + 5 characters, so that no trailing space is
  // left to refuse the line for another reason.
  line.resize(line.size() - 6);
  EXPECT_TRUE(FindDroppedPaths(line.data(), static_cast<int>(line.size()),
                               DropRules::kWindows, &found));
  EXPECT_EQ(found.count, kMaxDroppedPaths);
}

// A dropped folder's files, one of which has no name the listing can give
// (on Windows a name with a lone surrogate in it): a WAV among them is not
// left out unsaid, and the folder is refused whole, as one it cannot list.
struct UnnamedCase {
  const char* what;
  const char* nearName;  // the name as near as the code page comes
  // The result expected of ListFolderWavs; it also decides whether the two plain WAVs are expected
  // in the list or nothing at all.
  bool listed;
};

class FileWithoutNameTest : public ::testing::TestWithParam<UnnamedCase> {
 protected:
  TempFolder folder_;
};

TEST_P(FileWithoutNameTest, IsNoWavLeftOutUnsaid) {
  const UnnamedCase& unnamed = GetParam();
  std::filesystem::create_directory("Album");
  const std::string album = std::string("Album") + kPathSeparator;
  // Four bytes will do: the file is expected in the list although it is no complete WAV, so its
  // name is what counts.
  WriteFileBytes(album + "a.wav", "RIFF");
  WriteFileBytes(album + "b.wav", "RIFF");
  ScriptedFileSystem listing;
  // Has to come before the listing, which is where the scripted entry turns up beside the two real
  // files.
  listing.ListAFileWithoutName(unnamed.nearName);
  NameList names;
  ClearNames(names, ListedNamesCodePage());
  EXPECT_EQ(ListFolderWavs(listing, "Album", ListedNamesCodePage(), names),
            unnamed.listed);
  std::vector<std::string> listed;
  // Read after a refusal too, so a failed listing must not leave a.wav or b.wav behind in names.
  for (int i = 0; i < names.count; ++i) listed.push_back(NameAt(names, i));
  std::vector<std::string> expected;
  if (unnamed.listed) expected = {album + "a.wav", album + "b.wav"};
  EXPECT_EQ(listed, expected);
}

// The ending survives in the near name even where a letter does not, so c?.wav is known for a WAV
// and refuses the folder, while a .jpg does not matter. An empty near name tells nothing about the
// ending and is refused as well. As in the drop tables, .WAV does not count as .wav.
INSTANTIATE_TEST_SUITE_P(
    Names, FileWithoutNameTest,
    ::testing::Values(
        UnnamedCase{"a WAV", "c\xEF\xBF\xBD.wav", false},
        UnnamedCase{"a WAV in a narrow code page", "c?.wav", false},
        UnnamedCase{"one too long to give at all", "", false},
        UnnamedCase{"a picture", "cover\xEF\xBF\xBD.jpg", true},
        UnnamedCase{"an upper case WAV", "c?.WAV", true}),
    CaseName<UnnamedCase>);

}  // namespace
