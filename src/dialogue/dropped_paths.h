// Several files dropped into the console at once arrive on one line. This
// finds the paths in such a line, by the rules of the system's terminals,
// and lists the WAVs a dropped folder stands for.
#ifndef TIMESCALE_FIX_DIALOGUE_DROPPED_PATHS_H_
#define TIMESCALE_FIX_DIALOGUE_DROPPED_PATHS_H_

#include "platform/names.h"

class FileSystem;

// How the system's terminals type a drop of several files.
enum class DropRules {
  // Windows Terminal: the paths separated by single spaces, a path in double
  // quotes only where it holds a space. Each is a whole path: a drive letter,
  // a colon and a backslash, or two backslashes (a network path).
  kWindows,
  // Most Linux terminals: each path one single-quoted shell word (a quote
  // inside written '\''), each followed by a space.
  kPosix,
};

// One item of the line: as typed, quotes included, the space after it not.
// A WAV is taken as a line of its own would be (StoreSourcePath); a folder
// stands for its WAVs, which the path entry lists (ReadPathsToRepair).
struct DroppedPath {
  int start;
  int length;
  // Where the item is a folder, its WAVs' place among the folders' files
  // listed for the line: the first, and how many. -1 and 0 for a WAV.
  int firstListed;
  int listed;
};

// A path takes at least six bytes of a line with the space after it
// ("\\wav " or "'wav' "), and a line is at most 98,301 bytes as kept
// (kMaxLineKeptBytes).
constexpr int kMaxDroppedPaths = 16384;

struct DroppedPaths {
  int count;
  DroppedPath paths[kMaxDroppedPaths];
};

// Whether the line, as typed, is two or more dropped paths by these rules,
// each of whose paths ends in "wav"; *found gets them, in order. Windows:
// items separated by exactly one space, nothing before the first or after
// the last; an item either in double quotes with no quote inside, or with
// neither a space nor a quote in it. POSIX: single-quoted words separated by
// exactly one space, the last followed by blanks (any, none included), as
// one dropped word is.
bool FindDroppedPaths(const char* line, int length, DropRules rules,
                      DroppedPaths* found);

// The same, whatever each item ends in: a line of several dropped files
// and folders. Whether each is a WAV or a folder is the caller's to judge.
bool FindDroppedItems(const char* line, int length, DropRules rules,
                      DroppedPaths* found);

// Whether a name ends in "wav", in lower case, as a WAV to repair must.
bool EndsInWav(const char* name, int length);

// Adds the full names of the regular files directly inside the folder, in
// the code page `into` keeps, whose names end in "wav", sorted as Explorer
// shows them; subfolders are not entered, and a link, which may lead
// anywhere, is no file to repair. False, with nothing added, where the name
// is no folder that can be listed, the names do not fit, or a WAV among
// them has no name in that code page (none is left out unsaid).
bool ListFolderWavs(const char* folder, CodePage folderCodePage,
                    NameList& into);
// The same, listed by the file system given, whose names are in the code
// page `into` keeps.
bool ListFolderWavs(FileSystem& listing, const char* folder,
                    CodePage folderCodePage, NameList& into);

#endif  // TIMESCALE_FIX_DIALOGUE_DROPPED_PATHS_H_
