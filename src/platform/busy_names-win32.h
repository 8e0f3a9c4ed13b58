// Names another program keeps busy, on Windows, and the waits for them
// (waits.h). Antivirus scanners, the search indexer and sync clients open
// a file the moment it is made or changed and keep it for a moment; within
// it, an open, a create, a delete or a rename of the name fails with a
// sharing or lock violation, or, once a delete has left the name
// delete-pending, with access denied. Such a call is worth making again
// for a short while; a call that failed for any other reason is not.
//
// And files this process deleted, until their names are gone. A delete
// while another program has the file open (sharing delete) only marks it:
// the name stays, delete-pending, until that handle closes, and a create
// of the same name fails meanwhile. So a deletion is waited out before the
// tool goes on; and one that outlasts the wait is remembered, so that the
// tool's own temp.zera or working copy, going away, is never taken for
// someone else's file, and the next create of its name waits for it.
// Used by files-win32.cc only.
#ifndef TIMESCALE_FIX_PLATFORM_BUSY_NAMES_WIN32_H_
#define TIMESCALE_FIX_PLATFORM_BUSY_NAMES_WIN32_H_

#include <windows.h>

#include "platform/waits.h"

// How long one call is retried in all, and how long a deleted name is
// waited for, and the pauses between the tries (waits.h).
constexpr DWORD kBusyRetryBoundMs = kAnotherProgramBusy.boundMs;
constexpr DWORD kBusyRetryFirstPauseMs = kAnotherProgramBusy.firstPauseMs;
constexpr DWORD kBusyRetryLongestPauseMs = kAnotherProgramBusy.longestPauseMs;

// What the retries ask of the system: the waits' clock, and whether a name
// is delete-pending. A test stands in for it.
class BusyRetrySystem : public WaitClock {
 public:
  virtual bool IsDeletePending(const wchar_t* name) = 0;

 protected:
  ~BusyRetrySystem() = default;
};

// The system's own: the waits' clock (waits.h) and IsDeletePending below.
BusyRetrySystem& SystemBusyRetry();

// Whether the name is delete-pending: deleted while another program has it
// open, and kept until that handle closes. Windows then refuses every open
// of it, the attribute query's too, as access denied, while its folder
// still lists it. A real permission denial differs: a folder that cannot
// be written has no entry of the new name, and a file that may not be
// written, or a folder of that name, still gives its attributes. Should
// a file's attributes ever be denied to the user too, its calls are
// retried for the bound and then fail as before.
bool IsDeletePending(const wchar_t* name);

// Whether a call on the name that failed with this error may have met a
// name another program keeps busy for a moment.
bool IsBriefBusy(DWORD error, const wchar_t* name, BusyRetrySystem& system);

// One call on a name, made again while it fails because another program
// keeps the name busy, with a short backoff, for kBusyRetryBoundMs in all:
//
//   BusyRetry retry(wide);
//   while (!DeleteFileW(wide) && retry.AfterFailure(GetLastError())) {
//   }
//
// Nothing is asked of the clock until a call fails.
class BusyRetry {
 public:
  explicit BusyRetry(const wchar_t* name,
                     BusyRetrySystem& system = SystemBusyRetry())
      : name_(name), system_(system), wait_(kAnotherProgramBusy, system) {}

  // After a failure with this error: true, once it has paused, if the call
  // is worth making again; false if the failure is not a hold or the bound
  // has passed. GetLastError() gives the error again either way.
  bool AfterFailure(DWORD error);

  // The next pause of the backoff; false, without pausing, once the bound
  // has passed. For a wait on something other than a failed call.
  bool Pause();

 private:
  const wchar_t* name_;
  BusyRetrySystem& system_;
  Wait wait_;
};

// After DeleteFileW of the name succeeded: true once no entry stands under
// it, within its wait (kOwnDeletedName, waits.h). Otherwise the name is remembered as this
// process's deletion, and false.
bool WaitUntilGone(const wchar_t* name,
                   BusyRetrySystem& system = SystemBusyRetry());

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
                             BusyRetrySystem& system = SystemBusyRetry());

#endif  // TIMESCALE_FIX_PLATFORM_BUSY_NAMES_WIN32_H_
