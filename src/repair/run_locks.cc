#include "repair/run_locks.h"

StepResult HoldTarget(FileSystem& fileSystem, const char* name, File** target) {
  LockStatus status = fileSystem.Hold(name, HoldPurpose::kTarget, target);
  return status == LockStatus::kHeldElsewhere ? StepResult(RepairOutcome::kTargetBusy)
                                              : kGoOn;
}

LockStatus LockStatusNow(FileSystem& fileSystem, const char* name) {
  File* held = nullptr;
  LockStatus status = fileSystem.Hold(name, HoldPurpose::kLeftOver, &held);
  if (held != nullptr) fileSystem.Close(held);
  return status;
}

bool HeldByAnotherRun(FileSystem& fileSystem, const char* name) {
  return LockStatusNow(fileSystem, name) == LockStatus::kHeldElsewhere;
}
