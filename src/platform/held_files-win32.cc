// The files a run holds, on Windows: the lock's handle and the data's,
// files made held before their names appear, and deletion through the
// held file's own handle (see files-win32.cc for the two handles).
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "platform/busy_names-win32.h"
#include "platform/files-win32.h"
#include "platform/wide_text-win32.h"

namespace {

bool SameId(const BY_HANDLE_FILE_INFORMATION& one,
            const BY_HANDLE_FILE_INFORMATION& other) {
  return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh &&
         one.nFileIndexLow == other.nFileIndexLow;
}

// The lock another run can test, on one byte below the largest offset,
// which some file systems refuse.
constexpr DWORD kLockByteHigh = 0x7fffffff;
constexpr DWORD kLockByteLow = 0xfffffff0;

LockStatus LockOneByte(HANDLE handle) {
  OVERLAPPED at = {};
  at.Offset = kLockByteLow;
  at.OffsetHigh = kLockByteHigh;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                 0, 1, 0, &at)) {
    return LockStatus::kHeld;
  }
  // Anything but a held lock (ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION
  // on some network shares) is a file system that cannot lock.
  return GetLastError() == ERROR_LOCK_VIOLATION ? LockStatus::kHeldElsewhere
                                                : LockStatus::kNotLockable;
}

// A file that the run which held it has deleted lingers, delete-pending,
// until its last handle closes: it is gone, not free.
bool IsDeletePendingHandle(HANDLE handle) {
  FILE_STANDARD_INFO standard;
  return GetFileInformationByHandleEx(handle, FileStandardInfo, &standard,
                                      sizeof standard) &&
         standard.DeletePending;
}

// The lock's handle: reads nothing, shares everything, never follows a
// link where the file is not a target.
HANDLE OpenLockHandle(const wchar_t* wide, bool followLinks) {
  return OpenHandle(wide, GENERIC_READ, kShareAll, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL |
                        (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
}

// A name of the run's own beside the file's, for a file that is made and
// locked before it has its name, or that leaves its name before it goes.
bool PrivateNameBeside(const wchar_t* wide, wchar_t (&name)[kWideNameCapacity]) {
  static unsigned counter = 0;
  // The folder's part ends at its last separator of either kind, or at a
  // drive's colon ("D:a.zera").
  std::size_t folder = 0;
  for (std::size_t i = 0; wide[i] != L'\0'; ++i) {
    if (wide[i] == L'\\' || wide[i] == L'/' || (i == 1 && wide[i] == L':')) {
      folder = i + 1;
    }
  }
  wchar_t own[64];
  int ownLength = std::swprintf(own, 64, L"~timescale-fix-%lu-%u.tmp",
                                GetCurrentProcessId(), ++counter);
  if (ownLength <= 0 || folder + static_cast<std::size_t>(ownLength) + 1 >
                            static_cast<std::size_t>(kWideNameCapacity)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::wmemcpy(name, wide, folder);
  std::wmemcpy(name + folder, own, static_cast<std::size_t>(ownLength) + 1);
  return true;
}

// Gives the file of the handle the name, never in place of another file:
// FileRenameInfo with ReplaceIfExists false, by the handle, so that it is
// this very file that is named.
bool RenameWithoutReplacing(HANDLE handle, const wchar_t* to) {
  std::size_t length = std::wcslen(to);
  alignas(FILE_RENAME_INFO) unsigned char bytes[sizeof(FILE_RENAME_INFO) +
                                                kWideNameCapacity * sizeof(wchar_t)];
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(bytes);
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
  std::wmemcpy(rename->FileName, to, length + 1);
  return SetFileInformationByHandle(
             handle, FileRenameInfo, rename,
             static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t))) != 0;
}

// Marks the handle's file for deletion: at once where the system takes
// POSIX semantics (Windows 10 1607 and later, NTFS), as MSVC's STL and
// Rust's std do; otherwise, as Wine and FAT want, the classic way, when
// its last handle closes.
bool MarkForDeletion(HANDLE handle, bool* nameGoesAtOnce) {
  // FILE_DISPOSITION_INFO_EX: FILE_DISPOSITION_FLAG_DELETE |
  // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS, spelled out for older headers.
  struct { DWORD flags; } posix = {0x00000001 | 0x00000002};
  constexpr FILE_INFO_BY_HANDLE_CLASS kDispositionInfoEx =
      static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  if (SetFileInformationByHandle(handle, kDispositionInfoEx, &posix,
                                 sizeof posix)) {
    *nameGoesAtOnce = true;
    return true;
  }
  *nameGoesAtOnce = false;
  FILE_DISPOSITION_INFO classic = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &classic,
                                    sizeof classic) != 0;
}

}  // namespace

