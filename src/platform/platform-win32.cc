// The console and files on Windows.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Shift_JIS, which the texts are written in.
constexpr UINT kShiftJisCodePage = 932;

// Set when standard output is a console showing another code page than
// 932: the texts then go out as UTF-16 through WriteConsoleW. Files and
// pipes, and a console on code page 932, get the bytes as they stand.
bool gWideConsole = false;

FILE* Stream(File* file) { return reinterpret_cast<FILE*>(file); }
File* AsFile(FILE* stream) { return reinterpret_cast<File*>(stream); }

bool IsBlank(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool IsConsole(DWORD standardHandle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

// Typed names arrive in the console's input code page; with standard input
// redirected there is no console to ask, and names are in the ANSI one.
UINT NameCodePage() {
  return IsConsole(STD_INPUT_HANDLE) ? GetConsoleCP() : CP_ACP;
}

// Converts bytes in a code page to UTF-16 in a buffer of the caller's;
// returns the number of characters, 0 if they do not fit or do not convert.
int Widen(UINT codePage, const char* bytes, int size, wchar_t* wide,
          int capacity) {
  if (size == 0) return 0;
  return MultiByteToWideChar(codePage, 0, bytes, size, wide, capacity);
}

void WriteWide(const wchar_t* text, int length) {
  DWORD written = 0;
  WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), text,
                static_cast<DWORD>(length), &written, nullptr);
}

// A typed name is at most 511 bytes, never more UTF-16 characters.
constexpr int kWideNameCapacity = 1024;

// Opens files by their UTF-16 names, so that a name outside the ANSI code
// page is found as typed.
bool WideName(const char* name, wchar_t (&wide)[kWideNameCapacity]) {
  int length = static_cast<int>(std::strlen(name));
  if (length == 0 || length >= kWideNameCapacity) return false;
  int converted = MultiByteToWideChar(NameCodePage(), MB_ERR_INVALID_CHARS,
                                      name, length, wide, kWideNameCapacity - 1);
  if (converted <= 0) return false;
  wide[converted] = L'\0';
  return true;
}

class Win32FileSystem : public FileSystem {
 public:
  File* OpenForReading(const char* name) override {
    wchar_t wide[kWideNameCapacity];
    if (!WideName(name, wide)) return nullptr;
    return AsFile(_wfopen(wide, L"rb"));
  }

  File* CreateNew(const char* name, bool* alreadyExists) override {
    *alreadyExists = false;
    wchar_t wide[kWideNameCapacity];
    if (!WideName(name, wide)) return nullptr;
    int fd = -1;
    errno_t error =
        _wsopen_s(&fd, wide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                  _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (error != 0) {
      *alreadyExists = (error == EEXIST);
      return nullptr;
    }
    FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
      // We made it a moment ago and it is empty: take it away again.
      _close(fd);
      _wremove(wide);
    }
    return AsFile(stream);
  }

  File* OpenTruncated(const char* name) override {
    wchar_t wide[kWideNameCapacity];
    if (!WideName(name, wide)) return nullptr;
    return AsFile(_wfopen(wide, L"wb"));
  }

  bool Seek(File* file, std::int64_t offset) override {
    return _fseeki64(Stream(file), offset, SEEK_SET) == 0;
  }

  bool SeekToEnd(File* file, std::int64_t* size) override {
    if (_fseeki64(Stream(file), 0, SEEK_END) != 0) return false;
    __int64 end = _ftelli64(Stream(file));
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
    return _commit(_fileno(Stream(file))) == 0;
  }

  bool Close(File* file) override { return std::fclose(Stream(file)) == 0; }

  bool Remove(const char* name) override {
    wchar_t wide[kWideNameCapacity];
    return WideName(name, wide) && _wremove(wide) == 0;
  }

  EntryKind Inspect(const char* name) override {
    wchar_t wide[kWideNameCapacity];
    if (!WideName(name, wide)) return EntryKind::kOther;
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                 ? EntryKind::kMissing
                 : EntryKind::kOther;
    }
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY |
                          FILE_ATTRIBUTE_REPARSE_POINT)) == 0
               ? EntryKind::kRegularFile
               : EntryKind::kOther;
  }

  bool SameFile(File* first, File* second, bool* same) override {
    BY_HANDLE_FILE_INFORMATION one, other;
    HANDLE a = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(Stream(first))));
    HANDLE b = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(Stream(second))));
    if (!GetFileInformationByHandle(a, &one) ||
        !GetFileInformationByHandle(b, &other)) {
      return false;
    }
    *same = one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
            one.nFileIndexHigh == other.nFileIndexHigh &&
            one.nFileIndexLow == other.nFileIndexLow;
    return true;
  }

  // NTFS records a new file's name in its own journal; flushing the file
  // is all Windows offers and all it needs.
  bool SyncFolderOf(const char*) override { return true; }
};

}  // namespace

void ConsoleStart() {
  _setmode(_fileno(stdin), _O_TEXT);
  _setmode(_fileno(stdout), _O_TEXT);
  gWideConsole =
      IsConsole(STD_OUTPUT_HANDLE) && GetConsoleOutputCP() != kShiftJisCodePage;
}

void ConsoleWriteText(const char* shiftJis, std::size_t size) {
  if (gWideConsole) {
    wchar_t wide[512];
    int length = Widen(kShiftJisCodePage, shiftJis, static_cast<int>(size),
                       wide, 512);
    if (length > 0) {
      std::fflush(stdout);
      WriteWide(wide, length);
      return;
    }
  }
  std::fwrite(shiftJis, 1, size, stdout);
}

void ConsoleWriteName(const char* name) {
  if (gWideConsole) {
    wchar_t wide[kWideNameCapacity];
    int length = Widen(NameCodePage(), name, static_cast<int>(std::strlen(name)),
                       wide, kWideNameCapacity);
    if (length > 0) {
      std::fflush(stdout);
      WriteWide(wide, length);
      return;
    }
  }
  std::fputs(name, stdout);
}

void ConsoleWaitForKey() {
  std::fflush(stdout);
  // Read below the stream: whatever it has buffered already is not the
  // answer to this wait.
  unsigned char waitBuffer[64];
  for (;;) {
    int got = _read(_fileno(stdin), waitBuffer, sizeof waitBuffer);
    if (got <= 0) return;
    for (int i = 0; i < got; ++i) {
      if (!IsBlank(waitBuffer[i])) return;
    }
  }
}

int CharacterStart(const char*, int end) { return end - 1; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

bool DroppedPathsAreShellQuoted() { return false; }

FileSystem& SystemFileSystem() {
  static Win32FileSystem fileSystem;
  return fileSystem;
}
