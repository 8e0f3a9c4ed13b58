#include "repair/repair_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "repair/round_trip.h"
#include "repair/m4a_layout.h"
#include "support/case_names.h"
#include "support/clean_run.h"
#include "support/m4a_boxes.h"
#include "support/repair_paths.h"
#include "support/scripted_file_system.h"
#include "support/test_files.h"

namespace {

using Op = ScriptedFileSystem::Op;

const std::uint32_t kTenSecondsRiff = 1764036;
const std::uint32_t kByteRate = 176400;
const std::uint32_t kTenSeconds = 10000;
// song.wav's working copy.
const std::string kCopy = WorkingCopyOf("song.wav");

class RepairTargetTest : public ::testing::Test {
 protected:
  // song.wav, ten seconds long, and a song.m4a of this size in the
  // encoder's layout.
  void MakeSong(std::size_t targetSize) {
    wav_ = WavBytes(kTenSecondsRiff, kByteRate);
    original_ = EncoderM4aBytes(targetSize, 42);
    // A reserved byte of the track header, never a gap's zero.
    original_[203] = '\x5A';
    WriteFileBytes("song.wav", wav_);
    WriteFileBytes("song.m4a", original_);
  }

  RepairOutcome Repair(FileSystem& fileSystem) {
    return RepairTarget(paths_, buffer_, fileSystem).outcome;
  }
  RepairResult RepairWithResult(FileSystem& fileSystem) {
    return RepairTarget(paths_, buffer_, fileSystem);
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

// The smallest whole file is the head and an empty mdat: the head alone is
// a file cut where its audio begins.
INSTANTIATE_TEST_SUITE_P(Sizes, RepairSizesTest,
                         ::testing::Values(kEncoderHeadBytes + 8,
                                           kEncoderHeadBytes + 9, 707, 10500,
                                           1 << 20));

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
  EXPECT_FALSE(FileExists(WorkingCopyOf("back\\slash/song.wav")));
}
#endif

std::vector<std::size_t> Joined(std::vector<std::size_t> first,
                                const std::vector<std::size_t>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The blocks of a whole repair of a 10,500-byte target, file by file: the
// ladder itself is LadderCopy's to test; here, that each pass uses it, and
// nothing else, in its place.
TEST_F(RepairTargetTest, MovesBlocksInTheLaddersOrder) {
  MakeSong(10500);
  ScriptedFileSystem files;
  ASSERT_EQ(Repair(files), RepairOutcome::kRepaired);

  const std::vector<std::size_t> ladder = {9999, 500, 1};
  // The patch pass: the head block, byte 203, the four length bytes (written
  // only), 9999 from 208, then 293 single bytes.
  const std::vector<std::size_t> patchTail =
      Joined({9999}, std::vector<std::size_t>(293, 1));
  const struct {
    const char* what;
    Op op;
    const char* file;
    std::vector<std::size_t> sizes;
  } kPasses[] = {
      // The reads of the checks: the headers of the three top-level boxes
      // (ftyp, moov, mdat), those again and the moov's own on the way to a
      // sample table, the head for its layout and the length field; then
      // the working-copy pass, and the target once more as the copy is
      // checked against it, whole, just before the rewrite.
      {"target read", Op::kRead, "song.m4a",
       Joined(Joined({16, 16, 16, 16, 16, 16, 16, 16, 16, kLayoutHeadBytes, 4},
                     ladder),
              {10500})},
      {"working copy written", Op::kWrite, kCopy.c_str(), ladder},
      {"target rewritten", Op::kWrite, "song.m4a",
       Joined({203, 1, 1, 1, 1, 1}, patchTail)},
      // The copy read back from the disk, whole, then by the patch pass.
      {"working copy read back", Op::kRead, kCopy.c_str(),
       Joined({10500, 203, 1}, patchTail)},
      // temp.zera: one four-byte write.
      {"scratch written", Op::kWrite, kScratchName, {4}},
  };
  for (const auto& pass : kPasses) {
    EXPECT_EQ(files.Sizes(pass.op, pass.file), pass.sizes) << pass.what;
  }

  std::vector<std::int64_t> offsets = files.Offsets(Op::kWrite, "song.m4a");
  ASSERT_EQ(offsets.size(), kPasses[2].sizes.size());
  EXPECT_EQ(std::vector<std::int64_t>(offsets.begin(), offsets.begin() + 8),
            (std::vector<std::int64_t>{0, 203, 204, 205, 206, 207, 208, 10207}));
  EXPECT_EQ(offsets.back(), 10499);
  // temp.zera is read back as four single bytes.
  EXPECT_EQ(files.Offsets(Op::kRead, kScratchName),
            (std::vector<std::int64_t>{0, 1, 2, 3}));
}

// Ordering rules 1 and 2 (rollback_journal.h), as the calls show them.
TEST_F(RepairTargetTest, KeepsTheWorkingCopyOnDiskWhileTheTargetIsRewritten) {
  MakeSong(3000);
  ScriptedFileSystem files;
  ASSERT_EQ(Repair(files), RepairOutcome::kRepaired);
  const auto& calls = files.calls();
  std::size_t truncated = IndexOf(calls, Op::kTruncate, "song.m4a");
  ASSERT_LT(truncated, calls.size());
  EXPECT_LT(IndexOf(calls, Op::kSyncToDisk, kCopy), truncated);
  EXPECT_LT(IndexOf(calls, Op::kSyncFolderOf, kCopy), truncated);
  // The scratch file is made and gone before the working copy is made.
  std::size_t copyCreated = IndexOf(calls, Op::kCreateNew, kCopy);
  EXPECT_LT(IndexOf(calls, Op::kCreateNew, kScratchName), copyCreated);
  EXPECT_LT(IndexOf(calls, Op::kRemove, kScratchName), copyCreated);
  EXPECT_LT(copyCreated, truncated);
  std::size_t removed = IndexOf(calls, Op::kRemove, kCopy);
  ASSERT_LT(removed, calls.size());
  std::size_t targetSynced = IndexOf(calls, Op::kSyncToDisk, "song.m4a");
  EXPECT_LT(truncated, targetSynced);
  EXPECT_LT(targetSynced, removed);
}

TEST_F(RepairTargetTest, ScratchFileHoldsTheDurationLittleEndian) {
  // Run once to find the call that removes temp.zera, then again with that
  // call failing, so the file stays to be looked at.
  MakeSong(1000);
  CleanRun clean = RunCleanFindingCall(
      [this](FileSystem& files) { return Repair(files); }, Op::kRemove,
      kScratchName);
  ASSERT_EQ(clean.outcome, RepairOutcome::kRepaired);
  WriteFileBytes("song.m4a", original_);
  ScriptedFileSystem files;
  files.FailCall(clean.call);
  ASSERT_EQ(Repair(files), RepairOutcome::kScratchNotRemoved);
  EXPECT_EQ(ReadFileBytes(kScratchName), std::string("\x10\x27\x00\x00", 4));
  EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original_, kTenSeconds));
}

// Where temp.zera cannot be made in the current directory for a reason
// other than one being there, it is made beside the target, under the same
// rules; one already beside the target is refused and left as it is.
struct ScratchFallbackCase {
  const char* what;
  bool besideTargetExists;
  RepairOutcome outcome;
};

class ScratchFallbackTest
    : public RepairTargetTest,
      public ::testing::WithParamInterface<ScratchFallbackCase> {};

TEST_P(ScratchFallbackTest, MakesTheScratchFileBesideTheTarget) {
  std::filesystem::create_directory("sub");
  std::filesystem::current_path("sub");
  MakeSong(1000);
  // No scratch file: a folder of its name, left as it is.
  if (GetParam().besideTargetExists) {
    std::filesystem::create_directory(kScratchName);
  }
  std::filesystem::current_path(folder_.path());
  paths_ = PathsFor(std::string("sub/") + "song.wav");
  const std::string beside = std::string("sub/") + kScratchName;
  // Run once to find the call that makes temp.zera, then again with that
  // call failing as in a folder that cannot be written.
  CleanRun clean = RunCleanFindingCall(
      [this](FileSystem& files) { return Repair(files); }, Op::kCreateNew,
      kScratchName);
  ASSERT_EQ(clean.outcome, RepairOutcome::kRepaired);
  WriteFileBytes("sub/song.m4a", original_);
  ScriptedFileSystem failing;
  failing.FailCall(clean.call);
  EXPECT_EQ(Repair(failing), GetParam().outcome);
  const auto& calls = failing.calls();
  EXPECT_LT(IndexOf(calls, Op::kCreateNew, beside), calls.size());
  if (GetParam().outcome == RepairOutcome::kRepaired) {
    EXPECT_EQ(ReadFileBytes(std::string("sub/") + "song.m4a"),
              Repaired(original_, kTenSeconds));
    EXPECT_LT(IndexOf(calls, Op::kRemove, beside), calls.size());
    // Its own folder is the one synced, so that it cannot come back there.
    EXPECT_GT(IndexOf(calls, Op::kSyncFolderOf, beside),
              IndexOf(calls, Op::kRemove, beside));
    EXPECT_LT(IndexOf(calls, Op::kSyncFolderOf, beside), calls.size());
    EXPECT_FALSE(FileExists(beside));
  } else {
    EXPECT_EQ(ReadFileBytes(std::string("sub/") + "song.m4a"),
              original_);
    EXPECT_TRUE(std::filesystem::is_directory(beside));
    EXPECT_EQ(IndexOf(calls, Op::kRemove, beside), calls.size());
  }
  EXPECT_FALSE(FileExists(kScratchName));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScratchFallbackTest,
    ::testing::Values(
        ScratchFallbackCase{"made beside the target", false,
                            RepairOutcome::kRepaired},
        ScratchFallbackCase{"one there already", true,
                            RepairOutcome::kScratchExists}),
    CaseName<ScratchFallbackCase>);

#ifdef _WIN32
// 表.wav, whose second byte in Shift_JIS is 0x5C: the target's folder ends
// at the backslash before it, not inside the character.
TEST_F(RepairTargetTest, TheTargetsFolderEndsAtAWholeCharacter) {
  std::filesystem::create_directory("sub");
  const std::string kStem = "sub\\\x95\x5c";
  wav_ = WavBytes(kTenSecondsRiff, kByteRate);
  original_ = EncoderM4aBytes(1000, 42);
  WriteFileBytes(kStem + ".wav", wav_);
  WriteFileBytes(kStem + ".m4a", original_);
  paths_ = PathsFor(kStem + ".wav");
  CleanRun clean = RunCleanFindingCall(
      [this](FileSystem& files) { return Repair(files); }, Op::kCreateNew,
      kScratchName);
  ASSERT_EQ(clean.outcome, RepairOutcome::kRepaired);
  WriteFileBytes(kStem + ".m4a", original_);
  ScriptedFileSystem failing;
  failing.FailCall(clean.call);
  EXPECT_EQ(Repair(failing), RepairOutcome::kRepaired);
  EXPECT_LT(IndexOf(failing.calls(), Op::kCreateNew, "sub\\temp.zera"),
            failing.calls().size());
  EXPECT_EQ(ReadFileBytes(kStem + ".m4a"), Repaired(original_, kTenSeconds));
}
#endif

TEST_F(RepairTargetTest, ATemporaryFileInTheCurrentDirectoryIsNoReasonToFallBack) {
  std::filesystem::create_directory("sub");
  std::filesystem::current_path("sub");
  MakeSong(1000);
  std::filesystem::current_path(folder_.path());
  // No scratch file, and not a dead run's: a folder of its name.
  std::filesystem::create_directory(kScratchName);
  paths_ = PathsFor(std::string("sub/") + "song.wav");
  ScriptedFileSystem files;
  EXPECT_EQ(Repair(files), RepairOutcome::kScratchExists);
  EXPECT_EQ(IndexOf(files.calls(), Op::kCreateNew,
                    std::string("sub/") + kScratchName),
            files.calls().size());
  EXPECT_TRUE(std::filesystem::is_directory(kScratchName));
}

TEST_F(RepairTargetTest, LeavesATargetThatHoldsTheLengthAlready) {
  // A second run over the same files costs no copy and no risk.
  MakeSong(5000);
  original_ = EncoderM4aBytes(5000, 42, kTenSeconds);
  WriteFileBytes("song.m4a", original_);
  ScriptedFileSystem files;
  ASSERT_EQ(Repair(files), RepairOutcome::kRepaired);
  EXPECT_EQ(ReadFileBytes("song.m4a"), original_);
  EXPECT_EQ(folder_.Listing(),
            (std::vector<std::string>{"song.m4a", "song.wav"}));
  for (const ScriptedFileSystem::Call& call : files.calls()) {
    EXPECT_NE(call.op, Op::kCreateNew) << call.name;
    EXPECT_NE(call.op, Op::kTruncate) << call.name;
    EXPECT_NE(call.op, Op::kWrite) << call.name;
  }
}

TEST_F(RepairTargetTest, RepairsTemp1InTheCurrentDirectory) {
  // Its working copy is temp.zera, the scratch file's own name; the two
  // never exist at once.
  MakeSong(5000);
  std::filesystem::rename("song.wav", "temp1.wav");
  std::filesystem::rename("song.m4a", "temp1.m4a");
  paths_ = PathsFor("temp1.wav");
  ASSERT_STREQ(paths_.workingCopyPath, kScratchName);
  ASSERT_EQ(Repair(), RepairOutcome::kRepaired);
  EXPECT_EQ(ReadFileBytes("temp1.m4a"), Repaired(original_, kTenSeconds));
  EXPECT_EQ(folder_.Listing(),
            (std::vector<std::string>{"temp1.m4a", "temp1.wav"}));
}

TEST_F(RepairTargetTest, NeverWritesAWavThatIsTheTargetToo) {
  // One file under both names: the WAV is only ever read.
  WriteFileBytes("song.wav", WavBytes(kTenSecondsRiff, kByteRate));
  std::filesystem::create_hard_link("song.wav", "song.m4a");
  std::string wav = ReadFileBytes("song.wav");
  EXPECT_EQ(Repair(), RepairOutcome::kSameFile);
  EXPECT_EQ(ReadFileBytes("song.wav"), wav);
  EXPECT_EQ(folder_.Listing(),
            (std::vector<std::string>{"song.m4a", "song.wav"}));
}

// A folder where a file is expected is never opened as one, and never
// touched. The repair's layer, through the system's file system on both
// systems: that each step refuses it with its own outcome and that no
// clean-up removes it or what it holds. (The file system's layer tests that
// no open succeeds on one; the program's messages for these outcomes are
// tested end to end with a FIFO in each place.)
struct FolderCase {
  const char* what;
  const char* folder;
  RepairOutcome outcome;
};

class FolderInPlaceTest : public RepairTargetTest,
                          public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderInPlaceTest, IsRefusedAndLeftAlone) {
  MakeSong(5000);
  std::filesystem::remove(GetParam().folder);
  std::filesystem::create_directory(GetParam().folder);
  WriteFileBytes(std::string(GetParam().folder) + "/inside", "kept");
  std::vector<std::string> before = folder_.Listing();
  EXPECT_EQ(Repair(), GetParam().outcome);
  EXPECT_EQ(folder_.Listing(), before);
  EXPECT_EQ(ReadFileBytes(std::string(GetParam().folder) + "/inside"), "kept");
  if (std::string(GetParam().folder) != "song.m4a") {
    EXPECT_EQ(ReadFileBytes("song.m4a"), original_);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderInPlaceTest,
    ::testing::Values(
        FolderCase{"target", "song.m4a", RepairOutcome::kTargetUnreadable},
        FolderCase{"wav", "song.wav", RepairOutcome::kWavUnreadable},
        FolderCase{"working copy", kCopy.c_str(),
                   RepairOutcome::kWorkingCopyExists},
        FolderCase{"scratch file", "temp.zera", RepairOutcome::kScratchExists}),
    CaseName<FolderCase>);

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
        RefusalCase{"target not laid out as the encoder writes it",
                    RepairOutcome::kTargetLayoutUnknown,
                    {{"song.wav", kGoodWav},
                     {"song.m4a", PatternBytes(5000, 5)}}},
        // Its moov runs past its end: cut short, as a rewrite cut short
        // leaves it.
        RefusalCase{"target ends inside its track header",
                    RepairOutcome::kTargetCutShort,
                    {{"song.wav", kGoodWav},
                     {"song.m4a", kTarget.substr(0, 208)}}},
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
                    {{"song.wav", WavBytes(2147484u, 1)},
                     {"song.m4a", kTarget}}},
        RefusalCase{"working copy exists", RepairOutcome::kWorkingCopyExists,
                    {{"song.wav", kGoodWav},
                     {"song.m4a", kTarget},
                     {kCopy, "an earlier run's copy"}}},
        // Longer than any scratch file: it may be temp1.wav's working copy.
        RefusalCase{"temp.zera exists", RepairOutcome::kScratchMayBeWorkingCopy,
                    {{"song.wav", kGoodWav},
                     {"song.m4a", kTarget},
                     {"temp.zera", "temp1.wav's working copy"}}}),
    CaseName<RefusalCase>);

