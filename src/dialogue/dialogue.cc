#include "dialogue/dialogue.h"

#include <cstdio>
#include <cstring>

#include "dialogue/console_texts.h"
#include "dialogue/path_entry.h"
#include "dialogue/progress_line.h"
#include "platform/console.h"
#include "platform/console_control.h"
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
    WriteReason(result.reason);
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

// What became of the files of one drop, for its summary.
struct DropTally {
  int repaired;
  int alreadyCorrect;
  int failed;
  NameList* failedNames;  // the failed sources, in the drop's code page
};

void StartTally(DropTally& tally, CodePage codePage) {
  tally.repaired = 0;
  tally.alreadyCorrect = 0;
  tally.failed = 0;
  ClearNames(*tally.failedNames, codePage);
}

// Repaired counts every outcome whose target holds its length now, also
// where a temporary file could not be deleted (its own line says so).
void Count(const RepairResult& result, const FixPaths& paths,
           DropTally& tally) {
  switch (result.outcome) {
    case RepairOutcome::kRepaired:
      ++(result.alreadyCorrect ? tally.alreadyCorrect : tally.repaired);
      return;
    case RepairOutcome::kWorkingCopyNotRemoved:
    case RepairOutcome::kScratchNotRemoved:
      ++tally.repaired;
      return;
    default:
      ++tally.failed;
      // Where no more names fit, the count still says how many failed.
      AddName(*tally.failedNames, paths.sourcePath,
              static_cast<int>(std::strlen(paths.sourcePath)));
      return;
  }
}

void WriteCount(int count) {
  char digits[16];
  int length = std::snprintf(digits, sizeof digits, "%d", count);
  if (length > 0) ConsoleWriteText(digits, static_cast<std::size_t>(length));
}

// After more than one file from one drop, on an interactive console: the
// counts, each failed file named again, and an empty line.
void WriteSummary(const DropTally& tally, int files) {
  if (files < 2 || !ConsoleIsInteractive()) return;
  WriteText(kSummaryRepairedLead);
  WriteCount(tally.repaired);
  WriteText(kSummaryAlreadyCorrectLead);
  WriteCount(tally.alreadyCorrect);
  WriteText(kSummaryFailedLead);
  WriteCount(tally.failed);
  WriteLine(kSummaryTail);
  const NameList& failed = *tally.failedNames;
  for (int i = 0; i < failed.count; ++i) {
    WriteNamedLine(kFailedFileLead, NameAt(failed, i), failed.codePage);
  }
  ConsoleEndLine();
}

// The repair, with a progress line where a user watches the console.
RepairResult RepairWatched(const FixPaths& paths, CopyBuffer& copyBuffer) {
  if (!ConsoleIsInteractive()) {
    return RepairTarget(paths, copyBuffer, StopRequested());
  }
  static ProgressLine progress;
  SystemFiles systemFiles(paths.codePage);
  ProgressFiles watched(systemFiles, paths, progress);
  progress.Start();
  RepairResult result =
      RepairTarget(paths, copyBuffer, watched, StopRequested());
  progress.Erase();
  return result;
}

// One accepted path: the processing message, the repair, its report and an
// empty line. From the processing message on, a stop waits until the file
// is at a safe end and the user has been told what became of it; then the
// program ends, and no further path, of this line or the next, is taken.
void RepairOne(FixPaths& paths, CopyBuffer& copyBuffer, DropTally& tally) {
  BeginDeferringStops();
  WriteLine(kProcessing);
  DeriveNames(paths);
  RepairResult result = RepairWatched(paths, copyBuffer);
  WriteResult(result, paths);
  Count(result, paths, tally);
  if (StopRequested().load()) {
    if (result.outcome != RepairOutcome::kInterrupted) {
      WriteLine(kStoppedAfterRunLine);
    }
    ExitAsStopped();
  }
  EndDeferringStops();
  ConsoleEndLine();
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
// does not end in "wav" standing for its WAVs (its own order kept). Each
// is judged as a typed line of it alone would be; false, and nothing to
// repair, where any is refused or they do not fit, so that no drop is half
// done.
bool ArgumentsToRepair(NameList& arguments, NameList& toRepair,
                       FixPaths& paths) {
  SortNamesAsExplorer(arguments, 0);
  ClearNames(toRepair, arguments.codePage);
  for (int i = 0; i < arguments.count; ++i) {
    const char* argument = NameAt(arguments, i);
    std::size_t length = std::strlen(argument);
    bool endsInWav =
        length >= 3 && std::strcmp(argument + length - 3, "wav") == 0;
    if (!endsInWav) {
      int before = toRepair.count;
      if (ListFolderWavs(argument, arguments.codePage, toRepair) &&
          toRepair.count > before) {
        continue;
      }
      return false;
    }
    if (!AddName(toRepair, argument, static_cast<int>(length))) return false;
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
  static NameList failedNames;
  DropTally tally{0, 0, 0, &failedNames};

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
    StartTally(tally, listed.codePage);
    for (int i = 0; i < listed.count; ++i) {
      StoreListedPath(NameAt(listed, i), listed.codePage, paths);
      RepairOne(paths, copyBuffer, tally);
    }
    WriteSummary(tally, listed.count);
  }
  toRepair.folderFiles = &listed;
  for (;;) {
    // A stop at the prompt or at the wait for a key ends the program there.
    WriteLine(kPrompt);
    if (ReadPathsToRepair(fileSystem, paths, toRepair) ==
        SourcePathVerdict::kRejected) {
      return EndRejected();
    }
    // Several files dropped at once, or a folder: each as if on a line of
    // its own.
    StartTally(tally, toRepair.fromFolder ? listed.codePage
                                          : toRepair.line.codePage);
    while (NextPathToRepair(toRepair, paths)) {
      RepairOne(paths, copyBuffer, tally);
    }
    WriteSummary(tally, PathCount(toRepair));
  }
}
