#include "repair/rollback_journal.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "repair/block_judge.h"
#include "repair/field_layout.h"
#include "repair/ladder_copy.h"
#include "repair/run_locks.h"

namespace {

bool MeasureFile(FileSystem& fileSystem, const char* name, std::int64_t* size) {
  File* file = fileSystem.OpenForReading(name);
  if (file == nullptr) return false;
  bool measured = fileSystem.SeekToEnd(file, size);
  fileSystem.Close(file);
  return measured;
}

bool HasSize(FileSystem& fileSystem, const char* name, std::int64_t size) {
  std::int64_t actual = -1;
  return MeasureFile(fileSystem, name, &actual) && actual == size;
}

// The copy buffer holds a block of each file side by side.
constexpr std::int64_t kHalfBufferBytes = sizeof(CopyBuffer) / 2;

bool ReadAt(FileSystem& fileSystem, File* file, std::int64_t offset,
            unsigned char* into, std::int64_t count) {
  std::size_t want = static_cast<std::size_t>(count);
  return fileSystem.Seek(file, offset) &&
         fileSystem.Read(file, into, want) == want;
}

struct Comparison {
  bool readFailed = false;
  bool differsOutsideField = false;
  bool differsInField = false;
};

// Compares the first `common` bytes of both, the length field apart.
Comparison CompareStarts(FileSystem& fileSystem, File* copy, File* target,
                         std::int64_t common, CopyBuffer& copyBuffer) {
  unsigned char* copyBytes = reinterpret_cast<unsigned char*>(copyBuffer);
  unsigned char* targetBytes = copyBytes + kHalfBufferBytes;
  Comparison result;
  for (std::int64_t offset = 0; offset < common;) {
    std::int64_t count = std::min(kHalfBufferBytes, common - offset);
    if (!ReadAt(fileSystem, copy, offset, copyBytes, count) ||
        !ReadAt(fileSystem, target, offset, targetBytes, count)) {
      result.readFailed = true;
      return result;
    }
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
    offset += count;
  }
  return result;
}

// Rewrites the truncated target from the working copy: the head block, the
// old byte at 203, the four length bytes at 204, then the ladder to the end.
// Every block is sought to before it is read and before it is written.
bool PatchPass(FileSystem& fileSystem, File* copy, File* target,
               std::int64_t size, const DurationBytes& bytes,
               CopyBuffer& copyBuffer) {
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
  }
  return true;
}

