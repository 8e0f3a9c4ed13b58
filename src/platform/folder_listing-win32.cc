// A folder's entries on Windows: found by their UTF-16 names and handed on
// in the code page the run's names are in.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/file_seam.h"
#include "platform/wide_text-win32.h"

namespace {

// The entry's name in the code page, exactly: a best fit (a yen sign for a
// backslash) or a character the code page lacks would name another file.
bool NarrowName(const wchar_t* wide, UINT codePage,
                char (&name)[kNameByteCapacity]) {
  bool exactOnly = codePage != CP_UTF8 && codePage != CP_UTF7;
  BOOL usedDefault = FALSE;
  int size = WideCharToMultiByte(
      codePage, exactOnly ? WC_NO_BEST_FIT_CHARS : 0, wide, -1, name,
      kNameByteCapacity, nullptr, exactOnly ? &usedDefault : nullptr);
  return size > 0 && !usedDefault;
}

}  // namespace

bool SeamListFolder(const char* folder, CodePage codePage,
                    FolderEntryVisitor visit, void* context) {
  // Every entry: the folder's part of a name, then "*".
  char pattern[kNameByteCapacity];
  std::size_t length = std::strlen(folder);
  if (length + 2 > sizeof pattern) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::memcpy(pattern, folder, length);
  std::memcpy(pattern + length, "*", 2);
  wchar_t wide[kWideNameCapacity];
  if (!WideName(pattern, codePage, wide)) return false;
  WIN32_FIND_DATAW found;
  HANDLE listing = FindFirstFileW(wide, &found);
  if (listing == INVALID_HANDLE_VALUE) return false;
  UINT namesCodePage = WindowsCodePage(codePage);
  bool whole = true;
  for (;;) {
    char name[kNameByteCapacity];
    bool dots = std::wcscmp(found.cFileName, L".") == 0 ||
                std::wcscmp(found.cFileName, L"..") == 0;
    if (!dots && NarrowName(found.cFileName, namesCodePage, name) &&
        !visit(name, context)) {
      break;
    }
    if (!FindNextFileW(listing, &found)) {
      whole = GetLastError() == ERROR_NO_MORE_FILES;
      break;
    }
  }
  // The failed step's error outlives the close.
  DWORD error = GetLastError();
  bool closed = FindClose(listing) != 0;
  if (closed) SetLastError(error);
  return closed && whole;
}
