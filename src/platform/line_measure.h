// How long a typed line is, counted in the console's code page.
//
// The line limits were set for the console's code page, where a Japanese
// character is two bytes; a console's line is kept as UTF-8, three bytes a
// character. Measured so, a path typed on a console fits where the same
// path piped in fits.
#ifndef TIMESCALE_FIX_PLATFORM_LINE_MEASURE_H_
#define TIMESCALE_FIX_PLATFORM_LINE_MEASURE_H_

// The bytes these kept bytes take in the console's code page, a character
// that code page lacks counting as the bytes it is kept in. On POSIX, and
// wherever a line is kept in the console's own code page (piped in), the
// bytes as kept.
int MeasuredLineBytes(const char* kept, int length);

#ifdef _WIN32
// The same for bytes kept in one code page, measured in another (0 for the
// ANSI code page). Bytes that are no character of the kept code page count
// one each.
int MeasureInCodePage(const char* kept, int length, unsigned int keptCodePage,
                      unsigned int measureCodePage);
#endif

#endif  // TIMESCALE_FIX_PLATFORM_LINE_MEASURE_H_
