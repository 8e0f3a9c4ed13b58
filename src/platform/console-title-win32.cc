// A double-clicked .exe gets a console window of its own, titled with the
// .exe's path; the tool's own name says better what the window is. A console
// shared with a shell gets its title back at exit.
#include "platform/console-title-win32.h"

#include <windows.h>

#include <cstdlib>

#include "timescale-fix-version.h"

namespace {

constexpr wchar_t kTitle[] = L"timescale-fix " TIMESCALE_FIX_VERSION_WIDE;

// Room for any title a shell sets; a longer one is not put back.
constexpr DWORD kTitleCapacity = 1024;
wchar_t gPreviousTitle[kTitleCapacity];

void RestoreTitle() { SetConsoleTitleW(gPreviousTitle); }

}  // namespace

void ShowToolTitle() {
  DWORD length = GetConsoleTitleW(gPreviousTitle, kTitleCapacity);
  bool saved = length > 0 && length < kTitleCapacity - 1;
  if (SetConsoleTitleW(kTitle) && saved) std::atexit(RestoreTitle);
}