// After any outcome: the target holds its old bytes or the repaired ones,
// or the working copy holds the old bytes and the outcome says so; and no
// temporary file is left that the result does not name.
void ExpectNothingLost(const RepairResult& result, const std::string& original) {
  const std::string repaired = Repaired(original, kTenSeconds);
  std::string target = ReadFileBytes("song.m4a");
  bool copyLeft = FileExists(kCopy);
  bool scratchLeft = FileExists(kScratchName);
  bool copyNamed = result.workingCopyLeft;
  bool scratchNamed = result.scratchLeft;
  switch (result.outcome) {
    case RepairOutcome::kRepaired:
      EXPECT_EQ(target, repaired);
      break;
    case RepairOutcome::kWorkingCopyNotRemoved:
      EXPECT_EQ(target, repaired);
      EXPECT_EQ(ReadFileBytes(kCopy), original);
      copyNamed = true;
      break;
    case RepairOutcome::kScratchNotRemoved:
      EXPECT_EQ(target, repaired);
      scratchNamed = true;
      break;
    case RepairOutcome::kOldBytesInWorkingCopy:
      EXPECT_EQ(ReadFileBytes(kCopy), original);
      copyNamed = true;
      break;
    default:
      EXPECT_EQ(target, original);
      break;
  }
  EXPECT_TRUE(!copyLeft || copyNamed) << "a working copy left unnamed";
  EXPECT_TRUE(!scratchLeft || scratchNamed) << "temp.zera left unnamed";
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
      std::filesystem::remove(kCopy);
      std::filesystem::remove(kScratchName);
      MakeSong(kTargetSize);
      ScriptedFileSystem files;
      breakAt(files, i);
      RepairResult result = RepairWithResult(files);
      SCOPED_TRACE("broken at call " + std::to_string(i) + ", outcome " +
                   std::to_string(static_cast<int>(result.outcome)));
      ExpectNothingLost(result, original_);
      seen.insert(result.outcome);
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

TEST_F(FaultSweepTest, WhatCannotBeDeletedIsAlwaysNamed) {
  // In a folder whose entries may not be deleted, every step that would
  // take away a file it made must say instead that the file is left.
  std::set<RepairOutcome> seen =
      Sweep([](ScriptedFileSystem& files, std::size_t i) {
        files.FailEvery(Op::kRemove);
        files.FailCall(i);
      });
  EXPECT_EQ(seen.count(RepairOutcome::kWorkingCopyNotRemoved), 1u);
  EXPECT_EQ(seen.count(RepairOutcome::kTargetRestored), 1u);
  EXPECT_EQ(seen.count(RepairOutcome::kWorkingCopyFailed), 1u);
  EXPECT_EQ(seen.count(RepairOutcome::kScratchFailed), 1u);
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
  // The repair holds the target then. On Windows it shares it only for
  // reading: the other program's write is refused and the repair goes on.
  bool whileTargetOpen;
};

#ifdef _WIN32
constexpr bool kOpenFilesRefuseWriters = true;
#else
constexpr bool kOpenFilesRefuseWriters = false;
#endif

// Whether the other program could not make its change.
bool gChangeRefused = false;

void ResizeTarget(std::uintmax_t size) {
  std::error_code error;
  std::filesystem::resize_file("song.m4a", size, error);
  gChangeRefused = static_cast<bool>(error);
}
void ShrinkTarget() { ResizeTarget(4000); }
void CutTargetInItsHead() { ResizeTarget(250); }
void GrowTarget() {
  std::string grown = ReadFileBytes("song.m4a") + "appended";
  std::ofstream out("song.m4a", std::ios::binary | std::ios::trunc);
  out.write(grown.data(), static_cast<std::streamsize>(grown.size()));
  out.close();
  gChangeRefused = !out.good();
}
// On Windows the run holds the target from its start, sharing only
// reading: another program's delete is refused.
void DeleteTarget() {
  std::error_code error;
  std::filesystem::remove("song.m4a", error);
  gChangeRefused = static_cast<bool>(error);
}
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
  gChangeRefused = false;
  RepairOutcome outcome = Repair(files);
  bool refused = kOpenFilesRefuseWriters &&
                 (change.whileTargetOpen || change.change == DeleteTarget);
  EXPECT_EQ(gChangeRefused, refused);
  EXPECT_EQ(outcome, refused ? RepairOutcome::kRepaired : change.outcome);
  if (outcome == RepairOutcome::kRepaired) {
    EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original_, kTenSeconds));
  }
  // Whatever became of the files, the repair left no file of its own.
  EXPECT_FALSE(FileExists(kCopy));
  EXPECT_FALSE(FileExists(kScratchName));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeTest,
    ::testing::Values(
        // The target is held from the run's start, and read through what
        // is held: by the walk over its boxes first, then for the copy. Its
        // stamp is taken as the copy begins.
        ChangeCase{"target cut inside its head before it is read", Op::kRead,
                   "song.m4a", 1, CutTargetInItsHead,
                   RepairOutcome::kTargetReadFailed, true},
        ChangeCase{"target shrinks before the copy", Op::kStamp, "song.m4a", 1,
                   ShrinkTarget, RepairOutcome::kTargetReadFailed, true},
        ChangeCase{"target shrinks during the copy", Op::kWrite, kCopy.c_str(),
                   1, ShrinkTarget, RepairOutcome::kTargetReadFailed, true},
        ChangeCase{"target grows during the copy", Op::kWrite, kCopy.c_str(), 1,
                   GrowTarget, RepairOutcome::kTargetReadFailed, true},
        // Deleted under its name: the file held is no longer the .m4a, and
        // is never written.
        ChangeCase{"target vanishes before the copy", Op::kStamp, "song.m4a",
                   1, DeleteTarget, RepairOutcome::kTargetChangedElsewhere,
                   true},
        ChangeCase{"wav vanishes before probed", Op::kOpenForReading,
                   "song.wav", 1, DeleteWav, RepairOutcome::kWavUnreadable,
                   false},
        // Its length is known by then and it is needed no more.
        ChangeCase{"wav shrinks after probed", Op::kCreateNew, kCopy.c_str(),
                   1, ShrinkWav, RepairOutcome::kRepaired, false},
        ChangeCase{"wav vanishes after probed", Op::kCreateNew, kCopy.c_str(),
                   1, DeleteWav, RepairOutcome::kRepaired, false}),
    CaseName<ChangeCase>);

