// Files as the repair uses them, and the system's own.
//
// The buffered streams (file-streams.cc) and the one FileSystem over them
// (files.cc) are the same on every system; each system supplies only the
// thin seam of file-seam.h below them.
#ifndef TIMESCALE_FIX_PLATFORM_FILES_H_
#define TIMESCALE_FIX_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>

#include "platform/names.h"
#include "platform/system_reason.h"

// An open file. Only the FileSystem that opened it knows what it is.
struct File;

// Called with the name of each entry of a listed folder, the name alone and
// NUL-terminated; returns false to end the listing early.
using FolderEntryVisitor = bool (*)(const char* entryName, void* context);

// What stands under a name, found without opening it.
enum class EntryKind {
  kMissing,
  kRegularFile,
  kOther,  // a folder, a FIFO, a device, a link, or it cannot be told
};

// A lock on one file that another run of the tool can test: held from
// HoldLock or CreateNewHeld until ReleaseLock, and dropped by the system
// when the process ends, however it ends, so that a killed run's files are
// left-overs at once. It never blocks reading or writing the file's data.
struct FileLock {
  std::intptr_t handle;  // the system's, or kNoLock
};
constexpr std::intptr_t kNoLock = -1;

enum class LockStatus {
  kHeld,           // this run holds it now
  kHeldElsewhere,  // another process holds it: another run is at work on it
  // The file system cannot lock it (some network shares), or the file
  // cannot be opened to be locked: no run can see another on it.
  kNotLockable,
  kMissing,        // nothing of that name
};

// Files as the repair uses them: buffered binary streams with absolute
// 64-bit positions. Names are system names, as typed. Every operation
// reports whether it succeeded, and one that failed keeps the system's
// reason (FirstFailure); tests stand in for the real one to watch or break
// any single step.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The system's reason for the first operation that failed since
  // ForgetFailure, kNoReason where none failed or the system gave none:
  // the failure a step ends in comes first, and what the step cleans up
  // after it (a close, a deletion) may fail too without hiding it. A
  // failure the caller handles and goes on from is forgotten there.
  // Failures are: a nullptr or false returned, a Read short of the end for
  // an error, a listing that could not be read to its end. A LockStatus is
  // an answer, not a failure.
  virtual SystemReason FirstFailure() { return kNoReason; }
  virtual void ForgetFailure() {}

  // An existing regular file, for reading; nullptr if it cannot be opened
  // or is anything else (a folder, a FIFO, a device). Never blocks.
  virtual File* OpenForReading(const char* name) = 0;
  // A file that did not exist before, for writing; nullptr if it cannot be
  // created. An existing file of that name is never touched, and
  // *alreadyExists says whether that was the reason.
  virtual File* CreateNew(const char* name, bool* alreadyExists) = 0;
  // A regular file truncated to empty, for writing; created if missing.
  // Never blocks, and never opens anything but a regular file.
  virtual File* OpenTruncated(const char* name) = 0;

  virtual bool Seek(File* file, std::int64_t offset) = 0;
  // Seeks to the end and reports the position there.
  virtual bool SeekToEnd(File* file, std::int64_t* size) = 0;
  // Returns how many bytes were read; fewer than asked at the end or on error.
  virtual std::size_t Read(File* file, void* into, std::size_t size) = 0;
  virtual bool Write(File* file, const void* from, std::size_t size) = 0;
  // Flushes the stream and then the system's cache, so the bytes are on disk.
  virtual bool SyncToDisk(File* file) = 0;
  // Closes the file; false if buffered bytes could not be written. The file
  // is gone either way.
  virtual bool Close(File* file) = 0;

  virtual bool Remove(const char* name) = 0;
  // What stands under the name, without opening it or touching it.
  virtual EntryKind Inspect(const char* name) = 0;
  // Whether two open files are one file on disk (one name twice, or two
  // hard links). False if that cannot be told.
  virtual bool SameFile(File* first, File* second, bool* same) = 0;
  // Makes the folder entry of a newly created file durable, where the system
  // needs that done apart from the file's own bytes.
  virtual bool SyncFolderOf(const char* name) = 0;
  // Visits every entry of a folder but "." and "..", each name in the code
  // page the file system's names are in; names that have no form there are
  // left out, as no typed name can mean them. The folder is given as the
  // start of a name in it, up to and including its last separator, or empty
  // for the current directory. False if it cannot be listed whole.
  virtual bool ListFolder(const char* folder, FolderEntryVisitor visit,
                          void* context) = 0;

  // Takes the lock of an existing regular file, without waiting; *lock is
  // kNoLock unless that is kHeld. Taking it is also how a run tests it.
  // Unless othersMayDelete, no other process may delete the file while it
  // is held (on Windows; POSIX locks never stop a deletion); a run's own
  // working copy and temp.zera it deletes itself, held.
  virtual LockStatus HoldLock(const char* name, FileLock* lock,
                              bool othersMayDelete) = 0;
  // CreateNew, with the new file's lock held from the moment its name can
  // be seen where the system allows, at once after that elsewhere; *lock
  // is kNoLock where it cannot be locked.
  virtual File* CreateNewHeld(const char* name, bool* alreadyExists,
                              FileLock* lock) = 0;
  // Lets go of a lock (kNoLock does nothing) and sets it to kNoLock.
  virtual void ReleaseLock(FileLock* lock) = 0;
  // Deletes a file whose lock this run holds, and lets go of the lock;
  // true once the name is gone. The lock goes only once the name is
  // deleted, so that no other run meets the file unheld; where deleted
  // files linger (Windows), the lock's own handle would keep the name, so
  // it goes before the wait for the name to go.
  virtual bool RemoveHeld(const char* name, FileLock* lock) {
    bool removed = Remove(name);
    ReleaseLock(lock);
    return removed;
  }
  // Whether a deleted file may linger for a moment under its name, still to
  // be opened and locked, until its last handle closes (Windows).
  virtual bool DeletedFilesLinger() { return false; }
};

