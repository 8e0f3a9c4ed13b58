#include "repair/scratch_left_over.h"

namespace {

// The bytes of the round trip's file.
constexpr std::int64_t kScratchBytes = 4;

// An empty temp.zera that no run holds is looked at again this often, and
// for this long (as a left-over working copy is).
constexpr int kEmptyScratchLooks = 20;
constexpr int kEmptyScratchPauseMilliseconds = 25;

}  // namespace

ScratchFound RemoveDeadScratch(FileSystem& fileSystem, const char* name) {
  for (int looks = 1;; ++looks) {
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
        looks < kEmptyScratchLooks) {
      fileSystem.Close(held);
      PauseMilliseconds(kEmptyScratchPauseMilliseconds);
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
