// The three names of one repair, and the copy buffer every repair borrows.
#ifndef TIMESCALE_FIX_REPAIR_FIX_PATHS_H_
#define TIMESCALE_FIX_REPAIR_FIX_PATHS_H_

#include <cstdint>

#include "platform/files.h"

// A stored path takes at most 509 bytes in the console's code page; kept as
// UTF-8 (a console's line) each of those can be three (a half-width katakana
// is one byte at code page 932).
constexpr int kPathCapacity = 1536;

// System names, as typed: NUL-terminated bytes in codePage, the code page
// the path entry read them in, which the file system and the console need
// to find and show them. Owned by the dialogue, reused for every file.
struct FixPaths {
  char sourcePath[kPathCapacity];       // the WAV the user dragged in
  char targetPath[kPathCapacity];       // the .m4a to repair
  char workingCopyPath[kPathCapacity];  // full copy of the target meanwhile
  CodePage codePage = kSystemCodePage;
};

// The four-byte words every block of every copy moves through: 39,996
// bytes, of which one block uses at most its first 9999 (the ladder's
// largest rung). The rest is not waste: the left-over check compares a block
// of each file side by side in its two halves, and the layout check reads
// the head into it. One fixed buffer, lent by the dialogue, so the repair
// allocates nothing per file or block. Its size is part of the fixed I/O
// pattern (docs/design.md, "The fixed I/O pattern").
constexpr int kCopyBufferWords = 9999;
using CopyBuffer = std::uint32_t[kCopyBufferWords];

#endif  // TIMESCALE_FIX_REPAIR_FIX_PATHS_H_
