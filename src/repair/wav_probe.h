// The length of a WAV recording in milliseconds, from its fmt and data
// chunks (see wav_chunks.h).
#ifndef TIMESCALE_FIX_REPAIR_WAV_PROBE_H_
#define TIMESCALE_FIX_REPAIR_WAV_PROBE_H_

#include <cstdint>

#include "platform/files.h"

enum class WavProbeStatus {
  kMeasured,
  kUnreadable,     // missing, or cannot be opened or read
  kHeaderInvalid,  // not RIFF/RF64 WAVE, no usable fmt chunk, byte rate 0
  kNoAudio,        // no data chunk, or not one byte of audio in it
  kTooLong,        // the length does not fit the 32-bit duration field
};

// The duration the encoder should have written: the numerator (see
// LengthNumerator) divided by the byte rate, then times 1000, in double
// precision, truncated toward zero. Dividing first is what makes
// 177,282 / 176,400 come out as 1,004, where integer arithmetic would give
// 1,005. byteRate must not be 0. A length past what 64 bits hold comes back
// as INT64_MAX.
std::int64_t DurationMsFromHeader(std::uint64_t numerator,
                                  std::uint32_t byteRate);

// Reads the chunks of the WAV at sourceName and works out its duration;
// on kUnreadable *reason, where given, is the failed call's.
WavProbeStatus ProbeWavDurationMs(FileSystem& fileSystem,
                                  const char* sourceName,
                                  std::int32_t* duration,
                                  SystemReason* reason = nullptr);

#endif  // TIMESCALE_FIX_REPAIR_WAV_PROBE_H_
