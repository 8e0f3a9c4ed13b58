#include "repair/repair_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dialogue/path_entry.h"
#include "repair/duration_split.h"
#include "repair/m4a_layout.h"
#include "support/case_names.h"
#include "support/m4a_boxes.h"
#include "support/scripted_file_system.h"
#include "support/test_files.h"

namespace {

using Op = ScriptedFileSystem::Op;

// The names the path entry would store for a path typed as given.
FixPaths PathsFor(const std::string& typed) {
  FixPaths paths;
  std::string stored;
  for (char c : typed) {
    stored += c;
    if (c == '\\') stored += c;
  }
  std::strcpy(paths.sourcePath, stored.c_str());
  DeriveNames(paths);
  return paths;
}

const std::uint32_t kTenSecondsRiff = 1764036;
const std::uint32_t kByteRate = 176400;
const std::uint32_t kTenSeconds = 10000;

class RepairTargetTest : public ::testing::Test {
 protected:
  // song.wav, ten seconds long, and a song.m4a of this size in the
  // encoder's layout.
  void MakeSong(std::size_t targetSize) {
    wav_ = WavBytes(kTenSecondsRiff, kByteRate, 1000);
    original_ = EncoderM4aBytes(targetSize, 42);
    // A reserved byte of the track header, never a gap's zero.
    original_[203] = '\x5A';
    WriteFileBytes("song.wav", wav_);
    WriteFileBytes("song.m4a", original_);
  }

  RepairOutcome Repair(FileSystem& fileSystem) {
    return RepairTarget(paths_, buffer_, fileSystem).outcome;
  }
  RepairOutcome Repair() { return RepairTarget(paths_, buffer_).outcome; }

