#include "repair/round_trip.h"

#include <cstring>

#include "platform/waits.h"
#include "repair/field_layout.h"
#include "repair/run_locks.h"

namespace {

// The bytes of the round trip's file.
constexpr std::int64_t kScratchBytes = 4;

}  // namespace

ScratchFound RemoveDeadScratch(FileSystem& fileSystem, const char* name) {
  // An empty one that no run holds may be another run's, made by name and
  // not yet locked (kUnlockedNewFile), as a left-over working copy may.
  Wait emptyWait(kUnlockedNewFile);
  for (;;) {
    EntryKind kind = fileSystem.Inspect(name);
    if (kind == EntryKind::kMissing) return ScratchFound::kNone;
    if (kind != EntryKind::kRegularFile) return ScratchFound::kKept;
    // Held by another run, it is that run's live round trip: it is not
    // even read.
    Holding holding = fileSystem.Hold(name, HoldPurpose::kLeftOver);
    File* held = holding.file;
    const LockStatus status = holding.status;
    if (status == LockStatus::kHeldElsewhere) {
      return ScratchFound::kHeldByAnotherRun;
    }
    if (status == LockStatus::kMissing) return ScratchFound::kNone;
    if (held == nullptr) return ScratchFound::kKept;
    std::int64_t size = -1;
    bool measured = fileSystem.SeekToEnd(held, &size);
    if (measured && size == 0 && status == LockStatus::kHeld &&
        !emptyWait.Over()) {
      fileSystem.Close(held);
      emptyWait.Pause();
      continue;
    }
    if (!measured || size > kScratchBytes) {
      fileSystem.Close(held);
      return ScratchFound::kKept;
    }
    return fileSystem.RemoveHeld(name, held) ? ScratchFound::kRemoved
                                             : ScratchFound::kKept;
  }
}

bool ScratchMayBeWorkingCopy(FileSystem& fileSystem, const char* here,
                             const char* besideTarget) {
  const char* name = here;
  if (fileSystem.Inspect(here) == EntryKind::kMissing) {
    if (besideTarget[0] == '\0') return false;
    name = besideTarget;
  }
  // A folder or the like is no working copy either.
  if (fileSystem.Inspect(name) != EntryKind::kRegularFile) return false;
  File* scratch = fileSystem.OpenForReading(name).file;
  if (scratch == nullptr) return true;
  std::int64_t size = -1;
  bool measured = fileSystem.SeekToEnd(scratch, &size);
  fileSystem.Close(scratch);
  return !measured || size > kScratchBytes;
}

