/*
 * Turns the result of one repair into the lines the user reads on the console. WriteResult leads:
 * it reports what was recovered first, then the outcome, then any further names and the temporary
 * files still there. For an outcome other than a plain repair, FailureTextFor picks the opening
 * words and which path to show, NameOf fetches that path, and WriteNamedLine joins the two.
 * Nothing is kept between calls, so the order of the lines is simply the order of the statements.
 */
#include "dialogue/console_texts.h"

#include "platform/system_reason.h"
#include "repair/fix_paths.h"
#include "repair/repair_job.h"

namespace {

// N is deduced from the array and counts its terminating null, so the size stored is N - 1: a lead
// of "abc" has N = 4 and size 3. A plain pointer does not bind to this parameter, which keeps a
// wrong length from being passed on.
template <std::size_t N>
constexpr FailureText Row(const char (&lead)[N], NamedFile namedFile) {
  return FailureText{lead, N - 1, namedFile};
}

}  // namespace

// Every outcome has its case (-Wswitch): a new one must say what it shows.
FailureText FailureTextFor(RepairOutcome outcome) {
  switch (outcome) {
    case RepairOutcome::kRepaired: return Row(kCompletion, NamedFile::kNone);
    case RepairOutcome::kTargetUnreadable: return Row(kTargetUnreadableLead, NamedFile::kTarget);
    case RepairOutcome::kTargetTooShort: return Row(kTargetTooShortLead, NamedFile::kTarget);
    case RepairOutcome::kTargetLayoutUnknown: return Row(kTargetLayoutUnknownLead, NamedFile::kTarget);
    case RepairOutcome::kTargetCutShort: return Row(kTargetCutShortLead, NamedFile::kTarget);
    case RepairOutcome::kTargetReadFailed: return Row(kTargetReadFailedLead, NamedFile::kTarget);
    case RepairOutcome::kWavUnreadable: return Row(kWavUnreadableLead, NamedFile::kSource);
    case RepairOutcome::kWavHeaderInvalid: return Row(kWavHeaderInvalidLead, NamedFile::kSource);
    case RepairOutcome::kWavNoAudio: return Row(kWavNoAudioLead, NamedFile::kSource);
    case RepairOutcome::kDurationTooLong: return Row(kDurationTooLongLead, NamedFile::kSource);
    case RepairOutcome::kSameFile: return Row(kSameFileLead, NamedFile::kTarget);
    case RepairOutcome::kWorkingCopyIsTarget: return Row(kWorkingCopyIsTargetLead, NamedFile::kWorkingCopy);
    // A busy target and a busy working copy share one lead; only the name printed after it tells
    // them apart.
    case RepairOutcome::kTargetBusy: return Row(kBusyLead, NamedFile::kTarget);
    case RepairOutcome::kWorkingCopyBusy: return Row(kBusyLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kScratchBusy: return Row(kScratchBusyLead, NamedFile::kNone);
    case RepairOutcome::kWorkingCopyExists: return Row(kWorkingCopyExistsLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kTargetMayBeDamaged: return Row(kTargetMayBeDamagedLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kLeftOverOwnerUnproven: return Row(kLeftOverOwnerUnprovenLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kLeftOverNotRemoved: return Row(kLeftOverNotRemovedLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kWorkingCopyNotCreated: return Row(kWorkingCopyNotCreatedLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kWorkingCopyFailed: return Row(kWorkingCopyFailedLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kScratchExists: return Row(kScratchExistsLead, NamedFile::kNone);
    case RepairOutcome::kScratchMayBeWorkingCopy: return Row(kScratchMayBeWorkingCopyLead, NamedFile::kNone);
    case RepairOutcome::kScratchFailed: return Row(kScratchFailedLead, NamedFile::kNone);
    case RepairOutcome::kTargetChangedElsewhere: return Row(kTargetChangedElsewhereLead, NamedFile::kTarget);
    case RepairOutcome::kTargetNotWritable: return Row(kTargetNotWritableLead, NamedFile::kTarget);
    case RepairOutcome::kTargetRestored: return Row(kTargetRestoredLead, NamedFile::kTarget);
    case RepairOutcome::kOldBytesInWorkingCopy: return Row(kOldBytesInWorkingCopyLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kWorkingCopyNotRemoved: return Row(kWorkingCopyNotRemovedLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kScratchNotRemoved: return Row(kScratchNotRemovedLead, NamedFile::kNone);
    case RepairOutcome::kInterrupted: return Row(kInterruptedLead, NamedFile::kTarget);
  }
  // Reached only by a value that is none of the enumerators. A default label in its place would
  // silence the warning for a new outcome.
  NoOtherStatus();
}

// leadSize leaves out the terminating null. The name is written by a call of its own because its
// bytes are in codePage; with a null name the tail follows the lead directly.
void WriteNamedLine(const char* lead, std::size_t leadSize, const char* name,
                    CodePage codePage) {
  ConsoleWriteText(lead, leadSize);
  if (name != nullptr) ConsoleWriteName(name, codePage);
  WriteLine(kFailureTail);
}

namespace {

// The pointer is borrowed from paths, so it holds only until the names there are derived or read
// anew. kNone gives null, which WriteNamedLine takes as no name.
const char* NameOf(const FixPaths& paths, NamedFile namedFile) {
  switch (namedFile) {
    case NamedFile::kSource: return paths.sourcePath;
    case NamedFile::kTarget: return paths.targetPath;
    case NamedFile::kWorkingCopy: return paths.workingCopyPath;
    case NamedFile::kNone: break;
  }
  return nullptr;
}

// The files a refusal names besides its own, a line each under it.
void WriteNamedFiles(const RepairResult& result, CodePage codePage) {
  const NamedFiles& named = result.namedFiles;
  const bool owners = result.outcome == RepairOutcome::kLeftOverOwnerUnproven;
  // The list means different things by outcome: possible owners of a left-over working copy, or
  // copies beside a target cut short. For any other outcome it is not shown, even if it is filled.
  if (!owners && result.outcome != RepairOutcome::kTargetCutShort) return;
  for (int i = 0; i < named.count; ++i) {
    if (owners) {
      WriteNamedLine(kOwnerCandidateLead, named.names[i], codePage);
    } else {
      WriteNamedLine(kCutShortCopyLead, named.names[i], codePage);
    }
  }
  // Says that the list is not complete. With count 2 and more set, three lines appear: two with
  // names and this one without.
  if (named.more) WriteNamedLine(kMoreNamedFilesLead, nullptr, codePage);
}

// Under the line of a call that failed: the system's reason, in its own
// words, and what to do where the reason is a common one.
void WriteReason(SystemReason reason) {
  char words[kReasonTextCapacity];
  // The size returned, not a terminating null, decides how much of words is written.
  std::size_t size = DescribeReason(reason, words);
  // A system may know the reason and have no words for it (Wine for a
  // name deleted and kept by another program): the advice still holds.
  if (size > 0) {
    WriteText(kReasonLead);
    ConsoleWriteText(words, size);
    WriteLine(kFailureTail);
  }
  // Stands outside the test on size, so a reason may give its words and advice, only one of them,
  // or, for kOther without words, nothing at all.
  switch (KindOfReason(reason)) {
    case ReasonKind::kFileInUse: WriteLine(kFileInUseAdvice); return;
    case ReasonKind::kNoPermission: WriteLine(kNoPermissionAdvice); return;
    case ReasonKind::kDiskFull: WriteLine(kDiskFullAdvice); return;
    case ReasonKind::kNotFound: WriteLine(kNotFoundAdvice); return;
    case ReasonKind::kOther: return;
  }
}

}  // namespace

// DeriveNames must have filled paths for this same source, as RepairDrop does before the repair:
// the target and working copy names are printed from it.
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
  // A repair takes its own branch because its line has no name, no failure tail and no reason. The
  // kRepaired row of FailureTextFor is therefore not used from here.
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
  // Tested whatever the outcome, unlike workingCopyKept, which counts only after a repair.
  if (result.workingCopyLeft) {
    WriteNamedLine(kWorkingCopyLeftLead, paths.workingCopyPath,
                   paths.codePage);
  }
  if (result.scratchLeft) {
    WriteNamedLine(kScratchLeftLead, nullptr, paths.codePage);
  }
}