  TempFolder folder_;
  FixPaths paths_ = PathsFor("song.wav");
  CopyBuffer buffer_;
  std::string wav_;
  std::string original_;
};

class RepairSizesTest : public RepairTargetTest,
                        public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RepairSizesTest, WritesTheDurationBigEndianAtOffset204) {
  MakeSong(GetParam());
  ASSERT_EQ(Repair(), RepairOutcome::kRepaired);
  std::string repaired = ReadFileBytes("song.m4a");
  ASSERT_EQ(repaired.size(), original_.size());
  EXPECT_EQ(repaired.substr(204, 4), std::string("\x00\x00\x27\x10", 4));
  EXPECT_EQ(repaired, Repaired(original_, kTenSeconds));
  EXPECT_EQ(ReadFileBytes("song.wav"), wav_);
  // Neither son.zera nor temp.zera is left behind.
  EXPECT_EQ(folder_.Listing(),
            (std::vector<std::string>{"song.m4a", "song.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RepairSizesTest,
                         ::testing::Values(268, 277, 707, 10500, 1 << 20));

TEST_F(RepairTargetTest, RepairsOneFileAfterAnotherWithTheSameBuffers) {
  MakeSong(5000);
  ASSERT_EQ(Repair(), RepairOutcome::kRepaired);
  WriteFileBytes("other.wav", WavBytes(88300, kByteRate));
  std::string other = EncoderM4aBytes(300, 9);
  WriteFileBytes("other.m4a", other);
  paths_ = PathsFor("other.wav");
  ASSERT_EQ(Repair(), RepairOutcome::kRepaired);
  EXPECT_EQ(ReadFileBytes("other.m4a"), Repaired(other, 500));
  EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original_, kTenSeconds));
}

#ifndef _WIN32
// Only POSIX allows a backslash inside a name.
TEST_F(RepairTargetTest, FindsFilesInAFolderWhoseNameHasABackslash) {
  std::filesystem::create_directory("back\\slash");
  WriteFileBytes("back\\slash/song.wav", WavBytes(177282, kByteRate));
  std::string target = EncoderM4aBytes(400, 3);
  WriteFileBytes("back\\slash/song.m4a", target);
  paths_ = PathsFor("back\\slash/song.wav");
  ASSERT_EQ(Repair(), RepairOutcome::kRepaired);
  EXPECT_EQ(ReadFileBytes("back\\slash/song.m4a"), Repaired(target, 1004));
  EXPECT_FALSE(FileExists("back\\slash/son.zera"));
}
#endif

TEST_F(RepairTargetTest, MovesBlocksInTheLaddersOrder) {
  MakeSong(10500);
  ScriptedFileSystem files;
  ASSERT_EQ(Repair(files), RepairOutcome::kRepaired);

  // The layout check reads the head, then the working-copy pass goes as
  // 9999, 500, 1.
  const std::vector<std::size_t> ladder = {9999, 500, 1};
  std::vector<std::size_t> targetReads = {kLayoutHeadBytes};
  targetReads.insert(targetReads.end(), ladder.begin(), ladder.end());
  EXPECT_EQ(files.Sizes(Op::kRead, "song.m4a"), targetReads);
  EXPECT_EQ(files.Sizes(Op::kWrite, "son.zera"), ladder);

  // The patch pass: the head block, byte 203, the four length bytes, 9999
  // from 208, then 293 single bytes.
  std::vector<std::size_t> patchWrites = {203, 1, 1, 1, 1, 1, 9999};
  patchWrites.insert(patchWrites.end(), 293, 1);
  EXPECT_EQ(files.Sizes(Op::kWrite, "song.m4a"), patchWrites);
  std::vector<std::int64_t> offsets = files.Offsets(Op::kWrite, "song.m4a");
  ASSERT_EQ(offsets.size(), patchWrites.size());
  EXPECT_EQ(std::vector<std::int64_t>(offsets.begin(), offsets.begin() + 8),
            (std::vector<std::int64_t>{0, 203, 204, 205, 206, 207, 208, 10207}));
  EXPECT_EQ(offsets.back(), 10499);
  std::vector<std::size_t> patchReads = {203, 1, 9999};
  patchReads.insert(patchReads.end(), 293, 1);
  EXPECT_EQ(files.Sizes(Op::kRead, "son.zera"), patchReads);

  // temp.zera: one four-byte write, then four single-byte reads.
  EXPECT_EQ(files.Sizes(Op::kWrite, kScratchName),
            (std::vector<std::size_t>{4}));
  EXPECT_EQ(files.Offsets(Op::kRead, kScratchName),
            (std::vector<std::int64_t>{0, 1, 2, 3}));
}

std::size_t IndexOf(const std::vector<ScriptedFileSystem::Call>& calls, Op op,
                    const std::string& name) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op == op && calls[i].name == name) return i;
  }
  return calls.size();
}

TEST_F(RepairTargetTest, KeepsTheWorkingCopyOnDiskWhileTheTargetIsRewritten) {
  MakeSong(3000);
  ScriptedFileSystem files;
  ASSERT_EQ(Repair(files), RepairOutcome::kRepaired);
  const auto& calls = files.calls();
  std::size_t truncated = IndexOf(calls, Op::kOpenTruncated, "song.m4a");
  ASSERT_LT(truncated, calls.size());
  EXPECT_LT(IndexOf(calls, Op::kSyncToDisk, "son.zera"), truncated);
  EXPECT_LT(IndexOf(calls, Op::kSyncFolderOf, "son.zera"), truncated);
  EXPECT_LT(IndexOf(calls, Op::kCreateNew, kScratchName), truncated);
  std::size_t removed = IndexOf(calls, Op::kRemove, "son.zera");
  ASSERT_LT(removed, calls.size());
  std::size_t targetSynced = IndexOf(calls, Op::kSyncToDisk, "song.m4a");
  EXPECT_LT(truncated, targetSynced);
  EXPECT_LT(targetSynced, removed);
}

