// The whole repair of one .m4a: measure, copy aside, probe the WAV, split
// the length into bytes, rewrite the target with the length at offset 204.
#ifndef TIMESCALE_FIX_REPAIR_REPAIR_JOB_H_
#define TIMESCALE_FIX_REPAIR_REPAIR_JOB_H_

#include <cstdint>

#include "platform/platform.h"
#include "repair/fix_paths.h"

// Bytes 204 to 207 of the target hold the duration, most significant first.
constexpr std::int64_t kPatchOffset = 204;
// The patch pass moves offsets 0 to 202 in one piece.
constexpr std::int64_t kHeadBlockBytes = 203;
// A target must hold the whole patched field.
constexpr std::int64_t kMinTargetBytes = kPatchOffset + 4;

enum class RepairOutcome {
  kRepaired,                // or it held the right length already
  // Refused before the target was touched; nothing this run made is left.
  kTargetUnreadable,        // missing, not a regular file, or unmeasurable
  kTargetTooShort,          // under kMinTargetBytes
  kTargetLayoutUnknown,     // not laid out as the encoder writes it
  kTargetReadFailed,        // a read failed, or it changed while copied
  kWavUnreadable,
  kWavHeaderInvalid,
  kDurationTooLong,
  kSameFile,                // the WAV and the target are one file
  kWorkingCopyExists,       // not provably a copy of the target: left as it is
  // Not provably a copy of the target either, but the target is shorter
  // than it, missing, or has zero blocks where it has data: the target may
  // be damaged and the working copy may hold its old bytes. Both are left.
  kTargetMayBeDamaged,
  kLeftOverNotRemoved,      // a provable left-over copy could not be deleted
  kWorkingCopyNotCreated,
  kWorkingCopyFailed,       // a write, flush, close or the size check failed
  kScratchExists,           // left as it is
  kScratchFailed,
  kTargetNotWritable,       // it could not be opened for rewriting
  // The rewrite of the target failed.
  kTargetRestored,          // it holds its old bytes again
  kOldBytesInWorkingCopy,   // it could not be restored: the working copy
                            // holds the old bytes and is kept
  // Repaired, but a temporary file could not be removed.
  kWorkingCopyNotRemoved,
  kScratchNotRemoved,
};

// What a run did with a working copy that an interrupted run had left.
enum class Recovery {
  kNone,
  kLeftOverRemoved,  // the target was whole; the left-over copy is deleted
  kRolledBack,       // the target was rewritten from it, then it was deleted
};

struct RepairResult {
  RepairOutcome outcome;
  Recovery recovery;
  // Files this run made and could not delete again, where the outcome does
  // not already say so.
  bool workingCopyLeft;
  bool scratchLeft;
  // A temp.zera that an interrupted run on this very file had left was
  // deleted.
  bool scratchLeftOverRemoved;
};

// Repairs the target named by paths, through the system's file system.
RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer);

// The same through any file system, so that tests can watch or break it.
RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          FileSystem& fileSystem);

#endif  // TIMESCALE_FIX_REPAIR_REPAIR_JOB_H_
