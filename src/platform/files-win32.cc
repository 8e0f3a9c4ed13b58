// The file seam on Windows: HANDLEs opened by their UTF-16 names, sharing
// only reading, and transfers that move the handle's pointer only when it
// does not stand at the offset already.
#include "platform/file-seam.h"

#include <windows.h>

#include <algorithm>

#include "platform/own-deletions-win32.h"
#include "platform/sharing-retry-win32.h"
#include "platform/wide-text-win32.h"

namespace {

HANDLE Handle(File* file) { return reinterpret_cast<HANDLE>(file->handle); }

// Every file is opened sharing only reading: while the tool reads or
// rewrites a file, players may read it but no other program may write it,
// and a file that another program has open for writing is not opened.
// Reading the attributes is asked for too, which the regular-file check
// and the size need on a handle opened for writing.
// Another program's brief hold on the file is waited out (HoldRetry).
HANDLE OpenHandle(const wchar_t* name, DWORD access, DWORD disposition) {
  HoldRetry retry(name);
  HANDLE handle;
  while ((handle = CreateFileW(name, access | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr)) ==
             INVALID_HANDLE_VALUE &&
         retry.AfterFailure(GetLastError())) {
  }
  return handle;
}

// A file on disk, and no folder: no console, pipe or other device. Where
// it is none, the last error says so as Windows does for a folder opened
// as a file (access denied), or is cleared: the system gave no reason.
bool IsRegularFile(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    SetLastError(ERROR_SUCCESS);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// Closes a handle after a failure, keeping the failure's last error.
void CloseAfterFailure(HANDLE handle) {
  DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
}

// A device name (CON, NUL, COM1) stands in every folder and is never
// opened: refused as a name Windows does not take for a file.
bool RefuseDeviceName(const wchar_t* wide) {
  if (!IsDeviceName(wide)) return false;
  SetLastError(ERROR_INVALID_NAME);
  return true;
}

bool OpenExisting(const wchar_t* wide, HANDLE* handle) {
  *handle = OpenHandle(wide, GENERIC_READ, OPEN_EXISTING);
  if (*handle == INVALID_HANDLE_VALUE) return false;
  if (!IsRegularFile(*handle)) {
    CloseAfterFailure(*handle);
    return false;
  }
  return true;
}

bool OpenNew(const wchar_t* wide, HANDLE* handle, bool* alreadyExists) {
  // A device name stands in every folder: it counts as an entry that
  // exists, and is never opened.
  if (IsDeviceName(wide)) {
    *alreadyExists = true;
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  *handle = OpenHandle(wide, GENERIC_WRITE, CREATE_NEW);
  // A file this process deleted that another program still holds is
  // waited for, and never taken for someone else's.
  OwnDeletion own = *handle == INVALID_HANDLE_VALUE ? AwaitOwnDeletion(wide)
                                                    : OwnDeletion::kNone;
  if (own == OwnDeletion::kGone) {
    *handle = OpenHandle(wide, GENERIC_WRITE, CREATE_NEW);
  }
  if (*handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A folder of that name is refused as access denied, not as existing.
    *alreadyExists = own != OwnDeletion::kStillPending &&
                     (error == ERROR_FILE_EXISTS ||
                      error == ERROR_ALREADY_EXISTS ||
                      GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES);
    SetLastError(error);
    return false;
  }
  // A name in a device's own namespace (\\.\pipe\...) opens no new file.
  if (!IsRegularFile(*handle)) {
    CloseHandle(*handle);
    *alreadyExists = true;
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  return true;
}

bool OpenEmptied(const wchar_t* wide, HANDLE* handle) {
  // Opened as it is and truncated only once it is known to be a regular
  // file; truncating keeps the file's attributes and other streams, which
  // creating it anew would replace.
  *handle = OpenHandle(wide, GENERIC_WRITE, OPEN_ALWAYS);
  if (*handle == INVALID_HANDLE_VALUE) return false;
  if (!IsRegularFile(*handle) || !SetEndOfFile(*handle)) {
    CloseAfterFailure(*handle);
    return false;
  }
  return true;
}

// One transfer is at most one stream buffer, far below a DWORD's range.
DWORD TransferSize(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, kStreamBufferBytes));
}

// Puts the handle's file pointer at the offset, unless it stands there
// already, as it does when a stream reads or writes on from its last
// transfer. A transfer at an OVERLAPPED offset would need no pointer at
// all, but under Wine each one also moves the pointer and posts a
// completion through the Wine server: six system calls where a transfer
// that follows on makes one.
bool MoveHandleTo(File* file, std::int64_t offset) {
  if (file->handlePosition == offset) return true;
  LARGE_INTEGER to;
  to.QuadPart = offset;
  if (!SetFilePointerEx(Handle(file), to, nullptr, FILE_BEGIN)) {
    file->handlePosition = -1;
    return false;
  }
  file->handlePosition = offset;
  return true;
}

// A read or a write at the offset, through ReadFile or WriteFile; the
// handle's pointer is known to stand after the bytes moved, or not known.
template <typename Transfer>
std::int64_t TransferAt(File* file, std::size_t size, std::int64_t offset,
                        Transfer transfer) {
  DWORD done = 0;
  if (!MoveHandleTo(file, offset) ||
      !transfer(Handle(file), TransferSize(size), &done)) {
    file->handlePosition = -1;
    return -1;
  }
  file->handlePosition += done;
  return done;
}

}  // namespace

bool SeamOpen(const char* name, CodePage codePage, OpenMode mode,
              std::intptr_t* handle, bool* alreadyExists) {
  wchar_t wide[kWideNameCapacity];
  if (!WideName(name, codePage, wide)) return false;
  HANDLE opened = INVALID_HANDLE_VALUE;
  bool open = false;
  switch (mode) {
    case OpenMode::kRead:
      open = !RefuseDeviceName(wide) && OpenExisting(wide, &opened);
      break;
    case OpenMode::kCreateNew:
      open = OpenNew(wide, &opened, alreadyExists);
      break;
    case OpenMode::kTruncate:
      open = !RefuseDeviceName(wide) && OpenEmptied(wide, &opened);
      break;
  }
  if (!open) return false;
  *handle = reinterpret_cast<std::intptr_t>(opened);
  return true;
}

std::int64_t SeamReadAt(File* file, void* into, std::size_t size,
                        std::int64_t offset) {
  return TransferAt(file, size, offset,
                    [into](HANDLE handle, DWORD count, DWORD* done) {
                      return ReadFile(handle, into, count, done, nullptr) != 0;
                    });
}

std::int64_t SeamWriteAt(File* file, const void* from, std::size_t size,
                         std::int64_t offset) {
  return TransferAt(file, size, offset,
                    [from](HANDLE handle, DWORD count, DWORD* done) {
                      return WriteFile(handle, from, count, done, nullptr) != 0;
                    });
}

bool SeamSize(File* file, std::int64_t* size) {
  LARGE_INTEGER end;
  if (!GetFileSizeEx(Handle(file), &end)) return false;
  *size = end.QuadPart;
  return true;
}

bool SeamSync(File* file) { return FlushFileBuffers(Handle(file)) != 0; }

bool SeamClose(File* file) { return CloseHandle(Handle(file)) != 0; }

// Another program's brief hold is waited out, and so is the name of a
// file deleted while another program has it open: it stays until that
// handle closes, and the next file must not meet it.
namespace {

bool DeleteName(const wchar_t* wide) {
  HoldRetry retry(wide);
  while (!DeleteFileW(wide)) {
    if (!retry.AfterFailure(GetLastError())) return false;
  }
  return true;
}

}  // namespace

bool SeamRemove(const char* name, CodePage codePage) {
  wchar_t wide[kWideNameCapacity];
  if (!WideName(name, codePage, wide) || RefuseDeviceName(wide)) return false;
  return DeleteName(wide) && WaitUntilGone(wide);
}

// The run's own lock handle shares deleting, so the delete succeeds with it
// open, and keeps the name until it closes: it is closed between the two.
bool SeamRemoveHeld(const char* name, CodePage codePage,
                    std::intptr_t lockHandle) {
  wchar_t wide[kWideNameCapacity];
  bool deleted = WideName(name, codePage, wide) && !RefuseDeviceName(wide) &&
                 DeleteName(wide);
  DWORD error = GetLastError();
  if (lockHandle != kNoLock) SeamReleaseLock(lockHandle);
  SetLastError(error);
  return deleted && WaitUntilGone(wide);
}

EntryKind SeamInspect(const char* name, CodePage codePage) {
  wchar_t wide[kWideNameCapacity];
  if (!WideName(name, codePage, wide) || IsDeviceName(wide)) {
    return EntryKind::kOther;
  }
  // A file this process deleted is gone, even while another program's
  // handle keeps its name.
  if (CheckOwnDeletion(wide) != OwnDeletion::kNone) return EntryKind::kMissing;
  DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? EntryKind::kMissing
               : EntryKind::kOther;
  }
  return (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0
             ? EntryKind::kRegularFile
             : EntryKind::kOther;
}

bool SeamSameFile(File* first, File* second, bool* same) {
  BY_HANDLE_FILE_INFORMATION one, other;
  if (!GetFileInformationByHandle(Handle(first), &one) ||
      !GetFileInformationByHandle(Handle(second), &other)) {
    return false;
  }
  *same = one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
          one.nFileIndexHigh == other.nFileIndexHigh &&
          one.nFileIndexLow == other.nFileIndexLow;
  return true;
}

// NTFS records a new file's name in its own journal; flushing the file is
// all Windows offers and all it needs.
bool SeamSyncFolderOf(const char*, CodePage) { return true; }

// Locks another run can test, as SQLite's are: LockFileEx on one byte far
// past the end of any file, through a handle of its own that shares
// reading and writing, so that it never stands in the way of the run's
// own streams, and deleting too where the run deletes the file itself. A lock on bytes past the
// data blocks no read or write of the data. The lock ends with its handle,
// and so with the process. While a stream of the run is open, its share
// mode (reading only) also denies other processes writing or deleting.
namespace {

// Below the largest offset, which some file systems refuse.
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

}  // namespace

LockStatus SeamHoldLock(const char* name, CodePage codePage,
                        bool othersMayDelete, std::intptr_t* lockHandle) {
  wchar_t wide[kWideNameCapacity];
  if (!WideName(name, codePage, wide) || IsDeviceName(wide)) {
    return LockStatus::kNotLockable;
  }
  // A target held is kept from being deleted by others meanwhile: that
  // would leave it delete-pending, still to be opened and rewritten, and
  // gone once the run lets go.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE |
                (othersMayDelete ? FILE_SHARE_DELETE : 0);
  // No run's handle refuses this open (they all share reading, and this
  // one shares what they may do), so a sharing violation is another
  // program's moment on the file, waited out like any other open's: a run
  // that went on without the lock would be invisible to a second window.
  HoldRetry retry(wide);
  HANDLE handle;
  while ((handle = CreateFileW(wide, GENERIC_READ, share, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr)) == INVALID_HANDLE_VALUE &&
         retry.AfterFailure(GetLastError())) {
  }
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? LockStatus::kMissing
               : LockStatus::kNotLockable;
  }
  LockStatus status =
      IsRegularFile(handle) ? LockOneByte(handle) : LockStatus::kNotLockable;
  // A file that the run which held it has deleted lingers, delete-pending,
  // until its last handle closes, this one too: it is gone, not free.
  FILE_STANDARD_INFO standard;
  if (status == LockStatus::kHeld &&
      GetFileInformationByHandleEx(handle, FileStandardInfo, &standard,
                                   sizeof standard) &&
      standard.DeletePending) {
    status = LockStatus::kMissing;
  }
  if (status != LockStatus::kHeld) {
    CloseHandle(handle);
    return status;
  }
  *lockHandle = reinterpret_cast<std::intptr_t>(handle);
  return LockStatus::kHeld;
}

bool SeamCreateHeld(const char* name, CodePage codePage, std::intptr_t* handle,
                    bool* alreadyExists, std::intptr_t* lockHandle) {
  *lockHandle = kNoLock;
  if (!SeamOpen(name, codePage, OpenMode::kCreateNew, handle, alreadyExists)) {
    return false;
  }
  // From its creation its share mode keeps others from writing or deleting
  // it. A run that takes its lock before this one does is judging it; it
  // lets go within moments, since it can neither read nor delete it.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (SeamHoldLock(name, codePage, true, lockHandle) !=
        LockStatus::kHeldElsewhere) {
      break;
    }
    Sleep(20);
  }
  return true;
}

void SeamReleaseLock(std::intptr_t lockHandle) {
  CloseHandle(reinterpret_cast<HANDLE>(lockHandle));
}

void SeamPause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

// A deleted file stays delete-pending while a handle to it is open.
const bool kSeamDeletedFilesLinger = true;
