/*
 * Decides what a left-over working copy and its target prove about each other, without writing to
 * either. JudgeLeftOverCopy measures both files and has CompareStarts compare the length they
 * share; StateByBytes turns the differences and the two sizes into a state. Where that proves
 * nothing although every read worked, JudgeBlocks looks at the same open files again and
 * StateByBlocks translates its verdict.
 */
#include "repair/left_over_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "repair/block_judge.h"
#include "repair/repair_job.h"

namespace {

// The copy buffer holds a block of each file side by side.
constexpr std::int64_t kHalfBufferBytes = sizeof(CopyBuffer) / 2;

bool ReadAt(FileSystem& fileSystem, File* file, std::int64_t offset,
            unsigned char* into, std::int64_t count) {
  std::size_t want = static_cast<std::size_t>(count);
  return fileSystem.Seek(file, offset) &&
         fileSystem.Read(file, into, want) == want;
}

// Differences in the length field are kept apart because a rewrite changes those four bytes on
// purpose. differsInField is complete only while differsOutsideField is false, as the comparison
// stops at the first difference outside.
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
    // Each half holds 19998 bytes, so files sharing 20,000 bytes are compared in a pass of 19998
    // and one of 2.
    std::int64_t count = std::min(kHalfBufferBytes, common - offset);
    if (!ReadAt(fileSystem, copy, offset, copyBytes, count) ||
        !ReadAt(fileSystem, target, offset, targetBytes, count)) {
      result.readFailed = true;
      return result;
    }
    for (std::int64_t i = 0; i < count; ++i) {
      if (copyBytes[i] == targetBytes[i]) continue;
      std::int64_t at = offset + i;
      // Offsets 204 to 207 count as the field; 203 and 208 are already outside it.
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

// What the byte-wise comparison proves, or kUnproven.
LeftOverState StateByBytes(const Comparison& comparison, std::int64_t copySize,
                           std::int64_t targetSize) {
  if (comparison.readFailed || comparison.differsOutsideField) {
    return LeftOverState::kUnproven;
  }
  if (copySize < targetSize) {
    // A copy is written from the target's own bytes; none of them differ.
    return comparison.differsInField ? LeftOverState::kUnproven
                                     : LeftOverState::kPartialCopy;
  }
  // With equal sizes the field alone tells the two states apart: changed means the rewrite reached
  // its end, unchanged means the copy is whole and the target still has its old length.
  if (copySize == targetSize) {
    return comparison.differsInField ? LeftOverState::kRewriteFinished
                                     : LeftOverState::kWholeCopy;
  }
  // The target is the shorter one here, and what it has matches the copy, the field apart. An
  // empty target lands here too, since there was nothing to compare.
  return LeftOverState::kRewriteInterrupted;
}

LeftOverState StateByBlocks(BlockVerdict verdict) {
  switch (verdict) {
    case BlockVerdict::kCopyWithHoles: return LeftOverState::kPartialCopyWithHoles;
    case BlockVerdict::kTargetWithHoles: return LeftOverState::kRewriteWithHoles;
    case BlockVerdict::kTargetMayBeDamaged:
      return LeftOverState::kTargetMayBeDamaged;
    case BlockVerdict::kUnproven: break;
    case BlockVerdict::kReadFailed: break;
  }
  return LeftOverState::kUnproven;
}

}  // namespace

// copySize is left unset when either file cannot be opened. Once both are open, every path runs
// down to the two closes at the end.
LeftOverState JudgeLeftOverCopy(FileSystem& fileSystem, const char* copyName,
                                const char* targetName, CopyBuffer& copyBuffer,
                                std::int64_t* copySize) {
  File* copy = fileSystem.OpenForReading(copyName);
  if (copy == nullptr) return LeftOverState::kUnproven;
  File* target = fileSystem.OpenForReading(targetName);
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
