#include "dialogue/progress_line.h"

#include <cstdio>
#include <cstring>

#include "dialogue/console_texts.h"
#include "platform/console.h"

namespace {

// A repair that ends within this long shows no line at all.
constexpr long long kFirstDrawAfterMs = 1000;
constexpr long long kRedrawEveryMs = 250;
// The clock is read once every this many writes: a block is at most 9999
// bytes, so still every 320 KB or so.
constexpr int kReportsPerClockReading = 32;
// The sequence that hides the taskbar's progress again, and its bytes, for
// a console that counts them as cells.
constexpr char kTaskbarEnd[] = "\x1b]9;4;0;0\x1b\\";
constexpr int kTaskbarEndCells = sizeof kTaskbarEnd - 1;

// Appends bytes to a line being built, within its capacity.
struct LineBuilder {
  char bytes[192];
  std::size_t size = 0;

  void Add(const char* text, std::size_t length) {
    if (size + length > sizeof bytes) return;
    std::memcpy(bytes + size, text, length);
    size += length;
  }
  template <std::size_t N>
  void Add(const char (&text)[N]) {
    Add(text, N - 1);
  }
  // A count with a comma between each group of three digits.
  void AddCount(std::int64_t value) {
    char digits[32];
    int length = std::snprintf(digits, sizeof digits, "%lld",
                               static_cast<long long>(value));
    if (length <= 0) return;
    for (int i = 0; i < length; ++i) {
      if (i > 0 && (length - i) % 3 == 0) Add(",", 1);
      Add(digits + i, 1);
    }
  }
};

}  // namespace

void ProgressLine::Start() {
  startedAt_ = SteadyMilliseconds();
  drawnAt_ = 0;
  reportsSinceClock_ = 0;
  drawnCells_ = 0;
}

void ProgressLine::Report(std::int64_t done, std::int64_t total) {
  if (++reportsSinceClock_ < kReportsPerClockReading) return;
  reportsSinceClock_ = 0;
  long long now = SteadyMilliseconds();
  if (now - startedAt_ < kFirstDrawAfterMs) return;
  if (drawnCells_ > 0 && now - drawnAt_ < kRedrawEveryMs) return;
  drawnAt_ = now;
  Draw(done, total);
}

void ProgressLine::Draw(std::int64_t done, std::int64_t total) {
  if (total <= 0) return;
  if (done > total) done = total;
  int percent = static_cast<int>(done * 100 / total);
  if (drawnCells_ == 0) escapes_ = ConsoleBeginEscapes();
  LineBuilder line;
  line.Add("\r", 1);
  // The taskbar's progress first, ended by ST rather than BEL (which a
  // console may sound). A console that lets it through, yet counts it as
  // text of the line (Wine's does), keeps it in the cells counted below.
  if (escapes_) {
    char taskbar[24];
    int length = std::snprintf(taskbar, sizeof taskbar, "\x1b]9;4;1;%d\x1b\\",
                               percent);
    if (length > 0) line.Add(taskbar, static_cast<std::size_t>(length));
  }
  line.Add(kProgressLead);
  line.AddCount(percent);
  line.Add("% (", 3);
  line.AddCount(done);
  line.Add(" / ", 3);
  line.AddCount(total);
  line.Add(kProgressBytesTail);
  // The texts are Shift_JIS, where a character takes as many bytes as it
  // takes cells: one for ASCII and half-width katakana, two for the rest.
  int cells = static_cast<int>(line.size) - 1;
  int width = ConsoleWidth();
  // Shorter than the window, so that the cursor never wraps to the next
  // line; a window too narrow for it gets none.
  if (width <= 0 || cells + kTaskbarEndCells >= width) return;
  // Blanks over what a longer line drawn before left.
  for (int i = cells; i < drawnCells_; ++i) line.Add(" ", 1);
  ConsoleWriteStatus(line.bytes, line.size);
  if (cells > drawnCells_) drawnCells_ = cells;
}

void ProgressLine::Erase() {
  if (drawnCells_ == 0) return;
  LineBuilder line;
  line.Add("\r", 1);
  int cells = drawnCells_;
  if (escapes_) {
    line.Add(kTaskbarEnd);
    cells += kTaskbarEndCells;
  }
  for (int i = 0; i < cells; ++i) line.Add(" ", 1);
  line.Add("\r", 1);
  ConsoleWriteStatus(line.bytes, line.size);
  if (escapes_) ConsoleEndEscapes();
  escapes_ = false;
  drawnCells_ = 0;
}

Opened ProgressFiles::OpenForReading(const char* name) {
  return files_.OpenForReading(name);
}

Done ProgressFiles::Seek(File* file, std::int64_t offset) {
  return files_.Seek(file, offset);
}

Done ProgressFiles::SeekToEnd(File* file, std::int64_t* size) {
  Done measured = files_.SeekToEnd(file, size);
  if (measured && file == target_ && total_ == 0) total_ = 2 * *size;
  return measured;
}

Got ProgressFiles::Read(File* file, void* into, std::size_t size) {
  return files_.Read(file, into, size);
}

Done ProgressFiles::Write(File* file, const void* from, std::size_t size) {
  Done written = files_.Write(file, from, size);
  if (written && file != nullptr &&
      (file == workingCopy_ || file == target_)) {
    done_ += static_cast<std::int64_t>(size);
    line_.Report(done_, total_);
  }
  return written;
}

Done ProgressFiles::SyncToDisk(File* file) { return files_.SyncToDisk(file); }

Done ProgressFiles::Close(File* file) {
  // A closed file's place may be taken by the next one opened.
  if (file == target_) target_ = nullptr;
  if (file == workingCopy_) workingCopy_ = nullptr;
  return files_.Close(file);
}

EntryKind ProgressFiles::Inspect(const char* name) {
  return files_.Inspect(name);
}

Done ProgressFiles::SyncFolderOf(const char* name) {
  return files_.SyncFolderOf(name);
}

Done ProgressFiles::ListFolder(const char* folder, FolderEntryVisitor visit,
                               void* context) {
  return files_.ListFolder(folder, visit, context);
}

Holding ProgressFiles::Hold(const char* name, HoldPurpose purpose) {
  Holding holding = files_.Hold(name, purpose);
  if (holding.file != nullptr && purpose == HoldPurpose::kTarget &&
      std::strcmp(name, paths_.targetPath) == 0) {
    target_ = holding.file;
  }
  return holding;
}

Made ProgressFiles::CreateHeld(const char* name) {
  // The working copy's writes are the first half of the progress.
  Made made = files_.CreateHeld(name);
  if (made.file != nullptr && std::strcmp(name, paths_.workingCopyPath) == 0) {
    workingCopy_ = made.file;
  }
  return made;
}

NameCheck ProgressFiles::NameLeadsTo(const char* name, File* file) {
  return files_.NameLeadsTo(name, file);
}

Done ProgressFiles::Stamp(File* file, FileStamp* stamp) {
  return files_.Stamp(file, stamp);
}

Done ProgressFiles::Truncate(File* file) { return files_.Truncate(file); }

Done ProgressFiles::ReadFromDisk(File* file) { return files_.ReadFromDisk(file); }

void ProgressFiles::ReadAfresh(File* file) { files_.ReadAfresh(file); }

Done ProgressFiles::RemoveHeld(const char* name, File* file) {
  if (file == target_) target_ = nullptr;
  if (file == workingCopy_) workingCopy_ = nullptr;
  return files_.RemoveHeld(name, file);
}

bool ProgressFiles::DeletedFilesLinger() { return files_.DeletedFilesLinger(); }
