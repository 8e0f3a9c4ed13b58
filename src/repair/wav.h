// The chunks of a WAV file that its length is measured from, read as
// recorders write them: the RIFF chunks walked by their sizes, the byte rate
// from `fmt ` wherever it stands, the audio from `data`, and for RF64 the
// 64-bit sizes from `ds64`.
//
// And the length of the recording in milliseconds, from them.
#ifndef TIMESCALE_FIX_REPAIR_WAV_H_
#define TIMESCALE_FIX_REPAIR_WAV_H_

#include <cstdint>

#include "platform/files.h"


enum class WavChunksStatus {
  kRead,
  kUnreadable,     // a seek or a read failed
  kNotWave,        // no RIFF or RF64 tag at 0, or no WAVE tag at 8
  kNoFormat,       // no fmt chunk
  kFormatInvalid,  // the fmt chunk is under 14 bytes or runs past the end
  kByteRateZero,
  kNoData,         // no data chunk
  kNoAudio,        // a data chunk, and not one byte of audio after its header
};

// The smallest fmt chunk the format defines (WAVEFORMAT: the format tag,
// channels, sample rate, byte rate and block align).
constexpr std::uint32_t kMinFormatBytes = 14;

struct WavChunks {
  std::int64_t fileSize;
  bool rf64;
  std::uint32_t riffSize;       // the 32-bit field at offset 4, as it stands
  std::uint32_t formatSize;     // the fmt chunk's size field
  std::uint32_t byteRate;
  std::int64_t audioStart;      // where the data chunk's audio begins
  std::int64_t audioBytes;      // how much of it the file holds
  // fmt at offset 12, data right after it and nothing after that but its
  // pad byte, and a RIFF size that matches the file.
  bool plain;
};

// Walks the chunks of an open WAV. Every chunk's size is checked against
// what the file holds; an odd size is followed by a pad byte; nothing past
// the end of the file is ever asked for. A data size of 0, or one that runs
// past the end (never filled in: a stream, a recorder that never closed its
// file), is not believed: the audio is what the file holds after the chunk's
// header, and the walk ends there. The walk also ends at a chunk that runs
// past the end, and once both fmt and data are found. *chunks is complete
// only on kRead; on kUnreadable *reason, where given, is the failed call's.
WavChunksStatus ReadWavChunks(const FileReader& wav,
                              WavChunks* chunks, SystemReason* reason = nullptr);

// What the length is measured from. A plain WAV: its RIFF size, as it
// stands. Any other: the RIFF size that the plain WAV of the same fmt and
// data chunks would have, so that no other chunk counts:
//   4 ("WAVE") + 8 + fmt size + its pad + 8 + audio bytes + their pad,
// a pad being the one byte that follows an odd size. (A plain WAV with an
// odd audio size that ends without its pad byte keeps its own RIFF size,
// one less.)
std::uint64_t LengthNumerator(const WavChunks& chunks);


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

#endif  // TIMESCALE_FIX_REPAIR_WAV_H_
