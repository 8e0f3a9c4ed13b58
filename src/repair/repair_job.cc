#include "repair/repair_job.h"

#include "repair/duration_split.h"
#include "repair/field_layout.h"
#include "repair/left_over_owner.h"
#include "repair/m4a_layout.h"
#include "repair/rollback_journal.h"
#include "repair/run_locks.h"
#include "repair/scratch_left_over.h"
#include "repair/wav_probe.h"

namespace {

// For the callers that never stop a repair.
const std::atomic<bool> kNeverStopped{false};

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
  switch (ProbeWavDurationMs(fileSystem, sourceName, duration)) {
    case WavProbeStatus::kMeasured: return kGoOn;
    case WavProbeStatus::kUnreadable: return RepairOutcome::kWavUnreadable;
    case WavProbeStatus::kHeaderInvalid: return RepairOutcome::kWavHeaderInvalid;
    case WavProbeStatus::kNoAudio: return RepairOutcome::kWavNoAudio;
    case WavProbeStatus::kTooLong: return RepairOutcome::kDurationTooLong;
  }
  NoOtherStatus();
}

StepResult BoxesStep(TopLevelBoxes boxes) {
  switch (boxes) {
    case TopLevelBoxes::kWhole: return kGoOn;
    case TopLevelBoxes::kCutShort: return RepairOutcome::kTargetCutShort;
    case TopLevelBoxes::kReadFailed: return RepairOutcome::kTargetReadFailed;
  }
  NoOtherStatus();
}

StepResult LayoutStep(LayoutCheck layout) {
  switch (layout) {
    case LayoutCheck::kEncoderLayout: return kGoOn;
    case LayoutCheck::kOtherLayout: return RepairOutcome::kTargetLayoutUnknown;
    case LayoutCheck::kReadFailed: return RepairOutcome::kTargetReadFailed;
  }
  NoOtherStatus();
}

// What the repair needs to know of the target before it is touched.
struct TargetFacts {
  std::int64_t size;
  unsigned char lengthField[4];  // bytes 204 to 207 as they are
};

// The target must be a regular file that is not the WAV itself, hold the
// whole length field, and be laid out as the encoder writes it: anything
// else has some other data at 204, which must not be overwritten.
StepResult JudgeTarget(FileSystem& fileSystem, const SystemNames& names,
                       CopyBuffer& copyBuffer, TargetFacts* facts) {
  File* target = fileSystem.OpenForReading(names.target);
  if (target == nullptr) return RepairOutcome::kTargetUnreadable;
  StepResult outcome = kGoOn;
  // The WAV is only ever read; a missing one is the WAV step's to report,
  // its reason too.
  if (File* wav = fileSystem.OpenForReading(names.source)) {
    bool same = false;
    if (!fileSystem.SameFile(target, wav, &same)) {
      outcome = RepairOutcome::kTargetUnreadable;
    } else if (same) {
      outcome = RepairOutcome::kSameFile;
    }
    fileSystem.Close(wav);
  } else {
    fileSystem.ForgetFailure();
  }
  if (outcome.GoesOn() && !fileSystem.SeekToEnd(target, &facts->size)) {
    outcome = RepairOutcome::kTargetUnreadable;
  }
  // A rewrite cut short can leave the new length at 204 already.
  std::int64_t movieEnd = 0;
  if (outcome.GoesOn()) {
    outcome = BoxesStep(
        WalkTopLevelBoxes(fileSystem, target, facts->size, &movieEnd));
  }
  if (outcome.GoesOn() && facts->size < kMinTargetBytes) {
    outcome = RepairOutcome::kTargetTooShort;
  }
  if (outcome.GoesOn()) {
    outcome = LayoutStep(
        CheckEncoderLayout(fileSystem, target, facts->size, copyBuffer));
  }
  if (outcome.GoesOn() &&
      (!fileSystem.Seek(target, kPatchOffset) ||
       fileSystem.Read(target, facts->lengthField, 4) != 4)) {
    outcome = RepairOutcome::kTargetReadFailed;
  }
  fileSystem.Close(target);
  return outcome;
}

// A temp.zera that was there before is judged here, where its names are
// known: it may be another file's working copy.
StepResult SplitStep(FileSystem& fileSystem, SplitStatus split,
                     const char* besideTarget) {
  switch (split) {
    case SplitStatus::kSplit: return kGoOn;
    case SplitStatus::kScratchExists:
      return ScratchMayBeWorkingCopy(fileSystem, kScratchName, besideTarget)
                 ? RepairOutcome::kScratchMayBeWorkingCopy
                 : RepairOutcome::kScratchExists;
    case SplitStatus::kScratchFailed: return RepairOutcome::kScratchFailed;
    case SplitStatus::kScratchBusy: return RepairOutcome::kScratchBusy;
  }
  NoOtherStatus();
}

