// A temp.zera found before the scratch round trip, in a folder it may use.
#ifndef TIMESCALE_FIX_REPAIR_SCRATCH_LEFT_OVER_H_
#define TIMESCALE_FIX_REPAIR_SCRATCH_LEFT_OVER_H_

#include "platform/files.h"

// What a look at a temp.zera found.
enum class ScratchFound {
  kRemoved,          // a dead run's, deleted
  kNone,             // nothing under the name (any more)
  kHeldByAnotherRun, // that run's live round trip, never touched
  kKept,             // longer, a folder, or unreadable: left as it is
};

// Deletes a temp.zera of that name that no run holds and that is four
// bytes long or shorter: what a round trip that a crash or a power cut
// interrupted leaves, whatever its bytes (zeros where they never reached
// the disk). It holds no music. One that another run holds is that run's
// live round trip, and never touched; an empty one no run holds is looked
// at again for a moment first, as it may be another run's just made by
// name (RollbackJournal::HoldLeftOver); a longer one, a folder or anything
// else is left for the round trip to refuse.
ScratchFound RemoveDeadScratch(FileSystem& fileSystem, const char* name);

// Whether the temp.zera that stopped the round trip, the one in the current
// directory (here) or else the one beside the target, may be something
// other than a scratch file: longer than its four bytes, or of a size that
// cannot be told. temp1.wav's working copy is temp.zera.
bool ScratchMayBeWorkingCopy(FileSystem& fileSystem, const char* here,
                             const char* besideTarget);

#endif  // TIMESCALE_FIX_REPAIR_SCRATCH_LEFT_OVER_H_
