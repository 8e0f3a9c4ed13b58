// Files as the repair uses them, and the system's own.
//
// The buffered streams (file_streams.cc) and the one FileSystem over them
// (files.cc) are the same on every system; each system supplies only the
// thin seam of file_seam.h below them.
#ifndef TIMESCALE_FIX_PLATFORM_FILES_H_
#define TIMESCALE_FIX_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>

#include "platform/names.h"
#include "platform/system_reason.h"

// An open file. Only the FileSystem that opened it knows what it is.
struct File;

// What stands under a name, found without opening it.
enum class EntryKind {
  kMissing,
  kRegularFile,
  kOther,  // a folder, a FIFO, a device, a link, or it cannot be told
  // Only in a listing: a regular file whose name has no exact form in the
  // listing's code page (Windows: a lone surrogate, a character the code
  // page lacks). Its name is handed over as near as the code page comes,
  // for what it ends in; no file is reached by it.
  kFileWithoutName,
};

// Called with the name of each entry of a listed folder, the name alone and
// NUL-terminated, and what stands under it by the entry's own type: a link
// (on Windows any reparse point) is kOther, never followed, as Inspect has
// it. Returns false to end the listing early.
using FolderEntryVisitor = bool (*)(const char* entryName, EntryKind kind,
                                    void* context);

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

// What a call that can fail did: done, or not done and then the system's
// reason, taken on the line that failed (kNoReason where the system gave
// none: a read that met the end first, a full pool of streams). The reason
// travels with the result to the step that ends in it, and no further.
struct Done {
  bool ok;
  SystemReason reason;
  // Tested as the call's success.
  constexpr operator bool() const { return ok; }  // NOLINT: implicit on purpose
};
inline constexpr Done kDone{true, kNoReason};
inline constexpr Done Failed(SystemReason reason) { return Done{false, reason}; }

// A file opened for reading, or nullptr and why not.
struct Opened {
  File* file;
  SystemReason reason;
};

// What holding a file found, the file where it is held (kHeld,
// kNotLockable), and why nothing was where it is kMissing or kNotOpened.
struct Holding {
  LockStatus status;
  File* file;
  SystemReason reason;
};

// What a read got: fewer bytes than asked for only at the end of the file or
// where a transfer failed, and then the system's reason (none at the end).
struct Got {
  std::size_t bytes;
  SystemReason reason;
};

// A new file, or nullptr: alreadyExists where an entry of that name was in
// the way, and otherwise the system's reason.
struct Made {
  File* file;
  bool alreadyExists;
  SystemReason reason;
};

