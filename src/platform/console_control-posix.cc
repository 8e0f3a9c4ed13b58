// Stops on POSIX: SIGINT (Ctrl+C), SIGTERM and SIGHUP (the terminal closed).
#include "platform/console_control.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first stop's signal, which the program ends by.
volatile sig_atomic_t gStopSignal = 0;

// Ends the program by the signal itself, with the system's own action for
// it. Async-signal-safe.
[[noreturn]] void EndBySignal(int signalNumber) {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signalNumber, &fallback, nullptr);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

void OnStopSignal(int signalNumber) {
  if (gStopSignal == 0) gStopSignal = signalNumber;
  // At the prompt or the wait for a key nothing is open for writing: the
  // read there is left as it is, never restarted.
  if (TakeStop()) EndBySignal(gStopSignal);
}

}  // namespace

void ConsoleControlStart() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  // One stop at a time; a second one while the first is handled waits.
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kStopSignals) sigaddset(&action.sa_mask, signalNumber);
  // A repair goes on after the handler: a call it interrupted is restarted,
  // not failed with EINTR, which a write to the console would take for an
  // error.
  action.sa_flags = SA_RESTART;
  for (int signalNumber : kStopSignals) {
    struct sigaction previous;
    // A signal ignored on entry (nohup, a background job) stays ignored.
    if (sigaction(signalNumber, nullptr, &previous) == 0 &&
        previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signalNumber, &action, nullptr);
  }
}

void ExitAsStopped() {
  std::fflush(stdout);
  EndBySignal(gStopSignal != 0 ? gStopSignal : SIGINT);
}
