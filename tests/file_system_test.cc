// What the repair relies on from the system's file system, checked on each
// system against the real thing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file_streams.h"
#include "platform/files.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  // A file held as a left-over is, and then deleted through what was held.
  bool RemoveHolding(const char* name) {
    File* held = nullptr;
    HoldFile(files_, name, HoldPurpose::kLeftOver, &held);
    return held != nullptr && files_.RemoveHeld(name, held);
  }

  TempFolder folder_;
  FileSystem& files_ = SystemFileSystem();
};

TEST_F(FileSystemTest, CreateHeldNeverTouchesAFileThatExists) {
  WriteFileBytes("kept.zera", "old contents");
  bool alreadyExists = false;
  EXPECT_EQ(CreateHeldFile(files_, "kept.zera", &alreadyExists), nullptr);
  EXPECT_TRUE(alreadyExists);
  EXPECT_EQ(ReadFileBytes("kept.zera"), "old contents");
}

TEST_F(FileSystemTest, CreateHeldSaysWhenTheFolderIsTheReason) {
  bool alreadyExists = true;
  EXPECT_EQ(CreateHeldFile(files_, "no-such-folder/new.zera", &alreadyExists),
            nullptr);
  EXPECT_FALSE(alreadyExists);
}

#ifdef _WIN32
// A name typed with forward slashes, on another file system than the
// current folder's: the file is made in its own folder, not in the current
// one and then moved across, which cannot be done.
TEST_F(FileSystemTest, CreateHeldMakesTheFileInItsOwnFolderWhateverTheSlashes) {
  const std::string folder = "Z:/dev/shm/timescale-fix-" +
                             std::to_string(GetCurrentProcessId());
  if (!CreateDirectoryA(folder.c_str(), nullptr)) {
    GTEST_SKIP() << "no /dev/shm to make a file on";
  }
  const std::string name = folder + "/new.zera";
  bool alreadyExists = true;
  File* made = CreateHeldFile(files_, name.c_str(), &alreadyExists);
  EXPECT_NE(made, nullptr);
  if (made != nullptr) {
    EXPECT_TRUE(files_.RemoveHeld(name.c_str(), made));
  }
  RemoveDirectoryA(folder.c_str());
}
#endif

TEST_F(FileSystemTest, WritesAtTheOffsetsItIsSoughtTo) {
  bool alreadyExists = false;
  File* file = CreateHeldFile(files_, "new.bin", &alreadyExists);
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
  File* file = files_.OpenForReading("five.bin").file;
  ASSERT_NE(file, nullptr);
  std::int64_t size = 0;
  EXPECT_TRUE(files_.SeekToEnd(file, &size));
  EXPECT_EQ(size, 5);
  char bytes[8];
  EXPECT_TRUE(files_.Seek(file, 3));
  EXPECT_EQ(files_.Read(file, bytes, sizeof bytes).bytes, 2u);
  EXPECT_TRUE(files_.Seek(file, 1));
  EXPECT_EQ(files_.Read(file, bytes, 2).bytes, 2u);
  EXPECT_EQ(std::string(bytes, 2), "23");
  // Bytes read ahead are not bytes to write: closing loses nothing.
  EXPECT_TRUE(files_.Close(file));
}

TEST_F(FileSystemTest, AHeldTargetIsTruncatedAndAHeldLeftOverDeleted) {
  WriteFileBytes("target.m4a", "old contents");
  File* file = nullptr;
  EXPECT_EQ(HoldFile(files_, "target.m4a", HoldPurpose::kTarget, &file),
            LockStatus::kHeld);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(files_.Truncate(file));
  EXPECT_TRUE(files_.Write(file, "new", 3));
  EXPECT_TRUE(files_.Close(file));
  EXPECT_EQ(ReadFileBytes("target.m4a"), "new");
  EXPECT_TRUE(RemoveHolding("target.m4a"));
  EXPECT_FALSE(FileExists("target.m4a"));
  EXPECT_EQ(HoldFile(files_, "target.m4a", HoldPurpose::kLeftOver, &file),
            LockStatus::kMissing);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(files_.OpenForReading("target.m4a").file, nullptr);
}

