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

// The passes of a repair that move or read a whole file block by block.
enum class CopyPass {
  kWorkingCopy,  // the target copied into the working copy
  kCheck,        // the copy read back and compared with the target
  kRewrite,      // the target written again from the copy
  kRestore,      // the target's old bytes written back from the copy
};

// Told of every block of a long pass by the loop that moves it, so that a
// user can watch it: a pass begins with its total, the file's own size,
// and each block done says how many of its bytes are done. Called once a
// block, it must cost next to nothing, allocate nothing and never fail.
class CopyWatcher {
 public:
  virtual void PassBegins(CopyPass pass, std::int64_t totalBytes) = 0;
  virtual void BytesDone(std::int64_t doneBytes) = 0;

 protected:
  ~CopyWatcher() = default;
};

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
// before every block, and the copy ends there once it is set. With
// watcher, each block copied is reported, as the offset it ends at.
Copied LadderCopy(FileSystem& fileSystem, File* source, File* destination,
                  std::int64_t from, std::int64_t size,
                  CopyBuffer& copyBuffer,
                  const std::atomic<bool>* stopRequested = nullptr,
                  CopyWatcher* watcher = nullptr);

// Rewrites the truncated target from the working copy: the head block, the
// old byte at 203, the four length bytes at 204 (b3 first), then the ladder
// to the end. Every block is sought to before it is read and before it is
// written, and reported to the watcher, if any, once it is.
Done PatchPass(FileSystem& fileSystem, File* copy, File* target,
               std::int64_t size, const unsigned char (&lengthBytes)[4],
               CopyBuffer& copyBuffer, CopyWatcher* watcher = nullptr);

#endif  // TIMESCALE_FIX_REPAIR_LADDER_COPY_H_
