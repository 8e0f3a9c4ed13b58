#include "dialogue/path_entry.h"

#include <cstring>

#include "platform/console.h"
#include "platform/names.h"

namespace {

void SkipRestOfLine(NextInputByte next, void* context) {
  for (;;) {
    int c = next(context);
    if (c == '\n' || c == kEndOfInput) return;
  }
}

// What one byte of a name counts toward the stored length: a backslash
// two, as the doubled form writes it.
int StoredWidth(char c) { return c == '\\' ? 2 : 1; }

// A name being stored as typed, and its stored length.
struct StoredName {
  char* bytes;
  int length;
  int storedLength;
};

// Stores one typed byte. False if the stored length would pass
// kMaxKeptBytes, or for a NUL, which would end the stored name early so
// that the file opened would not be the one whose name was checked.
bool StoreByte(char c, StoredName* name) {
  int width = StoredWidth(c);
  if (c == '\0' || name->storedLength + width > kMaxKeptBytes) return false;
  name->bytes[name->length++] = c;
  name->bytes[name->length] = '\0';
  name->storedLength += width;
  return true;
}

// The line as the console typed it: double quotes dropped wherever they
// stand, every other byte stored.
bool StoreTyped(const char* line, int length, char* stored) {
  StoredName name{stored, 0, 0};
  bool fits = true;
  for (int i = 0; i < length; ++i) {
    if (line[i] == '"') continue;
    fits = StoreByte(line[i], &name) && fits;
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
  StoredName name{stored, 0, 0};
  bool fits = true;
  int i = 1;
  for (;;) {
    for (; line[i] != '\''; ++i) {
      fits = StoreByte(line[i], &name) && fits;
    }
    if (IsEscapedQuoteAt(line, length, i)) {
      fits = StoreByte('\'', &name) && fits;
      i += 4;
      continue;
    }
    return fits;
  }
}

// How many bytes, as typed, the file name after the path's last separator
// has.
int FileNameBytes(const char* typed, CodePage codePage) {
  int end = static_cast<int>(std::strlen(typed));
  return end - StartOfLastCharacters(typed, end, end, codePage);
}

// How many bytes of a name come before its stored length passes
// kMaxKeptBytes, or -1 where it does: no end is found within that many
// stored positions.
int TypedLengthWithinLimit(const char* source) {
  int length = 0;
  int storedLength = 0;
  while (storedLength <= kMaxKeptBytes && source[length] != '\0') {
    storedLength += StoredWidth(source[length]);
    ++length;
  }
  return storedLength > kMaxKeptBytes ? -1 : length;
}

// Whether a stored path's stored length, a character counted as the bytes
// the console's code page takes for it, is within kMaxStoredBytes.
bool WithinStoredLimit(const char* stored, CodePage codePage) {
  int typedLength = static_cast<int>(std::strlen(stored));
  // The backslashes count twice, as the doubled form writes them.
  int measured = MeasuredLineBytes(stored, typedLength, codePage) +
                 StoredLength(stored) - typedLength;
  return measured <= kMaxStoredBytes;
}

// The tests of a stored path that every way in shares: long enough, its
// file name too, and ending in "wav".
SourcePathVerdict JudgeStoredEnding(const FixPaths& paths) {
  int typedLength = static_cast<int>(std::strlen(paths.sourcePath));
  if (StoredLength(paths.sourcePath) < kMinStoredBytes ||
      !EndsInWav(paths.sourcePath, typedLength) ||
      FileNameBytes(paths.sourcePath, paths.codePage) < kMinStoredBytes) {
    return SourcePathVerdict::kRejected;
  }
  return SourcePathVerdict::kAccepted;
}

}  // namespace

bool ReadEnteredLine(EnteredLine& line, CodePage codePage, NextInputByte next,
                     void* context) {
  line.length = 0;
  line.codePage = codePage;
  for (;;) {
    int c = next(context);
    if (c == kEndOfInput) return false;
    if (c == '\n') break;
    if (line.length == kMaxLineKeptBytes) {
      // More bytes than any line within the limit is kept in: reject the
      // whole line rather than let its rest pose as the next path.
      SkipRestOfLine(next, context);
      return false;
    }
    line.bytes[line.length++] = static_cast<char>(c);
  }
  return MeasuredLineBytes(line.bytes, line.length, codePage) <=
         kMaxLineBytes;
}

DropRules SystemDropRules() {
  return DroppedPathsAreShellQuoted() ? DropRules::kPosix
                                      : DropRules::kWindows;
}

SourcePathVerdict StoreSourcePath(const char* typed, int length,
                                  CodePage codePage, DropRules rules,
                                  FixPaths& paths) {
  paths.sourcePath[0] = '\0';
  paths.codePage = codePage;
  if (!StoreLine(typed, length, codePage, rules, paths.sourcePath)) {
    return SourcePathVerdict::kRejected;
  }
  return JudgeStoredEnding(paths);
}

SourcePathVerdict StoreListedPath(const char* name, CodePage codePage,
                                  FixPaths& paths) {
  paths.sourcePath[0] = '\0';
  paths.codePage = codePage;
  StoredName stored{paths.sourcePath, 0, 0};
  for (const char* c = name; *c != '\0'; ++c) {
    if (!StoreByte(*c, &stored)) {
      paths.sourcePath[0] = '\0';
      return SourcePathVerdict::kRejected;
    }
  }
  if (!WithinStoredLimit(paths.sourcePath, codePage)) {
    return SourcePathVerdict::kRejected;
  }
  return JudgeStoredEnding(paths);
}

bool StoreLine(const char* typed, int length, CodePage codePage,
               DropRules rules, char* stored) {
  bool whole = rules == DropRules::kPosix && IsOneQuotedWord(typed, length)
                   ? StoreQuotedWord(typed, length, stored)
                   : StoreTyped(typed, length, stored);
  return whole && WithinStoredLimit(stored, codePage);
}

bool WithinInputLimit(const char* typed, int length, CodePage codePage) {
  return MeasuredLineBytes(typed, length, codePage) <= kMaxInputChars - 1;
}

int StoredLength(const char* name) {
  int storedLength = 0;
  for (const char* c = name; *c != '\0'; ++c) storedLength += StoredWidth(*c);
  return storedLength;
}

void DeriveNames(FixPaths& paths) {
  int sourceBytes = TypedLengthWithinLimit(paths.sourcePath);
  MakeTargetName(paths.sourcePath, sourceBytes, paths.targetPath);
  MakeWorkingCopyName(paths.sourcePath, sourceBytes, paths.codePage,
                      paths.workingCopyPath);
}
