#include "repair/scratch_left_over.h"

#include <cstring>

#include "repair/duration_split.h"
#include "repair/run_locks.h"

bool RemoveOwnScratchLeftOver(FileSystem& fileSystem, const char* name,
                              std::int32_t duration) {
  if (fileSystem.Inspect(name) != EntryKind::kRegularFile) return false;
  // Held by another run, it is that run's live round trip (whose bytes may
  // well be these); it is not even opened, which on Windows would keep
  // that run from deleting it.
  FileLock lock{kNoLock};
  LockStatus held = HoldLeftOver(fileSystem, name, &lock);
  if (held == LockStatus::kHeldElsewhere || held == LockStatus::kMissing) {
    return false;
  }
  File* scratch = fileSystem.OpenForReading(name);
  if (scratch == nullptr) {
    fileSystem.ReleaseLock(&lock);
    return false;
  }
  unsigned char expected[4];
  ScratchBytesOf(duration, expected);
  unsigned char found[4];
  std::int64_t size = -1;
  bool ours = fileSystem.SeekToEnd(scratch, &size) && size >= 0 && size <= 4;
  if (ours && size > 0) {
    std::size_t count = static_cast<std::size_t>(size);
    ours = fileSystem.Seek(scratch, 0) &&
           fileSystem.Read(scratch, found, count) == count &&
           std::memcmp(found, expected, count) == 0;
  }
  fileSystem.Close(scratch);
  if (!ours) {
    fileSystem.ReleaseLock(&lock);
    return false;
  }
  return fileSystem.RemoveHeld(name, &lock);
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
  File* scratch = fileSystem.OpenForReading(name);
  if (scratch == nullptr) return true;
  std::int64_t size = -1;
  bool measured = fileSystem.SeekToEnd(scratch, &size);
  fileSystem.Close(scratch);
  return !measured || size > 4;
}
