#include "repair/repair_job.h"

#include "repair/duration_split.h"
#include "repair/ladder_copy.h"
#include "repair/m4a_layout.h"
#include "repair/wav_probe.h"

namespace {

// What a step returns when it did its part and the repair goes on.
constexpr RepairOutcome kStepDone = RepairOutcome::kRepaired;

struct SystemNames {
  char source[kPathCapacity];
  char target[kPathCapacity];
  char workingCopy[kPathCapacity];
};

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

RepairOutcome ProbeWav(FileSystem& fileSystem, const char* sourceName,
                       std::int32_t* duration) {
  switch (ProbeWavDurationMs(fileSystem, sourceName, duration)) {
    case WavProbeStatus::kMeasured: return kStepDone;
    case WavProbeStatus::kUnreadable: return RepairOutcome::kWavUnreadable;
    case WavProbeStatus::kHeaderInvalid: return RepairOutcome::kWavHeaderInvalid;
    case WavProbeStatus::kTooLong: return RepairOutcome::kDurationTooLong;
  }
  return RepairOutcome::kWavUnreadable;
}

// The working copy is the rollback journal of the rewrite: from the moment
// the target is truncated it holds the only full copy of the user's file.
// So it must be complete, on disk, and findable in its folder after a crash
// before the target is touched; otherwise it is removed and the target left
// alone.
RepairOutcome MakeWorkingCopy(FileSystem& fileSystem, const SystemNames& names,
                              std::int64_t size, CopyBuffer& copyBuffer) {
  File* target = fileSystem.OpenForReading(names.target);
  if (target == nullptr) return RepairOutcome::kTargetUnreadable;
  bool alreadyExists = false;
  File* copy = fileSystem.CreateNew(names.workingCopy, &alreadyExists);
  if (copy == nullptr) {
    fileSystem.Close(target);
    return alreadyExists ? RepairOutcome::kWorkingCopyExists
                         : RepairOutcome::kWorkingCopyNotCreated;
  }
  CopyStatus status = LadderCopy(fileSystem, target, copy, 0, size, copyBuffer);
  bool durable = status == CopyStatus::kCopied && fileSystem.SyncToDisk(copy);
  bool copyClosed = fileSystem.Close(copy);
  fileSystem.Close(target);

  RepairOutcome outcome = kStepDone;
  if (status == CopyStatus::kReadFailed) {
    outcome = RepairOutcome::kTargetReadFailed;
  } else if (!durable || !copyClosed ||
             !HasSize(fileSystem, names.workingCopy, size) ||
             !fileSystem.SyncFolderOf(names.workingCopy)) {
    outcome = RepairOutcome::kWorkingCopyFailed;
  } else if (!HasSize(fileSystem, names.target, size)) {
    // It grew or shrank while it was copied: the copy is not the file.
    outcome = RepairOutcome::kTargetReadFailed;
  }
  if (outcome != kStepDone) fileSystem.Remove(names.workingCopy);
  return outcome;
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

// Puts the old bytes back into the target after a failed rewrite.
bool RestoreTarget(FileSystem& fileSystem, const SystemNames& names,
                   std::int64_t size, CopyBuffer& copyBuffer) {
  File* copy = fileSystem.OpenForReading(names.workingCopy);
  if (copy == nullptr) return false;
  File* target = fileSystem.OpenTruncated(names.target);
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
  return restored && HasSize(fileSystem, names.target, size);
}

RepairOutcome RewriteTarget(FileSystem& fileSystem, const SystemNames& names,
                            std::int64_t size, const DurationBytes& bytes,
                            CopyBuffer& copyBuffer) {
  File* copy = fileSystem.OpenForReading(names.workingCopy);
  if (copy == nullptr) return RepairOutcome::kWorkingCopyFailed;
  File* target = fileSystem.OpenTruncated(names.target);
  if (target == nullptr) {
    fileSystem.Close(copy);
    return RepairOutcome::kTargetNotWritable;
  }
  // The target must be on disk before the working copy may go.
  bool patched =
      PatchPass(fileSystem, copy, target, size, bytes, copyBuffer) &&
      fileSystem.SyncToDisk(target);
  patched = fileSystem.Close(target) && patched;
  fileSystem.Close(copy);
  if (patched && HasSize(fileSystem, names.target, size)) return kStepDone;
  return RestoreTarget(fileSystem, names, size, copyBuffer)
             ? RepairOutcome::kTargetRestored
             : RepairOutcome::kOldBytesInWorkingCopy;
}

RepairOutcome RepairNames(const FixPaths& paths, CopyBuffer& copyBuffer,
                          FileSystem& fileSystem) {
  SystemNames names;
  SystemName(paths.sourcePath, names.source);
  SystemName(paths.targetPath, names.target);
  SystemName(paths.workingCopyPath, names.workingCopy);

  // A working copy left by a run that was stopped may hold the only whole
  // copy of the target: it comes first, before the target is judged, and
  // is never touched.
  if (File* leftOver = fileSystem.OpenForReading(names.workingCopy)) {
    fileSystem.Close(leftOver);
    return RepairOutcome::kWorkingCopyExists;
  }

  // Everything that can be checked is checked before the target is
  // truncated; a refusal up to there leaves it as it was.
  std::int64_t size = 0;
  if (!MeasureFile(fileSystem, names.target, &size)) {
    return RepairOutcome::kTargetUnreadable;
  }
  if (size < kMinTargetBytes) return RepairOutcome::kTargetTooShort;

  // Bytes 204 to 207 are the track's duration only in the encoder's layout;
  // in any other file they are something else, and are left alone.
  File* head = fileSystem.OpenForReading(names.target);
  if (head == nullptr) return RepairOutcome::kTargetUnreadable;
  LayoutCheck layout = CheckEncoderLayout(fileSystem, head, size, copyBuffer);
  fileSystem.Close(head);
  if (layout == LayoutCheck::kReadFailed) {
    return RepairOutcome::kTargetReadFailed;
  }
  if (layout == LayoutCheck::kOtherLayout) {
    return RepairOutcome::kTargetLayoutUnknown;
  }

  std::int32_t duration = 0;
  RepairOutcome probed = ProbeWav(fileSystem, names.source, &duration);
  if (probed != kStepDone) return probed;

  RepairOutcome copied = MakeWorkingCopy(fileSystem, names, size, copyBuffer);
  if (copied != kStepDone) return copied;

  DurationBytes bytes;
  SplitStatus split = SplitDurationBytes(fileSystem, duration, &bytes);
  if (split != SplitStatus::kSplit) {
    fileSystem.Remove(names.workingCopy);
    return split == SplitStatus::kScratchExists ? RepairOutcome::kScratchExists
                                                : RepairOutcome::kScratchFailed;
  }

  RepairOutcome rewritten =
      RewriteTarget(fileSystem, names, size, bytes, copyBuffer);
  bool scratchRemoved = fileSystem.Remove(kScratchName);
  if (rewritten == RepairOutcome::kOldBytesInWorkingCopy) return rewritten;
  bool copyRemoved = fileSystem.Remove(names.workingCopy);
  if (rewritten != kStepDone) return rewritten;
  if (!copyRemoved) return RepairOutcome::kWorkingCopyNotRemoved;
  if (!scratchRemoved) return RepairOutcome::kScratchNotRemoved;
  return RepairOutcome::kRepaired;
}

}  // namespace

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer) {
  return RepairTarget(paths, copyBuffer, SystemFileSystem());
}

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          FileSystem& fileSystem) {
  return RepairResult{RepairNames(paths, copyBuffer, fileSystem),
                      Recovery::kNone, false, false};
}
