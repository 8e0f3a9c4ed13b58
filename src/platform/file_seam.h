// What each system supplies below the shared streams and FileSystem: the
// system calls themselves, one small function each. files-posix.cc and
// files-win32.cc implement it; nothing outside src/platform/ sees it.
#ifndef TIMESCALE_FIX_PLATFORM_FILE_SEAM_H_
#define TIMESCALE_FIX_PLATFORM_FILE_SEAM_H_

#include <cstddef>
#include <cstdint>

#include "platform/file_streams.h"
#include "platform/files.h"

// Opens an existing regular file for reading, never blocking; anything
// else fails. The handle, as a stream holds it, in *handle.
bool SeamOpenForReading(const char* name, CodePage codePage,
                        std::intptr_t* handle);

// Transfers of a stream's handle at an absolute offset (a read from
// diskReadHandle where the stream has one).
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
// Closes every handle of the stream, its lock's too.
bool SeamClose(File* file);

EntryKind SeamInspect(const char* name, CodePage codePage);
bool SeamSyncFolderOf(const char* name, CodePage codePage);
// The entries of a folder, as FileSystem::ListFolder lists them.
bool SeamListFolder(const char* folder, CodePage codePage,
                    FolderEntryVisitor visit, void* context);

// FileSystem::Hold: on kHeld and kNotLockable the stream is attached to
// what was opened, its lock and its way of reaching the name set.
LockStatus SeamHold(const char* name, CodePage codePage, HoldPurpose purpose,
                    File* stream);
// FileSystem::CreateHeld, into the stream; *locked says whether the file
// system could lock it.
bool SeamCreateHeld(const char* name, CodePage codePage, File* stream,
                    bool* alreadyExists, bool* locked);
NameCheck SeamNameLeadsTo(const char* name, CodePage codePage, File* file);
bool SeamStamp(File* file, FileStamp* stamp);
bool SeamTruncate(File* file);
bool SeamReadFromDisk(File* file);
// FileSystem::RemoveHeld, the file's handles closed either way.
bool SeamRemoveHeld(const char* name, CodePage codePage, File* file);

// FileSystem::DeletedFilesLinger.
extern const bool kSeamDeletedFilesLinger;
void SeamPause(int milliseconds);
// A monotonic clock, in milliseconds.
std::int64_t SeamNowMilliseconds();

#endif  // TIMESCALE_FIX_PLATFORM_FILE_SEAM_H_