// Another program saves the .m4a between the copy and the rewrite, or
// while it is rewritten: a tag editor writing in place, or a tagger that
// writes a new file and renames it over. Its save is never undone: the run
// leaves the .m4a as that program left it, deletes its copy, and says so.
// On Windows the run holds the .m4a sharing only reading, and the save is
// refused instead.
struct OtherSaveCase {
  const char* what;
  ScriptedFileSystem::Op op;  // the save comes just before this call
  bool onCopy;                // of the working copy's, else the target's
  int occurrence;
  void (*save)();
};

// What the other program left the .m4a as, where its save went through;
// and what a tagger that writes a new file writes, the .m4a as it read it
// with a tag.
std::string gSaved;
std::string gTagged;

void SaveInPlace() {
  std::fstream file("song.m4a", std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(1000);
  file.write("TAG:edited title", 16);
  file.close();
  gChangeRefused = !file.good();
  if (!gChangeRefused) gSaved = ReadFileBytes("song.m4a");
}

void SaveByRename() {
  const std::string saved = gTagged;
  WriteFileBytes("song.m4a.new", saved);
  std::error_code error;
  std::filesystem::rename("song.m4a.new", "song.m4a", error);
  gChangeRefused = static_cast<bool>(error);
  if (gChangeRefused) {
    std::filesystem::remove("song.m4a.new");
  } else {
    gSaved = saved;
  }
}

class OtherSaveTest : public RepairTargetTest,
                      public ::testing::WithParamInterface<OtherSaveCase> {};

TEST_P(OtherSaveTest, IsNeverUndone) {
  MakeSong(30000);
  const OtherSaveCase& save = GetParam();
  ScriptedFileSystem files;
  files.Before(save.op, save.onCopy ? kCopy : std::string("song.m4a"),
               save.occurrence, save.save);
  gChangeRefused = false;
  gSaved.clear();
  gTagged = original_;
  gTagged.replace(1000, 16, "TAG:edited title");
  RepairOutcome outcome = Repair(files);
  EXPECT_EQ(gChangeRefused, kOpenFilesRefuseWriters);
  if (kOpenFilesRefuseWriters) {
    EXPECT_EQ(outcome, RepairOutcome::kRepaired);
    EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original_, kTenSeconds));
  } else {
    EXPECT_EQ(outcome, RepairOutcome::kTargetChangedElsewhere);
    ASSERT_FALSE(gSaved.empty());
    EXPECT_TRUE(ReadFileBytes("song.m4a") == gSaved) << "the save was undone";
  }
  EXPECT_FALSE(FileExists(kCopy));
  EXPECT_FALSE(FileExists(kScratchName));
  EXPECT_FALSE(FileExists("song.m4a.new"));
}

