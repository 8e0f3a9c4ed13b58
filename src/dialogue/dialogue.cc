#include "dialogue/dialogue.h"

#include <cstdio>
#include <cstring>

#include "dialogue/console_texts.h"
#include "dialogue/dropped_paths.h"
#include "dialogue/path_entry.h"
#include "dialogue/paths_to_repair.h"
#include "dialogue/progress_line.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/names.h"
#include "repair/fix_paths.h"
#include "repair/repair_job.h"
#include "timescale-fix-version.h"

namespace {

void WriteBanner() {
  for (const char* line : kBanner) {
    ConsoleWriteText(line, std::strlen(line));
    ConsoleEndLine();
  }
  ConsoleEndLine();
}

// What became of each file of one drop, in its order, for its summary.
enum class FileResult : unsigned char {
  kNotDone,  // not reached, or broken off by a stop and left unchanged
  kRepaired,
  kAlreadyCorrect,
  kFailed,
};

// The most paths one drop gives: the items of a line, and the WAVs listed
// for its folders.
constexpr int kMaxPathsOfADrop = kMaxDroppedPaths + kMaxListedNames;

struct DropTally {
  int files;
  int repaired;
  int alreadyCorrect;
  int failed;
  FileResult results[kMaxPathsOfADrop];
};

void StartTally(DropTally& tally, int files) {
  tally.files = files;
  tally.repaired = 0;
  tally.alreadyCorrect = 0;
  tally.failed = 0;
  for (int i = 0; i < files && i < kMaxPathsOfADrop; ++i) {
    tally.results[i] = FileResult::kNotDone;
  }
}

// Repaired counts every outcome whose target holds its length now, also
// where a temporary file could not be deleted (its own line says so); a
// run a stop broke off left its file as it was, not done.
FileResult ResultOf(const RepairResult& result) {
  switch (result.outcome) {
    case RepairOutcome::kRepaired:
      return result.alreadyCorrect ? FileResult::kAlreadyCorrect
                                   : FileResult::kRepaired;
    case RepairOutcome::kWorkingCopyNotRemoved:
    case RepairOutcome::kScratchNotRemoved:
      return FileResult::kRepaired;
    case RepairOutcome::kInterrupted:
      return FileResult::kNotDone;
    default:
      return FileResult::kFailed;
  }
}

void Record(DropTally& tally, int index, const RepairResult& result) {
  FileResult fileResult = ResultOf(result);
  if (fileResult == FileResult::kRepaired) ++tally.repaired;
  if (fileResult == FileResult::kAlreadyCorrect) ++tally.alreadyCorrect;
  if (fileResult == FileResult::kFailed) ++tally.failed;
  if (index < kMaxPathsOfADrop) tally.results[index] = fileResult;
}

void WriteCount(int count) {
  char digits[16];
  int length = std::snprintf(digits, sizeof digits, "%d", count);
  if (length > 0) ConsoleWriteText(digits, static_cast<std::size_t>(length));
}

// A line under the summary for each file of the drop with this result,
// named as its own lines named it.
void WriteFilesWith(FileResult wanted, const DropTally& tally,
                    PathsToRepair& toRepair, FixPaths& paths,
                    const char* lead, std::size_t leadSize) {
  RestartPaths(toRepair);
  for (int i = 0; i < kMaxPathsOfADrop && NextPathToRepair(toRepair, paths);
       ++i) {
    if (tally.results[i] == wanted) {
      WriteNamedLine(lead, leadSize, paths.sourcePath, paths.codePage);
    }
  }
}

// After more than one file from one drop, on an interactive console: the
// counts, each failed file named again, then after a stop the files it
// left undone, counted and named, and an empty line.
void WriteSummary(const DropTally& tally, PathsToRepair& toRepair,
                  FixPaths& paths) {
  if (tally.files < 2 || !ConsoleIsInteractive()) return;
  WriteText(kSummaryRepairedLead);
  WriteCount(tally.repaired);
  WriteText(kSummaryAlreadyCorrectLead);
  WriteCount(tally.alreadyCorrect);
  WriteText(kSummaryFailedLead);
  WriteCount(tally.failed);
  WriteLine(kSummaryTail);
  if (tally.failed > 0) {
    WriteFilesWith(FileResult::kFailed, tally, toRepair, paths,
                   kFailedFileLead, sizeof kFailedFileLead - 1);
  }
  int notDone = tally.files - tally.repaired - tally.alreadyCorrect -
                tally.failed;
  if (notDone > 0) {
    WriteText(kNotDoneCountLead);
    WriteCount(notDone);
    WriteLine(kSummaryTail);
    WriteFilesWith(FileResult::kNotDone, tally, toRepair, paths,
                   kNotDoneFileLead, sizeof kNotDoneFileLead - 1);
  }
  ConsoleEndLine();
}

// The repair, with a progress line where a user watches the console.
RepairResult RepairWatched(const FixPaths& paths, CopyBuffer& copyBuffer) {
  if (!ConsoleIsInteractive()) {
    return RepairTarget(paths, copyBuffer, StopRequested());
  }
  static ProgressLine progress;
  progress.Start();
  RepairResult result =
      RepairTarget(paths, copyBuffer, StopRequested(), &progress);
  progress.Erase();
  return result;
}

// Each path of one drop (a typed line, a folder, the arguments) in turn:
// its name where nothing echoed it (on an interactive console), the
// processing message, the repair, its report and an empty line; then the
// summary. From the drop's first file on, a stop waits until the file at
// work is at a safe end and the user has been told what became of it; no
// further path is begun, the summary says which were left undone, and the
// program ends.
void RepairDrop(PathsToRepair& toRepair, FixPaths& paths,
                CopyBuffer& copyBuffer, DropTally& tally) {
  // A typed path is on the screen already, as the console echoed it.
  const bool echoed = !toRepair.fromFolder && toRepair.dropped.count == 0;
  const bool showNames = !echoed && ConsoleIsInteractive();
  StartTally(tally, PathCount(toRepair));
  BeginDeferringStops();
  bool stopped = false;
  for (int index = 0; !stopped && NextPathToRepair(toRepair, paths);
       ++index) {
    // A stop between two files: the next is not begun.
    if (StopRequested().load()) {
      stopped = true;
      break;
    }
    if (showNames) {
      ConsoleWriteName(paths.sourcePath, paths.codePage);
      ConsoleEndLine();
    }
    WriteLine(kProcessing);
    DeriveNames(paths);
    RepairResult result = RepairWatched(paths, copyBuffer);
    WriteResult(result, paths);
    Record(tally, index, result);
    if (StopRequested().load()) {
      if (result.outcome != RepairOutcome::kInterrupted) {
        WriteLine(kStoppedAfterRunLine);
      }
      stopped = true;
    } else {
      ConsoleEndLine();
    }
  }
  // A stop that came once the last file was done is one between files.
  if (StopRequested().load()) stopped = true;
  if (stopped) {
    if (tally.files > 1 && ConsoleIsInteractive()) {
      ConsoleEndLine();
      WriteSummary(tally, toRepair, paths);
    }
    ExitAsStopped();
  }
  // Before stops end the program at once again: one meanwhile waits for
  // the summary's end.
  WriteSummary(tally, toRepair, paths);
  EndDeferringStops();
}

void WriteUsage() {
  for (const char* line : kUsageLines) {
    ConsoleWriteText(line, std::strlen(line));
    ConsoleEndLine();
  }
}

void WriteVersion() {
  static const char kVersionLine[] = "timescale-fix " TIMESCALE_FIX_VERSION;
  WriteLine(kVersionLine);
}

enum class CommandLineOption { kNone, kHelp, kVersion };

// "--help" (and "/?" where the system's programs take it) and "--version";
// any other argument is a name.
CommandLineOption OptionOf(const char* argument) {
  if (std::strcmp(argument, "--help") == 0 ||
      (SlashOptionsAreUsual() && std::strcmp(argument, "/?") == 0)) {
    return CommandLineOption::kHelp;
  }
  if (std::strcmp(argument, "--version") == 0) {
    return CommandLineOption::kVersion;
  }
  return CommandLineOption::kNone;
}

// An option anywhere on the command line is done alone; --help wins.
bool DoOption(const NameList& arguments) {
  CommandLineOption option = CommandLineOption::kNone;
  for (int i = 0; i < arguments.count; ++i) {
    CommandLineOption found = OptionOf(NameAt(arguments, i));
    if (found == CommandLineOption::kHelp ||
        (found == CommandLineOption::kVersion &&
         option == CommandLineOption::kNone)) {
      option = found;
    }
  }
  if (option == CommandLineOption::kHelp) WriteUsage();
  if (option == CommandLineOption::kVersion) WriteVersion();
  return option != CommandLineOption::kNone;
}

// The refusal of a path, typed or given: the message, the wait for a key.
int EndRejected() {
  WriteText(kRejection);
  ConsoleWaitForKey();
  return 0;
}

}  // namespace

