// The console on Windows: texts and names through UTF-16 on a console,
// Shift_JIS bytes into files and pipes, the typed line read as UTF-16 on a
// console or through stdin otherwise, and the console's control events.
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/wide_text-win32.h"
#include "timescale-fix-version.h"

namespace {

// Shift_JIS, which the texts are written in.
constexpr UINT kShiftJisCodePage = 932;

// Set when standard output is a console: every text then goes out as UTF-16
// through WriteConsoleW, which the console shows whatever its code page.
// Files and pipes get the Shift_JIS bytes as they stand.
bool gConsoleOutput = false;

// Set when standard input is a console: lines are then read as UTF-16 with
// ReadConsoleW and stored as UTF-8, so that every name is typed as it is.
bool gConsoleInput = false;

// The code page of the lines standard input delivers, as ConsoleStart found
// it; the ANSI one until then.
CodePage gLineCodePage = kSystemCodePage;

bool IsConsole(DWORD standardHandle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

// The line typed on the console, as UTF-8: what one ReadConsoleW gave, and
// how much of it the path entry has taken.
constexpr int kConsoleReadChars = 256;
struct TypedLine {
  // Three UTF-8 bytes per UTF-16 character at most, four per pair.
  char bytes[(kConsoleReadChars + 1) * 3];
  int size;
  int next;
  // A high surrogate at the end of one read waits for its pair.
  wchar_t heldSurrogate;
  bool midLine;  // the last read ended inside a line longer than a read
};
TypedLine gTypedLine;

// One ReadConsoleW into the buffer; false at the end of input. A read that
// Ctrl+C or Ctrl+Break cut short returns nothing with ERROR_OPERATION_ABORTED
// on Windows: that is no end of input (which would show the rejection), so
// it is read again while the control handler ends the program.
bool ReadConsoleKeys(wchar_t* into, DWORD capacity, DWORD* got) {
  for (;;) {
    *got = 0;
    SetLastError(ERROR_SUCCESS);
    if (ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), into, capacity, got,
                     nullptr) &&
        *got > 0) {
      return true;
    }
    if (GetLastError() != ERROR_OPERATION_ABORTED) return false;
  }
}

// Reads the next piece of the console's line; false at the end of input,
// or on a Ctrl+Z at the start of a line, the console's end of input as the
// runtime's text mode has it.
bool ReadConsolePiece() {
  for (;;) {
    wchar_t wide[kConsoleReadChars + 1];
    int length = 0;
    if (gTypedLine.heldSurrogate != 0) {
      wide[length++] = gTypedLine.heldSurrogate;
      gTypedLine.heldSurrogate = 0;
    }
    DWORD got = 0;
    if (!ReadConsoleKeys(wide + length, kConsoleReadChars, &got)) return false;
    if (length == 0 && !gTypedLine.midLine && wide[0] == 0x1A) return false;
    length += static_cast<int>(got);
    if (IS_HIGH_SURROGATE(wide[length - 1])) {
      gTypedLine.heldSurrogate = wide[--length];
      if (length == 0) continue;
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, gTypedLine.bytes,
                                   sizeof gTypedLine.bytes, nullptr, nullptr);
    if (size <= 0) return false;
    gTypedLine.size = size;
    gTypedLine.next = 0;
    gTypedLine.midLine = gTypedLine.bytes[size - 1] != '\n';
    return true;
  }
}

bool TypedByteWaiting() {
  return gTypedLine.next < gTypedLine.size || ReadConsolePiece();
}

int ConsoleLineByte() {
  if (!TypedByteWaiting()) return kEndOfInput;
  int c = static_cast<unsigned char>(gTypedLine.bytes[gTypedLine.next++]);
  // The console ends a line with CR LF: one newline.
  if (c == '\r' && TypedByteWaiting() &&
      gTypedLine.bytes[gTypedLine.next] == '\n') {
    ++gTypedLine.next;
    return '\n';
  }
  return c;
}