INSTANTIATE_TEST_SUITE_P(
    Saves, OtherSaveTest,
    ::testing::Values(
        // Before the check that the .m4a is still the file copied: its
        // times, or its name, tell.
        OtherSaveCase{"in place before the check", Op::kNameLeadsTo, false, 1,
                      SaveInPlace},
        OtherSaveCase{"by a rename before the check", Op::kNameLeadsTo, false,
                      1, SaveByRename},
        // Once its times were looked at, as the copy is read back: the
        // bytes tell.
        OtherSaveCase{"in place as the copy is read back", Op::kReadFromDisk,
                      true, 1, SaveInPlace},
        // While it was rewritten: the rewrite went into the file the run
        // holds, which the name no longer leads to; the tagger's file is
        // never written.
        OtherSaveCase{"by a rename during the rewrite", Op::kSyncToDisk, false,
                      1, SaveByRename}),
    CaseName<OtherSaveCase>);

}  // namespace

namespace {

// A working copy left by an interrupted run, against its target: what the
// run finds, and what it must make of it.
struct LeftOverCase {
  const char* what;
  // Built from the old target and its repaired form.
  std::string (*copy)(const std::string& old, const std::string& repaired);
  std::string (*target)(const std::string& old, const std::string& repaired);
  RepairOutcome outcome;
  Recovery recovery;
  // The target afterwards: repaired, or as it was found.
  bool targetRepaired;
};

std::string Old(const std::string& old, const std::string&) { return old; }
std::string Fixed(const std::string&, const std::string& repaired) {
  return repaired;
}
std::string Nothing(const std::string&, const std::string&) { return ""; }
std::string OldStart(const std::string& old, const std::string&) {
  return old.substr(0, 3000);
}
std::string FixedStart(const std::string&, const std::string& repaired) {
  return repaired.substr(0, 100);
}
std::string FixedStartPastField(const std::string&,
                                const std::string& repaired) {
  return repaired.substr(0, 4100);
}
std::string Unrelated(const std::string& old, const std::string&) {
  return PatternBytes(old.size() + 10, 77);
}
std::string OldChangedAt300(const std::string& old, const std::string&) {
  std::string changed = old;
  changed[300] = static_cast<char>(changed[300] ^ 1);
  return changed;
}

// As a power cut on a disk that loses unsynced data can leave them: the
// file at its full size, with zeros in 4 KiB blocks whose data never
// arrived. The targets here are 5000 bytes: one whole block and a part.
std::string ZeroedFrom(std::string bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes.size(); ++i) bytes[i] = '\0';
  return bytes;
}
std::string OldSecondBlockLost(const std::string& old, const std::string&) {
  return ZeroedFrom(old, 4096);
}
std::string FixedSecondBlockLost(const std::string&, const std::string& repaired) {
  return ZeroedFrom(repaired, 4096);
}
std::string OldAllLost(const std::string& old, const std::string&) {
  return ZeroedFrom(old, 0);
}
std::string OldFirstBlockLost(const std::string& old, const std::string&) {
  std::string lost = old;
  std::fill(lost.begin(), lost.begin() + 4096, '\0');
  return lost;
}
std::string OldAndMore(const std::string& old, const std::string&) {
  return old + "0123456789";
}
std::string OldChangedAt4500(const std::string& old, const std::string&) {
  std::string changed = old;
  changed[4500] = static_cast<char>(changed[4500] ^ 1);
  return changed;
}

