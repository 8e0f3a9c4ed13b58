/*
 * Checks in turn for a readable program, a Wine launcher whose --check succeeds and an installed
 * locale; the first failure decides the message returned.
 */
#include "support/wine_program.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>

std::string WhyWineCannotRun(const char* program, const char* wineRun,
                             const char* locale) {
  if (access(program, R_OK) != 0) {
    return std::string(program) +
           " is not built: `make windows` builds it, and `make test` does so "
           "first where MinGW-w64 and Wine are installed";
  }
  if (std::system((std::string(wineRun) + " --check").c_str()) != 0) {
    return "Wine is missing: apt-get install -y wine64";
  }
  // Copied, because a later setlocale call may overwrite the string behind the returned pointer.
  std::string previous = std::setlocale(LC_ALL, nullptr);
  bool localeExists = std::setlocale(LC_ALL, locale) != nullptr;
  std::setlocale(LC_ALL, previous.c_str());
  if (!localeExists) {
    return std::string("the ") + locale + " locale is missing: " +
           "scripts/ensure-locale " + locale + " makes it";
  }
  return "";
}
