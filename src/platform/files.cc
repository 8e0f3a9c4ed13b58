// The one FileSystem of every system: the buffered streams over the
// system's seam.
#include "platform/files.h"

#include "platform/file-seam.h"
#include "platform/file-streams.h"

namespace {

// A stream is taken from the pool before anything is opened, so that a
// full pool opens nothing.
File* Open(const char* name, CodePage codePage, OpenMode mode, bool writing,
           bool* alreadyExists) {
  File* stream = FreeStream();
  if (stream == nullptr) return nullptr;
  std::intptr_t handle = 0;
  if (!SeamOpen(name, codePage, mode, &handle, alreadyExists)) return nullptr;
  return AttachStream(stream, handle, writing);
}

}  // namespace

File* SystemFiles::OpenForReading(const char* name) {
  return Open(name, codePage_, OpenMode::kRead, false, nullptr);
}

File* SystemFiles::CreateNew(const char* name, bool* alreadyExists) {
  *alreadyExists = false;
  return Open(name, codePage_, OpenMode::kCreateNew, true, alreadyExists);
}

File* SystemFiles::OpenTruncated(const char* name) {
  return Open(name, codePage_, OpenMode::kTruncate, true, nullptr);
}

bool SystemFiles::Seek(File* file, std::int64_t offset) {
  return SeekStream(file, offset);
}

bool SystemFiles::SeekToEnd(File* file, std::int64_t* size) {
  std::int64_t end = 0;
  if (!FlushStream(file) || !SeamSize(file, &end)) return false;
  file->position = end;
  *size = end;
  return true;
}

std::size_t SystemFiles::Read(File* file, void* into, std::size_t size) {
  return ReadStream(file, into, size);
}

bool SystemFiles::Write(File* file, const void* from, std::size_t size) {
  return WriteStream(file, from, size);
}

bool SystemFiles::SyncToDisk(File* file) {
  return !file->failed && FlushStream(file) && SeamSync(file);
}

bool SystemFiles::Close(File* file) {
  bool written = !file->failed && FlushStream(file);
  bool closed = SeamClose(file);
  ReleaseStream(file);
  return written && closed;
}

bool SystemFiles::Remove(const char* name) {
  return SeamRemove(name, codePage_);
}

EntryKind SystemFiles::Inspect(const char* name) {
  return SeamInspect(name, codePage_);
}

bool SystemFiles::SameFile(File* first, File* second, bool* same) {
  return SeamSameFile(first, second, same);
}

bool SystemFiles::SyncFolderOf(const char* name) {
  return SeamSyncFolderOf(name, codePage_);
}

bool SystemFiles::ListFolder(const char* folder, FolderEntryVisitor visit,
                             void* context) {
  return SeamListFolder(folder, codePage_, visit, context);
}

LockStatus SystemFiles::HoldLock(const char* name, FileLock* lock,
                                 bool othersMayDelete) {
  lock->handle = kNoLock;
  return SeamHoldLock(name, codePage_, othersMayDelete, &lock->handle);
}

File* SystemFiles::CreateNewHeld(const char* name, bool* alreadyExists,
                                 FileLock* lock) {
  *alreadyExists = false;
  lock->handle = kNoLock;
  File* stream = FreeStream();
  if (stream == nullptr) return nullptr;
  std::intptr_t handle = 0;
  if (!SeamCreateHeld(name, codePage_, &handle, alreadyExists, &lock->handle)) {
    return nullptr;
  }
  return AttachStream(stream, handle, true);
}

bool SystemFiles::RemoveHeld(const char* name, FileLock* lock) {
  bool removed = SeamRemoveHeld(name, codePage_, lock->handle);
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
  static SystemFiles fileSystem(kSystemCodePage);
  return fileSystem;
}
