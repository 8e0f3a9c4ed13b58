// The one FileSystem of every system: the buffered streams over the
// system's seam.
#include "platform/files.h"

#include "platform/file_seam.h"
#include "platform/file_streams.h"
#include "platform/system_reason.h"

// Each call that fails takes the system's reason at once, before another
// call can change errno or GetLastError, and returns with it; a stream
// keeps its transfers'.

Opened SystemFiles::OpenForReading(const char* name) {
  // A stream is taken from the pool before anything is opened, so that a
  // full pool opens nothing.
  File* stream = FreeStream();
  if (stream == nullptr) return Opened{nullptr, kNoReason};
  std::intptr_t handle = kNoHandle;
  if (!SeamOpenForReading(name, codePage_, &handle)) {
    return Opened{nullptr, LastSystemError()};
  }
  return Opened{AttachStream(stream, handle, false), kNoReason};
}

Done SystemFiles::Seek(File* file, std::int64_t offset) {
  // A negative offset is the caller's fault, not the system's.
  return SeekStream(file, offset) ? kDone : Failed(kNoReason);
}

Done SystemFiles::SeekToEnd(File* file, std::int64_t* size) {
  std::int64_t end = 0;
  if (!FlushStream(file)) return Failed(file->failure);
  if (!SeamSize(file, &end)) return Failed(LastSystemError());
  file->position = end;
  *size = end;
  return kDone;
}

Got SystemFiles::Read(File* file, void* into, std::size_t size) {
  // Fewer bytes than asked for have a reason only where a transfer failed:
  // otherwise the file ended.
  if (!file->failed) file->failure = kNoReason;
  std::size_t got = ReadStream(file, into, size);
  return Got{got, got < size ? file->failure : kNoReason};
}

Done SystemFiles::Write(File* file, const void* from, std::size_t size) {
  return WriteStream(file, from, size) ? kDone : Failed(file->failure);
}

Done SystemFiles::SyncToDisk(File* file) {
  if (file->failed || !FlushStream(file)) return Failed(file->failure);
  return SeamSync(file) ? kDone : Failed(LastSystemError());
}

Done SystemFiles::Close(File* file) {
  bool written = !file->failed && FlushStream(file);
  SystemReason unwritten = file->failure;
  bool closed = SeamClose(file);
  SystemReason closeFailure = closed ? kNoReason : LastSystemError();
  ReleaseStream(file);
  if (!written) return Failed(unwritten);
  return closed ? kDone : Failed(closeFailure);
}

EntryKind SystemFiles::Inspect(const char* name) {
  return SeamInspect(name, codePage_);
}

Done SystemFiles::SyncFolderOf(const char* name) {
  return SeamSyncFolderOf(name, codePage_) ? kDone : Failed(LastSystemError());
}

Done SystemFiles::ListFolder(const char* folder, FolderEntryVisitor visit,
                             void* context) {
  return SeamListFolder(folder, codePage_, visit, context)
             ? kDone
             : Failed(LastSystemError());
}

Holding SystemFiles::Hold(const char* name, HoldPurpose purpose) {
  File* stream = FreeStream();
  if (stream == nullptr) return Holding{LockStatus::kNotOpened, nullptr, kNoReason};
  LockStatus status = SeamHold(name, codePage_, purpose, stream);
  if (status == LockStatus::kHeld || status == LockStatus::kNotLockable) {
    stream->inUse = true;
    return Holding{status, stream, kNoReason};
  }
  // Nothing there, or nothing that opens: why, for the step that needs it.
  SystemReason reason =
      status == LockStatus::kHeldElsewhere ? kNoReason : LastSystemError();
  return Holding{status, nullptr, reason};
}

Made SystemFiles::CreateHeld(const char* name) {
  File* stream = FreeStream();
  if (stream == nullptr) return Made{nullptr, false, kNoReason};
  bool alreadyExists = false;
  bool locked = false;
  if (!SeamCreateHeld(name, codePage_, stream, &alreadyExists, &locked)) {
    return Made{nullptr, alreadyExists, LastSystemError()};
  }
  stream->inUse = true;
  return Made{stream, false, kNoReason};
}

NameCheck SystemFiles::NameLeadsTo(const char* name, File* file) {
  return SeamNameLeadsTo(name, codePage_, file);
}

Done SystemFiles::Stamp(File* file, FileStamp* stamp) {
  if (!FlushStream(file)) return Failed(file->failure);
  return SeamStamp(file, stamp) ? kDone : Failed(LastSystemError());
}

Done SystemFiles::Truncate(File* file) {
  if (!file->canWrite) return Failed(file->writeDenied);
  // Whatever waited to be written belonged to the bytes that go now.
  file->bufferFill = 0;
  file->dirty = false;
  file->failed = false;
  return SeamTruncate(file) ? kDone : Failed(LastSystemError());
}

Done SystemFiles::ReadFromDisk(File* file) {
  if (!FlushStream(file)) return Failed(file->failure);
  DropReadAhead(file);
  return SeamReadFromDisk(file) ? kDone : Failed(LastSystemError());
}

void SystemFiles::ReadAfresh(File* file) { DropReadAhead(file); }

Done SystemFiles::RemoveHeld(const char* name, File* file) {
  // Its bytes are going: nothing of them need reach the disk first.
  file->bufferFill = 0;
  file->dirty = false;
  bool removed = SeamRemoveHeld(name, codePage_, file);
  SystemReason reason = removed ? kNoReason : LastSystemError();
  ReleaseStream(file);
  return removed ? kDone : Failed(reason);
}

bool SystemFiles::DeletedFilesLinger() { return kSeamDeletedFilesLinger; }
