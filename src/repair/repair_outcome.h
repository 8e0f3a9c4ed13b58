// What one repair ends in, shared by the steps, the journal and the dialogue.
#ifndef TIMESCALE_FIX_REPAIR_REPAIR_OUTCOME_H_
#define TIMESCALE_FIX_REPAIR_REPAIR_OUTCOME_H_

enum class RepairOutcome {
  kRepaired,                // or it held the right length already
  // Refused before the target was touched; nothing this run made is left.
  kTargetUnreadable,        // missing, not a regular file, or unmeasurable
  kTargetTooShort,          // under kMinTargetBytes
  kTargetLayoutUnknown,     // not laid out as the encoder writes it
  // A top-level box runs past its end: bytes are missing, as an
  // interrupted rewrite leaves it, whatever 204 to 207 hold.
  kTargetCutShort,
  kTargetReadFailed,        // a read failed, or it changed while copied
  kWavUnreadable,
  kWavHeaderInvalid,
  kWavNoAudio,              // no data chunk, or no audio in it
  kDurationTooLong,
  kSameFile,                // the WAV and the target are one file
  // Another run (another window) holds the file's lock: it is at work on
  // it now. Nothing is judged or touched.
  kTargetBusy,
  kWorkingCopyBusy,
  kScratchBusy,             // past a wait of a few seconds
  kWorkingCopyExists,       // not provably a copy of the target: left as it is
  // Not provably a copy of the target either, but the target is shorter
  // than it, or has zero blocks where it has data: the target may
  // be damaged and the working copy may hold its old bytes. Both are left.
  kTargetMayBeDamaged,
  // A left-over working copy whose head fits more than one .m4a of its
  // name, or fits another one, or fits this one only through zeros: not
  // provably this target's. It may hold the only whole bytes of those it
  // fits, which are named; it is left as it is.
  kLeftOverOwnerUnproven,
  kLeftOverNotRemoved,      // a provable left-over copy could not be deleted
  kWorkingCopyNotCreated,
  kWorkingCopyFailed,       // a write, flush, close or the size check failed
  kScratchExists,           // left as it is
  // A temp.zera longer than the four bytes of a round trip: it may be a
  // working copy (temp1.wav's is temp.zera). Left as it is.
  kScratchMayBeWorkingCopy,
  kScratchFailed,
  kTargetNotWritable,       // it could not be opened for rewriting
  // The rewrite of the target failed.
  kTargetRestored,          // it holds its old bytes again
  kOldBytesInWorkingCopy,   // it could not be restored: the working copy
                            // holds the old bytes and is kept
  // Repaired, but a temporary file could not be removed.
  kWorkingCopyNotRemoved,
  kScratchNotRemoved,
  // A stop was asked for before the target was truncated: it is as it was,
  // and what this run made is deleted again (or named).
  kInterrupted,
};

// The number of outcomes, for tables indexed by them.
constexpr int kRepairOutcomeCount =
    static_cast<int>(RepairOutcome::kInterrupted) + 1;

// What a step returns when it did its part and the repair goes on.
constexpr RepairOutcome kStepDone = RepairOutcome::kRepaired;

// What a run did with a working copy that an interrupted run had left.
enum class Recovery {
  kNone,
  kLeftOverRemoved,  // the target was whole; the left-over copy is deleted
  kRolledBack,       // the target was rewritten from it, then it was deleted
};

#endif  // TIMESCALE_FIX_REPAIR_REPAIR_OUTCOME_H_
