// Files this process deleted, on Windows, until their names are gone. A
// delete while another program has the file open (sharing delete) only
// marks it: the name stays, delete-pending, until that handle closes, and
// a create of the same name fails meanwhile. So a deletion is waited out
// before the tool goes on; and one that outlasts the wait is remembered,
// so that the tool's own temp.zera or working copy, going away, is never
// taken for someone else's file, and the next create of its name waits for
// it. Used by files-win32.cc only.
#ifndef TIMESCALE_FIX_PLATFORM_OWN_DELETIONS_WIN32_H_
#define TIMESCALE_FIX_PLATFORM_OWN_DELETIONS_WIN32_H_

#include <windows.h>

#include "platform/sharing-retry-win32.h"

// After DeleteFileW of the name succeeded: true once no entry stands under
// it, within its wait (kOwnDeletedName, waits.h). Otherwise the name is remembered as this
// process's deletion, and false.
bool WaitUntilGone(const wchar_t* name,
                   HoldRetrySystem& system = SystemHoldRetry());

enum class OwnDeletion {
  kNone,          // not a name this process deleted and saw stay
  kGone,          // one, and it is gone now
  kStillPending,  // one, and the deleted file still stands under it
};

// What stands under a name this process deleted. The file is known by
// being delete-pending, or by its file ID where the system still opens it
// (Wine): a new file of that name is another's, and the name is forgotten.
OwnDeletion CheckOwnDeletion(const wchar_t* name);

// The same, waiting within its wait while the deleted file still
// stands. Both leave GetLastError() as it was.
OwnDeletion AwaitOwnDeletion(const wchar_t* name,
                             HoldRetrySystem& system = SystemHoldRetry());

#endif  // TIMESCALE_FIX_PLATFORM_OWN_DELETIONS_WIN32_H_