class LeftOverCopyTest : public RepairTargetTest,
                         public ::testing::WithParamInterface<LeftOverCase> {};

TEST_P(LeftOverCopyTest, IsRecoveredOnlyWhereItsBytesProveWhatItIs) {
  const LeftOverCase& leftOver = GetParam();
  MakeSong(5000);
  const std::string repaired = Repaired(original_, kTenSeconds);
  const std::string copy = leftOver.copy(original_, repaired);
  const std::string target = leftOver.target(original_, repaired);
  WriteFileBytes(kCopy, copy);
  WriteFileBytes("song.m4a", target);
  ScriptedFileSystem files;
  RepairResult result = RepairWithResult(files);
  EXPECT_EQ(result.outcome, leftOver.outcome);
  EXPECT_EQ(result.recovery, leftOver.recovery);
  EXPECT_EQ(ReadFileBytes("song.m4a"), leftOver.targetRepaired ? repaired : target);
  if (leftOver.recovery == Recovery::kNone) {
    EXPECT_EQ(ReadFileBytes(kCopy), copy) << "an unproven copy was touched";
    for (const ScriptedFileSystem::Call& call : files.calls()) {
      EXPECT_NE(call.op, Op::kWrite) << call.name;
      EXPECT_NE(call.op, Op::kRemove) << call.name;
    }
  } else {
    EXPECT_FALSE(FileExists(kCopy));
  }
  EXPECT_FALSE(FileExists(kScratchName));
}

