// The console the dialogue talks through: Shift_JIS texts shown in the
// console's character set, typed names shown as typed, and the typed line.
#ifndef TIMESCALE_FIX_PLATFORM_CONSOLE_H_
#define TIMESCALE_FIX_PLATFORM_CONSOLE_H_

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
// false on POSIX, where no such step exists. ConsoleEnd puts the mode back.
bool ConsoleBeginEscapes();

// Gives the console back as the program found it: on Windows, the window's
// title and the output mode ConsoleBeginEscapes changed. Called at exit,
// and by a stop's ending of the process, which skips the exit handlers;
// safe on a thread of its own, and once only in effect. Writes nothing to
// standard output.
void ConsoleEnd();

#endif  // TIMESCALE_FIX_PLATFORM_CONSOLE_H_
