/*
 * Opens a WAV, has its chunks read, and works out the recording's length in milliseconds from the
 * numerator and the byte rate. The chunk status is first reduced to a probe status, and the
 * arithmetic runs only when that is kMeasured. The file is closed on both paths before the result
 * is judged.
 */
#include "repair/wav_probe.h"

#include <limits>

#include "repair/repair_outcome.h"
#include "repair/wav_chunks.h"

namespace {

WavProbeStatus ProbeStatus(WavChunksStatus status) {
  // Four different header faults become one status here, so a caller cannot tell a missing fmt
  // chunk from a byte rate of 0.
  switch (status) {
    case WavChunksStatus::kRead: return WavProbeStatus::kMeasured;
    case WavChunksStatus::kUnreadable: return WavProbeStatus::kUnreadable;
    case WavChunksStatus::kNotWave:
    case WavChunksStatus::kNoFormat:
    case WavChunksStatus::kFormatInvalid:
    case WavChunksStatus::kByteRateZero: return WavProbeStatus::kHeaderInvalid;
    // A WAV without a data chunk holds no audio either.
    case WavChunksStatus::kNoData:
    case WavChunksStatus::kNoAudio: return WavProbeStatus::kNoAudio;
  }
  NoOtherStatus();
}

}  // namespace

std::int64_t DurationMsFromHeader(std::uint64_t numerator,
                                  std::uint32_t byteRate) {
  double seconds = static_cast<double>(numerator) / static_cast<double>(byteRate);
  double milliseconds = seconds * 1000.0;
  // 2^63: a double this large no longer converts to 64 bits.
  if (milliseconds >= 9223372036854775808.0) {
    // The caller below needs no case of its own for this value: it is above the 32-bit limit and
    // becomes kTooLong.
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(milliseconds);
}

WavProbeStatus ProbeWavDurationMs(FileSystem& fileSystem,
                                  const char* sourceName,
                                  std::int32_t* duration, SystemReason* reason) {
  Opened opened = fileSystem.OpenForReading(sourceName);
  File* wav = opened.file;
  if (wav == nullptr) {
    if (reason != nullptr) *reason = opened.reason;
    return WavProbeStatus::kUnreadable;
  }
  WavChunks chunks;
  WavProbeStatus status =
      ProbeStatus(ReadWavChunks(fileSystem, wav, &chunks, reason));
  // Only read from: a failed close loses nothing.
  fileSystem.Close(wav);
  // The numerator and the byte rate are taken from chunks only after this line.
  if (status != WavProbeStatus::kMeasured) return status;
  std::int64_t milliseconds =
      DurationMsFromHeader(LengthNumerator(chunks), chunks.byteRate);
  if (milliseconds > std::numeric_limits<std::int32_t>::max()) {
    return WavProbeStatus::kTooLong;
  }
  *duration = static_cast<std::int32_t>(milliseconds);
  return WavProbeStatus::kMeasured;
}