INSTANTIATE_TEST_SUITE_P(
    States, LeftOverCopyTest,
    ::testing::Values(
        // Killed while the working copy was written: COPYING.
        LeftOverCase{"copy interrupted", OldStart, Old,
                     RepairOutcome::kRepaired, Recovery::kLeftOverRemoved,
                     true},
        LeftOverCase{"copy of 0 bytes", Nothing, Old, RepairOutcome::kRepaired,
                     Recovery::kLeftOverRemoved, true},
        // Killed between the copy and the rewrite: COPY_SYNCED.
        LeftOverCase{"copy finished", Old, Old, RepairOutcome::kRepaired,
                     Recovery::kLeftOverRemoved, true},
        // Killed before the clean-up, REWRITTEN: the target is found
        // correct.
        LeftOverCase{"rewrite finished", Old, Fixed, RepairOutcome::kRepaired,
                     Recovery::kLeftOverRemoved, true},
        // Killed during the rewrite, REWRITING: the old bytes go back
        // first.
        LeftOverCase{"rewrite interrupted in the field", Old, FixedStart,
                     RepairOutcome::kRepaired, Recovery::kRolledBack, true},
        LeftOverCase{"rewrite interrupted past the field", Old,
                     FixedStartPastField, RepairOutcome::kRepaired,
                     Recovery::kRolledBack, true},
        LeftOverCase{"rewrite interrupted at once", Old, Nothing,
                     RepairOutcome::kRepaired, Recovery::kRolledBack, true},
        // Nothing proves these to be this tool's copies of the target.
        LeftOverCase{"longer and unrelated", Unrelated, Old,
                     RepairOutcome::kWorkingCopyExists, Recovery::kNone,
                     false},
        LeftOverCase{"as long but different", OldChangedAt300, Old,
                     RepairOutcome::kWorkingCopyExists, Recovery::kNone,
                     false},
        // Not provably its copy, but the target holds its length already:
        // done, and the copy left as it is.
        LeftOverCase{"shorter and different in the field", OldStart, Fixed,
                     RepairOutcome::kRepaired, Recovery::kNone, true},
        // Cut by a power cut while the working copy was written (COPYING):
        // the target is whole.
        LeftOverCase{"copy with a lost block", OldSecondBlockLost, Old,
                     RepairOutcome::kRepaired, Recovery::kLeftOverRemoved,
                     true},
        LeftOverCase{"copy with every block lost", OldAllLost, Old,
                     RepairOutcome::kRepaired, Recovery::kLeftOverRemoved,
                     true},
        // Cut while the target was rewritten (REWRITING): the copy is
        // whole.
        LeftOverCase{"target with a lost block", Old, FixedSecondBlockLost,
                     RepairOutcome::kRepaired, Recovery::kRolledBack, true},
        LeftOverCase{"target with every block lost", Old, OldAllLost,
                     RepairOutcome::kRepaired, Recovery::kRolledBack, true},
        // Zeros in both where each has data the other lacks: neither is
        // provably whole, and neither is touched. The copy's head is lost,
        // so nothing proves it this target's, nor the target damaged.
        LeftOverCase{"both with lost blocks", OldFirstBlockLost,
                     OldSecondBlockLost, RepairOutcome::kLeftOverOwnerUnproven,
                     Recovery::kNone, false},
        // A shared block, a target that is shorter and differs elsewhere:
        // the target may have lost what only the copy holds.
        LeftOverCase{"target shorter and different past a shared block",
                     OldAndMore, OldChangedAt4500,
                     RepairOutcome::kTargetMayBeDamaged, Recovery::kNone,
                     false}),
    CaseName<LeftOverCase>);

