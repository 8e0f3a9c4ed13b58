// The progress line of a long repair on an interactive console, fed by the
// repair's own loops (repair/ladder_copy.h) block by block.
#ifndef TIMESCALE_FIX_DIALOGUE_PROGRESS_LINE_H_
#define TIMESCALE_FIX_DIALOGUE_PROGRESS_LINE_H_

#include <cstdint>

#include "repair/ladder_copy.h"

// One line under the processing message: which pass of the repair is under
// way, and how far it has come through the file, its total the file's own
// size. Drawn only once a repair has taken about a second, redrawn at most
// four times a second, overwritten in place with a carriage return and
// erased before the result line, so that the screen ends as it does
// without it. Always shorter than the window is wide: in a narrow window
// it is shortened, never left out. The window's width is asked when a
// repair starts and again at most four times a second; one the system
// reports as 0 counts as 80 columns.
class ProgressLine final : public CopyWatcher {
 public:
  // A repair starts now.
  void Start();
  void PassBegins(CopyPass pass, std::int64_t totalBytes) override;
  void BytesDone(std::int64_t doneBytes) override;
  // Erases the line, if it was drawn.
  void Erase();

 private:
  void Draw(long long now);

  long long startedAt_ = 0;
  long long drawnAt_ = 0;  // when a draw was last tried; 0 before the first
  long long widthAskedAt_ = 0;
  int width_ = 0;
  CopyPass pass_ = CopyPass::kWorkingCopy;
  std::int64_t total_ = 0;  // 0 while no pass is under way
  std::int64_t done_ = 0;
  std::int64_t doneAtClock_ = 0;  // done_ when the clock was last read
  int drawnCells_ = 0;  // 0 while nothing is drawn
  bool taskbarShown_ = false;
  // The console's answer to escape sequences, asked for once in the
  // program's life, when the line is first drawn.
  bool escapesAsked_ = false;
  bool escapes_ = false;
};

#endif  // TIMESCALE_FIX_DIALOGUE_PROGRESS_LINE_H_
