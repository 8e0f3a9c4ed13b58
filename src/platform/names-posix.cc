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

// Names handed over whole: bytes in the locale's character set, as the
// system hands them over.
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char FoldedCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

CodePage ListedNamesCodePage() { return kSystemCodePage; }

// The rule of StrCmpLogicalW: a run of digits against a run of digits by
// value (leading zeros aside; with equal values the longer run first, as
// Windows has it), anything else byte by byte with ASCII letters folded.
int CompareNamesAsExplorer(const char* first, const char* second, CodePage) {
  const char* a = first;
  const char* b = second;
  while (*a != '\0' && *b != '\0') {
    if (IsDigit(*a) && IsDigit(*b)) {
      const char* aStart = a;
      const char* bStart = b;
      while (*a == '0') ++a;
      while (*b == '0') ++b;
      const char* aDigits = a;
      const char* bDigits = b;
      while (IsDigit(*a)) ++a;
      while (IsDigit(*b)) ++b;
      long aLength = a - aDigits;
      long bLength = b - bDigits;
      if (aLength != bLength) return aLength < bLength ? -1 : 1;
      int digits = std::strncmp(aDigits, bDigits,
                                static_cast<std::size_t>(aLength));
      if (digits != 0) return digits;
      long aRun = a - aStart;
      long bRun = b - bStart;
      if (aRun != bRun) return aRun > bRun ? -1 : 1;
      continue;
    }
    unsigned char aChar = static_cast<unsigned char>(FoldedCase(*a));
    unsigned char bChar = static_cast<unsigned char>(FoldedCase(*b));
    if (aChar != bChar) return aChar < bChar ? -1 : 1;
    ++a;
    ++b;
  }
  if (*a == '\0' && *b == '\0') return std::strcmp(first, second);
  return *a == '\0' ? -1 : 1;
}

bool ReadCommandLine(int argc, char** argv, NameList& into) {
  for (int i = 1; i < argc; ++i) {
    if (!AddName(into, argv[i], static_cast<int>(std::strlen(argv[i])))) {
      return false;
    }
  }
  return true;
}

bool SlashOptionsAreUsual() { return false; }
