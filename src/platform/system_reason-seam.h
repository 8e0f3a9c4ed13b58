// What each system supplies below DescribeReason, and the code of the
// call that failed last. Nothing outside src/platform/ sees it.
#ifndef TIMESCALE_FIX_PLATFORM_SYSTEM_REASON_SEAM_H_
#define TIMESCALE_FIX_PLATFORM_SYSTEM_REASON_SEAM_H_

#include <cstddef>

#include "platform/system_reason.h"

// The system's reason for the call of this thread that failed last:
// errno, or GetLastError(). Read at once after the failure, before any
// other call can change it.
SystemReason LastSystemError();

// The system's words for the reason as Shift_JIS, cut at a character's end
// to fit capacity; their length, 0 where it has none.
std::size_t SystemWordsFor(SystemReason reason, char* text,
                           std::size_t capacity);

#endif  // TIMESCALE_FIX_PLATFORM_SYSTEM_REASON_SEAM_H_
