#include "repair/scratch_left_over.h"

#include "platform/waits.h"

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
