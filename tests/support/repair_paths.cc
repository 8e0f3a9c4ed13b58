/*
 * Builds a repair's names from a typed WAV: DeriveNames runs last, once the source path and code
 * page are set.
 */
#include "support/repair_paths.h"

#include <cstring>

#include "dialogue/path_entry.h"

FixPaths PathsFor(const std::string& typedWav, CodePage codePage) {
  FixPaths paths;
  std::strcpy(paths.sourcePath, typedWav.c_str());
  paths.codePage = codePage;
  DeriveNames(paths);
  return paths;
}

std::string WorkingCopyOf(const std::string& typedWav, CodePage codePage) {
  return PathsFor(typedWav, codePage).workingCopyPath;
}
