#include "dialogue/console_texts.h"

namespace {

constexpr bool kChanged = true;
constexpr bool kUnchanged = false;

struct OutcomeRow {
  RepairOutcome outcome;
  FailureText text;
};

template <std::size_t N>
constexpr OutcomeRow Row(RepairOutcome outcome, const char (&lead)[N],
                         NamedFile namedFile, bool targetChanged) {
  return OutcomeRow{outcome, FailureText{lead, N - 1, namedFile, targetChanged}};
}

// Every outcome, in the order of its enumerator.
constexpr OutcomeRow kOutcomeRows[] = {
    Row(RepairOutcome::kRepaired, kCompletion, NamedFile::kNone, kChanged),
    Row(RepairOutcome::kTargetUnreadable, kTargetUnreadableLead,
        NamedFile::kTarget, kUnchanged),
    Row(RepairOutcome::kTargetTooShort, kTargetTooShortLead, NamedFile::kTarget,
        kUnchanged),
    Row(RepairOutcome::kTargetLayoutUnknown, kTargetLayoutUnknownLead,
        NamedFile::kTarget, kUnchanged),
    // Bytes are missing, maybe lost to an interrupted run: it is not said
    // to be as it was.
    Row(RepairOutcome::kTargetCutShort, kTargetCutShortLead,
        NamedFile::kTarget, kChanged),
    Row(RepairOutcome::kTargetReadFailed, kTargetReadFailedLead,
        NamedFile::kTarget, kUnchanged),
    Row(RepairOutcome::kWavUnreadable, kWavUnreadableLead, NamedFile::kSource,
        kUnchanged),
    Row(RepairOutcome::kWavHeaderInvalid, kWavHeaderInvalidLead,
        NamedFile::kSource, kUnchanged),
    Row(RepairOutcome::kWavNoAudio, kWavNoAudioLead, NamedFile::kSource,
        kUnchanged),
    Row(RepairOutcome::kDurationTooLong, kDurationTooLongLead,
        NamedFile::kSource, kUnchanged),
    Row(RepairOutcome::kSameFile, kSameFileLead, NamedFile::kTarget,
        kUnchanged),
    Row(RepairOutcome::kTargetBusy, kBusyLead, NamedFile::kTarget, kUnchanged),
    Row(RepairOutcome::kWorkingCopyBusy, kBusyLead, NamedFile::kWorkingCopy,
        kUnchanged),
    Row(RepairOutcome::kScratchBusy, kScratchBusyLead, NamedFile::kNone,
        kUnchanged),
    Row(RepairOutcome::kWorkingCopyExists, kWorkingCopyExistsLead,
        NamedFile::kWorkingCopy, kUnchanged),
    // Not this run's doing, but the .m4a may have lost bytes to an
    // interrupted one: it is not said to be as it was.
    Row(RepairOutcome::kTargetMayBeDamaged, kTargetMayBeDamagedLead,
        NamedFile::kWorkingCopy, kChanged),
    // The .m4a may be one of those the copy may hold the only whole bytes
    // of.
    Row(RepairOutcome::kLeftOverOwnerUnproven, kLeftOverOwnerUnprovenLead,
        NamedFile::kWorkingCopy, kChanged),
    Row(RepairOutcome::kLeftOverNotRemoved, kLeftOverNotRemovedLead,
        NamedFile::kWorkingCopy, kUnchanged),
    Row(RepairOutcome::kWorkingCopyNotCreated, kWorkingCopyNotCreatedLead,
        NamedFile::kWorkingCopy, kUnchanged),
    Row(RepairOutcome::kWorkingCopyFailed, kWorkingCopyFailedLead,
        NamedFile::kWorkingCopy, kUnchanged),
    Row(RepairOutcome::kScratchExists, kScratchExistsLead, NamedFile::kNone,
        kUnchanged),
    Row(RepairOutcome::kScratchMayBeWorkingCopy, kScratchMayBeWorkingCopyLead,
        NamedFile::kNone, kUnchanged),
    Row(RepairOutcome::kScratchFailed, kScratchFailedLead, NamedFile::kNone,
        kUnchanged),
    Row(RepairOutcome::kTargetNotWritable, kTargetNotWritableLead,
        NamedFile::kTarget, kUnchanged),
    Row(RepairOutcome::kTargetRestored, kTargetRestoredLead, NamedFile::kTarget,
        kUnchanged),
    Row(RepairOutcome::kOldBytesInWorkingCopy, kOldBytesInWorkingCopyLead,
        NamedFile::kWorkingCopy, kChanged),
    Row(RepairOutcome::kWorkingCopyNotRemoved, kWorkingCopyNotRemovedLead,
        NamedFile::kWorkingCopy, kChanged),
    Row(RepairOutcome::kScratchNotRemoved, kScratchNotRemovedLead,
        NamedFile::kNone, kChanged),
    Row(RepairOutcome::kInterrupted, kInterruptedLead, NamedFile::kTarget,
        kUnchanged),
};

constexpr bool EveryRowInPlace() {
  for (int i = 0; i < kRepairOutcomeCount; ++i) {
    if (static_cast<int>(kOutcomeRows[i].outcome) != i) return false;
  }
  return true;
}

static_assert(sizeof kOutcomeRows / sizeof kOutcomeRows[0] ==
                  static_cast<std::size_t>(kRepairOutcomeCount),
              "one row per outcome");
static_assert(EveryRowInPlace(), "each row at its outcome's index");

}  // namespace

FailureText FailureTextFor(RepairOutcome outcome) {
  return kOutcomeRows[static_cast<int>(outcome)].text;
}
