#include "repair/rollback_journal.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "platform/waits.h"
#include "repair/left_over_judge.h"
#include "repair/field_layout.h"
#include "repair/ladder_copy.h"
#include "repair/run_locks.h"

namespace {

// Measured by what is held, never again by the name; another size is no
// failure of the system's.
Done HasSize(FileSystem& fileSystem, File* file, std::int64_t size) {
  std::int64_t actual = -1;
  Done measured = fileSystem.SeekToEnd(file, &actual);
  if (!measured) return measured;
  return actual == size ? kDone : Failed(kNoReason);
}

// The journal state that a left-over copy's bytes prove.
JournalState ProvenState(LeftOverState state) {
  switch (state) {
    case LeftOverState::kCopying:
    case LeftOverState::kCopyingWithHoles:
      return JournalState::kCopying;
    case LeftOverState::kCopySynced: return JournalState::kCopySynced;
    case LeftOverState::kRewriting:
    case LeftOverState::kRewritingWithHoles:
      return JournalState::kRewriting;
    case LeftOverState::kRewritten: return JournalState::kRewritten;
    case LeftOverState::kUnproven:
    case LeftOverState::kTargetMayBeDamaged:
      return JournalState::kUnproven;
  }
  NoOtherStatus();
}

// What the copy into the working copy ended in, for its step.
StepResult CopyStep(Copied copied) {
  switch (copied.status) {
    case CopyStatus::kCopied: return kGoOn;
    case CopyStatus::kReadFailed:
      return StepResult(RepairOutcome::kTargetReadFailed, copied.reason);
    case CopyStatus::kWriteFailed:
      return StepResult(RepairOutcome::kWorkingCopyFailed, copied.reason);
    case CopyStatus::kStopped: return RepairOutcome::kInterrupted;
  }
  NoOtherStatus();
}

}  // namespace

RollbackJournal::RollbackJournal(FileSystem& fileSystem, const char* copyName,
                                 CopyWatcher* watcher)
    : fileSystem_(fileSystem), copyName_(copyName), watcher_(watcher) {}

RollbackJournal::~RollbackJournal() { LetGo(); }

void RollbackJournal::CheckInvariant() const {
  assert((state_ == JournalState::kNoCopy) == (copy_ == nullptr) &&
         "the copy is held exactly while the journal has one");
}

LeftOverFound RollbackJournal::HoldLeftOver(File* target) {
  assert(state_ == JournalState::kNoCopy && "one copy at a time");
  // An empty left-over that no run holds may be another run's, made by
  // name and not yet locked: it is looked at again for a moment first.
  Wait emptyWait(kUnlockedNewFile);
  for (;;) {
    EntryKind kind = fileSystem_.Inspect(copyName_);
    if (kind == EntryKind::kMissing) return LeftOverFound::kNone;
    if (kind != EntryKind::kRegularFile) return LeftOverFound::kNotACopy;
    // The target under a second name would meet this run's own lock on it.
    if (target != nullptr &&
        fileSystem_.NameLeadsTo(copyName_, target) == NameCheck::kLeadsToIt) {
      return LeftOverFound::kIsTheTarget;
    }
    Holding holding = fileSystem_.Hold(copyName_, HoldPurpose::kLeftOver);
    File* held = holding.file;
    const LockStatus status = holding.status;
    switch (status) {
      case LockStatus::kHeldElsewhere:
        // A run that has just deleted its copy lets go of it a moment
        // later: gone by the next look, it was never there for this run.
        Wait(kLetGoAfterDeletion).Pause();
        if (fileSystem_.Inspect(copyName_) == EntryKind::kMissing) {
          return LeftOverFound::kNone;
        }
        return LeftOverFound::kBusy;
      case LockStatus::kMissing:
        // Gone between the two looks, or the name moved: looked at again.
        if (emptyWait.Pause()) continue;
        return LeftOverFound::kNone;
      case LockStatus::kNotOpened: return LeftOverFound::kNotACopy;
      case LockStatus::kHeld:
      case LockStatus::kNotLockable:
        break;
    }
    FileStamp copyStamp{}, targetStamp{};
    if (target != nullptr && fileSystem_.Stamp(held, &copyStamp) &&
        fileSystem_.Stamp(target, &targetStamp) &&
        SameFileIdentity(copyStamp, targetStamp)) {
      fileSystem_.Close(held);
      return LeftOverFound::kIsTheTarget;
    }
    std::int64_t size = -1;
    if (status == LockStatus::kHeld && !emptyWait.Over() &&
        fileSystem_.SeekToEnd(held, &size) && size == 0) {
      fileSystem_.Close(held);
      emptyWait.Pause();
      continue;
    }
    copy_ = held;
    state_ = JournalState::kUnproven;
    CheckInvariant();
    return LeftOverFound::kHeld;
  }
}

