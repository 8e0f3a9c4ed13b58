/*
 * Serves reads and writes from a fixed pool of buffered streams, calling the system only when the
 * buffer cannot answer. Seeking just moves a number; the next read or write compares it with the
 * range the buffer covers and refills or flushes as needed. One buffer serves both directions,
 * with the dirty flag telling which, so waiting bytes are flushed before a read refills it. A
 * stream must be attached before use and released after its handles are closed.
 */
#include "platform/file_streams.h"

#include <algorithm>
#include <cstring>

#include "platform/file_seam.h"
#include "platform/system_reason.h"

namespace {

// The repair holds its target and its working copy and, while it judges a
// left-over, reads a candidate and may hold the candidate it recovers; the
// WAV and the scratch file are open one at a time beside those.
constexpr int kStreamSlots = 6;

File gStreams[kStreamSlots];

}  // namespace

File* FreeStream() {
  // The slot is not marked as taken here, so a second call before the first stream is attached
  // returns the same one.
  for (File& stream : gStreams) {
    if (!stream.inUse) return &stream;
  }
  return nullptr;
}

File* AttachStream(File* stream, std::intptr_t handle, bool canWrite) {
  stream->inUse = true;
  stream->handle = handle;
  stream->lockHandle = kNoHandle;
  stream->diskReadHandle = kNoHandle;
  stream->handlePosition = 0;
  stream->diskReadPosition = -1;
  stream->canWrite = canWrite;
  stream->writeDenied = kNoReason;
  stream->held = false;
  stream->followsLinks = true;
  stream->dirty = false;
  stream->failed = false;
  stream->failure = kNoReason;
  stream->position = 0;
  stream->bufferStart = 0;
  stream->bufferFill = 0;
  return stream;
}

void ReleaseStream(File* stream) { stream->inUse = false; }

bool SeekStream(File* file, std::int64_t offset) {
  if (offset < 0) return false;
  file->position = offset;
  return true;
}

bool FlushStream(File* file) {
  if (!file->dirty) return true;
  std::size_t done = 0;
  while (done < file->bufferFill) {
    std::int64_t wrote = SeamWriteAt(
        file, file->buffer + done, file->bufferFill - done,
        file->bufferStart + static_cast<std::int64_t>(done));
    if (wrote <= 0) {
      // A write of nothing, with no error, has no reason to give.
      file->failure = wrote < 0 ? LastSystemError() : kNoReason;
      // The buffer stays dirty, so a later flush starts again from its first byte; the flag itself
      // outlasts even a flush that succeeds, and further writes are refused.
      file->failed = true;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  file->bufferFill = 0;
  file->dirty = false;
  return true;
}

void DropReadAhead(File* file) {
  // Waiting bytes are left alone, as the buffer holds their only copy.
  if (!file->dirty) file->bufferFill = 0;
}

std::size_t ReadStream(File* file, void* into, std::size_t size) {
  // Bytes waiting to be written are the file's newest; they go out first.
  if (file->dirty && !FlushStream(file)) return 0;
  unsigned char* out = static_cast<unsigned char*>(into);
  std::size_t copied = 0;
  while (copied < size) {
    std::int64_t bufferEnd =
        file->bufferStart + static_cast<std::int64_t>(file->bufferFill);
    if (file->position >= file->bufferStart && file->position < bufferEnd) {
      std::size_t from =
          static_cast<std::size_t>(file->position - file->bufferStart);
      std::size_t count = std::min(size - copied, file->bufferFill - from);
      std::memcpy(out + copied, file->buffer + from, count);
      copied += count;
      file->position += static_cast<std::int64_t>(count);
      continue;
    }
    // Position 5000 reads from 4096, and the next pass copies from buffer index 904.
    std::int64_t start = file->position - file->position % kStreamReadAlignment;
    std::int64_t got = SeamReadAt(file, file->buffer, sizeof file->buffer, start);
    if (got < 0) file->failure = LastSystemError();
    file->bufferStart = start;
    file->bufferFill = got > 0 ? static_cast<std::size_t>(got) : 0;
    // With 404 bytes got from 4096 the file ends at 4500; position 5000 lies beyond it, and
    // looping again would never end.
    if (got <= 0 || file->position >= start + got) break;  // the end, or an error
  }
  return copied;
}

bool WriteStream(File* file, const void* from, std::size_t size) {
  if (!file->canWrite) {
    file->failure = file->writeDenied;
    return false;
  }
  if (file->failed) return false;
  std::int64_t bufferEnd =
      file->bufferStart + static_cast<std::int64_t>(file->bufferFill);
  // Waiting bytes must be one unbroken run: after 10 bytes written at 0, a write at 100 flushes
  // those first, then starts the buffer at 100.
  if (!file->dirty) {
    file->bufferFill = 0;  // bytes read ahead give way
  } else if (file->bufferFill > 0 && file->position != bufferEnd &&
             !FlushStream(file)) {
    return false;
  }
  if (file->bufferFill == 0) file->bufferStart = file->position;
  file->dirty = true;
  const unsigned char* in = static_cast<const unsigned char*>(from);
  while (size > 0) {
    std::size_t count = std::min(size, sizeof file->buffer - file->bufferFill);
    std::memcpy(file->buffer + file->bufferFill, in, count);
    file->bufferFill += count;
    file->position += static_cast<std::int64_t>(count);
    in += count;
    size -= count;
    if (file->bufferFill == sizeof file->buffer) {
      if (!FlushStream(file)) return false;
      file->bufferStart = file->position;
      // The flush cleared this, yet the next pass may add bytes that need writing; if none follow,
      // flushing the empty buffer writes nothing.
      file->dirty = true;
    }
  }
  return true;
}