// Writes UTF-16 to the console; false unless all of it was written, with
// *anyWritten saying whether some was.
bool WriteWide(const wchar_t* text, int length, bool* anyWritten) {
  *anyWritten = false;
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  while (length > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(console, text, static_cast<DWORD>(length), &written,
                       nullptr) ||
        written == 0) {
      return false;
    }
    *anyWritten = true;
    text += written;
    length -= static_cast<int>(written);
  }
  return true;
}

// Shows bytes of a code page on the console. False, with nothing shown, if
// they do not convert or the console takes none of them; the caller then
// writes the bytes as they are.
bool ShowOnConsole(UINT codePage, const char* bytes, std::size_t size) {
  wchar_t wide[kWideNameCapacity];
  int length = Widen(codePage, bytes, static_cast<int>(size), wide,
                     kWideNameCapacity);
  if (length <= 0 || std::fflush(stdout) != 0) return false;
  bool anyWritten = false;
  return WriteWide(wide, length, &anyWritten) || anyWritten;
}

// Writes a name in another code page to a file or pipe in Shift_JIS, as
// the texts around it are; a character Shift_JIS lacks becomes '?'. False
// if the name does not convert.
bool WriteAsShiftJis(UINT codePage, const char* name, std::size_t size) {
  wchar_t wide[kWideNameCapacity];
  int length = Widen(codePage, name, static_cast<int>(size), wide,
                     kWideNameCapacity);
  if (length <= 0) return false;
  char shiftJis[kWideNameCapacity * 2];
  int converted =
      WideCharToMultiByte(kShiftJisCodePage, WC_NO_BEST_FIT_CHARS, wide, length,
                          shiftJis, sizeof shiftJis, nullptr, nullptr);
  if (converted <= 0) return false;
  std::fwrite(shiftJis, 1, static_cast<std::size_t>(converted), stdout);
  return true;
}

// A double-clicked .exe gets a console window of its own, titled with the
// .exe's path; the tool's own name says better what the window is. A console
// shared with a shell gets its title back at exit.
constexpr wchar_t kTitle[] = L"timescale-fix " TIMESCALE_FIX_VERSION_WIDE;

// Room for any title a shell sets; a longer one is not put back.
constexpr DWORD kTitleCapacity = 1024;
wchar_t gPreviousTitle[kTitleCapacity];

// Set once the saved title is to be put back.
std::atomic<bool> gTitleToRestore{false};
// The output mode before ConsoleBeginEscapes changed it, and whether it is
// to be put back.
DWORD gModeBeforeEscapes = 0;
std::atomic<bool> gModeToRestore{false};

// Gives the console back as the program found it: the window's title and
// the output mode ConsoleBeginEscapes changed. Called at exit and by a
// stop's ending of the process (which skips the exit handlers), once only in
// effect; a second thread that ends the process meanwhile (the main one, its
// read cut short by the Ctrl+C a handler answers) waits until it is done.
void ConsoleEnd() {
  static SRWLOCK givingBack = SRWLOCK_INIT;
  AcquireSRWLockExclusive(&givingBack);
  if (gTitleToRestore.exchange(false)) SetConsoleTitleW(gPreviousTitle);
  if (gModeToRestore.exchange(false)) {
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), gModeBeforeEscapes);
  }
  ReleaseSRWLockExclusive(&givingBack);
}

// ConsoleEnd runs at exit once something is to be given back.
void EndAtExit() {
  static bool registered = false;
  if (!registered) registered = std::atexit(ConsoleEnd) == 0;
}

void ShowToolTitle() {
  DWORD length = GetConsoleTitleW(gPreviousTitle, kTitleCapacity);
  bool saved = length > 0 && length < kTitleCapacity - 1;
  if (SetConsoleTitleW(kTitle) && saved) {
    gTitleToRestore.store(true);
    EndAtExit();
  }
}

}  // namespace