// A held file is read, written and checked through what was opened, and a
// name that leads elsewhere now is never deleted.
TEST_F(FileSystemTest, AHeldFileIsDeletedOnlyWhileItsNameLeadsToIt) {
  WriteFileBytes("son.zera", "the copy");
  File* held = nullptr;
  ASSERT_EQ(HoldFile(files_, "son.zera", HoldPurpose::kLeftOver, &held),
            LockStatus::kHeld);
  char bytes[8];
  EXPECT_TRUE(files_.Seek(held, 4));
  EXPECT_EQ(files_.Read(held, bytes, 4).bytes, 4u);
  EXPECT_EQ(std::string(bytes, 4), "copy");
  EXPECT_EQ(files_.NameLeadsTo("son.zera", held), NameCheck::kLeadsToIt);
  FileStamp before{};
  EXPECT_TRUE(files_.Stamp(held, &before));
  EXPECT_EQ(before.size, 8);
#ifdef _WIN32
  // Its share mode keeps the name from being taken away meanwhile.
  EXPECT_FALSE(MoveFileExW(L"son.zera", L"moved.zera", 0));
  EXPECT_TRUE(files_.RemoveHeld("son.zera", held));
  EXPECT_FALSE(FileExists("son.zera"));
#else
  std::filesystem::rename("son.zera", "moved.zera");
  WriteFileBytes("son.zera", "another file");
  EXPECT_EQ(files_.NameLeadsTo("son.zera", held), NameCheck::kElsewhere);
  EXPECT_FALSE(files_.RemoveHeld("son.zera", held));
  EXPECT_EQ(ReadFileBytes("son.zera"), "another file");
  EXPECT_EQ(ReadFileBytes("moved.zera"), "the copy");
#endif
}

// Writes and reads at offsets all over a file, some much larger than any
// buffer, some a byte long, checked against the same done to a string.
TEST_F(FileSystemTest, SeeksReadsAndWritesAgreeWithAPlainModel) {
  std::mt19937 random(5);
  std::string model;
  bool alreadyExists = false;
  File* file = CreateHeldFile(files_, "model.bin", &alreadyExists);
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

  file = files_.OpenForReading("model.bin").file;
  ASSERT_NE(file, nullptr);
  std::string bytes(700000, '\0');
  for (int step = 0; step < 300; ++step) {
    std::size_t want = random() % 4 == 0 ? random() % 700000 : random() % 600;
    std::size_t offset = random() % (model.size() + 100);
    ASSERT_TRUE(files_.Seek(file, static_cast<std::int64_t>(offset)));
    std::size_t got = files_.Read(file, &bytes[0], want).bytes;
    std::size_t expected =
        offset >= model.size() ? 0 : std::min(want, model.size() - offset);
    ASSERT_EQ(got, expected) << "at " << offset;
    ASSERT_TRUE(bytes.compare(0, got, model, offset, got) == 0) << "at " << offset;
  }
  EXPECT_TRUE(files_.Close(file));
}

// Transfers that start, end or turn exactly at the edges of a stream's
// buffer, where an off-by-one loses or repeats bytes.
struct Span {
  std::int64_t offset;
  std::size_t size;
};

constexpr std::int64_t kBuffer = static_cast<std::int64_t>(kStreamBufferBytes);

