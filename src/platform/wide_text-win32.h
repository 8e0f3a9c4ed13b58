// Names and texts as UTF-16, which the Windows console and file functions
// take whatever the code page: shared by console-win32.cc, names-win32.cc
// and files-win32.cc, and seen by nothing outside src/platform/.
#ifndef TIMESCALE_FIX_PLATFORM_WIDE_TEXT_WIN32_H_
#define TIMESCALE_FIX_PLATFORM_WIDE_TEXT_WIN32_H_

#include <windows.h>

#include "platform/names.h"

// A typed name is kept in at most 1535 bytes (three UTF-8 bytes for each
// byte it takes in the console's code page), and takes at most 509 bytes in
// that code page, never more UTF-16 characters.
constexpr int kNameByteCapacity = 1536;
constexpr int kWideNameCapacity = 1024;

// The code page itself: kSystemCodePage is the ANSI one.
UINT WindowsCodePage(CodePage codePage);

// Converts bytes in a code page to UTF-16 in a buffer of the caller's;
// returns the number of characters, 0 if they do not fit or do not convert.
int Widen(UINT codePage, const char* bytes, int size, wchar_t* wide,
          int capacity);

// Converts UTF-16 to bytes in a code page, exactly, into a buffer of the
// caller's, with a NUL after them: the bytes, or -1 where they do not fit
// or a character has no exact form there. A best fit (a yen sign for a
// backslash) would name another file, and UTF-8 takes no half of a
// surrogate pair.
int NarrowExactly(UINT codePage, const wchar_t* wide, int length, char* into,
                  int capacity);

// The UTF-16 name the file functions are given for a name in a code page:
// as typed, so that a name outside the ANSI code page is found, and a long
// one in its \\?\ form. False if it does not convert.
bool WideName(const char* name, CodePage codePage,
              wchar_t (&wide)[kWideNameCapacity]);

#endif  // TIMESCALE_FIX_PLATFORM_WIDE_TEXT_WIN32_H_
