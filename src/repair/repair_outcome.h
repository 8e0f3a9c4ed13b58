// What one repair ends in, shared by the steps, the journal and the dialogue.
#ifndef TIMESCALE_FIX_REPAIR_REPAIR_OUTCOME_H_
#define TIMESCALE_FIX_REPAIR_REPAIR_OUTCOME_H_

#include "platform/system_reason.h"

// Which file an outcome's line names after its text, if any.
enum class NamedFile { kNone, kSource, kTarget, kWorkingCopy };

// The catalogue of outcomes, one row each, in order:
//   ROW(outcome, the file its line names, the constant of its line)
// The enum, its count and the dialogue's table of lines are all made from
// it, so that an outcome cannot exist without its line: a row without the
// constant, or naming one that is not defined in dialogue/console_texts.h,
// does not compile. Only the dialogue expands the last column. The lines
// that are no outcome's are listed there, in kOtherLines.
#define TIMESCALE_FIX_REPAIR_OUTCOMES(ROW)                                     \
  /* Or it held the right length already; its line is the completion        \
     message. */                                                            \
  ROW(kRepaired, kNone, kCompletion)                                          \
  /* Refused before the target was touched; nothing this run made is        \
     left. */                                                               \
  /* Missing, not a regular file, or unmeasurable. */                         \
  ROW(kTargetUnreadable, kTarget, kTargetUnreadableLead)                      \
  /* Under kMinTargetBytes. */                                                \
  ROW(kTargetTooShort, kTarget, kTargetTooShortLead)                          \
  /* Not laid out as the encoder writes it. */                                \
  ROW(kTargetLayoutUnknown, kTarget, kTargetLayoutUnknownLead)                \
  /* A top-level box runs past its end: bytes are missing, as an            \
     interrupted rewrite leaves it, whatever 204 to 207 hold. */              \
  ROW(kTargetCutShort, kTarget, kTargetCutShortLead)                          \
  /* A read failed, or it changed while copied. */                            \
  ROW(kTargetReadFailed, kTarget, kTargetReadFailedLead)                      \
  ROW(kWavUnreadable, kSource, kWavUnreadableLead)                            \
  ROW(kWavHeaderInvalid, kSource, kWavHeaderInvalidLead)                      \
  /* No data chunk, or no audio in it. */                                     \
  ROW(kWavNoAudio, kSource, kWavNoAudioLead)                                  \
  ROW(kDurationTooLong, kSource, kDurationTooLongLead)                        \
  /* The WAV and the target are one file. */                                  \
  ROW(kSameFile, kTarget, kSameFileLead)                                      \
  /* Another run (another window) holds the file's lock: it is at work on   \
     it now. Nothing is judged or touched. */                               \
  /* The working copy's name leads to the target itself (a hard link). */   \
  ROW(kWorkingCopyIsTarget, kWorkingCopy, kWorkingCopyIsTargetLead)           \
  ROW(kTargetBusy, kTarget, kBusyLead)                                        \
  ROW(kWorkingCopyBusy, kWorkingCopy, kBusyLead)                              \
  /* Past a wait of a few seconds. */                                         \
  ROW(kScratchBusy, kNone, kScratchBusyLead)                                  \
  /* Not provably a copy of the target: left as it is. */                     \
  ROW(kWorkingCopyExists, kWorkingCopy, kWorkingCopyExistsLead)               \
  /* Not provably a copy of the target either, but the target is shorter    \
     than it, or has zero blocks where it has data: the target may be       \
     damaged and the working copy may hold its old bytes. Both are left. */ \
  ROW(kTargetMayBeDamaged, kWorkingCopy, kTargetMayBeDamagedLead)             \
  /* A left-over working copy whose head fits more than one .m4a of its     \
     name, or fits another one, or fits this one only through zeros: not    \
     provably this target's. It may hold the only whole bytes of those it   \
     fits, which are named; it is left as it is. */                         \
  ROW(kLeftOverOwnerUnproven, kWorkingCopy, kLeftOverOwnerUnprovenLead)       \
  /* A provable left-over copy could not be deleted. */                       \
  ROW(kLeftOverNotRemoved, kWorkingCopy, kLeftOverNotRemovedLead)             \
  ROW(kWorkingCopyNotCreated, kWorkingCopy, kWorkingCopyNotCreatedLead)       \
  /* A write, flush, close or the size check failed. */                       \
  ROW(kWorkingCopyFailed, kWorkingCopy, kWorkingCopyFailedLead)               \
  /* Left as it is. */                                                        \
  ROW(kScratchExists, kNone, kScratchExistsLead)                              \
  /* A temp.zera longer than the four bytes of a round trip: it may be a    \
     working copy (temp1.wav's is temp.zera). Left as it is. */              \
  ROW(kScratchMayBeWorkingCopy, kNone, kScratchMayBeWorkingCopyLead)          \
  ROW(kScratchFailed, kNone, kScratchFailedLead)                              \
  /* Another program changed the target between the copy and the rewrite:  \
     it is left as that program left it, and the copy deleted. */          \
  ROW(kTargetChangedElsewhere, kTarget, kTargetChangedElsewhereLead)          \
  /* It could not be opened for rewriting. */                                 \
  ROW(kTargetNotWritable, kTarget, kTargetNotWritableLead)                    \
  /* The rewrite of the target failed; it holds its old bytes again. */       \
  ROW(kTargetRestored, kTarget, kTargetRestoredLead)                          \
  /* The rewrite failed and the target could not be restored: the working   \
     copy holds the old bytes and is kept. */                               \
  ROW(kOldBytesInWorkingCopy, kWorkingCopy, kOldBytesInWorkingCopyLead)       \
  /* Repaired, but a temporary file could not be removed. */                  \
  ROW(kWorkingCopyNotRemoved, kWorkingCopy, kWorkingCopyNotRemovedLead)       \
  ROW(kScratchNotRemoved, kNone, kScratchNotRemovedLead)                      \
  /* A stop was asked for before the target was truncated: it is as it      \
     was, and what this run made is deleted again (or named). */            \
  ROW(kInterrupted, kTarget, kInterruptedLead)

