// Reading the dragged path and deriving the target and working-copy names.
#ifndef TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_
#define TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_

#include "dialogue/dropped_paths.h"
#include "platform/files.h"
#include "platform/name_list.h"
#include "platform/names.h"
#include "repair/fix_paths.h"

// The most characters taken for one line, the newline included, each
// counted as the bytes it takes in the console's code page
// (MeasuredLineBytes).
constexpr int kMaxInputChars = 510;
// The longest stored path whose end DeriveNames can still find, in its
// stored length (StoredLength), measured so.
constexpr int kMaxStoredBytes = kMaxInputChars - 1;
// The most bytes a line or a stored path within those limits is kept in: a
// byte of the console's code page can be kept as three (a half-width
// katakana, one byte at code page 932, is three in UTF-8).
constexpr int kMaxKeptBytes = 3 * kMaxStoredBytes;
static_assert(kMaxKeptBytes < kPathCapacity, "a kept path and its NUL fit");
// The longest line taken, in bytes of the console's code page without its
// newline: a drop of many files at once, where each path has the limits
// above of its own. Windows Terminal types every dropped file on one line,
// and a command line holds at most 32,767 characters.
constexpr int kMaxLineBytes = 32767;
// The most bytes such a line is kept in (see kMaxKeptBytes).
constexpr int kMaxLineKeptBytes = 3 * kMaxLineBytes;
// The shortest path that names a WAV: "a.wav".
constexpr int kMinStoredBytes = 5;

enum class SourcePathVerdict { kAccepted, kRejected };

// Where the typed characters come from: a byte 0..255, or kEndOfInput.
using NextInputByte = int (*)(void* context);

// One line as typed, without its newline, and the code page the console
// read it in, kept so that the paths dropped on it can be taken one at a
// time.
struct EnteredLine {
  char bytes[kMaxLineKeptBytes];
  int length;
  CodePage codePage;
};

// Reads one line, to its newline, from a source of bytes in the given code
// page (the console's: ConsoleLineCodePage). False at the end of input, and
// for a line longer than kMaxLineBytes (read to its end). A line typed
// ahead stays for the next call. The limits of one path are the caller's.
bool ReadEnteredLine(EnteredLine& line, CodePage codePage, NextInputByte next,
                     void* context);

// The rules by which this system's terminals type a drop of several files.
DropRules SystemDropRules();

// Takes typed bytes in codePage as one path into paths.sourcePath, and the
// code page into paths.codePage: double quotes are dropped wherever they
// stand, and the bytes are accepted only if they end in "wav" (lower case).
//
// By the POSIX rules, where terminals type a dropped file as one
// single-quoted shell word and a space, bytes that are exactly such a word
// and blanks are taken as the path inside the quotes.
//
// Rejected: bytes without that ending; bytes, or their file name after the
// last separator, shorter than "a.wav"; a stored length, measured in the
// console's code page (MeasuredLineBytes), past kMaxStoredBytes; and a NUL
// byte.
SourcePathVerdict StoreSourcePath(const char* typed, int length,
                                  CodePage codePage, DropRules rules,
                                  FixPaths& paths);

// Takes a name that was handed over whole, an argument or a file found in
// a folder, as a typed line of it alone would be taken, with nothing of it
// taken for quotes: accepted by the same limits and ending as
// StoreSourcePath.
SourcePathVerdict StoreListedPath(const char* name, CodePage codePage,
                                  FixPaths& paths);

// The paths one line gives to repair, in order: those of several files and
// folders dropped at once, the WAVs of a dropped folder, or the line as one
// path; or the names of a list handed over whole (StartListedPaths).
struct PathsToRepair {
  EnteredLine line;
  DroppedPaths dropped;  // none where the line is one path
  // Where the WAVs of the folders named on the line are listed; with none,
  // a folder is judged as one path.
  NameList* folderFiles = nullptr;
  bool fromFolder;       // the paths are folderFiles's names
  int taken;             // how many NextPathToRepair has stored
  int item;              // the item of dropped it stores from next
  int inItem;            // and how many of a folder item's WAVs it has
};

// How many paths the line gives to repair.
int PathCount(const PathsToRepair& toRepair);

// The names of the list, each accepted already (StoreListedPath), as the
// paths to repair, in the list's order: the arguments, folders standing
// for their WAVs.
void StartListedPaths(PathsToRepair& toRepair, NameList& names);

// Makes NextPathToRepair give the same paths again from the first.
void RestartPaths(PathsToRepair& toRepair);

// Reads one line (ReadEnteredLine) and decides what it gives to repair.
// Several files and folders dropped at once, each WAV to be taken as if
// typed on a line of its own and each folder for its WAVs: the line is two
// or more dropped items by the rules of the system's terminals
// (FindDroppedItems), each of them a folder (with toRepair.folderFiles)
// whose WAVs are all taken as below, or else accepted by StoreSourcePath,
// and the line taken as one path is not a regular file (fileSystem.Inspect);
// a name that cannot be a file at all, as one with a second drive's colon
// in it on Windows, is none. So it is all or nothing: otherwise the line is
// one path, judged by StoreSourcePath. Rejected where ReadEnteredLine fails
// (the end of input, an overlong line) or StoreSourcePath rejects the line.
// A line typed ahead stays for the next call. Uses paths.sourcePath to store
// the paths it tries.
//
// A line that is not such a drop and, taken as one path within its limits,
// names a folder (with toRepair.folderFiles): the WAVs directly inside it
// (ListFolderWavs), in Explorer's order, each accepted by StoreListedPath;
// rejected where any is refused, so that no folder is half done. A folder
// that holds no WAV is judged as one path, as before: rejected unless its
// name ends in "wav" (a folder named "wav" is common). Each item of a drop,
// and a line taken as one path, is also held to kMaxInputChars as typed.
SourcePathVerdict ReadPathsToRepair(FileSystem& fileSystem, FixPaths& paths,
                                    PathsToRepair& toRepair);
// The same from any source of bytes in the given code page.
SourcePathVerdict ReadPathsToRepair(FileSystem& fileSystem, FixPaths& paths,
                                    PathsToRepair& toRepair, CodePage codePage,
                                    NextInputByte next, void* context);

// Stores the next path of an accepted line in paths.sourcePath, and its
// code page in paths.codePage. False once every path is taken.
bool NextPathToRepair(PathsToRepair& toRepair, FixPaths& paths);

// The length of a name in the form the limits are counted in, where every
// backslash takes two bytes, as it does in the doubled form.
int StoredLength(const char* name);

// Fills targetPath and workingCopyPath from an accepted sourcePath, by the
// name rules of repair/fix_paths.h (MakeTargetName, MakeWorkingCopyName),
// in paths.codePage; both empty where no end of the source is found within
// kMaxKeptBytes + 1 stored positions.
void DeriveNames(FixPaths& paths);

#endif  // TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_
