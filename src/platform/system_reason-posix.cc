// The system's reasons on POSIX systems: errno, and strerror's words in the
// language of the locale's messages (set by ConsoleStart), converted from
// the locale's character set to Shift_JIS.
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <string.h>

#include <cstring>

#include "platform/system_reason.h"

SystemReason LastSystemError() {
  return SystemReason{static_cast<unsigned long>(errno)};
}

ReasonKind KindOfReason(SystemReason reason) {
  switch (static_cast<int>(reason.code)) {
    case EBUSY:
    case ETXTBSY:
      return ReasonKind::kFileInUse;
    case EACCES:
    case EPERM:
    case EROFS:
      return ReasonKind::kNoPermission;
    case ENOSPC:
    case EDQUOT:
      return ReasonKind::kDiskFull;
    case ENOENT:
    case ENOTDIR:
      return ReasonKind::kNotFound;
    default:
      return ReasonKind::kOther;
  }
}

namespace {

// Shift_JIS bytes up to capacity, cut where a double-byte character would
// not fit whole.
std::size_t CutShiftJis(const char* text, std::size_t size,
                        std::size_t capacity) {
  std::size_t end = 0;
  while (end < size) {
    unsigned char byte = static_cast<unsigned char>(text[end]);
    bool lead = (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
    std::size_t width = lead && end + 1 < size ? 2 : 1;
    if (end + width > capacity) break;
    end += width;
  }
  return end;
}

}  // namespace

std::size_t SystemWordsFor(SystemReason reason, char* text,
                           std::size_t capacity) {
  int saved = errno;
  const char* words = strerror(static_cast<int>(reason.code));
  std::size_t size = words != nullptr ? std::strlen(words) : 0;
  std::size_t length = 0;
  const char* charset = nl_langinfo(CODESET);
  iconv_t converter = charset != nullptr
                          ? iconv_open("CP932//TRANSLIT", charset)
                          : reinterpret_cast<iconv_t>(-1);
  if (size > 0 && converter != reinterpret_cast<iconv_t>(-1)) {
    // The longest description fits with room over; a conversion cut short
    // by the room keeps what it made, at a character's end.
    char converted[kReasonTextCapacity * 2];
    char* in = const_cast<char*>(words);
    std::size_t inLeft = size;
    char* out = converted;
    std::size_t outLeft = sizeof converted;
    if (iconv(converter, &in, &inLeft, &out, &outLeft) !=
            static_cast<std::size_t>(-1) ||
        errno == E2BIG) {
      length = CutShiftJis(converted, sizeof converted - outLeft, capacity);
      std::memcpy(text, converted, length);
    }
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
  if (length == 0 && size > 0) {
    // Without a conversion, plain ASCII words are still Shift_JIS.
    for (std::size_t i = 0; i < size && length < capacity; ++i) {
      unsigned char byte = static_cast<unsigned char>(words[i]);
      if (byte < 0x80) text[length++] = static_cast<char>(byte);
    }
  }
  errno = saved;
  return length;
}