#define TIMESCALE_FIX_OUTCOME_ENUMERATOR(outcome, namedFile, line) outcome,
enum class RepairOutcome {
  TIMESCALE_FIX_REPAIR_OUTCOMES(TIMESCALE_FIX_OUTCOME_ENUMERATOR)
};
#undef TIMESCALE_FIX_OUTCOME_ENUMERATOR

// The number of outcomes, for tables indexed by them: one per row.
#define TIMESCALE_FIX_OUTCOME_ONE(outcome, namedFile, line) +1
constexpr int kRepairOutcomeCount =
    0 TIMESCALE_FIX_REPAIR_OUTCOMES(TIMESCALE_FIX_OUTCOME_ONE);
#undef TIMESCALE_FIX_OUTCOME_ONE

// What a step of the repair ends in: it did its part and the repair goes
// on (kGoOn), or the repair ends there in an outcome. Its own type, so that
// "go on" is never mistaken for kRepaired, nor kRepaired for "go on".
class StepResult {
 public:
  // The repair ends in outcome, which no failed call of the system's gave.
  constexpr StepResult(RepairOutcome outcome)  // NOLINT: implicit on purpose
      : goesOn_(false), outcome_(outcome), reason_(kNoReason) {}
  // The repair ends in outcome, as the call that failed gave it reason.
  constexpr StepResult(RepairOutcome outcome, SystemReason reason)
      : goesOn_(false), outcome_(outcome), reason_(reason) {}

  static constexpr StepResult GoOn() { return StepResult(); }

  constexpr bool GoesOn() const { return goesOn_; }
  // The outcome the repair ends in; only where !GoesOn().
  constexpr RepairOutcome Outcome() const { return outcome_; }
  // The system's reason for the call whose failure ended the step, or
  // kNoReason.
  constexpr SystemReason Reason() const { return reason_; }

 private:
  constexpr StepResult()
      : goesOn_(true), outcome_(RepairOutcome::kRepaired), reason_(kNoReason) {}

  bool goesOn_;
  RepairOutcome outcome_;
  SystemReason reason_;
};

// What a step returns when it did its part and the repair goes on.
inline constexpr StepResult kGoOn = StepResult::GoOn();

// After a switch that returns for every value of a status: no other value
// can get here, as each status is made only of its own enumerators, and
// -Wswitch (an error under -Werror) makes a status without its case fail to
// compile. In place of a return of some made-up outcome; the sanitizers'
// build reports it should it ever be reached.
[[noreturn]] inline void NoOtherStatus() { __builtin_unreachable(); }

// Whether an outcome's line says that a call on its file failed, so that
// the system's reason for that failure belongs under it. The refusals and
// the judgements of what was found are the tool's own, and a reason the
// system gave for some other call made on the way would mislead there.
// Every outcome has its case (-Wswitch): a new one must say which it is.
inline bool MayComeOfAFailedCall(RepairOutcome outcome) {
  switch (outcome) {
    case RepairOutcome::kTargetUnreadable:
    case RepairOutcome::kTargetReadFailed:
    case RepairOutcome::kWavUnreadable:
    case RepairOutcome::kLeftOverNotRemoved:
    case RepairOutcome::kWorkingCopyNotCreated:
    case RepairOutcome::kWorkingCopyFailed:
    case RepairOutcome::kScratchFailed:
    case RepairOutcome::kTargetNotWritable:
    case RepairOutcome::kTargetRestored:
    case RepairOutcome::kOldBytesInWorkingCopy:
    case RepairOutcome::kWorkingCopyNotRemoved:
    case RepairOutcome::kScratchNotRemoved:
      return true;
    case RepairOutcome::kRepaired:
    case RepairOutcome::kTargetTooShort:
    case RepairOutcome::kTargetLayoutUnknown:
    case RepairOutcome::kTargetCutShort:
    case RepairOutcome::kWavHeaderInvalid:
    case RepairOutcome::kWavNoAudio:
    case RepairOutcome::kDurationTooLong:
    case RepairOutcome::kSameFile:
    case RepairOutcome::kWorkingCopyIsTarget:
    case RepairOutcome::kTargetChangedElsewhere:
    case RepairOutcome::kTargetBusy:
    case RepairOutcome::kWorkingCopyBusy:
    case RepairOutcome::kScratchBusy:
    case RepairOutcome::kWorkingCopyExists:
    case RepairOutcome::kTargetMayBeDamaged:
    case RepairOutcome::kLeftOverOwnerUnproven:
    case RepairOutcome::kScratchExists:
    case RepairOutcome::kScratchMayBeWorkingCopy:
    case RepairOutcome::kInterrupted:
      return false;
  }
  NoOtherStatus();
}

// What a run did with a working copy that an interrupted run had left.
enum class Recovery {
  kNone,
  kLeftOverRemoved,  // the target was whole; the left-over copy is deleted
  kRolledBack,       // the target was rewritten from it, then it was deleted
};

#endif  // TIMESCALE_FIX_REPAIR_REPAIR_OUTCOME_H_
