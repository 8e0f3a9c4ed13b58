// What the repair relies on from the system's file system, checked on each
// system against the real thing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/platform.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#else
#include <signal.h>
#include <sys/resource.h>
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
  EXPECT_TRUE(files_.Seek(file, 1));
  EXPECT_EQ(files_.Read(file, bytes, 2), 2u);
  EXPECT_EQ(std::string(bytes, 2), "23");
  // Bytes read ahead are not bytes to write: closing loses nothing.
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

// Writes and reads at offsets all over a file, some much larger than any
// buffer, some a byte long, checked against the same done to a string.
TEST_F(FileSystemTest, SeeksReadsAndWritesAgreeWithAPlainModel) {
  std::mt19937 random(5);
  std::string model;
  bool alreadyExists = false;
  File* file = files_.CreateNew("model.bin", &alreadyExists);
  ASSERT_NE(file, nullptr);
  for (int step = 0; step < 300; ++step) {
    std::size_t size = random() % 4 == 0 ? random() % 700000 : random() % 600;
    std::size_t offset = model.empty() || random() % 3 == 0
                             ? model.size()
                             : random() % (model.size() + 1000);
    std::string bytes = PatternBytes(size, static_cast<std::uint32_t>(step));
    ASSERT_TRUE(files_.Seek(file, static_cast<std::int64_t>(offset)));
    ASSERT_TRUE(files_.Write(file, bytes.data(), bytes.size()));
    if (model.size() < offset + size) model.resize(offset + size, '\0');
    model.replace(offset, size, bytes);
  }
  std::int64_t size = 0;
  ASSERT_TRUE(files_.SeekToEnd(file, &size));
  EXPECT_EQ(size, static_cast<std::int64_t>(model.size()));
  ASSERT_TRUE(files_.SyncToDisk(file));
  ASSERT_TRUE(files_.Close(file));
  ASSERT_TRUE(ReadFileBytes("model.bin") == model);

  file = files_.OpenForReading("model.bin");
  ASSERT_NE(file, nullptr);
  std::string bytes(700000, '\0');
  for (int step = 0; step < 300; ++step) {
    std::size_t want = random() % 4 == 0 ? random() % 700000 : random() % 600;
    std::size_t offset = random() % (model.size() + 100);
    ASSERT_TRUE(files_.Seek(file, static_cast<std::int64_t>(offset)));
    std::size_t got = files_.Read(file, &bytes[0], want);
    std::size_t expected =
        offset >= model.size() ? 0 : std::min(want, model.size() - offset);
    ASSERT_EQ(got, expected) << "at " << offset;
    ASSERT_TRUE(bytes.compare(0, got, model, offset, got) == 0) << "at " << offset;
  }
  EXPECT_TRUE(files_.Close(file));
}

#ifndef _WIN32
TEST_F(FileSystemTest, AWriteThatFailsLaterIsStillReported) {
  // A file that may not grow past one byte takes the open and refuses the
  // rest: a buffered write succeeds at first, and the flush and the close
  // must say it failed.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit oneByte = saved;
  oneByte.rlim_cur = 1;
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &oneByte), 0);
  File* file = files_.OpenTruncated("limited.bin");
  bool opened = file != nullptr;
  bool buffered = opened && files_.Write(file, "abc", 3);
  bool synced = opened && files_.SyncToDisk(file);
  bool writtenAfter = opened && files_.Write(file, "d", 1);
  bool closed = opened && files_.Close(file);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(buffered);
  EXPECT_FALSE(synced);
  EXPECT_FALSE(writtenAfter);
  EXPECT_FALSE(closed);
}
#endif

#ifdef _WIN32
TEST_F(FileSystemTest, FindsANameTypedInTheAnsiCodePage) {
  // With standard input not a console, typed names are in the ANSI code
  // page; the file is opened by its UTF-16 name, whatever the runtime's
  // narrow functions would make of it.
  // A name the ANSI code page has: accented Latin on a Western Windows,
  // Japanese on a Japanese one (曲 and 表, whose second byte is 0x5C).
  const wchar_t* const kCandidates[] = {L"caf\u00e9 \u00c5.wav",
                                        L"\u66f2 \u8868.wav"};
  const wchar_t* wideName = nullptr;
  char narrow[64];
  for (const wchar_t* candidate : kCandidates) {
    BOOL lossy = FALSE;
    int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, candidate, -1,
                            narrow, sizeof narrow, nullptr, &lossy);
    if (length > 0 && !lossy) {
      wideName = candidate;
      break;
    }
  }
  if (wideName == nullptr) GTEST_SKIP() << "the ANSI code page lacks the names";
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