TEST_F(RepairTargetTest, ScratchFileHoldsTheDurationLittleEndian) {
  // Run once to find the call that removes temp.zera, then again with that
  // call failing, so the file stays to be looked at.
  MakeSong(1000);
  ScriptedFileSystem clean;
  ASSERT_EQ(Repair(clean), RepairOutcome::kRepaired);
  WriteFileBytes("song.m4a", original_);
  ScriptedFileSystem files;
  files.FailCall(IndexOf(clean.calls(), Op::kRemove, kScratchName));
  ASSERT_EQ(Repair(files), RepairOutcome::kScratchNotRemoved);
  EXPECT_EQ(ReadFileBytes(kScratchName), std::string("\x10\x27\x00\x00", 4));
  EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original_, kTenSeconds));
}

// A refusal: the outcome, and the files as they must still be afterwards.
struct RefusalCase {
  const char* what;
  RepairOutcome outcome;
  std::vector<std::pair<std::string, std::string>> files;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, ChangesNothingAndLeavesNothingBehind) {
  TempFolder folder;
  for (const auto& file : GetParam().files) {
    WriteFileBytes(file.first, file.second);
  }
  std::vector<std::string> before = folder.Listing();
  FixPaths paths = PathsFor("song.wav");
  CopyBuffer buffer;
  EXPECT_EQ(RepairTarget(paths, buffer).outcome, GetParam().outcome);
  EXPECT_EQ(folder.Listing(), before);
  for (const auto& file : GetParam().files) {
    EXPECT_EQ(ReadFileBytes(file.first), file.second) << file.first;
  }
}

const std::string kGoodWav = WavBytes(kTenSecondsRiff, kByteRate);
// A target the repair would take, so that the WAV's faults are reached.
const std::string kTarget = EncoderM4aBytes(5000, 5);

INSTANTIATE_TEST_SUITE_P(
    Causes, RefusalTest,
    ::testing::Values(
        RefusalCase{"target missing", RepairOutcome::kTargetUnreadable,
                    {{"song.wav", kGoodWav}}},
        RefusalCase{"target empty", RepairOutcome::kTargetTooShort,
                    {{"song.wav", kGoodWav}, {"song.m4a", ""}}},
        RefusalCase{"target 207 bytes", RepairOutcome::kTargetTooShort,
                    {{"song.wav", kGoodWav},
                     {"song.m4a", PatternBytes(207, 1)}}},
        RefusalCase{"target of random bytes",
                    RepairOutcome::kTargetLayoutUnknown,
                    {{"song.wav", kGoodWav},
                     {"song.m4a", PatternBytes(5000, 5)}}},
        RefusalCase{"target 208 bytes of the encoders head",
                    RepairOutcome::kTargetLayoutUnknown,
                    {{"song.wav", kGoodWav},
                     {"song.m4a", EncoderHead().substr(0, 208)}}},
        RefusalCase{"wav missing", RepairOutcome::kWavUnreadable,
                    {{"song.m4a", kTarget}}},
        RefusalCase{"wav 31 bytes", RepairOutcome::kWavHeaderInvalid,
                    {{"song.wav", kGoodWav.substr(0, 31)},
                     {"song.m4a", kTarget}}},
        RefusalCase{"wav without RIFF", RepairOutcome::kWavHeaderInvalid,
                    {{"song.wav", "RIFX" + kGoodWav.substr(4)},
                     {"song.m4a", kTarget}}},
        RefusalCase{"wav byte rate 0", RepairOutcome::kWavHeaderInvalid,
                    {{"song.wav", WavBytes(kTenSecondsRiff, 0)},
                     {"song.m4a", kTarget}}},
        RefusalCase{"length past 32 bits", RepairOutcome::kDurationTooLong,
                    {{"song.wav", WavBytes(0xFFFFFFFFu, 1)},
                     {"song.m4a", kTarget}}},
        RefusalCase{"working copy exists", RepairOutcome::kWorkingCopyExists,
                    {{"song.wav", kGoodWav},
                     {"song.m4a", kTarget},
                     {"son.zera", "an earlier run's copy"}}},
        RefusalCase{"temp.zera exists", RepairOutcome::kScratchExists,
                    {{"song.wav", kGoodWav},
                     {"song.m4a", kTarget},
                     {"temp.zera", "mine"}}}),
    CaseName<RefusalCase>);

