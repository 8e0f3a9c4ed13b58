// What the repair relies on from the system's file system, checked on each
// system against the real thing.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#endif

namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  FileSystem& files_ = SystemFileSystem();
};

TEST_F(FileSystemTest, CreateNewNeverTouchesAFileThatExists) {
  WriteFileBytes("kept.zera", "old contents");
  bool alreadyExists = false;
  EXPECT_EQ(files_.CreateNew("kept.zera", &alreadyExists), nullptr);
  EXPECT_TRUE(alreadyExists);
  EXPECT_EQ(ReadFileBytes("kept.zera"), "old contents");
}

TEST_F(FileSystemTest, CreateNewSaysWhenTheFolderIsTheReason) {
  bool alreadyExists = true;
  EXPECT_EQ(files_.CreateNew("no-such-folder/new.zera", &alreadyExists),
            nullptr);
  EXPECT_FALSE(alreadyExists);
}

TEST_F(FileSystemTest, WritesAtTheOffsetsItIsSoughtTo) {
  bool alreadyExists = false;
  File* file = files_.CreateNew("new.bin", &alreadyExists);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(files_.Seek(file, 4));
  EXPECT_TRUE(files_.Write(file, "tail", 4));
  EXPECT_TRUE(files_.Seek(file, 0));
  EXPECT_TRUE(files_.Write(file, "head", 4));
  EXPECT_TRUE(files_.SyncToDisk(file));
  EXPECT_TRUE(files_.Close(file));
  EXPECT_TRUE(files_.SyncFolderOf(folder_.Entry("new.bin").c_str()));
  EXPECT_TRUE(files_.SyncFolderOf("new.bin"));
  EXPECT_EQ(ReadFileBytes("new.bin"), "headtail");
}

TEST_F(FileSystemTest, ReadsShortAtTheEndAndMeasuresTheSize) {
  WriteFileBytes("five.bin", "12345");
  File* file = files_.OpenForReading("five.bin");
  ASSERT_NE(file, nullptr);
  std::int64_t size = 0;
  EXPECT_TRUE(files_.SeekToEnd(file, &size));
  EXPECT_EQ(size, 5);
  char bytes[8];
  EXPECT_TRUE(files_.Seek(file, 3));
  EXPECT_EQ(files_.Read(file, bytes, sizeof bytes), 2u);
  EXPECT_TRUE(files_.Close(file));
}

TEST_F(FileSystemTest, OpenTruncatedEmptiesTheFileAndRemoveDeletesIt) {
  WriteFileBytes("target.m4a", "old contents");
  File* file = files_.OpenTruncated("target.m4a");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(files_.Close(file));
  EXPECT_EQ(ReadFileBytes("target.m4a"), "");
  EXPECT_TRUE(files_.Remove("target.m4a"));
  EXPECT_FALSE(FileExists("target.m4a"));
  EXPECT_FALSE(files_.Remove("target.m4a"));
  EXPECT_EQ(files_.OpenForReading("target.m4a"), nullptr);
}

#ifdef _WIN32
TEST_F(FileSystemTest, FindsANameTypedInTheAnsiCodePage) {
  // With standard input not a console, typed names are in the ANSI code
  // page; the file is opened by its UTF-16 name, whatever the runtime's
  // narrow functions would make of it.
  const wchar_t wideName[] = L"caf\u00e9 \u00c5.wav";
  char narrow[64];
  BOOL lossy = FALSE;
  int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wideName, -1,
                                   narrow, sizeof narrow, nullptr, &lossy);
  if (length <= 0 || lossy) GTEST_SKIP() << "the ANSI code page lacks the name";
  FILE* made = _wfopen(wideName, L"wb");
  ASSERT_NE(made, nullptr);
  std::fputs("riff", made);
  std::fclose(made);
  File* file = files_.OpenForReading(narrow);
  ASSERT_NE(file, nullptr);
  char bytes[4];
  EXPECT_EQ(files_.Read(file, bytes, 4), 4u);
  EXPECT_EQ(std::string(bytes, 4), "riff");
  EXPECT_TRUE(files_.Close(file));
  EXPECT_TRUE(files_.Remove(narrow));
}
#endif

}  // namespace
