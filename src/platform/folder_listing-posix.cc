// A folder's entries on POSIX systems: their names are bytes in the
// locale's character set already.
#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "platform/file_seam.h"

bool SeamListFolder(const char* folder, CodePage, FolderEntryVisitor visit,
                    void* context) {
  DIR* listing = opendir(folder[0] == '\0' ? "." : folder);
  if (listing == nullptr) return false;
  bool whole = true;
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(listing);
    if (entry == nullptr) {
      whole = errno == 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    if (!visit(entry->d_name, context)) break;
  }
  // The failed read's errno outlives the close.
  int error = errno;
  bool closed = closedir(listing) == 0;
  if (closed) errno = error;
  return closed && whole;
}
