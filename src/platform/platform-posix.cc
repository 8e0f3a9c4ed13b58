// The console and files on POSIX systems.
#include "platform/platform.h"

#include "platform/console-stdio.h"
#include "platform/file-streams.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set when standard output is a terminal that shows another character set
// than Shift_JIS; files and pipes get the bytes as they stand.
iconv_t gTextConverter = reinterpret_cast<iconv_t>(-1);

bool IsShiftJisCharset(const char* charset) {
  static const char* const kNames[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS",
                                       "CP932",     "MS932",     "WINDOWS-31J"};
  for (const char* name : kNames) {
    if (strcasecmp(charset, name) == 0) return true;
  }
  return false;
}

bool IsBlank(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

namespace {

int Descriptor(File* file) { return static_cast<int>(file->handle); }

}  // namespace

// pread and pwrite leave the descriptor's own offset alone.
std::int64_t SystemReadAt(File* file, void* into, std::size_t size,
                          std::int64_t offset) {
  ssize_t got;
  do {
    got = pread(Descriptor(file), into, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

std::int64_t SystemWriteAt(File* file, const void* from, std::size_t size,
                           std::int64_t offset) {
  ssize_t wrote;
  do {
    wrote = pwrite(Descriptor(file), from, size, static_cast<off_t>(offset));
  } while (wrote < 0 && errno == EINTR);
  return wrote;
}

namespace {

File* Attach(File* stream, int fd, bool writing) {
  if (fd < 0) return nullptr;
  return AttachStream(stream, fd, writing);
}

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

class PosixFileSystem : public FileSystem {
 public:
  File* OpenForReading(const char* name) override {
    File* stream = FreeStream();
    if (stream == nullptr) return nullptr;
    return Attach(stream, OpenRegular(name, O_RDONLY), false);
  }

  File* CreateNew(const char* name, bool* alreadyExists) override {
    *alreadyExists = false;
    File* stream = FreeStream();
    if (stream == nullptr) return nullptr;
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) *alreadyExists = (errno == EEXIST);
    return Attach(stream, fd, true);
  }

  File* OpenTruncated(const char* name) override {
    File* stream = FreeStream();
    if (stream == nullptr) return nullptr;
    return Attach(stream, OpenRegular(name, O_WRONLY | O_CREAT | O_TRUNC), true);
  }

  bool Seek(File* file, std::int64_t offset) override {
    return SeekStream(file, offset);
  }

  bool SeekToEnd(File* file, std::int64_t* size) override {
    struct stat status;
    if (!FlushStream(file) || fstat(Descriptor(file), &status) != 0) {
      return false;
    }
    file->position = status.st_size;
    *size = status.st_size;
    return true;
  }

  std::size_t Read(File* file, void* into, std::size_t size) override {
    return ReadStream(file, into, size);
  }

  bool Write(File* file, const void* from, std::size_t size) override {
    return WriteStream(file, from, size);
  }

  bool SyncToDisk(File* file) override {
    return !file->failed && FlushStream(file) && fsync(Descriptor(file)) == 0;
  }

  bool Close(File* file) override {
    bool written = !file->failed && FlushStream(file);
    bool closed = close(Descriptor(file)) == 0;
    ReleaseStream(file);
    return written && closed;
  }

  bool Remove(const char* name) override { return unlink(name) == 0; }

  EntryKind Inspect(const char* name) override {
    // lstat: a link is not followed, so what it points to is never touched.
    struct stat status;
    if (lstat(name, &status) != 0) {
      return errno == ENOENT ? EntryKind::kMissing : EntryKind::kOther;
    }
    return S_ISREG(status.st_mode) ? EntryKind::kRegularFile
                                   : EntryKind::kOther;
  }

  bool SameFile(File* first, File* second, bool* same) override {
    struct stat one, other;
    if (fstat(Descriptor(first), &one) != 0 ||
        fstat(Descriptor(second), &other) != 0) {
      return false;
    }
    *same = one.st_dev == other.st_dev && one.st_ino == other.st_ino;
    return true;
  }

  bool SyncFolderOf(const char* name) override {
    // The folder is everything up to the last slash; a bare name lies in
    // the current directory.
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
};

}  // namespace

void ConsoleStart() {
  // The locale's character set is the one names are typed in.
  std::setlocale(LC_CTYPE, "");
  if (!isatty(STDOUT_FILENO)) return;
  const char* charset = nl_langinfo(CODESET);
  if (charset == nullptr || IsShiftJisCharset(charset)) return;
  gTextConverter = iconv_open(charset, "CP932");
}

void ConsoleWriteText(const char* shiftJis, std::size_t size) {
  if (gTextConverter != reinterpret_cast<iconv_t>(-1)) {
    // Every text is one short line; four output bytes per input byte is
    // more than any character set needs for it.
    char converted[1024];
    char* in = const_cast<char*>(shiftJis);
    std::size_t inLeft = size;
    char* out = converted;
    std::size_t outLeft = sizeof converted;
    iconv(gTextConverter, nullptr, nullptr, nullptr, nullptr);
    if (size * 4 <= sizeof converted &&
        iconv(gTextConverter, &in, &inLeft, &out, &outLeft) !=
            static_cast<std::size_t>(-1)) {
      std::fwrite(converted, 1, sizeof converted - outLeft, stdout);
      return;
    }
    // A character set that cannot show the text gets the bytes unchanged.
  }
  std::fwrite(shiftJis, 1, size, stdout);
}

void ConsoleWriteName(const char* name) { std::fputs(name, stdout); }

int ConsoleReadLineByte() {
  std::fflush(stdout);
  return StdinLineByte();
}

void ConsoleWaitForKey() {
  std::fflush(stdout);
  // Read straight from the descriptor: whatever the path entry's stream has
  // buffered already is not the answer to this wait.
  unsigned char waitBuffer[64];
  for (;;) {
    ssize_t got = read(STDIN_FILENO, waitBuffer, sizeof waitBuffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t i = 0; i < got; ++i) {
      if (!IsBlank(waitBuffer[i])) return;
    }
  }
}

int CharacterStart(const char* name, int end) {
  // Characters are only found walking forward from the start of the name.
  std::mblen(nullptr, 0);
  int start = 0;
  while (start < end) {
    int length = std::mblen(name + start, static_cast<std::size_t>(end - start));
    if (length <= 0) return end - 1;
    if (start + length == end) return start;
    start += length;
  }
  return end - 1;
}

bool IsPathSeparator(char c) { return c == '/'; }

bool DroppedPathsAreShellQuoted() { return true; }

FileSystem& SystemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}