void RollbackJournal::Judged(LeftOverState state) {
  assert(copy_ != nullptr && "only a held copy is judged");
  state_ = ProvenState(state);
  CheckInvariant();
}

StepResult RollbackJournal::Recover(File* target, LeftOverState state,
                                    std::int64_t copySize,
                                    CopyBuffer& copyBuffer,
                                    Recovery* recovery) {
  Judged(state);
  if (state == LeftOverState::kUnproven) return RepairOutcome::kWorkingCopyExists;
  if (state == LeftOverState::kTargetMayBeDamaged) {
    return RepairOutcome::kTargetMayBeDamaged;
  }
  if (state == LeftOverState::kRewriting ||
      state == LeftOverState::kRewritingWithHoles) {
    Done restored = Restore(target, copySize, copyBuffer);
    if (!restored) {
      return StepResult(RepairOutcome::kOldBytesInWorkingCopy, restored.reason);
    }
    *recovery = Recovery::kRolledBack;
  }
  // The target holds every byte of the copy now (ordering rule 3).
  if (Done removed = Remove(); !removed) {
    return StepResult(RepairOutcome::kLeftOverNotRemoved, removed.reason);
  }
  if (*recovery == Recovery::kNone) *recovery = Recovery::kLeftOverRemoved;
  return kGoOn;
}

void RollbackJournal::LetGo() {
  if (copy_ != nullptr) fileSystem_.Close(copy_);
  copy_ = nullptr;
  state_ = JournalState::kNoCopy;
}

// From NO_COPY to COPY_SYNCED, the state in which the target may be
// truncated (ordering rules 1, 4); otherwise the copy is deleted again and
// the target left alone.
StepResult RollbackJournal::Make(File* target, std::int64_t size,
                                 CopyBuffer& copyBuffer,
                                 const std::atomic<bool>& stopRequested,
                                 bool* copyLeft) {
  assert(state_ == JournalState::kNoCopy && "one copy at a time");
  // The target as the copy begins, for ordering rule 6; and what the run
  // read of it before is read again, not served from what was read ahead.
  if (Done stamped = fileSystem_.Stamp(target, &targetAtCopy_); !stamped) {
    return StepResult(RepairOutcome::kTargetReadFailed, stamped.reason);
  }
  fileSystem_.ReadAfresh(target);
  // Made since this run looked: by another run on a file that shares the
  // name, at work on it now; or at work on it then, and deleted since,
  // which leaves the name free for another try.
  Wait freedName(kNameThatMoved);
  Made made{nullptr, false, kNoReason};
  for (;;) {
    made = fileSystem_.CreateHeld(copyName_);
    if (made.file != nullptr || !made.alreadyExists) break;
    LockStatus status = LockStatusNow(fileSystem_, copyName_);
    if (status == LockStatus::kMissing && freedName.Pause()) continue;
    return status == LockStatus::kHeldElsewhere
               ? RepairOutcome::kWorkingCopyBusy
               : RepairOutcome::kWorkingCopyExists;
  }
  if (made.file == nullptr) {
    return StepResult(RepairOutcome::kWorkingCopyNotCreated, made.reason);
  }
  copy_ = made.file;
  state_ = JournalState::kCopying;
  CheckInvariant();

  if (watcher_ != nullptr) watcher_->PassBegins(CopyPass::kWorkingCopy, size);
  StepResult copied = CopyStep(LadderCopy(fileSystem_, target, copy_, 0, size,
                                          copyBuffer, &stopRequested, watcher_));
  Done durable = kDone;
  Done targetSized = kDone;
  if (!copied.GoesOn()) {
    // The copy itself failed or was stopped; it says which.
  } else if (!(durable = fileSystem_.SyncToDisk(copy_)) ||
             !(durable = HasSize(fileSystem_, copy_, size)) ||
             !(durable = fileSystem_.SyncFolderOf(copyName_))) {
    copied = StepResult(RepairOutcome::kWorkingCopyFailed, durable.reason);
  } else if (!(targetSized = HasSize(fileSystem_, target, size))) {
    // It grew or shrank while it was copied (ordering rule 4).
    copied = StepResult(RepairOutcome::kTargetReadFailed, targetSized.reason);
  } else if (stopRequested.load()) {
    // The last look at a stop before the check (ordering rule 5).
    copied = RepairOutcome::kInterrupted;
  }
  if (!copied.GoesOn()) {
    *copyLeft = !Remove();
    return copied;
  }
  state_ = JournalState::kCopySynced;
  CheckInvariant();
  return kGoOn;
}

