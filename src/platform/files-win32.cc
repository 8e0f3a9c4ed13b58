// The file seam on Windows: HANDLEs opened by their UTF-16 names, and
// transfers that move the handle's pointer only when it does not stand at
// the offset already.
//
// A held file has two handles. Its lock is LockFileEx on one byte far past
// the end of any file, as SQLite's locks are, through a handle that asks
// only to read and shares everything, so that another run can always open
// the file to test the lock. Its data goes through a second handle that
// shares only reading: while a run holds a file, players may read it, but
// no other program may write, rename or delete it.
#include "platform/files-win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/busy_names-win32.h"
#include "platform/wide_text-win32.h"

HANDLE OpenHandle(const wchar_t* name, DWORD access, DWORD share,
                  DWORD disposition, DWORD flags) {
  BusyRetry retry(name);
  HANDLE handle;
  while ((handle = CreateFileW(name, access | FILE_READ_ATTRIBUTES, share,
                               nullptr, disposition, flags, nullptr)) ==
             INVALID_HANDLE_VALUE &&
         retry.AfterFailure(GetLastError())) {
  }
  return handle;
}

bool IsRegularFile(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    SetLastError(ERROR_SUCCESS);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  if ((information.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

void CloseAfterFailure(HANDLE handle) {
  DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
}

void CloseHandles(File* file) {
  if (file->diskReadHandle != kNoHandle) CloseHandle(Handle(file->diskReadHandle));
  if (file->lockHandle != kNoHandle) CloseHandle(Handle(file->lockHandle));
  file->diskReadHandle = kNoHandle;
  file->lockHandle = kNoHandle;
}

namespace {

// A device name (CON, NUL, COM1) stands in every folder and is never
// opened: refused as a name Windows does not take for a file.
bool RefuseDeviceName(const wchar_t* wide) {
  if (!IsDeviceName(wide)) return false;
  SetLastError(ERROR_INVALID_NAME);
  return true;
}

// One transfer is at most one stream buffer, far below a DWORD's range.
DWORD TransferSize(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, kStreamBufferBytes));
}

// Puts a handle's file pointer at the offset, unless it stands there
// already, as it does when a stream reads or writes on from its last
// transfer. A transfer at an OVERLAPPED offset would need no pointer at
// all, but under Wine each one also moves the pointer and posts a
// completion through the Wine server: six system calls where a transfer
// that follows on makes one.
bool MoveHandleTo(HANDLE handle, std::int64_t* position, std::int64_t offset) {
  if (*position == offset) return true;
  LARGE_INTEGER to;
  to.QuadPart = offset;
  if (!SetFilePointerEx(handle, to, nullptr, FILE_BEGIN)) {
    *position = -1;
    return false;
  }
  *position = offset;
  return true;
}

// A read or a write at the offset, through ReadFile or WriteFile; the
// handle's pointer is known to stand after the bytes moved, or not known.
template <typename Transfer>
std::int64_t TransferAt(HANDLE handle, std::int64_t* position, std::size_t size,
                        std::int64_t offset, Transfer transfer) {
  DWORD done = 0;
  if (!MoveHandleTo(handle, position, offset) ||
      !transfer(handle, TransferSize(size), &done)) {
    *position = -1;
    return -1;
  }
  *position += done;
  return done;
}

}  // namespace

bool SeamOpenForReading(const char* name, CodePage codePage,
                        std::intptr_t* handle) {
  wchar_t wide[kWideNameCapacity];
  if (!WideName(name, codePage, wide) || RefuseDeviceName(wide)) return false;
  HANDLE opened = OpenHandle(wide, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (opened == INVALID_HANDLE_VALUE) return false;
  if (!IsRegularFile(opened)) {
    CloseAfterFailure(opened);
    return false;
  }
  *handle = Kept(opened);
  return true;
}

std::int64_t SeamReadAt(File* file, void* into, std::size_t size,
                        std::int64_t offset) {
  auto read = [into](HANDLE handle, DWORD count, DWORD* done) {
    return ReadFile(handle, into, count, done, nullptr) != 0;
  };
  if (file->diskReadHandle != kNoHandle) {
    std::int64_t got = TransferAt(Handle(file->diskReadHandle),
                                  &file->diskReadPosition, size, offset, read);
    if (got >= 0) return got;
    // A file system that cannot read past its cache after all: the cache
    // it is.
    CloseHandle(Handle(file->diskReadHandle));
    file->diskReadHandle = kNoHandle;
  }
  return TransferAt(Handle(file), &file->handlePosition, size, offset, read);
}

std::int64_t SeamWriteAt(File* file, const void* from, std::size_t size,
                         std::int64_t offset) {
  return TransferAt(Handle(file), &file->handlePosition, size, offset,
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

bool SeamClose(File* file) {
  bool closed = CloseHandle(Handle(file)) != 0;
  DWORD error = GetLastError();
  CloseHandles(file);
  SetLastError(error);
  return closed;
}

namespace {

// What stands under a name by its attributes: a folder, or a link or other
// reparse point, which is never followed, is no regular file.
EntryKind KindOfAttributes(DWORD attributes) {
  return (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0
             ? EntryKind::kRegularFile
             : EntryKind::kOther;
}

}  // namespace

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
    return IsNotFound(GetLastError()) ? EntryKind::kMissing : EntryKind::kOther;
  }
  return KindOfAttributes(attributes);
}

// NTFS records a new file's name in its own journal; flushing the file is
// all Windows offers and all it needs.
bool SeamSyncFolderOf(const char*, CodePage) { return true; }

bool SeamStamp(File* file, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION information;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(Handle(file), &information) ||
      !GetFileInformationByHandleEx(Handle(file), FileBasicInfo, &basic,
                                    sizeof basic)) {
    return false;
  }
  stamp->volume = information.dwVolumeSerialNumber;
  stamp->index = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 |
                 information.nFileIndexLow;
  stamp->size = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 |
      information.nFileSizeLow);
  stamp->modified = basic.LastWriteTime.QuadPart;
  stamp->changed = basic.ChangeTime.QuadPart;
  return true;
}

bool SeamTruncate(File* file) {
  return MoveHandleTo(Handle(file), &file->handlePosition, 0) &&
         SetEndOfFile(Handle(file));
}

bool SeamReadFromDisk(File* file) {
  if (file->diskReadHandle != kNoHandle) return true;
  // A second handle to the same file, by the handle and never by the name,
  // that reads in whole sectors past the system's cache. A file system that
  // cannot is read through its cache, as before.
  HANDLE disk = ReOpenFile(Handle(file), GENERIC_READ, kShareAll,
                           FILE_FLAG_NO_BUFFERING);
  if (disk != INVALID_HANDLE_VALUE) {
    file->diskReadHandle = Kept(disk);
    file->diskReadPosition = 0;
  }
  return true;
}

void SeamPause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

std::int64_t SeamNowMilliseconds() {
  return static_cast<std::int64_t>(GetTickCount64());
}

// A deleted file stays delete-pending while a handle to it is open.
const bool kSeamDeletedFilesLinger = true;

// A folder's entries: found by their UTF-16 names and handed on in the
// code page the run's names are in.
bool SeamListFolder(const char* folder, CodePage codePage,
                    FolderEntryVisitor visit, void* context) {
  // Every entry: the folder's part of a name, then "*".
  char pattern[kNameByteCapacity];
  std::size_t length = std::strlen(folder);
  if (length + 2 > sizeof pattern) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::memcpy(pattern, folder, length);
  std::memcpy(pattern + length, "*", 2);
  wchar_t wide[kWideNameCapacity];
  if (!WideName(pattern, codePage, wide)) return false;
  WIN32_FIND_DATAW found;
  HANDLE listing = FindFirstFileW(wide, &found);
  // An empty drive's root has not even "." and "..".
  if (listing == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  UINT namesCodePage = WindowsCodePage(codePage);
  bool whole = true;
  for (;;) {
    char name[kNameByteCapacity];
    int length = static_cast<int>(std::wcslen(found.cFileName));
    bool dots = std::wcscmp(found.cFileName, L".") == 0 ||
                std::wcscmp(found.cFileName, L"..") == 0;
    EntryKind kind = KindOfAttributes(found.dwFileAttributes);
    bool exact = !dots && NarrowExactly(namesCodePage, found.cFileName, length,
                                        name, kNameByteCapacity) > 0;
    if (!dots && !exact && kind == EntryKind::kRegularFile) {
      // As near as the code page comes: each character it lacks as its
      // default one.
      int nearBytes = WideCharToMultiByte(namesCodePage, 0, found.cFileName,
                                          length, name, kNameByteCapacity - 1,
                                          nullptr, nullptr);
      name[nearBytes > 0 ? nearBytes : 0] = '\0';
      kind = EntryKind::kFileWithoutName;
    }
    bool handedOver = exact || kind == EntryKind::kFileWithoutName;
    if (handedOver && !visit(name, kind, context)) break;
    if (!FindNextFileW(listing, &found)) {
      whole = GetLastError() == ERROR_NO_MORE_FILES;
      break;
    }
  }
  // The failed step's error outlives the close.
  DWORD error = GetLastError();
  bool closed = FindClose(listing) != 0;
  if (closed) SetLastError(error);
  return closed && whole;
}
