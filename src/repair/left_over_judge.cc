#include "repair/left_over_judge.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "repair/field_layout.h"
#include "repair/m4a_layout.h"

// Why no rule can delete the only good copy. By ordering rule 1
// (rollback_journal.h), a copy with a hole where the file has data means
// the target was never touched, and a target with such a hole means the
// copy is whole. A block that is all zeros in both is the same in both:
// whatever it held, neither file has more of it.
//
// - kCopyingWithHoles deletes the copy. Every block of it is the target's own
//   block, length field included, or zeros, so the target holds every byte
//   the copy holds: deleting it loses nothing.
// - kRewritingWithHoles rewrites the target from the copy, and deletes the
//   copy only once the target holds all of it (ordering rule 3). Every
//   block of the target is the copy's or zeros, so the rewrite loses
//   nothing but zeros and the length field, which the repair writes again.
// - Where both rules hold, the lengths are equal and every block is the
//   same in both or zeros in both, but for the length field; kCopyingWithHoles
//   asks for block 0 to be equal outright and the target to be in the
//   encoder's layout, which an all-zero block 0 is not. So both hold only
//   for equal files, which the byte-wise judge has taken already, and the
//   order of the rules does not matter.
// - W equal to T but for zero blocks in T, lengths equal: only
//   kRewritingWithHoles holds (a block of W with data is not T's zeros), and T
//   is rewritten from W, which holds more.
// - Anything else is refused and both files are kept. Where the target
//   lacks data the copy has and the two are related (a block of data the
//   same in both, or none that differs), the refusal says the target may be
//   damaged and the copy may hold its old bytes.

