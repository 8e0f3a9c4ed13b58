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

// The characters of a name that the working copy's name loses: ".wav" and
// the one before it.
constexpr int kWorkingCopyLostCharacters = 5;

// Copies the source up to its last five characters and puts ".zera" after.
// Characters are found on the name as typed, where a backslash is one byte
// (the stored form doubles it, also as the second byte of a Shift_JIS
// character such as 0x95 0x5C), and mapped back to where they start in the
// stored form. What is lost stops at a folder separator, so the working copy
// lies in the source's folder. Empty where no end is found within
// kMaxInputChars positions.
void DeriveWorkingCopyName(const char* source,
                           char (&derived)[kPathCapacity]) {
  char typed[kPathCapacity];
  int storedStart[kPathCapacity];  // where each typed byte starts in source
  int typedLength = 0;
  int stored = 0;
  while (stored < kMaxInputChars && source[stored] != '\0') {
    storedStart[typedLength] = stored;
    typed[typedLength++] = source[stored];
    bool doubled = source[stored] == '\\' && source[stored + 1] == '\\';
    stored += doubled ? 2 : 1;
  }
  if (stored >= kMaxInputChars) {
    derived[0] = '\0';
    return;
  }
  int end = typedLength;
  for (int lost = 0; lost < kWorkingCopyLostCharacters && end > 0; ++lost) {
    int start = CharacterStart(typed, end);
    if (start < 0 || start >= end) start = end - 1;
    if (start == end - 1 && IsPathSeparator(typed[start])) break;
    end = start;
  }
  int kept = end < typedLength ? storedStart[end] : stored;
  if (kept + static_cast<int>(sizeof ".zera") > kPathCapacity) {
    derived[0] = '\0';
    return;
  }
  std::memcpy(derived, source, static_cast<std::size_t>(kept));
  std::memcpy(derived + kept, ".zera", sizeof ".zera");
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
  DeriveWorkingCopyName(paths.sourcePath, paths.workingCopyPath);
}
