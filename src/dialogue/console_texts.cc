#include "dialogue/console_texts.h"

namespace {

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
  NoOtherStatus();
}
