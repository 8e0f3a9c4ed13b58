// A temp.zera found before the scratch round trip, in a folder it may use.
#ifndef TIMESCALE_FIX_REPAIR_SCRATCH_LEFT_OVER_H_
#define TIMESCALE_FIX_REPAIR_SCRATCH_LEFT_OVER_H_

#include <cstdint>

#include "platform/files.h"

// Deletes the temp.zera of that name whose bytes are the start of, or all of, the four
// bytes the round trip writes for this duration: the remains of a run on
// this very file that a crash or a power cut interrupted. Returns whether
// one was deleted. Anything else under that name (other bytes, zeros where
// the bytes never reached the disk, a folder), and a temp.zera that
// another run holds (run_locks.h), is never touched.
bool RemoveOwnScratchLeftOver(FileSystem& fileSystem, const char* name,
                              std::int32_t duration);

// Whether the temp.zera that stopped the round trip, the one in the current
// directory (here) or else the one beside the target, may be something
// other than a scratch file: longer than its four bytes, or of a size that
// cannot be told. temp1.wav's working copy is temp.zera.
bool ScratchMayBeWorkingCopy(FileSystem& fileSystem, const char* here,
                             const char* besideTarget);

#endif  // TIMESCALE_FIX_REPAIR_SCRATCH_LEFT_OVER_H_
