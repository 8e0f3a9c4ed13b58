#include "dialogue/path_entry.h"

#include <cstring>

#include "platform/platform.h"

namespace {

int NextConsoleByte(void*) { return ConsoleReadLineByte(); }

void SkipRestOfLine(NextInputByte next, void* context) {
  for (;;) {
    int c = next(context);
    if (c == '\n' || c == kEndOfInput) return;
  }
}

bool EndsInWav(const char* path, int length) {
  return length >= 3 && path[length - 3] == 'w' && path[length - 2] == 'a' &&
         path[length - 1] == 'v';
}

// Copies the source and overwrites its last bytes with ending; leaves the
// name empty where no end is found within kMaxInputChars positions, or
// where the ending would start before the name does.
void DeriveName(const char* source, char (&derived)[kPathCapacity],
                const char* ending) {
  int endingLength = static_cast<int>(std::strlen(ending));
  int length = 0;
  while (length < kMaxInputChars && source[length] != '\0') {
    derived[length] = source[length];
    ++length;
  }
  if (length >= kMaxInputChars || length < endingLength) {
    derived[0] = '\0';
    return;
  }
  derived[length] = '\0';
  std::memcpy(derived + length - endingLength, ending,
              static_cast<std::size_t>(endingLength));
}

}  // namespace

SourcePathVerdict ReadSourcePath(FixPaths& paths) {
  return ReadSourcePath(paths, NextConsoleByte, nullptr);
}

SourcePathVerdict ReadSourcePath(FixPaths& paths, NextInputByte next,
                                 void* context) {
  char* stored = paths.sourcePath;
  int storedLength = 0;
  int charsTaken = 0;
  bool tooLong = false;
  bool hasNul = false;
  for (;;) {
    int c = next(context);
    if (c == kEndOfInput) {
      stored[storedLength] = '\0';
      return SourcePathVerdict::kRejected;
    }
    ++charsTaken;
    if (c == '\n') break;
    if (charsTaken == kMaxInputChars) {
      // No newline within the characters we take: reject the whole line
      // rather than let its rest pose as the next path.
      stored[storedLength] = '\0';
      SkipRestOfLine(next, context);
      return SourcePathVerdict::kRejected;
    }
    if (c == '"') continue;
    if (c == '\0') {
      // It would end the stored name early: the file opened would not be
      // the one whose name was checked.
      hasNul = true;
      continue;
    }
    int width = (c == '\\') ? 2 : 1;
    if (storedLength + width > kMaxStoredBytes) {
      tooLong = true;  // read on to the newline, store nothing more
      continue;
    }
    for (int i = 0; i < width; ++i) {
      stored[storedLength++] = static_cast<char>(c);
    }
  }
  stored[storedLength] = '\0';
  if (tooLong || hasNul || storedLength < kMinStoredBytes ||
      !EndsInWav(stored, storedLength)) {
    return SourcePathVerdict::kRejected;
  }
  return SourcePathVerdict::kAccepted;
}

void DeriveNames(FixPaths& paths) {
  DeriveName(paths.sourcePath, paths.targetPath, "m4a");
  DeriveName(paths.sourcePath, paths.workingCopyPath, ".zera");
}
