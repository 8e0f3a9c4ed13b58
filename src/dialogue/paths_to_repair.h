// The paths one drop gives to repair: a typed line of several dropped
// files and folders, of one folder or of one path, or the names handed over
// whole; taken all or nothing, then given out one at a time.
#ifndef TIMESCALE_FIX_DIALOGUE_PATHS_TO_REPAIR_H_
#define TIMESCALE_FIX_DIALOGUE_PATHS_TO_REPAIR_H_

#include "dialogue/dropped_paths.h"
#include "dialogue/path_entry.h"
#include "platform/files.h"
#include "platform/names.h"
#include "repair/fix_paths.h"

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

// The arguments as paths to repair, in Explorer's order, each folder that
// holds a WAV standing for its WAVs (its own order kept), whatever its name
// ends in. Each is judged as a typed line of it alone would be; false, and
// nothing to repair, where any is refused or they do not fit, so that no
// drop is half done.
bool ArgumentsToRepair(NameList& arguments, NameList& toRepair,
                       FixPaths& paths);

#endif  // TIMESCALE_FIX_DIALOGUE_PATHS_TO_REPAIR_H_
