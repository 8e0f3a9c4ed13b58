// Arbitrary bytes as a WAV through the chunk reader, from memory, through a
// file system that aborts on any read past the end of the file: whatever
// the bytes, the reader asks only for bytes the file holds, finds its audio
// inside the file, measures a plain WAV by its RIFF size, and gives the same
// length when a chunk of metadata is put in before the others.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "repair/wav.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The fuzzer's bytes as the WAV reader reads a file.
class MemoryReader final : public FileReader {
 public:
  explicit MemoryReader(const std::string& bytes) : bytes_(bytes) {}
  Done Size(std::int64_t* size) const override {
    *size = static_cast<std::int64_t>(bytes_.size());
    return kDone;
  }
  Done ReadAt(std::int64_t offset, void* into,
              std::size_t count) const override {
    // The reader knows the size: it never needs to find the end by reading.
    Require(offset >= 0 &&
            static_cast<std::uint64_t>(offset) + count <= bytes_.size());
    std::memcpy(into, bytes_.data() + offset, count);
    return kDone;
  }

 private:
  const std::string& bytes_;
};

WavChunksStatus Read(const std::string& bytes, WavChunks* chunks) {
  return ReadWavChunks(MemoryReader(bytes), chunks);
}

std::uint32_t Little32(const std::string& bytes, std::size_t at) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 |
         static_cast<std::uint32_t>(b[3]) << 24;
}

// A plain WAV, told apart from the bytes alone: RIFF, WAVE, a whole fmt at
// 12 with a byte rate, data right after it to the end of the file (or to
// its pad byte), and a RIFF size that matches.
bool IsPlain(const std::string& wav) {
  std::uint64_t size = wav.size();
  if (size < 44 || wav.compare(0, 4, "RIFF") != 0 ||
      wav.compare(8, 8, "WAVEfmt ") != 0) {
    return false;
  }
  std::uint64_t formatSize = Little32(wav, 16);
  if (formatSize < kMinFormatBytes || Little32(wav, 28) == 0) return false;
  std::uint64_t dataAt = 20 + formatSize + (formatSize & 1);
  if (dataAt + 8 > size || wav.compare(dataAt, 4, "data") != 0) return false;
  std::uint64_t dataSize = Little32(wav, dataAt + 4);
  std::uint64_t end = dataAt + 8 + dataSize;
  return dataSize > 0 && (end == size || (dataSize % 2 == 1 && end + 1 == size)) &&
         Little32(wav, 4) + 8ULL == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string wav(reinterpret_cast<const char*>(data), size);
  WavChunks chunks{};
  WavChunksStatus status = Read(wav, &chunks);
  if (status == WavChunksStatus::kRead) {
    Require(chunks.byteRate != 0 && chunks.audioBytes > 0 &&
            chunks.audioStart >= 20 &&
            chunks.audioStart + chunks.audioBytes <= chunks.fileSize);
    // At most the file less its RIFF header, and the two pads.
    Require(LengthNumerator(chunks) <= static_cast<std::uint64_t>(size) - 8 + 2);
  }
  if (IsPlain(wav)) {
    Require(status == WavChunksStatus::kRead && chunks.plain &&
            LengthNumerator(chunks) == Little32(wav, 4));
  }
  if (size < 12) return 0;

  // Twelve bytes of metadata put in first change nothing but the file's
  // size: the same verdict, and the length of the plain WAV of the same
  // fmt and data chunks.
  std::string tagged = wav;
  tagged.insert(12, std::string("JUNK\x04\x00\x00\x00tags", 12));
  WavChunks taggedChunks{};
  WavChunksStatus taggedStatus = Read(tagged, &taggedChunks);
  Require(taggedStatus == status);
  if (status == WavChunksStatus::kRead) {
    Require(!taggedChunks.plain && taggedChunks.byteRate == chunks.byteRate &&
            taggedChunks.audioBytes == chunks.audioBytes &&
            taggedChunks.formatSize == chunks.formatSize);
    std::uint64_t audio = static_cast<std::uint64_t>(chunks.audioBytes);
    Require(LengthNumerator(taggedChunks) ==
            4 + 8 + chunks.formatSize + (chunks.formatSize & 1) + 8 + audio +
                (audio & 1));
  }
  return 0;
}
