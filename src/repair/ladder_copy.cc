#include "repair/ladder_copy.h"

#include <cstddef>

std::int64_t BlockChoice(std::int64_t bytesLeft) {
  if (bytesLeft < 500) return 1;
  if (bytesLeft < 1000) return 500;
  if (bytesLeft < 2500) return 1000;
  if (bytesLeft < 5000) return 2500;
  if (bytesLeft < 10000) return 5000;
  return kLargestBlockBytes;
}

Copied CopyBlock(FileSystem& fileSystem, File* source, File* destination,
                 std::int64_t offset, std::int64_t size,
                 CopyBuffer& copyBuffer) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(copyBuffer);
  std::size_t count = static_cast<std::size_t>(size);
  // A short read means the source changed under us; writing the buffer's
  // stale bytes in its place would corrupt the copy.
  Done read = fileSystem.ReadAt(source, offset, bytes, count);
  if (!read) return Copied{CopyStatus::kReadFailed, read.reason};
  Done written = fileSystem.Seek(destination, offset);
  if (written) written = fileSystem.Write(destination, bytes, count);
  if (!written) return Copied{CopyStatus::kWriteFailed, written.reason};
  return Copied{CopyStatus::kCopied, kNoReason};
}

Copied LadderCopy(FileSystem& fileSystem, File* source, File* destination,
                  std::int64_t from, std::int64_t size, CopyBuffer& copyBuffer,
                  const std::atomic<bool>* stopRequested) {
  for (std::int64_t offset = from; offset < size;) {
    if (stopRequested != nullptr && stopRequested->load()) {
      return Copied{CopyStatus::kStopped, kNoReason};
    }
    std::int64_t block = BlockChoice(size - offset);
    Copied copied =
        CopyBlock(fileSystem, source, destination, offset, block, copyBuffer);
    if (copied.status != CopyStatus::kCopied) return copied;
    offset += block;
  }
  return Copied{CopyStatus::kCopied, kNoReason};
}
