#include "dialogue/path_entry.h"

#include <cstring>

#include "platform/line_measure.h"
#include "platform/platform.h"

namespace {

int NextConsoleByte(void*) { return ConsoleReadLineByte(); }

void SkipRestOfLine(NextInputByte next, void* context) {
  for (;;) {
    int c = next(context);
    if (c == '\n' || c == kEndOfInput) return;
  }
}

// Stores one typed byte: a backslash twice. False if the stored path would
// pass kMaxKeptBytes, or for a NUL, which would end the stored name early
// so that the file opened would not be the one whose name was checked.
bool StoreByte(char c, char* stored, int* storedLength) {
  int width = (c == '\\') ? 2 : 1;
  if (c == '\0' || *storedLength + width > kMaxKeptBytes) return false;
  for (int i = 0; i < width; ++i) stored[(*storedLength)++] = c;
  stored[*storedLength] = '\0';
  return true;
}

// The line as the console typed it: double quotes dropped wherever they
// stand, every other byte stored.
bool StoreTyped(const char* line, int length, char* stored) {
  int storedLength = 0;
  bool fits = true;
  for (int i = 0; i < length; ++i) {
    if (line[i] == '"') continue;
    fits = StoreByte(line[i], stored, &storedLength) && fits;
  }
  return fits;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the quote at i, inside a single-quoted shell word, is the start
// of '\'' : a quote inside the word, after which the quoting goes on.
bool IsEscapedQuoteAt(const char* line, int length, int i) {
  return i + 3 < length && line[i + 1] == '\\' && line[i + 2] == '\'' &&
         line[i + 3] == '\'';
}

// A file dropped on most Linux terminals arrives as one shell word in
// single quotes, a quote inside it written '\'', and a space after it:
// '/home/u/My Music/it'\''s.wav' . Whether the line is exactly such a word
// and blanks.
bool IsOneQuotedWord(const char* line, int length) {
  if (length < 2 || line[0] != '\'') return false;
  int i = 1;
  for (;;) {
    while (i < length && line[i] != '\'') ++i;
    if (i == length) return false;  // the quote is never closed
    if (IsEscapedQuoteAt(line, length, i)) {
      i += 4;
      continue;
    }
    break;
  }
  for (++i; i < length; ++i) {
    if (!IsBlank(line[i])) return false;
  }
  return true;
}

// The path inside such a word, every byte of it as it stands.
bool StoreQuotedWord(const char* line, int length, char* stored) {
  int storedLength = 0;
  bool fits = true;
  int i = 1;
  for (;;) {
    for (; line[i] != '\''; ++i) {
      fits = StoreByte(line[i], stored, &storedLength) && fits;
    }
    if (IsEscapedQuoteAt(line, length, i)) {
      fits = StoreByte('\'', stored, &storedLength) && fits;
      i += 4;
      continue;
    }
    return fits;
  }
}

// Where the last `most` characters before end of a name as typed begin,
// or fewer where a folder separator comes first. Walked back a character
// at a time, so that a double-byte character whose second byte is 0x5C is
// not taken for a backslash.
int StartOfLastCharacters(const char* typed, int end, int most) {
  for (int taken = 0; taken < most && end > 0; ++taken) {
    int start = CharacterStart(typed, end);
    if (start < 0 || start >= end) start = end - 1;
    if (start == end - 1 && IsPathSeparator(typed[start])) break;
    end = start;
  }
  return end;
}

// How many bytes, as typed, the file name after the path's last separator
// has.
int FileNameBytes(const char* stored) {
  char typed[kPathCapacity];
  SystemName(stored, typed);
  int end = static_cast<int>(std::strlen(typed));
  return end - StartOfLastCharacters(typed, end, end);
}

bool EndsInWav(const char* path, int length) {
  return length >= 3 && path[length - 3] == 'w' && path[length - 2] == 'a' &&
         path[length - 1] == 'v';
}

// Copies the source and overwrites its last bytes with ending; leaves the
// name empty where no end is found within kMaxKeptBytes + 1 positions, or
// where the ending would start before the name does.
void DeriveName(const char* source, char (&derived)[kPathCapacity],
                const char* ending) {
  int endingLength = static_cast<int>(std::strlen(ending));
  int length = 0;
  while (length <= kMaxKeptBytes && source[length] != '\0') {
    derived[length] = source[length];
    ++length;
  }
  if (length > kMaxKeptBytes || length < endingLength) {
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
// kMaxKeptBytes + 1 positions.
void DeriveWorkingCopyName(const char* source,
                           char (&derived)[kPathCapacity]) {
  char typed[kPathCapacity];
  int storedStart[kPathCapacity];  // where each typed byte starts in source
  int typedLength = 0;
  int stored = 0;
  while (stored <= kMaxKeptBytes && source[stored] != '\0') {
    storedStart[typedLength] = stored;
    typed[typedLength++] = source[stored];
    bool doubled = source[stored] == '\\' && source[stored + 1] == '\\';
    stored += doubled ? 2 : 1;
  }
  if (stored > kMaxKeptBytes) {
    derived[0] = '\0';
    return;
  }
  int end =
      StartOfLastCharacters(typed, typedLength, kWorkingCopyLostCharacters);
  int kept = end < typedLength ? storedStart[end] : stored;
  if (kept + static_cast<int>(sizeof ".zera") > kPathCapacity) {
    derived[0] = '\0';
    return;
  }
  std::memcpy(derived, source, static_cast<std::size_t>(kept));
  std::memcpy(derived + kept, ".zera", sizeof ".zera");
}

// A line as one path: the path inside it where it is one dropped shell
// word, otherwise the line as typed; false unless it is stored whole and
// within kMaxStoredBytes as the console's code page counts them.
bool StoreLine(const char* typed, int length, char* stored) {
  bool whole = DroppedPathsAreShellQuoted() && IsOneQuotedWord(typed, length)
                   ? StoreQuotedWord(typed, length, stored)
                   : StoreTyped(typed, length, stored);
  return whole && MeasuredLineBytes(stored, static_cast<int>(std::strlen(
                                                stored))) <= kMaxStoredBytes;
}

}  // namespace

bool ReadEnteredLine(EnteredLine& line) {
  return ReadEnteredLine(line, NextConsoleByte, nullptr);
}

bool ReadEnteredLine(EnteredLine& line, NextInputByte next, void* context) {
  line.length = 0;
  for (;;) {
    int c = next(context);
    if (c == kEndOfInput) return false;
    if (c == '\n') break;
    if (line.length == kMaxKeptBytes) {
      // More bytes than any line within the limit is kept in: reject the
      // whole line rather than let its rest pose as the next path.
      SkipRestOfLine(next, context);
      return false;
    }
    line.bytes[line.length++] = static_cast<char>(c);
  }
  // The newline is taken within the limit too.
  return MeasuredLineBytes(line.bytes, line.length) <= kMaxInputChars - 1;
}

SourcePathVerdict StoreSourcePath(const char* typed, int length,
                                  FixPaths& paths) {
  paths.sourcePath[0] = '\0';
  if (!StoreLine(typed, length, paths.sourcePath)) {
    return SourcePathVerdict::kRejected;
  }
  int storedLength = static_cast<int>(std::strlen(paths.sourcePath));
  if (storedLength < kMinStoredBytes ||
      !EndsInWav(paths.sourcePath, storedLength) ||
      FileNameBytes(paths.sourcePath) < kMinStoredBytes) {
    return SourcePathVerdict::kRejected;
  }
  return SourcePathVerdict::kAccepted;
}

bool TakeAsDroppedPaths(const EnteredLine& line, FileSystem& fileSystem,
                        FixPaths& paths, DroppedPaths* found) {
  DropRules rules = DroppedPathsAreShellQuoted() ? DropRules::kPosix
                                                 : DropRules::kWindows;
  if (!FindDroppedPaths(line.bytes, line.length, rules, found)) return false;
  // A file of the line's whole name is what was typed, as before.
  if (StoreLine(line.bytes, line.length, paths.sourcePath)) {
    char system[kPathCapacity];
    SystemName(paths.sourcePath, system);
    if (fileSystem.Inspect(system) == EntryKind::kRegularFile) return false;
  }
  // Several paths only where each would be taken on a line of its own, so
  // that no drop is half done: otherwise the line is one path, as before.
  for (int i = 0; i < found->count; ++i) {
    const DroppedPath& path = found->paths[i];
    if (StoreSourcePath(line.bytes + path.start, path.length, paths) ==
        SourcePathVerdict::kRejected) {
      return false;
    }
  }
  return true;
}

SourcePathVerdict ReadSourcePath(FixPaths& paths) {
  return ReadSourcePath(paths, NextConsoleByte, nullptr);
}

SourcePathVerdict ReadSourcePath(FixPaths& paths, NextInputByte next,
                                 void* context) {
  EnteredLine line;
  paths.sourcePath[0] = '\0';
  if (!ReadEnteredLine(line, next, context)) {
    return SourcePathVerdict::kRejected;
  }
  return StoreSourcePath(line.bytes, line.length, paths);
}

void DeriveNames(FixPaths& paths) {
  DeriveName(paths.sourcePath, paths.targetPath, "m4a");
  DeriveWorkingCopyName(paths.sourcePath, paths.workingCopyPath);
}
