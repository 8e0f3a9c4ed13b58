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

CopyStatus CopyBlock(FileSystem& fileSystem, File* source, File* destination,
                     std::int64_t offset, std::int64_t size,
                     CopyBuffer& copyBuffer) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(copyBuffer);
  std::size_t count = static_cast<std::size_t>(size);
  // A short read means the source changed under us; writing the buffer's
  // stale bytes in its place would corrupt the copy.
  if (!fileSystem.Seek(source, offset) ||
      fileSystem.Read(source, bytes, count) != count) {
    return CopyStatus::kReadFailed;
  }
  if (!fileSystem.Seek(destination, offset) ||
      !fileSystem.Write(destination, bytes, count)) {
    return CopyStatus::kWriteFailed;
  }
  return CopyStatus::kCopied;
}

CopyStatus LadderCopy(FileSystem& fileSystem, File* source, File* destination,
                      std::int64_t from, std::int64_t size,
                      CopyBuffer& copyBuffer,
                      const std::atomic<bool>* stopRequested,
                      CopyWatcher* watcher) {
  for (std::int64_t offset = from; offset < size;) {
    if (stopRequested != nullptr && stopRequested->load()) {
      return CopyStatus::kStopped;
    }
    std::int64_t block = BlockChoice(size - offset);
    CopyStatus status =
        CopyBlock(fileSystem, source, destination, offset, block, copyBuffer);
    if (status != CopyStatus::kCopied) return status;
    offset += block;
    if (watcher != nullptr) watcher->BytesDone(offset);
  }
  return CopyStatus::kCopied;
}