bool HoldsDuration(const unsigned char (&field)[4], std::int32_t duration) {
  return ReadBigEndian32(field) == static_cast<std::uint32_t>(duration);
}

// The outcome a step ended the repair in, with the system's reason for
// the call that failed first since the step began (each begins with
// ForgetFailure): the failure the step ended in, not a clean-up's after
// it.
RepairOutcome EndIn(StepResult step, FileSystem& fileSystem,
                    RepairResult* result) {
  result->reason = fileSystem.FirstFailure();
  return step.Outcome();
}

// The repair, in this order:
//   0. the target's lock, held to the end (run_locks.h): a target that
//      another run holds is refused before anything is looked at;
//   1. a working copy left by an interrupted run: held, then recovered
//      where its bytes prove it this target's, of all the .m4a files its
//      name may be for, and what it is; otherwise refused and never
//      touched; one that another run holds is that run's, and refused;
//   2. the target: a regular file, not the WAV, not cut short, at least 208
//      bytes, laid out as the encoder writes it;
//   3. the WAV and its length;
//   4. a temp.zera that an interrupted run on this file left, in the
//      current directory or the target's folder, is deleted; a target that
//      holds that length already is left alone;
//   5. the scratch round trip, in the current directory or, where that
//      cannot be written, in the target's folder; its file is deleted and
//      its folder synced before anything else;
//   6. the working copy, complete and on disk;
//   7. the rewrite of the target;
//   8. the working copy is deleted.
// Steps 1 and 6 to 8 are the journal's, in the order of its rules
// (rollback_journal.h).
// Nothing is truncated before step 7; a refusal up to there leaves the
// target as it was, and every file the run made is deleted again or named.
// A stop is taken after step 5 and in step 6 only (ordering rule 5): a
// left-over copy is recovered first, as a truncated target is finished
// first.
RepairOutcome Repair(FileSystem& fileSystem, const SystemNames& names,
                     CopyBuffer& copyBuffer,
                     const std::atomic<bool>& stopRequested,
                     RunLocks* locks, RepairResult* result,
                     SystemReason* scratchLeftReason) {
  // A file system lent from one repair to the next keeps no reason over.
  fileSystem.ForgetFailure();
  StepResult held = HoldTarget(fileSystem, names.target, locks);
  if (!held.GoesOn()) return held.Outcome();
  JournalState journalState = JournalState::kNoCopy;
  const JournalFiles journal{names.target, names.workingCopy,
                             &locks->workingCopy, &journalState};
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
    std::int32_t duration = 0;
    if (ProbeWavDurationMs(fileSystem, names.source, &duration) ==
        WavProbeStatus::kMeasured) {
      result->scratchLeftOverRemoved =
          RemoveOwnScratchLeftOver(fileSystem, names.workingCopy, duration);
    }
  }
  // Only what no live run holds is a left-over.
  fileSystem.ForgetFailure();
  held = HoldLeftOverCopy(fileSystem, names.workingCopy, locks);
  if (!held.GoesOn()) return held.Outcome();
  StepResult recovered = RecoverOwnLeftOverCopy(
      fileSystem, journal, names.codePage, copyBuffer, &result->recovery,
      &result->namedFiles);
  if (!recovered.GoesOn()) return EndIn(recovered, fileSystem, result);
  fileSystem.ReleaseLock(&locks->workingCopy);

  TargetFacts target;
  fileSystem.ForgetFailure();
  StepResult judged = JudgeTarget(fileSystem, names, copyBuffer, &target);
  if (!judged.GoesOn()) {
    RepairOutcome outcome = EndIn(judged, fileSystem, result);
    // Its old bytes may be in a working copy that a run in another locale
    // named otherwise.
    if (outcome == RepairOutcome::kTargetCutShort) {
      FindPossibleWorkingCopies(fileSystem, names.target, names.codePage,
                                &result->namedFiles);
    }
    return outcome;
  }

  std::int32_t duration = 0;
  fileSystem.ForgetFailure();
  StepResult probed = ProbeWav(fileSystem, names.source, &duration);
  if (!probed.GoesOn()) return EndIn(probed, fileSystem, result);

  // Before the check below, so that a target found correct already does not
  // leave behind the scratch file of the run that corrected it; in both
  // folders the round trip may use.
  bool removedHere = RemoveOwnScratchLeftOver(fileSystem, kScratchName,
                                              duration);
  bool removedBeside = besideTarget[0] != '\0' &&
                       RemoveOwnScratchLeftOver(fileSystem, besideTarget,
                                                duration);
  result->scratchLeftOverRemoved =
      result->scratchLeftOverRemoved || removedHere || removedBeside;
  if (HoldsDuration(target.lengthField, duration)) {
    result->alreadyCorrect = true;
    return RepairOutcome::kRepaired;
  }

  DurationBytes bytes;
  fileSystem.ForgetFailure();
  SplitStatus splitStatus = SplitDurationBytes(
      fileSystem, duration, besideTarget[0] != '\0' ? besideTarget : nullptr,
      &bytes, &result->scratchLeft);
  // The round trip deletes its file last: a failure to, its reason.
  if (result->scratchLeft) *scratchLeftReason = fileSystem.FirstFailure();
  StepResult split = SplitStep(fileSystem, splitStatus, besideTarget);
  if (!split.GoesOn()) return EndIn(split, fileSystem, result);
  if (stopRequested.load()) return RepairOutcome::kInterrupted;

  fileSystem.ForgetFailure();
  StepResult copied =
      MakeWorkingCopy(fileSystem, journal, target.size, copyBuffer,
                      stopRequested, &locks->workingCopy,
                      &result->workingCopyLeft);
  // Another run's round trip may have begun since, under the same name.
  if (!copied.GoesOn() &&
      copied.Outcome() == RepairOutcome::kWorkingCopyBusy &&
      copyIsScratchName && AwaitScratchLetGo(fileSystem, names.workingCopy)) {
    fileSystem.ForgetFailure();
    copied = MakeWorkingCopy(fileSystem, journal, target.size, copyBuffer,
                             stopRequested, &locks->workingCopy,
                             &result->workingCopyLeft);
  }
  if (!copied.GoesOn()) return EndIn(copied, fileSystem, result);

  fileSystem.ForgetFailure();
  StepResult rewritten =
      RewriteTarget(fileSystem, journal, target.size, bytes, copyBuffer);
  // Not restored: the working copy holds the only whole old file, and stays
  // (ordering rule 2).
  if (!rewritten.GoesOn() &&
      rewritten.Outcome() == RepairOutcome::kOldBytesInWorkingCopy) {
    return EndIn(rewritten, fileSystem, result);
  }
  // The rewrite's reason, before the deletion of the copy can fail too.
  RepairOutcome ended =
      rewritten.GoesOn() ? RepairOutcome::kRepaired
                         : EndIn(rewritten, fileSystem, result);
  fileSystem.ForgetFailure();
  bool copyRemoved = RemoveWorkingCopy(fileSystem, journal);
  if (!rewritten.GoesOn()) {
    result->workingCopyLeft = !copyRemoved;
    return ended;
  }
  if (!copyRemoved) {
    return EndIn(RepairOutcome::kWorkingCopyNotRemoved, fileSystem, result);
  }
  return RepairOutcome::kRepaired;
}

}  // namespace

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer) {
  return RepairTarget(paths, copyBuffer, kNeverStopped);
}

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          FileSystem& fileSystem) {
  return RepairTarget(paths, copyBuffer, fileSystem, kNeverStopped);
}

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          const std::atomic<bool>& stopRequested) {
  // The names are found in the code page they were typed in.
  SystemFiles fileSystem(paths.codePage);
  return RepairTarget(paths, copyBuffer, fileSystem, stopRequested);
}

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          FileSystem& fileSystem,
                          const std::atomic<bool>& stopRequested) {
  // The path entry stores system names already.
  const SystemNames names{paths.sourcePath, paths.targetPath,
                          paths.workingCopyPath, paths.codePage};
  RepairResult result{RepairOutcome::kRepaired, Recovery::kNone, false, false,
                      false, false, NamedFiles{}, kNoReason};
  RunLocks locks = kNoRunLocks;
  SystemReason scratchLeftReason = kNoReason;
  result.outcome = Repair(fileSystem, names, copyBuffer, stopRequested, &locks,
                          &result, &scratchLeftReason);
  // Only once the working copy and temp.zera are deleted, or left for the
  // next run to recover.
  ReleaseRunLocks(fileSystem, &locks);
  // A repaired target with only the scratch file left says so in its own
  // outcome.
  if (result.scratchLeft && result.outcome == RepairOutcome::kRepaired) {
    result.outcome = RepairOutcome::kScratchNotRemoved;
    result.scratchLeft = false;
    result.reason = scratchLeftReason;
  }
  if (!MayComeOfAFailedCall(result.outcome)) result.reason = kNoReason;
  return result;
}
