#include "platform/sharing-retry-win32.h"

namespace {

class SystemRetry final : public HoldRetrySystem {
 public:
  std::int64_t NowMs() override { return SystemWaitClock().NowMs(); }
  void Pause(int milliseconds) override { SystemWaitClock().Pause(milliseconds); }
  bool IsDeletePending(const wchar_t* name) override {
    return ::IsDeletePending(name);
  }
};

}  // namespace

HoldRetrySystem& SystemHoldRetry() {
  static SystemRetry system;
  return system;
}

bool IsDeletePending(const wchar_t* name) {
  if (GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES ||
      GetLastError() != ERROR_ACCESS_DENIED) {
    return false;
  }
  WIN32_FIND_DATAW entry;
  // The search reads the folder's listing, so it can find a name whose attributes were just
  // refused.
  HANDLE search = FindFirstFileW(name, &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsBriefHold(DWORD error, const wchar_t* name, HoldRetrySystem& system) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return true;
    case ERROR_ACCESS_DENIED:
      return system.IsDeletePending(name);
    default:
      return false;
  }
}

bool HoldRetry::AfterFailure(DWORD error) {
  bool again = IsBriefHold(error, name_, system_) && Pause();
  // The probe and the sleep may have overwritten the thread's last error.
  SetLastError(error);
  return again;
}

bool HoldRetry::Pause() { return wait_.Pause(); }
