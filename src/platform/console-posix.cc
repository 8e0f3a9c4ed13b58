// The console on POSIX systems: the terminal's character set from the
// locale, the typed line through stdin, and the stop signals.
#include "platform/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
namespace {

// Set when standard output is a terminal that shows another character set
// than Shift_JIS; files and pipes get the bytes as they stand.
iconv_t gTextConverter = reinterpret_cast<iconv_t>(-1);

bool IsShiftJisCharset(const char* charset) {
  static const char* const kNames[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS",
                                       "CP932",     "MS932",     "WINDOWS-31J"};
  for (const char* name : kNames) {
    if (strcasecmp(charset, name) == 0) return true;
  }
  return false;
}

}  // namespace

void ConsoleStart() {
  // The locale's character set is the one names are typed in, and the
  // system's reasons for a failure come in its language.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  if (!isatty(STDOUT_FILENO)) return;
  const char* charset = nl_langinfo(CODESET);
  if (charset == nullptr || IsShiftJisCharset(charset)) return;
  gTextConverter = iconv_open(charset, "CP932");
}

void ConsoleWriteText(const char* shiftJis, std::size_t size) {
  if (gTextConverter != reinterpret_cast<iconv_t>(-1)) {
    // Every text is one short line; four output bytes per input byte is
    // more than any character set needs for it.
    char converted[1024];
    char* in = const_cast<char*>(shiftJis);
    std::size_t inLeft = size;
    char* out = converted;
    std::size_t outLeft = sizeof converted;
    iconv(gTextConverter, nullptr, nullptr, nullptr, nullptr);
    if (size * 4 <= sizeof converted &&
        iconv(gTextConverter, &in, &inLeft, &out, &outLeft) !=
            static_cast<std::size_t>(-1)) {
      std::fwrite(converted, 1, sizeof converted - outLeft, stdout);
      return;
    }
    // A character set that cannot show the text gets the bytes unchanged.
  }
  std::fwrite(shiftJis, 1, size, stdout);
}

// A name is in the locale's character set, which the terminal shows.
void ConsoleWriteName(const char* name, CodePage) { std::fputs(name, stdout); }

int ConsoleReadLineByte() {
  std::fflush(stdout);
  return StdinLineByte();
}

CodePage ConsoleLineCodePage() { return kSystemCodePage; }

void ConsoleWaitForKey() {
  std::fflush(stdout);
  // Read straight from the descriptor: whatever the path entry's stream has
  // buffered already is not the answer to this wait.
  unsigned char waitBuffer[64];
  for (;;) {
    ssize_t got = read(STDIN_FILENO, waitBuffer, sizeof waitBuffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t i = 0; i < got; ++i) {
      if (!IsBlankKey(waitBuffer[i])) return;
    }
  }
}

bool ConsoleIsInteractive() { return isatty(STDOUT_FILENO) == 1; }

int ConsoleWidth() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

long long SteadyMilliseconds() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A terminal has no mode to turn escape sequences on: none is sent.
bool ConsoleBeginEscapes() { return false; }

// Stops: SIGINT (Ctrl+C), SIGTERM and SIGHUP (the terminal closed).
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