// After any outcome: the target holds its old bytes or the repaired ones,
// or the working copy holds the old bytes and the outcome says so; and no
// temporary file is left that the outcome does not name.
void ExpectNothingLost(RepairOutcome outcome, const std::string& original) {
  const std::string repaired = Repaired(original, kTenSeconds);
  std::string target = ReadFileBytes("song.m4a");
  bool copyLeft = FileExists("son.zera");
  bool scratchLeft = FileExists(kScratchName);
  switch (outcome) {
    case RepairOutcome::kRepaired:
      EXPECT_EQ(target, repaired);
      EXPECT_FALSE(copyLeft);
      EXPECT_FALSE(scratchLeft);
      break;
    case RepairOutcome::kWorkingCopyNotRemoved:
      EXPECT_EQ(target, repaired);
      EXPECT_EQ(ReadFileBytes("son.zera"), original);
      break;
    case RepairOutcome::kScratchNotRemoved:
      EXPECT_EQ(target, repaired);
      EXPECT_FALSE(copyLeft);
      break;
    case RepairOutcome::kOldBytesInWorkingCopy:
      EXPECT_EQ(ReadFileBytes("son.zera"), original);
      EXPECT_FALSE(scratchLeft);
      break;
    default:
      EXPECT_EQ(target, original);
      EXPECT_FALSE(copyLeft);
      EXPECT_FALSE(scratchLeft);
      break;
  }
}

class FaultSweepTest : public RepairTargetTest {
 protected:
  static constexpr std::size_t kTargetSize = 1208;

  // How many calls a clean repair makes.
  std::size_t CleanRunCalls() {
    MakeSong(kTargetSize);
    ScriptedFileSystem files;
    EXPECT_EQ(Repair(files), RepairOutcome::kRepaired);
    return files.calls().size();
  }

  // Runs the repair once for every call of a clean run, breaking it there,
  // and returns the outcomes seen.
  template <typename Break>
  std::set<RepairOutcome> Sweep(Break breakAt) {
    std::size_t calls = CleanRunCalls();
    std::set<RepairOutcome> seen;
    for (std::size_t i = 0; i < calls; ++i) {
      std::filesystem::remove("son.zera");
      std::filesystem::remove(kScratchName);
      MakeSong(kTargetSize);
      ScriptedFileSystem files;
      breakAt(files, i);
      RepairOutcome outcome = Repair(files);
      SCOPED_TRACE("broken at call " + std::to_string(i) + ", outcome " +
                   std::to_string(static_cast<int>(outcome)));
      ExpectNothingLost(outcome, original_);
      seen.insert(outcome);
      if (HasFailure()) break;
    }
    return seen;
  }
};

TEST_F(FaultSweepTest, AnySingleFailedCallLosesNothing) {
  std::set<RepairOutcome> seen = Sweep(
      [](ScriptedFileSystem& files, std::size_t i) { files.FailCall(i); });
  // The sweep reached every stage: refusals, the restore, the clean-up.
  for (RepairOutcome outcome :
       {RepairOutcome::kRepaired, RepairOutcome::kTargetUnreadable,
        RepairOutcome::kTargetReadFailed, RepairOutcome::kWavUnreadable,
        RepairOutcome::kWorkingCopyNotCreated, RepairOutcome::kWorkingCopyFailed,
        RepairOutcome::kScratchFailed, RepairOutcome::kTargetNotWritable,
        RepairOutcome::kTargetRestored, RepairOutcome::kWorkingCopyNotRemoved,
        RepairOutcome::kScratchNotRemoved}) {
    EXPECT_EQ(seen.count(outcome), 1u) << static_cast<int>(outcome);
  }
}

