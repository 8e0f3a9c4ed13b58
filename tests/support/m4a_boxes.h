// MPEG-4 files for tests, the fuzzers and the benchmark, built box by box
// and field by field, so that each says which layout it means instead of
// pasting opaque bytes.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_M4A_BOXES_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_M4A_BOXES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The field as the files hold it, most significant byte first.
inline void WriteBigEndian32(std::uint32_t value, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(value >> 24);
  bytes[1] = static_cast<unsigned char>(value >> 16);
  bytes[2] = static_cast<unsigned char>(value >> 8);
  bytes[3] = static_cast<unsigned char>(value);
}

std::string BigEndian32(std::uint32_t value);
std::string BigEndian64(std::uint64_t value);

// A box with a 32-bit size.
std::string Box(const std::string& type, const std::string& payload);
// A box whose 32-bit size is 1 and whose 64-bit size follows the type.
std::string LargeBox(const std::string& type, const std::string& payload);
// A box whose size is 0: it runs to the end of its parent.
std::string OpenEndedBox(const std::string& type, const std::string& payload);

// The boxes the encoder writes, each at its real size.
std::string FtypBox();                                // 28 bytes
std::string MvhdBox(std::uint32_t timeScale);         // version 0, 108 bytes
std::string MvhdBoxVersion1(std::uint32_t timeScale); // 120 bytes
std::string IodsBox();                                // 24 bytes
std::string TkhdBox(std::uint32_t duration);          // version 0, 92 bytes
std::string TkhdBoxVersion1(std::uint64_t duration);  // 104 bytes

// The wrong duration the encoder writes: ten seconds counted in samples
// at 44.1 kHz where the movie's time scale counts milliseconds.
constexpr std::uint32_t kSamplesDuration = 441000;

// The encoder's head: ftyp, then a moov holding mvhd (time scale 1000),
// iods and a trak that begins with tkhd at offset 176, so that the track's
// duration is bytes 204 to 207. 268 bytes.
constexpr std::size_t kEncoderHeadBytes = 268;
std::string EncoderHead(std::uint32_t trackDuration = kSamplesDuration);

// The header of an mdat box of this many bytes in all: 8 bytes, or 16 with
// a 64-bit size where 32 bits do not hold it.
std::string MdatHeader(std::uint64_t boxBytes);

// A sample table's boxes, each of version 0. stsz with a size for each
// sample; stsz with one size for all of them; stsc, its runs of chunks of
// the same number of samples; stco and co64, each chunk's offset in the file.
std::string StszBox(const std::vector<std::uint32_t>& sizes);
std::string UniformStszBox(std::uint32_t sampleSize, std::uint32_t sampleCount);
struct ChunkRun {
  std::uint32_t firstChunk;  // counted from 1
  std::uint32_t samplesPerChunk;
};
std::string StscBox(const std::vector<ChunkRun>& runs);
std::string StcoBox(const std::vector<std::uint32_t>& offsets);
std::string Co64Box(const std::vector<std::uint64_t>& offsets);

// A sound trak whose minf holds a dinf with one data reference of these
// flags (1: the data is in this file) and an stbl of an stsd without
// entries followed by sampleTableBoxes.
std::string TrakWithSamples(const std::string& sampleTableBoxes,
                            std::uint32_t dataReferenceFlags = 1);

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_M4A_BOXES_H_
