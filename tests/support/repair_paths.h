// The names a repair gets for a WAV, as the path entry derives them, for
// tests that call the repair directly.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_REPAIR_PATHS_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_REPAIR_PATHS_H_

#include <string>

#include "platform/files.h"
#include "platform/names.h"
#include "repair/fix_paths.h"
#include "repair/repair_job.h"

// The names the path entry stores for a WAV typed as given, in codePage:
// the WAV, its .m4a and its working copy.
FixPaths PathsFor(const std::string& typedWav,
                  CodePage codePage = kSystemCodePage);

// The working copy's name for a WAV typed as given, by the program's own
// rule, which working_copy_name_test and path_entry_test pin: son.zera for
// song.wav, music/son.zera for music/song.wav. For the tests of what a
// repair does with its working copy; an end-to-end test spells the names it
// expects itself.
std::string WorkingCopyOf(const std::string& typedWav,
                          CodePage codePage = kSystemCodePage);

// The doubled form of a name, every backslash written twice: what the
// limits count, and the stored bytes the tests check. Cut short at the end
// of the buffer.
void DoubledForm(const char* name, char (&doubled)[kPathCapacity]);

// A repair that is never stopped, through the system's file system or
// the one given.
RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer);
RepairResult RepairTarget(const FixPaths& paths, CopyBuffer& copyBuffer,
                          FileSystem& fileSystem);

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_REPAIR_PATHS_H_
