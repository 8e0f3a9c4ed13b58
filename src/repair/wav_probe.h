// The length of a WAV recording in milliseconds, from two header fields.
#ifndef TIMESCALE_FIX_REPAIR_WAV_PROBE_H_
#define TIMESCALE_FIX_REPAIR_WAV_PROBE_H_

#include <cstdint>

#include "platform/files.h"

enum class WavProbeStatus {
  kMeasured,
  kUnreadable,     // missing, or cannot be opened or read
  kHeaderInvalid,  // under 32 bytes, no RIFF/WAVE tags, or a byte rate of 0
  kTooLong,        // the length does not fit the 32-bit duration field
};

// The smallest WAV whose byte rate (offset 28) can be read.
constexpr std::int64_t kMinWavBytes = 32;

// The duration the encoder should have written: the RIFF size divided by
// the byte rate, then times 1000, in double precision, truncated toward
// zero. Dividing first is what makes 177,282 / 176,400 come out as 1,004,
// where integer arithmetic would give 1,005. byteRate must not be 0.
std::int64_t DurationMsFromHeader(std::uint32_t riffSize,
                                  std::uint32_t byteRate);

// Reads the header of the WAV at sourceName and works out its duration.
WavProbeStatus ProbeWavDurationMs(FileSystem& fileSystem,
                                  const char* sourceName,
                                  std::int32_t* duration);

#endif  // TIMESCALE_FIX_REPAIR_WAV_PROBE_H_