TEST_F(RepairTargetTest, ALeftOverCopyOfAShortTargetIsRemovedAndTheTargetRefused) {
  WriteFileBytes("song.wav", WavBytes(kTenSecondsRiff, kByteRate));
  WriteFileBytes("song.m4a", PatternBytes(150, 4));
  WriteFileBytes(kCopy, PatternBytes(150, 4).substr(0, 100));
  RepairResult result = RepairTarget(paths_, buffer_);
  EXPECT_EQ(result.outcome, RepairOutcome::kTargetTooShort);
  EXPECT_EQ(result.recovery, Recovery::kLeftOverRemoved);
  EXPECT_EQ(ReadFileBytes("song.m4a"), PatternBytes(150, 4));
  EXPECT_EQ(folder_.Listing(),
            (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(RepairTargetTest, ALeftOverCopyWithoutItsTargetIsLeftAlone) {
  MakeSong(5000);
  std::filesystem::rename("song.m4a", kCopy);
  RepairResult result = RepairTarget(paths_, buffer_);
  EXPECT_EQ(result.outcome, RepairOutcome::kWorkingCopyExists);
  EXPECT_EQ(result.recovery, Recovery::kNone);
  EXPECT_EQ(ReadFileBytes(kCopy), original_);
  EXPECT_FALSE(FileExists("song.m4a"));
}

TEST_F(RepairTargetTest, AFailedReadWhileComparingTouchesNothing) {
  MakeSong(30000);
  const std::string partial = original_.substr(0, 25000);
  WriteFileBytes(kCopy, partial);
  // The second block of the comparison reads short.
  MakeSong(30000);
  WriteFileBytes(kCopy, partial);
  CleanRun clean = RunCleanFindingCall(
      [this](FileSystem& files) { return Repair(files); }, Op::kRead, kCopy,
      2);
  ASSERT_LT(clean.call, clean.callCount);
  MakeSong(30000);
  WriteFileBytes(kCopy, partial);
  ScriptedFileSystem files;
  files.FailCall(clean.call);
  RepairResult result = RepairTarget(paths_, buffer_, files);
  EXPECT_EQ(result.outcome, RepairOutcome::kWorkingCopyExists);
  EXPECT_EQ(result.recovery, Recovery::kNone);
  EXPECT_EQ(ReadFileBytes(kCopy), partial);
  EXPECT_EQ(ReadFileBytes("song.m4a"), original_);
}

TEST_F(RepairTargetTest, ARollbackThatFailsKeepsTheCopyAndSaysSo) {
  MakeSong(5000);
  WriteFileBytes(kCopy, original_);
  WriteFileBytes("song.m4a", Repaired(original_, kTenSeconds).substr(0, 700));
  ScriptedFileSystem files;
  files.FailWritesFrom(0);
  RepairResult result = RepairTarget(paths_, buffer_, files);
  EXPECT_EQ(result.outcome, RepairOutcome::kOldBytesInWorkingCopy);
  EXPECT_EQ(ReadFileBytes(kCopy), original_);
  // The next run, with the disk writable again, rolls back and repairs.
  result = RepairTarget(paths_, buffer_);
  EXPECT_EQ(result.outcome, RepairOutcome::kRepaired);
  EXPECT_EQ(result.recovery, Recovery::kRolledBack);
  EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original_, kTenSeconds));
  EXPECT_FALSE(FileExists(kCopy));
}


// A temp.zera found before the round trip: what a dead run leaves, four
// bytes or fewer, is deleted; anything longer is refused and kept.
struct ScratchLeftOverCase {
  const char* what;
  std::string bytes;
  bool removed;
};

class ScratchLeftOverTest
    : public RepairTargetTest,
      public ::testing::WithParamInterface<ScratchLeftOverCase> {};

TEST_P(ScratchLeftOverTest, OnlyTheRemainsOfARunOnThisFileAreDeleted) {
  MakeSong(5000);
  WriteFileBytes(kScratchName, GetParam().bytes);
  RepairResult result = RepairWithResult(SystemFileSystem());
  EXPECT_EQ(result.scratchLeftOverRemoved, GetParam().removed);
  if (GetParam().removed) {
    EXPECT_EQ(result.outcome, RepairOutcome::kRepaired);
    EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original_, kTenSeconds));
    EXPECT_FALSE(FileExists(kScratchName));
  } else {
    EXPECT_EQ(result.outcome, GetParam().bytes.size() > 4
                                  ? RepairOutcome::kScratchMayBeWorkingCopy
                                  : RepairOutcome::kScratchExists);
    EXPECT_EQ(ReadFileBytes("song.m4a"), original_);
    EXPECT_EQ(ReadFileBytes(kScratchName), GetParam().bytes);
  }
  EXPECT_FALSE(FileExists(kCopy));
}

