#include "dialogue/dropped_paths.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool EndsInWav(const char* path, int length) {
  return length >= 3 && path[length - 3] == 'w' && path[length - 2] == 'a' &&
         path[length - 1] == 'v';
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