TEST_F(FaultSweepTest, AFullDiskAtAnyPointLosesNothing) {
  std::set<RepairOutcome> seen =
      Sweep([](ScriptedFileSystem& files, std::size_t i) {
        files.FailWritesFrom(i);
      });
  EXPECT_EQ(seen.count(RepairOutcome::kOldBytesInWorkingCopy), 1u);
  EXPECT_EQ(seen.count(RepairOutcome::kWorkingCopyFailed), 1u);
}

// Another program changes a file while the repair is at work.
struct ChangeCase {
  const char* what;
  ScriptedFileSystem::Op op;  // the change comes just before this call
  const char* name;           // on this file
  int occurrence;
  void (*change)();
  RepairOutcome outcome;
};

void ShrinkTarget() { std::filesystem::resize_file("song.m4a", 4000); }
void CutTargetInItsHead() { std::filesystem::resize_file("song.m4a", 250); }
void GrowTarget() {
  std::string grown = ReadFileBytes("song.m4a") + "appended";
  WriteFileBytes("song.m4a", grown);
}
void DeleteTarget() { std::filesystem::remove("song.m4a"); }
void ShrinkWav() { std::filesystem::resize_file("song.wav", 20); }
void DeleteWav() { std::filesystem::remove("song.wav"); }

class ChangeTest : public RepairTargetTest,
                   public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeTest, IsNoticedAndLosesNothing) {
  MakeSong(30000);
  const ChangeCase& change = GetParam();
  ScriptedFileSystem files;
  files.Before(change.op, change.name, change.occurrence, change.change);
  std::string wav = ReadFileBytes("song.wav");
  RepairOutcome outcome = Repair(files);
  EXPECT_EQ(outcome, change.outcome);
  if (outcome == RepairOutcome::kRepaired) {
    EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original_, kTenSeconds));
  }
  // Whatever became of the files, the repair left no file of its own.
  EXPECT_FALSE(FileExists("son.zera"));
  EXPECT_FALSE(FileExists(kScratchName));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeTest,
    ::testing::Values(
        // After the size is taken and the layout checked: the third
        // opening is the copy's, and the third read its second block.
        ChangeCase{"target shrinks before the copy", Op::kOpenForReading,
                   "song.m4a", 3, ShrinkTarget,
                   RepairOutcome::kTargetReadFailed},
        ChangeCase{"target shrinks during the copy", Op::kRead, "song.m4a", 3,
                   ShrinkTarget, RepairOutcome::kTargetReadFailed},
        ChangeCase{"target grows during the copy", Op::kRead, "song.m4a", 3,
                   GrowTarget, RepairOutcome::kTargetReadFailed},
        ChangeCase{"target vanishes before the copy", Op::kOpenForReading,
                   "song.m4a", 3, DeleteTarget,
                   RepairOutcome::kTargetUnreadable},
        // Between the size and the layout check.
        ChangeCase{"target cut inside its head before it is read",
                   Op::kOpenForReading, "song.m4a", 2, CutTargetInItsHead,
                   RepairOutcome::kTargetReadFailed},
        ChangeCase{"target vanishes before its head is read",
                   Op::kOpenForReading, "song.m4a", 2, DeleteTarget,
                   RepairOutcome::kTargetUnreadable},
        ChangeCase{"wav vanishes before probed", Op::kOpenForReading,
                   "song.wav", 1, DeleteWav, RepairOutcome::kWavUnreadable},
        // Its length is known by then and it is needed no more.
        ChangeCase{"wav shrinks after probed", Op::kCreateNew, "son.zera", 1,
                   ShrinkWav, RepairOutcome::kRepaired},
        ChangeCase{"wav vanishes after probed", Op::kCreateNew, "son.zera", 1,
                   DeleteWav, RepairOutcome::kRepaired}),
    CaseName<ChangeCase>);

}  // namespace
