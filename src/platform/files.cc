// The one FileSystem of every system: the buffered streams over the
// system's seam.
#include "platform/files.h"

#include "platform/file-seam.h"
#include "platform/file-streams.h"
#include "platform/system_reason-seam.h"

// Each call that fails keeps the system's reason at once (the first since
// ForgetFailure is kept), before another call can change errno or
// GetLastError; a stream keeps its transfers'.

File* SystemFiles::OpenForReading(const char* name) {
  // A stream is taken from the pool before anything is opened, so that a
  // full pool opens nothing.
  File* stream = FreeStream();
  if (stream == nullptr) {
    KeepFailure(kNoReason);
    return nullptr;
  }
  std::intptr_t handle = kNoHandle;
  if (!SeamOpenForReading(name, codePage_, &handle)) {
    KeepFailure(LastSystemError());
    return nullptr;
  }
  return AttachStream(stream, handle, false);
}

bool SystemFiles::Seek(File* file, std::int64_t offset) {
  if (SeekStream(file, offset)) return true;
  KeepFailure(kNoReason);  // a negative offset: the caller's, not the system's
  return false;
}

bool SystemFiles::SeekToEnd(File* file, std::int64_t* size) {
  std::int64_t end = 0;
  if (!FlushStream(file)) {
    KeepFailure(file->failure);
    return false;
  }
  if (!SeamSize(file, &end)) {
    KeepFailure(LastSystemError());
    return false;
  }
  file->position = end;
  *size = end;
  return true;
}

std::size_t SystemFiles::Read(File* file, void* into, std::size_t size) {
  // Fewer bytes than asked for are a failure only where a transfer failed:
  // otherwise the file ended.
  if (!file->failed) file->failure = kNoReason;
  std::size_t got = ReadStream(file, into, size);
  if (got < size && HasReason(file->failure)) KeepFailure(file->failure);
  return got;
}

bool SystemFiles::Write(File* file, const void* from, std::size_t size) {
  if (WriteStream(file, from, size)) return true;
  KeepFailure(file->failure);
  return false;
}

bool SystemFiles::SyncToDisk(File* file) {
  if (file->failed || !FlushStream(file)) {
    KeepFailure(file->failure);
    return false;
  }
  if (!SeamSync(file)) {
    KeepFailure(LastSystemError());
    return false;
  }
  return true;
}

bool SystemFiles::Close(File* file) {
  bool written = !file->failed && FlushStream(file);
  SystemReason unwritten = file->failure;
  bool closed = SeamClose(file);
  SystemReason closeFailure = closed ? kNoReason : LastSystemError();
  if (!written) KeepFailure(unwritten);
  if (!closed) KeepFailure(closeFailure);
  ReleaseStream(file);
  return written && closed;
}

EntryKind SystemFiles::Inspect(const char* name) {
  return SeamInspect(name, codePage_);
}

bool SystemFiles::SyncFolderOf(const char* name) {
  if (SeamSyncFolderOf(name, codePage_)) return true;
  KeepFailure(LastSystemError());
  return false;
}

bool SystemFiles::ListFolder(const char* folder, FolderEntryVisitor visit,
                             void* context) {
  if (SeamListFolder(folder, codePage_, visit, context)) return true;
  KeepFailure(LastSystemError());
  return false;
}

LockStatus SystemFiles::Hold(const char* name, HoldPurpose purpose,
                             File** held) {
  *held = nullptr;
  File* stream = FreeStream();
  if (stream == nullptr) return LockStatus::kNotOpened;
  LockStatus status = SeamHold(name, codePage_, purpose, stream);
  if (status == LockStatus::kHeld || status == LockStatus::kNotLockable) {
    stream->inUse = true;
    *held = stream;
  } else if (status != LockStatus::kHeldElsewhere) {
    // Nothing there, or nothing that opens: why, for the step that needs it.
    KeepFailure(LastSystemError());
  }
  return status;
}

File* SystemFiles::CreateHeld(const char* name, bool* alreadyExists) {
  *alreadyExists = false;
  File* stream = FreeStream();
  if (stream == nullptr) {
    KeepFailure(kNoReason);
    return nullptr;
  }
  bool locked = false;
  if (!SeamCreateHeld(name, codePage_, stream, alreadyExists, &locked)) {
    KeepFailure(LastSystemError());
    return nullptr;
  }
  stream->inUse = true;
  return stream;
}

NameCheck SystemFiles::NameLeadsTo(const char* name, File* file) {
  return SeamNameLeadsTo(name, codePage_, file);
}

bool SystemFiles::Stamp(File* file, FileStamp* stamp) {
  if (!FlushStream(file)) {
    KeepFailure(file->failure);
    return false;
  }
  if (SeamStamp(file, stamp)) return true;
  KeepFailure(LastSystemError());
  return false;
}

bool SystemFiles::Truncate(File* file) {
  if (!file->canWrite) {
    KeepFailure(file->writeDenied);
    return false;
  }
  // Whatever waited to be written belonged to the bytes that go now.
  file->bufferFill = 0;
  file->dirty = false;
  file->failed = false;
  if (SeamTruncate(file)) return true;
  KeepFailure(LastSystemError());
  return false;
}

bool SystemFiles::ReadFromDisk(File* file) {
  if (!FlushStream(file)) {
    KeepFailure(file->failure);
    return false;
  }
  DropReadAhead(file);
  if (SeamReadFromDisk(file)) return true;
  KeepFailure(LastSystemError());
  return false;
}

void SystemFiles::ReadAfresh(File* file) { DropReadAhead(file); }

bool SystemFiles::RemoveHeld(const char* name, File* file) {
  // Its bytes are going: nothing of them need reach the disk first.
  file->bufferFill = 0;
  file->dirty = false;
  bool removed = SeamRemoveHeld(name, codePage_, file);
  if (!removed) KeepFailure(LastSystemError());
  ReleaseStream(file);
  return removed;
}

bool SystemFiles::DeletedFilesLinger() { return kSeamDeletedFilesLinger; }

void PauseMilliseconds(int milliseconds) { SeamPause(milliseconds); }

FileSystem& SystemFileSystem() {
  static SystemFiles fileSystem(kSystemCodePage);
  return fileSystem;
}
