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

// UTF-16 as UTF-8 into a buffer of the caller's: the bytes, 0 where it
// does not fit or convert.
int Narrowed(const wchar_t* wide, int length, char* into, int capacity) {
  if (length == 0) return 0;
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, into,
                             capacity, nullptr, nullptr);
}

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
    char bytes[kNameByteCapacity * 2];
    int size = Narrowed(argument, length, bytes, static_cast<int>(sizeof bytes));
    // An empty argument ("") is a name too, one that names no file.
    if ((length > 0 && size <= 0) || !AddName(into, bytes, size)) return false;
  }
  return true;
}

bool SlashOptionsAreUsual() { return true; }
