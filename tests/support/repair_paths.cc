/*
 * Builds the paths of a repair by storing the typed WAV name and letting DeriveNames work out the
 * rest, and offers shorter RepairTarget calls that supply a stop flag which stays false.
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

namespace {
const std::atomic<bool> kNeverStopped{false};
}  // namespace

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer) {
  return RepairTarget(paths, copyBuffer, kNeverStopped);
}

RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          FileSystem& fileSystem) {
  return RepairTarget(paths, copyBuffer, fileSystem, kNeverStopped);
}

void DoubledForm(const char* name, char (&doubled)[kPathCapacity]) {
  int length = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    int width = *c == '\\' ? 2 : 1;
    // Keeps room for the terminator and never splits a pair: with a capacity of 8 and 6 characters
    // stored, a letter still fits but a backslash ends the copy.
    if (length + width >= kPathCapacity) break;
    for (int i = 0; i < width; ++i) doubled[length++] = *c;
  }
  doubled[length] = '\0';
}
