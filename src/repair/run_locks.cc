#include "repair/run_locks.h"

namespace {

// Long enough for the last handle of a deleted file to close.
constexpr int kLingerMilliseconds = 20;

}  // namespace

StepResult HoldTarget(FileSystem& fileSystem, const char* target,
                      RunLocks* locks) {
  if (fileSystem.HoldLock(target, &locks->target, false) ==
      LockStatus::kHeldElsewhere) {
    return RepairOutcome::kTargetBusy;
  }
  return kGoOn;
}

StepResult HoldLeftOverCopy(FileSystem& fileSystem, const char* workingCopy,
                            RunLocks* locks) {
  if (fileSystem.Inspect(workingCopy) != EntryKind::kRegularFile) {
    return kGoOn;
  }
  if (HoldLeftOver(fileSystem, workingCopy, &locks->workingCopy) ==
      LockStatus::kHeldElsewhere) {
    return RepairOutcome::kWorkingCopyBusy;
  }
  return kGoOn;
}

LockStatus HoldLeftOver(FileSystem& fileSystem, const char* name,
                        FileLock* lock) {
  LockStatus status = fileSystem.HoldLock(name, lock, true);
  if (status == LockStatus::kHeldElsewhere || status == LockStatus::kMissing ||
      !fileSystem.DeletedFilesLinger()) {
    return status;
  }
  // Also where it could not be opened to be locked: on Windows a file
  // being deleted refuses every open for a moment.
  fileSystem.ReleaseLock(lock);
  PauseMilliseconds(kLingerMilliseconds);
  return fileSystem.HoldLock(name, lock, true);
}

bool HeldByAnotherRun(FileSystem& fileSystem, const char* name) {
  return LockStatusNow(fileSystem, name) == LockStatus::kHeldElsewhere;
}

LockStatus LockStatusNow(FileSystem& fileSystem, const char* name) {
  FileLock lock{kNoLock};
  LockStatus status = fileSystem.HoldLock(name, &lock, true);
  fileSystem.ReleaseLock(&lock);
  return status;
}

void ReleaseRunLocks(FileSystem& fileSystem, RunLocks* locks) {
  fileSystem.ReleaseLock(&locks->workingCopy);
  fileSystem.ReleaseLock(&locks->target);
}
