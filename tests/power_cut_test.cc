// Power cuts at every call of a repair, and of every kind of recovery, under
// two models of what a disk keeps of unsynced writes (see
// power_cut_file_system.h). Each state a cut can leave gets the next run with
// the same WAV: nothing may be lost, nothing may be reported as other than it
// is, and no state may need the user but one: a temp.zera that a cut inside
// the scratch round trip left filled with zeros.
//
// Bounds: the target is 4 blocks of 4 KiB (the last one partial, one of them
// all zeros in the file itself, so that a hole and real zeros look alike);
// per file and moment at most 6 sizes and every subset of its unsynced
// blocks; per kind of recovery, 6 of its states, spread over the states
// of that kind, are cut again at every call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "repair/repair_job.h"
#include "support/power_cut_file_system.h"
#include "support/repair_paths.h"
#include "support/test_files.h"

namespace {

const char kWav[] = "music/song.wav";
const char kTarget[] = "music/song.m4a";
const char kCopy[] = "music/son.zera";
// The scratch file lies in the current directory, another folder than the
// target's, so that syncing the working copy's folder does not sync it.
const char kScratch[] = "temp.zera";
const std::size_t kSamplesPerRecovery = 6;
// Failing states are described up to this many, each with where it arose.
const std::size_t kReportedStates = 5;

// The distinct disks power cuts leave, each with the point of the run where
// it first could.
using CrashStates = std::map<DiskImage, std::string>;

std::string OriginalTarget() {
  std::string bytes = EncoderM4aBytes(3 * kDiskBlockBytes + 1000, 7);
  // A reserved byte of the track header, never a gap's zero.
  bytes[203] = '\x5A';
  // A block of the file that is zeros in its own right, inside the mdat.
  std::memset(&bytes[2 * kDiskBlockBytes], 0, kDiskBlockBytes);
  return bytes;
}

// The outcomes whose message says the working copy it names holds the old
// bytes of the target.
bool SaysCopyHoldsOldBytes(RepairOutcome outcome) {
  return outcome == RepairOutcome::kOldBytesInWorkingCopy ||
         outcome == RepairOutcome::kTargetMayBeDamaged;
}

// Whether a file of the state has a zero block where the original has data:
// a hole that only the block-wise judge can see past.
bool HasHoles(const std::string& file, const std::string& original) {
  for (std::size_t at = 0; at < file.size(); at += kDiskBlockBytes) {
    std::string block = file.substr(at, kDiskBlockBytes);
    if (block.find_first_not_of('\0') == std::string::npos &&
        original.substr(at, block.size()) != block) {
      return true;
    }
  }
  return false;
}

std::string RecoveryKind(const RepairResult& result, const DiskImage& state,
                         const std::string& original) {
  std::string kind;
  for (const char* name : {kTarget, kCopy}) {
    auto file = state.find(name);
    if (result.recovery != Recovery::kNone && file != state.end() &&
        HasHoles(file->second, original)) {
      kind += std::string("holes in ") + name + ", ";
    }
  }
  if (result.recovery == Recovery::kLeftOverRemoved) kind += "left-over removed ";
  if (result.recovery == Recovery::kRolledBack) kind += "rolled back ";
  if (result.scratchLeftOverRemoved) kind += "temp.zera removed ";
  return kind;
}

bool AllZeros(const std::string& bytes) {
  return bytes.find_first_not_of('\0') == std::string::npos;
}

struct Tally {
  std::size_t states = 0;
  std::size_t repaired = 0;
  std::size_t refused = 0;
  std::size_t refusedZeroScratch = 0;  // of refused
  std::size_t lost = 0;
  std::size_t misleading = 0;
  std::map<int, std::size_t> refusedBy;  // outcome -> states
};

class PowerCutTest : public ::testing::TestWithParam<PowerCutModel> {
 protected:
  // Runs a repair on the disk; with crashStates, collects before every call
  // and at the end the disks a power cut would leave, each with the point
  // where it first could.
  RepairResult Run(const DiskImage& disk, DiskImage* after,
                   CrashStates* crashStates) {
    PowerCutFileSystem fileSystem(disk);
    std::size_t taken = SIZE_MAX;
    auto take = [&] {
      if (fileSystem.changes() == taken) return;
      taken = fileSystem.changes();
      std::set<DiskImage> now;
      fileSystem.PowerCutImages(GetParam(), &now);
      const std::vector<std::string>& calls = fileSystem.calls();
      std::string origin =
          calls.empty() ? std::string("before the first call")
                        : "after call " + std::to_string(calls.size()) + ", " +
                              calls.back();
      for (const DiskImage& image : now) crashStates->emplace(image, origin);
    };
    if (crashStates != nullptr) fileSystem.BeforeEveryCall(take);
    RepairResult result = RepairTarget(paths_, buffer_, fileSystem);
    if (crashStates != nullptr) {
      fileSystem.BeforeEveryCall(nullptr);
      take();
    }
    *after = fileSystem.Current();
    return result;
  }

