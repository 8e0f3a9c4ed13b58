#include "dialogue/dialogue.h"

#include <cstring>

#include "dialogue/console_texts.h"
#include "dialogue/path_entry.h"
#include "platform/platform.h"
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

const char* StoredName(const FixPaths& paths, NamedFile namedFile) {
  switch (namedFile) {
    case NamedFile::kSource: return paths.sourcePath;
    case NamedFile::kTarget: return paths.targetPath;
    case NamedFile::kWorkingCopy: return paths.workingCopyPath;
    case NamedFile::kNone: break;
  }
  return nullptr;
}

// One line in place of the completion message: what went wrong, and the
// file concerned as the system knows it.
void WriteFailure(RepairOutcome outcome, const FixPaths& paths) {
  FailureText text = FailureTextFor(outcome);
  ConsoleWriteText(text.lead, text.leadSize);
  if (const char* stored = StoredName(paths, text.namedFile)) {
    char shown[kPathCapacity];
    SystemName(stored, shown);
    ConsoleWriteName(shown);
  }
  WriteLine(kFailureTail);
}

}  // namespace

int RunDialogue() {
  // Both live as long as the program and are lent to every repair.
  FixPaths paths;
  CopyBuffer copyBuffer;

  ConsoleStart();
  WriteBanner();
  for (;;) {
    WriteLine(kPrompt);
    if (ReadSourcePath(paths) == SourcePathVerdict::kRejected) {
      WriteText(kRejection);
      ConsoleWaitForKey();
      return 0;
    }
    WriteLine(kProcessing);
    DeriveNames(paths);
    RepairOutcome outcome = RepairTarget(paths, copyBuffer);
    if (outcome == RepairOutcome::kRepaired) {
      WriteLine(kCompletion);
    } else {
      WriteFailure(outcome, paths);
    }
    ConsoleEndLine();
  }
}
