// Programs of the machine the tests run on that some tests need (strace,
// setpriv, exiftool, ffmpeg, zip and unzip): POSIX only.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_HOST_COMMANDS_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_HOST_COMMANDS_H_

#include <string>

// Whether the shell finds a command of this name, so that a test that needs
// it can say it is skipped, and why, where it is missing.
bool HasCommand(const std::string& name);

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_HOST_COMMANDS_H_