void ConsoleStart() {
  _setmode(_fileno(stdin), _O_TEXT);
  _setmode(_fileno(stdout), _O_TEXT);
  gConsoleInput = IsConsole(STD_INPUT_HANDLE);
  gConsoleOutput = IsConsole(STD_OUTPUT_HANDLE);
  // What `dir /b` or `type` writes into a pipe is in the console's code
  // page; a process without a console has only the ANSI one.
  UINT consoleCodePage = GetConsoleCP();
  gLineCodePage = gConsoleInput          ? CP_UTF8
                  : consoleCodePage != 0 ? consoleCodePage
                                         : GetACP();
  ShowToolTitle();
}

void ConsoleWriteText(const char* shiftJis, std::size_t size) {
  if (gConsoleOutput && ShowOnConsole(kShiftJisCodePage, shiftJis, size)) {
    return;
  }
  std::fwrite(shiftJis, 1, size, stdout);
}

void ConsoleWriteName(const char* name, CodePage nameCodePage) {
  std::size_t size = std::strlen(name);
  UINT codePage = WindowsCodePage(nameCodePage);
  if (gConsoleOutput && ShowOnConsole(codePage, name, size)) return;
  if (!gConsoleOutput && codePage != kShiftJisCodePage &&
      WriteAsShiftJis(codePage, name, size)) {
    return;
  }
  std::fwrite(name, 1, size, stdout);
}

int ConsoleReadLineByte() {
  std::fflush(stdout);
  return gConsoleInput ? ConsoleLineByte() : StdinLineByte();
}

CodePage ConsoleLineCodePage() { return gLineCodePage; }

void ConsoleWaitForKey() {
  std::fflush(stdout);
  if (gConsoleInput) {
    // A read of its own: what the path entry has taken in is not the
    // answer to this wait.
    wchar_t keys[64];
    for (;;) {
      DWORD got = 0;
      if (!ReadConsoleKeys(keys, 64, &got)) return;
      for (DWORD i = 0; i < got; ++i) {
        if (!IsBlankKey(keys[i])) return;
      }
    }
  }
  // Read below the stream: whatever it has buffered already is not the
  // answer to this wait.
  unsigned char waitBuffer[64];
  for (;;) {
    int got = _read(_fileno(stdin), waitBuffer, sizeof waitBuffer);
    if (got <= 0) return;
    for (int i = 0; i < got; ++i) {
      if (!IsBlankKey(waitBuffer[i])) return;
    }
  }
}

bool ConsoleIsInteractive() { return gConsoleOutput; }

int ConsoleWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    return 0;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

long long SteadyMilliseconds() {
  return static_cast<long long>(GetTickCount64());
}

bool ConsoleBeginEscapes() {
  // Asked once: under Wine each question is a call to its server.
  static const bool kTurnedOn = [] {
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!gConsoleOutput || !GetConsoleMode(console, &mode)) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    if (!SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      return false;
    }
    gModeBeforeEscapes = mode;
    gModeToRestore.store(true);
    EndAtExit();
    return true;
  }();
  return kTurnedOn;
}

// Stops: the console's control events, each delivered on a thread of its
// own.
namespace {

// What the system's own handler ends a process with, whatever the event:
// cmd shows it as -1073741510.
constexpr UINT kStoppedExitCode = 0xC000013A;  // STATUS_CONTROL_C_EXIT

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  if (TakeStop()) {
    // ExitProcess skips the exit handlers that give the title back.
    ConsoleEnd();
    ExitProcess(kStoppedExitCode);
  }
  // The dialogue ends the process once the file is at a safe end.
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Returning from a close, logoff or shutdown event ends the process:
  // this thread holds it until the dialogue ends it, or Windows does at
  // its own time limit.
  for (;;) Sleep(INFINITE);
}

}  // namespace

void ConsoleControlStart() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void ExitAsStopped() {
  std::fflush(stdout);
  ConsoleEnd();
  ExitProcess(kStoppedExitCode);
}
