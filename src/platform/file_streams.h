// The buffered file streams behind FileSystem, the same on every system.
//
// The ladder seeks before every block, and the C runtime's stdio turns each
// seek into system calls of its own (a flush, a seek, a fresh read of its
// small buffer) even when the position does not change. These streams read
// and write through large buffers that live as long as the program, at the
// stream's own position, so a seek costs nothing until the bytes are not in
// the buffer. Each system's seam (file_seam.h) opens and closes the
// handles and moves the bytes at a stream's offsets.
//
// A stream reads and, where its handle may write, writes: a held file is
// read, checked and written through the one stream that holds it. The
// buffer holds either bytes read ahead or bytes waiting to be written, and
// changes from one to the other only once those are written out.
#ifndef TIMESCALE_FIX_PLATFORM_FILE_STREAMS_H_
#define TIMESCALE_FIX_PLATFORM_FILE_STREAMS_H_

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

constexpr std::size_t kStreamBufferBytes = 256 * 1024;
// Reads start at a multiple of this, so that a read that bypasses the
// system's cache (Windows reads such a handle only in whole, aligned
// sectors) is one the system takes.
constexpr std::int64_t kStreamReadAlignment = 4096;

constexpr std::intptr_t kNoHandle = -1;

struct File {
  // The buffer first, aligned for a read that bypasses the system's cache.
  alignas(kStreamReadAlignment) unsigned char buffer[kStreamBufferBytes];
  bool inUse;
  std::intptr_t handle;  // the system's: a descriptor, or a HANDLE
  // A held file's lock, where the system keeps it apart from the handle
  // (Windows); kNoHandle where the handle holds it itself, or none is held.
  std::intptr_t lockHandle;
  // A second handle to the same file that reads past the system's cache
  // (ReadFromDisk, Windows); kNoHandle until then.
  std::intptr_t diskReadHandle;
  // Where the handle's own file pointer stands, for a system whose
  // transfers move it; -1 when that is not known.
  std::int64_t handlePosition;
  std::int64_t diskReadPosition;  // the same for diskReadHandle
  // Whether the handle may write; where it may not, the system's reason
  // for that, which a write or a truncation gives.
  bool canWrite;
  SystemReason writeDenied;
  bool held;          // opened by Hold or CreateHeld
  bool followsLinks;  // the name was followed through links when held
  bool dirty;         // the buffer holds bytes to write, not bytes read ahead
  bool failed;        // buffered bytes could not be written
  // The system's reason for the transfer that failed last, kNoReason if
  // none did.
  SystemReason failure;
  std::int64_t position;     // where the next read or write goes
  std::int64_t bufferStart;  // the file offset of buffer[0]
  std::size_t bufferFill;    // bytes read ahead, or waiting to be written
};

// A stream of the program's pool that is not in use; nullptr when none is.
// Taken before the file is opened, so that a full pool opens nothing.
File* FreeStream();
// Makes a free stream the one of a handle just opened (its file pointer at
// 0), at position 0, with an empty buffer; canWrite says whether the
// handle may write.
File* AttachStream(File* stream, std::intptr_t handle, bool canWrite);
// Gives a stream back to the pool; its handles are closed by the caller.
void ReleaseStream(File* stream);

bool SeekStream(File* file, std::int64_t offset);
// Writes out what is waiting in the buffer; bytes read ahead are kept.
bool FlushStream(File* file);
// Forgets the bytes read ahead, so that the next read asks the system.
void DropReadAhead(File* file);
std::size_t ReadStream(File* file, void* into, std::size_t size);
bool WriteStream(File* file, const void* from, std::size_t size);

#endif  // TIMESCALE_FIX_PLATFORM_FILE_STREAMS_H_