namespace {

bool ReadBlock(FileSystem& fileSystem, File* file, std::int64_t offset,
               std::int64_t count, unsigned char* into) {
  return count == 0 ||
         fileSystem.ReadAt(file, offset, into, static_cast<std::size_t>(count));
}

bool AllZeros(const unsigned char* bytes, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Whether the first count bytes agree, the length field apart if asked.
bool SameBytes(const unsigned char* a, const unsigned char* b,
               std::int64_t offset, std::int64_t count, bool fieldApart) {
  for (std::int64_t i = 0; i < count; ++i) {
    if (a[i] == b[i]) continue;
    std::int64_t at = offset + i;
    if (!fieldApart || at < kPatchOffset || at >= kPatchOffset + 4) {
      return false;
    }
  }
  return true;
}

// The candidate's head against the copy's first headEnd bytes, 4 KiB block
// by block, through the copy buffer.
HeadFit CompareHead(FileSystem& fileSystem, File* copy, std::int64_t headEnd,
                    File* candidate, CopyBuffer& copyBuffer) {
  std::int64_t candidateSize = 0;
  if (!fileSystem.SeekToEnd(candidate, &candidateSize)) {
    return HeadFit::kReadFailed;
  }
  unsigned char* copyBytes = reinterpret_cast<unsigned char*>(copyBuffer);
  unsigned char* candidateBytes = copyBytes + kJudgeBlockBytes;
  bool outright = true;
  bool data = false;
  for (std::int64_t offset = 0; offset < headEnd; offset += kJudgeBlockBytes) {
    std::int64_t count = std::min(kJudgeBlockBytes, headEnd - offset);
    std::int64_t present =
        std::max<std::int64_t>(0, std::min(count, candidateSize - offset));
    if (!ReadBlock(fileSystem, copy, offset, count, copyBytes) ||
        !ReadBlock(fileSystem, candidate, offset, present, candidateBytes)) {
      return HeadFit::kReadFailed;
    }
    bool copyZeros = AllZeros(copyBytes, count);
    bool candidateZeros = AllZeros(candidateBytes, present);
    if (present > 0 && !copyZeros && !candidateZeros &&
        !SameBytes(copyBytes, candidateBytes, offset, present, true)) {
      return HeadFit::kDiffers;
    }
    if (present < count || copyZeros || candidateZeros) outright = false;
    if (present > 0 && !candidateZeros) data = true;
  }
  if (outright) return HeadFit::kOutright;
  return data ? HeadFit::kThroughZeros : HeadFit::kZerosOnly;
}

// Whether the candidate holds every byte of the copy, the length field
// apart: it is at least as long, and every 4 KiB block of the copy is its
// block, or zeros in the copy (a block that never reached the disk holds
// nothing). Such a file needs nothing of the copy.
bool HoldsEveryBlock(FileSystem& fileSystem, File* copy, std::int64_t copySize,
                     File* candidate, CopyBuffer& copyBuffer, bool* readFailed) {
  std::int64_t candidateSize = 0;
  if (!fileSystem.SeekToEnd(candidate, &candidateSize)) {
    *readFailed = true;
    return false;
  }
  if (candidateSize < copySize) return false;
  unsigned char* copyBytes = reinterpret_cast<unsigned char*>(copyBuffer);
  unsigned char* candidateBytes = copyBytes + kJudgeBlockBytes;
  for (std::int64_t offset = 0; offset < copySize; offset += kJudgeBlockBytes) {
    std::int64_t count = std::min(kJudgeBlockBytes, copySize - offset);
    if (!ReadBlock(fileSystem, copy, offset, count, copyBytes) ||
        !ReadBlock(fileSystem, candidate, offset, count, candidateBytes)) {
      *readFailed = true;
      return false;
    }
    if (!AllZeros(copyBytes, count) &&
        !SameBytes(copyBytes, candidateBytes, offset, count, true)) {
      return false;
    }
  }
  return true;
}

}  // namespace

LeftOverState JudgeBlocks(FileSystem& fileSystem, File* copy, File* target,
                         std::int64_t copySize, std::int64_t targetSize,
                         CopyBuffer& copyBuffer) {
  static_assert(2 * kJudgeBlockBytes <= sizeof(CopyBuffer),
                "a block of each file fits the copy buffer");
  unsigned char* copyBytes = reinterpret_cast<unsigned char*>(copyBuffer);
  unsigned char* targetBytes = copyBytes + kJudgeBlockBytes;
  bool copyWithHoles = targetSize >= copySize;
  bool targetWithHoles = targetSize <= copySize;
  bool targetLacksData = targetSize < copySize;
  // Blocks where both have data: the same (the length field apart), or not.
  bool sharesData = false;
  bool conflicts = false;
  std::int64_t end = std::max(copySize, targetSize);
  for (std::int64_t offset = 0; offset < end; offset += kJudgeBlockBytes) {
    std::int64_t copyCount =
        std::max<std::int64_t>(0, std::min(kJudgeBlockBytes, copySize - offset));
    std::int64_t targetCount = std::max<std::int64_t>(
        0, std::min(kJudgeBlockBytes, targetSize - offset));
    if (!ReadBlock(fileSystem, copy, offset, copyCount, copyBytes) ||
        !ReadBlock(fileSystem, target, offset, targetCount, targetBytes)) {
      return LeftOverState::kUnproven;
    }
    bool copyZeros = AllZeros(copyBytes, copyCount);
    bool targetZeros = AllZeros(targetBytes, targetCount);
    // Where the copy is longer, its blocks past the target's end are
    // judged against nothing; where the target is longer, the reverse.
    std::int64_t common = std::min(copyCount, targetCount);
    if (copyCount > 0 && !copyZeros &&
        !(copyCount <= targetCount &&
          SameBytes(copyBytes, targetBytes, offset, copyCount, false))) {
      copyWithHoles = false;
    }
    if (targetCount > 0 && !targetZeros &&
        !(targetCount <= copyCount &&
          SameBytes(copyBytes, targetBytes, offset, targetCount, true))) {
      targetWithHoles = false;
    }
    if (targetCount > 0 && targetZeros && common > 0 &&
        !AllZeros(copyBytes, common)) {
      targetLacksData = true;
    }
    if (common > 0 && !copyZeros && !targetZeros) {
      if (SameBytes(copyBytes, targetBytes, offset, common, true)) {
        sharesData = true;
      } else {
        conflicts = true;
      }
    }
  }
  if (copyWithHoles) {
    switch (CheckEncoderLayout(FileOf(fileSystem, target), targetSize, copyBuffer)) {
      case LayoutCheck::kEncoderLayout: return LeftOverState::kCopyingWithHoles;
      case LayoutCheck::kOtherLayout: break;
      case LayoutCheck::kReadFailed: return LeftOverState::kUnproven;
    }
  }
  if (targetWithHoles) return LeftOverState::kRewritingWithHoles;
  // Files whose data is nowhere the same, and somewhere different, are not
  // each other's copies.
  bool related = sharesData || !conflicts;
  return targetLacksData && related ? LeftOverState::kTargetMayBeDamaged
                                    : LeftOverState::kUnproven;
}

namespace {

// The copy buffer holds a block of each file side by side.
constexpr std::int64_t kHalfBufferBytes = sizeof(CopyBuffer) / 2;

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

}  // namespace

Comparison CompareStarts(FileSystem& fileSystem, File* copy, File* target,
                         std::int64_t common, CopyBuffer& copyBuffer,
                         const std::atomic<bool>* stopRequested,
                         CopyWatcher* watcher) {
  unsigned char* copyBytes = reinterpret_cast<unsigned char*>(copyBuffer);
  unsigned char* targetBytes = copyBytes + kHalfBufferBytes;
  Comparison result;
  for (std::int64_t offset = 0; offset < common;) {
    if (stopRequested != nullptr && stopRequested->load()) {
      result.stopped = true;
      return result;
    }
    std::int64_t count = std::min(kHalfBufferBytes, common - offset);
    const std::size_t want = static_cast<std::size_t>(count);
    if (Done read = fileSystem.ReadAt(copy, offset, copyBytes, want); !read) {
      result.copyReadFailed = true;
      result.reason = read.reason;
      return result;
    }
    if (Done read = fileSystem.ReadAt(target, offset, targetBytes, want); !read) {
      result.targetReadFailed = true;
      result.reason = read.reason;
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
    state = JudgeBlocks(fileSystem, copy, target, *copySize, targetSize,
                        copyBuffer);
  }
  return state;
}

Fit FitOf(FileSystem& fileSystem, File* copy, std::int64_t copySize,
          std::int64_t headEnd, File* file, CopyBuffer& copyBuffer) {
  Fit fit{CompareHead(fileSystem, copy, headEnd, file, copyBuffer), false};
  if (Fits(fit.head)) {
    bool readFailed = false;
    fit.holdsAll =
        HoldsEveryBlock(fileSystem, copy, copySize, file, copyBuffer, &readFailed);
    if (readFailed) fit.head = HeadFit::kReadFailed;
  }
  return fit;
}
