// Stops on Windows: the console's control events, each delivered on a
// thread of its own.
#include "platform/console_control.h"

#include <windows.h>

#include <cstdio>

#include "platform/console.h"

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
