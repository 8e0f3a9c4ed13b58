// The locks by which runs see each other, and what a run does with a file
// that another holds. A lock this test takes through a second handle of
// its own stands for another run's: open-file-description locks, and
// LockFileEx locks, conflict between two handles of one process too.
#include "repair/run_locks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "repair/duration_split.h"
#include "repair/field_layout.h"
#include "repair/repair_job.h"
#include "support/case_names.h"
#include "support/program_run.h"
#include "support/repair_paths.h"
#include "support/scripted_file_system.h"
#include "support/test_files.h"

namespace {

FileSystem& Files() { return SystemFileSystem(); }

class FileLockTest : public ::testing::Test {
 protected:
  TempFolder folder_;
};

TEST_F(FileLockTest, AHeldFileIsHeldForEveryOtherHandleUntilItIsLetGo) {
  WriteFileBytes("song.m4a", "bytes");
  FileLock held{kNoLock};
  ASSERT_EQ(Files().HoldLock("song.m4a", &held, true), LockStatus::kHeld);
  FileLock other{kNoLock};
  EXPECT_EQ(Files().HoldLock("song.m4a", &other, true), LockStatus::kHeldElsewhere);
  EXPECT_EQ(other.handle, kNoLock);
  // Another handle of the file, opened and closed, does not drop it, as a
  // classic fcntl lock would be dropped; nor does it keep reading from it.
  File* reader = Files().OpenForReading("song.m4a");
  ASSERT_NE(reader, nullptr);
  char bytes[5];
  EXPECT_EQ(Files().Read(reader, bytes, 5), 5u);
  Files().Close(reader);
  EXPECT_EQ(Files().HoldLock("song.m4a", &other, true), LockStatus::kHeldElsewhere);
  Files().ReleaseLock(&held);
  EXPECT_EQ(held.handle, kNoLock);
  EXPECT_EQ(Files().HoldLock("song.m4a", &other, true), LockStatus::kHeld);
  Files().ReleaseLock(&other);
  EXPECT_EQ(Files().HoldLock("missing.m4a", &other, true), LockStatus::kMissing);
}

TEST_F(FileLockTest, ANewFileIsHeldFromItsCreationAndCanBeDeletedHeld) {
  const std::string copy = WorkingCopyOf("song.wav");
  bool exists = false;
  FileLock lock{kNoLock};
  File* made = Files().CreateNewHeld(copy.c_str(), &exists, &lock);
  ASSERT_NE(made, nullptr);
  FileLock other{kNoLock};
  EXPECT_EQ(Files().HoldLock(copy.c_str(), &other, true), LockStatus::kHeldElsewhere);
  EXPECT_TRUE(Files().Write(made, "copy", 4));
  EXPECT_TRUE(Files().Close(made));
  EXPECT_EQ(Files().HoldLock(copy.c_str(), &other, true), LockStatus::kHeldElsewhere);
  EXPECT_EQ(ReadFileBytes(copy), "copy");
  // Deleted while held, as the repair deletes its working copy: the name
  // is gone once the call returns (on Windows the lock's own handle would
  // keep it, delete-pending, were the lock let go only afterwards), and no
  // other run can take the lock in between.
  EXPECT_TRUE(Files().RemoveHeld(copy.c_str(), &lock));
  EXPECT_EQ(lock.handle, kNoLock);
  EXPECT_FALSE(FileExists(copy));
  EXPECT_EQ(Files().HoldLock(copy.c_str(), &other, true), LockStatus::kMissing);
  WriteFileBytes("song.wav", "wav");
  EXPECT_EQ(Files().CreateNewHeld("song.wav", &exists, &lock), nullptr);
  EXPECT_TRUE(exists);
  EXPECT_EQ(lock.handle, kNoLock);
}

// What another run holds, and what this run must say and leave.
enum class HeldFile { kTarget, kWholeCopy, kInterruptedRewrite, kScratch };

struct HeldCase {
  const char* what;
  HeldFile held;
  bool inSubfolder;  // the .m4a apart from the start folder
  RepairOutcome outcome;
};

class HeldByAnotherRunTest : public ::testing::TestWithParam<HeldCase> {
 protected:
  TempFolder folder_;
};

TEST_P(HeldByAnotherRunTest, NothingHeldIsJudgedOrTouched) {
  const HeldCase& held = GetParam();
  std::string folder = held.inSubfolder ? std::string("songs") + kPathSeparator
                                        : std::string();
  if (held.inSubfolder) std::filesystem::create_directory("songs");
  const std::string original = EncoderM4aBytes(20000, 3);
  const std::string repaired = Repaired(original, 10000);
  WriteFileBytes(folder + "song.wav", WavBytes(1764036, 176400));
  WriteFileBytes(folder + "song.m4a", original);
  const std::string copy = WorkingCopyOf(folder + "song.wav");
  std::string heldName = folder + "song.m4a";
  std::string heldBytes = original;
  if (held.held == HeldFile::kWholeCopy) {
    heldName = copy;
  } else if (held.held == HeldFile::kInterruptedRewrite) {
    heldName = copy;
    WriteFileBytes(folder + "song.m4a", repaired.substr(0, 5000));
  } else if (held.held == HeldFile::kScratch) {
    // This very file's four bytes: were no run to hold it, the left-over
    // of a run on this file, and deleted.
    heldName = kScratchName;
    heldBytes = std::string("\x10\x27\x00\x00", 4);
  }
  if (heldName != folder + "song.m4a") WriteFileBytes(heldName, heldBytes);
  const std::string targetBefore = ReadFileBytes(folder + "song.m4a");

  FileLock lock{kNoLock};
  ASSERT_EQ(Files().HoldLock(heldName.c_str(), &lock, true), LockStatus::kHeld);
  FixPaths paths = PathsFor(folder + "song.wav");
  CopyBuffer buffer;
  RepairResult result = RepairTarget(paths, buffer);
  Files().ReleaseLock(&lock);

  EXPECT_EQ(result.outcome, held.outcome);
  EXPECT_EQ(result.recovery, Recovery::kNone);
  EXPECT_FALSE(result.scratchLeftOverRemoved);
  EXPECT_EQ(ReadFileBytes(heldName), heldBytes) << "the held file changed";
  EXPECT_EQ(ReadFileBytes(folder + "song.m4a"),
            held.outcome == RepairOutcome::kRepaired ? repaired : targetBefore);
  if (held.inSubfolder) {
    EXPECT_FALSE(FileExists(folder + kScratchName));
  }
  if (held.held == HeldFile::kTarget || held.held == HeldFile::kScratch) {
    EXPECT_FALSE(FileExists(copy));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldByAnotherRunTest,
    ::testing::Values(
        HeldCase{"target", HeldFile::kTarget, false, RepairOutcome::kTargetBusy},
        // Were it not held, deleted as a finished copy.
        HeldCase{"whole_copy", HeldFile::kWholeCopy, false,
                 RepairOutcome::kWorkingCopyBusy},
        // Were it not held, the target rolled back from it.
        HeldCase{"interrupted_rewrite", HeldFile::kInterruptedRewrite, false,
                 RepairOutcome::kWorkingCopyBusy},
        // Waited for, then made beside the .m4a.
        HeldCase{"scratch_beside", HeldFile::kScratch, true,
                 RepairOutcome::kRepaired},
        // Waited for, with nowhere else to go.
        HeldCase{"scratch_only_here", HeldFile::kScratch, false,
                 RepairOutcome::kScratchBusy}),
    CaseName<HeldCase>);

// temp1.wav's working copy is temp.zera, the name of every run's scratch
// file where the run starts beside it. Another window's held temp.zera is
// its round trip, over in moments: waited for, then temp1 is repaired,
// where it used to be refused as another window's work.
TEST_F(FileLockTest, Temp1WaitsForAnotherRunsRoundTripUnderItsCopysName) {
  const std::string original = EncoderM4aBytes(20000, 3);
  WriteFileBytes("temp1.wav", WavBytes(1764036, 176400));
  WriteFileBytes("temp1.m4a", original);
  bool exists = false;
  FileLock roundTrip{kNoLock};
  File* scratch = Files().CreateNewHeld(kScratchName, &exists, &roundTrip);
  ASSERT_NE(scratch, nullptr);
  ASSERT_NE(roundTrip.handle, kNoLock);
  ASSERT_TRUE(Files().Write(scratch, "\x10\x27\x00\x00", 4));
  ASSERT_TRUE(Files().Close(scratch));
  // The other run reads its bytes back and deletes the file, held.
  std::thread otherRun([&roundTrip] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Files().RemoveHeld(kScratchName, &roundTrip);
  });
  FixPaths paths = PathsFor("temp1.wav");
  CopyBuffer buffer;
  RepairResult result = RepairTarget(paths, buffer);
  otherRun.join();

  EXPECT_EQ(result.outcome, RepairOutcome::kRepaired);
  EXPECT_EQ(ReadFileBytes("temp1.m4a"), Repaired(original, 10000));
  EXPECT_FALSE(FileExists(kScratchName));
}

// Another run's temp.zera is there when this run's create meets its name,
// and gone, deleted by that run, when this run looks at its lock: the name
// is free, and the round trip makes its own file, where it took the gone
// file for one no run holds and refused.
class ScratchGoneBeforeItsLockIsLookedAt : public ScriptedFileSystem {
 public:
  explicit ScratchGoneBeforeItsLockIsLookedAt(FileLock* otherRun)
      : otherRun_(otherRun) {}
  LockStatus HoldLock(const char* name, FileLock* lock,
                      bool othersMayDelete) override {
    if (otherRun_->handle != kNoLock && std::strcmp(name, kScratchName) == 0) {
      Files().RemoveHeld(kScratchName, otherRun_);
    }
    return ScriptedFileSystem::HoldLock(name, lock, othersMayDelete);
  }

 private:
  FileLock* otherRun_;
};

TEST_F(FileLockTest, AScratchFileDeletedJustAfterTheCreateMetItIsNoObstacle) {
  bool exists = false;
  FileLock otherRun{kNoLock};
  File* scratch = Files().CreateNewHeld(kScratchName, &exists, &otherRun);
  ASSERT_NE(scratch, nullptr);
  ASSERT_NE(otherRun.handle, kNoLock);
  ASSERT_TRUE(Files().Write(scratch, "\x88\x13\x00\x00", 4));
  ASSERT_TRUE(Files().Close(scratch));
  ScratchGoneBeforeItsLockIsLookedAt files(&otherRun);
  DurationBytes bytes;
  bool scratchLeft = true;
  EXPECT_EQ(SplitDurationBytes(files, 10000, nullptr, &bytes, &scratchLeft),
            SplitStatus::kSplit);
  EXPECT_EQ(otherRun.handle, kNoLock) << "the other run's file was never met";
  EXPECT_FALSE(scratchLeft);
  EXPECT_EQ(ReadLittleEndian32(bytes.lengthBytes), 10000u);
  EXPECT_FALSE(FileExists(kScratchName));
}

}  // namespace