TEST_F(FileSystemTest, TransfersAtTheBufferEdgesAgreeWithAPlainModel) {
  const std::vector<Span> writes = {
      {0, kStreamBufferBytes - 1},      // one short of a full buffer
      {kBuffer - 1, 1},                 // fills it exactly
      {kBuffer, kStreamBufferBytes},    // a whole buffer on its own
      {2 * kBuffer - 3, 6},             // across the second edge
      {1, kStreamBufferBytes + 1},      // back into bytes already written out
      {kBuffer + 5, 2},                 // back again, inside the last buffer
      {3 * kBuffer + 100, 1},           // past the end: a gap of zeros
      {3 * kBuffer + 99, 1},            // one back, into the gap
      {0, 3 * kStreamBufferBytes + 7},  // larger than any buffer
      {3 * kBuffer + 7, 94},            // fills the rest of the gap
  };
  std::string model;
  bool alreadyExists = false;
  File* file = CreateHeldFile(files_, "edges.bin", &alreadyExists);
  ASSERT_NE(file, nullptr);
  std::uint32_t seed = 1;
  for (const Span& write : writes) {
    std::string bytes = PatternBytes(write.size, seed++);
    std::size_t offset = static_cast<std::size_t>(write.offset);
    ASSERT_TRUE(files_.Seek(file, write.offset));
    ASSERT_TRUE(files_.Write(file, bytes.data(), bytes.size()));
    if (model.size() < offset + write.size) {
      model.resize(offset + write.size, '\0');
    }
    model.replace(offset, write.size, bytes);
  }
  ASSERT_TRUE(files_.Close(file));
  ASSERT_TRUE(ReadFileBytes("edges.bin") == model);

  const std::vector<Span> reads = {
      {0, 1},
      {kBuffer - 1, 2},               // the last byte of one buffer, the next
      {kBuffer, kStreamBufferBytes},  // exactly the second buffer
      {kBuffer - 1, 1},               // back before the buffer just read
      {2 * kBuffer, 1},
      {5, 3 * kStreamBufferBytes},    // larger than any buffer
      {static_cast<std::int64_t>(model.size()) - 1, 10},  // short at the end
      {static_cast<std::int64_t>(model.size()), 1},       // at the end
      {static_cast<std::int64_t>(model.size()) + 10, 1},  // past it
      {0, model.size()},
  };
  file = files_.OpenForReading("edges.bin").file;
  ASSERT_NE(file, nullptr);
  std::string bytes(model.size() + 10, '\0');
  for (const Span& read : reads) {
    std::size_t offset = static_cast<std::size_t>(read.offset);
    ASSERT_TRUE(files_.Seek(file, read.offset));
    std::size_t got = files_.Read(file, &bytes[0], read.size).bytes;
    std::size_t expected =
        offset >= model.size() ? 0 : std::min(read.size, model.size() - offset);
    ASSERT_EQ(got, expected) << "at " << offset;
    ASSERT_TRUE(got == 0 || bytes.compare(0, got, model, offset, got) == 0)
        << "at " << offset;
  }
  EXPECT_TRUE(files_.Close(file));
}

TEST_F(FileSystemTest, TellsOneFileUnderTwoNamesFromTwoFiles) {
  WriteFileBytes("song.wav", "the same bytes");
  WriteFileBytes("other.wav", "the same bytes");
#ifdef _WIN32
  ASSERT_TRUE(CreateHardLinkW(L"song.m4a", L"song.wav", nullptr))
      << GetLastError();
#else
  ASSERT_EQ(link("song.wav", "song.m4a"), 0);
#endif
  File* song = files_.OpenForReading("song.wav").file;
  File* again = files_.OpenForReading(folder_.Entry("song.wav").c_str()).file;
  File* link = files_.OpenForReading("song.m4a").file;
  File* other = files_.OpenForReading("other.wav").file;
  ASSERT_NE(song, nullptr);
  ASSERT_NE(again, nullptr);
  ASSERT_NE(link, nullptr);
  ASSERT_NE(other, nullptr);
  FileStamp stamps[4];
  File* const opened[] = {song, again, link, other};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(files_.Stamp(opened[i], &stamps[i]));
  EXPECT_TRUE(SameFileIdentity(stamps[0], stamps[1])) << "one name twice";
  EXPECT_TRUE(SameFileIdentity(stamps[0], stamps[2])) << "a hard link";
  EXPECT_FALSE(SameFileIdentity(stamps[0], stamps[3]))
      << "two files with the same bytes";
  EXPECT_EQ(files_.NameLeadsTo("song.m4a", song), NameCheck::kLeadsToIt);
  EXPECT_EQ(files_.NameLeadsTo("other.wav", song), NameCheck::kElsewhere);
  EXPECT_EQ(files_.NameLeadsTo("missing.wav", song), NameCheck::kElsewhere);
  for (File* file : opened) EXPECT_TRUE(files_.Close(file));
}

