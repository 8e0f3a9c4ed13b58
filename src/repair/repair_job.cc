#include "repair/repair_job.h"

#include <cstring>

#include "repair/duration_split.h"
#include "repair/ladder_copy.h"
#include "repair/left_over_copy.h"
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
                              std::int64_t size, CopyBuffer& copyBuffer,
                              bool* copyLeft) {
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
  if (outcome != kStepDone) *copyLeft = !fileSystem.Remove(names.workingCopy);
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

// A working copy that an interrupted run left: where its bytes prove how
// far that run got, the target gets back every byte the copy holds, and
// only then is the copy deleted, so that a crash in here too leaves a state
// the next run judges the same way. Anything unproven is never touched.
RepairOutcome RecoverLeftOverCopy(FileSystem& fileSystem,
                                  const SystemNames& names,
                                  CopyBuffer& copyBuffer, Recovery* recovery) {
  EntryKind kind = fileSystem.Inspect(names.workingCopy);
  if (kind == EntryKind::kMissing) return kStepDone;
  if (kind != EntryKind::kRegularFile) return RepairOutcome::kWorkingCopyExists;
  std::int64_t copySize = 0;
  LeftOverState state = JudgeLeftOverCopy(fileSystem, names.workingCopy,
                                          names.target, copyBuffer, &copySize);
  if (state == LeftOverState::kUnproven) {
    return RepairOutcome::kWorkingCopyExists;
  }
  if (state == LeftOverState::kRewriteInterrupted) {
    if (!RestoreTarget(fileSystem, names, copySize, copyBuffer)) {
      return RepairOutcome::kOldBytesInWorkingCopy;
    }
    *recovery = Recovery::kRolledBack;
  }
  if (!fileSystem.Remove(names.workingCopy)) {
    return RepairOutcome::kLeftOverNotRemoved;
  }
  if (*recovery == Recovery::kNone) *recovery = Recovery::kLeftOverRemoved;
  return kStepDone;
}

// What the repair needs to know of the target before it is touched.
struct TargetFacts {
  std::int64_t size;
  unsigned char lengthField[4];  // bytes 204 to 207 as they are
};

// The target must be a regular file that is not the WAV itself, hold the
// whole length field, and be laid out as the encoder writes it: anything
// else has some other data at 204, which must not be overwritten.
RepairOutcome JudgeTarget(FileSystem& fileSystem, const SystemNames& names,
                          CopyBuffer& copyBuffer, TargetFacts* facts) {
  File* target = fileSystem.OpenForReading(names.target);
  if (target == nullptr) return RepairOutcome::kTargetUnreadable;
  RepairOutcome outcome = kStepDone;
  // The WAV is only ever read; a missing one is the WAV step's to report.
  if (File* wav = fileSystem.OpenForReading(names.source)) {
    bool same = false;
    if (!fileSystem.SameFile(target, wav, &same)) {
      outcome = RepairOutcome::kTargetUnreadable;
    } else if (same) {
      outcome = RepairOutcome::kSameFile;
    }
    fileSystem.Close(wav);
  }
  if (outcome == kStepDone && !fileSystem.SeekToEnd(target, &facts->size)) {
    outcome = RepairOutcome::kTargetUnreadable;
  }
  if (outcome == kStepDone && facts->size < kMinTargetBytes) {
    outcome = RepairOutcome::kTargetTooShort;
  }
  if (outcome == kStepDone) {
    switch (CheckEncoderLayout(fileSystem, target, facts->size, copyBuffer)) {
      case LayoutCheck::kEncoderLayout: break;
      case LayoutCheck::kOtherLayout:
        outcome = RepairOutcome::kTargetLayoutUnknown;
        break;
      case LayoutCheck::kReadFailed:
        outcome = RepairOutcome::kTargetReadFailed;
        break;
    }
  }
  if (outcome == kStepDone &&
      (!fileSystem.Seek(target, kPatchOffset) ||
       fileSystem.Read(target, facts->lengthField, 4) != 4)) {
    outcome = RepairOutcome::kTargetReadFailed;
  }
  fileSystem.Close(target);
  return outcome;
}

// The scratch file's name in the target's folder: the target's name up to
// its last folder separator, then temp.zera. Walked back a character at a
// time, so that a double-byte character whose second byte is 0x5C is not
// taken for a backslash. Empty where it does not fit.
void ScratchBesideTarget(const char* target, char (&scratch)[kPathCapacity]) {
  int end = static_cast<int>(std::strlen(target));
  while (end > 0) {
    int start = CharacterStart(target, end);
    if (start < 0 || start >= end) start = end - 1;
    if (start == end - 1 && IsPathSeparator(target[start])) break;
    end = start;
  }
  if (end + static_cast<int>(sizeof kScratchName) > kPathCapacity) {
    scratch[0] = '\0';
    return;
  }
  std::memcpy(scratch, target, static_cast<std::size_t>(end));
  std::memcpy(scratch + end, kScratchName, sizeof kScratchName);
}

bool HoldsDuration(const unsigned char (&field)[4], std::int32_t duration) {
  std::uint32_t value = static_cast<std::uint32_t>(field[0]) << 24 |
                        static_cast<std::uint32_t>(field[1]) << 16 |
                        static_cast<std::uint32_t>(field[2]) << 8 |
                        static_cast<std::uint32_t>(field[3]);
  return value == static_cast<std::uint32_t>(duration);
}

// The repair, in this order:
//   1. a working copy left by an interrupted run: recovered where its bytes
//      prove what it is, otherwise refused and never touched;
//   2. the target: a regular file, not the WAV, at least 208 bytes, laid
//      out as the encoder writes it;
//   3. the WAV and its length;
//   4. a target that holds that length already is left alone;
//   5. the scratch round trip, in the current directory or, where that
//      cannot be written, in the target's folder; its file is deleted
//      before anything else;
//   6. the working copy, complete and on disk;
//   7. the rewrite of the target;
//   8. the working copy is deleted.
// Nothing is truncated before step 7; a refusal up to there leaves the
// target as it was, and every file the run made is deleted again or named.
RepairOutcome Repair(FileSystem& fileSystem, const SystemNames& names,
                     CopyBuffer& copyBuffer, RepairResult* result) {
  RepairOutcome recovered =
      RecoverLeftOverCopy(fileSystem, names, copyBuffer, &result->recovery);
  if (recovered != kStepDone) return recovered;

  TargetFacts target;
  RepairOutcome judged = JudgeTarget(fileSystem, names, copyBuffer, &target);
  if (judged != kStepDone) return judged;

  std::int32_t duration = 0;
  RepairOutcome probed = ProbeWav(fileSystem, names.source, &duration);
  if (probed != kStepDone) return probed;

  if (HoldsDuration(target.lengthField, duration)) return RepairOutcome::kRepaired;

  DurationBytes bytes;
  char besideTarget[kPathCapacity];
  ScratchBesideTarget(names.target, besideTarget);
  SplitStatus split = SplitDurationBytes(
      fileSystem, duration, besideTarget[0] != '\0' ? besideTarget : nullptr,
      &bytes, &result->scratchLeft);
  if (split == SplitStatus::kScratchExists) return RepairOutcome::kScratchExists;
  if (split != SplitStatus::kSplit) return RepairOutcome::kScratchFailed;

  RepairOutcome copied = MakeWorkingCopy(fileSystem, names, target.size,
                                         copyBuffer, &result->workingCopyLeft);
  if (copied != kStepDone) return copied;

  RepairOutcome rewritten =
      RewriteTarget(fileSystem, names, target.size, bytes, copyBuffer);
  // Not restored: the working copy holds the only whole old file.
  if (rewritten == RepairOutcome::kOldBytesInWorkingCopy) return rewritten;
  bool copyRemoved = fileSystem.Remove(names.workingCopy);
  if (rewritten != kStepDone) {
    result->workingCopyLeft = !copyRemoved;
    return rewritten;
  }
  if (!copyRemoved) return RepairOutcome::kWorkingCopyNotRemoved;
  return RepairOutcome::kRepaired;
}

}  // namespace

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer) {
  return RepairTarget(paths, copyBuffer, SystemFileSystem());
}

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          FileSystem& fileSystem) {
  SystemNames names;
  SystemName(paths.sourcePath, names.source);
  SystemName(paths.targetPath, names.target);
  SystemName(paths.workingCopyPath, names.workingCopy);
  RepairResult result{RepairOutcome::kRepaired, Recovery::kNone, false, false};
  result.outcome = Repair(fileSystem, names, copyBuffer, &result);
  // A repaired target with only the scratch file left says so in its own
  // outcome.
  if (result.scratchLeft && result.outcome == RepairOutcome::kRepaired) {
    result.outcome = RepairOutcome::kScratchNotRemoved;
    result.scratchLeft = false;
  }
  return result;
}
