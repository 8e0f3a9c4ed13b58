// What each system supplies below the shared streams and FileSystem: the
// system calls themselves, one small function each. files-posix.cc and
// files-win32.cc implement it; nothing outside src/platform/ sees it.
#ifndef TIMESCALE_FIX_PLATFORM_FILE_SEAM_H_
#define TIMESCALE_FIX_PLATFORM_FILE_SEAM_H_

#include <cstddef>
#include <cstdint>

#include "platform/file-streams.h"
#include "platform/files.h"

enum class OpenMode {
  kRead,       // an existing regular file
  kCreateNew,  // a file that did not exist; an existing one is never touched
  kTruncate,   // a regular file, emptied; created if missing
};

// Opens a name for one of the modes, never blocking and never keeping
// anything but a regular file; the handle, as a stream holds it, in
// *handle. For kCreateNew, *alreadyExists says whether an entry of that
// name was the reason it failed; the other modes leave it alone.
bool SeamOpen(const char* name, CodePage codePage, OpenMode mode,
              std::intptr_t* handle, bool* alreadyExists);

// Transfers of a stream's handle at an absolute offset.
// Reads at most size bytes: how many, 0 at the end of the file, -1 on error.
std::int64_t SeamReadAt(File* file, void* into, std::size_t size,
                        std::int64_t offset);
// Writes at most size bytes: how many (at least one), or -1 on error.
std::int64_t SeamWriteAt(File* file, const void* from, std::size_t size,
                         std::int64_t offset);

// The size of the open file, as the system has it.
bool SeamSize(File* file, std::int64_t* size);
// The system's cache of the file, onto the disk.
bool SeamSync(File* file);
bool SeamClose(File* file);

bool SeamRemove(const char* name, CodePage codePage);
EntryKind SeamInspect(const char* name, CodePage codePage);
bool SeamSameFile(File* first, File* second, bool* same);
bool SeamSyncFolderOf(const char* name, CodePage codePage);
// The entries of a folder, as FileSystem::ListFolder lists them.
bool SeamListFolder(const char* folder, CodePage codePage,
                    FolderEntryVisitor visit, void* context);

// Locks another run can test (FileSystem::HoldLock). The lock handle is
// the system's own, apart from any stream's, so that it outlives them.
LockStatus SeamHoldLock(const char* name, CodePage codePage,
                        bool othersMayDelete, std::intptr_t* lockHandle);
// SeamOpen for kCreateNew, the new file locked as early as the system
// allows; *lockHandle is kNoLock where it could not be locked.
bool SeamCreateHeld(const char* name, CodePage codePage, std::intptr_t* handle,
                    bool* alreadyExists, std::intptr_t* lockHandle);
void SeamReleaseLock(std::intptr_t lockHandle);
// FileSystem::RemoveHeld: the name deleted, then the lock (kNoLock does
// nothing) let go; true once the name is gone.
bool SeamRemoveHeld(const char* name, CodePage codePage,
                    std::intptr_t lockHandle);
// FileSystem::DeletedFilesLinger.
extern const bool kSeamDeletedFilesLinger;
void SeamPause(int milliseconds);

#endif  // TIMESCALE_FIX_PLATFORM_FILE_SEAM_H_
