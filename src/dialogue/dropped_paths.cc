#include "dialogue/dropped_paths.h"

#include <cstring>

#include "platform/files.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A drive's root (C:\...) or a network path (\\server\...): what Windows
// Terminal types for a dropped file. A relative name is never taken for a
// second dropped path, so that "C:\x\a b.wav" typed bare stays one path.
bool IsWholeWindowsPath(const char* path, int length) {
  if (length >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' &&
      path[2] == '\\') {
    return true;
  }
  return length >= 2 && path[0] == '\\' && path[1] == '\\';
}

bool Add(DroppedPaths* found, const DroppedPath& path) {
  if (found->count == kMaxDroppedPaths) return false;
  found->paths[found->count++] = path;
  return true;
}

bool FindWindowsPaths(const char* line, int length, bool wavsOnly,
                      DroppedPaths* found) {
  int at = 0;
  for (;;) {
    if (at >= length) return false;  // an empty item: a space too many
    // The bytes between the quotes, or the whole item where it has none.
    int pathStart = at;
    int pathLength = 0;
    int end = at;
    if (line[at] == '"') {
      end = at + 1;
      while (end < length && line[end] != '"') ++end;
      if (end == length) return false;  // the quote is never closed
      pathStart = at + 1;
      pathLength = end - at - 1;
      ++end;
    } else {
      while (end < length && line[end] != ' ' && line[end] != '"') ++end;
      pathLength = end - at;
    }
    DroppedPath path{at, end - at, -1, 0};
    if (!IsWholeWindowsPath(line + pathStart, pathLength) ||
        (wavsOnly && !EndsInWav(line + pathStart, pathLength)) ||
        !Add(found, path)) {
      return false;
    }
    if (end == length) return found->count >= 2;
    if (line[end] != ' ') return false;
    at = end + 1;
  }
}

// Where the single-quoted word that starts at `at` closes, a quote inside
// it written '\''; -1 if it never does.
int ClosingQuote(const char* line, int length, int at) {
  int i = at + 1;
  for (;;) {
    while (i < length && line[i] != '\'') ++i;
    if (i == length) return -1;
    bool escaped = i + 3 < length && line[i + 1] == '\\' &&
                   line[i + 2] == '\'' && line[i + 3] == '\'';
    if (!escaped) return i;
    i += 4;
  }
}

bool OnlyBlanks(const char* line, int from, int length) {
  for (int i = from; i < length; ++i) {
    if (!IsBlank(line[i])) return false;
  }
  return true;
}

bool FindPosixPaths(const char* line, int length, bool wavsOnly,
                    DroppedPaths* found) {
  int at = 0;
  for (;;) {
    if (at >= length || line[at] != '\'') return false;
    int close = ClosingQuote(line, length, at);
    if (close < 0) return false;
    // The word's last bytes before its closing quote are the path's.
    DroppedPath path{at, close + 1 - at, -1, 0};
    if ((wavsOnly && !EndsInWav(line + at + 1, close - at - 1)) ||
        !Add(found, path)) {
      return false;
    }
    int end = close + 1;
    if (OnlyBlanks(line, end, length)) return found->count >= 2;
    if (line[end] != ' ' || end + 1 >= length || line[end + 1] != '\'') {
      return false;
    }
    at = end + 1;
  }
}

bool FindItems(const char* line, int length, DropRules rules, bool wavsOnly,
               DroppedPaths* found) {
  found->count = 0;
  bool several = rules == DropRules::kWindows
                     ? FindWindowsPaths(line, length, wavsOnly, found)
                     : FindPosixPaths(line, length, wavsOnly, found);
  if (!several) found->count = 0;
  return several;
}

}  // namespace

bool FindDroppedPaths(const char* line, int length, DropRules rules,
                      DroppedPaths* found) {
  return FindItems(line, length, rules, true, found);
}

bool FindDroppedItems(const char* line, int length, DropRules rules,
                      DroppedPaths* found) {
  return FindItems(line, length, rules, false, found);
}

bool EndsInWav(const char* name, int length) {
  return length >= 3 && name[length - 3] == 'w' && name[length - 2] == 'a' &&
         name[length - 1] == 'v';
}

namespace {

// Room for a listed WAV's full name: the folder's, a separator and the
// entry's, in the code page the names are kept in.
constexpr int kListedPathCapacity = 8192;

struct WavListing {
  NameList* into;
  char full[kListedPathCapacity];  // the folder's part, then an entry's name
  int folderBytes;
  bool whole;  // every WAV named, and every name fits
};

bool AddListedWav(const char* entryName, EntryKind kind, void* context) {
  WavListing& listing = *static_cast<WavListing*>(context);
  int length = static_cast<int>(std::strlen(entryName));
  // A WAV that cannot be named cannot be repaired, nor left out unsaid.
  if (kind == EntryKind::kFileWithoutName &&
      (length == 0 || EndsInWav(entryName, length))) {
    listing.whole = false;
    return false;
  }
  // A subfolder, a FIFO or a link is no file to repair.
  if (kind != EntryKind::kRegularFile || !EndsInWav(entryName, length)) {
    return true;
  }
  if (listing.folderBytes + length >= kListedPathCapacity) {
    listing.whole = false;
    return false;
  }
  std::memcpy(listing.full + listing.folderBytes, entryName,
              static_cast<std::size_t>(length) + 1);
  listing.whole =
      AddName(*listing.into, listing.full, listing.folderBytes + length);
  return listing.whole;
}

}  // namespace

bool ListFolderWavs(const char* folder, CodePage folderCodePage,
                    NameList& into) {
  SystemFiles files(into.codePage);
  return ListFolderWavs(files, folder, folderCodePage, into);
}

bool ListFolderWavs(FileSystem& files, const char* folder,
                    CodePage folderCodePage, NameList& into) {
  WavListing listing;
  listing.into = &into;
  listing.whole = true;
  // The folder as it was named, in the code page of the listed names.
  int folderBytes = NameInCodePage(folder, folderCodePage, into.codePage,
                                   listing.full, kListedPathCapacity - 1);
  if (folderBytes <= 0) return false;
  int last = CharacterStart(listing.full, folderBytes, into.codePage);
  if (last != folderBytes - 1 || !IsPathSeparator(listing.full[last])) {
    listing.full[folderBytes++] = kFolderSeparator;
    listing.full[folderBytes] = '\0';
  }
  listing.folderBytes = folderBytes;
  int firstAdded = into.count;
  int usedBefore = into.used;
  if (!files.ListFolder(listing.full, AddListedWav, &listing) ||
      !listing.whole) {
    into.count = firstAdded;
    into.used = usedBefore;
    return false;
  }
  SortNamesAsExplorer(into, firstAdded);
  return true;
}
