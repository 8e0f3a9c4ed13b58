// What a terminal ends up showing for the bytes a program wrote to it,
// where a line drawn and overwritten in place (a progress line) leaves no
// trace; and every character written, as text, where nothing is
// overwritten. POSIX only, with the pseudo-terminal.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_SCREEN_TEXT_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_SCREEN_TEXT_H_

#include <string>
#include <vector>

// The lines a terminal ends up showing for these bytes: a carriage return
// goes back to the line's start and what follows overwrites it, a line feed
// starts the next line; escape sequences are left out (a cursor move right
// as that many blanks, as the Windows console under Wine writes a run of
// blanks, a move left, and an erase to the end of the line). Each line
// without its trailing blanks. A character is one position: what is
// compared is the text, not its width.
std::vector<std::string> ScreenLines(const std::string& raw);

// The same lines, each ended by "\n" but the last.
std::string ScreenText(const std::string& raw);

// Every character the bytes wrote, as text, where nothing is overwritten:
// escape sequences left out (a cursor move right as that many blanks, a
// window title dropped), carriage returns dropped, so that every line end
// is one "\n". Read up to a sequence that is cut off. For the Windows
// console under Wine, whose UTF-8 the screen shows.
std::string ShownText(const std::string& raw);

// How many times part stands in text, overlapping ones counted.
int Count(const std::string& text, const std::string& part);

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_SCREEN_TEXT_H_
