// WAV files for the tests, complete recordings: as long as their headers
// say, the audio silent (zeros), large ones sparse.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_WAV_FILES_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_WAV_FILES_H_

#include <cstdint>
#include <string>

// Unsigned little-endian fields, as RIFF writes them.
std::string Little32(std::uint32_t value);
std::string Little64(std::uint64_t value);

// A chunk's header: its four-letter id and its size, little-endian.
std::string ChunkHeader(const char (&id)[5], std::uint32_t size);
// A whole chunk, with its pad byte after an odd size.
std::string Chunk(const char (&id)[5], const std::string& body);

// The body of a fmt chunk: tag, channels, sample rate, the byte rate and
// block align that follow from them, bits per sample; then, for a tag other
// than 1 (PCM), cbSize and whatever extension it counts.
std::string FormatBody(std::uint16_t tag, std::uint16_t channels,
                       std::uint32_t sampleRate, std::uint16_t bits);
// WAVE_FORMAT_EXTENSIBLE (0xFFFE), 40 bytes, with the PCM subformat.
std::string ExtensibleFormatBody(std::uint16_t channels,
                                 std::uint32_t sampleRate, std::uint16_t bits);
// A 16-byte PCM fmt body with this byte rate, whatever it implies: 44.1 kHz
// stereo, 16 bits, as the plain test WAVs have.
std::string FormatBodyWithByteRate(std::uint32_t byteRate);

// The 44-byte header of a plain WAV: fmt at 12, then data, of this RIFF size
// (at least 36; the data size is the rest) and byte rate.
std::string PlainWavHeader(std::uint32_t riffSize, std::uint32_t byteRate);

// Writes head and then zeros up to totalBytes (at least head's size): the
// zeros sparse, without a write of their own.
void WriteWavFile(const std::string& name, const std::string& head,
                  std::uint64_t totalBytes);

// A whole plain WAV, PlainWavHeader's, riffSize + 8 bytes long.
void WritePlainWav(const std::string& name, std::uint32_t riffSize,
                   std::uint32_t byteRate);

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_WAV_FILES_H_
