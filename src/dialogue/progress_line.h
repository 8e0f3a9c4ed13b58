// The progress line of a long repair on an interactive console, and the
// file system that feeds it by watching the repair's writes.
#ifndef TIMESCALE_FIX_DIALOGUE_PROGRESS_LINE_H_
#define TIMESCALE_FIX_DIALOGUE_PROGRESS_LINE_H_

#include <cstdint>

#include "platform/files.h"
#include "repair/fix_paths.h"

// One line under the processing message, drawn only once a repair has
// taken about a second, redrawn at most four times a second, overwritten
// in place with a carriage return and erased before the result line, so
// that the screen ends as it does without it. Always shorter than the
// window is wide.
class ProgressLine {
 public:
  // A repair starts now.
  void Start();
  // done of total bytes are written.
  void Report(std::int64_t done, std::int64_t total);
  // Erases the line, if it was drawn.
  void Erase();

 private:
  void Draw(std::int64_t done, std::int64_t total);

  long long startedAt_ = 0;
  long long drawnAt_ = 0;
  int reportsSinceClock_ = 0;
  int drawnCells_ = 0;  // 0 while nothing is drawn
  bool escapes_ = false;
};

// The system's file system, passing every call through, that counts the
// bytes the repair writes into the working copy and into the target: the
// copy and the rewrite, twice the target's size in all, which it takes
// from the repair's own measuring of the target.
class ProgressFiles final : public FileSystem {
 public:
  ProgressFiles(FileSystem& files, const FixPaths& paths, ProgressLine& line)
      : files_(files), paths_(paths), line_(line) {}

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
  FileSystem& files_;
  const FixPaths& paths_;
  ProgressLine& line_;
  File* target_ = nullptr;       // the target, held
  File* workingCopy_ = nullptr;  // held
  std::int64_t total_ = 0;
  std::int64_t done_ = 0;
};

#endif  // TIMESCALE_FIX_DIALOGUE_PROGRESS_LINE_H_
