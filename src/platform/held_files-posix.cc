// The files a run holds, on POSIX systems: open-file-description locks,
// files made held before their names appear, and deletion only where the
// name still leads to the held file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files-posix.h"
#include "platform/waits.h"

// Locks another run can test: open-file-description locks on the whole
// file, taken through the descriptor the run reads and writes it by. They
// belong to the open description, not to the process, so no other
// descriptor's close drops them, and they conflict with another run's
// whatever process holds them. Advisory: other programs' reads and writes
// are never blocked, which is why a run looks at its target again before
// it truncates it.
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

bool WriteIsDenied(int error) {
  return error == EACCES || error == EROFS || error == EPERM ||
         error == ETXTBSY;
}

// Makes a descriptor opened without blocking block again.
bool MakeBlocking(int fd) {
  int fileFlags = fcntl(fd, F_GETFL);
  return fileFlags >= 0 && fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) == 0;
}

// One attempt to hold what the name stands for: the open, the lock through
// that descriptor, and the second look at the name.
LockStatus HoldOnce(const char* name, HoldPurpose purpose, File* stream,
                    bool* nameMoved) {
  *nameMoved = false;
  const bool followLinks = purpose == HoldPurpose::kTarget;
  struct stat named;
  if (LookAt(name, followLinks, &named) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? LockStatus::kMissing
                                               : LockStatus::kNotOpened;
  }
  // Never a device or a FIFO, which opening may disturb, nor a link: a
  // folder's reason is the system's for opening one as a file, any other
  // has none.
  if (!S_ISREG(named.st_mode)) {
    errno = S_ISDIR(named.st_mode) ? EISDIR : 0;
    return LockStatus::kNotOpened;
  }
  const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                    (followLinks ? 0 : O_NOFOLLOW);
  // A write lock needs a descriptor open for writing; where the file may
  // only be read, a read lock still stops another run from taking it.
  bool canWrite = true;
  SystemReason writeDenied = kNoReason;
  int fd = open(name, O_RDWR | flags);
  if (fd < 0 && WriteIsDenied(errno)) {
    writeDenied = SystemReason{static_cast<unsigned long>(errno)};
    canWrite = false;
    fd = open(name, O_RDONLY | flags);
  }
  if (fd < 0) {
    return errno == ENOENT ? LockStatus::kMissing : LockStatus::kNotOpened;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !MakeBlocking(fd)) {
    CloseAfterFailure(fd);
    return LockStatus::kNotOpened;
  }
  LockStatus status = LockDescription(fd, canWrite ? F_WRLCK : F_RDLCK);
  if (status == LockStatus::kHeldElsewhere) {
    close(fd);
    return status;
  }
  // The run that held it may have deleted it, or another put a new file
  // under the name, between the look and the lock: the lock counts only on
  // what the name still stands for.
  struct stat now;
  int looked = LookAt(name, followLinks, &now);
  if (looked != 0 || !SameEntry(opened, now)) {
    bool gone = looked != 0 && errno == ENOENT;
    close(fd);
    *nameMoved = !gone;
    return LockStatus::kMissing;
  }
  AttachStream(stream, fd, canWrite);
  stream->held = true;
  stream->followsLinks = followLinks;
  stream->writeDenied = writeDenied;
  return status;
}

}  // namespace

LockStatus SeamHold(const char* name, CodePage, HoldPurpose purpose,
                    File* stream) {
  Wait wait(kNameThatMoved);
  do {
    bool nameMoved = false;
    LockStatus status = HoldOnce(name, purpose, stream, &nameMoved);
    if (!nameMoved) return status;
  } while (wait.Pause());
  // A name that leads to another file at every look: runs are at work on it.
  return LockStatus::kHeldElsewhere;
}

