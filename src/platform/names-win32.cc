// Typed names on Windows: bytes in the code page they were read in, the
// character walk of that code page, the device names every folder holds,
// and the \\?\ form of long paths.
#include "platform/names.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>
#include <cwchar>

#include "platform/wide_text-win32.h"

namespace {

// The Windows file functions refuse a full path of this many characters or
// more unless it is given in its \\?\ form.
constexpr int kShortPathLimit = MAX_PATH;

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

// The bytes one character takes in the code page; 0 if it lacks it. Only
// an exact mapping counts: a best fit (a yen sign as a backslash) does not.
int BytesIn(UINT codePage, const wchar_t* wide, int units) {
  char bytes[8];
  bool exactOnly = codePage != CP_UTF8 && codePage != CP_UTF7;
  BOOL usedDefault = FALSE;
  int size = WideCharToMultiByte(codePage, exactOnly ? WC_NO_BEST_FIT_CHARS : 0,
                                 wide, units, bytes, sizeof bytes, nullptr,
                                 exactOnly ? &usedDefault : nullptr);
  return size > 0 && !usedDefault ? size : 0;
}

}  // namespace

UINT WindowsCodePage(CodePage codePage) {
  return codePage != kSystemCodePage ? codePage : GetACP();
}

int Widen(UINT codePage, const char* bytes, int size, wchar_t* wide,
          int capacity) {
  if (size == 0) return 0;
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, wide,
                             capacity);
}

