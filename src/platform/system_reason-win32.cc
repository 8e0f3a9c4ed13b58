// The system's reasons on Windows: GetLastError, and FormatMessageW's words
// in the user's language, converted to Shift_JIS as the console's other
// texts are.
#include <windows.h>

#include "platform/system_reason.h"

SystemReason LastSystemError() {
  return SystemReason{static_cast<unsigned long>(GetLastError())};
}

ReasonKind KindOfReason(SystemReason reason) {
  switch (reason.code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DELETE_PENDING:  // deleted, and another program keeps it
      return ReasonKind::kFileInUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return ReasonKind::kNoPermission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ReasonKind::kDiskFull;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return ReasonKind::kNotFound;
    default:
      return ReasonKind::kOther;
  }
}

std::size_t SystemWordsFor(SystemReason reason, char* text,
                           std::size_t capacity) {
  DWORD saved = GetLastError();
  wchar_t words[4 * kReasonTextCapacity];
  // Language 0: the thread's, then the user's, then the system's.
  DWORD size = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
          FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, static_cast<DWORD>(reason.code), 0, words,
      static_cast<DWORD>(sizeof words / sizeof words[0]), nullptr);
  std::size_t length = 0;
  // One character at a time, so that what does not fit is cut at a
  // character's end.
  for (DWORD i = 0; i < size; ++i) {
    int units = IS_HIGH_SURROGATE(words[i]) && i + 1 < size ? 2 : 1;
    char bytes[8];
    int made = WideCharToMultiByte(932, 0, words + i, units, bytes,
                                   sizeof bytes, nullptr, nullptr);
    i += static_cast<DWORD>(units - 1);
    if (made <= 0) continue;
    if (length + static_cast<std::size_t>(made) > capacity) break;
    for (int b = 0; b < made; ++b) text[length++] = bytes[b];
  }
  SetLastError(saved);
  return length;
}
