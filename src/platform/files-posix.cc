// The file seam on POSIX systems: descriptors, and positioned transfers
// that leave the descriptor's own offset alone; the folder listing, the
// clock. Names are bytes in the locale's character set, handed to the
// system as they are. The files a run holds are in held_files-posix.cc.
#include "platform/files-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void CloseAfterFailure(int fd) {
  int error = errno;
  close(fd);
  errno = error;
}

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

bool SeamOpenForReading(const char* name, CodePage, std::intptr_t* handle) {
  int fd = OpenRegular(name, O_RDONLY);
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

EntryKind SeamInspect(const char* name, CodePage) {
  // lstat: a link is not followed, so what it points to is never touched.
  struct stat status;
  if (lstat(name, &status) != 0) {
    return errno == ENOENT ? EntryKind::kMissing : EntryKind::kOther;
  }
  return S_ISREG(status.st_mode) ? EntryKind::kRegularFile : EntryKind::kOther;
}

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

bool SeamStamp(File* file, FileStamp* stamp) {
  struct stat status;
  if (fstat(Descriptor(file), &status) != 0) return false;
  stamp->volume = static_cast<std::uint64_t>(status.st_dev);
  stamp->index = static_cast<std::uint64_t>(status.st_ino);
  stamp->size = status.st_size;
  stamp->modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) *
                        1000000000 + status.st_mtim.tv_nsec;
  stamp->changed = static_cast<std::int64_t>(status.st_ctim.tv_sec) *
                       1000000000 + status.st_ctim.tv_nsec;
  return true;
}

bool SeamTruncate(File* file) { return ftruncate(Descriptor(file), 0) == 0; }

bool SeamReadFromDisk(File* file) {
  // The pages are clean once synced, and dropped; the next reads come from
  // the disk. Where the system keeps no such pages (tmpfs), nothing
  // changes, and nothing needs to.
  posix_fadvise(Descriptor(file), 0, 0, POSIX_FADV_DONTNEED);
  return true;
}

namespace {

// What stands under a listed entry: its type as the folder gives it, and
// where the file system does not, the entry itself asked, never the file a
// link leads to.
EntryKind KindOfEntry(DIR* listing, const struct dirent* entry) {
  if (entry->d_type == DT_REG) return EntryKind::kRegularFile;
  if (entry->d_type != DT_UNKNOWN) return EntryKind::kOther;
  struct stat status;
  if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? EntryKind::kMissing : EntryKind::kOther;
  }
  return S_ISREG(status.st_mode) ? EntryKind::kRegularFile : EntryKind::kOther;
}

}  // namespace

// A folder's entries: their names are bytes in the locale's character set
// already.
bool SeamListFolder(const char* folder, CodePage, FolderEntryVisitor visit,
                    void* context) {
  DIR* listing = opendir(folder[0] == '\0' ? "." : folder);
  if (listing == nullptr) return false;
  bool whole = true;
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(listing);
    if (entry == nullptr) {
      whole = errno == 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    if (!visit(entry->d_name, KindOfEntry(listing, entry), context)) break;
  }
  // The failed read's errno outlives the close.
  int error = errno;
  bool closed = closedir(listing) == 0;
  if (closed) errno = error;
  return closed && whole;
}

std::int64_t SeamNowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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
