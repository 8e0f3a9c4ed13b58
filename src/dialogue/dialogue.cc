#include "dialogue/dialogue.h"

#include <cstring>

#include "dialogue/console_texts.h"
#include "dialogue/path_entry.h"
#include "platform/console.h"
#include "platform/console_control.h"
#include "platform/files.h"
#include "repair/fix_paths.h"
#include "repair/repair_job.h"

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

// The repair's report: what became of a left-over working copy, the
// completion message or the line that takes its place, and each file this
// run made and could not delete that the outcome does not name already.
void WriteResult(const RepairResult& result, const FixPaths& paths) {
  if (result.recovery == Recovery::kLeftOverRemoved) {
    WriteNamedLine(kLeftOverRemovedLead, paths.workingCopyPath,
                   paths.codePage);
  } else if (result.recovery == Recovery::kRolledBack) {
    WriteNamedLine(kRolledBackLead, paths.targetPath, paths.codePage);
  }
  if (result.scratchLeftOverRemoved) {
    WriteNamedLine(kScratchLeftOverRemovedLead, nullptr, paths.codePage);
  }
  if (result.outcome == RepairOutcome::kRepaired) {
    WriteLine(kCompletion);
  } else {
    FailureText text = FailureTextFor(result.outcome);
    WriteNamedLine(text.lead, text.leadSize, NameOf(paths, text.namedFile),
                   paths.codePage);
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

// One accepted path: the processing message, the repair, its report and an
// empty line. From the processing message on, a stop waits until the file
// is at a safe end and the user has been told what became of it; then the
// program ends, and no further path, of this line or the next, is taken.
void RepairOne(FixPaths& paths, CopyBuffer& copyBuffer) {
  BeginDeferringStops();
  WriteLine(kProcessing);
  DeriveNames(paths);
  RepairResult result = RepairTarget(paths, copyBuffer, StopRequested());
  WriteResult(result, paths);
  if (StopRequested().load()) {
    if (result.outcome != RepairOutcome::kInterrupted) {
      WriteLine(kStoppedAfterRunLine);
    }
    ExitAsStopped();
  }
  EndDeferringStops();
  ConsoleEndLine();
}

}  // namespace

int RunDialogue() {
  // All live as long as the program; the buffers are lent to every repair.
  FixPaths paths;
  CopyBuffer copyBuffer;
  PathsToRepair toRepair;

  ConsoleControlStart();
  ConsoleStart();
  SystemFiles fileSystem(ConsoleLineCodePage());
  WriteBanner();
  for (;;) {
    // A stop at the prompt or at the wait for a key ends the program there.
    WriteLine(kPrompt);
    if (ReadPathsToRepair(fileSystem, paths, toRepair) ==
        SourcePathVerdict::kRejected) {
      WriteText(kRejection);
      ConsoleWaitForKey();
      return 0;
    }
    // Several files dropped at once: each as if on a line of its own.
    while (NextPathToRepair(toRepair, paths)) RepairOne(paths, copyBuffer);
  }
}
