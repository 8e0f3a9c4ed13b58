// Files a refusal names besides the three of the repair.
#ifndef TIMESCALE_FIX_REPAIR_NAMED_FILES_H_
#define TIMESCALE_FIX_REPAIR_NAMED_FILES_H_

#include "repair/fix_paths.h"

// A refusal names at most this many; where there are more, it says so.
constexpr int kMostNamedFiles = 4;

// System names, as the repair found them: the .m4a files a left-over
// working copy may belong to, or the working copies found beside a target
// cut short.
struct NamedFiles {
  char names[kMostNamedFiles][kPathCapacity];
  int count;
  bool more;  // more were found than are named
};

// Adds the name, made of folder (its first folderBytes bytes) and entry;
// false where it does not fit a name, which is then counted as more.
bool AddNamedFile(NamedFiles* files, const char* folder, int folderBytes,
                  const char* entry);

#endif  // TIMESCALE_FIX_REPAIR_NAMED_FILES_H_