LockStatus SeamHold(const char* name, CodePage codePage, HoldPurpose purpose,
                    File* stream) {
  wchar_t wide[kWideNameCapacity];
  if (!WideName(name, codePage, wide) || IsDeviceName(wide)) {
    return LockStatus::kNotOpened;
  }
  const bool target = purpose == HoldPurpose::kTarget;
  // No run's handle refuses this open (the lock's asks only to read, the
  // data's share reading), so a sharing violation is another program's
  // moment on the file, waited out like any other open's.
  HANDLE lock = OpenLockHandle(wide, target);
  if (lock == INVALID_HANDLE_VALUE) {
    return IsNotFound(GetLastError()) ? LockStatus::kMissing
                                      : LockStatus::kNotOpened;
  }
  if (!IsRegularFile(lock)) {
    CloseAfterFailure(lock);
    return LockStatus::kNotOpened;
  }
  LockStatus status = LockOneByte(lock);
  if (status == LockStatus::kHeldElsewhere) {
    CloseHandle(lock);
    return status;
  }
  if (IsDeletePendingHandle(lock)) {
    CloseHandle(lock);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return LockStatus::kMissing;
  }
  // The data's handle: a target is read and rewritten, a left-over read
  // and deleted. Where writing or deleting is denied (a read-only file),
  // it is held to be read, and a write or a deletion gives the denial.
  DWORD access = GENERIC_READ | (target ? GENERIC_WRITE : DELETE);
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (target ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  bool canWrite = target;
  SystemReason writeDenied = kNoReason;
  HANDLE data = OpenHandle(wide, access, FILE_SHARE_READ, OPEN_EXISTING, flags);
  if (data == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    writeDenied = SystemReason{ERROR_ACCESS_DENIED};
    canWrite = false;
    // Sharing writing too, so that a write tried later meets the file's own
    // denial, not this handle's share mode.
    data = OpenHandle(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      OPEN_EXISTING, flags);
  }
  if (data == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    CloseHandle(lock);
    SetLastError(error);
    return IsNotFound(error) ? LockStatus::kMissing : LockStatus::kNotOpened;
  }
  // The second look: the data's handle is the file the lock is on. From
  // here its share mode keeps the name from being taken away.
  BY_HANDLE_FILE_INFORMATION locked, opened;
  if (!GetFileInformationByHandle(lock, &locked) ||
      !GetFileInformationByHandle(data, &opened) || !SameId(locked, opened)) {
    CloseHandle(data);
    CloseHandle(lock);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return LockStatus::kMissing;
  }
  AttachStream(stream, Kept(data), canWrite);
  stream->lockHandle = status == LockStatus::kHeld ? Kept(lock) : kNoHandle;
  if (status != LockStatus::kHeld) CloseHandle(lock);
  stream->held = true;
  stream->followsLinks = target;
  stream->writeDenied = writeDenied;
  return status;
}

bool SeamCreateHeld(const char* name, CodePage codePage, File* stream,
                    bool* alreadyExists, bool* locked) {
  wchar_t wide[kWideNameCapacity];
  if (!WideName(name, codePage, wide)) return false;
  // A device name stands in every folder: it counts as an entry that
  // exists, and is never opened.
  if (IsDeviceName(wide)) {
    *alreadyExists = true;
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  // Made under a name of the run's own, locked, then given its name by the
  // handle, never in place of anything: no other run ever finds it there
  // unlocked.
  wchar_t own[kWideNameCapacity];
  if (!PrivateNameBeside(wide, own)) return false;
  HANDLE data = OpenHandle(own, GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ, CREATE_NEW);
  if (data == INVALID_HANDLE_VALUE) return false;
  if (!IsRegularFile(data)) {
    CloseHandle(data);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  HANDLE lock = OpenLockHandle(own, false);
  LockStatus status = lock != INVALID_HANDLE_VALUE ? LockOneByte(lock)
                                                   : LockStatus::kNotLockable;
  if (RenameWithoutReplacing(data, wide)) {
    AttachStream(stream, Kept(data), true);
    stream->lockHandle = status == LockStatus::kHeld ? Kept(lock) : kNoHandle;
    if (status != LockStatus::kHeld && lock != INVALID_HANDLE_VALUE) {
      CloseHandle(lock);
    }
    stream->held = true;
    stream->followsLinks = false;
    *locked = status == LockStatus::kHeld;
    return true;
  }
  DWORD error = GetLastError();
  bool atOnce = false;
  MarkForDeletion(data, &atOnce);
  CloseHandle(data);
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  // A name this process deleted that another program still holds is
  // waited for, and never taken for someone else's.
  bool exists = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  OwnDeletion ownDeletion =
      exists ? AwaitOwnDeletion(wide) : OwnDeletion::kNone;
  *alreadyExists = exists && ownDeletion == OwnDeletion::kNone;
  SetLastError(ownDeletion == OwnDeletion::kStillPending ? ERROR_DELETE_PENDING
                                                         : error);
  if (ownDeletion == OwnDeletion::kGone) {
    return SeamCreateHeld(name, codePage, stream, alreadyExists, locked);
  }
  return false;
}

NameCheck SeamNameLeadsTo(const char* name, CodePage codePage, File* file) {
  wchar_t wide[kWideNameCapacity];
  if (!WideName(name, codePage, wide) || IsDeviceName(wide)) {
    return NameCheck::kUnknown;
  }
  // Opened for nothing, which no share mode refuses.
  HANDLE now = CreateFileW(
      wide, 0, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS |
          (file->followsLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr);
  if (now == INVALID_HANDLE_VALUE) {
    return IsNotFound(GetLastError()) ? NameCheck::kElsewhere
                                      : NameCheck::kUnknown;
  }
  BY_HANDLE_FILE_INFORMATION named, opened;
  bool known = GetFileInformationByHandle(now, &named) &&
               GetFileInformationByHandle(Handle(file), &opened);
  CloseHandle(now);
  if (!known) return NameCheck::kUnknown;
  return SameId(named, opened) ? NameCheck::kLeadsToIt : NameCheck::kElsewhere;
}

bool SeamRemoveHeld(const char* name, CodePage codePage, File* file) {
  wchar_t wide[kWideNameCapacity];
  bool widened = WideName(name, codePage, wide);
  bool atOnce = false;
  bool marked = MarkForDeletion(Handle(file), &atOnce);
  DWORD error = GetLastError();
  // Marked the classic way, the name would stay until every handle to the
  // file closes, another run's test of its lock too: it leaves the name
  // first, so that the name goes now.
  wchar_t own[kWideNameCapacity];
  if (marked && !atOnce && widened && PrivateNameBeside(wide, own)) {
    RenameWithoutReplacing(Handle(file), own);
  }
  CloseHandle(Handle(file));
  CloseHandles(file);
  if (!marked) {
    SetLastError(error);
    return false;
  }
  return !widened || WaitUntilGone(wide);
}
