// Typed names on POSIX systems: bytes in the locale's character set, which
// ConsoleStart adopts, folders separated by '/'.
#include "platform/names.h"

#include <cstdlib>
#include <cstring>

int CharacterStart(const char* name, int end, CodePage) {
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

int NameInCodePage(const char* name, CodePage, CodePage, char* into,
                   int capacity) {
  std::size_t length = std::strlen(name);
  if (length + 1 > static_cast<std::size_t>(capacity)) return -1;
  std::memcpy(into, name, length + 1);
  return static_cast<int>(length);
}

bool SameNamePart(const char* first, int firstLength, const char* second,
                  int secondLength, CodePage) {
  return firstLength == secondLength &&
         std::memcmp(first, second, static_cast<std::size_t>(firstLength)) == 0;
}

bool DroppedPathsAreShellQuoted() { return true; }

// A terminal's line is kept as the terminal typed it.
int MeasuredLineBytes(const char*, int length, CodePage) { return length; }
