// The part of the console that standard C makes the same on every system:
// line ends, through stdout in text mode, a typed line through stdin, and
// which keys are blanks.
#include "platform/console-stdio.h"

#include <cstdio>

#include "platform/console.h"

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