bool WideName(const char* name, CodePage codePage,
              wchar_t (&wide)[kWideNameCapacity]) {
  // A name refused here says why, as a system call would.
  int length = static_cast<int>(std::strlen(name));
  if (length == 0 || length >= kNameByteCapacity) {
    SetLastError(length == 0 ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  int converted = Widen(WindowsCodePage(codePage), name, length, wide,
                        kWideNameCapacity - 1);
  if (converted <= 0) return false;  // the conversion's own error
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

// The component follows the last separator, or a drive's colon; the device
// part of it ends at the first dot or colon, less trailing blanks.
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

int CharacterStart(const char* name, int end, CodePage nameCodePage) {
  UINT codePage = WindowsCodePage(nameCodePage);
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

int NameInCodePage(const char* name, CodePage from, CodePage to, char* into,
                   int capacity) {
  int length = static_cast<int>(std::strlen(name));
  if (length == 0) {
    if (capacity < 1) return -1;
    into[0] = '\0';
    return 0;
  }
  wchar_t wide[kWideNameCapacity];
  int wideLength =
      Widen(WindowsCodePage(from), name, length, wide, kWideNameCapacity);
  if (wideLength <= 0) return -1;
  return NarrowExactly(WindowsCodePage(to), wide, wideLength, into, capacity);
}

int NarrowExactly(UINT codePage, const wchar_t* wide, int length, char* into,
                  int capacity) {
  if (capacity < 1) return -1;
  if (length == 0) {
    into[0] = '\0';
    return 0;
  }
  // UTF-8 and UTF-7 have every character; the others are asked to say
  // where one had none.
  bool exactOnly = codePage != CP_UTF8 && codePage != CP_UTF7;
  DWORD flags = exactOnly ? WC_NO_BEST_FIT_CHARS
                : codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS
                                      : 0;
  BOOL usedDefault = FALSE;
  int size = WideCharToMultiByte(codePage, flags, wide, length, into,
                                 capacity - 1, nullptr,
                                 exactOnly ? &usedDefault : nullptr);
  if (size <= 0 || usedDefault) return -1;
  into[size] = '\0';
  return size;
}

bool SameNamePart(const char* first, int firstLength, const char* second,
                  int secondLength, CodePage nameCodePage) {
  if (firstLength == 0 || secondLength == 0) {
    return firstLength == secondLength;
  }
  UINT codePage = WindowsCodePage(nameCodePage);
  wchar_t firstWide[kWideNameCapacity];
  wchar_t secondWide[kWideNameCapacity];
  int firstUnits =
      Widen(codePage, first, firstLength, firstWide, kWideNameCapacity);
  int secondUnits =
      Widen(codePage, second, secondLength, secondWide, kWideNameCapacity);
  // Bytes that are no name of the code page match only themselves.
  if (firstUnits <= 0 || secondUnits <= 0) {
    return firstLength == secondLength &&
           std::memcmp(first, second, static_cast<std::size_t>(firstLength)) == 0;
  }
  return CompareStringOrdinal(firstWide, firstUnits, secondWide, secondUnits,
                              TRUE) == CSTR_EQUAL;
}

bool DroppedPathsAreShellQuoted() { return false; }

int MeasureInCodePage(const char* kept, int length, CodePage keptCodePage,
                      CodePage measureCodePage) {
  UINT from = WindowsCodePage(keptCodePage);
  UINT to = WindowsCodePage(measureCodePage);
  if (from == to) return length;
  int measured = 0;
  int at = 0;
  while (at < length) {
    int size = CharacterLength(from, static_cast<unsigned char>(kept[at]));
    wchar_t wide[2];
    int units = 0;
    if (size > 0 && at + size <= length) {
      units = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, kept + at, size,
                                  wide, 2);
    }
    if (units <= 0) {
      measured += 1;
      at += 1;
      continue;
    }
    int inConsole = BytesIn(to, wide, units);
    measured += inConsole > 0 ? inConsole : size;
    at += size;
  }
  return measured;
}

// Measured in the console's input code page, or the ANSI one where the
// process has no console.
int MeasuredLineBytes(const char* kept, int length, CodePage codePage) {
  return MeasureInCodePage(kept, length, codePage, GetConsoleCP());
}

// Names handed over whole: read as UTF-16 and kept as UTF-8, so that a
// name outside the console's code page is kept as it is.
namespace {

// Frees CommandLineToArgvW's array on every way out.
struct ArgumentArray {
  LPWSTR* arguments;
  ~ArgumentArray() {
    if (arguments != nullptr) LocalFree(arguments);
  }
};

}  // namespace

CodePage ListedNamesCodePage() { return CP_UTF8; }

int CompareNamesAsExplorer(const char* first, const char* second,
                           CodePage codePage) {
  UINT windowsCodePage = WindowsCodePage(codePage);
  wchar_t firstWide[kWideNameCapacity];
  wchar_t secondWide[kWideNameCapacity];
  int firstLength = Widen(windowsCodePage, first,
                          static_cast<int>(std::strlen(first)), firstWide,
                          kWideNameCapacity - 1);
  int secondLength = Widen(windowsCodePage, second,
                           static_cast<int>(std::strlen(second)), secondWide,
                           kWideNameCapacity - 1);
  // A name that does not convert keeps the order of its bytes.
  if (firstLength <= 0 || secondLength <= 0) return std::strcmp(first, second);
  firstWide[firstLength] = L'\0';
  secondWide[secondLength] = L'\0';
  return StrCmpLogicalW(firstWide, secondWide);
}

bool ReadCommandLine(int, char**, NameList& into) {
  int count = 0;
  ArgumentArray array{CommandLineToArgvW(GetCommandLineW(), &count)};
  if (array.arguments == nullptr) return false;
  for (int i = 1; i < count; ++i) {
    const wchar_t* argument = array.arguments[i];
    int length = static_cast<int>(std::wcslen(argument));
    // Room for kNameByteCapacity * 2 bytes, and the NUL after them.
    char bytes[kNameByteCapacity * 2 + 1];
    int size = NarrowExactly(CP_UTF8, argument, length, bytes,
                             static_cast<int>(sizeof bytes));
    // An empty argument ("") is a name too, one that names no file.
    if (size < 0 || !AddName(into, bytes, size)) return false;
  }
  return true;
}

bool SlashOptionsAreUsual() { return true; }
