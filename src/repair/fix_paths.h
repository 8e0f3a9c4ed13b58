// The three names of one repair, and the copy buffer every repair borrows.
#ifndef TIMESCALE_FIX_REPAIR_FIX_PATHS_H_
#define TIMESCALE_FIX_REPAIR_FIX_PATHS_H_

#include <cstdint>

#include "platform/files.h"

constexpr int kPathCapacity = 512;

// System names, as typed: NUL-terminated bytes in codePage, the code page
// the path entry read them in, which the file system and the console need
// to find and show them. Owned by the dialogue, reused for every file.
struct FixPaths {
  char sourcePath[kPathCapacity];       // the WAV the user dragged in
  char targetPath[kPathCapacity];       // the .m4a to repair
  char workingCopyPath[kPathCapacity];  // full copy of the target meanwhile
  CodePage codePage = kSystemCodePage;
};

// The four-byte words every block of every copy moves through.
constexpr int kCopyBufferWords = 9999;
using CopyBuffer = std::uint32_t[kCopyBufferWords];

#endif  // TIMESCALE_FIX_REPAIR_FIX_PATHS_H_
