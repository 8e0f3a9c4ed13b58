// What the POSIX file seam's two halves share: files-posix.cc, the plain
// calls on a file, and held_files-posix.cc, the files a run holds.
#ifndef TIMESCALE_FIX_PLATFORM_FILES_POSIX_H_
#define TIMESCALE_FIX_PLATFORM_FILES_POSIX_H_

#include <sys/stat.h>

#include "platform/file_seam.h"

inline int Descriptor(File* file) { return static_cast<int>(file->handle); }

// Closes a descriptor after a failure, keeping the failure's errno.
void CloseAfterFailure(int fd);

// Opens without blocking (a FIFO would wait for a peer for ever), keeps
// only a regular file, then makes its descriptor blocking again. Anything
// else fails as a folder (EISDIR), or with no reason of the system's.
int OpenRegular(const char* name, int flags);

// The folder is everything up to the last slash; a bare name lies in the
// current directory.
bool FolderOf(const char* name, char (&folder)[4096]);

inline bool SameEntry(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// What the name stands for now, looked at as the file was reached.
inline int LookAt(const char* name, bool followLinks, struct stat* status) {
  return followLinks ? stat(name, status) : lstat(name, status);
}

#endif  // TIMESCALE_FIX_PLATFORM_FILES_POSIX_H_
