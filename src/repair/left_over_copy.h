// A working copy that an interrupted run left beside the target, judged by
// its bytes alone. The working copy is the rewrite's rollback journal: what
// it holds against what the target holds tells how far that run got, and
// so whether the target still needs its old bytes from it.
#ifndef TIMESCALE_FIX_REPAIR_LEFT_OVER_COPY_H_
#define TIMESCALE_FIX_REPAIR_LEFT_OVER_COPY_H_

#include <cstdint>

#include "platform/files.h"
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
  // Anything else, or it could not be read: not provably a copy of the
  // target.
  kUnproven,
};

// Compares the working copy with the target through the copy buffer, and
// sets *copySize to the working copy's size.
LeftOverState JudgeLeftOverCopy(FileSystem& fileSystem, const char* copyName,
                                const char* targetName, CopyBuffer& copyBuffer,
                                std::int64_t* copySize);

#endif  // TIMESCALE_FIX_REPAIR_LEFT_OVER_COPY_H_