// Names under which something other than a regular file stands: a folder,
// a FIFO, a device. Every one is refused without blocking; the tests run
// under the test runner's timeout.
const char* const kSpecialEntries[] = {
    "folder.m4a",
#ifdef _WIN32
    // Devices in every folder, in any case, with any extension.
    "nul", "con.txt", "nul.zera", "Con.txt", "AUX.m4a", "prn", "com1.wav",
    "LPT9.zera", "nul .zera", "sub\\nul.zera", "sub/CON.zera", "Z:nul.zera",
    "conin$.zera",
#else
    "fifo.m4a", "/dev/null",
#endif
};

class SpecialEntryTest : public FileSystemTest,
                         public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("folder.m4a");
#ifndef _WIN32
    ASSERT_EQ(mkfifo("fifo.m4a", 0666), 0);
#endif
  }
};

TEST_P(SpecialEntryTest, IsNeverOpenedAndCountsAsAnEntryThatExists) {
  const char* name = GetParam();
  EXPECT_EQ(files_.OpenForReading(name).file, nullptr);
  for (HoldPurpose purpose : {HoldPurpose::kTarget, HoldPurpose::kLeftOver}) {
    File* held = nullptr;
    EXPECT_NE(HoldFile(files_, name, purpose, &held), LockStatus::kHeld);
    EXPECT_EQ(held, nullptr);
  }
  bool alreadyExists = false;
  EXPECT_EQ(CreateHeldFile(files_, name, &alreadyExists), nullptr);
  EXPECT_TRUE(alreadyExists);
  EXPECT_EQ(files_.Inspect(name), EntryKind::kOther);
  EXPECT_TRUE(std::filesystem::is_directory("folder.m4a"));
}

std::string EntryCaseName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char* c = info.param; *c; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Entries, SpecialEntryTest,
                         ::testing::ValuesIn(kSpecialEntries), EntryCaseName);

#ifdef _WIN32
// Names that only look like devices are files like any other.
TEST_F(FileSystemTest, NamesNearADeviceNameAreFiles) {
  for (const char* name : {"null.zera", "con1.zera", "nul1.m4a", "com10.wav",
                           "lpt.zera", "xnul.zera", "com0.zera", "aux_.m4a",
                           "nul~.zera"}) {
    bool alreadyExists = true;
    File* file = CreateHeldFile(files_, name, &alreadyExists);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_FALSE(alreadyExists) << name;
    EXPECT_TRUE(files_.Write(file, "x", 1)) << name;
    EXPECT_TRUE(files_.Close(file)) << name;
    EXPECT_EQ(files_.Inspect(name), EntryKind::kRegularFile) << name;
    EXPECT_EQ(ReadFileBytes(name), "x") << name;
    EXPECT_TRUE(RemoveHolding(name)) << name;
  }
}

