// The console window's title while the tool runs.
#ifndef TIMESCALE_FIX_PLATFORM_CONSOLE_TITLE_WIN32_H_
#define TIMESCALE_FIX_PLATFORM_CONSOLE_TITLE_WIN32_H_

// The tool's name and version, kTitle, becomes the console's title; the
// title it had comes back when the program exits. Writes nothing to
// standard output; without a console it does nothing.
void ShowToolTitle();

#endif  // TIMESCALE_FIX_PLATFORM_CONSOLE_TITLE_WIN32_H_
