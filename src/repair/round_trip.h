// The duration's round trip through the scratch file "temp.zera": its four
// bytes written, read back and deleted again; and what a round trip that a
// crash or a power cut interrupted leaves, and how it is told from
// anything else of that name.
#ifndef TIMESCALE_FIX_REPAIR_ROUND_TRIP_H_
#define TIMESCALE_FIX_REPAIR_ROUND_TRIP_H_

#include <cstdint>

#include "platform/files.h"
#include "repair/fix_paths.h"


// The scratch file holds four bytes, the duration little-endian: in the
// current directory (kScratchName), or where that cannot be written in the
// target's folder (see below).
enum class RoundTripStatus {
  kReadBack,          // the bytes are read back
  // A file of that name was there before, no run's and no dead run's
  // scratch file: left as it is.
  kScratchExists,
  kScratchFailed,  // not created, written, closed or read back
  kScratchBusy,    // another run's, held past a wait of a few seconds
};

// The duration's bytes, lengthBytes[0] the least significant (b0 to b3).
struct DurationBytes {
  unsigned char lengthBytes[4];
};

// The four bytes the scratch file holds for this duration, least
// significant first.
void ScratchBytesOf(std::int32_t duration, unsigned char (&bytes)[4]);

// How the round trip ended, with the reasons of what failed in it.
struct RoundTrip {
  RoundTripStatus status;
  SystemReason reason;  // for kScratchFailed, the failed call's
  // A scratch file this call made that could not be deleted, and why.
  bool scratchLeft;
  SystemReason leftReason;
  bool deadRemoved;  // a dead run's temp.zera was deleted on the way
};

// Writes the duration to a new scratch file, reads it back a byte at a
// time, and deletes the file again, success or not, and syncs its folder so
// that a power cut does not bring it back. The file is held (run_locks.h)
// from its creation until it is deleted; a temp.zera that another run holds
// is waited for, a few seconds at most; one that a dead run left
// (RemoveDeadScratch) is deleted.
//
// The scratch file is kScratchName in the current directory. Where the
// round trip fails there for any reason but an entry of that name that no
// run holds (a folder that cannot be written, a full disk, a read-back
// that differs, another run's held past the wait), it is fallbackName
// instead (temp.zera in the target's folder), under the same rules; no
// fallback where fallbackName is nullptr or kScratchName itself.
//
// The length goes through the file on purpose; do not shift it out in
// memory instead. The bytes the target gets are those that came back from
// the disk, checked against the duration, and temp.zera, its three messages
// and the calls of its round trip (six of the crash test's kill points) are
// part of what the tool is seen to do.
RoundTrip RoundTripDuration(FileSystem& fileSystem, std::int32_t duration,
                         const char* fallbackName, DurationBytes* bytes);

// Waits, as the round trip does, while another run holds the file of that
// name: true once no other run holds it, false past the wait. temp1.wav's
// working copy is temp.zera, and another window's held temp.zera is that
// window's round trip far more often than its working copy.
bool AwaitScratchLetGo(FileSystem& fileSystem, const char* name);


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

#endif  // TIMESCALE_FIX_REPAIR_ROUND_TRIP_H_