// Another program's handle on a file, opened by its UTF-16 name.
HANDLE OpenElsewhere(const wchar_t* name, DWORD access) {
  return CreateFileW(name, access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(FileSystemTest, AFileWrittenElsewhereIsNeitherReadNorRewritten) {
  WriteFileBytes("song.m4a", "old contents");
  HANDLE writer = OpenElsewhere(L"song.m4a", GENERIC_WRITE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  File* reading = files_.OpenForReading("song.m4a").file;
  File* rewriting = nullptr;
  HoldFile(files_, "song.m4a", HoldPurpose::kTarget, &rewriting);
  CloseHandle(writer);
  EXPECT_EQ(reading, nullptr);
  EXPECT_EQ(rewriting, nullptr);
  EXPECT_EQ(ReadFileBytes("song.m4a"), "old contents");
}

// Another program's brief hold on a file, from a thread of the test, as a
// scanner or a sync client opens a file for a moment: Wine's server checks
// share modes handle by handle, in one process as in two. released() is
// set just before the handle closes, so a call that succeeds and finds it
// set has waited for the hold.
class BriefHold {
 public:
  BriefHold(const wchar_t* name, DWORD share, DWORD milliseconds)
      : handle_(CreateFileW(name, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)),
        thread_([this, milliseconds] {
          Sleep(milliseconds);
          released_ = true;
          if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        }) {}
  ~BriefHold() { thread_.join(); }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool released() const { return released_.load(); }

 private:
  HANDLE handle_;
  std::atomic<bool> released_{false};
  std::thread thread_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE |
                            FILE_SHARE_DELETE;

TEST_F(FileSystemTest, EachCallWaitsOutAnotherProgramsBriefHold) {
  WriteFileBytes("song.m4a", "old contents");
  WriteFileBytes("son.zera", "a copy");
  {
    BriefHold hold(L"song.m4a", 0, 300);
    ASSERT_TRUE(hold.held());
    File* reading = files_.OpenForReading("song.m4a").file;
    EXPECT_TRUE(hold.released());
    ASSERT_NE(reading, nullptr);
    EXPECT_TRUE(files_.Close(reading));
  }
  {
    BriefHold hold(L"song.m4a", FILE_SHARE_READ, 300);
    ASSERT_TRUE(hold.held());
    File* rewriting = nullptr;
    HoldFile(files_, "song.m4a", HoldPurpose::kTarget, &rewriting);
    EXPECT_TRUE(hold.released());
    ASSERT_NE(rewriting, nullptr);
    EXPECT_TRUE(files_.Close(rewriting));
  }
  {
    BriefHold hold(L"son.zera", FILE_SHARE_READ, 300);
    ASSERT_TRUE(hold.held());
    EXPECT_TRUE(RemoveHolding("son.zera"));
    EXPECT_TRUE(hold.released());
  }
  EXPECT_EQ(files_.Inspect("son.zera"), EntryKind::kMissing);
}

// A delete while another program has the file open, sharing delete, leaves
// the name until that handle closes: the delete returns once it is gone,
// and a file of the same name is made at once.
TEST_F(FileSystemTest, ADeletedNameIsGoneBeforeRemoveReturns) {
  WriteFileBytes("temp.zera", "abcd");
  {
    BriefHold hold(L"temp.zera", kShareAll, 300);
    ASSERT_TRUE(hold.held());
    EXPECT_TRUE(RemoveHolding("temp.zera"));
    EXPECT_EQ(GetFileAttributesW(L"temp.zera"), INVALID_FILE_ATTRIBUTES);
    bool alreadyExists = true;
    File* again = CreateHeldFile(files_, "temp.zera", &alreadyExists);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(alreadyExists);
    EXPECT_TRUE(files_.Close(again));
  }
  EXPECT_TRUE(RemoveHolding("temp.zera"));
}

// Holds longer than the bound: the call fails as before, and once the
// hold ends nothing of it is in the way. The tool's own deleted temp.zera
// is waited for, and never said to be someone else's file.
TEST_F(FileSystemTest, AHoldPastTheBoundFailsAndLeavesNothingInTheWay) {
  WriteFileBytes("song.m4a", "old contents");
  {
    BriefHold hold(L"song.m4a", 0, 3000);
    ASSERT_TRUE(hold.held());
    File* rewriting = nullptr;
    HoldFile(files_, "song.m4a", HoldPurpose::kTarget, &rewriting);
    EXPECT_EQ(rewriting, nullptr);
    EXPECT_FALSE(hold.released()) << "the bound is 2 s";
  }
  EXPECT_EQ(ReadFileBytes("song.m4a"), "old contents");

  WriteFileBytes("temp.zera", "abcd");
  BriefHold hold(L"temp.zera", kShareAll, 3000);
  ASSERT_TRUE(hold.held());
  bool removed = RemoveHolding("temp.zera");
  // Where the system drops the name at once, there is nothing to wait for.
  if (!removed) {
    EXPECT_FALSE(hold.released());
    EXPECT_EQ(files_.Inspect("temp.zera"), EntryKind::kMissing)
        << "deleted by this process, going once the hold ends";
  }
  bool alreadyExists = true;
  File* next = CreateHeldFile(files_, "temp.zera", &alreadyExists);
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(alreadyExists);
  EXPECT_TRUE(hold.released() || removed);
  EXPECT_TRUE(files_.Write(next, "efgh", 4));
  EXPECT_TRUE(files_.Close(next));
  EXPECT_EQ(ReadFileBytes("temp.zera"), "efgh");
  EXPECT_TRUE(RemoveHolding("temp.zera"));
}

// A file that is not the tool's own under a name it once deleted is
// another's, and is said to exist.
TEST_F(FileSystemTest, AnotherFileUnderANameOnceDeletedIsNotTakenForItsOwn) {
  WriteFileBytes("temp.zera", "abcd");
  {
    BriefHold hold(L"temp.zera", kShareAll, 2500);
    ASSERT_TRUE(hold.held());
    RemoveHolding("temp.zera");
  }
  WriteFileBytes("temp.zera", "someone else's");
  EXPECT_EQ(files_.Inspect("temp.zera"), EntryKind::kRegularFile);
  bool alreadyExists = false;
  EXPECT_EQ(CreateHeldFile(files_, "temp.zera", &alreadyExists), nullptr);
  EXPECT_TRUE(alreadyExists);
  EXPECT_EQ(ReadFileBytes("temp.zera"), "someone else's");
}

// While a run holds its target, another program may read it, but neither
// write it in place nor save a new file over it by a rename: its save
// would be undone by the rewrite.
TEST_F(FileSystemTest, AHeldTargetKeepsOutAWriterAndARenameOver) {
  WriteFileBytes("song.m4a", "old contents");
  WriteFileBytes("saved.m4a", "a tagger's save");
  File* held = nullptr;
  ASSERT_EQ(HoldFile(files_, "song.m4a", HoldPurpose::kTarget, &held),
            LockStatus::kHeld);
  HANDLE reader = OpenElsewhere(L"song.m4a", GENERIC_READ);
  HANDLE writer = OpenElsewhere(L"song.m4a", GENERIC_WRITE);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "a player reading along";
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(MoveFileExW(L"saved.m4a", L"song.m4a", MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(DeleteFileW(L"song.m4a"));
  EXPECT_EQ(files_.NameLeadsTo("song.m4a", held), NameCheck::kLeadsToIt);
  EXPECT_TRUE(files_.Close(held));
  EXPECT_EQ(ReadFileBytes("song.m4a"), "old contents");
  EXPECT_EQ(ReadFileBytes("saved.m4a"), "a tagger's save");
}

TEST_F(FileSystemTest, WhileAFileIsOpenOthersMayReadItButNotWriteIt) {
  WriteFileBytes("song.m4a", "old contents");
  File* reading = files_.OpenForReading("song.m4a").file;
  ASSERT_NE(reading, nullptr);
  HANDLE reader = OpenElsewhere(L"song.m4a", GENERIC_READ);
  HANDLE writer = OpenElsewhere(L"song.m4a", GENERIC_WRITE);
  DWORD refusal = GetLastError();
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "a player reading along";
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(refusal, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_TRUE(files_.Close(reading));

  // The rewrite and the working copy alike.
  bool alreadyExists = false;
  File* rewriting = nullptr;
  HoldFile(files_, "song.m4a", HoldPurpose::kTarget, &rewriting);
  File* copy = CreateHeldFile(files_, "son.zera", &alreadyExists);
  ASSERT_NE(rewriting, nullptr);
  ASSERT_NE(copy, nullptr);
  for (const wchar_t* name : {L"song.m4a", L"son.zera"}) {
    reader = OpenElsewhere(name, GENERIC_READ);
    writer = OpenElsewhere(name, GENERIC_WRITE);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "a player reading along";
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  }
  EXPECT_TRUE(files_.Close(rewriting));
  EXPECT_TRUE(files_.Close(copy));
}
#endif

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
  bool alreadyExists = false;
  File* file = CreateHeldFile(files_, "limited.bin", &alreadyExists);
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
  File* file = files_.OpenForReading(narrow).file;
  ASSERT_NE(file, nullptr);
  char bytes[4];
  EXPECT_EQ(files_.Read(file, bytes, 4).bytes, 4u);
  EXPECT_EQ(std::string(bytes, 4), "riff");
  EXPECT_TRUE(files_.Close(file));
  EXPECT_TRUE(RemoveHolding(narrow));
}
#endif

}  // namespace
