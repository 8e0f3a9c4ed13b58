// The locks by which other runs, in other windows, see this one at work,
// as SQLite sees a live journal: a left-over is only what no live run
// holds.
//
// A run holds the target from its start to its end, and its working copy
// and its temp.zera for as long as each exists (FileSystem::Hold and
// CreateHeld: each opened once, locked through what was opened, looked at
// again by its name, and from then on used only through what was opened).
// The order in which a run judges:
//   1. the target: held by another run, it is refused before anything is
//      looked at;
//   2. a working copy already there: judged, recovered or deleted only once
//      this run holds it as well as the target (RollbackJournal::
//      HoldLeftOver); held by another run, it is that run's live copy, and
//      refused; a file the copy proves it belongs to is held too before it
//      is restored;
//   3. a temp.zera already there: judged only once held; held by another
//      run, it is that run's round trip, waited for (round_trip.h).
// Where the file system cannot lock (LockStatus::kNotLockable), the run
// goes on as if no other run could be there.
#ifndef TIMESCALE_FIX_REPAIR_RUN_LOCKS_H_
#define TIMESCALE_FIX_REPAIR_RUN_LOCKS_H_

#include "platform/files.h"
#include "repair/repair_outcome.h"

// Whether another process holds the file of that name now, told apart
// from a file that is gone: after a create that met the name, a file
// another run held has often been deleted since, and the name is free
// again. The file is let go again at once where this run could hold it.
inline LockStatus LockStatusNow(FileSystem& fileSystem, const char* name) {
  Holding holding = fileSystem.Hold(name, HoldPurpose::kLeftOver);
  if (holding.file != nullptr) fileSystem.Close(holding.file);
  return holding.status;
}

inline bool HeldByAnotherRun(FileSystem& fileSystem, const char* name) {
  return LockStatusNow(fileSystem, name) == LockStatus::kHeldElsewhere;
}

#endif  // TIMESCALE_FIX_REPAIR_RUN_LOCKS_H_
