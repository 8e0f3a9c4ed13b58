// The part of the console that is the same on every system: line ends,
// through stdout in text mode, a typed line through stdin, which keys are
// blanks, and what a stop does. How a stop arrives and how the program ends
// are in console-posix.cc and console-win32.cc.
#include "platform/console.h"

#include <cstdio>

void ConsoleEndLine() {
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int StdinLineByte() {
  // Windows text mode has folded CR LF already; elsewhere, and for a CR
  // that text mode left, a CR right before a LF is folded here.
  int c = std::getc(stdin);
  if (c == EOF) return kEndOfInput;
  if (c == '\r') {
    int next = std::getc(stdin);
    if (next == '\n') return '\n';
    if (next != EOF) std::ungetc(next, stdin);
  }
  return c;
}

bool IsBlankKey(unsigned c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

void ConsoleWriteStatus(const char* shiftJis, std::size_t size) {
  ConsoleWriteText(shiftJis, size);
  std::fflush(stdout);
}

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