namespace {

// A name of the run's own beside the new file's, where it is made and
// locked before it is given the name it is for.
bool PrivateNameBeside(const char* folder, char (&name)[4096]) {
  static unsigned counter = 0;
  int length = std::snprintf(name, sizeof name, "%s/.timescale-fix-%ld-%u.new",
                             folder, static_cast<long>(getpid()), ++counter);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof name) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// The file systems met where a link does not carry the lock: no file made
// there is given its name by a link again, as each try leaves the name for
// a moment under a file that seems no run's.
dev_t linksWithoutLocks[8];
int linksWithoutLocksCount = 0;

bool LinksCarryLocks(dev_t device) {
  for (int i = 0; i < linksWithoutLocksCount; ++i) {
    if (linksWithoutLocks[i] == device) return false;
  }
  return true;
}

void NoteLinksWithoutLocks(dev_t device) {
  if (LinksCarryLocks(device) && linksWithoutLocksCount < 8) {
    linksWithoutLocks[linksWithoutLocksCount++] = device;
  }
}

// Gives the held file at `from`, open as fd, the name `to`, never in place
// of a file there: renameat2's RENAME_NOREPLACE, or where the file system
// lacks it a link and then the unlink of `from`. 1 on success, 0 where `to`
// exists, -1 where neither can be done here. A link counts only where the
// held file's lock is seen through the new name: a FUSE file system
// (ntfs-3g) may give each name a kernel inode, and so locks, of its own,
// though both report one inode number; then the link is taken back at once.
int NameWithoutReplacing(int fd, const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 1;
  if (errno == EEXIST) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  struct stat held, named;
  if (fstat(fd, &held) != 0 || !LinksCarryLocks(held.st_dev)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (link(from, to) != 0) return errno == EEXIST ? 0 : -1;
  bool lockSeen = false;
  int probe = open(to, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (probe >= 0) {
    struct flock asked {};
    asked.l_type = F_WRLCK;
    asked.l_whence = SEEK_SET;
    lockSeen = fstat(probe, &named) == 0 && SameEntry(held, named) &&
               fcntl(probe, F_OFD_GETLK, &asked) == 0 &&
               asked.l_type != F_UNLCK;
    close(probe);
  }
  if (lockSeen) {
    unlink(from);
    return 1;
  }
  unlink(to);
  NoteLinksWithoutLocks(held.st_dev);
  errno = EOPNOTSUPP;
  return -1;
}

void Attach(File* stream, int fd) {
  AttachStream(stream, fd, true);
  stream->held = true;
  stream->followsLinks = false;
}

}  // namespace

bool SeamCreateHeld(const char* name, CodePage, File* stream,
                    bool* alreadyExists, bool* locked) {
  char folder[4096];
  if (!FolderOf(name, folder)) return false;
  // Made unnamed in its folder, locked, and only then given its name, so
  // that no other run ever finds it there unlocked. A run killed before
  // the name is given leaves nothing.
  int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    LockStatus status = LockDescription(fd, F_WRLCK);
    char unnamed[64];
    std::snprintf(unnamed, sizeof unnamed, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, unnamed, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
      Attach(stream, fd);
      *locked = status == LockStatus::kHeld;
      return true;
    }
    int error = errno;
    close(fd);
    if (error == EEXIST) {
      *alreadyExists = true;
      errno = error;
      return false;
    }
  }
  // Where the file system makes no unnamed files (exFAT, NTFS through FUSE,
  // network shares), or there is no /proc: made under a name of the run's
  // own, locked, then given its name.
  char privateName[4096];
  if (PrivateNameBeside(folder, privateName)) {
    fd = open(privateName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      LockStatus status = LockDescription(fd, F_WRLCK);
      int named = NameWithoutReplacing(fd, privateName, name);
      int error = errno;
      if (named == 1) {
        Attach(stream, fd);
        *locked = status == LockStatus::kHeld;
        return true;
      }
      unlink(privateName);
      close(fd);
      if (named == 0) {
        *alreadyExists = true;
        errno = EEXIST;
        return false;
      }
      errno = error;
    }
  }
  // Where it can be neither renamed without replacing nor linked (FAT,
  // exFAT): made under its name and locked at once. Another run that meets
  // it empty and unheld meanwhile waits a moment before it judges it.
  fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *alreadyExists = errno == EEXIST;
    return false;
  }
  // Another run that took the new file's lock first finds it empty, lets
  // go and waits for it (kLockOnOurNewFile).
  LockStatus status = LockDescription(fd, F_WRLCK);
  for (Wait wait(kLockOnOurNewFile);
       status == LockStatus::kHeldElsewhere && wait.Pause();) {
    status = LockDescription(fd, F_WRLCK);
  }
  struct stat opened, now;
  bool stillNamed = status != LockStatus::kHeldElsewhere &&
                    fstat(fd, &opened) == 0 && lstat(name, &now) == 0 &&
                    SameEntry(opened, now);
  if (!stillNamed) {
    // Another run holds it, or took it for a left-over and deleted it: this
    // create is no success, and what stands under the name is not ours.
    close(fd);
    *alreadyExists = true;
    errno = EEXIST;
    return false;
  }
  Attach(stream, fd);
  *locked = status == LockStatus::kHeld;
  return true;
}

NameCheck SeamNameLeadsTo(const char* name, CodePage, File* file) {
  struct stat now, opened;
  if (LookAt(name, file->followsLinks, &now) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? NameCheck::kElsewhere
                                               : NameCheck::kUnknown;
  }
  if (fstat(Descriptor(file), &opened) != 0) return NameCheck::kUnknown;
  return SameEntry(opened, now) ? NameCheck::kLeadsToIt : NameCheck::kElsewhere;
}

bool SeamRemoveHeld(const char* name, CodePage, File* file) {
  // POSIX deletes only by name: the name is looked at first, and deleted
  // only where it still leads to this file. No other run can put another
  // file there meanwhile, since none replaces a name.
  struct stat now, opened;
  bool removed = false;
  int error = 0;
  if (lstat(name, &now) != 0) {
    // Gone already: nothing of this name is this file.
    removed = errno == ENOENT;
    error = errno;
  } else if (fstat(Descriptor(file), &opened) == 0 && SameEntry(opened, now)) {
    removed = unlink(name) == 0;
    error = errno;
  }
  close(Descriptor(file));
  errno = removed ? 0 : error;
  return removed;
}

