// A file system that passes every call through to the system's, records it,
// and makes chosen calls fail the way the system would.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_SCRIPTED_FILE_SYSTEM_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_SCRIPTED_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_files.h"

class ScriptedFileSystem : public FileSystem {
 public:
  // kCreateNew is CreateHeld, kTruncate a held target's truncation,
  // kRemove RemoveHeld.
  enum class Op {
    kOpenForReading, kCreateNew, kTruncate, kSeek, kSeekToEnd, kRead,
    kWrite, kSyncToDisk, kClose, kRemove, kSyncFolderOf, kInspect,
    kNameLeadsTo, kListFolder, kHold, kStamp, kReadFromDisk,
  };

  struct Call {
    Op op;
    std::string name;  // the file's name, for every call
    std::int64_t offset;  // where a read or write began
    std::size_t size;     // bytes asked for by a read or write
  };

  // The call with this number (counting from 0) fails.
  void FailCall(std::size_t index) { failCall_ = index; }
  // From this call on every write, flush and close fails, as on a disk that
  // has just filled up; reads, opens and removes still work.
  void FailWritesFrom(std::size_t index) { failWritesFrom_ = index; }

  // Every call of this kind fails, as a folder whose entries may not be
  // deleted fails every Remove.
  void FailEvery(Op op) { failEvery_.push_back(op); }

  // Every folder listed also holds a regular file whose name has no form in
  // the listing's code page, handed over first by this name as near as the
  // code page comes (empty where it is too long even for that), as Windows
  // lists a name with a lone surrogate in it.
  void ListAFileWithoutName(const std::string& nearName) {
    listsFileWithoutName_ = true;
    fileWithoutName_ = nearName;
  }

  // The system's reason each scripted failure gives (none unless set).
  void FailWithReason(SystemReason reason) { scriptedReason_ = reason; }

  // Runs action just before the occurrence-th call (counting from 1) of op
  // on the named file, as another program changing the file meanwhile.
  void Before(Op op, const std::string& name, int occurrence,
              std::function<void()> action) {
    hooks_.push_back(Hook{op, name, occurrence, std::move(action)});
  }

  // Runs action just before the call with this number (counting from 0).
  void BeforeCall(std::size_t index, std::function<void()> action) {
    beforeCall_ = index;
    beforeCallAction_ = std::move(action);
  }

  const std::vector<Call>& calls() const { return calls_; }
  // The sizes of the reads or writes made on a file, in order.
  std::vector<std::size_t> Sizes(Op op, const std::string& name) const;
  // Where those reads or writes began, in order.
  std::vector<std::int64_t> Offsets(Op op, const std::string& name) const;

  Opened OpenForReading(const char* name) override;
  Done Seek(File* file, std::int64_t offset) override;
  Done SeekToEnd(File* file, std::int64_t* size) override;
  Got Read(File* file, void* into, std::size_t size) override;
  Done Write(File* file, const void* from, std::size_t size) override;
  Done SyncToDisk(File* file) override;
  Done Close(File* file) override;
  Done SyncFolderOf(const char* name) override;
  EntryKind Inspect(const char* name) override;
  Done ListFolder(const char* folder, FolderEntryVisitor visit,
                  void* context) override;
  // A failing Hold opens nothing (kNotOpened); a failing CreateHeld makes
  // nothing; a failing RemoveHeld deletes nothing but closes the file, as
  // the real call does either way; a failing look at a name cannot tell.
  Holding Hold(const char* name, HoldPurpose purpose) override;
  Made CreateHeld(const char* name) override;
  NameCheck NameLeadsTo(const char* name, File* file) override;
  Done Stamp(File* file, FileStamp* stamp) override;
  Done Truncate(File* file) override;
  Done ReadFromDisk(File* file) override;
  void ReadAfresh(File* file) override;
  Done RemoveHeld(const char* name, File* file) override;
  bool DeletedFilesLinger() override { return system_.DeletedFilesLinger(); }

 private:
  // Records the call and says whether it is to fail.
  bool Fails(Op op, const std::string& name, std::int64_t offset = 0,
             std::size_t size = 0);
  std::string NameOf(File* file) const;

  struct Hook {
    Op op;
    std::string name;
    int occurrence;  // counts down to the call it runs before
    std::function<void()> action;
  };

  FileSystem& system_ = SystemFileSystem();
  std::vector<Hook> hooks_;
  std::vector<Call> calls_;
  std::map<File*, std::string> names_;
  std::map<File*, std::int64_t> positions_;
  std::vector<Op> failEvery_;
  std::size_t failCall_ = SIZE_MAX;
  std::size_t failWritesFrom_ = SIZE_MAX;
  std::size_t beforeCall_ = SIZE_MAX;
  std::function<void()> beforeCallAction_;
  SystemReason scriptedReason_ = kNoReason;
  bool listsFileWithoutName_ = false;
  std::string fileWithoutName_;
};

// The number of the first call of op on the named file among calls, from
// the call numbered from on; calls.size() where there is none.
std::size_t IndexOf(const std::vector<ScriptedFileSystem::Call>& calls,
                    ScriptedFileSystem::Op op, const std::string& name,
                    std::size_t from = 0);

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_SCRIPTED_FILE_SYSTEM_H_
