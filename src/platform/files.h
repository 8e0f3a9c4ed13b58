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

// What another run of the tool finds when it tries to hold a file.
enum class LockStatus {
  kHeld,           // this run holds it now
  kHeldElsewhere,  // another process holds it: another run is at work on it
  // The file opened, but its file system cannot lock it (some network
  // shares): no run can see another on it.
  kNotLockable,
  kMissing,  // nothing of that name, or not what the name leads to now
  // Something stands under the name that cannot be held: it cannot be
  // opened, or it is no regular file (a folder, a FIFO, a device; for a
  // left-over, a link).
  kNotOpened,
};

// Why a file is held, which decides how it is opened.
enum class HoldPurpose {
  // The .m4a a run repairs: reached as every other open reaches it, links
  // followed; read, and rewritten in place where it may be written; no
  // other program may write, rename or delete it while it is held
  // (Windows; POSIX locks never keep anyone out).
  kTarget,
  // A working copy or a temp.zera that was there before this run: never
  // reached through a link; read, and deleted by this run.
  kLeftOver,
};

// Who a file is, and what changes when its bytes do: the device and the
// inode on POSIX, the volume's serial number and the file ID on Windows;
// its size, and the times of its last change of data and of any change
// (modification and status change; LastWriteTime and ChangeTime).
struct FileStamp {
  std::uint64_t volume;
  std::uint64_t index;
  std::int64_t size;
  std::int64_t modified;
  std::int64_t changed;
};

inline bool SameFileIdentity(const FileStamp& one, const FileStamp& other) {
  return one.volume == other.volume && one.index == other.index;
}

// Whether neither the file nor its bytes changed between the two stamps.
inline bool Unchanged(const FileStamp& then, const FileStamp& now) {
  return SameFileIdentity(then, now) && then.size == now.size &&
         then.modified == now.modified && then.changed == now.changed;
}

// Whether a name leads to an open file.
enum class NameCheck {
  kLeadsToIt,
  kElsewhere,  // nothing under the name, or another file
  kUnknown,    // the name could not be looked at
};

// Files as the repair uses them: buffered streams with absolute 64-bit
// positions. Names are system names, as typed. Every operation reports
// whether it succeeded, and one that failed keeps the system's reason
// (FirstFailure); tests stand in for the real one to watch or break any
// single step.
//
// A held file is a run's own: opened once, locked through that very file
// (SQLite's lock before a look), looked at again by its name, and from then
// on read, checked, written and deleted through what was opened, never
// again by its name. Its lock ends when it is closed, or the process ends
// in any way, so that a killed run's files are left-overs at once.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The system's reason for the first operation that failed since
  // ForgetFailure, kNoReason where none failed or the system gave none:
  // the failure a step ends in comes first, and what the step cleans up
  // after it (a close, a deletion) may fail too without hiding it. A
  // failure the caller handles and goes on from is forgotten there.
  // Failures are: a nullptr or false returned, a Read short of the end for
  // an error, a listing that could not be read to its end. A LockStatus or
  // a NameCheck is an answer, not a failure.
  virtual SystemReason FirstFailure() { return kNoReason; }
  virtual void ForgetFailure() {}

  // An existing regular file, for reading; nullptr if it cannot be opened
  // or is anything else (a folder, a FIFO, a device). Never blocks.
  virtual File* OpenForReading(const char* name) = 0;

  virtual bool Seek(File* file, std::int64_t offset) = 0;
  // Seeks to the end and reports the position there.
  virtual bool SeekToEnd(File* file, std::int64_t* size) = 0;
  // Returns how many bytes were read; fewer than asked at the end or on error.
  virtual std::size_t Read(File* file, void* into, std::size_t size) = 0;
  virtual bool Write(File* file, const void* from, std::size_t size) = 0;
  // Flushes the stream and then the system's cache, so the bytes are on disk.
  virtual bool SyncToDisk(File* file) = 0;
  // Closes the file, and lets go of its lock if it is held; false if
  // buffered bytes could not be written. The file is gone either way.
  virtual bool Close(File* file) = 0;

  // What stands under the name, without opening it or touching it.
  virtual EntryKind Inspect(const char* name) = 0;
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

  // Holds the regular file under the name, without waiting: opens it,
  // takes its lock through what was opened, then looks at the name again.
  // *held is the file, for reading and (a target that may be written)
  // writing, where that is kHeld, or kNotLockable; nullptr otherwise.
  // kHeldElsewhere: another run holds it. kMissing: nothing is there, or
  // the name led elsewhere at the second look. Holding is also how a run
  // tests a file: closing at once lets go again. kMissing and kNotOpened
  // keep the system's reason, as a failure.
  virtual LockStatus Hold(const char* name, HoldPurpose purpose,
                          File** held) = 0;
  // A new file under the name, for reading and writing, held before its
  // name can be seen: made unnamed, or under a name of its own in the same
  // folder, locked, and only then given the name, never in place of
  // anything. Where the system can do none of that, made under the name and
  // locked at once, which another run waits for (see WaitsForAnEmptyFile);
  // a lock that another run has taken meanwhile is no success. nullptr if
  // it cannot be made; *alreadyExists says whether an entry of that name
  // was the reason. Where the file system cannot lock, it is made unheld.
  virtual File* CreateHeld(const char* name, bool* alreadyExists) = 0;
  // Whether the name still leads to the open file, looked at as the file
  // was reached (through links, or not).
  virtual NameCheck NameLeadsTo(const char* name, File* file) = 0;
  // The open file's identity, size and times, by what was opened.
  virtual bool Stamp(File* file, FileStamp* stamp) = 0;
  // Empties a held file that may be written.
  virtual bool Truncate(File* file) = 0;
  // After SyncToDisk: the file's next reads come from the disk, not from the
  // system's cache of it, so that they show what the disk holds.
  virtual bool ReadFromDisk(File* file) = 0;
  // The file's next reads ask the system again, rather than serve bytes
  // read ahead: what another program has written since shows.
  virtual void ReadAfresh(File* file) = 0;
  // Deletes a held file by what was opened (Windows), or by its name where
  // the name still leads to it (POSIX), so that no other file of that name
  // is ever deleted; then closes it. True once the name no longer leads to
  // it. The file is closed either way.
  virtual bool RemoveHeld(const char* name, File* file) = 0;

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
  bool Seek(File* file, std::int64_t offset) override;
  bool SeekToEnd(File* file, std::int64_t* size) override;
  std::size_t Read(File* file, void* into, std::size_t size) override;
  bool Write(File* file, const void* from, std::size_t size) override;
  bool SyncToDisk(File* file) override;
  bool Close(File* file) override;
  EntryKind Inspect(const char* name) override;
  bool SyncFolderOf(const char* name) override;
  bool ListFolder(const char* folder, FolderEntryVisitor visit,
                  void* context) override;
  LockStatus Hold(const char* name, HoldPurpose purpose, File** held) override;
  File* CreateHeld(const char* name, bool* alreadyExists) override;
  NameCheck NameLeadsTo(const char* name, File* file) override;
  bool Stamp(File* file, FileStamp* stamp) override;
  bool Truncate(File* file) override;
  bool ReadFromDisk(File* file) override;
  void ReadAfresh(File* file) override;
  bool RemoveHeld(const char* name, File* file) override;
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
