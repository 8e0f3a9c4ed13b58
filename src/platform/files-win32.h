// What the Windows file seam's two halves share: files-win32.cc, the
// plain calls on a file, and held_files-win32.cc, the files a run holds.
#ifndef TIMESCALE_FIX_PLATFORM_FILES_WIN32_H_
#define TIMESCALE_FIX_PLATFORM_FILES_WIN32_H_

#include <windows.h>

#include <cstdint>

#include "platform/file_seam.h"

inline HANDLE Handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}
inline HANDLE Handle(File* file) { return Handle(file->handle); }
inline std::intptr_t Kept(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A file another program keeps busy for a moment is waited for (BusyRetry).
// Reading the attributes is asked for too, which the regular-file check
// and the size need on a handle opened for writing.
HANDLE OpenHandle(const wchar_t* name, DWORD access, DWORD share,
                  DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL);

// A file on disk, and no folder: no console, pipe or other device, and,
// opened without following links, no link. Where it is none, the last
// error says so as Windows does for a folder opened as a file (access
// denied), or is cleared: the system gave no reason.
bool IsRegularFile(HANDLE handle);

// Closes a handle after a failure, keeping the failure's last error.
void CloseAfterFailure(HANDLE handle);

// Closes a file's lock handle and its handle that reads from the disk,
// where it has them; its own handle is the caller's.
void CloseHandles(File* file);

#endif  // TIMESCALE_FIX_PLATFORM_FILES_WIN32_H_
