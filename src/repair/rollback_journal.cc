#include "repair/rollback_journal.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "repair/block_judge.h"
#include "repair/field_layout.h"
#include "repair/ladder_copy.h"
#include "repair/run_locks.h"

namespace {

// The copy buffer holds a block of each file side by side.
constexpr std::int64_t kHalfBufferBytes = sizeof(CopyBuffer) / 2;

bool ReadAt(FileSystem& fileSystem, File* file, std::int64_t offset,
            unsigned char* into, std::int64_t count) {
  std::size_t want = static_cast<std::size_t>(count);
  return fileSystem.Seek(file, offset) &&
         fileSystem.Read(file, into, want) == want;
}

// Measured by what is held, never again by the name.
bool HasSize(FileSystem& fileSystem, File* file, std::int64_t size) {
  std::int64_t actual = -1;
  return fileSystem.SeekToEnd(file, &actual) && actual == size;
}

struct Comparison {
  bool stopped = false;
  bool copyReadFailed = false;
  bool targetReadFailed = false;
  bool differsOutsideField = false;
  bool differsInField = false;

  bool readFailed() const { return copyReadFailed || targetReadFailed; }
};

// Compares the first `common` bytes of both, the length field apart. With
// stopRequested, a stop asked for ends it at the next block; with watcher,
// each block compared is reported.
Comparison CompareStarts(FileSystem& fileSystem, File* copy, File* target,
                         std::int64_t common, CopyBuffer& copyBuffer,
                         const std::atomic<bool>* stopRequested = nullptr,
                         CopyWatcher* watcher = nullptr) {
  unsigned char* copyBytes = reinterpret_cast<unsigned char*>(copyBuffer);
  unsigned char* targetBytes = copyBytes + kHalfBufferBytes;
  Comparison result;
  for (std::int64_t offset = 0; offset < common;) {
    if (stopRequested != nullptr && stopRequested->load()) {
      result.stopped = true;
      return result;
    }
    std::int64_t count = std::min(kHalfBufferBytes, common - offset);
    if (!ReadAt(fileSystem, copy, offset, copyBytes, count)) {
      result.copyReadFailed = true;
      return result;
    }
    if (!ReadAt(fileSystem, target, offset, targetBytes, count)) {
      result.targetReadFailed = true;
      return result;
    }
    if (std::memcmp(copyBytes, targetBytes, static_cast<std::size_t>(count)) != 0) {
      for (std::int64_t i = 0; i < count; ++i) {
        if (copyBytes[i] == targetBytes[i]) continue;
        std::int64_t at = offset + i;
        if (at >= kPatchOffset && at < kPatchOffset + 4) {
          result.differsInField = true;
        } else {
          result.differsOutsideField = true;
          return result;
        }
      }
    }
    offset += count;
    if (watcher != nullptr) watcher->BytesDone(offset);
  }
  return result;
}

// Rewrites the truncated target from the working copy: the head block, the
// old byte at 203, the four length bytes at 204, then the ladder to the end.
// Every block is sought to before it is read and before it is written, and
// reported to the watcher, if any, once it is.
bool PatchPass(FileSystem& fileSystem, File* copy, File* target,
               std::int64_t size, const DurationBytes& bytes,
               CopyBuffer& copyBuffer, CopyWatcher* watcher) {
  int headDone = 0;
  std::int64_t offset = 0;
  while (offset < size) {
    if (offset >= kPatchOffset && offset < kPatchOffset + 4) {
      // 204 takes b3, the most significant byte; 207 takes b0.
      const unsigned char* lengthByte =
          &bytes.lengthBytes[3 - (offset - kPatchOffset)];
      if (!fileSystem.Seek(target, offset) ||
          !fileSystem.Write(target, lengthByte, 1)) {
        return false;
      }
      offset += 1;
    } else if (headDone == 0) {
      if (CopyBlock(fileSystem, copy, target, 0, kHeadBlockBytes,
                    copyBuffer) != CopyStatus::kCopied) {
        return false;
      }
      // Offset 203 lies between the head block and the length field. Left
      // unwritten, it would come back as whatever the file system fills a
      // gap with; the old byte belongs there.
      if (CopyBlock(fileSystem, copy, target, kHeadBlockBytes, 1,
                    copyBuffer) != CopyStatus::kCopied) {
        return false;
      }
      headDone = 1;
      offset = kPatchOffset;
    } else {
      std::int64_t block = BlockChoice(size - offset);
      if (CopyBlock(fileSystem, copy, target, offset, block, copyBuffer) !=
          CopyStatus::kCopied) {
        return false;
      }
      offset += block;
    }
    if (watcher != nullptr) watcher->BytesDone(offset);
  }
  return true;
}

// What the byte-wise comparison proves, or kUnproven.
LeftOverState StateByBytes(const Comparison& comparison, std::int64_t copySize,
                           std::int64_t targetSize) {
  if (comparison.readFailed() || comparison.differsOutsideField) {
    return LeftOverState::kUnproven;
  }
  if (copySize < targetSize) {
    // A copy is written from the target's own bytes; none of them differ.
    return comparison.differsInField ? LeftOverState::kUnproven
                                     : LeftOverState::kCopying;
  }
  if (copySize == targetSize) {
    return comparison.differsInField ? LeftOverState::kRewritten
                                     : LeftOverState::kCopySynced;
  }
  return LeftOverState::kRewriting;
}

LeftOverState StateByBlocks(BlockVerdict verdict) {
  switch (verdict) {
    case BlockVerdict::kCopyWithHoles: return LeftOverState::kCopyingWithHoles;
    case BlockVerdict::kTargetWithHoles:
      return LeftOverState::kRewritingWithHoles;
    case BlockVerdict::kTargetMayBeDamaged:
      return LeftOverState::kTargetMayBeDamaged;
    case BlockVerdict::kUnproven:
    case BlockVerdict::kReadFailed:
      return LeftOverState::kUnproven;
  }
  NoOtherStatus();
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
StepResult CopyStep(CopyStatus status) {
  switch (status) {
    case CopyStatus::kCopied: return kGoOn;
    case CopyStatus::kReadFailed: return RepairOutcome::kTargetReadFailed;
    case CopyStatus::kWriteFailed: return RepairOutcome::kWorkingCopyFailed;
    case CopyStatus::kStopped: return RepairOutcome::kInterrupted;
  }
  NoOtherStatus();
}

// An empty left-over that no run holds may be another run's, made by name
// and not yet locked: it is looked at again this often, and this many
// times, before it is judged.
constexpr int kEmptyCopyLooks = 20;
constexpr int kEmptyCopyPauseMilliseconds = 25;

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
  for (int looks = 1;; ++looks) {
    EntryKind kind = fileSystem_.Inspect(copyName_);
    if (kind == EntryKind::kMissing) return LeftOverFound::kNone;
    if (kind != EntryKind::kRegularFile) return LeftOverFound::kNotACopy;
    // The target under a second name would meet this run's own lock on it.
    if (target != nullptr &&
        fileSystem_.NameLeadsTo(copyName_, target) == NameCheck::kLeadsToIt) {
      return LeftOverFound::kIsTheTarget;
    }
    File* held = nullptr;
    LockStatus status = fileSystem_.Hold(copyName_, HoldPurpose::kLeftOver, &held);
    switch (status) {
      case LockStatus::kHeldElsewhere:
        // A run that has just deleted its copy lets go of it a moment
        // later: gone by the next look, it was never there for this run.
        PauseMilliseconds(kEmptyCopyPauseMilliseconds);
        if (fileSystem_.Inspect(copyName_) == EntryKind::kMissing) {
          return LeftOverFound::kNone;
        }
        return LeftOverFound::kBusy;
      case LockStatus::kMissing:
        if (looks < kEmptyCopyLooks) continue;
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
    if (status == LockStatus::kHeld && looks < kEmptyCopyLooks &&
        fileSystem_.SeekToEnd(held, &size) && size == 0) {
      fileSystem_.Close(held);
      PauseMilliseconds(kEmptyCopyPauseMilliseconds);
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
    if (!Restore(target, copySize, copyBuffer)) {
      return RepairOutcome::kOldBytesInWorkingCopy;
    }
    *recovery = Recovery::kRolledBack;
  }
  // The target holds every byte of the copy now (ordering rule 3).
  if (!Remove()) return RepairOutcome::kLeftOverNotRemoved;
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
  if (!fileSystem_.Stamp(target, &targetAtCopy_)) {
    return RepairOutcome::kTargetReadFailed;
  }
  fileSystem_.ReadAfresh(target);
  // Made since this run looked: by another run on a file that shares the
  // name, at work on it now; or at work on it then, and deleted since,
  // which leaves the name free for another try.
  constexpr int kCreateTries = 3;
  File* copy = nullptr;
  for (int tries = 1;; ++tries) {
    bool alreadyExists = false;
    copy = fileSystem_.CreateHeld(copyName_, &alreadyExists);
    if (copy != nullptr || !alreadyExists) break;
    LockStatus status = LockStatusNow(fileSystem_, copyName_);
    if (status == LockStatus::kMissing && tries < kCreateTries) {
      // The name met is no failure of this step's, should it fail later.
      fileSystem_.ForgetFailure();
      continue;
    }
    return status == LockStatus::kHeldElsewhere
               ? RepairOutcome::kWorkingCopyBusy
               : RepairOutcome::kWorkingCopyExists;
  }
  if (copy == nullptr) return RepairOutcome::kWorkingCopyNotCreated;
  copy_ = copy;
  state_ = JournalState::kCopying;
  CheckInvariant();

  if (watcher_ != nullptr) watcher_->PassBegins(CopyPass::kWorkingCopy, size);
  CopyStatus status = LadderCopy(fileSystem_, target, copy_, 0, size,
                                 copyBuffer, &stopRequested, watcher_);
  StepResult copied = CopyStep(status);
  if (!copied.GoesOn()) {
    // The copy itself failed or was stopped; it says which.
  } else if (!fileSystem_.SyncToDisk(copy_) ||
             !HasSize(fileSystem_, copy_, size) ||
             !fileSystem_.SyncFolderOf(copyName_)) {
    copied = RepairOutcome::kWorkingCopyFailed;
  } else if (!HasSize(fileSystem_, target, size)) {
    // It grew or shrank while it was copied (ordering rule 4).
    copied = RepairOutcome::kTargetReadFailed;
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
  if (!fileSystem_.Stamp(target, &now)) return RepairOutcome::kTargetReadFailed;
  if (!Unchanged(targetAtCopy_, now)) {
    return RepairOutcome::kTargetChangedElsewhere;
  }
  // What the disk holds of the copy, not what the system remembers it was
  // given: a file system that gives back other bytes than it took shows
  // here, while the target is still whole.
  if (!fileSystem_.ReadFromDisk(copy_)) return RepairOutcome::kWorkingCopyFailed;
  // And the target as it is now, not as the copy read it.
  fileSystem_.ReadAfresh(target);
  if (watcher_ != nullptr) watcher_->PassBegins(CopyPass::kCheck, size);
  Comparison comparison = CompareStarts(fileSystem_, copy_, target, size,
                                        copyBuffer, &stopRequested, watcher_);
  if (comparison.stopped) return RepairOutcome::kInterrupted;
  if (comparison.copyReadFailed) return RepairOutcome::kWorkingCopyFailed;
  if (comparison.targetReadFailed) return RepairOutcome::kTargetReadFailed;
  if (comparison.differsInField || comparison.differsOutsideField) {
    return RepairOutcome::kTargetChangedElsewhere;
  }
  // The last look at a stop (ordering rule 5).
  if (stopRequested.load()) return RepairOutcome::kInterrupted;
  return kGoOn;
}

bool RollbackJournal::Restore(File* target, std::int64_t size,
                              CopyBuffer& copyBuffer) {
  assert(state_ == JournalState::kRewriting && "ordering rule 1");
  CheckInvariant();
  if (watcher_ != nullptr) watcher_->PassBegins(CopyPass::kRestore, size);
  bool restored =
      fileSystem_.Truncate(target) &&
      LadderCopy(fileSystem_, copy_, target, 0, size, copyBuffer, nullptr,
                 watcher_) == CopyStatus::kCopied &&
      fileSystem_.SyncToDisk(target) && HasSize(fileSystem_, target, size);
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
  if (!fileSystem_.Truncate(target)) {
    if (HasSize(fileSystem_, target, size)) {
      state_ = JournalState::kCopySynced;
      return RepairOutcome::kTargetNotWritable;
    }
    return Restore(target, size, copyBuffer)
               ? RepairOutcome::kTargetRestored
               : RepairOutcome::kOldBytesInWorkingCopy;
  }
  // On disk before the working copy may go (ordering rule 2).
  if (watcher_ != nullptr) watcher_->PassBegins(CopyPass::kRewrite, size);
  bool patched =
      PatchPass(fileSystem_, copy_, target, size, bytes, copyBuffer,
                watcher_) &&
      fileSystem_.SyncToDisk(target) && HasSize(fileSystem_, target, size);
  if (patched) {
    state_ = JournalState::kRewritten;
    return kGoOn;
  }
  return Restore(target, size, copyBuffer)
             ? RepairOutcome::kTargetRestored
             : RepairOutcome::kOldBytesInWorkingCopy;
}

bool RollbackJournal::Remove() {
  assert((state_ == JournalState::kCopying ||
          state_ == JournalState::kCopySynced ||
          state_ == JournalState::kRewritten) &&
         "ordering rules 2, 3");
  CheckInvariant();
  // Deleted only where its name still leads to it (ordering rule 7), and
  // closed either way: a copy that stays is named, and left to the next run.
  bool removed = fileSystem_.RemoveHeld(copyName_, copy_);
  copy_ = nullptr;
  state_ = JournalState::kNoCopy;
  CheckInvariant();
  return removed;
}

LeftOverState JudgeLeftOverCopy(FileSystem& fileSystem, File* copy,
                                File* target, CopyBuffer& copyBuffer,
                                std::int64_t* copySize) {
  std::int64_t targetSize = 0;
  Comparison comparison;
  if (copy == nullptr || target == nullptr ||
      !fileSystem.SeekToEnd(copy, copySize) ||
      !fileSystem.SeekToEnd(target, &targetSize)) {
    comparison.copyReadFailed = true;
  } else {
    comparison = CompareStarts(fileSystem, copy, target,
                               std::min(*copySize, targetSize), copyBuffer);
  }
  LeftOverState state = StateByBytes(comparison, *copySize, targetSize);
  // What a clean prefix does not prove, the blocks may.
  if (state == LeftOverState::kUnproven && !comparison.readFailed()) {
    state = StateByBlocks(JudgeBlocks(fileSystem, copy, target, *copySize,
                                      targetSize, copyBuffer));
  }
  return state;
}
