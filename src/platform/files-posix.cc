// The file seam on POSIX systems: descriptors, and positioned transfers
// that leave the descriptor's own offset alone. Names are bytes in the
// locale's character set, handed to the system as they are.
#include "platform/file-seam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int Descriptor(File* file) { return static_cast<int>(file->handle); }

// Opens without blocking (a FIFO would wait for a peer for ever), keeps
// only a regular file, then makes its descriptor blocking again.
int OpenRegular(const char* name, int flags) {
  int fd = open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat status;
  int fileFlags = fcntl(fd, F_GETFL);
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || fileFlags < 0 ||
      fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
    close(fd);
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
        close(fd);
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

bool SeamSyncFolderOf(const char* name, CodePage) {
  // The folder is everything up to the last slash; a bare name lies in the
  // current directory.
  char folder[4096];
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::strcpy(folder, ".");
  } else if (slash == name) {
    std::strcpy(folder, "/");
  } else {
    std::size_t length = static_cast<std::size_t>(slash - name);
    if (length >= sizeof folder) return false;
    std::memcpy(folder, name, length);
    folder[length] = '\0';
  }
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  return close(fd) == 0 && synced;
}
