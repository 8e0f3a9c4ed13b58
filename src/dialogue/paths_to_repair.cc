#include "dialogue/paths_to_repair.h"

#include <cstring>

#include "platform/console.h"

namespace {

int NextConsoleByte(void*) { return ConsoleReadLineByte(); }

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

bool ArgumentsToRepair(NameList& arguments, NameList& toRepair,
                       FixPaths& paths) {
  SortNamesAsExplorer(arguments, 0);
  ClearNames(toRepair, arguments.codePage);
  for (int i = 0; i < arguments.count; ++i) {
    const char* argument = NameAt(arguments, i);
    std::size_t length = std::strlen(argument);
    int before = toRepair.count;
    if (ListFolderWavs(argument, arguments.codePage, toRepair) &&
        toRepair.count > before) {
      continue;
    }
    if (!EndsInWav(argument, static_cast<int>(length)) ||
        !AddName(toRepair, argument, static_cast<int>(length))) {
      return false;
    }
  }
  for (int i = 0; i < toRepair.count; ++i) {
    if (StoreListedPath(NameAt(toRepair, i), toRepair.codePage, paths) ==
        SourcePathVerdict::kRejected) {
      return false;
    }
  }
  return true;
}
