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

#include "repair/round_trip.h"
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
  File* held = nullptr;
  ASSERT_EQ(HoldFile(Files(), "song.m4a", HoldPurpose::kLeftOver, &held),
            LockStatus::kHeld);
  File* other = nullptr;
  EXPECT_EQ(HoldFile(Files(), "song.m4a", HoldPurpose::kLeftOver, &other),
            LockStatus::kHeldElsewhere);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(HoldFile(Files(), "song.m4a", HoldPurpose::kTarget, &other),
            LockStatus::kHeldElsewhere);
#ifndef _WIN32
  // Another descriptor of the file, opened and closed, does not drop it, as
  // a classic fcntl lock would be dropped. (On Windows the held file's
  // share mode keeps such an open out.)
  File* reader = Files().OpenForReading("song.m4a").file;
  ASSERT_NE(reader, nullptr);
  char bytes[5];
  EXPECT_EQ(Files().Read(reader, bytes, 5).bytes, 5u);
  Files().Close(reader);
  EXPECT_EQ(HoldFile(Files(), "song.m4a", HoldPurpose::kLeftOver, &other),
            LockStatus::kHeldElsewhere);
#endif
  Files().Close(held);
  EXPECT_EQ(HoldFile(Files(), "song.m4a", HoldPurpose::kLeftOver, &other),
            LockStatus::kHeld);
  Files().Close(other);
  EXPECT_EQ(HoldFile(Files(), "missing.m4a", HoldPurpose::kLeftOver, &other),
            LockStatus::kMissing);
}