StepResult RollbackJournal::ConfirmTargetUnchanged(
    const char* targetName, File* target, std::int64_t size,
    CopyBuffer& copyBuffer, const std::atomic<bool>& stopRequested) {
  assert(state_ == JournalState::kCopySynced && "ordering rule 6");
  switch (fileSystem_.NameLeadsTo(targetName, target)) {
    case NameCheck::kLeadsToIt: break;
    case NameCheck::kElsewhere: return RepairOutcome::kTargetChangedElsewhere;
    case NameCheck::kUnknown: return RepairOutcome::kTargetReadFailed;
  }
  FileStamp now{};
  if (Done stamped = fileSystem_.Stamp(target, &now); !stamped) {
    return StepResult(RepairOutcome::kTargetReadFailed, stamped.reason);
  }
  if (!Unchanged(targetAtCopy_, now)) {
    return RepairOutcome::kTargetChangedElsewhere;
  }
  // What the disk holds of the copy, not what the system remembers it was
  // given: a file system that gives back other bytes than it took shows
  // here, while the target is still whole.
  if (Done fromDisk = fileSystem_.ReadFromDisk(copy_); !fromDisk) {
    return StepResult(RepairOutcome::kWorkingCopyFailed, fromDisk.reason);
  }
  // And the target as it is now, not as the copy read it.
  fileSystem_.ReadAfresh(target);
  if (watcher_ != nullptr) watcher_->PassBegins(CopyPass::kCheck, size);
  Comparison comparison = CompareStarts(fileSystem_, copy_, target, size,
                                        copyBuffer, &stopRequested, watcher_);
  if (comparison.stopped) return RepairOutcome::kInterrupted;
  if (comparison.copyReadFailed) {
    return StepResult(RepairOutcome::kWorkingCopyFailed, comparison.reason);
  }
  if (comparison.targetReadFailed) {
    return StepResult(RepairOutcome::kTargetReadFailed, comparison.reason);
  }
  if (comparison.differsInField || comparison.differsOutsideField) {
    return RepairOutcome::kTargetChangedElsewhere;
  }
  // The last look at a stop (ordering rule 5).
  if (stopRequested.load()) return RepairOutcome::kInterrupted;
  return kGoOn;
}

Done RollbackJournal::Restore(File* target, std::int64_t size,
                              CopyBuffer& copyBuffer) {
  assert(state_ == JournalState::kRewriting && "ordering rule 1");
  CheckInvariant();
  Done restored = fileSystem_.Truncate(target);
  if (restored) {
    if (watcher_ != nullptr) watcher_->PassBegins(CopyPass::kRestore, size);
    Copied copied = LadderCopy(fileSystem_, copy_, target, 0, size, copyBuffer,
                               nullptr, watcher_);
    if (copied.status != CopyStatus::kCopied) restored = Failed(copied.reason);
  }
  if (restored) restored = fileSystem_.SyncToDisk(target);
  if (restored) restored = HasSize(fileSystem_, target, size);
  if (restored) state_ = JournalState::kCopySynced;
  return restored;
}

StepResult RollbackJournal::Rewrite(File* target, std::int64_t size,
                                    const DurationBytes& bytes,
                                    CopyBuffer& copyBuffer) {
  assert(state_ == JournalState::kCopySynced && "ordering rules 1, 4");
  CheckInvariant();
  // Even a truncation that fails may have emptied the target.
  state_ = JournalState::kRewriting;
  Done truncated = fileSystem_.Truncate(target);
  if (!truncated) {
    if (HasSize(fileSystem_, target, size)) {
      state_ = JournalState::kCopySynced;
      return StepResult(RepairOutcome::kTargetNotWritable, truncated.reason);
    }
    return Restore(target, size, copyBuffer)
               ? StepResult(RepairOutcome::kTargetRestored, truncated.reason)
               : StepResult(RepairOutcome::kOldBytesInWorkingCopy,
                            truncated.reason);
  }
  // On disk before the working copy may go (ordering rule 2).
  if (watcher_ != nullptr) watcher_->PassBegins(CopyPass::kRewrite, size);
  Done patched = PatchPass(fileSystem_, copy_, target, size, bytes.lengthBytes,
                           copyBuffer, watcher_);
  if (patched) patched = fileSystem_.SyncToDisk(target);
  if (patched) patched = HasSize(fileSystem_, target, size);
  if (patched) {
    state_ = JournalState::kRewritten;
    return kGoOn;
  }
  // What is said is why the rewrite failed, whatever the restore meets.
  return Restore(target, size, copyBuffer)
             ? StepResult(RepairOutcome::kTargetRestored, patched.reason)
             : StepResult(RepairOutcome::kOldBytesInWorkingCopy, patched.reason);
}

Done RollbackJournal::Remove() {
  assert((state_ == JournalState::kCopying ||
          state_ == JournalState::kCopySynced ||
          state_ == JournalState::kRewritten) &&
         "ordering rules 2, 3");
  CheckInvariant();
  // Deleted only where its name still leads to it (ordering rule 7), and
  // closed either way: a copy that stays is named, and left to the next run.
  Done removed = fileSystem_.RemoveHeld(copyName_, copy_);
  copy_ = nullptr;
  state_ = JournalState::kNoCopy;
  CheckInvariant();
  return removed;
}