int RunDialogue(int argc, char** argv) {
  // All live as long as the program; the buffers are lent to every repair.
  // The lists are large and are kept out of the stack.
  static FixPaths paths;
  static CopyBuffer copyBuffer;
  static PathsToRepair toRepair;
  static NameList arguments;
  static NameList listed;
  static DropTally tally;

  ConsoleControlStart();
  ConsoleStart();
  ClearNames(arguments, ListedNamesCodePage());
  bool argumentsFit = ReadCommandLine(argc, argv, arguments);
  if (argumentsFit && DoOption(arguments)) return 0;
  SystemFiles fileSystem(ConsoleLineCodePage());
  WriteBanner();
  if (!argumentsFit) return EndRejected();
  if (arguments.count > 0) {
    // Files dropped onto the program: each as if typed on a line of its
    // own, then the prompt as usual, for more.
    if (!ArgumentsToRepair(arguments, listed, paths)) return EndRejected();
    StartListedPaths(toRepair, listed);
    RepairDrop(toRepair, paths, copyBuffer, tally);
  }
  toRepair.folderFiles = &listed;
  for (;;) {
    // A stop at the prompt or at the wait for a key ends the program there.
    WriteLine(kPrompt);
    if (ReadPathsToRepair(fileSystem, paths, toRepair) ==
        SourcePathVerdict::kRejected) {
      return EndRejected();
    }
    // Several files and folders dropped at once, or a folder: each file as
    // if on a line of its own.
    RepairDrop(toRepair, paths, copyBuffer, tally);
  }
}