TEST_F(FileLockTest, ANewFileIsHeldBeforeItsNameIsSeenAndDeletedHeld) {
  const std::string copy = WorkingCopyOf("song.wav");
  bool exists = false;
  File* made = CreateHeldFile(Files(), copy.c_str(), &exists);
  ASSERT_NE(made, nullptr);
  File* other = nullptr;
  EXPECT_EQ(HoldFile(Files(), copy.c_str(), HoldPurpose::kLeftOver, &other),
            LockStatus::kHeldElsewhere);
  EXPECT_TRUE(Files().Write(made, "copy", 4));
  EXPECT_TRUE(Files().SyncToDisk(made));
#ifndef _WIN32
  // (On Windows its share mode keeps out a reader that does not share
  // deleting, as this test's does not.)
  EXPECT_EQ(ReadFileBytes(copy), "copy");
#endif
  // Read back through what was made, not by its name.
  char bytes[4];
  EXPECT_TRUE(Files().Seek(made, 0));
  EXPECT_EQ(Files().Read(made, bytes, 4).bytes, 4u);
  EXPECT_EQ(std::string(bytes, 4), "copy");
  // Deleted while held, as the repair deletes its working copy: the name is
  // gone once the call returns, and no other run can take it in between.
  EXPECT_TRUE(Files().RemoveHeld(copy.c_str(), made));
  EXPECT_FALSE(FileExists(copy));
  EXPECT_EQ(HoldFile(Files(), copy.c_str(), HoldPurpose::kLeftOver, &other),
            LockStatus::kMissing);
  // Nothing but the new file is ever left in the folder.
  EXPECT_EQ(folder_.Listing(), std::vector<std::string>{});
  WriteFileBytes("song.wav", "wav");
  EXPECT_EQ(CreateHeldFile(Files(), "song.wav", &exists), nullptr);
  EXPECT_TRUE(exists);
  EXPECT_EQ(ReadFileBytes("song.wav"), "wav");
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

  File* otherRun = nullptr;
  ASSERT_EQ(HoldFile(Files(), heldName.c_str(), HoldPurpose::kLeftOver, &otherRun),
            LockStatus::kHeld);
  FixPaths paths = PathsFor(folder + "song.wav");
  CopyBuffer buffer;
  RepairResult result = RepairTarget(paths, buffer);
  Files().Close(otherRun);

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
  File* roundTrip = CreateHeldFile(Files(), kScratchName, &exists);
  ASSERT_NE(roundTrip, nullptr);
  ASSERT_TRUE(Files().Write(roundTrip, "\x10\x27\x00\x00", 4));
  ASSERT_TRUE(Files().SyncToDisk(roundTrip));
  // The other run reads its bytes back and deletes the file, held.
  std::thread otherRun([roundTrip] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Files().RemoveHeld(kScratchName, roundTrip);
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
  explicit ScratchGoneBeforeItsLockIsLookedAt(File** otherRun)
      : otherRun_(otherRun) {}
  Holding Hold(const char* name, HoldPurpose purpose) override {
    if (*otherRun_ != nullptr && std::strcmp(name, kScratchName) == 0) {
      Files().RemoveHeld(kScratchName, *otherRun_);
      *otherRun_ = nullptr;
    }
    return ScriptedFileSystem::Hold(name, purpose);
  }

 private:
  File** otherRun_;
};

TEST_F(FileLockTest, AScratchFileDeletedJustAfterTheCreateMetItIsNoObstacle) {
  bool exists = false;
  File* otherRun = CreateHeldFile(Files(), kScratchName, &exists);
  ASSERT_NE(otherRun, nullptr);
  ASSERT_TRUE(Files().Write(otherRun, "\x88\x13\x00\x00", 4));
  ASSERT_TRUE(Files().SyncToDisk(otherRun));
  ScratchGoneBeforeItsLockIsLookedAt files(&otherRun);
  DurationBytes bytes;
  RoundTrip trip = RoundTripDuration(files, 10000, nullptr, &bytes);
  EXPECT_EQ(trip.status, RoundTripStatus::kReadBack);
  EXPECT_EQ(otherRun, nullptr) << "the other run's file was never met";
  EXPECT_FALSE(trip.scratchLeft);
  EXPECT_FALSE(trip.deadRemoved);
  EXPECT_EQ(ReadLittleEndian32(bytes.lengthBytes), 10000u);
  EXPECT_FALSE(FileExists(kScratchName));
}

// Another run's temp.zera made by name stands there a moment before that
// run takes its lock. This run meets it unlocked, and then, when it comes
// to judge it, finds it locked (that run's live round trip: waited for) or
// gone (the name free again): either way this run makes its own, where it
// took it for one that no run holds and refused. (The test stands the
// other run's held file in for the one it made by name.)
struct ScratchChange {
  const char* name;
  bool lockedMeanwhile;  // else deleted meanwhile
};

class ScratchChangedBeforeItIsJudgedTest
    : public ::testing::TestWithParam<ScratchChange> {
 protected:
  TempFolder folder_;
};

TEST_P(ScratchChangedBeforeItIsJudgedTest, IsNoObstacle) {
  WriteFileBytes(kScratchName, "");  // made by name, not yet locked
  File* otherRun = nullptr;
  std::thread letGo;
  ScriptedFileSystem files;
  // The first Hold is the look at its lock; the second the judging.
  files.Before(ScriptedFileSystem::Op::kHold, kScratchName, 2, [&] {
    std::filesystem::remove(kScratchName);
    if (!GetParam().lockedMeanwhile) return;
    // The other run's own file, held as a run makes its scratch file.
    bool exists = false;
    otherRun = CreateHeldFile(Files(), kScratchName, &exists);
    ASSERT_NE(otherRun, nullptr);
    ASSERT_TRUE(Files().Write(otherRun, "\x88\x13\x00\x00", 4));
    letGo = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Files().RemoveHeld(kScratchName, otherRun);
    });
  });
  DurationBytes bytes;
  RoundTrip trip = RoundTripDuration(files, 10000, nullptr, &bytes);
  if (letGo.joinable()) letGo.join();
  EXPECT_EQ(trip.status, RoundTripStatus::kReadBack);
  EXPECT_FALSE(trip.scratchLeft);
  EXPECT_FALSE(trip.deadRemoved) << "another run's file is never deleted";
  EXPECT_EQ(ReadLittleEndian32(bytes.lengthBytes), 10000u);
  EXPECT_FALSE(FileExists(kScratchName));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ScratchChangedBeforeItIsJudgedTest,
    ::testing::Values(ScratchChange{"locked_meanwhile", true},
                      ScratchChange{"deleted_meanwhile", false}),
    [](const ::testing::TestParamInfo<ScratchChange>& info) {
      return std::string(info.param.name);
    });

}  // namespace
