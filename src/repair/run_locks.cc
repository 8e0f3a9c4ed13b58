/*
 * Probes a file's lock by briefly taking it, so the answer can be outdated at once.
 */
#include "repair/run_locks.h"

LockStatus LockStatusNow(FileSystem& fileSystem, const char* name) {
  Holding holding = fileSystem.Hold(name, HoldPurpose::kLeftOver);
  if (holding.file != nullptr) fileSystem.Close(holding.file);
  return holding.status;
}

bool HeldByAnotherRun(FileSystem& fileSystem, const char* name) {
  // Missing and unlockable files give false too.
  return LockStatusNow(fileSystem, name) == LockStatus::kHeldElsewhere;
}
