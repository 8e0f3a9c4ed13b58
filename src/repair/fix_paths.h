// The three names of one repair, and how a stored name becomes a system name.
#ifndef TIMESCALE_FIX_REPAIR_FIX_PATHS_H_
#define TIMESCALE_FIX_REPAIR_FIX_PATHS_H_

#include <cstdint>

// A stored path takes at most 509 bytes in the console's code page; kept as
// UTF-8 (a console's line) each of those can be three (a half-width katakana
// is one byte at code page 932).
constexpr int kPathCapacity = 1536;

// Names as the path entry stores them: NUL-terminated bytes in the console's
// code page, every backslash doubled. Owned by the dialogue, reused for
// every file.
struct FixPaths {
  char sourcePath[kPathCapacity];       // the WAV the user dragged in
  char targetPath[kPathCapacity];       // the .m4a to repair
  char workingCopyPath[kPathCapacity];  // full copy of the target meanwhile
};

// The four-byte words every block of every copy moves through.
constexpr int kCopyBufferWords = 9999;
using CopyBuffer = std::uint32_t[kCopyBufferWords];

// Turns a stored name back into the name the system knows: each doubled
// backslash becomes one again, the exact inverse of the path entry's
// doubling. A name with a real backslash in it, or a Shift_JIS character
// whose second byte is 0x5C, is found as typed.
void SystemName(const char* stored, char (&system)[kPathCapacity]);

#endif  // TIMESCALE_FIX_REPAIR_FIX_PATHS_H_
