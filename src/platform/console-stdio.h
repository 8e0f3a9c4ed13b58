// What both systems' consoles share below console.h.
#ifndef TIMESCALE_FIX_PLATFORM_CONSOLE_STDIO_H_
#define TIMESCALE_FIX_PLATFORM_CONSOLE_STDIO_H_

// The next byte of a line read through stdin, or kEndOfInput; a CR right
// before a LF is part of the one newline.
int StdinLineByte();

// Whether a typed character is white space, which does not end the wait
// for a key: a byte, or a UTF-16 unit from a console.
bool IsBlankKey(unsigned c);

#endif  // TIMESCALE_FIX_PLATFORM_CONSOLE_STDIO_H_
