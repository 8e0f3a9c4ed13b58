// The one FileSystem of every system: the buffered streams over the
// system's seam.
#include "platform/files.h"

#include "platform/file-seam.h"
#include "platform/file-streams.h"
#include "platform/system_reason-seam.h"

// Each call that fails keeps the system's reason at once (the first since
// ForgetFailure is kept), before another call can change errno or
// GetLastError; a stream keeps its transfers'.

namespace {

// A stream is taken from the pool before anything is opened, so that a
// full pool opens nothing.
File* Open(const char* name, CodePage codePage, OpenMode mode, bool writing,
           bool* alreadyExists, SystemReason* failure) {
  File* stream = FreeStream();
  // No system call has failed here, so the reason is kNoReason; asking for the last system error
  // would report some earlier, unrelated one.
  if (stream == nullptr) {
    *failure = kNoReason;
    return nullptr;
  }
  std::intptr_t handle = 0;
  if (!SeamOpen(name, codePage, mode, &handle, alreadyExists)) {
    *failure = LastSystemError();
    return nullptr;
  }
  return AttachStream(stream, handle, writing);
}

}  // namespace

File* SystemFiles::OpenForReading(const char* name) {
  SystemReason failure = kNoReason;
  // The null alreadyExists is never written through on Windows: its seam hands the pointer on only
  // for kCreateNew.
  File* file = Open(name, codePage_, OpenMode::kRead, false, nullptr, &failure);
  if (file == nullptr) KeepFailure(failure);
  return file;
}

// The flag is cleared first because a full pool, or a name the seam cannot convert, fails before
// anything would set it.
File* SystemFiles::CreateNew(const char* name, bool* alreadyExists) {
  *alreadyExists = false;
  SystemReason failure = kNoReason;
  File* file = Open(name, codePage_, OpenMode::kCreateNew, true, alreadyExists,
                    &failure);
  // The first failure wins even when it has no reason: after a full pool, a later failed deletion
  // leaves FirstFailure at kNoReason until ForgetFailure.
  if (file == nullptr) KeepFailure(failure);
  return file;
}

File* SystemFiles::OpenTruncated(const char* name) {
  SystemReason failure = kNoReason;
  File* file =
      Open(name, codePage_, OpenMode::kTruncate, true, nullptr, &failure);
  if (file == nullptr) KeepFailure(failure);
  return file;
}

bool SystemFiles::Seek(File* file, std::int64_t offset) {
  if (SeekStream(file, offset)) return true;
  KeepFailure(kNoReason);  // a negative offset: the caller's, not the system's
  return false;
}

bool SystemFiles::SeekToEnd(File* file, std::int64_t* size) {
  std::int64_t end = 0;
  // The system's size leaves out bytes still buffered: with 100 on disk and 20 waiting to be
  // appended, it would say 100 instead of 120.
  if (!FlushStream(file)) {
    KeepFailure(file->failure);
    return false;
  }
  if (!SeamSize(file, &end)) {
    KeepFailure(LastSystemError());
    return false;
  }
  // Only the stream's position changes; on Windows the handle's own pointer follows at the next
  // transfer.
  file->position = end;
  *size = end;
  return true;
}

std::size_t SystemFiles::Read(File* file, void* into, std::size_t size) {
  // Fewer bytes than asked for are a failure only where a transfer failed:
  // otherwise the file ended.
  if (!file->writing) file->failure = kNoReason;
  // A reading stream starts each call without a reason, so an old error is not blamed for a later
  // short read at the end. A writing stream's reason stays, for SyncToDisk and Close to report.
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
  // A stream that failed before is not flushed again; its stored reason is reported. The flush
  // comes before SeamSync, which reaches only bytes the system already has.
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
  // Whatever the flush gives, the handle is closed and the stream released, so the caller must not
  // use the pointer again, even after false.
  bool written = !file->failed && FlushStream(file);
  SystemReason unwritten = file->failure;
  bool closed = SeamClose(file);
  SystemReason closeFailure = closed ? kNoReason : LastSystemError();
  // The lost write is kept before the close's failure, since KeepFailure ignores the second.
  if (!written) KeepFailure(unwritten);
  if (!closed) KeepFailure(closeFailure);
  ReleaseStream(file);
  return written && closed;
}

bool SystemFiles::Remove(const char* name) {
  if (SeamRemove(name, codePage_)) return true;
  KeepFailure(LastSystemError());
  return false;
}

EntryKind SystemFiles::Inspect(const char* name) {
  return SeamInspect(name, codePage_);
}

bool SystemFiles::SameFile(File* first, File* second, bool* same) {
  if (SeamSameFile(first, second, same)) return true;
  KeepFailure(LastSystemError());
  return false;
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

LockStatus SystemFiles::HoldLock(const char* name, FileLock* lock,
                                 bool othersMayDelete) {
  // Set before the attempt, so that after any status but kHeld a ReleaseLock does nothing.
  lock->handle = kNoLock;
  return SeamHoldLock(name, codePage_, othersMayDelete, &lock->handle);
}

File* SystemFiles::CreateNewHeld(const char* name, bool* alreadyExists,
                                 FileLock* lock) {
  *alreadyExists = false;
  lock->handle = kNoLock;
  // Taken before the file is created; a full pool found afterwards would leave a new file and its
  // lock behind.
  File* stream = FreeStream();
  if (stream == nullptr) {
    KeepFailure(kNoReason);
    return nullptr;
  }
  std::intptr_t handle = 0;
  // Success promises the file, not the lock. On Windows a lock held elsewhere is tried 50 times,
  // 20 ms apart, about a second in all, and then the file is returned with kNoLock.
  if (!SeamCreateHeld(name, codePage_, &handle, alreadyExists, &lock->handle)) {
    KeepFailure(LastSystemError());
    return nullptr;
  }
  return AttachStream(stream, handle, true);
}

bool SystemFiles::RemoveHeld(const char* name, FileLock* lock) {
  bool removed = SeamRemoveHeld(name, codePage_, lock->handle);
  if (!removed) KeepFailure(LastSystemError());
  // On Windows the seam has closed the lock's handle even where the deletion failed, so it is only
  // forgotten here; ReleaseLock would close it twice.
  lock->handle = kNoLock;
  return removed;
}

void SystemFiles::ReleaseLock(FileLock* lock) {
  if (lock->handle != kNoLock) SeamReleaseLock(lock->handle);
  lock->handle = kNoLock;
}

bool SystemFiles::DeletedFilesLinger() { return kSeamDeletedFilesLinger; }

void PauseMilliseconds(int milliseconds) { SeamPause(milliseconds); }

FileSystem& SystemFileSystem() {
  // Made on the first call and shared by all callers, its first failure included: a ForgetFailure
  // by one clears it for the others.
  static SystemFiles fileSystem(kSystemCodePage);
  return fileSystem;
}
