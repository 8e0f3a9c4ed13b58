#include "repair/repair_job.h"

#include "repair/round_trip.h"
#include "repair/field_layout.h"
#include "repair/left_over_owner.h"
#include "repair/rollback_journal.h"
#include "repair/target_checks.h"
#include "repair/run_locks.h"
#include "repair/wav.h"

namespace {

// The three files of one repair, as the system names them.
struct SystemNames {
  const char* source;
  const char* target;
  const char* workingCopy;
  CodePage codePage;  // the one they were typed in
};

// Each status of a step's helper becomes the step's result here, once.
StepResult ProbeWav(FileSystem& fileSystem, const char* sourceName,
                    std::int32_t* duration) {
  SystemReason reason = kNoReason;
  switch (ProbeWavDurationMs(fileSystem, sourceName, duration, &reason)) {
    case WavProbeStatus::kMeasured: return kGoOn;
    case WavProbeStatus::kUnreadable:
      return StepResult(RepairOutcome::kWavUnreadable, reason);
    case WavProbeStatus::kHeaderInvalid: return RepairOutcome::kWavHeaderInvalid;
    case WavProbeStatus::kNoAudio: return RepairOutcome::kWavNoAudio;
    case WavProbeStatus::kTooLong: return RepairOutcome::kDurationTooLong;
  }
  NoOtherStatus();
}

// A temp.zera that was there before is judged here, where its names are
// known: it may be another file's working copy.
StepResult RoundTripStep(FileSystem& fileSystem, const RoundTrip& trip,
                     const char* besideTarget) {
  switch (trip.status) {
    case RoundTripStatus::kReadBack: return kGoOn;
    case RoundTripStatus::kScratchExists:
      return ScratchMayBeWorkingCopy(fileSystem, kScratchName, besideTarget)
                 ? RepairOutcome::kScratchMayBeWorkingCopy
                 : RepairOutcome::kScratchExists;
    case RoundTripStatus::kScratchFailed:
      return StepResult(RepairOutcome::kScratchFailed, trip.reason);
    case RoundTripStatus::kScratchBusy: return RepairOutcome::kScratchBusy;
  }
  NoOtherStatus();
}

bool HoldsDuration(const unsigned char (&field)[4], std::int32_t duration) {
  return ReadBigEndian32(field) == static_cast<std::uint32_t>(duration);
}

// The outcome a step ended the repair in, with the system's reason for
// the call whose failure ended it: the failure the step ended in, not a
// clean-up's after it.
RepairOutcome EndIn(StepResult step, RepairResult* result) {
  result->reason = step.Reason();
  return step.Outcome();
}

// A left-over working copy that is not provably this target's: a refusal
// that a target which holds the right length already does without (the
// copy is then left as it is, and named).
bool LeavesTheCopyAlone(RepairOutcome outcome) {
  return outcome == RepairOutcome::kWorkingCopyExists ||
         outcome == RepairOutcome::kLeftOverOwnerUnproven;
}

// The target the run holds from its start to its end (run_locks.h).
struct HeldTarget {
  FileSystem& fileSystem;
  File* file = nullptr;
  ~HeldTarget() {
    if (file != nullptr) fileSystem.Close(file);
  }
};

// The repair, in this order:
//   0. the target held to the end (run_locks.h): a target that another
//      run holds is refused before anything is looked at;
//   1. a working copy left by an interrupted run: held, then recovered for
//      the file its bytes prove it belongs to, of all the .m4a files its
//      name may be for, this target or another; otherwise left untouched
//      and refused, unless the target holds its length already (step 4);
//      one that another run holds is that run's, and refused; one that is
//      the target itself under another name is refused;
//   2. the target: a regular file, not the WAV, not cut short, at least 208
//      bytes, laid out as the encoder writes it;
//   3. the WAV and its length;
//   4. a temp.zera that a dead run left, in the current directory or the
//      target's folder, is deleted; a target that holds that length already
//      is left alone;
//   5. the scratch round trip, in the current directory or, where that
//      cannot be written, in the target's folder; its file is deleted and
//      its folder synced before anything else;
//   6. the working copy, complete and on disk, then the target checked
//      against it: another program's change is never undone;
//   7. the rewrite of the target;
//   8. the working copy is deleted.
// Steps 1 and 6 to 8 are the journal's, in the order of its rules
// (rollback_journal.h).
// Nothing is truncated before step 7; a refusal up to there leaves the
// target as it was, and every file the run made is deleted again or named.
// A stop is taken after step 5 and in step 6 only, up to the truncation
// (ordering rule 5): a left-over copy is recovered first, as a truncated
// target is finished first.
RepairOutcome Repair(FileSystem& fileSystem, const SystemNames& names,
                     CopyBuffer& copyBuffer,
                     const std::atomic<bool>& stopRequested,
                     CopyWatcher* watcher, RepairResult* result) {
  HeldTarget target{fileSystem};
  Holding held = fileSystem.Hold(names.target, HoldPurpose::kTarget);
  if (held.status == LockStatus::kHeldElsewhere) {
    return RepairOutcome::kTargetBusy;
  }
  target.file = held.file;
  // Why it could not be held, for the checks to report (step 2).
  const SystemReason targetNotHeld = held.reason;
  RollbackJournal journal(fileSystem, names.workingCopy, watcher);
  char besideTarget[kPathCapacity];
  ScratchBesideTarget(names.target, names.codePage, besideTarget);
  // temp1.wav's working copy is temp.zera, the scratch file's own name in a
  // folder its round trip may use. What an interrupted round trip left
  // there is judged as the scratch file first: taken for a working copy it
  // would be refused, and every later run with it.
  const bool copyIsScratchName =
      WorkingCopyIsScratchName(names.workingCopy, besideTarget);
  if (copyIsScratchName) {
    // Held by another run, it is most likely that run's round trip, which
    // is over in milliseconds: waited for, as the round trip waits.
    AwaitScratchLetGo(fileSystem, names.workingCopy);
    result->scratchLeftOverRemoved =
        RemoveDeadScratch(fileSystem, names.workingCopy) ==
        ScratchFound::kRemoved;
  }
  // Only what no live run holds is a left-over.
  StepResult notThisTargets = kGoOn;
  switch (journal.HoldLeftOver(target.file)) {
    case LeftOverFound::kNone: break;
    case LeftOverFound::kBusy: return RepairOutcome::kWorkingCopyBusy;
    case LeftOverFound::kIsTheTarget: return RepairOutcome::kWorkingCopyIsTarget;
    case LeftOverFound::kNotACopy:
      notThisTargets = RepairOutcome::kWorkingCopyExists;
      break;
    case LeftOverFound::kHeld: {
      StepResult recovered = RecoverLeftOverForItsOwner(
          fileSystem, journal, names.target, target.file, names.codePage,
          copyBuffer, &result->recovery, result->recoveredOwner,
          &result->namedFiles);
      if (!recovered.GoesOn() && LeavesTheCopyAlone(recovered.Outcome())) {
        notThisTargets = recovered;
        journal.LetGo();
      } else if (!recovered.GoesOn()) {
        return EndIn(recovered, result);
      }
      break;
    }
  }

  TargetFacts facts;
  StepResult judged = JudgeTarget(fileSystem, names.source, target.file,
                                  targetNotHeld, copyBuffer, &facts);
  if (!judged.GoesOn()) {
    if (!notThisTargets.GoesOn()) return notThisTargets.Outcome();
    RepairOutcome outcome = EndIn(judged, result);
    // Its old bytes may be in a working copy that a run in another locale
    // named otherwise; a rewrite cut before 208 bytes leaves it too short.
    if (outcome == RepairOutcome::kTargetCutShort ||
        outcome == RepairOutcome::kTargetTooShort) {
      FindPossibleWorkingCopies(fileSystem, names.target, names.codePage,
                                &result->namedFiles);
      if (result->namedFiles.count > 0 || result->namedFiles.more) {
        outcome = RepairOutcome::kTargetCutShort;
      }
    }
    return outcome;
  }

  std::int32_t duration = 0;
  StepResult probed = ProbeWav(fileSystem, names.source, &duration);
  if (!probed.GoesOn()) {
    if (!notThisTargets.GoesOn()) return notThisTargets.Outcome();
    return EndIn(probed, result);
  }

  // Before the check below, so that a target found correct already does not
  // leave behind the scratch file of a run that died; in both folders the
  // round trip may use.
  bool removedHere =
      RemoveDeadScratch(fileSystem, kScratchName) == ScratchFound::kRemoved;
  bool removedBeside =
      besideTarget[0] != '\0' &&
      RemoveDeadScratch(fileSystem, besideTarget) == ScratchFound::kRemoved;
  result->scratchLeftOverRemoved =
      result->scratchLeftOverRemoved || removedHere || removedBeside;
  if (HoldsDuration(facts.lengthField, duration)) {
    result->alreadyCorrect = true;
    // Named as a possible copy only where it is a file: a folder or the
    // like under the name is no one's copy.
    result->workingCopyKept =
        !notThisTargets.GoesOn() &&
        fileSystem.Inspect(names.workingCopy) == EntryKind::kRegularFile;
    result->namedFiles.count = 0;
    result->namedFiles.more = false;
    return RepairOutcome::kRepaired;
  }
  if (!notThisTargets.GoesOn()) return notThisTargets.Outcome();

  DurationBytes bytes;
  const RoundTrip trip = RoundTripDuration(
      fileSystem, duration, besideTarget[0] != '\0' ? besideTarget : nullptr,
      &bytes);
  result->scratchLeft = trip.scratchLeft;
  result->scratchLeftOverRemoved =
      result->scratchLeftOverRemoved || trip.deadRemoved;
  StepResult tripStep = RoundTripStep(fileSystem, trip, besideTarget);
  if (!tripStep.GoesOn()) return EndIn(tripStep, result);
  if (stopRequested.load()) return RepairOutcome::kInterrupted;

  StepResult copied = journal.Make(target.file, facts.size, copyBuffer,
                                   stopRequested, &result->workingCopyLeft);
  // Another run's round trip may have begun since, under the same name.
  if (!copied.GoesOn() &&
      copied.Outcome() == RepairOutcome::kWorkingCopyBusy &&
      copyIsScratchName && AwaitScratchLetGo(fileSystem, names.workingCopy)) {
    copied = journal.Make(target.file, facts.size, copyBuffer, stopRequested,
                          &result->workingCopyLeft);
  }
  if (!copied.GoesOn()) return EndIn(copied, result);

  // Another program's change since the copy began is never undone
  // (ordering rule 6): the target is left as that program left it.
  StepResult confirmed = journal.ConfirmTargetUnchanged(
      names.target, target.file, facts.size, copyBuffer, stopRequested);
  if (!confirmed.GoesOn()) {
    RepairOutcome outcome = EndIn(confirmed, result);
    result->workingCopyLeft = !journal.Remove();
    return outcome;
  }

  StepResult rewritten =
      journal.Rewrite(target.file, facts.size, bytes, copyBuffer);
  // Not restored: the working copy holds the only whole old file, and stays
  // (ordering rule 2).
  if (!rewritten.GoesOn() &&
      rewritten.Outcome() == RepairOutcome::kOldBytesInWorkingCopy) {
    return EndIn(rewritten, result);
  }
  // The rewrite's reason, before the deletion of the copy can fail too.
  RepairOutcome ended =
      rewritten.GoesOn() ? RepairOutcome::kRepaired
                         : EndIn(rewritten, result);
  // Renamed over while it was rewritten (POSIX, where nothing keeps another
  // program out): the name leads to that program's file, which this run
  // never touched.
  if (rewritten.GoesOn() &&
      fileSystem.NameLeadsTo(names.target, target.file) == NameCheck::kElsewhere) {
    ended = RepairOutcome::kTargetChangedElsewhere;
  }
  Done copyRemoved = journal.Remove();
  if (ended != RepairOutcome::kRepaired) {
    result->workingCopyLeft = !copyRemoved;
    return ended;
  }
  if (!copyRemoved) {
    return EndIn(StepResult(RepairOutcome::kWorkingCopyNotRemoved,
                            copyRemoved.reason),
                 result);
  }
  // A repaired target with only the scratch file left says so in its own
  // outcome.
  if (result->scratchLeft) {
    result->scratchLeft = false;
    return EndIn(StepResult(RepairOutcome::kScratchNotRemoved, trip.leftReason),
                 result);
  }
  return RepairOutcome::kRepaired;
}

}  // namespace

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          const std::atomic<bool>& stopRequested,
                          CopyWatcher* watcher) {
  // The names are found in the code page they were typed in.
  SystemFiles fileSystem(paths.codePage);
  return RepairTarget(paths, copyBuffer, fileSystem, stopRequested, watcher);
}

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          FileSystem& fileSystem,
                          const std::atomic<bool>& stopRequested,
                          CopyWatcher* watcher) {
  // The path entry stores system names already.
  const SystemNames names{paths.sourcePath, paths.targetPath,
                          paths.workingCopyPath, paths.codePage};
  RepairResult result{};
  result.outcome = RepairOutcome::kRepaired;
  result.recovery = Recovery::kNone;
  result.reason = kNoReason;
  // The run's files are let go at its end, once the working copy and
  // temp.zera are deleted, or left for the next run to recover.
  result.outcome =
      Repair(fileSystem, names, copyBuffer, stopRequested, watcher, &result);
  return result;
}
