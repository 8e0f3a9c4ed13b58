// The console and files on POSIX systems.
#include "platform/platform.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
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

FILE* Stream(File* file) { return reinterpret_cast<FILE*>(file); }
File* AsFile(FILE* stream) { return reinterpret_cast<File*>(stream); }

bool IsBlank(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

class PosixFileSystem : public FileSystem {
 public:
  File* OpenForReading(const char* name) override {
    return AsFile(std::fopen(name, "rb"));
  }

  File* CreateNew(const char* name, bool* alreadyExists) override {
    *alreadyExists = false;
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      *alreadyExists = (errno == EEXIST);
      return nullptr;
    }
    FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
      // We made it a moment ago and it is empty: take it away again.
      close(fd);
      unlink(name);
    }
    return AsFile(stream);
  }

  File* OpenTruncated(const char* name) override {
    return AsFile(std::fopen(name, "wb"));
  }

  bool Seek(File* file, std::int64_t offset) override {
    return fseeko(Stream(file), static_cast<off_t>(offset), SEEK_SET) == 0;
  }

  bool SeekToEnd(File* file, std::int64_t* size) override {
    if (fseeko(Stream(file), 0, SEEK_END) != 0) return false;
    off_t end = ftello(Stream(file));
    if (end < 0) return false;
    *size = end;
    return true;
  }

  std::size_t Read(File* file, void* into, std::size_t size) override {
    return std::fread(into, 1, size, Stream(file));
  }

  bool Write(File* file, const void* from, std::size_t size) override {
    return std::fwrite(from, 1, size, Stream(file)) == size;
  }

  bool SyncToDisk(File* file) override {
    if (std::fflush(Stream(file)) != 0) return false;
    return fsync(fileno(Stream(file))) == 0;
  }

  bool Close(File* file) override { return std::fclose(Stream(file)) == 0; }

  bool Remove(const char* name) override { return unlink(name) == 0; }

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
  if (!isatty(STDOUT_FILENO)) return;
  std::setlocale(LC_CTYPE, "");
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

void ConsoleEndLine() {
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int ConsoleReadLineByte() {
  std::fflush(stdout);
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

FileSystem& SystemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}
