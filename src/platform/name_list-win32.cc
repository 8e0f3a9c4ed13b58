// Listed names on Windows: read as UTF-16 and kept as UTF-8, so that a name
// outside the console's code page is kept as it is.
#include "platform/name_list.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>
#include <cwchar>

#include "platform/wide_text-win32.h"

namespace {

bool EndsInWav(const wchar_t* name) {
  std::size_t length = std::wcslen(name);
  return length >= 3 && std::wcscmp(name + length - 3, L"wav") == 0;
}

// UTF-16 as UTF-8 into a buffer of the caller's: the bytes, 0 where it
// does not fit or convert.
int Narrowed(const wchar_t* wide, int length, char* into, int capacity) {
  if (length == 0) return 0;
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, into,
                             capacity, nullptr, nullptr);
}

// Closes the search on every way out.
struct FolderSearch {
  HANDLE handle;
  ~FolderSearch() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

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

bool ListFolderWavs(const char* folder, CodePage folderCodePage,
                    NameList& into) {
  wchar_t pattern[kWideNameCapacity];
  if (!WideName(folder, folderCodePage, pattern)) return false;
  std::size_t patternLength = std::wcslen(pattern);
  DWORD attributes = GetFileAttributesW(pattern);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      patternLength + 3 > static_cast<std::size_t>(kWideNameCapacity)) {
    return false;
  }
  // The folder as it was named, in UTF-8, before each file's name.
  char folderUtf8[kNameByteCapacity];
  wchar_t typed[kWideNameCapacity];
  int typedLength =
      Widen(WindowsCodePage(folderCodePage), folder,
            static_cast<int>(std::strlen(folder)), typed, kWideNameCapacity);
  int folderLength = Narrowed(typed, typedLength, folderUtf8,
                              static_cast<int>(sizeof folderUtf8) - 1);
  if (folderLength <= 0) return false;
  bool endsInSeparator = folderUtf8[folderLength - 1] == '\\' ||
                         folderUtf8[folderLength - 1] == '/' ||
                         folderUtf8[folderLength - 1] == ':';
  bool patternEndsInSeparator = pattern[patternLength - 1] == L'\\';
  std::wcscpy(pattern + patternLength, patternEndsInSeparator ? L"*" : L"\\*");

  WIN32_FIND_DATAW found;
  FolderSearch search{FindFirstFileW(pattern, &found)};
  if (search.handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  int firstAdded = into.count;
  int usedBefore = into.used;
  do {
    // A subfolder, or a link that may lead anywhere, is no file to repair.
    if ((found.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !EndsInWav(found.cFileName)) {
      continue;
    }
    char full[kNameByteCapacity * 2];
    std::memcpy(full, folderUtf8, static_cast<std::size_t>(folderLength));
    int length = folderLength;
    if (!endsInSeparator) full[length++] = '\\';
    int nameLength = Narrowed(found.cFileName,
                              static_cast<int>(std::wcslen(found.cFileName)),
                              full + length,
                              static_cast<int>(sizeof full) - length);
    if (nameLength <= 0 || !AddName(into, full, length + nameLength)) {
      into.count = firstAdded;
      into.used = usedBefore;
      return false;
    }
  } while (FindNextFileW(search.handle, &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    into.count = firstAdded;
    into.used = usedBefore;
    return false;
  }
  SortNamesAsExplorer(into, firstAdded);
  return true;
}

bool ReadCommandLine(int, char**, NameList& into) {
  int count = 0;
  ArgumentArray array{CommandLineToArgvW(GetCommandLineW(), &count)};
  if (array.arguments == nullptr) return false;
  for (int i = 1; i < count; ++i) {
    const wchar_t* argument = array.arguments[i];
    int length = static_cast<int>(std::wcslen(argument));
    char bytes[kNameByteCapacity * 2];
    int size = Narrowed(argument, length, bytes, static_cast<int>(sizeof bytes));
    // An empty argument ("") is a name too, one that names no file.
    if ((length > 0 && size <= 0) || !AddName(into, bytes, size)) return false;
  }
  return true;
}

CommandLineOption OptionOf(const char* argument) {
  if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "/?") == 0) {
    return CommandLineOption::kHelp;
  }
  if (std::strcmp(argument, "--version") == 0) {
    return CommandLineOption::kVersion;
  }
  return CommandLineOption::kNone;
}
