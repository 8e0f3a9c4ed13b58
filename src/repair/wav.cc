/*
 * Walks the chunks of a WAV and turns what it finds into a duration in milliseconds. ReadWavChunks
 * keeps its findings in locals and fills *chunks only once fmt, data and some audio are known.
 * LengthNumerator takes a byte count from that, and DurationMsFromHeader divides it by the byte
 * rate, relying on the walk having refused a rate of 0. ProbeWavDurationMs opens the file, runs
 * these in order and closes it before it looks at the status.
 */
#include "repair/wav.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "repair/field_layout.h"
#include "repair/repair_outcome.h"

namespace {

constexpr std::int64_t kChunkHeaderBytes = 8;
// "RIFF" or "RF64", the size, "WAVE": the chunks start after them.
constexpr std::int64_t kFirstChunk = 12;
// The fmt fields up to the byte rate's end: tag, channels, sample rate, byte rate.
constexpr std::size_t kFormatFieldBytes = 12;
constexpr std::size_t kByteRateAt = 8;
// ds64: the RIFF size, then the data size, 64 bits each.
constexpr std::uint32_t kDs64FieldBytes = 16;
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFFu;

// Rounds up to an even size: 5 gives 6, and 6 stays 6. In 64 bits, a 32-bit size of 0xFFFFFFFF
// becomes 0x100000000 and does not wrap to 0.
std::uint64_t Padded(std::uint64_t size) { return size + (size & 1); }

}  // namespace

