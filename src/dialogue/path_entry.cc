#include "dialogue/path_entry.h"

#include <cstring>

#include "platform/console.h"
#include "platform/names.h"

namespace {

int NextConsoleByte(void*) { return ConsoleReadLineByte(); }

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

// Whether typed bytes, their quotes included, are within the characters
// one line of one path may take, the newline apart.
bool WithinInputLimit(const char* typed, int length, CodePage codePage) {
  return MeasuredLineBytes(typed, length, codePage) <= kMaxInputChars - 1;
}

// A line as one path: the path inside it where it is one dropped shell
// word by the POSIX rules, otherwise the line as typed; false unless it is
// stored whole and its stored length, a character counted as the bytes the
// console's code page takes for it, is within kMaxStoredBytes.
bool StoreLine(const char* typed, int length, CodePage codePage,
               DropRules rules, char* stored) {
  bool whole = rules == DropRules::kPosix && IsOneQuotedWord(typed, length)
                   ? StoreQuotedWord(typed, length, stored)
                   : StoreTyped(typed, length, stored);
  return whole && WithinStoredLimit(stored, codePage);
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

namespace {

// What a typed path, as a line of its own would be stored, stands for as a
// folder.
enum class FolderTaken {
  kNone,     // no folder, or one without a WAV directly inside
  kTaken,    // its WAVs are listed, each accepted
  kRefused,  // one of its WAVs a typed line would refuse
};

// Lists the WAVs of the folder typed as given, if it is one, at the end of
// folderFiles; each must be accepted by StoreListedPath. On kRefused the
// names added stay in the list, for the caller to give up.
FolderTaken TakeFolder(const char* typed, int length, CodePage codePage,
                       DropRules rules, FixPaths& paths,
                       NameList& folderFiles) {
  if (!StoreLine(typed, length, codePage, rules, paths.sourcePath)) {
    return FolderTaken::kNone;
  }
  int before = folderFiles.count;
  if (!ListFolderWavs(paths.sourcePath, codePage, folderFiles) ||
      folderFiles.count == before) {
    return FolderTaken::kNone;
  }
  for (int i = before; i < folderFiles.count; ++i) {
    if (StoreListedPath(NameAt(folderFiles, i), folderFiles.codePage, paths) ==
        SourcePathVerdict::kRejected) {
      return FolderTaken::kRefused;
    }
  }
  return FolderTaken::kTaken;
}

// Whether the line is several files and folders dropped at once
// (ReadPathsToRepair); found gets them, each folder's WAVs listed in
// folderFiles, if given.
bool TakeAsDroppedPaths(const EnteredLine& line, FileSystem& fileSystem,
                        FixPaths& paths, DroppedPaths* found,
                        NameList* folderFiles) {
  DropRules rules = SystemDropRules();
  if (!FindDroppedItems(line.bytes, line.length, rules, found)) return false;
  // A file of the line's whole name is what was typed, as before.
  if (StoreLine(line.bytes, line.length, line.codePage, rules,
                paths.sourcePath) &&
      fileSystem.Inspect(paths.sourcePath) == EntryKind::kRegularFile) {
    return false;
  }
  if (folderFiles != nullptr) ClearNames(*folderFiles, ListedNamesCodePage());
  // Several items only where each would be taken on a line of its own, so
  // that no drop is half done: otherwise the line is one path, as before.
  for (int i = 0; i < found->count; ++i) {
    DroppedPath& item = found->paths[i];
    const char* typed = line.bytes + item.start;
    if (!WithinInputLimit(typed, item.length, line.codePage)) return false;
    if (folderFiles != nullptr) {
      int before = folderFiles->count;
      FolderTaken folder = TakeFolder(typed, item.length, line.codePage, rules,
                                      paths, *folderFiles);
      if (folder == FolderTaken::kRefused) return false;
      if (folder == FolderTaken::kTaken) {
        item.firstListed = before;
        item.listed = folderFiles->count - before;
        continue;
      }
    }
    if (StoreSourcePath(typed, item.length, line.codePage, rules, paths) ==
        SourcePathVerdict::kRejected) {
      return false;
    }
  }
  return true;
}

}  // namespace

SourcePathVerdict ReadPathsToRepair(FileSystem& fileSystem, FixPaths& paths,
                                    PathsToRepair& toRepair) {
  return ReadPathsToRepair(fileSystem, paths, toRepair, ConsoleLineCodePage(),
                           NextConsoleByte, nullptr);
}

SourcePathVerdict ReadPathsToRepair(FileSystem& fileSystem, FixPaths& paths,
                                    PathsToRepair& toRepair, CodePage codePage,
                                    NextInputByte next, void* context) {
  EnteredLine& line = toRepair.line;
  toRepair.dropped.count = 0;
  toRepair.fromFolder = false;
  RestartPaths(toRepair);
  paths.sourcePath[0] = '\0';
  paths.codePage = codePage;
  if (!ReadEnteredLine(line, codePage, next, context)) {
    return SourcePathVerdict::kRejected;
  }
  if (TakeAsDroppedPaths(line, fileSystem, paths, &toRepair.dropped,
                         toRepair.folderFiles)) {
    return SourcePathVerdict::kAccepted;
  }
  toRepair.dropped.count = 0;
  // One path, or one folder: held to the limit of one line of one path.
  if (!WithinInputLimit(line.bytes, line.length, line.codePage)) {
    paths.sourcePath[0] = '\0';
    return SourcePathVerdict::kRejected;
  }
  if (toRepair.folderFiles != nullptr) {
    ClearNames(*toRepair.folderFiles, ListedNamesCodePage());
    switch (TakeFolder(line.bytes, line.length, line.codePage,
                       SystemDropRules(), paths, *toRepair.folderFiles)) {
      case FolderTaken::kTaken:
        toRepair.fromFolder = true;
        return SourcePathVerdict::kAccepted;
      case FolderTaken::kRefused:
        paths.sourcePath[0] = '\0';
        return SourcePathVerdict::kRejected;
      case FolderTaken::kNone:
        break;
    }
  }
  return StoreSourcePath(line.bytes, line.length, line.codePage,
                         SystemDropRules(), paths);
}

int PathCount(const PathsToRepair& toRepair) {
  if (toRepair.fromFolder) return toRepair.folderFiles->count;
  const DroppedPaths& dropped = toRepair.dropped;
  if (dropped.count == 0) return 1;
  int count = 0;
  for (int i = 0; i < dropped.count; ++i) {
    count += dropped.paths[i].firstListed < 0 ? 1 : dropped.paths[i].listed;
  }
  return count;
}

void StartListedPaths(PathsToRepair& toRepair, NameList& names) {
  toRepair.dropped.count = 0;
  toRepair.folderFiles = &names;
  toRepair.fromFolder = true;
  RestartPaths(toRepair);
}

void RestartPaths(PathsToRepair& toRepair) {
  toRepair.taken = 0;
  toRepair.item = 0;
  toRepair.inItem = 0;
}

bool NextPathToRepair(PathsToRepair& toRepair, FixPaths& paths) {
  const EnteredLine& line = toRepair.line;
  // Each accepted when the line was judged: stored again, as judged.
  if (toRepair.fromFolder) {
    const NameList& files = *toRepair.folderFiles;
    if (toRepair.taken == files.count) return false;
    StoreListedPath(NameAt(files, toRepair.taken++), files.codePage, paths);
    return true;
  }
  const DroppedPaths& dropped = toRepair.dropped;
  if (dropped.count == 0) {
    if (toRepair.taken == 1) return false;
    ++toRepair.taken;
    StoreSourcePath(line.bytes, line.length, line.codePage, SystemDropRules(),
                    paths);
    return true;
  }
  while (toRepair.item < dropped.count) {
    const DroppedPath& item = dropped.paths[toRepair.item];
    if (item.firstListed < 0) {
      ++toRepair.item;
      ++toRepair.taken;
      StoreSourcePath(line.bytes + item.start, item.length, line.codePage,
                      SystemDropRules(), paths);
      return true;
    }
    if (toRepair.inItem < item.listed) {
      const NameList& files = *toRepair.folderFiles;
      StoreListedPath(NameAt(files, item.firstListed + toRepair.inItem++),
                      files.codePage, paths);
      ++toRepair.taken;
      return true;
    }
    ++toRepair.item;
    toRepair.inItem = 0;
  }
  return false;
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
