// The part of the console that standard C makes the same on every system:
// line ends, through stdout in text mode.
#include <cstdio>

#include "platform/platform.h"

void ConsoleEndLine() {
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
