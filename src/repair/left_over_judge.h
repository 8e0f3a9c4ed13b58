// A left-over working copy judged against the target: byte for byte, for
// the states a crash leaves, and 4 KiB block by block, for the states a
// power cut leaves. A disk that loses unsynced writes (NTFS,
// ext4 in writeback mode) can show a file at its new size with zeros in
// the blocks whose data never arrived, so a copy or a rewrite cut short
// does not always end in a clean prefix.
#ifndef TIMESCALE_FIX_REPAIR_LEFT_OVER_JUDGE_H_
#define TIMESCALE_FIX_REPAIR_LEFT_OVER_JUDGE_H_

#include <atomic>
#include <cstdint>

#include "platform/files.h"
#include "repair/fix_paths.h"
#include "repair/ladder_copy.h"
#include "repair/rollback_journal.h"

// The block size the judge compares in: the page and cluster size that
// unsynced data is lost in.
constexpr std::int64_t kJudgeBlockBytes = 4096;

// Judges the two open files, of the sizes given, 4 KiB block by block
// through the copy buffer, for what a power cut leaves:
//   kCopyingWithHoles: every block of the copy equals the target's or is
//     all zeros, and the target is in the encoder's layout and at least as
//     long: a copy cut short. The target holds every byte the copy holds.
//   kRewritingWithHoles: every block of the target equals the copy's, the
//     length field apart, or is all zeros, and the target is no longer: a
//     rewrite cut short. The copy holds every byte the target holds, and
//     more.
//   kTargetMayBeDamaged: neither, but the target is shorter than the copy
//     or has an all-zero block where the copy has data, and the two are
//     related: some block of data is the same in both (the length field
//     apart), or none differs. The target may have lost bytes that only
//     the copy still has.
//   kUnproven: neither, and nothing says the target lost bytes the copy
//     holds; or a read failed.
LeftOverState JudgeBlocks(FileSystem& fileSystem, File* copy, File* target,
                          std::int64_t copySize, std::int64_t targetSize,
                          CopyBuffer& copyBuffer);

// The first bytes of a copy and a target compared, the length field
// apart: whether either read failed, and why, and where they differ.
struct Comparison {
  bool stopped = false;
  bool copyReadFailed = false;
  bool targetReadFailed = false;
  bool differsOutsideField = false;
  bool differsInField = false;
  SystemReason reason = kNoReason;  // of a read that failed

  bool readFailed() const { return copyReadFailed || targetReadFailed; }
};

// Compares the first `common` bytes of both through the copy buffer, the
// length field apart. With stopRequested, a stop asked for ends it at the
// next block; with watcher, each block compared is reported.
Comparison CompareStarts(FileSystem& fileSystem, File* copy, File* target,
                         std::int64_t common, CopyBuffer& copyBuffer,
                         const std::atomic<bool>* stopRequested = nullptr,
                         CopyWatcher* watcher = nullptr);

// Compares the held working copy with the held target through the copy
// buffer, and sets *copySize to the copy's size: what its bytes prove.
LeftOverState JudgeLeftOverCopy(FileSystem& fileSystem, File* copy,
                                File* target, CopyBuffer& copyBuffer,
                                std::int64_t* copySize);

// How the head of a file of the copy's name fits a left-over copy's head,
// 4 KiB block by block, for which file the copy belongs to.
enum class HeadFit {
  kOutright,      // every block of the head is the copy's
  kThroughZeros,  // or zeros in either, or the file ends inside it
  kZerosOnly,     // nothing but zeros where the head would be, or empty
  kDiffers,       // a block of data in both differs: not the copy's file
  kReadFailed,
};

inline bool Fits(HeadFit fit) {
  return fit == HeadFit::kOutright || fit == HeadFit::kThroughZeros ||
         fit == HeadFit::kZerosOnly;
}

// One file's fit with the copy: its head's, and whether it holds every
// byte of the copy (at least as long, and every 4 KiB block of the copy
// its block, or zeros in the copy, the length field apart), so that it
// needs nothing of the copy.
struct Fit {
  HeadFit head;
  bool holdsAll;
};

inline bool Needs(const Fit& fit) { return Fits(fit.head) && !fit.holdsAll; }

// Compares one open file with the copy, whose head ends at headEnd, through
// the copy buffer.
Fit FitOf(FileSystem& fileSystem, File* copy, std::int64_t copySize,
          std::int64_t headEnd, File* file, CopyBuffer& copyBuffer);

#endif  // TIMESCALE_FIX_REPAIR_LEFT_OVER_JUDGE_H_
