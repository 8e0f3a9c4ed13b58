// The three names of one repair, and how a stored name becomes a system name.
#ifndef TIMESCALE_FIX_REPAIR_FIX_PATHS_H_
#define TIMESCALE_FIX_REPAIR_FIX_PATHS_H_

#include <cstdint>

constexpr int kPathCapacity = 512;

// Names as the path entry stores them: NUL-terminated bytes in the console's
// code page, every backslash doubled. Owned by the dialogue, reused for
// every file.
struct FixPaths {
  char sourcePath[kPathCapacity];       // the WAV the user dragged in
  char targetPath[kPathCapacity];       // the .m4a to repair
  char workingCopyPath[kPathCapacity];  // full copy of the target meanwhile
};

// The four-byte words every block of every copy moves through: 39,996
// bytes, of which one block uses at most its first 9999 (the ladder's
// largest rung). The rest is not waste: the left-over check compares a block
// of each file side by side in its two halves, and the layout check reads
// the head into it. One fixed buffer, lent by the dialogue, so the repair
// allocates nothing per file or block; resizing it changes the comparison's
// blocks and so the calls the crash test counts.
constexpr int kCopyBufferWords = 9999;
using CopyBuffer = std::uint32_t[kCopyBufferWords];

// Turns a stored name back into the name the system knows: each doubled
// backslash becomes one again, the exact inverse of the path entry's
// doubling. A name with a real backslash in it, or a Shift_JIS character
// whose second byte is 0x5C, is found as typed.
void SystemName(const char* stored, char (&system)[kPathCapacity]);

#endif  // TIMESCALE_FIX_REPAIR_FIX_PATHS_H_