// Files as the repair uses them: buffered streams with absolute 64-bit
// positions. Names are system names, as typed. Every call that can fail
// returns with its reason; tests stand in for the real one to watch or
// break any single step.
//
// A held file is a run's own: opened once, locked through that very file
// (SQLite's lock before a look), looked at again by its name, and from then
// on read, checked, written and deleted through what was opened, never
// again by its name. Its lock ends when it is closed, or the process ends
// in any way, so that a killed run's files are left-overs at once.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // An existing regular file, for reading; nullptr if it cannot be opened
  // or is anything else (a folder, a FIFO, a device). Never blocks.
  virtual Opened OpenForReading(const char* name) = 0;

  virtual Done Seek(File* file, std::int64_t offset) = 0;
  // Seeks to the end and reports the position there.
  virtual Done SeekToEnd(File* file, std::int64_t* size) = 0;
  virtual Got Read(File* file, void* into, std::size_t size) = 0;
  virtual Done Write(File* file, const void* from, std::size_t size) = 0;
  // Flushes the stream and then the system's cache, so the bytes are on disk.
  virtual Done SyncToDisk(File* file) = 0;
  // Closes the file, and lets go of its lock if it is held; not done if
  // buffered bytes could not be written. The file is gone either way.
  virtual Done Close(File* file) = 0;

  // What stands under the name, without opening it or touching it.
  virtual EntryKind Inspect(const char* name) = 0;
  // Makes the folder entry of a newly created file durable, where the system
  // needs that done apart from the file's own bytes.
  virtual Done SyncFolderOf(const char* name) = 0;
  // Visits every entry of a folder but "." and "..", each name in the code
  // page the file system's names are in; a regular file whose name has no
  // form there comes as kFileWithoutName, so that a listing of files to
  // repair can refuse a folder it cannot name whole, and other such entries
  // are left out, as no typed name can mean them. The folder is given as the
  // start of a name in it, up to and including its last separator, or empty
  // for the current directory. Not done if it cannot be listed whole.
  virtual Done ListFolder(const char* folder, FolderEntryVisitor visit,
                          void* context) = 0;

  // Holds the regular file under the name, without waiting: opens it,
  // takes its lock through what was opened, then looks at the name again.
  // The file, for reading and (a target that may be written) writing,
  // where that is kHeld, or kNotLockable; nullptr otherwise.
  // kHeldElsewhere: another run holds it. kMissing: nothing is there, or
  // the name led elsewhere at the second look. Holding is also how a run
  // tests a file: closing at once lets go again.
  virtual Holding Hold(const char* name, HoldPurpose purpose) = 0;
  // A new file under the name, for reading and writing, held before its
  // name can be seen: made unnamed, or under a name of its own in the same
  // folder, locked, and only then given the name, never in place of
  // anything. Where the system can do none of that, made under the name and
  // locked at once, which another run waits for (see WaitsForAnEmptyFile);
  // a lock that another run has taken meanwhile is no success. Where the
  // file system cannot lock, it is made unheld.
  virtual Made CreateHeld(const char* name) = 0;
  // Whether the name still leads to the open file, looked at as the file
  // was reached (through links, or not).
  virtual NameCheck NameLeadsTo(const char* name, File* file) = 0;
  // The open file's identity, size and times, by what was opened.
  virtual Done Stamp(File* file, FileStamp* stamp) = 0;
  // Empties a held file that may be written.
  virtual Done Truncate(File* file) = 0;
  // After SyncToDisk: the file's next reads come from the disk, not from the
  // system's cache of it, so that they show what the disk holds.
  virtual Done ReadFromDisk(File* file) = 0;
  // The file's next reads ask the system again, rather than serve bytes
  // read ahead: what another program has written since shows.
  virtual void ReadAfresh(File* file) = 0;
  // Deletes a held file by what was opened (Windows), or by its name where
  // the name still leads to it (POSIX), so that no other file of that name
  // is ever deleted; then closes it. Done once the name no longer leads to
  // it. The file is closed either way.
  virtual Done RemoveHeld(const char* name, File* file) = 0;

  // Whether a deleted file may linger for a moment under its name, still to
  // be opened and locked, until its last handle closes (Windows).
  virtual bool DeletedFilesLinger() { return false; }

  // Reads exactly count bytes at offset: the seek and the read that every
  // reader of the files makes. A file that ends first is a failure without
  // a reason.
  Done ReadAt(File* file, std::int64_t offset, void* into, std::size_t count) {
    Done sought = Seek(file, offset);
    if (!sought) return sought;
    Got got = Read(file, into, count);
    return got.bytes == count ? kDone : Failed(got.reason);
  }
};

// What the readers of a file's format (a WAV's chunks, an MPEG-4 file's
// boxes) need of it: its size, and bytes at an offset, exactly. An open
// file of a FileSystem is read as one (FileOf); a fuzzer stands in with
// bytes in memory.
class FileReader {
 public:
  virtual Done Size(std::int64_t* size) const = 0;
  // A file that ends first is a failure without a reason.
  virtual Done ReadAt(std::int64_t offset, void* into,
                      std::size_t count) const = 0;

 protected:
  ~FileReader() = default;
};

// An open file, read through its FileSystem.
class FileOf final : public FileReader {
 public:
  FileOf(FileSystem& fileSystem, File* file)
      : fileSystem_(fileSystem), file_(file) {}
  Done Size(std::int64_t* size) const override {
    return fileSystem_.SeekToEnd(file_, size);
  }
  Done ReadAt(std::int64_t offset, void* into,
              std::size_t count) const override {
    return fileSystem_.ReadAt(file_, offset, into, count);
  }

 private:
  FileSystem& fileSystem_;
  File* file_;
};

// The system's own file system, for names in one code page. It holds
// nothing but the code page; the open files live in the streams' pool.
class SystemFiles final : public FileSystem {
 public:
  explicit SystemFiles(CodePage codePage) : codePage_(codePage) {}

  Opened OpenForReading(const char* name) override;
  Done Seek(File* file, std::int64_t offset) override;
  Done SeekToEnd(File* file, std::int64_t* size) override;
  Got Read(File* file, void* into, std::size_t size) override;
  Done Write(File* file, const void* from, std::size_t size) override;
  Done SyncToDisk(File* file) override;
  Done Close(File* file) override;
  EntryKind Inspect(const char* name) override;
  Done SyncFolderOf(const char* name) override;
  Done ListFolder(const char* folder, FolderEntryVisitor visit,
                  void* context) override;
  Holding Hold(const char* name, HoldPurpose purpose) override;
  Made CreateHeld(const char* name) override;
  NameCheck NameLeadsTo(const char* name, File* file) override;
  Done Stamp(File* file, FileStamp* stamp) override;
  Done Truncate(File* file) override;
  Done ReadFromDisk(File* file) override;
  void ReadAfresh(File* file) override;
  Done RemoveHeld(const char* name, File* file) override;
  bool DeletedFilesLinger() override;

 private:
  CodePage codePage_;
};

#endif  // TIMESCALE_FIX_PLATFORM_FILES_H_
