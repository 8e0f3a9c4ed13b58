// What the Linux tests that drive the Windows executable through Wine need
// before they can: the executable built, Wine there, and the locale its
// console runs in. A Linux helper.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_WINE_PROGRAM_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_WINE_PROGRAM_H_

#include <string>

// Why the executable cannot be run under Wine in the locale, with what to
// do about it; empty where it can.
std::string WhyWineCannotRun(const char* program, const char* wineRun,
                             const char* locale);

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_WINE_PROGRAM_H_
