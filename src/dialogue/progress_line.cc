#include "dialogue/progress_line.h"

#include <cstdio>
#include <cstring>

#include "dialogue/console_texts.h"
#include "platform/console.h"

namespace {

// A repair that ends within this long shows no line at all.
constexpr long long kFirstDrawAfterMs = 1000;
// Draws, and questions of the window's width, are this far apart at least.
constexpr long long kRedrawEveryMs = 250;
// The clock is read once this many bytes of a pass are done, and at its
// end: a block is at most 9999 bytes, so about once every hundred blocks.
constexpr std::int64_t kBytesPerClockReading = 1 << 20;
// What a window whose width the system reports as 0 is taken to be.
constexpr int kUntoldWidth = 80;
// The sequences that show the taskbar's progress and hide it again, ended
// by ST rather than BEL (which a console may sound).
constexpr char kTaskbarEnd[] = "\x1b]9;4;0;0\x1b\\";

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
  void Add(const LineBuilder& other) { Add(other.bytes, other.size); }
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
  // The texts are Shift_JIS, where a character takes as many bytes as it
  // takes cells: one for ASCII and half-width katakana, two for the rest.
  int Cells() const { return static_cast<int>(size); }
};

void AddLead(LineBuilder& line, CopyPass pass) {
  switch (pass) {
    case CopyPass::kWorkingCopy: line.Add(kCopyPassLead); return;
    case CopyPass::kCheck: line.Add(kCheckPassLead); return;
    case CopyPass::kRewrite: line.Add(kRewritePassLead); return;
    case CopyPass::kRestore: line.Add(kRestorePassLead); return;
  }
}

}  // namespace

void ProgressLine::Start() {
  startedAt_ = SteadyMilliseconds();
  drawnAt_ = 0;
  widthAskedAt_ = startedAt_;
  width_ = ConsoleWidth();
  total_ = 0;
  done_ = 0;
  doneAtClock_ = 0;
  drawnCells_ = 0;
  taskbarShown_ = false;
}

void ProgressLine::PassBegins(CopyPass pass, std::int64_t totalBytes) {
  pass_ = pass;
  total_ = totalBytes;
  done_ = 0;
  doneAtClock_ = 0;
}

void ProgressLine::BytesDone(std::int64_t doneBytes) {
  done_ = doneBytes;
  if (done_ - doneAtClock_ < kBytesPerClockReading && done_ < total_) return;
  doneAtClock_ = done_;
  long long now = SteadyMilliseconds();
  if (now - startedAt_ < kFirstDrawAfterMs) return;
  if (drawnAt_ != 0 && now - drawnAt_ < kRedrawEveryMs) return;
  drawnAt_ = now;
  Draw(now);
}

void ProgressLine::Draw(long long now) {
  if (total_ <= 0) return;
  if (now - widthAskedAt_ >= kRedrawEveryMs) {
    width_ = ConsoleWidth();
    widthAskedAt_ = now;
  }
  // The cursor never reaches the last column, so that it never wraps to
  // the next line.
  int room = (width_ > 0 ? width_ : kUntoldWidth) - 1;
  if (!escapesAsked_) {
    escapes_ = ConsoleBeginEscapes();
    escapesAsked_ = true;
  }
  std::int64_t done = done_ < total_ ? done_ : total_;
  int percent = static_cast<int>(done * 100 / total_);

  // The line, then shorter forms of it for a narrower window.
  LineBuilder forms[3];
  AddLead(forms[0], pass_);
  forms[0].AddCount(percent);
  forms[0].Add("% (", 3);
  forms[0].AddCount(done);
  forms[0].Add(" / ", 3);
  forms[0].AddCount(total_);
  forms[0].Add(kProgressBytesTail);
  AddLead(forms[1], pass_);
  forms[1].AddCount(percent);
  forms[1].Add("%", 1);
  forms[2].AddCount(percent);
  forms[2].Add("%", 1);
  // The taskbar's progress, where the console takes escape sequences. A
  // console that lets it through, yet counts it as text of the line
  // (Wine's does), keeps it in the cells counted.
  LineBuilder taskbar;
  if (escapes_) {
    char sequence[24];
    int length = std::snprintf(sequence, sizeof sequence,
                               "\x1b]9;4;1;%d\x1b\\", percent);
    if (length > 0) taskbar.Add(sequence, static_cast<std::size_t>(length));
  }

  // The longest text that fits, with the taskbar's progress where there is
  // room for it too; at the least the percentage, cut to the room there is.
  LineBuilder text = forms[2];
  bool withTaskbar = false;
  for (const LineBuilder& form : forms) {
    if (escapes_ && form.Cells() + taskbar.Cells() <= room) {
      text = form;
      withTaskbar = true;
      break;
    }
    if (form.Cells() <= room) {
      text = form;
      break;
    }
  }
  if (text.Cells() > room) text.size = room > 0 ? static_cast<std::size_t>(room) : 0;
  if (text.size == 0) return;

  LineBuilder line;
  line.Add("\r", 1);
  int cells = text.Cells();
  if (withTaskbar) {
    line.Add(taskbar);
    cells += taskbar.Cells();
    taskbarShown_ = true;
  }
  line.Add(text);
  // Blanks over what a longer line drawn before left, within the window.
  int cover = drawnCells_ < room ? drawnCells_ : room;
  for (int i = cells; i < cover; ++i) line.Add(" ", 1);
  ConsoleWriteStatus(line.bytes, line.size);
  if (cells > drawnCells_) drawnCells_ = cells;
}

void ProgressLine::Erase() {
  if (drawnCells_ == 0) return;
  LineBuilder line;
  line.Add("\r", 1);
  // Back to the line's start after it, so that a console that counts it as
  // cells does not count them towards the blanks' width.
  if (taskbarShown_) {
    line.Add(kTaskbarEnd);
    line.Add("\r", 1);
  }
  for (int i = 0; i < drawnCells_; ++i) line.Add(" ", 1);
  line.Add("\r", 1);
  ConsoleWriteStatus(line.bytes, line.size);
  drawnCells_ = 0;
  taskbarShown_ = false;
}
