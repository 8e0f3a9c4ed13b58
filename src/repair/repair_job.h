// The whole repair of one .m4a: hold it against other runs, recover what an
// interrupted run left, check the target, probe the WAV, split the length
// into bytes through the scratch file, copy the target aside, rewrite it
// with the length at offset 204, and delete the copy (the steps, in order,
// above Repair in repair_job.cc).
#ifndef TIMESCALE_FIX_REPAIR_REPAIR_JOB_H_
#define TIMESCALE_FIX_REPAIR_REPAIR_JOB_H_

#include <atomic>
#include <cstdint>

#include "platform/files.h"
#include "repair/fix_paths.h"
#include "repair/ladder_copy.h"
#include "repair/repair_outcome.h"

struct RepairResult {
  RepairOutcome outcome;
  Recovery recovery;
  // Where a left-over working copy was rolled back into another .m4a than
  // this target (the file its bytes prove it belongs to): that file's
  // system name; empty otherwise.
  char recoveredOwner[kPathCapacity];
  // Files this run made and could not delete again, where the outcome does
  // not already say so.
  bool workingCopyLeft;
  bool scratchLeft;
  // A temp.zera that an interrupted run on this very file had left was
  // deleted.
  bool scratchLeftOverRemoved;
  // With kRepaired: the target held the right length already and was left
  // as it was.
  bool alreadyCorrect;
  // With alreadyCorrect: a working copy that is not provably this target's
  // stands beside it, and was left as it is.
  bool workingCopyKept;
  // For kLeftOverOwnerUnproven the .m4a files the working copy may belong
  // to; for kTargetCutShort the working copies found beside it.
  NamedFiles namedFiles;
  // The system's reason for the call whose failure ended the repair;
  // kNoReason where none did, or the system gave none. What of it is shown
  // is the dialogue's to decide (MayComeOfAFailedCall).
  SystemReason reason;
};

// Repairs the target named by paths, through the system's file system,
// stopping with kInterrupted once stopRequested is set, where that leaves
// the target as it was: after the scratch round trip, at every block of
// the working copy and of its check, and once it is complete, and the copy
// is then deleted. A left-over copy is recovered first, and once the target
// is truncated its rewrite is finished; the caller sees the flag and ends.
// With watcher, every pass over a whole file (ladder_copy.h) reports each
// block, its total the size of the file it moves.
RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          const std::atomic<bool>& stopRequested,
                          CopyWatcher* watcher = nullptr);
// The same through any file system, so that tests can watch or break it.
RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          FileSystem& fileSystem,
                          const std::atomic<bool>& stopRequested,
                          CopyWatcher* watcher = nullptr);

#endif  // TIMESCALE_FIX_REPAIR_REPAIR_JOB_H_
