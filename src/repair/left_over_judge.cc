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

bool AllZeros(const unsigned char* bytes, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

bool InLengthField(std::int64_t at) {
  return at >= kPatchOffset && at < kPatchOffset + 4;
}

// One 4 KiB block of the copy and of the other file, as the scan met it.
// Its cases: the same in both; the same but for the length field; zeros in
// the copy; zeros in the other file; different; past the end of either
// (fewer bytes of it, or none, in the block).
struct BlockPair {
  std::int64_t copyCount;  // bytes of the copy in the block, 0 past its end
  std::int64_t fileCount;  // bytes of the other file in it
  bool copyZeros;          // every byte of the copy in it is zero, or none is there
  bool fileZeros;
  bool commonCopyZeros;    // the copy's bytes of the part both files have are zeros
  bool same;               // the part both have is equal
  bool sameButField;       // the part both have is equal but for the length field

  std::int64_t common() const { return std::min(copyCount, fileCount); }
};

bool ReadBlock(FileSystem& fileSystem, File* file, std::int64_t offset,
               std::int64_t count, unsigned char* into) {
  return count == 0 ||
         fileSystem.ReadAt(file, offset, into, static_cast<std::size_t>(count));
}

// The one block scan: the first copyEnd bytes of the copy against the first
// fileEnd bytes of the other file, 4 KiB block by block through the copy
// buffer, each pair handed to visit until it returns false. False where a
// read failed.
template <typename Visit>
bool ScanBlocks(FileSystem& fileSystem, File* copy, std::int64_t copyEnd,
                File* file, std::int64_t fileEnd, CopyBuffer& copyBuffer,
                Visit visit) {
  static_assert(2 * kJudgeBlockBytes <= sizeof(CopyBuffer),
                "a block of each file fits the copy buffer");
  unsigned char* copyBytes = reinterpret_cast<unsigned char*>(copyBuffer);
  unsigned char* fileBytes = copyBytes + kJudgeBlockBytes;
  std::int64_t end = std::max(copyEnd, fileEnd);
  for (std::int64_t offset = 0; offset < end; offset += kJudgeBlockBytes) {
    BlockPair pair;
    pair.copyCount =
        std::max<std::int64_t>(0, std::min(kJudgeBlockBytes, copyEnd - offset));
    pair.fileCount =
        std::max<std::int64_t>(0, std::min(kJudgeBlockBytes, fileEnd - offset));
    if (!ReadBlock(fileSystem, copy, offset, pair.copyCount, copyBytes) ||
        !ReadBlock(fileSystem, file, offset, pair.fileCount, fileBytes)) {
      return false;
    }
    pair.copyZeros = AllZeros(copyBytes, pair.copyCount);
    pair.fileZeros = AllZeros(fileBytes, pair.fileCount);
    std::int64_t common = pair.common();
    pair.commonCopyZeros = AllZeros(copyBytes, common);
    pair.same = true;
    pair.sameButField = true;
    for (std::int64_t i = 0; i < common && pair.sameButField; ++i) {
      if (copyBytes[i] == fileBytes[i]) continue;
      pair.same = false;
      if (!InLengthField(offset + i)) pair.sameButField = false;
    }
    if (!visit(pair)) break;
  }
  return true;
}

// The candidate's head against the copy's first headEnd bytes.
HeadFit CompareHead(FileSystem& fileSystem, File* copy, std::int64_t headEnd,
                    File* candidate, CopyBuffer& copyBuffer) {
  std::int64_t candidateSize = 0;
  if (!fileSystem.SeekToEnd(candidate, &candidateSize)) {
    return HeadFit::kReadFailed;
  }
  bool differs = false;
  bool outright = true;
  bool data = false;
  bool whole = ScanBlocks(
      fileSystem, copy, headEnd, candidate, std::min(candidateSize, headEnd),
      copyBuffer, [&](const BlockPair& pair) {
        if (pair.fileCount > 0 && !pair.copyZeros && !pair.fileZeros &&
            !pair.sameButField) {
          differs = true;
          return false;
        }
        if (pair.fileCount < pair.copyCount || pair.copyZeros || pair.fileZeros) {
          outright = false;
        }
        if (pair.fileCount > 0 && !pair.fileZeros) data = true;
        return true;
      });
  if (!whole) return HeadFit::kReadFailed;
  if (differs) return HeadFit::kDiffers;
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
  bool holdsAll = true;
  *readFailed = !ScanBlocks(fileSystem, copy, copySize, candidate, copySize,
                            copyBuffer, [&](const BlockPair& pair) {
                              holdsAll = pair.copyZeros || pair.sameButField;
                              return holdsAll;
                            });
  return holdsAll && !*readFailed;
}

}  // namespace

LeftOverState JudgeBlocks(FileSystem& fileSystem, File* copy, File* target,
                          std::int64_t copySize, std::int64_t targetSize,
                          CopyBuffer& copyBuffer) {
  bool copyWithHoles = targetSize >= copySize;
  bool targetWithHoles = targetSize <= copySize;
  bool targetLacksData = targetSize < copySize;
  // Blocks where both have data: the same (the length field apart), or not.
  bool sharesData = false;
  bool conflicts = false;
  bool whole = ScanBlocks(
      fileSystem, copy, copySize, target, targetSize, copyBuffer,
      [&](const BlockPair& pair) {
        // Where the copy is longer, its blocks past the target's end are
        // judged against nothing; where the target is longer, the reverse.
        if (pair.copyCount > 0 && !pair.copyZeros &&
            !(pair.copyCount <= pair.fileCount && pair.same)) {
          copyWithHoles = false;
        }
        if (pair.fileCount > 0 && !pair.fileZeros &&
            !(pair.fileCount <= pair.copyCount && pair.sameButField)) {
          targetWithHoles = false;
        }
        if (pair.fileCount > 0 && pair.fileZeros && !pair.commonCopyZeros) {
          targetLacksData = true;
        }
        if (pair.common() > 0 && !pair.copyZeros && !pair.fileZeros) {
          if (pair.sameButField) {
            sharesData = true;
          } else {
            conflicts = true;
          }
        }
        return true;
      });
  if (!whole) return LeftOverState::kUnproven;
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
        if (InLengthField(offset + i)) {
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
