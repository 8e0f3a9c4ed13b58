// Console control: the user asking the program to stop while it runs.
//
// On Windows: Ctrl+C, Ctrl+Break, closing the console window, logoff and
// shutdown. On POSIX: SIGINT, SIGTERM and SIGHUP. At the prompt, or while
// the program waits for a key after a rejection, a stop ends the program at
// once. While a file is repaired it only sets StopRequested(): the repair
// brings the file to a safe end, the dialogue says what became of it and
// then calls ExitAsStopped().
#ifndef TIMESCALE_FIX_PLATFORM_CONSOLE_CONTROL_H_
#define TIMESCALE_FIX_PLATFORM_CONSOLE_CONTROL_H_

#include <atomic>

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

// For the system's handler, in console_control-*.cc: records the stop and
// says whether the program is to end at once, as no repair is under way.
// Async-signal-safe, and safe on a thread of its own.
bool TakeStop();

#endif  // TIMESCALE_FIX_PLATFORM_CONSOLE_CONTROL_H_