// The system's own file system, for names in one code page. It holds
// nothing but the code page and the first failure's reason, so one is made
// wherever names are at hand; the open files live in the streams' pool.
class SystemFiles final : public FileSystem {
 public:
  explicit SystemFiles(CodePage codePage) : codePage_(codePage) {}

  SystemReason FirstFailure() override { return firstFailure_; }
  void ForgetFailure() override {
    firstFailure_ = kNoReason;
    failedYet_ = false;
  }

  File* OpenForReading(const char* name) override;
  File* CreateNew(const char* name, bool* alreadyExists) override;
  File* OpenTruncated(const char* name) override;
  bool Seek(File* file, std::int64_t offset) override;
  bool SeekToEnd(File* file, std::int64_t* size) override;
  std::size_t Read(File* file, void* into, std::size_t size) override;
  bool Write(File* file, const void* from, std::size_t size) override;
  bool SyncToDisk(File* file) override;
  bool Close(File* file) override;
  bool Remove(const char* name) override;
  EntryKind Inspect(const char* name) override;
  bool SameFile(File* first, File* second, bool* same) override;
  bool SyncFolderOf(const char* name) override;
  bool ListFolder(const char* folder, FolderEntryVisitor visit,
                  void* context) override;
  LockStatus HoldLock(const char* name, FileLock* lock,
                      bool othersMayDelete) override;
  File* CreateNewHeld(const char* name, bool* alreadyExists,
                      FileLock* lock) override;
  void ReleaseLock(FileLock* lock) override;
  bool RemoveHeld(const char* name, FileLock* lock) override;
  bool DeletedFilesLinger() override;

 private:
  // Keeps the system's reason for the call that has just failed, unless
  // an earlier one failed since ForgetFailure.
  void KeepFailure(SystemReason reason) {
    if (failedYet_) return;
    firstFailure_ = reason;
    failedYet_ = true;
  }

  CodePage codePage_;
  SystemReason firstFailure_ = kNoReason;
  bool failedYet_ = false;  // since ForgetFailure, even without a reason
};

// Waits this long before a file that another run holds is looked at again.
void PauseMilliseconds(int milliseconds);

// The system's file system for names that no console read
// (kSystemCodePage).
FileSystem& SystemFileSystem();

#endif  // TIMESCALE_FIX_PLATFORM_FILES_H_
