// The console and files on Windows.
#include "platform/platform.h"

#include "platform/console-stdio.h"
#include "platform/file-streams.h"
#include "platform/line_measure.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// Shift_JIS, which the texts are written in.
constexpr UINT kShiftJisCodePage = 932;

// Set when standard output is a console: every text then goes out as UTF-16
// through WriteConsoleW, which the console shows whatever its code page.
// Files and pipes get the Shift_JIS bytes as they stand.
bool gConsoleOutput = false;

// Set when standard input is a console: lines are then read as UTF-16 with
// ReadConsoleW and stored as UTF-8, so that every name is typed as it is.
bool gConsoleInput = false;

// The code page typed names are stored in; 0 for the ANSI one.
UINT gNameCodePage = 0;

bool IsBlank(unsigned c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool IsConsole(DWORD standardHandle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

UINT NameCodePage() { return gNameCodePage != 0 ? gNameCodePage : GetACP(); }

// Converts bytes in a code page to UTF-16 in a buffer of the caller's;
// returns the number of characters, 0 if they do not fit or do not convert.
int Widen(UINT codePage, const char* bytes, int size, wchar_t* wide,
          int capacity) {
  if (size == 0) return 0;
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, wide,
                             capacity);
}

// A typed name is kept in at most 1535 bytes (three UTF-8 bytes for each
// byte it takes in the console's code page), and takes at most 511 bytes in
// that code page, never more UTF-16 characters.
constexpr int kNameByteCapacity = 1536;
constexpr int kWideNameCapacity = 1024;

// The Windows file functions refuse a full path of this many characters or
// more unless it is given in its \\?\ form.
constexpr int kShortPathLimit = MAX_PATH;

// Opens files by their UTF-16 names, so that a name outside the ANSI code
// page is found as typed, and a long one by its \\?\ form.
bool WideName(const char* name, wchar_t (&wide)[kWideNameCapacity]) {
  int length = static_cast<int>(std::strlen(name));
  if (length == 0 || length >= kNameByteCapacity) return false;
  int converted = Widen(NameCodePage(), name, length, wide,
                        kWideNameCapacity - 1);
  if (converted <= 0) return false;
  wide[converted] = L'\0';
  wchar_t full[kWideNameCapacity];
  DWORD fullLength = GetFullPathNameW(wide, kWideNameCapacity, full, nullptr);
  // A full path beyond our buffer is left to the system to refuse.
  if (fullLength < static_cast<DWORD>(kShortPathLimit) ||
      fullLength >= static_cast<DWORD>(kWideNameCapacity)) {
    return true;
  }
  return ExtendedLengthPath(full, wide, kWideNameCapacity) > 0;
}

// Whether the last component of a name is one that Windows takes for a
// device in every folder, with any extension and any case: "nul.zera" is
// the NUL device and "Con.txt" the console, never files. The component
// follows the last separator, or a drive's colon; the device part of it
// ends at the first dot or colon, less trailing blanks.
bool IsDeviceName(const wchar_t* name) {
  const wchar_t* last = name;
  if (name[0] != L'\0' && name[1] == L':') last = name + 2;
  for (const wchar_t* c = last; *c != L'\0'; ++c) {
    if (*c == L'\\' || *c == L'/') last = c + 1;
  }
  int length = 0;
  while (last[length] != L'\0' && last[length] != L'.' &&
         last[length] != L':') {
    ++length;
  }
  while (length > 0 && last[length - 1] == L' ') --length;
  wchar_t base[8];
  if (length < 3 || length > 7) return false;
  for (int i = 0; i < length; ++i) {
    wchar_t c = last[i];
    base[i] = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  }
  base[length] = L'\0';
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL",
                                            L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices) {
    if (std::wcscmp(base, device) == 0) return true;
  }
  // COM1 to COM9 and LPT1 to LPT9; newer Windows also takes superscript
  // one, two and three for the digit.
  if (length == 4 && (std::wcsncmp(base, L"COM", 3) == 0 ||
                      std::wcsncmp(base, L"LPT", 3) == 0)) {
    wchar_t digit = base[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00b9' ||
           digit == L'\u00b2' || digit == L'\u00b3';
  }
  return false;
}

HANDLE Handle(File* file) { return reinterpret_cast<HANDLE>(file->handle); }

// Every file is opened sharing only reading: while the tool reads or
// rewrites a file, players may read it but no other program may write it,
// and a file that another program has open for writing is not opened.
// Reading the attributes is asked for too, which the regular-file check
// and the size need on a handle opened for writing.
HANDLE OpenHandle(const wchar_t* name, DWORD access, DWORD disposition) {
  return CreateFileW(name, access | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                     nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A file on disk, and no folder: no console, pipe or other device.
bool IsRegularFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileType(handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

File* Attach(File* stream, HANDLE handle, bool writing) {
  return AttachStream(stream, reinterpret_cast<std::intptr_t>(handle), writing);
}

// One transfer is at most one stream buffer, far below a DWORD's range.
DWORD TransferSize(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, kStreamBufferBytes));
}

// Puts the handle's file pointer at the offset, unless it stands there
// already, as it does when a stream reads or writes on from its last
// transfer. A transfer at an OVERLAPPED offset would need no pointer at
// all, but under Wine each one also moves the pointer and posts a
// completion through the Wine server: six system calls where a transfer
// that follows on makes one.
bool MoveHandleTo(File* file, std::int64_t offset) {
  if (file->handlePosition == offset) return true;
  LARGE_INTEGER to;
  to.QuadPart = offset;
  if (!SetFilePointerEx(Handle(file), to, nullptr, FILE_BEGIN)) {
    file->handlePosition = -1;
    return false;
  }
  file->handlePosition = offset;
  return true;
}

class Win32FileSystem : public FileSystem {
 public:
  File* OpenForReading(const char* name) override {
    File* stream = FreeStream();
    wchar_t wide[kWideNameCapacity];
    if (stream == nullptr || !WideName(name, wide) || IsDeviceName(wide)) {
      return nullptr;
    }
    HANDLE handle = OpenHandle(wide, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (!IsRegularFile(handle)) {
      CloseHandle(handle);
      return nullptr;
    }
    return Attach(stream, handle, false);
  }

  File* CreateNew(const char* name, bool* alreadyExists) override {
    *alreadyExists = false;
    File* stream = FreeStream();
    wchar_t wide[kWideNameCapacity];
    if (stream == nullptr || !WideName(name, wide)) return nullptr;
    // A device name stands in every folder: it counts as an entry that
    // exists, and is never opened.
    if (IsDeviceName(wide)) {
      *alreadyExists = true;
      return nullptr;
    }
    HANDLE handle = OpenHandle(wide, GENERIC_WRITE, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      // A folder of that name is refused as access denied, not as existing.
      *alreadyExists = error == ERROR_FILE_EXISTS ||
                       error == ERROR_ALREADY_EXISTS ||
                       GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
      return nullptr;
    }
    // A name in a device's own namespace (\\.\pipe\...) opens no new file.
    if (!IsRegularFile(handle)) {
      CloseHandle(handle);
      *alreadyExists = true;
      return nullptr;
    }
    return Attach(stream, handle, true);
  }

  File* OpenTruncated(const char* name) override {
    File* stream = FreeStream();
    wchar_t wide[kWideNameCapacity];
    if (stream == nullptr || !WideName(name, wide) || IsDeviceName(wide)) {
      return nullptr;
    }
    // Opened as it is and truncated only once it is known to be a regular
    // file; truncating keeps the file's attributes and other streams, which
    // creating it anew would replace.
    HANDLE handle = OpenHandle(wide, GENERIC_WRITE, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (!IsRegularFile(handle) || !SetEndOfFile(handle)) {
      CloseHandle(handle);
      return nullptr;
    }
    return Attach(stream, handle, true);
  }

  bool Seek(File* file, std::int64_t offset) override {
    return SeekStream(file, offset);
  }

  bool SeekToEnd(File* file, std::int64_t* size) override {
    LARGE_INTEGER end;
    if (!FlushStream(file) || !GetFileSizeEx(Handle(file), &end)) return false;
    file->position = end.QuadPart;
    *size = end.QuadPart;
    return true;
  }

  std::size_t Read(File* file, void* into, std::size_t size) override {
    return ReadStream(file, into, size);
  }

  bool Write(File* file, const void* from, std::size_t size) override {
    return WriteStream(file, from, size);
  }

  bool SyncToDisk(File* file) override {
    return !file->failed && FlushStream(file) &&
           FlushFileBuffers(Handle(file)) != 0;
  }

  bool Close(File* file) override {
    bool written = !file->failed && FlushStream(file);
    bool closed = CloseHandle(Handle(file)) != 0;
    ReleaseStream(file);
    return written && closed;
  }

  bool Remove(const char* name) override {
    wchar_t wide[kWideNameCapacity];
    return WideName(name, wide) && !IsDeviceName(wide) &&
           DeleteFileW(wide) != 0;
  }

  EntryKind Inspect(const char* name) override {
    wchar_t wide[kWideNameCapacity];
    if (!WideName(name, wide) || IsDeviceName(wide)) return EntryKind::kOther;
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
    if (!GetFileInformationByHandle(Handle(first), &one) ||
        !GetFileInformationByHandle(Handle(second), &other)) {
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

std::int64_t SystemReadAt(File* file, void* into, std::size_t size,
                          std::int64_t offset) {
  DWORD got = 0;
  if (!MoveHandleTo(file, offset) ||
      !ReadFile(Handle(file), into, TransferSize(size), &got, nullptr)) {
    file->handlePosition = -1;
    return -1;
  }
  file->handlePosition += got;
  return got;
}

std::int64_t SystemWriteAt(File* file, const void* from, std::size_t size,
                           std::int64_t offset) {
  DWORD wrote = 0;
  if (!MoveHandleTo(file, offset) ||
      !WriteFile(Handle(file), from, TransferSize(size), &wrote, nullptr)) {
    file->handlePosition = -1;
    return -1;
  }
  file->handlePosition += wrote;
  return wrote;
}

namespace {

// The line typed on the console, as UTF-8: what one ReadConsoleW gave, and
// how much of it the path entry has taken.
constexpr int kConsoleReadChars = 256;
struct TypedLine {
  // Three UTF-8 bytes per UTF-16 character at most, four per pair.
  char bytes[(kConsoleReadChars + 1) * 3];
  int size;
  int next;
  // A high surrogate at the end of one read waits for its pair.
  wchar_t heldSurrogate;
  bool midLine;  // the last read ended inside a line longer than a read
};
TypedLine gTypedLine;

// Reads the next piece of the console's line; false at the end of input,
// or on a Ctrl+Z at the start of a line, the console's end of input as the
// runtime's text mode has it.
bool ReadConsolePiece() {
  for (;;) {
    wchar_t wide[kConsoleReadChars + 1];
    int length = 0;
    if (gTypedLine.heldSurrogate != 0) {
      wide[length++] = gTypedLine.heldSurrogate;
      gTypedLine.heldSurrogate = 0;
    }
    DWORD got = 0;
    if (!ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), wide + length,
                      kConsoleReadChars, &got, nullptr) ||
        got == 0) {
      return false;
    }
    if (length == 0 && !gTypedLine.midLine && wide[0] == 0x1A) return false;
    length += static_cast<int>(got);
    if (IS_HIGH_SURROGATE(wide[length - 1])) {
      gTypedLine.heldSurrogate = wide[--length];
      if (length == 0) continue;
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, gTypedLine.bytes,
                                   sizeof gTypedLine.bytes, nullptr, nullptr);
    if (size <= 0) return false;
    gTypedLine.size = size;
    gTypedLine.next = 0;
    gTypedLine.midLine = gTypedLine.bytes[size - 1] != '\n';
    return true;
  }
}

bool TypedByteWaiting() {
  return gTypedLine.next < gTypedLine.size || ReadConsolePiece();
}

int ConsoleLineByte() {
  if (!TypedByteWaiting()) return kEndOfInput;
  int c = static_cast<unsigned char>(gTypedLine.bytes[gTypedLine.next++]);
  // The console ends a line with CR LF: one newline.
  if (c == '\r' && TypedByteWaiting() &&
      gTypedLine.bytes[gTypedLine.next] == '\n') {
    ++gTypedLine.next;
    return '\n';
  }
  return c;
}

// Writes UTF-16 to the console; false unless all of it was written, with
// *anyWritten saying whether some was.
bool WriteWide(const wchar_t* text, int length, bool* anyWritten) {
  *anyWritten = false;
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  while (length > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(console, text, static_cast<DWORD>(length), &written,
                       nullptr) ||
        written == 0) {
      return false;
    }
    *anyWritten = true;
    text += written;
    length -= static_cast<int>(written);
  }
  return true;
}

// Shows bytes of a code page on the console. False, with nothing shown, if
// they do not convert or the console takes none of them; the caller then
// writes the bytes as they are.
bool ShowOnConsole(UINT codePage, const char* bytes, std::size_t size) {
  wchar_t wide[kWideNameCapacity];
  int length = Widen(codePage, bytes, static_cast<int>(size), wide,
                     kWideNameCapacity);
  if (length <= 0 || std::fflush(stdout) != 0) return false;
  bool anyWritten = false;
  return WriteWide(wide, length, &anyWritten) || anyWritten;
}

// Writes a name in another code page to a file or pipe in Shift_JIS, as
// the texts around it are; a character Shift_JIS lacks becomes '?'. False
// if the name does not convert.
bool WriteAsShiftJis(UINT codePage, const char* name, std::size_t size) {
  wchar_t wide[kWideNameCapacity];
  int length = Widen(codePage, name, static_cast<int>(size), wide,
                     kWideNameCapacity);
  if (length <= 0) return false;
  char shiftJis[kWideNameCapacity * 2];
  int converted =
      WideCharToMultiByte(kShiftJisCodePage, WC_NO_BEST_FIT_CHARS, wide, length,
                          shiftJis, sizeof shiftJis, nullptr, nullptr);
  if (converted <= 0) return false;
  std::fwrite(shiftJis, 1, static_cast<std::size_t>(converted), stdout);
  return true;
}

// How many bytes the character that begins with this byte takes in a code
// page whose characters are one or two bytes, or in UTF-8; 0 if no
// character begins with it.
int CharacterLength(UINT codePage, unsigned char lead) {
  if (codePage != CP_UTF8) return IsDBCSLeadByteEx(codePage, lead) ? 2 : 1;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

void SetNameCodePage(unsigned int codePage) { gNameCodePage = codePage; }

// A line is kept in the names' code page and measured in the console's, or
// the ANSI one where the process has no console.
int MeasuredLineBytes(const char* kept, int length) {
  return MeasureInCodePage(kept, length, NameCodePage(), GetConsoleCP());
}

int ExtendedLengthPath(const wchar_t* fullPath, wchar_t* into, int capacity) {
  const wchar_t* prefix = L"";
  const wchar_t* rest = fullPath;
  bool extended = std::wcsncmp(fullPath, L"\\\\?\\", 4) == 0 ||
                  std::wcsncmp(fullPath, L"\\\\.\\", 4) == 0;
  if (std::wcslen(fullPath) >= static_cast<std::size_t>(kShortPathLimit) &&
      !extended) {
    if (std::wcsncmp(fullPath, L"\\\\", 2) == 0) {
      prefix = L"\\\\?\\UNC\\";
      rest = fullPath + 2;  // the two backslashes before the server
    } else {
      prefix = L"\\\\?\\";
    }
  }
  std::size_t prefixLength = std::wcslen(prefix);
  std::size_t restLength = std::wcslen(rest);
  if (capacity <= 0 ||
      prefixLength + restLength >= static_cast<std::size_t>(capacity)) {
    return 0;
  }
  std::wmemcpy(into, prefix, prefixLength);
  std::wmemcpy(into + prefixLength, rest, restLength + 1);
  return static_cast<int>(prefixLength + restLength);
}

void ConsoleStart() {
  _setmode(_fileno(stdin), _O_TEXT);
  _setmode(_fileno(stdout), _O_TEXT);
  gConsoleInput = IsConsole(STD_INPUT_HANDLE);
  gConsoleOutput = IsConsole(STD_OUTPUT_HANDLE);
  // What `dir /b` or `type` writes into a pipe is in the console's code
  // page; a process without a console has only the ANSI one.
  UINT consoleCodePage = GetConsoleCP();
  gNameCodePage = gConsoleInput          ? CP_UTF8
                  : consoleCodePage != 0 ? consoleCodePage
                                         : GetACP();
}

void ConsoleWriteText(const char* shiftJis, std::size_t size) {
  if (gConsoleOutput && ShowOnConsole(kShiftJisCodePage, shiftJis, size)) {
    return;
  }
  std::fwrite(shiftJis, 1, size, stdout);
}

void ConsoleWriteName(const char* name) {
  std::size_t size = std::strlen(name);
  UINT codePage = NameCodePage();
  if (gConsoleOutput && ShowOnConsole(codePage, name, size)) return;
  if (!gConsoleOutput && codePage != kShiftJisCodePage &&
      WriteAsShiftJis(codePage, name, size)) {
    return;
  }
  std::fwrite(name, 1, size, stdout);
}

int ConsoleReadLineByte() {
  std::fflush(stdout);
  return gConsoleInput ? ConsoleLineByte() : StdinLineByte();
}

void ConsoleWaitForKey() {
  std::fflush(stdout);
  if (gConsoleInput) {
    // A read of its own: what the path entry has taken in is not the
    // answer to this wait.
    wchar_t keys[64];
    for (;;) {
      DWORD got = 0;
      if (!ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), keys, 64, &got,
                        nullptr) ||
          got == 0) {
        return;
      }
      for (DWORD i = 0; i < got; ++i) {
        if (!IsBlank(keys[i])) return;
      }
    }
  }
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

int CharacterStart(const char* name, int end) {
  UINT codePage = NameCodePage();
  CPINFO info;
  bool doubleByte = GetCPInfo(codePage, &info) && info.MaxCharSize == 2;
  if (codePage != CP_UTF8 && !doubleByte) return end - 1;
  // Characters are only found walking forward from the start of the name;
  // each must convert, or the name is not one of this code page.
  int start = 0;
  while (start < end) {
    int length =
        CharacterLength(codePage, static_cast<unsigned char>(name[start]));
    wchar_t wide[2];
    if (length == 0 || start + length > end ||
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name + start,
                            length, wide, 2) <= 0) {
      return end - 1;
    }
    if (start + length == end) return start;
    start += length;
  }
  return end - 1;
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

bool DroppedPathsAreShellQuoted() { return false; }

FileSystem& SystemFileSystem() {
  static Win32FileSystem fileSystem;
  return fileSystem;
}
