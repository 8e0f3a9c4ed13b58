// The file seam on POSIX systems: descriptors, and positioned transfers
// that leave the descriptor's own offset alone. Names are bytes in the
// locale's character set, handed to the system as they are.
#include "platform/file-seam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int Descriptor(File* file) { return static_cast<int>(file->handle); }

// Closes a descriptor after a failure, keeping the failure's errno.
void CloseAfterFailure(int fd) {
  int error = errno;
  close(fd);
  errno = error;
}

// Opens without blocking (a FIFO would wait for a peer for ever), keeps
// only a regular file, then makes its descriptor blocking again. Anything
// else fails as a folder (EISDIR), or with no reason of the system's.
int OpenRegular(const char* name, int flags) {
  int fd = open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    CloseAfterFailure(fd);
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : 0;
    CloseAfterFailure(fd);
    return -1;
  }
  int fileFlags = fcntl(fd, F_GETFL);
  if (fileFlags < 0 || fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
    CloseAfterFailure(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool SeamOpen(const char* name, CodePage, OpenMode mode, std::intptr_t* handle,
              bool* alreadyExists) {
  int fd = -1;
  switch (mode) {
    case OpenMode::kRead:
      fd = OpenRegular(name, O_RDONLY);
      break;
    case OpenMode::kCreateNew:
      fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) *alreadyExists = (errno == EEXIST);
      break;
    case OpenMode::kTruncate:
      // Truncated only once it is known to be a regular file that opened:
      // O_TRUNC would empty it before the checks, and a check that then
      // failed would report a target unchanged that is empty.
      fd = OpenRegular(name, O_WRONLY | O_CREAT);
      if (fd >= 0 && ftruncate(fd, 0) != 0) {
        CloseAfterFailure(fd);
        fd = -1;
      }
      break;
  }
  if (fd < 0) return false;
  *handle = fd;
  return true;
}

std::int64_t SeamReadAt(File* file, void* into, std::size_t size,
                        std::int64_t offset) {
  ssize_t got;
  do {
    got = pread(Descriptor(file), into, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

std::int64_t SeamWriteAt(File* file, const void* from, std::size_t size,
                         std::int64_t offset) {
  ssize_t wrote;
  do {
    wrote = pwrite(Descriptor(file), from, size, static_cast<off_t>(offset));
  } while (wrote < 0 && errno == EINTR);
  return wrote;
}

bool SeamSize(File* file, std::int64_t* size) {
  struct stat status;
  if (fstat(Descriptor(file), &status) != 0) return false;
  *size = status.st_size;
  return true;
}

bool SeamSync(File* file) { return fsync(Descriptor(file)) == 0; }

bool SeamClose(File* file) { return close(Descriptor(file)) == 0; }

bool SeamRemove(const char* name, CodePage) { return unlink(name) == 0; }

EntryKind SeamInspect(const char* name, CodePage) {
  // lstat: a link is not followed, so what it points to is never touched.
  struct stat status;
  if (lstat(name, &status) != 0) {
    return errno == ENOENT ? EntryKind::kMissing : EntryKind::kOther;
  }
  return S_ISREG(status.st_mode) ? EntryKind::kRegularFile : EntryKind::kOther;
}

bool SeamSameFile(File* first, File* second, bool* same) {
  struct stat one, other;
  if (fstat(Descriptor(first), &one) != 0 ||
      fstat(Descriptor(second), &other) != 0) {
    return false;
  }
  *same = one.st_dev == other.st_dev && one.st_ino == other.st_ino;
  return true;
}

namespace {

// The folder is everything up to the last slash; a bare name lies in the
// current directory.
bool FolderOf(const char* name, char (&folder)[4096]) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::strcpy(folder, ".");
  } else if (slash == name) {
    std::strcpy(folder, "/");
  } else {
    std::size_t length = static_cast<std::size_t>(slash - name);
    if (length >= sizeof folder) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(folder, name, length);
    folder[length] = '\0';
  }
  return true;
}

}  // namespace

bool SeamSyncFolderOf(const char* name, CodePage) {
  char folder[4096];
  if (!FolderOf(name, folder)) return false;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fsync(fd) != 0) {
    CloseAfterFailure(fd);
    return false;
  }
  return close(fd) == 0;
}

// Locks another run can test: open-file-description locks on the whole
// file. They belong to the open description, not to the process, so
// closing another descriptor of the same file (as every stream does) never
// drops them, and they conflict with another run's whatever process holds
// them. Advisory: reads and writes of the data are never blocked.
namespace {

LockStatus LockDescription(int fd, short type) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far the file grows
  int result;
  do {
    result = fcntl(fd, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return LockStatus::kHeld;
  // EAGAIN or EACCES: a conflicting lock. Anything else (ENOLCK, EINVAL,
  // EOPNOTSUPP, ENOSYS) is a file system or kernel that cannot lock.
  return errno == EAGAIN || errno == EACCES ? LockStatus::kHeldElsewhere
                                             : LockStatus::kNotLockable;
}

bool SameEntry(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// A second descriptor of the same open description, locked: the stream
// may close its own and the lock stays.
std::intptr_t LockedDuplicate(int fd) {
  int lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lockFd < 0) return kNoLock;
  if (LockDescription(lockFd, F_WRLCK) != LockStatus::kHeld) {
    close(lockFd);
    return kNoLock;
  }
  return lockFd;
}

// One attempt: the lock of the file the name stands for when it is opened.
LockStatus HoldNamedFile(const char* name, std::intptr_t* lockHandle) {
  struct stat named;
  if (stat(name, &named) != 0) {
    return errno == ENOENT ? LockStatus::kMissing : LockStatus::kNotLockable;
  }
  // Never a device or a FIFO, which opening may disturb.
  if (!S_ISREG(named.st_mode)) return LockStatus::kNotLockable;
  // A write lock needs a descriptor open for writing; where the file may
  // only be read, a read lock still stops another run from taking it.
  short type = F_WRLCK;
  int fd = open(name, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    type = F_RDLCK;
    fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  if (fd < 0) {
    return errno == ENOENT ? LockStatus::kMissing : LockStatus::kNotLockable;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return LockStatus::kNotLockable;
  }
  LockStatus status = LockDescription(fd, type);
  if (status != LockStatus::kHeld) {
    close(fd);
    return status;
  }
  *lockHandle = fd;
  return LockStatus::kHeld;
}

}  // namespace

LockStatus SeamHoldLock(const char* name, CodePage, bool,
                        std::intptr_t* lockHandle) {
  // The run that held it may delete the file, or another put a new one
  // under the name, between the open and the lock: the lock counts only
  // on what the name still stands for.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::intptr_t fd = kNoLock;
    LockStatus status = HoldNamedFile(name, &fd);
    if (status != LockStatus::kHeld) return status;
    struct stat opened, now;
    int named = stat(name, &now);
    if (fstat(static_cast<int>(fd), &opened) == 0 && named == 0 &&
        SameEntry(opened, now)) {
      *lockHandle = fd;
      return LockStatus::kHeld;
    }
    close(static_cast<int>(fd));
    if (named != 0 && errno == ENOENT) return LockStatus::kMissing;
  }
  return LockStatus::kHeldElsewhere;
}

bool SeamCreateHeld(const char* name, CodePage codePage, std::intptr_t* handle,
                    bool* alreadyExists, std::intptr_t* lockHandle) {
  *lockHandle = kNoLock;
  // Made unnamed in its folder, locked, and only then given its name, so
  // that no other run ever finds it there unlocked. A run killed before
  // the name is given leaves nothing.
  char folder[4096];
  int fd = FolderOf(name, folder)
               ? open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
               : -1;
  if (fd >= 0) {
    std::intptr_t lockFd = LockedDuplicate(fd);
    char unnamed[64];
    std::snprintf(unnamed, sizeof unnamed, "/proc/self/fd/%d", fd);
    if (lockFd != kNoLock &&
        linkat(AT_FDCWD, unnamed, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
      *handle = fd;
      *lockHandle = lockFd;
      return true;
    }
    int error = errno;
    if (lockFd != kNoLock) close(static_cast<int>(lockFd));
    close(fd);
    if (lockFd != kNoLock && error == EEXIST) {
      *alreadyExists = true;
      errno = error;
      return false;
    }
  }
  // Where the file system makes no unnamed files, cannot lock them, or
  // there is no /proc: created by name, and locked at once.
  if (!SeamOpen(name, codePage, OpenMode::kCreateNew, handle, alreadyExists)) {
    return false;
  }
  *lockHandle = LockedDuplicate(static_cast<int>(*handle));
  return true;
}

void SeamReleaseLock(std::intptr_t lockHandle) {
  close(static_cast<int>(lockHandle));
}

bool SeamRemoveHeld(const char* name, CodePage codePage,
                    std::intptr_t lockHandle) {
  bool removed = SeamRemove(name, codePage);
  int error = errno;
  if (lockHandle != kNoLock) SeamReleaseLock(lockHandle);
  errno = error;
  return removed;
}

void SeamPause(int milliseconds) {
  struct timespec pause;
  pause.tv_sec = milliseconds / 1000;
  pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// unlink takes the name at once.
const bool kSeamDeletedFilesLinger = false;
