#include "repair/ladder_copy.h"

#include <cstddef>

#include "repair/field_layout.h"

// Exactly 9999 bytes left do not go as one block: they take 5000, 2500, 1000, 1000 and then 499
// single bytes. The answer is 1 even for zero bytes left, so the caller must stop first.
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
                  const std::atomic<bool>* stopRequested,
                  CopyWatcher* watcher) {
  for (std::int64_t offset = from; offset < size;) {
    if (stopRequested != nullptr && stopRequested->load()) {
      return Copied{CopyStatus::kStopped, kNoReason};
    }
    std::int64_t block = BlockChoice(size - offset);
    Copied copied =
        CopyBlock(fileSystem, source, destination, offset, block, copyBuffer);
    if (copied.status != CopyStatus::kCopied) return copied;
    offset += block;
    if (watcher != nullptr) watcher->BytesDone(offset);
  }
  return Copied{CopyStatus::kCopied, kNoReason};
}

Done PatchPass(FileSystem& fileSystem, File* copy, File* target,
               std::int64_t size, const unsigned char (&lengthBytes)[4],
               CopyBuffer& copyBuffer, CopyWatcher* watcher) {
  int headDone = 0;
  std::int64_t offset = 0;
  while (offset < size) {
    if (offset >= kPatchOffset && offset < kPatchOffset + 4) {
      // 204 takes b3, the most significant byte; 207 takes b0.
      const unsigned char* lengthByte =
          &lengthBytes[3 - (offset - kPatchOffset)];
      Done written = fileSystem.Seek(target, offset);
      if (written) written = fileSystem.Write(target, lengthByte, 1);
      if (!written) return written;
      offset += 1;
    } else if (headDone == 0) {
      Copied head =
          CopyBlock(fileSystem, copy, target, 0, kHeadBlockBytes, copyBuffer);
      if (head.status != CopyStatus::kCopied) return Failed(head.reason);
      // Offset 203 lies between the head block and the length field. Left
      // unwritten, it would come back as whatever the file system fills a
      // gap with; the old byte belongs there.
      Copied oldByte =
          CopyBlock(fileSystem, copy, target, kHeadBlockBytes, 1, copyBuffer);
      if (oldByte.status != CopyStatus::kCopied) return Failed(oldByte.reason);
      headDone = 1;
      offset = kPatchOffset;
    } else {
      std::int64_t block = BlockChoice(size - offset);
      Copied copied =
          CopyBlock(fileSystem, copy, target, offset, block, copyBuffer);
      if (copied.status != CopyStatus::kCopied) return Failed(copied.reason);
      offset += block;
    }
    if (watcher != nullptr) watcher->BytesDone(offset);
  }
  return kDone;
}
