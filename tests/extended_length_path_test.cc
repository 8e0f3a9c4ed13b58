// Full paths of 260 characters or more in the \\?\ form that the Windows
// file functions take beyond that limit.
#include <gtest/gtest.h>

#include <direct.h>

#include <string>

#include "platform/files.h"
#include "platform/names.h"
#include "support/case_names.h"
#include "support/test_files.h"

namespace {

// Checks the text and length that ExtendedLengthPath gives for paths on both sides of the limit,
// then takes one file with a long full path through the file system's calls. In that last test the
// steps depend on each other: the file is created, written and closed, then read back, held and
// removed under the same name.
struct PathCase {
  const char* what;
  std::wstring full;
  std::wstring opened;
};

class ExtendedLengthPathTest : public ::testing::TestWithParam<PathCase> {};

// The length returned leaves out the terminating null, and comparing the buffer as a string shows
// that the null is there.
TEST_P(ExtendedLengthPathTest, PrefixesLongPathsOnly) {
  wchar_t into[1024];
  int length = ExtendedLengthPath(GetParam().full.c_str(), into, 1024);
  EXPECT_EQ(std::wstring(into), GetParam().opened);
  EXPECT_EQ(length, static_cast<int>(GetParam().opened.size()));
}

// A folder name that makes a path of 260 characters with "C:\" before it
// and "\a.wav" after it.
const std::wstring kFolder(260 - 3 - 6, L'f');
// Must stay below kFolder, since its size is read while these constants are initialised in order.
// With 250 letters the path has 3 + 250 + 6 = 259 characters.
const std::wstring kShorterFolder(kFolder.size() - 1, L'f');
// 曲 100 times: 100 UTF-16 characters, though 300 bytes typed in UTF-8.
const std::wstring kJapaneseFolder(100, L'\u66f2');

// A network path trades its two leading backslashes for \\?\UNC\, and a path already prefixed is
// not prefixed again. The Japanese path has 3 + 100 + 6 = 109 UTF-16 characters and stays as it
// is, though it takes 309 bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExtendedLengthPathTest,
    ::testing::Values(
        PathCase{"short", L"C:\\music\\a.wav", L"C:\\music\\a.wav"},
        PathCase{"259 characters", L"C:\\" + kShorterFolder + L"\\a.wav",
                 L"C:\\" + kShorterFolder + L"\\a.wav"},
        PathCase{"260 characters", L"C:\\" + kFolder + L"\\a.wav",
                 L"\\\\?\\C:\\" + kFolder + L"\\a.wav"},
        PathCase{"network path", L"\\\\server\\share\\" + kFolder + L"\\a.wav",
                 L"\\\\?\\UNC\\server\\share\\" + kFolder + L"\\a.wav"},
        PathCase{"short network path", L"\\\\server\\share\\a.wav",
                 L"\\\\server\\share\\a.wav"},
        PathCase{"prefixed already", L"\\\\?\\C:\\" + kFolder + L"\\a.wav",
                 L"\\\\?\\C:\\" + kFolder + L"\\a.wav"},
        // The limit counts UTF-16 characters, not the bytes typed.
        PathCase{"japanese", L"D:\\" + kJapaneseFolder + L"\\a.wav",
                 L"D:\\" + kJapaneseFolder + L"\\a.wav"}),
    CaseName<PathCase>);

TEST(ExtendedLengthPath, SaysWhenThePrefixedPathDoesNotFit) {
  std::wstring full = L"C:\\" + std::wstring(300, L'f');
  wchar_t into[306];
  EXPECT_EQ(ExtendedLengthPath(full.c_str(), into, 306), 0);
  EXPECT_EQ(ExtendedLengthPath(full.c_str(), into, 307), 0);
  wchar_t enough[308];
  // The path has 3 + 300 characters and the prefix adds 4, which makes 307; the null needs the
  // 308th place.
  EXPECT_EQ(ExtendedLengthPath(full.c_str(), enough, 308), 307);
}

TEST(ExtendedLengthPath, EveryFileCallTakesANameWithALongFullPath) {
  // A relative name, short itself, whose full path is over 260 characters.
  TempFolder folder;
  // The length is split between a folder and a file because Windows file systems allow at most 255
  // characters in one name.
  const std::string inner(200, 'd');
  ASSERT_EQ(_mkdir(inner.c_str()), 0);
  const std::string name = inner + "\\" + std::string(100, 'n') + ".zera";
  ASSERT_GE(folder.path().size() + 1 + name.size(), 260u);
  FileSystem& files = SystemFileSystem();
  bool alreadyExists = true;
  File* file = CreateHeldFile(files, name.c_str(), &alreadyExists);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(files.Write(file, "long", 4));
  EXPECT_TRUE(files.Close(file));
  EXPECT_EQ(files.Inspect(name.c_str()), EntryKind::kRegularFile);
  file = files.OpenForReading(name.c_str()).file;
  ASSERT_NE(file, nullptr);
  // Holds no terminating null, so the comparison below gives the length itself.
  char bytes[4];
  EXPECT_EQ(files.Read(file, bytes, 4).bytes, 4u);
  EXPECT_EQ(std::string(bytes, 4), "long");
  EXPECT_TRUE(files.Close(file));
  File* held = nullptr;
  EXPECT_EQ(HoldFile(files, name.c_str(), HoldPurpose::kLeftOver, &held),
            LockStatus::kHeld);
  ASSERT_NE(held, nullptr);
  // Asked while the file is still there, because the removal that follows takes the name away.
  EXPECT_EQ(files.NameLeadsTo(name.c_str(), held), NameCheck::kLeadsToIt);
  EXPECT_TRUE(files.RemoveHeld(name.c_str(), held));
  EXPECT_EQ(files.Inspect(name.c_str()), EntryKind::kMissing);
}

}  // namespace
