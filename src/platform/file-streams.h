// The buffered file streams behind FileSystem, the same on every system.
//
// The ladder seeks before every block, and the C runtime's stdio turns each
// seek into system calls of its own (a flush, a seek, a fresh read of its
// small buffer) even when the position does not change. These streams read
// and write through large buffers that live as long as the program, at the
// stream's own position, so a seek costs nothing until the bytes are not in
// the buffer. Each system's seam (file-seam.h) opens and closes the
// handles and moves the bytes at a stream's offsets.
#ifndef TIMESCALE_FIX_PLATFORM_FILE_STREAMS_H_
#define TIMESCALE_FIX_PLATFORM_FILE_STREAMS_H_

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

constexpr std::size_t kStreamBufferBytes = 256 * 1024;

struct File {
  bool inUse;
  std::intptr_t handle;       // the system's: a descriptor, or a HANDLE
  // Where the handle's own file pointer stands, for a system whose
  // transfers move it; -1 when that is not known.
  std::int64_t handlePosition;
  bool writing;               // the buffer holds bytes to write, not read ahead
  bool failed;                // buffered bytes could not be written
  // The system's reason for the transfer that failed last, kNoReason if
  // none did.
  SystemReason failure;
  std::int64_t position;      // where the next read or write goes
  std::int64_t bufferStart;   // the file offset of buffer[0]
  std::size_t bufferFill;     // bytes read ahead, or waiting to be written
  unsigned char buffer[kStreamBufferBytes];
};

// A stream of the program's pool that is not in use; nullptr when none is.
// Taken before the file is opened, so that a full pool opens nothing.
File* FreeStream();
// Makes a free stream the one of a handle just opened (its file pointer at
// 0), at position 0, with an empty buffer, one way: reading or writing.
File* AttachStream(File* stream, std::intptr_t handle, bool writing);
// Gives a stream back to the pool; its handle is closed by the caller.
void ReleaseStream(File* stream);

bool SeekStream(File* file, std::int64_t offset);
// Writes out what is waiting in the buffer of a stream opened for writing;
// a stream opened for reading keeps what it has read ahead.
bool FlushStream(File* file);
std::size_t ReadStream(File* file, void* into, std::size_t size);
bool WriteStream(File* file, const void* from, std::size_t size);

#endif  // TIMESCALE_FIX_PLATFORM_FILE_STREAMS_H_
