// A working copy that an interrupted run left beside the target, judged by
// its bytes alone. The working copy is the rewrite's rollback journal: what
// it holds against what the target holds tells how far that run got, and
// so whether the target still needs its old bytes from it.
#ifndef TIMESCALE_FIX_REPAIR_LEFT_OVER_COPY_H_
#define TIMESCALE_FIX_REPAIR_LEFT_OVER_COPY_H_

#include <cstdint>

#include "platform/platform.h"
#include "repair/fix_paths.h"

enum class LeftOverState {
  // The copy was interrupted: shorter than the target and equal to its
  // start. The target is whole.
  kPartialCopy,
  // The copy was finished and the rewrite had not begun: equal to the target.
  kWholeCopy,
  // The rewrite was finished and only the clean-up lost: as long as the
  // target, and different at most in the length field.
  kRewriteFinished,
  // The rewrite was interrupted: longer than the target (which may be
  // empty), whose bytes are its start but for the length field. The copy
  // holds the only whole old file.
  kRewriteInterrupted,
  // Cut short by a power cut, judged block by block (see block_judge.h):
  // the copy has zero blocks where the target, whole, has data; the
  // target is whole.
  kPartialCopyWithHoles,
  // The target has zero blocks, or is shorter, where the copy has data;
  // the copy holds the only whole old file.
  kRewriteWithHoles,
  // Anything else, or it could not be read: not provably a copy of the
  // target.
  kUnproven,
  // Not provably a copy either, but related to the target (see
  // block_judge.h), which is shorter than it or has zero blocks where it has
  // data: the target may be damaged, and the copy may hold its old bytes.
  kTargetMayBeDamaged,
};

// Compares the working copy with the target through the copy buffer, and
// sets *copySize to the working copy's size.
LeftOverState JudgeLeftOverCopy(FileSystem& fileSystem, const char* copyName,
                                const char* targetName, CopyBuffer& copyBuffer,
                                std::int64_t* copySize);

#endif  // TIMESCALE_FIX_REPAIR_LEFT_OVER_COPY_H_
