// Copying a stretch of one file to the same offsets of another, block by
// block, through the copy buffer.
#ifndef TIMESCALE_FIX_REPAIR_LADDER_COPY_H_
#define TIMESCALE_FIX_REPAIR_LADDER_COPY_H_

#include <atomic>
#include <cstdint>

#include "platform/files.h"
#include "repair/fix_paths.h"

// The largest block; one block uses at most this many bytes of the buffer.
constexpr std::int64_t kLargestBlockBytes = 9999;

enum class CopyStatus {
  kCopied,
  kReadFailed,
  kWriteFailed,
  kStopped,  // a stop was asked for; the copy ends at a block boundary
};

// How a copy ended, and for a failed read or write the system's reason.
struct Copied {
  CopyStatus status;
  SystemReason reason;
};

// The size of the next block when bytesLeft bytes remain: the rungs of the
// ladder, 1, 500, 1000, 2500, 5000 and 9999 bytes. Never more than bytesLeft.
// The rungs are the tool's fixed I/O pattern, kept for fidelity to the tool
// its users know (docs/design.md, "The fixed I/O pattern"): a file of
// 10,500 bytes goes as 9999, 500 and 1, and the tail under 500 bytes one
// byte at a time, 9999 and not 10000.
std::int64_t BlockChoice(std::int64_t bytesLeft);

// Moves one block: seek the source to offset and read size bytes into the
// start of the buffer, seek the destination to the same offset and write
// them. size is at most kLargestBlockBytes.
Copied CopyBlock(FileSystem& fileSystem, File* source, File* destination,
                 std::int64_t offset, std::int64_t size,
                 CopyBuffer& copyBuffer);

// Copies offsets from..size-1 of source to the same offsets of destination,
// in blocks of BlockChoice(size - offset). With stopRequested, it is read
// before every block, and the copy ends there once it is set.
Copied LadderCopy(FileSystem& fileSystem, File* source, File* destination,
                  std::int64_t from, std::int64_t size,
                  CopyBuffer& copyBuffer,
                  const std::atomic<bool>* stopRequested = nullptr);

// Rewrites the truncated target from the working copy: the head block, the
// old byte at 203, the four length bytes at 204 (b3 first), then the ladder
// to the end. Every block is sought to before it is read and before it is
// written.
Done PatchPass(FileSystem& fileSystem, File* copy, File* target,
               std::int64_t size, const unsigned char (&lengthBytes)[4],
               CopyBuffer& copyBuffer);

#endif  // TIMESCALE_FIX_REPAIR_LADDER_COPY_H_