WavChunksStatus ReadWavChunks(const FileReader& wav,
                              WavChunks* chunks, SystemReason* reason) {
  // Only ever asked for bytes the file holds, so a short read is a failure.
  auto unreadable = [reason](const Done& failed) {
    if (reason != nullptr) *reason = failed.reason;
    return WavChunksStatus::kUnreadable;
  };
  std::int64_t fileSize = 0;
  Done measured = wav.Size(&fileSize);
  if (!measured) return unreadable(measured);
  if (fileSize < kFirstChunk) return WavChunksStatus::kNotWave;
  unsigned char head[kFirstChunk];
  if (Done read = wav.ReadAt(0, head, sizeof head); !read) {
    return unreadable(read);
  }
  bool rf64 = std::memcmp(head, "RF64", 4) == 0;
  if ((!rf64 && std::memcmp(head, "RIFF", 4) != 0) ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return WavChunksStatus::kNotWave;
  }

  bool haveFormat = false, haveData = false, haveDs64 = false;
  std::uint32_t formatSize = 0, byteRate = 0;
  std::uint64_t ds64DataSize = 0;
  std::int64_t formatAt = 0, dataAt = 0, audioBytes = 0;
  std::uint64_t dataSize = 0;  // as declared, when believed
  bool dataBelieved = false;
  std::int64_t at = kFirstChunk;
  // Fewer than 8 bytes at the end cannot be a chunk header and are ignored. The condition also
  // keeps body within the file, so left below is never negative.
  while (!(haveFormat && haveData) && fileSize - at >= kChunkHeaderBytes) {
    unsigned char header[kChunkHeaderBytes];
    if (Done read = wav.ReadAt(at, header, sizeof header); !read) {
      return unreadable(read);
    }
    std::uint64_t size = ReadLittleEndian32(header + 4);
    std::int64_t body = at + kChunkHeaderBytes;
    std::uint64_t left = static_cast<std::uint64_t>(fileSize - body);
    // The first fmt chunk counts; a later one matches no branch and is stepped over like an
    // unknown chunk.
    if (!haveFormat && std::memcmp(header, "fmt ", 4) == 0) {
      if (size < kMinFormatBytes || size > left) {
        return WavChunksStatus::kFormatInvalid;
      }
      unsigned char fields[kFormatFieldBytes];
      if (Done read = wav.ReadAt(body, fields, sizeof fields); !read) {
        return unreadable(read);
      }
      // Tag and channels take 2 bytes each and the sample rate 4, which puts the byte rate at 8.
      byteRate = ReadLittleEndian32(fields + kByteRateAt);
      if (byteRate == 0) return WavChunksStatus::kByteRateZero;
      haveFormat = true;
      formatAt = at;
      formatSize = static_cast<std::uint32_t>(size);
    } else if (rf64 && !haveDs64 && std::memcmp(header, "ds64", 4) == 0 &&
               size >= kDs64FieldBytes && size <= left) {
      unsigned char fields[kDs64FieldBytes];
      if (Done read = wav.ReadAt(body, fields, sizeof fields); !read) {
        return unreadable(read);
      }
      ds64DataSize = ReadLittleEndian64(fields + 8);
      haveDs64 = true;
    } else if (!haveData && std::memcmp(header, "data", 4) == 0) {
      haveData = true;
      dataAt = at;
      // The ds64 size is used only if that chunk came before data. Without it the marker stays an
      // ordinary size of 4,294,967,295, and where fewer bytes than that are left, the audio is
      // taken to run to the end of the file.
      if (rf64 && haveDs64 && size == kSizeInDs64) size = ds64DataSize;
      if (size == 0 || size > left) {
        // Never filled in: the audio runs to the end of the file.
        audioBytes = static_cast<std::int64_t>(left);
        // A fmt chunk behind such data is not reached, so the result is then kNoFormat.
        break;
      }
      audioBytes = static_cast<std::int64_t>(size);
      dataSize = size;
      dataBelieved = true;
    }
    // A chunk that runs past the end leaves nothing readable after it.
    if (size > left) break;
    std::uint64_t next = Padded(size);
    // Also covers a missing last pad byte: with size 5 and 5 bytes left, next is 6, and the walk
    // ends without an error.
    if (next >= left) break;
    // body is already 8 past the old position, so even a chunk of size 0 moves the walk forward
    // and the loop ends.
    at = body + static_cast<std::int64_t>(next);
  }

  if (!haveFormat) return WavChunksStatus::kNoFormat;
  if (!haveData) return WavChunksStatus::kNoData;
  // Happens where the data header is the last thing in the file and left is 0.
  if (audioBytes == 0) return WavChunksStatus::kNoAudio;

  std::uint32_t riffSize = ReadLittleEndian32(head + 4);
  std::int64_t audioStart = dataAt + kChunkHeaderBytes;
  std::int64_t dataEnd = audioStart + audioBytes;
  // dataSize is still 0 when the declared size was not believed, so the pad byte is allowed only
  // for a believed odd size: audio of 5 bytes from 44 may end a file of 49 or of 50 bytes.
  bool endsTheFile =
      dataEnd == fileSize || (dataSize % 2 == 1 && dataEnd + 1 == fileSize);
  chunks->fileSize = fileSize;
  chunks->rf64 = rf64;
  chunks->riffSize = riffSize;
  chunks->formatSize = formatSize;
  chunks->byteRate = byteRate;
  chunks->audioStart = audioStart;
  chunks->audioBytes = audioBytes;
  // With a fmt size of 16, data must stand at 12 + 8 + 16 = 36 and its audio at 44; 100 bytes of
  // audio make a file of 144, and the RIFF size must then be 136.
  chunks->plain =
      !rf64 && formatAt == kFirstChunk &&
      dataAt == kFirstChunk + kChunkHeaderBytes +
                    static_cast<std::int64_t>(Padded(formatSize)) &&
      dataBelieved && endsTheFile &&
      static_cast<std::int64_t>(riffSize) + kChunkHeaderBytes == fileSize;
  return WavChunksStatus::kRead;
}

std::uint64_t LengthNumerator(const WavChunks& chunks) {
  if (chunks.plain) return chunks.riffSize;
  return 4 + kChunkHeaderBytes + Padded(chunks.formatSize) + kChunkHeaderBytes +
         Padded(static_cast<std::uint64_t>(chunks.audioBytes));
}

namespace {

WavProbeStatus ProbeStatus(WavChunksStatus status) {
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
      ProbeStatus(ReadWavChunks(FileOf(fileSystem, wav), &chunks, reason));
  // Only read from: a failed close loses nothing.
  fileSystem.Close(wav);
  // chunks has no initial values, so it must not be used before this line has let only kMeasured
  // through.
  if (status != WavProbeStatus::kMeasured) return status;
  std::int64_t milliseconds =
      DurationMsFromHeader(LengthNumerator(chunks), chunks.byteRate);
  // The limit is 2,147,483,647 ms, a little under 25 days. The INT64_MAX of an overlong duration
  // ends here too, and *duration is left as it was.
  if (milliseconds > std::numeric_limits<std::int32_t>::max()) {
    return WavProbeStatus::kTooLong;
  }
  *duration = static_cast<std::int32_t>(milliseconds);
  return WavProbeStatus::kMeasured;
}