  // Runs the next repair on each state and judges what it left.
  Tally RunAll(const CrashStates& states,
               std::map<std::string, std::vector<DiskImage>>* recoveries) {
    Tally tally;
    std::size_t reported = 0;
    for (const auto& cut : states) {
      const DiskImage& state = cut.first;
      DiskImage after;
      RepairResult result = Run(state, &after, nullptr);
      ++tally.states;
      auto target = after.find(kTarget);
      auto copy = after.find(kCopy);
      bool targetWhole = target != after.end() &&
                         (target->second == original_ ||
                          target->second == repaired_);
      bool copyWhole = copy != after.end() && copy->second == original_;
      bool lost = !targetWhole && !copyWhole;
      bool misleading =
          (!targetWhole && !SaysCopyHoldsOldBytes(result.outcome)) ||
          (result.outcome == RepairOutcome::kRepaired &&
           (target == after.end() || target->second != repaired_));
      if (lost) ++tally.lost;
      if (misleading) ++tally.misleading;
      if (result.outcome == RepairOutcome::kRepaired && targetWhole &&
          target->second == repaired_ && copy == after.end() &&
          after.count(kScratch) == 0) {
        ++tally.repaired;
      } else {
        ++tally.refused;
        ++tally.refusedBy[static_cast<int>(result.outcome)];
        auto scratch = state.find(kScratch);
        if (result.outcome == RepairOutcome::kScratchExists &&
            scratch != state.end() && !scratch->second.empty() &&
            AllZeros(scratch->second)) {
          ++tally.refusedZeroScratch;
        } else if (++reported <= kReportedStates) {
          ADD_FAILURE() << "refused (outcome "
                        << static_cast<int>(result.outcome)
                        << ") a power cut " << cut.second;
        }
      }
      if ((lost || misleading) && ++reported <= kReportedStates) {
        ADD_FAILURE() << (lost ? "lost" : "misleading") << ": a power cut "
                      << cut.second;
      }
      std::string kind = RecoveryKind(result, state, original_);
      if (recoveries != nullptr && !kind.empty()) (*recoveries)[kind].push_back(state);
    }
    return tally;
  }

  static void Print(const char* what, const Tally& tally) {
    std::cout << (GetParam() == PowerCutModel::kOrdered ? "ordered  " : "writeback")
              << " " << what << ": states " << tally.states << ", repaired "
              << tally.repaired << ", refused " << tally.refused
              << " (zero-filled temp.zera " << tally.refusedZeroScratch
              << "), lost " << tally.lost << ", misleading "
              << tally.misleading << "; refused by outcome:";
    for (const auto& by : tally.refusedBy) {
      std::cout << " " << by.first << "=" << by.second;
    }
    std::cout << "\n";
  }

  // Every state is recovered and repaired: a temp.zera of four zeros, where
  // the cut came before its bytes reached the disk, holds no music and is
  // deleted like any other that a dead run left.
  static void ExpectSafe(const Tally& tally) {
    EXPECT_EQ(tally.lost, 0u);
    EXPECT_EQ(tally.misleading, 0u);
    EXPECT_EQ(tally.refused, 0u);
    EXPECT_EQ(tally.states, tally.repaired + tally.refused);
  }

  FixPaths paths_ = PathsFor(kWav);
  CopyBuffer buffer_;
  std::string original_ = OriginalTarget();
  std::string repaired_ = Repaired(original_, 10000);
  // Ten seconds at 100 bytes a second: a whole WAV of 1,008 bytes, since
  // every state the test keeps holds its own copy of it.
  DiskImage start_{{kWav, WavBytes(1000, 100)}, {kTarget, original_}};
};

TEST_P(PowerCutTest, EveryStateARepairOrARecoveryCanLeaveIsRecovered) {
  ASSERT_EQ(std::string(paths_.workingCopyPath), kCopy);

  CrashStates repairStates;
  DiskImage after;
  ASSERT_EQ(Run(start_, &after, &repairStates).outcome, RepairOutcome::kRepaired);
  std::map<std::string, std::vector<DiskImage>> recoveries;
  Tally repair = RunAll(repairStates, &recoveries);
  Print("repair  ", repair);
  ExpectSafe(repair);

  // A few states of each kind of recovery, cut again at every call of the
  // run that recovers them.
  CrashStates recoveryStates;
  for (const auto& kind : recoveries) {
    const std::vector<DiskImage>& states = kind.second;
    for (std::size_t i = 0; i < kSamplesPerRecovery && i < states.size(); ++i) {
      const DiskImage& state =
          states[i * (states.size() - 1) /
                 std::max<std::size_t>(1, kSamplesPerRecovery - 1)];
      Run(state, &after, &recoveryStates);
    }
    std::cout << "recovery kind '" << kind.first << "': " << states.size()
              << " states\n";
  }
  Tally recovery = RunAll(recoveryStates, nullptr);
  Print("recovery", recovery);
  ExpectSafe(recovery);
}

INSTANTIATE_TEST_SUITE_P(Models, PowerCutTest,
                         ::testing::Values(PowerCutModel::kOrdered,
                                           PowerCutModel::kWriteback));

}  // namespace
