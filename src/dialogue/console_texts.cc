#include "dialogue/console_texts.h"

namespace {

template <std::size_t N>
constexpr FailureText Failure(const char (&lead)[N], NamedFile namedFile) {
  return FailureText{lead, N - 1, namedFile};
}

}  // namespace

FailureText FailureTextFor(RepairOutcome outcome) {
  switch (outcome) {
    case RepairOutcome::kRepaired:
      break;
    case RepairOutcome::kTargetUnreadable:
      return Failure(kTargetUnreadableLead, NamedFile::kTarget);
    case RepairOutcome::kTargetTooShort:
      return Failure(kTargetTooShortLead, NamedFile::kTarget);
    case RepairOutcome::kTargetLayoutUnknown:
      return Failure(kTargetLayoutUnknownLead, NamedFile::kTarget);
    case RepairOutcome::kTargetReadFailed:
      return Failure(kTargetReadFailedLead, NamedFile::kTarget);
    case RepairOutcome::kWavUnreadable:
      return Failure(kWavUnreadableLead, NamedFile::kSource);
    case RepairOutcome::kWavHeaderInvalid:
      return Failure(kWavHeaderInvalidLead, NamedFile::kSource);
    case RepairOutcome::kDurationTooLong:
      return Failure(kDurationTooLongLead, NamedFile::kSource);
    case RepairOutcome::kSameFile:
      return Failure(kSameFileLead, NamedFile::kTarget);
    case RepairOutcome::kWorkingCopyExists:
      return Failure(kWorkingCopyExistsLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kTargetMayBeDamaged:
      return Failure(kTargetMayBeDamagedLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kLeftOverNotRemoved:
      return Failure(kLeftOverNotRemovedLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kWorkingCopyNotCreated:
      return Failure(kWorkingCopyNotCreatedLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kWorkingCopyFailed:
      return Failure(kWorkingCopyFailedLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kScratchExists:
      return Failure(kScratchExistsLead, NamedFile::kNone);
    case RepairOutcome::kScratchFailed:
      return Failure(kScratchFailedLead, NamedFile::kNone);
    case RepairOutcome::kTargetNotWritable:
      return Failure(kTargetNotWritableLead, NamedFile::kTarget);
    case RepairOutcome::kTargetRestored:
      return Failure(kTargetRestoredLead, NamedFile::kTarget);
    case RepairOutcome::kOldBytesInWorkingCopy:
      return Failure(kOldBytesInWorkingCopyLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kWorkingCopyNotRemoved:
      return Failure(kWorkingCopyNotRemovedLead, NamedFile::kWorkingCopy);
    case RepairOutcome::kScratchNotRemoved:
      return Failure(kScratchNotRemovedLead, NamedFile::kNone);
  }
  // kRepaired has no failure line; the dialogue never asks for one.
  return Failure(kCompletion, NamedFile::kNone);
}
