// What a stop does, the same on every system; how it arrives and how the
// program ends are in console_control-posix.cc and console_control-win32.cc.
#include "platform/console_control.h"

namespace {

// A POSIX signal handler may only touch lock-free atomics, and a Windows
// handler runs on a thread of its own beside the dialogue.
static_assert(std::atomic<bool>::is_always_lock_free, "a stop flag needs no lock");
static_assert(std::atomic<int>::is_always_lock_free, "the span needs no lock");

enum Span : int {
  kAtOnce,     // a stop ends the program at once
  kDeferring,  // a stop waits for the dialogue
  kEnding,     // a stop's handler is ending the program
};

std::atomic<bool> gStopRequested{false};
std::atomic<int> gSpan{kAtOnce};

}  // namespace

const std::atomic<bool>& StopRequested() { return gStopRequested; }

// The flag is set before the span is read, and the dialogue leaves the span
// before it reads the flag: whichever of the two comes second sees the
// other's step, so a stop is never missed by both.
bool TakeStop() {
  gStopRequested.store(true);
  int atOnce = kAtOnce;
  return gSpan.compare_exchange_strong(atOnce, kEnding);
}

void BeginDeferringStops() {
  int atOnce = kAtOnce;
  // Otherwise a handler is ending the program already.
  if (!gSpan.compare_exchange_strong(atOnce, kDeferring)) ExitAsStopped();
}

void EndDeferringStops() {
  gSpan.store(kAtOnce);
  if (gStopRequested.load()) ExitAsStopped();
}
