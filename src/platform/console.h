// The console the dialogue talks through: Shift_JIS texts shown in the
// console's character set, typed names shown as typed, and the typed line.
#ifndef TIMESCALE_FIX_PLATFORM_CONSOLE_H_
#define TIMESCALE_FIX_PLATFORM_CONSOLE_H_

#include <atomic>
#include <cstddef>

#include "platform/names.h"

// What the console readers return once standard input has ended.
constexpr int kEndOfInput = -1;

// Prepares standard input and output and decides how console texts reach
// the screen and in which code page typed lines arrive. Call once, before
// anything is written.
void ConsoleStart();

// Writes a Shift_JIS text, converted for a console that shows another
// character set. Stays buffered until the next line end or wait.
void ConsoleWriteText(const char* shiftJis, std::size_t size);

// Writes a file name as it was typed, in the code page it was read in, in
// the console's own character set.
void ConsoleWriteName(const char* name, CodePage codePage);

// Ends the line and flushes, so the user sees it at once.
void ConsoleEndLine();

// The next byte of the typed line, or kEndOfInput. A carriage return right
// before a line feed is part of the one newline, as text mode delivers it.
int ConsoleReadLineByte();

// The code page of the bytes ConsoleReadLineByte returns, as ConsoleStart
// found standard input: on Windows UTF-8 for a console, read as UTF-16; for
// a file or a pipe, whose bytes are kept, the console's input code page, or
// the ANSI one when the process has no console. kSystemCodePage before
// ConsoleStart, and always on POSIX.
CodePage ConsoleLineCodePage();

// Flushes, then waits for one character that is not white space, read
// through a buffer of its own so that characters already taken in for the
// path do not count. Returns at once at the end of input.
void ConsoleWaitForKey();

// Whether standard output is an interactive console, where lines that
// only a watching user needs (a summary, progress) are shown: on Windows a
// console (GetConsoleMode succeeds), on POSIX a terminal (isatty). Files
// and pipes get none of them. Valid after ConsoleStart.
bool ConsoleIsInteractive();

// The window's width in character cells; 0 where it cannot be told, or
// where the system reports it so. Each call asks the console.
int ConsoleWidth();

// Milliseconds of a clock that only goes forward, for pacing redraws.
long long SteadyMilliseconds();

// Writes bytes of a line being redrawn in place (Shift_JIS, as the texts),
// and flushes them to the screen at once.
void ConsoleWriteStatus(const char* shiftJis, std::size_t size);

// Turns on the console's handling of escape sequences where the system has
// it to be asked for: true where that succeeded, and only then may a
// sequence such as the taskbar's progress (OSC 9;4) be written; a console
// without it prints the sequence as text. The console's mode is asked and
// set by the first call alone; later ones give its answer again. Always
// false on POSIX, where no such step exists. The mode is put back when the
// program ends, by exit or by a stop, with the window's title.
bool ConsoleBeginEscapes();

// Stops: the user asking the program to stop while it runs.
//
// On Windows: Ctrl+C, Ctrl+Break, closing the console window, logoff and
// shutdown. On POSIX: SIGINT, SIGTERM and SIGHUP. At the prompt, or while
// the program waits for a key after a rejection, a stop ends the program at
// once. While a file is repaired it only sets StopRequested(): the repair
// brings the file to a safe end, the dialogue says what became of it and
// then calls ExitAsStopped().

// Takes over the system's stop events. Call once, first.
void ConsoleControlStart();

// Set once a stop has come; never cleared.
const std::atomic<bool>& StopRequested();

// Between these two a stop waits for the dialogue; outside them it ends the
// program at once. Each ends the program itself if a stop has come that it
// would otherwise miss.
void BeginDeferringStops();
void EndDeferringStops();

// Flushes standard output and ends the program with the status of the stop
// that came: on POSIX by that signal itself, so that a shell reports 128
// plus its number and a script that ran the program stops too; on Windows
// with STATUS_CONTROL_C_EXIT, as the system's own handler ends a process.
[[noreturn]] void ExitAsStopped();

// Below here: what console.cc shares with console-posix.cc and
// console-win32.cc, not for the dialogue.

// The next byte of a line read through stdin, or kEndOfInput; a CR right
// before a LF is part of the one newline.
int StdinLineByte();

// Whether a typed character is white space, which does not end the wait
// for a key: a byte, or a UTF-16 unit from a console.
bool IsBlankKey(unsigned c);

// For the system's stop handler: records the stop and says whether the
// program is to end at once, as no repair is under way. Async-signal-safe,
// and safe on a thread of its own.
bool TakeStop();

#endif  // TIMESCALE_FIX_PLATFORM_CONSOLE_H_