// Ten seconds, least significant byte first: 10 27 00 00.
INSTANTIATE_TEST_SUITE_P(
    Contents, ScratchLeftOverTest,
    ::testing::Values(
        ScratchLeftOverCase{"empty", "", true},
        ScratchLeftOverCase{"first byte", "\x10", true},
        ScratchLeftOverCase{"first three", std::string("\x10\x27\x00", 3), true},
        ScratchLeftOverCase{"all four", std::string("\x10\x27\x00\x00", 4), true},
        // Four bytes or fewer that no run holds are a dead run's, whatever
        // they are: zeros where they never reached the disk, another file's
        // length. They hold no music.
        ScratchLeftOverCase{"zeros where they never arrived",
                            std::string(4, '\0'), true},
        ScratchLeftOverCase{"another length", "\x88\x13", true},
        ScratchLeftOverCase{"other bytes", "mine", true},
        // Longer than a scratch file: maybe a working copy (temp1.wav's).
        ScratchLeftOverCase{"one byte more",
                            std::string("\x10\x27\x00\x00\x00", 5), false}),
    CaseName<ScratchLeftOverCase>);

// temp1.wav's working copy is temp.zera: what an interrupted round trip
// left under that name is the scratch file's, not a working copy to refuse;
// anything else there is still judged as a working copy.
TEST_F(RepairTargetTest, AScratchLeftOverUnderTheWorkingCopysNameIsDeleted) {
  for (const std::string folder : {"", "sub/"}) {
    SCOPED_TRACE(folder.empty() ? "current directory" : "a folder");
    if (!folder.empty()) std::filesystem::create_directory("sub");
    MakeSong(5000);
    std::filesystem::rename("song.wav", folder + "temp1.wav");
    std::filesystem::rename("song.m4a", folder + "temp1.m4a");
    paths_ = PathsFor(folder + "temp1.wav");
    ASSERT_EQ(std::string(paths_.workingCopyPath), folder + kScratchName);
    WriteFileBytes(folder + kScratchName, std::string("\x10\x27\x00", 3));
    RepairResult result = RepairWithResult(SystemFileSystem());
    EXPECT_EQ(result.outcome, RepairOutcome::kRepaired);
    EXPECT_TRUE(result.scratchLeftOverRemoved);
    EXPECT_EQ(result.recovery, Recovery::kNone);
    EXPECT_EQ(ReadFileBytes(folder + "temp1.m4a"),
              Repaired(original_, kTenSeconds));
    EXPECT_FALSE(FileExists(folder + kScratchName));

    WriteFileBytes(folder + "temp1.m4a", original_);
    WriteFileBytes(folder + kScratchName, "someone else's");
    result = RepairWithResult(SystemFileSystem());
    EXPECT_EQ(result.outcome, RepairOutcome::kWorkingCopyExists);
    EXPECT_FALSE(result.scratchLeftOverRemoved);
    EXPECT_EQ(ReadFileBytes(folder + kScratchName), "someone else's");
    EXPECT_EQ(ReadFileBytes(folder + "temp1.m4a"), original_);
    std::filesystem::remove(folder + kScratchName);
  }
}

TEST_F(RepairTargetTest, AScratchLeftOverBesideTheTargetIsDeletedToo) {
  // Left by a run whose start folder could not be written.
  std::filesystem::create_directory("sub");
  std::filesystem::current_path("sub");
  MakeSong(5000);
  WriteFileBytes(kScratchName, std::string("\x10\x27\x00", 3));
  std::filesystem::current_path(folder_.path());
  paths_ = PathsFor("sub/song.wav");
  RepairResult result = RepairWithResult(SystemFileSystem());
  EXPECT_EQ(result.outcome, RepairOutcome::kRepaired);
  EXPECT_TRUE(result.scratchLeftOverRemoved);
  EXPECT_FALSE(FileExists(std::string("sub/") + kScratchName));
  EXPECT_EQ(ReadFileBytes("sub/song.m4a"), Repaired(original_, kTenSeconds));
}

TEST_F(RepairTargetTest, AScratchLeftOverIsDeletedEvenWhereTheTargetIsCorrect) {
  MakeSong(5000);
  WriteFileBytes("song.m4a", Repaired(original_, kTenSeconds));
  WriteFileBytes(kScratchName, std::string("\x10\x27\x00\x00", 4));
  RepairResult result = RepairWithResult(SystemFileSystem());
  EXPECT_EQ(result.outcome, RepairOutcome::kRepaired);
  EXPECT_TRUE(result.scratchLeftOverRemoved);
  EXPECT_FALSE(FileExists(kScratchName));
}

TEST_F(RepairTargetTest, TheScratchFilesFolderIsSyncedOnceTheFileIsDeleted) {
  MakeSong(5000);
  ScriptedFileSystem files;
  ASSERT_EQ(Repair(files), RepairOutcome::kRepaired);
  const std::vector<ScriptedFileSystem::Call>& calls = files.calls();
  auto removed = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
    return call.op == Op::kRemove && call.name == kScratchName;
  });
  ASSERT_NE(removed, calls.end());
  ASSERT_NE(removed + 1, calls.end());
  EXPECT_EQ((removed + 1)->op, Op::kSyncFolderOf);
  EXPECT_EQ((removed + 1)->name, kScratchName);
  // Before the working copy is made, so that no power cut after that point
  // can bring temp.zera back.
  auto created = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
    return call.op == Op::kCreateNew && call.name == kCopy;
  });
  EXPECT_LT(removed, created);
}

}  // namespace
