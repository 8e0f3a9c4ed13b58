// What one repair ends in, shared by the steps, the journal and the dialogue.
#ifndef TIMESCALE_FIX_REPAIR_REPAIR_OUTCOME_H_
#define TIMESCALE_FIX_REPAIR_REPAIR_OUTCOME_H_

#include "platform/system_reason.h"

// What one repair ends in. What each shows is the dialogue's
// (dialogue/console_texts.h): every outcome has its line there, and an
// exhaustive switch makes an outcome without one fail to compile.
enum class RepairOutcome {
  // Repaired, or it held the right length already; its line is the
  // completion message.
  kRepaired,
  // Refused before the target was touched; nothing this run made is left.
  // Missing, not a regular file, or unmeasurable.
  kTargetUnreadable,
  // Under kMinTargetBytes.
  kTargetTooShort,
  // Not laid out as the encoder writes it.
  kTargetLayoutUnknown,
  // A top-level box runs past its end: bytes are missing, as an interrupted
  // rewrite leaves it, whatever 204 to 207 hold.
  kTargetCutShort,
  // A read failed, or it changed while copied.
  kTargetReadFailed,
  kWavUnreadable,
  kWavHeaderInvalid,
  // No data chunk, or no audio in it.
  kWavNoAudio,
  kDurationTooLong,
  // The WAV and the target are one file.
  kSameFile,
  // The working copy's name leads to the target itself (a hard link).
  kWorkingCopyIsTarget,
  // Another run (another window) holds the file's lock: it is at work on
  // it now. Nothing is judged or touched.
  kTargetBusy,
  kWorkingCopyBusy,
  // Past a wait of a few seconds.
  kScratchBusy,
  // Not provably a copy of the target: left as it is.
  kWorkingCopyExists,
  // Not provably a copy of the target either, but the target is shorter than
  // it, or has zero blocks where it has data: the target may be damaged and
  // the working copy may hold its old bytes. Both are left.
  kTargetMayBeDamaged,
  // A left-over working copy whose head fits more than one .m4a of its name,
  // or fits another one, or fits this one only through zeros: not provably
  // this target's. It may hold the only whole bytes of those it fits, which
  // are named; it is left as it is.
  kLeftOverOwnerUnproven,
  // A provable left-over copy could not be deleted.
  kLeftOverNotRemoved,
  kWorkingCopyNotCreated,
  // A write, flush, close or the size check failed.
  kWorkingCopyFailed,
  // Left as it is.
  kScratchExists,
  // A temp.zera longer than the four bytes of a round trip: it may be a
  // working copy (temp1.wav's is temp.zera). Left as it is.
  kScratchMayBeWorkingCopy,
  kScratchFailed,
  // Another program changed the target between the copy and the rewrite: it is
  // left as that program left it, and the copy deleted.
  kTargetChangedElsewhere,
  // It could not be opened for rewriting.
  kTargetNotWritable,
  // The rewrite of the target failed; it holds its old bytes again.
  kTargetRestored,
  // The rewrite failed and the target could not be restored: the working copy
  // holds the old bytes and is kept.
  kOldBytesInWorkingCopy,
  // Repaired, but a temporary file could not be removed.
  kWorkingCopyNotRemoved,
  kScratchNotRemoved,
  // A stop was asked for before the target was truncated: it is as it was, and
  // what this run made is deleted again (or named).
  kInterrupted,
};

// The number of outcomes, for tables indexed by them.
inline constexpr int kRepairOutcomeCount =
    static_cast<int>(RepairOutcome::kInterrupted) + 1;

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

// What a run did with a working copy that an interrupted run had left.
enum class Recovery {
  kNone,
  kLeftOverRemoved,  // the target was whole; the left-over copy is deleted
  kRolledBack,       // the target was rewritten from it, then it was deleted
};

#endif  // TIMESCALE_FIX_REPAIR_REPAIR_OUTCOME_H_
