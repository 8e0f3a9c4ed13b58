// Listed names on POSIX systems: bytes in the locale's character set, as
// the system hands them over.
#include "platform/name_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char FoldedCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsInWav(const char* name) {
  std::size_t length = std::strlen(name);
  return length >= 3 && std::strcmp(name + length - 3, "wav") == 0;
}

// Closes the folder on every way out.
struct OpenFolder {
  DIR* folder;
  ~OpenFolder() {
    if (folder != nullptr) closedir(folder);
  }
};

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

bool ListFolderWavs(const char* folder, CodePage, NameList& into) {
  OpenFolder open{opendir(folder)};
  if (open.folder == nullptr) return false;
  int firstAdded = into.count;
  int usedBefore = into.used;
  std::size_t folderLength = std::strlen(folder);
  bool endsInSeparator = folderLength > 0 && folder[folderLength - 1] == '/';
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(open.folder);
    if (entry == nullptr) break;
    if (!EndsInWav(entry->d_name)) continue;
    char full[4096];
    std::size_t nameLength = std::strlen(entry->d_name);
    std::size_t fullLength = folderLength + (endsInSeparator ? 0 : 1) + nameLength;
    bool fits = fullLength < sizeof full;
    if (fits) {
      std::memcpy(full, folder, folderLength);
      if (!endsInSeparator) full[folderLength] = '/';
      std::memcpy(full + fullLength - nameLength, entry->d_name, nameLength + 1);
    }
    struct stat status;
    // A subfolder, a FIFO or a dangling link is no file to repair.
    if (fits && (stat(full, &status) != 0 || !S_ISREG(status.st_mode))) continue;
    if (!fits || !AddName(into, full, static_cast<int>(fullLength))) {
      into.count = firstAdded;
      into.used = usedBefore;
      return false;
    }
  }
  if (errno != 0) {
    into.count = firstAdded;
    into.used = usedBefore;
    return false;
  }
  SortNamesAsExplorer(into, firstAdded);
  return true;
}

bool ReadCommandLine(int argc, char** argv, NameList& into) {
  for (int i = 1; i < argc; ++i) {
    if (!AddName(into, argv[i], static_cast<int>(std::strlen(argv[i])))) {
      return false;
    }
  }
  return true;
}

CommandLineOption OptionOf(const char* argument) {
  if (std::strcmp(argument, "--help") == 0) return CommandLineOption::kHelp;
  if (std::strcmp(argument, "--version") == 0) {
    return CommandLineOption::kVersion;
  }
  return CommandLineOption::kNone;
}
