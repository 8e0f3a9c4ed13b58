#include "repair/wav_probe.h"

#include <cstring>
#include <limits>

#include "repair/field_layout.h"

namespace {

constexpr std::int64_t kRiffTagOffset = 0;
constexpr std::int64_t kRiffSizeOffset = 4;
constexpr std::int64_t kWaveTagOffset = 8;
constexpr std::int64_t kByteRateOffset = 28;

bool ReadFourBytes(FileSystem& fileSystem, File* wav, std::int64_t offset,
                   unsigned char (&bytes)[4]) {
  return fileSystem.Seek(wav, offset) &&
         fileSystem.Read(wav, bytes, sizeof bytes) == sizeof bytes;
}

WavProbeStatus ReadHeader(FileSystem& fileSystem, File* wav,
                          std::uint32_t* riffSize, std::uint32_t* byteRate) {
  std::int64_t size = 0;
  if (!fileSystem.SeekToEnd(wav, &size)) return WavProbeStatus::kUnreadable;
  if (size < kMinWavBytes) return WavProbeStatus::kHeaderInvalid;
  unsigned char riffTag[4], riffSizeBytes[4], waveTag[4], byteRateBytes[4];
  if (!ReadFourBytes(fileSystem, wav, kRiffTagOffset, riffTag) ||
      !ReadFourBytes(fileSystem, wav, kRiffSizeOffset, riffSizeBytes) ||
      !ReadFourBytes(fileSystem, wav, kWaveTagOffset, waveTag) ||
      !ReadFourBytes(fileSystem, wav, kByteRateOffset, byteRateBytes)) {
    return WavProbeStatus::kUnreadable;
  }
  if (std::memcmp(riffTag, "RIFF", 4) != 0 ||
      std::memcmp(waveTag, "WAVE", 4) != 0) {
    return WavProbeStatus::kHeaderInvalid;
  }
  // RIFF fields are unsigned: a WAV over 2 GiB has its top bit set.
  *riffSize = ReadLittleEndian32(riffSizeBytes);
  *byteRate = ReadLittleEndian32(byteRateBytes);
  if (*byteRate == 0) return WavProbeStatus::kHeaderInvalid;
  return WavProbeStatus::kMeasured;
}

}  // namespace

std::int64_t DurationMsFromHeader(std::uint32_t riffSize,
                                  std::uint32_t byteRate) {
  double seconds = static_cast<double>(riffSize) / static_cast<double>(byteRate);
  double milliseconds = seconds * 1000.0;
  return static_cast<std::int64_t>(milliseconds);
}

WavProbeStatus ProbeWavDurationMs(FileSystem& fileSystem,
                                  const char* sourceName,
                                  std::int32_t* duration) {
  File* wav = fileSystem.OpenForReading(sourceName);
  if (wav == nullptr) return WavProbeStatus::kUnreadable;
  std::uint32_t riffSize = 0;
  std::uint32_t byteRate = 0;
  WavProbeStatus status = ReadHeader(fileSystem, wav, &riffSize, &byteRate);
  // Only read from: a failed close loses nothing.
  fileSystem.Close(wav);
  if (status != WavProbeStatus::kMeasured) return status;
  std::int64_t milliseconds = DurationMsFromHeader(riffSize, byteRate);
  if (milliseconds > std::numeric_limits<std::int32_t>::max()) {
    return WavProbeStatus::kTooLong;
  }
  *duration = static_cast<std::int32_t>(milliseconds);
  return WavProbeStatus::kMeasured;
}
