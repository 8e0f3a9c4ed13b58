// A file system in memory that knows, for every file and folder, what is on
// disk (as of its last sync) and what is only in the cache, and can list the
// disks a power cut would leave at any moment of a run.
//
// It is POSIX-like: a file's bytes are durable after SyncToDisk, and a
// created or removed folder entry only after SyncFolderOf on its folder. (On
// Windows SyncFolderOf does nothing because NTFS journals its metadata; a
// stricter model covers it.) Writes are not buffered: each Write is one
// write of the system.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_POWER_CUT_FILE_SYSTEM_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_POWER_CUT_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

// The files of a disk, by name, as their bytes.
using DiskImage = std::map<std::string, std::string>;

// What a power cut keeps of the writes that were not yet synced.
enum class PowerCutModel {
  // ext4 data=ordered: each file keeps an in-order prefix of its unsynced
  // writes, and each folder an in-order prefix of its unsynced entry
  // changes.
  kOrdered,
  // ext4 writeback, NTFS: each file keeps either its durable bytes, or a new
  // size with any subset of its unsynced 4 KiB blocks, zeros where the data
  // did not arrive; each unsynced entry change persists or not, name by
  // name.
  kWriteback,
};

constexpr std::int64_t kDiskBlockBytes = 4096;

class PowerCutFileSystem : public FileSystem {
 public:
  // A disk that holds these files, all durable. Names are split into folder
  // and entry at the last '/'; a bare name lies in the folder ".".
  explicit PowerCutFileSystem(const DiskImage& disk);
  ~PowerCutFileSystem() override;

  // Runs before every call (which is then recorded), so that a test can
  // take the power-cut states at each point of a run.
  void BeforeEveryCall(std::function<void()> action) {
    beforeCall_ = std::move(action);
  }
  // Every call so far, in order: its name and the file's.
  const std::vector<std::string>& calls() const { return calls_; }
  // How many calls so far changed what is on disk or in the cache; the
  // power-cut states change only when this does.
  std::size_t changes() const { return changes_; }

  // The files as a program sees them now.
  DiskImage Current() const;

  // Adds to *into every disk a power cut now could leave under the model.
  // The enumeration is bounded: per file at most kMaxSizes sizes, and per
  // size every subset of its unsynced blocks where there are at most
  // kMaxFullSubsetBlocks of them (a fixed sample otherwise); per moment at
  // most kMaxImages combinations of the files' states.
  void PowerCutImages(PowerCutModel model, std::set<DiskImage>* into) const;

  static constexpr std::size_t kMaxSizes = 6;
  static constexpr std::size_t kMaxFullSubsetBlocks = 8;
  static constexpr std::size_t kMaxImages = 20000;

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
  // One run at a time: nothing to lock. A held file is the file under its
  // name when it was held, read and written through what was opened.
  Holding Hold(const char* name, HoldPurpose purpose) override;
  Made CreateHeld(const char* name) override;
  NameCheck NameLeadsTo(const char* name, File* file) override;
  Done Stamp(File* file, FileStamp* stamp) override;
  Done Truncate(File* file) override;
  // Its reads are of what it was given, synced: the same.
  Done ReadFromDisk(File*) override { return kDone; }
  void ReadAfresh(File*) override {}
  Done RemoveHeld(const char* name, File* file) override;

 private:
  // One change to a file since its last sync: a truncation to empty, or
  // bytes written at an offset.
  struct Change {
    bool truncate;
    std::int64_t offset;
    std::string bytes;
  };
  struct Node {
    std::string durable;
    std::string current;
    std::vector<Change> pending;
    std::int64_t changes = 0;  // its times: how often its bytes changed
  };
  // An entry created (node >= 0) or removed (node -1) since its folder was
  // last synced.
  struct EntryChange {
    std::string name;
    int node;
  };
  struct OpenFile {
    int node;
    std::int64_t position;
  };

  void Called(const char* op, const std::string& name);
  std::string NameOf(File* file) const;
  File* Open(int node);
  OpenFile* OpenOf(File* file) const;
  int NewNode();
  // The bytes a power cut may leave of one file, under the model.
  std::vector<std::string> NodeStates(int node, PowerCutModel model) const;
  // The entry each name may have after a power cut: a list of node numbers
  // (-1 for no entry), per name.
  std::vector<std::pair<std::string, std::vector<int>>> EntryStates(
      PowerCutModel model) const;

  std::vector<Node> nodes_;
  std::map<std::string, int> durableEntries_;
  std::map<std::string, int> entries_;
  std::vector<EntryChange> pendingEntries_;
  std::vector<std::unique_ptr<OpenFile>> open_;
  std::function<void()> beforeCall_;
  std::vector<std::string> calls_;
  std::size_t changes_ = 0;
};

// The folder part of a name, as the fake splits it: "." for a bare name.
std::string FolderOfName(const std::string& name);

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_POWER_CUT_FILE_SYSTEM_H_
