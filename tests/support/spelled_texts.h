// The session's texts as a user reads them, spelled in the tests as UTF-8
// text and converted to the Shift_JIS bytes the program writes, so that an
// end-to-end test checks the program's bytes against words of its own.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_SPELLED_TEXTS_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_SPELLED_TEXTS_H_

#include <string>

// UTF-8 text as Shift_JIS bytes (code page 932), through the system's own
// converter.
std::string Utf8ToShiftJis(const std::string& utf8);

// The texts as UTF-8.
extern const char kPromptText[];
extern const char kProcessingText[];
extern const char kCompletionText[];
extern const char kRejectionText[];

// The banner and its empty line, each line ended by newline.
std::string SpelledBanner(const std::string& newline);

// A session's lines as the program writes them to a file: Shift_JIS, every
// line ended by newline. A cycle that repaired its file; the prompt; the
// prompt and the rejection at the end.
std::string SpelledRepairedCycle(const std::string& newline);
std::string SpelledPrompt(const std::string& newline);
std::string SpelledSessionEnd(const std::string& newline);

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_SPELLED_TEXTS_H_
