/*
 * Passes when the shell's lookup exits 0; its output is discarded.
 */
#include "support/host_commands.h"

#include <cstdlib>

bool HasCommand(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}
