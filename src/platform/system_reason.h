// Why a call to the system failed, as the system says it: the code it gave
// (errno on POSIX, GetLastError on Windows), its own words for it in the
// user's language, and which of the common cases it is, for the advice the
// dialogue adds.
#ifndef TIMESCALE_FIX_PLATFORM_SYSTEM_REASON_H_
#define TIMESCALE_FIX_PLATFORM_SYSTEM_REASON_H_

#include <cstddef>

struct SystemReason {
  unsigned long code;  // the system's; 0 where it gave none
};
inline constexpr SystemReason kNoReason{0};

inline constexpr bool HasReason(SystemReason reason) {
  return reason.code != 0;
}

// The common cases, each with its own advice.
enum class ReasonKind {
  kOther,
  kFileInUse,     // another program has the file open without sharing it
  kNoPermission,  // access denied, read-only, a read-only file system
  kDiskFull,      // no space left, or over a quota
  kNotFound,      // no such file or folder
};

ReasonKind KindOfReason(SystemReason reason);

// The longest description, in bytes: the system's longest texts are a few
// lines, and one line of the console is what is shown.
constexpr std::size_t kReasonTextCapacity = 256;

// The system's own words for the reason, in the user's language, as
// Shift_JIS text like the console's other texts (a character that has no
// form there becomes '?'), on one line: line ends and tabs become spaces,
// and trailing spaces go. Cut at a character's end where it is longer.
// Returns the length, 0 where the system has no words for it.
std::size_t DescribeReason(SystemReason reason,
                           char (&text)[kReasonTextCapacity]);

// Below DescribeReason, each system's own; for src/platform/ alone.
//
// The system's reason for the call of this thread that failed last:
// errno, or GetLastError(). Read at once after the failure, before any
// other call can change it.
SystemReason LastSystemError();
// The system's words for the reason as Shift_JIS, cut at a character's end
// to fit capacity; their length, 0 where it has none.
std::size_t SystemWordsFor(SystemReason reason, char* text,
                           std::size_t capacity);

#endif  // TIMESCALE_FIX_PLATFORM_SYSTEM_REASON_H_
