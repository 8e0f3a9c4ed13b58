// The console and files on POSIX systems.
#include "platform/platform.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Streams of our own in place of stdio's. The ladder seeks before every
// block, and stdio turns each seek into system calls of its own (a flush,
// an lseek, a fresh read of its small buffer) even when the position does
// not change. These read and write through large buffers that live as long
// as the program, with pread and pwrite at the stream's own position, so a
// seek costs nothing until the bytes are not in the buffer.
constexpr std::size_t kStreamBufferBytes = 256 * 1024;
// The repair has at most two files open at once.
constexpr int kStreamSlots = 4;

}  // namespace

struct File {
  bool inUse;
  int fd;
  bool writing;               // the buffer holds bytes to write, not read ahead
  bool failed;                // buffered bytes could not be written
  std::int64_t position;      // where the next read or write goes
  std::int64_t bufferStart;   // the file offset of buffer[0]
  std::size_t bufferFill;     // bytes read ahead, or waiting to be written
  unsigned char buffer[kStreamBufferBytes];
};

namespace {

File gStreams[kStreamSlots];

File* FreeStream() {
  for (File& stream : gStreams) {
    if (!stream.inUse) return &stream;
  }
  return nullptr;
}

File* Attach(File* stream, int fd, bool writing) {
  if (fd < 0) return nullptr;
  stream->inUse = true;
  stream->fd = fd;
  stream->writing = writing;
  stream->failed = false;
  stream->position = 0;
  stream->bufferStart = 0;
  stream->bufferFill = 0;
  return stream;
}

// Writes out what is waiting in the buffer of a stream opened for writing;
// a stream opened for reading keeps what it has read ahead.
bool Flush(File* file) {
  if (!file->writing) return true;
  std::size_t done = 0;
  while (done < file->bufferFill) {
    ssize_t wrote = pwrite(file->fd, file->buffer + done,
                           file->bufferFill - done,
                           static_cast<off_t>(file->bufferStart) +
                               static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      file->failed = true;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  file->bufferFill = 0;
  return true;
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
    if (offset < 0) return false;
    file->position = offset;
    return true;
  }

  bool SeekToEnd(File* file, std::int64_t* size) override {
    struct stat status;
    if (!Flush(file) || fstat(file->fd, &status) != 0) return false;
    file->position = status.st_size;
    *size = status.st_size;
    return true;
  }

  std::size_t Read(File* file, void* into, std::size_t size) override {
    if (file->writing) return 0;
    unsigned char* out = static_cast<unsigned char*>(into);
    std::size_t copied = 0;
    while (copied < size) {
      std::int64_t bufferEnd =
          file->bufferStart + static_cast<std::int64_t>(file->bufferFill);
      if (file->position >= file->bufferStart && file->position < bufferEnd) {
        std::size_t from =
            static_cast<std::size_t>(file->position - file->bufferStart);
        std::size_t count = std::min(size - copied, file->bufferFill - from);
        std::memcpy(out + copied, file->buffer + from, count);
        copied += count;
        file->position += static_cast<std::int64_t>(count);
        continue;
      }
      ssize_t got;
      do {
        got = pread(file->fd, file->buffer, sizeof file->buffer,
                    static_cast<off_t>(file->position));
      } while (got < 0 && errno == EINTR);
      file->bufferStart = file->position;
      file->bufferFill = got > 0 ? static_cast<std::size_t>(got) : 0;
      if (got <= 0) break;  // the end of the file, or an error
    }
    return copied;
  }

  bool Write(File* file, const void* from, std::size_t size) override {
    if (!file->writing || file->failed) return false;
    std::int64_t bufferEnd =
        file->bufferStart + static_cast<std::int64_t>(file->bufferFill);
    if (file->bufferFill > 0 && file->position != bufferEnd && !Flush(file)) {
      return false;
    }
    if (file->bufferFill == 0) file->bufferStart = file->position;
    const unsigned char* in = static_cast<const unsigned char*>(from);
    while (size > 0) {
      std::size_t count = std::min(size, sizeof file->buffer - file->bufferFill);
      std::memcpy(file->buffer + file->bufferFill, in, count);
      file->bufferFill += count;
      file->position += static_cast<std::int64_t>(count);
      in += count;
      size -= count;
      if (file->bufferFill == sizeof file->buffer) {
        if (!Flush(file)) return false;
        file->bufferStart = file->position;
      }
    }
    return true;
  }

  bool SyncToDisk(File* file) override {
    return !file->failed && Flush(file) && fsync(file->fd) == 0;
  }

  bool Close(File* file) override {
    bool written = !file->failed && Flush(file);
    bool closed = close(file->fd) == 0;
    file->inUse = false;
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
    if (fstat(first->fd, &one) != 0 || fstat(second->fd, &other) != 0) {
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
  // A CR right before a LF is part of the one newline, as Windows text
  // mode has it.
  int c = std::getc(stdin);
  if (c == EOF) return kEndOfInput;
  if (c == '\r') {
    int next = std::getc(stdin);
    if (next == '\n') return '\n';
    if (next != EOF) std::ungetc(next, stdin);
  }
  return c;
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