namespace {

// Writes the four bytes, then reads them back one at a time from the file
// itself, through the same held file.
Done WriteAndReadBack(FileSystem& fileSystem, File* scratch,
                      std::int32_t duration, DurationBytes* bytes) {
  unsigned char littleEndian[4];
  ScratchBytesOf(duration, littleEndian);
  Done done = fileSystem.Write(scratch, littleEndian, sizeof littleEndian);
  for (int offset = 0; done && offset < 4; ++offset) {
    done = fileSystem.ReadAt(scratch, offset, &bytes->lengthBytes[offset], 1);
  }
  return done;
}

// A new scratch file of that name, held (run_locks.h). One that is there
// already and held by another run is that run's round trip: waited for
// until it is gone, a few seconds at most (kScratchBusy after that); a
// dead run's (four bytes or fewer, no run holding it) is deleted, and
// trip->deadRemoved says so; any other that no run holds is
// kScratchExists.
File* CreateScratch(FileSystem& fileSystem, const char* name, RoundTrip* trip) {
  // Another window's round trip takes milliseconds (kAnotherRunsRoundTrip).
  Wait busy(kAnotherRunsRoundTrip);
  Wait lingering(kLingeringName);
  Wait freed(kNameThatMoved);
  for (;;) {
    Made made = fileSystem.CreateHeld(name);
    if (made.file != nullptr) return made.file;
    if (!made.alreadyExists) {
      trip->status = RoundTripStatus::kScratchFailed;
      trip->reason = made.reason;
      return nullptr;
    }
    // A name met is waited for or refused, never a failure's reason.
    LockStatus status = LockStatusNow(fileSystem, name);
    if (status == LockStatus::kMissing && freed.Pause()) {
      // Deleted since the create met it, by the run that held it: the name
      // is free, and the create is made again (a few times at most, should
      // a name that cannot be opened keep saying it is there: each look can
      // wait for a name another program keeps busy, on Windows).
      continue;
    }
    if (status != LockStatus::kHeldElsewhere) {
      ScratchFound found = RemoveDeadScratch(fileSystem, name);
      if (found == ScratchFound::kRemoved) {
        trip->deadRemoved = true;
        continue;
      }
      if (found == ScratchFound::kNone) {
        // Gone since the look above: the create is made again.
        if (freed.Pause()) continue;
        trip->status = RoundTripStatus::kScratchFailed;
        return nullptr;
      }
      if (found == ScratchFound::kKept) {
        // Another run lets go of its lock only once it has deleted the
        // file, and where deleted files linger the name may stay a moment
        // after: looked at again a few times before it counts as no run's.
        if (fileSystem.DeletedFilesLinger() && lingering.Pause()) continue;
        trip->status = RoundTripStatus::kScratchExists;
        return nullptr;
      }
      // Locked since the look above (one made by name is locked a moment
      // after it appears): another run's round trip, waited for below.
    }
    if (!busy.Pause()) {
      trip->status = RoundTripStatus::kScratchBusy;
      return nullptr;
    }
  }
}

// The whole round trip in one folder: whatever it made there is deleted
// again before it lets go of it.
RoundTrip RoundTripIn(FileSystem& fileSystem, const char* name, std::int32_t duration,
                DurationBytes* bytes) {
  RoundTrip trip{RoundTripStatus::kScratchFailed, kNoReason, false, kNoReason, false};
  File* scratch = CreateScratch(fileSystem, name, &trip);
  if (scratch == nullptr) return trip;
  Done done = WriteAndReadBack(fileSystem, scratch, duration, bytes);
  if (done &&
      ReadLittleEndian32(bytes->lengthBytes) != static_cast<std::uint32_t>(duration)) {
    done = Failed(kNoReason);  // the disk gave back other bytes
  }
  // The file lives only for its round trip, so that no later step, and no
  // working copy that happens to share its name, ever meets it.
  Done removed = fileSystem.RemoveHeld(name, scratch);
  trip.scratchLeft = !removed;
  trip.leftReason = removed.reason;
  // Until its folder is synced, a power cut can bring the deleted file back
  // and block every later run. A failed sync does not fail the repair: the
  // file is gone, and one that comes back is four bytes at most, which the
  // next run deletes.
  if (removed) fileSystem.SyncFolderOf(name);
  trip.status = done ? RoundTripStatus::kReadBack : RoundTripStatus::kScratchFailed;
  trip.reason = done.reason;
  return trip;
}

}  // namespace

bool AwaitScratchLetGo(FileSystem& fileSystem, const char* name) {
  Wait busy(kAnotherRunsRoundTrip);
  while (HeldByAnotherRun(fileSystem, name)) {
    if (!busy.Pause()) return false;
  }
  return true;
}

void ScratchBytesOf(std::int32_t duration, unsigned char (&bytes)[4]) {
  WriteLittleEndian32(static_cast<std::uint32_t>(duration), bytes);
}

RoundTrip RoundTripDuration(FileSystem& fileSystem, std::int32_t duration,
                         const char* fallbackName, DurationBytes* bytes) {
  RoundTrip here = RoundTripIn(fileSystem, kScratchName, duration, bytes);
  // Any failure in the start folder (one that cannot be written, a full
  // disk, a read-back that differs, another window's temp.zera held past
  // the wait) is no reason to refuse: the target's folder is written
  // anyway. A temp.zera that no run holds is, as it may be someone else's.
  if (here.status == RoundTripStatus::kReadBack ||
      here.status == RoundTripStatus::kScratchExists || fallbackName == nullptr ||
      std::strcmp(fallbackName, kScratchName) == 0) {
    return here;
  }
  // The start folder's failure is handled by going beside the target; a
  // failure there gives its own reason.
  RoundTrip beside = RoundTripIn(fileSystem, fallbackName, duration, bytes);
  beside.deadRemoved = beside.deadRemoved || here.deadRemoved;
  if (here.scratchLeft) {
    beside.scratchLeft = true;
    if (!HasReason(beside.leftReason)) beside.leftReason = here.leftReason;
  }
  if (beside.status != RoundTripStatus::kReadBack &&
      here.status == RoundTripStatus::kScratchBusy) {
    beside.status = RoundTripStatus::kScratchBusy;
    beside.reason = kNoReason;
  }
  return beside;
}
