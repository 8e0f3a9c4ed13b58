// The locks by which other runs, in other windows, see this one at work,
// as SQLite sees a live journal: a left-over is only what no live run
// holds.
//
// A run holds the target's lock from its start to its end, and the lock
// of its working copy and of its temp.zera for as long as each exists.
// The order in which a run judges:
//   1. the target: held by another run, it is refused before anything is
//      looked at;
//   2. a working copy already there: judged, recovered or deleted only once
//      this run holds its lock as well as the target's; held by another
//      run, it is that run's live copy, and refused;
//   3. a temp.zera already there: judged only once held; held by another
//      run, it is that run's round trip, waited for (duration_split.h).
// Where the file system cannot lock (LockStatus::kNotLockable), the run
// goes on as if no other run could be there.
#ifndef TIMESCALE_FIX_REPAIR_RUN_LOCKS_H_
#define TIMESCALE_FIX_REPAIR_RUN_LOCKS_H_

#include "platform/files.h"
#include "repair/repair_outcome.h"

struct RunLocks {
  FileLock target;
  FileLock workingCopy;
};

constexpr RunLocks kNoRunLocks = {{kNoLock}, {kNoLock}};

// Takes the target's lock for the whole run: kTargetBusy where another run
// holds it, kGoOn otherwise (a missing target is the checks' to report).
StepResult HoldTarget(FileSystem& fileSystem, const char* target,
                      RunLocks* locks);

// Takes the lock of a working copy that is there before this run made
// one: kWorkingCopyBusy where another run holds it, kGoOn otherwise (held
// now, gone, or not lockable).
StepResult HoldLeftOverCopy(FileSystem& fileSystem, const char* workingCopy,
                            RunLocks* locks);

// Takes the lock of a file that is there before this run made it, a
// left-over perhaps. Where deleted files linger (Windows), a file that the run which held it has just
// deleted lingers until the last handle to it closes, this run's too, and
// can then be locked, and one being deleted refuses every open for a
// moment: it is let go and looked at again a moment later, when such a
// file is gone.
LockStatus HoldLeftOver(FileSystem& fileSystem, const char* name,
                        FileLock* lock);

// Whether another process holds the lock of that file now; the lock is let
// go again at once where this run could take it.
bool HeldByAnotherRun(FileSystem& fileSystem, const char* name);
// The same, told apart from a file that is gone: after a create that met
// the name, a file another run held has often been deleted since, and the
// name is free again.
LockStatus LockStatusNow(FileSystem& fileSystem, const char* name);

// Lets go of every lock the run still holds.
void ReleaseRunLocks(FileSystem& fileSystem, RunLocks* locks);

#endif  // TIMESCALE_FIX_REPAIR_RUN_LOCKS_H_
