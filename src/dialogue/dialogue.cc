#include "dialogue/dialogue.h"

#include <cstdio>
#include <cstring>

#include "dialogue/console_texts.h"
#include "dialogue/dropped_paths.h"
#include "dialogue/path_entry.h"
#include "dialogue/progress_line.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/name_list.h"
#include "platform/system_reason.h"
#include "repair/fix_paths.h"
#include "repair/repair_job.h"
#include "timescale-fix-version.h"

namespace {

template <std::size_t N>
void WriteText(const char (&text)[N]) {
  ConsoleWriteText(text, N - 1);
}

template <std::size_t N>
void WriteLine(const char (&text)[N]) {
  WriteText(text);
  ConsoleEndLine();
}

void WriteBanner() {
  for (const char* line : kBanner) {
    ConsoleWriteText(line, std::strlen(line));
    ConsoleEndLine();
  }
  ConsoleEndLine();
}

const char* NameOf(const FixPaths& paths, NamedFile namedFile) {
  switch (namedFile) {
    case NamedFile::kSource: return paths.sourcePath;
    case NamedFile::kTarget: return paths.targetPath;
    case NamedFile::kWorkingCopy: return paths.workingCopyPath;
    case NamedFile::kNone: break;
  }
  return nullptr;
}

// One line in the style of the failures: the lead, the file concerned as
// the system knows it, in the code page it was typed in, and the tail.
void WriteNamedLine(const char* lead, std::size_t leadSize, const char* name,
                    CodePage codePage) {
  ConsoleWriteText(lead, leadSize);
  if (name != nullptr) ConsoleWriteName(name, codePage);
  WriteLine(kFailureTail);
}

template <std::size_t N>
void WriteNamedLine(const char (&lead)[N], const char* name,
                    CodePage codePage) {
  WriteNamedLine(lead, N - 1, name, codePage);
}

// The files a refusal names besides its own, a line each under it.
void WriteNamedFiles(const RepairResult& result, CodePage codePage) {
  const NamedFiles& named = result.namedFiles;
  const bool owners = result.outcome == RepairOutcome::kLeftOverOwnerUnproven;
  if (!owners && result.outcome != RepairOutcome::kTargetCutShort) return;
  for (int i = 0; i < named.count; ++i) {
    if (owners) {
      WriteNamedLine(kOwnerCandidateLead, named.names[i], codePage);
    } else {
      WriteNamedLine(kCutShortCopyLead, named.names[i], codePage);
    }
  }
  if (named.more) WriteNamedLine(kMoreNamedFilesLead, nullptr, codePage);
}

// Under the line of a call that failed: the system's reason, in its own
// words, and what to do where the reason is a common one.
void WriteReason(SystemReason reason) {
  char words[kReasonTextCapacity];
  std::size_t size = DescribeReason(reason, words);
  // A system may know the reason and have no words for it (Wine for a
  // name deleted and kept by another program): the advice still holds.
  if (size > 0) {
    WriteText(kReasonLead);
    ConsoleWriteText(words, size);
    WriteLine(kFailureTail);
  }
  switch (KindOfReason(reason)) {
    case ReasonKind::kFileInUse: WriteLine(kFileInUseAdvice); return;
    case ReasonKind::kNoPermission: WriteLine(kNoPermissionAdvice); return;
    case ReasonKind::kDiskFull: WriteLine(kDiskFullAdvice); return;
    case ReasonKind::kNotFound: WriteLine(kNotFoundAdvice); return;
    case ReasonKind::kOther: return;
  }
}

// The repair's report: what became of a left-over working copy, the
// completion message or the line that takes its place, and each file this
// run made and could not delete that the outcome does not name already.
void WriteResult(const RepairResult& result, const FixPaths& paths) {
  if (result.recovery == Recovery::kLeftOverRemoved) {
    WriteNamedLine(kLeftOverRemovedLead, paths.workingCopyPath,
                   paths.codePage);
  } else if (result.recovery == Recovery::kRolledBack) {
    // Into the file the copy proved it belongs to, this one or another.
    const char* rolledBack = result.recoveredOwner[0] != '\0'
                                 ? result.recoveredOwner
                                 : paths.targetPath;
    WriteNamedLine(kRolledBackLead, rolledBack, paths.codePage);
  }
  if (result.scratchLeftOverRemoved) {
    WriteNamedLine(kScratchLeftOverRemovedLead, nullptr, paths.codePage);
  }
  if (result.outcome == RepairOutcome::kRepaired) {
    WriteLine(kCompletion);
    if (result.workingCopyKept) {
      WriteNamedLine(kWorkingCopyKeptLead, paths.workingCopyPath,
                     paths.codePage);
    }
  } else {
    FailureText text = FailureTextFor(result.outcome);
    WriteNamedLine(text.lead, text.leadSize, NameOf(paths, text.namedFile),
                   paths.codePage);
    // A reason belongs only under a line that says a call failed.
    if (MayComeOfAFailedCall(result.outcome)) WriteReason(result.reason);
  }
  WriteNamedFiles(result, paths.codePage);
  if (result.workingCopyLeft) {
    WriteNamedLine(kWorkingCopyLeftLead, paths.workingCopyPath,
                   paths.codePage);
  }
  if (result.scratchLeft) {
    WriteNamedLine(kScratchLeftLead, nullptr, paths.codePage);
  }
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
  if (stopped) {
    if (tally.files > 1 && ConsoleIsInteractive()) {
      ConsoleEndLine();
      WriteSummary(tally, toRepair, paths);
    }
    ExitAsStopped();
  }
  EndDeferringStops();
  WriteSummary(tally, toRepair, paths);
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

// The arguments as paths to repair, in Explorer's order, each folder that
// holds a WAV standing for its WAVs (its own order kept), whatever its name
// ends in. Each is judged as a typed line of it alone would be; false, and
// nothing to repair, where any is refused or they do not fit, so that no
// drop is half done.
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
