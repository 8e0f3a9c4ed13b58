// The checks of the target before anything is written: a regular file,
// not the WAV itself, whole, long enough and laid out as the encoder writes
// it, with its length field as it is; and, for one cut short, the files
// beside it that may hold its old bytes.
#ifndef TIMESCALE_FIX_REPAIR_TARGET_CHECKS_H_
#define TIMESCALE_FIX_REPAIR_TARGET_CHECKS_H_

#include <cstdint>

#include "platform/files.h"
#include "repair/fix_paths.h"
#include "repair/repair_outcome.h"

// What the repair needs to know of the target before it is touched.
struct TargetFacts {
  std::int64_t size;
  unsigned char lengthField[4];  // bytes 204 to 207 as they are
};

// The target must be a regular file that is not the WAV itself, whole,
// hold the whole length field, and be laid out as the encoder writes it:
// anything else has some other data at 204, which must not be overwritten.
// It is read through the file the run holds; one the run could not hold
// cannot be opened (notHeld, the hold's reason, says why).
StepResult JudgeTarget(FileSystem& fileSystem, const char* sourceName,
                       File* target, SystemReason notHeld,
                       CopyBuffer& copyBuffer, TargetFacts* facts);

// Names, in *copies, the files of the target's folder that may be its
// working copy under any code page's reading of its name: regular entries
// of such a name (MayBeWorkingCopyName). For a target cut short, whose copy
// a run in another locale named differently. False if the folder cannot be
// listed.
bool FindPossibleWorkingCopies(FileSystem& fileSystem, const char* target,
                               CodePage codePage, NamedFiles* copies);

#endif  // TIMESCALE_FIX_REPAIR_TARGET_CHECKS_H_