// What the byte-wise comparison proves, or kUnproven.
LeftOverState StateByBytes(const Comparison& comparison, std::int64_t copySize,
                           std::int64_t targetSize) {
  if (comparison.readFailed || comparison.differsOutsideField) {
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

}  // namespace

// From NO_COPY to COPY_SYNCED, the state in which the target may be
// truncated (ordering rules 1, 4); otherwise the copy is removed again and
// the target left alone.
StepResult MakeWorkingCopy(FileSystem& fileSystem, const JournalFiles& files,
                           std::int64_t size, CopyBuffer& copyBuffer,
                           const std::atomic<bool>& stopRequested,
                           FileLock* copyLock, bool* copyLeft) {
  File* target = fileSystem.OpenForReading(files.target);
  if (target == nullptr) return RepairOutcome::kTargetUnreadable;
  bool alreadyExists = false;
  File* copy = nullptr;
  // Made since this run looked: by another run on a file that shares the
  // name, at work on it now; or at work on it then, and deleted since,
  // which leaves the name free for another try.
  constexpr int kCreateTries = 3;
  for (int tries = 1;; ++tries) {
    copy = fileSystem.CreateNewHeld(files.workingCopy, &alreadyExists, copyLock);
    if (copy != nullptr || !alreadyExists) break;
    LockStatus status = LockStatusNow(fileSystem, files.workingCopy);
    if (status == LockStatus::kMissing && tries < kCreateTries) {
      // The name met is no failure of this step's, should it fail later.
      fileSystem.ForgetFailure();
      continue;
    }
    fileSystem.Close(target);
    return status == LockStatus::kHeldElsewhere
               ? RepairOutcome::kWorkingCopyBusy
               : RepairOutcome::kWorkingCopyExists;
  }
  if (copy == nullptr) {
    fileSystem.Close(target);
    return RepairOutcome::kWorkingCopyNotCreated;
  }
  *files.state = JournalState::kCopying;
  CopyStatus status =
      LadderCopy(fileSystem, target, copy, 0, size, copyBuffer, &stopRequested);
  bool durable = status == CopyStatus::kCopied && fileSystem.SyncToDisk(copy);
  bool copyClosed = fileSystem.Close(copy);
  fileSystem.Close(target);

  StepResult copied = CopyStep(status);
  if (!copied.GoesOn()) {
    // The copy itself failed or was stopped; it says which.
  } else if (!durable || !copyClosed ||
             !HasSize(fileSystem, files.workingCopy, size) ||
             !fileSystem.SyncFolderOf(files.workingCopy)) {
    copied = RepairOutcome::kWorkingCopyFailed;
  } else if (!HasSize(fileSystem, files.target, size)) {
    // It grew or shrank while it was copied (ordering rule 4).
    copied = RepairOutcome::kTargetReadFailed;
  } else if (stopRequested.load()) {
    // The last look at a stop (ordering rule 5).
    copied = RepairOutcome::kInterrupted;
  }
  if (!copied.GoesOn()) {
    *copyLeft = !fileSystem.RemoveHeld(files.workingCopy, copyLock);
    if (!*copyLeft) *files.state = JournalState::kNoCopy;
  } else {
    *files.state = JournalState::kCopySynced;
  }
  return copied;
}

// Puts the old bytes back into the target after a failed rewrite.
bool RestoreTarget(FileSystem& fileSystem, const JournalFiles& files,
                   std::int64_t size, CopyBuffer& copyBuffer) {
  assert(*files.state == JournalState::kRewriting && "ordering rule 1");
  File* copy = fileSystem.OpenForReading(files.workingCopy);
  if (copy == nullptr) return false;
  File* target = fileSystem.OpenTruncated(files.target);
  if (target == nullptr) {
    fileSystem.Close(copy);
    return false;
  }
  bool restored =
      LadderCopy(fileSystem, copy, target, 0, size, copyBuffer) ==
          CopyStatus::kCopied &&
      fileSystem.SyncToDisk(target);
  restored = fileSystem.Close(target) && restored;
  fileSystem.Close(copy);
  restored = restored && HasSize(fileSystem, files.target, size);
  if (restored) *files.state = JournalState::kCopySynced;
  return restored;
}

StepResult RewriteTarget(FileSystem& fileSystem, const JournalFiles& files,
                         std::int64_t size, const DurationBytes& bytes,
                         CopyBuffer& copyBuffer) {
  assert(*files.state == JournalState::kCopySynced && "ordering rules 1, 4");
  File* copy = fileSystem.OpenForReading(files.workingCopy);
  if (copy == nullptr) return RepairOutcome::kWorkingCopyFailed;
  // Even an open that fails may have truncated the target.
  *files.state = JournalState::kRewriting;
  File* target = fileSystem.OpenTruncated(files.target);
  if (target == nullptr) {
    fileSystem.Close(copy);
    // An open that failed only once it had truncated would leave the old
    // bytes in the copy alone, which the caller then deletes.
    if (HasSize(fileSystem, files.target, size)) {
      *files.state = JournalState::kCopySynced;
      return RepairOutcome::kTargetNotWritable;
    }
    return RestoreTarget(fileSystem, files, size, copyBuffer)
               ? RepairOutcome::kTargetRestored
               : RepairOutcome::kOldBytesInWorkingCopy;
  }
  // On disk before the working copy may go (ordering rule 2).
  bool patched =
      PatchPass(fileSystem, copy, target, size, bytes, copyBuffer) &&
      fileSystem.SyncToDisk(target);
  patched = fileSystem.Close(target) && patched;
  fileSystem.Close(copy);
  if (patched && HasSize(fileSystem, files.target, size)) {
    *files.state = JournalState::kRewritten;
    return kGoOn;
  }
  return RestoreTarget(fileSystem, files, size, copyBuffer)
             ? RepairOutcome::kTargetRestored
             : RepairOutcome::kOldBytesInWorkingCopy;
}

LeftOverState JudgeLeftOverCopy(FileSystem& fileSystem,
                                const JournalFiles& files,
                                CopyBuffer& copyBuffer, std::int64_t* copySize) {
  File* copy = fileSystem.OpenForReading(files.workingCopy);
  if (copy == nullptr) return LeftOverState::kUnproven;
  File* target = fileSystem.OpenForReading(files.target);
  if (target == nullptr) {
    fileSystem.Close(copy);
    return LeftOverState::kUnproven;
  }
  std::int64_t targetSize = 0;
  Comparison comparison;
  if (!fileSystem.SeekToEnd(copy, copySize) ||
      !fileSystem.SeekToEnd(target, &targetSize)) {
    comparison.readFailed = true;
  } else {
    comparison = CompareStarts(fileSystem, copy, target,
                               std::min(*copySize, targetSize), copyBuffer);
  }
  LeftOverState state = StateByBytes(comparison, *copySize, targetSize);
  // What a clean prefix does not prove, the blocks may.
  if (state == LeftOverState::kUnproven && !comparison.readFailed) {
    state = StateByBlocks(JudgeBlocks(fileSystem, copy, target, *copySize,
                                      targetSize, copyBuffer));
  }
  fileSystem.Close(target);
  fileSystem.Close(copy);
  return state;
}

// A working copy that an interrupted run left: where its bytes prove how
// far that run got, it is recovered by ordering rule 3, so that a crash in
// here too leaves a state the next run judges the same way. Anything
// unproven is never touched.
StepResult RecoverLeftOverCopy(FileSystem& fileSystem,
                               const JournalFiles& files,
                               CopyBuffer& copyBuffer, Recovery* recovery) {
  EntryKind kind = fileSystem.Inspect(files.workingCopy);
  if (kind == EntryKind::kMissing) return kGoOn;
  if (kind != EntryKind::kRegularFile) return RepairOutcome::kWorkingCopyExists;
  std::int64_t copySize = 0;
  LeftOverState state =
      JudgeLeftOverCopy(fileSystem, files, copyBuffer, &copySize);
  return RecoverJudgedCopy(fileSystem, files, state, copySize, copyBuffer,
                           recovery);
}

StepResult RecoverJudgedCopy(FileSystem& fileSystem, const JournalFiles& files,
                             LeftOverState state, std::int64_t copySize,
                             CopyBuffer& copyBuffer, Recovery* recovery) {
  *files.state = ProvenState(state);
  if (state == LeftOverState::kUnproven) {
    return RepairOutcome::kWorkingCopyExists;
  }
  if (state == LeftOverState::kTargetMayBeDamaged) {
    return RepairOutcome::kTargetMayBeDamaged;
  }
  if (state == LeftOverState::kRewriting ||
      state == LeftOverState::kRewritingWithHoles) {
    if (!RestoreTarget(fileSystem, files, copySize, copyBuffer)) {
      return RepairOutcome::kOldBytesInWorkingCopy;
    }
    *recovery = Recovery::kRolledBack;
  }
  // The target holds every byte of the copy now (ordering rule 3).
  bool removed = RemoveWorkingCopy(fileSystem, files);
  if (!removed) return RepairOutcome::kLeftOverNotRemoved;
  if (*recovery == Recovery::kNone) *recovery = Recovery::kLeftOverRemoved;
  return kGoOn;
}

bool RemoveWorkingCopy(FileSystem& fileSystem, const JournalFiles& files) {
  assert((*files.state == JournalState::kCopying ||
          *files.state == JournalState::kCopySynced ||
          *files.state == JournalState::kRewritten) &&
         "ordering rules 2, 3");
  bool removed = files.workingCopyLock != nullptr
                     ? fileSystem.RemoveHeld(files.workingCopy,
                                             files.workingCopyLock)
                     : fileSystem.Remove(files.workingCopy);
  if (removed) *files.state = JournalState::kNoCopy;
  return removed;
}
