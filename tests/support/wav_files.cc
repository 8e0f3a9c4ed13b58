/*
 * Builds WAV headers field by field and writes files whose audio is zeros. Little turns numbers
 * into bytes, Fields joins the values that the fmt bodies start with, and Chunk or ChunkHeader
 * puts an id and size in front. PlainWavHeader combines these, and WritePlainWav hands its result
 * to WriteWavFile with the full length.
 */
#include "support/wav_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Lowest byte first: 44100 (0xAC44) in two bytes is 44 AC. Higher bytes that do not fit are
// dropped, and bytes must not exceed 8, the width of value.
std::string Little(std::uint64_t value, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return out;
}

std::string Fields(std::uint16_t tag, std::uint16_t channels,
                   std::uint32_t sampleRate, std::uint32_t byteRate,
                   std::uint16_t blockAlign, std::uint16_t bits) {
  return Little(tag, 2) + Little(channels, 2) + Little(sampleRate, 4) +
         Little(byteRate, 4) + Little(blockAlign, 2) + Little(bits, 2);
}

}  // namespace

std::string Little32(std::uint32_t value) { return Little(value, 4); }
std::string Little64(std::uint64_t value) { return Little(value, 8); }

// The array reference accepts only four-letter literals, checked at compile time; the length 4
// drops the terminating NUL.
std::string ChunkHeader(const char (&id)[5], std::uint32_t size) {
  return std::string(id, 4) + Little(size, 4);
}

std::string Chunk(const char (&id)[5], const std::string& body) {
  std::string chunk = ChunkHeader(id, static_cast<std::uint32_t>(body.size())) + body;
  // The pad byte is not counted in the size field: a 3-byte body says 3 but takes 12 bytes with
  // its header.
  if (body.size() % 2 == 1) chunk += '\0';
  return chunk;
}

std::string FormatBody(std::uint16_t tag, std::uint16_t channels,
                       std::uint32_t sampleRate, std::uint16_t bits) {
  // Bits round up to whole bytes: 12-bit stereo takes 2 bytes a sample and 4 a block, so 44100 Hz
  // gives a byte rate of 176400.
  std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  std::string body =
      Fields(tag, channels, sampleRate, sampleRate * blockAlign, blockAlign, bits);
  if (tag != 1) body += Little(0, 2);  // cbSize: no extension
  return body;
}

std::string ExtensibleFormatBody(std::uint16_t channels,
                                 std::uint32_t sampleRate, std::uint16_t bits) {
  std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  // cbSize 22: valid bits, channel mask, then the PCM subformat's GUID.
  static const char kPcmGuid[] =
      "\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71";
  // The GUID goes in with an explicit length, as its zero bytes would otherwise end it after the
  // first byte.
  return Fields(0xFFFE, channels, sampleRate, sampleRate * blockAlign,
                blockAlign, bits) +
         Little(22, 2) + Little(bits, 2) + Little(0, 4) +
         std::string(kPcmGuid, 16);
}

std::string FormatBodyWithByteRate(std::uint32_t byteRate) {
  return Fields(1, 2, 44100, byteRate, 4, 16);
}

std::string PlainWavHeader(std::uint32_t riffSize, std::uint32_t byteRate) {
  EXPECT_GE(riffSize, 36u) << "no room for the fmt and data headers";
  // The 36 bytes are "WAVE" (4), the fmt chunk (24) and the data header (8). A riffSize of 1764036
  // leaves 1764000 bytes of audio, ten seconds at 176400 bytes a second.
  return "RIFF" + Little(riffSize, 4) + "WAVE" +
         Chunk("fmt ", FormatBodyWithByteRate(byteRate)) +
         ChunkHeader("data", riffSize - 36);
}

void WriteWavFile(const std::string& name, const std::string& head,
                  std::uint64_t totalBytes) {
  // Checked before opening, so a bad length does not truncate an existing file.
  ASSERT_GE(totalBytes, head.size()) << name;
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  if (totalBytes > head.size()) {
    // One zero byte at the end; the system leaves the gap before it a hole.
    out.seekp(static_cast<std::streamoff>(totalBytes - 1));
    out.put('\0');
  }
  out.close();
  ASSERT_TRUE(out.good()) << "cannot write " << name;
}

void WritePlainWav(const std::string& name, std::uint32_t riffSize,
                   std::uint32_t byteRate) {
  // Widened before adding, since a riffSize within 8 of the 32-bit limit would wrap to a tiny
  // length.
  WriteWavFile(name, PlainWavHeader(riffSize, byteRate),
               static_cast<std::uint64_t>(riffSize) + 8);
}
