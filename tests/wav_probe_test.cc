/*
 * Checks the measuring of a WAV in three layers: the division of a byte count by a byte rate, the
 * walk over the file's chunks, and the probe that turns a named file into a duration or a reason
 * to refuse it. Small builders put together a file's first bytes, with sizes that may be honest or
 * not. Each chunk case is written to disk once and read twice, first by ReadWavChunks on an open
 * file, then by ProbeWavDurationMs by name, so both answers are checked against the same bytes.
 */
#include "repair/wav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "support/case_names.h"
#include "support/test_files.h"
#include "support/wav_files.h"

namespace {

// The order of the arithmetic is what this pins down. 177282 / 176400 is 1.005, which a double
// holds as slightly less, so times 1000 and truncated it gives 1004. Multiplying first in whole
// numbers would give exactly 1005 and change the result, as would rounding.
TEST(DurationMsFromHeader, DividesFirstAndTruncates) {
  const struct {
    // Counts as a plain WAV's RIFF size does, so 36 bytes of headers are in it: ten seconds are
    // 1,764,000 bytes of audio plus 36.
    std::uint64_t numerator;
    std::uint32_t byteRate;
    // Wider than the 32-bit duration the probe returns. A result past 64 bits is pinned to
    // INT64_MAX instead of wrapping: the last case would be about 1.8e22 ms.
    std::int64_t milliseconds;
  } kCases[] = {
      {1764036, 176400, 10000},  // ten seconds behind a 44-byte header
      {88300, 176400, 500},      // 500.566: the fraction is dropped
      {177282, 176400, 1004},    // 1.005 is not exact: just under 1005
      {36, 176400, 0},           // a header and no audio
      // Unsigned fields: a WAV over 2 GiB keeps its true length.
      {0xFFFFFFF0u, 176400, 24347887},
      {0x80000000u, 1, 2147483648000LL},
      // RF64: past 32 bits, and past what 64 bits of milliseconds hold.
      {0x100000024ULL, 176400, 24347887},
      {0xFFFFFFFFFFFFFFFFULL, 1, INT64_MAX},
  };
  for (const auto& c : kCases) {
    // The inputs go into the message because the cases share this one line, which alone would not
    // tell which of them failed.
    EXPECT_EQ(DurationMsFromHeader(c.numerator, c.byteRate), c.milliseconds)
        << c.numerator << " / " << c.byteRate;
  }
}

// 2.5 s of 16-bit stereo at 44.1 kHz, as the WAVs users have hold.
const std::uint32_t kRate = 176400;
// 2.5 times kRate. With the 36 bytes of headers the numerator is 441036, and 441036 / 176400 is
// 2.5002 s, so the headers vanish in the truncation to 2500 ms.
const std::uint32_t kAudio = 441000;
// The plain WAV of those chunks: "WAVE", fmt (8 + 16), data (8 + audio).
const std::uint32_t kPlainRiff = 4 + 24 + 8 + kAudio;

// The size is written as given and never worked out from the contents, so that a case can state a
// wrong one. The array of five takes a four-letter tag and its terminator; a literal of another
// length does not compile.
std::string Riff(const char (&tag)[5], std::uint32_t size) {
  // Takes four characters and leaves the terminator out. The result is 12 bytes, with the first
  // chunk starting right behind it.
  return std::string(tag, 4) + Little32(size) + "WAVE";
}
// 44,100 samples of 2 channels and 2 bytes give 176,400 bytes a second, which has to stay equal to
// kRate: the 2.5 s cases expect kRate from this chunk.
const std::string kFmt = Chunk("fmt ", FormatBody(1, 2, 44100, 16));
// An 8-bit mono fmt at 8 kHz: 8,000 bytes a second, odd sizes easy to make.
const std::string kFmt8 = Chunk("fmt ", FormatBody(1, 1, 8000, 8));
// The ISFT text ffmpeg writes into its LIST chunk: 26 bytes.
const std::string kList =
    Chunk("LIST", std::string("INFOISFT\x0e\x00\x00\x00Lavf59.27.100\x00", 26));
// 610 bytes with its 8-byte chunk header, the amount the case using it adds to both the RIFF size
// and the file's length.
const std::string kBext = Chunk("bext", std::string(602, ' '));
// 8 + 28 = 36 bytes, exactly the size of the chunk Ds64 makes, so one can take the place of the
// other without moving what follows.
const std::string kJunk = Chunk("JUNK", std::string(28, '\0'));
// The 64-bit sizes an RF64 file keeps here while its 32-bit fields are all ones. The arguments may
// be zero or past the file's end, and the cases expect the audio that is really there.
std::string Ds64(std::uint64_t riffSize, std::uint64_t dataSize) {
  // The third field is the sample count: 16-bit stereo takes 4 bytes for each. The last is the
  // length of the table of further chunk sizes, here empty.
  return Chunk("ds64", Little64(riffSize) + Little64(dataSize) +
                           Little64(dataSize / 4) + Little32(0));
}

// One file and what both readings must say of it. It is filled by position, so a field added or
// moved here must be followed in the three builders below and in the "too long" case, which is
// written out in full.
struct ChunkCase {
  const char* what;
  std::string head;  // the file's first bytes; zeros follow to totalBytes
  // The real length of the file, whatever the sizes in head claim. In "header only" the data chunk
  // announces 1,764,000 bytes, but the file ends at 44, so there is no audio.
  std::uint64_t totalBytes;
  // Finer than probeStatus: a missing data chunk is kNoData and an empty one kNoAudio, yet the
  // probe reports kNoAudio for both. The other four failures become kHeaderInvalid.
  WavChunksStatus status;
  std::uint32_t byteRate;
  // The audio without its pad byte: 8001 in the odd cases, even where the numerator counts 8002.
  std::int64_t audioBytes;
  // The RIFF size a WAV of only fmt and data would have, whatever other chunks the file holds.
  std::uint64_t numerator;
  WavProbeStatus probeStatus;
  // Compared only when probeStatus is kMeasured.
  std::int32_t duration;
};

// A case that is measured as 2.5 s of kRate.
ChunkCase TwoAndAHalfSeconds(const char* what, const std::string& head,
                             std::uint64_t totalBytes) {
  return ChunkCase{what,  head,       totalBytes,
                   WavChunksStatus::kRead, kRate, kAudio, kPlainRiff,
                   WavProbeStatus::kMeasured, 2500};
}

// For formats other than the usual one, with each expected number spelled out. In "float with
// fact" the numerator is 4 + 26 + 8 + 882000 = 882038, without the 12 bytes of the fact chunk;
// over 352,800 bytes a second that is 2.5001 s, so 2500 ms.
ChunkCase Measured(const char* what, const std::string& head,
                   std::uint64_t totalBytes, std::uint32_t byteRate,
                   std::int64_t audioBytes, std::uint64_t numerator,
                   std::int32_t duration) {
  // Both statuses are fixed to success, so a file whose chunks are read but whose length does not
  // fit cannot be built here.
  return ChunkCase{what,       head,      totalBytes,
                   WavChunksStatus::kRead, byteRate, audioBytes, numerator,
                   WavProbeStatus::kMeasured, duration};
}

// The numbers are left at 0 and go uncompared, since these cases expect neither kRead nor
// kMeasured.
ChunkCase Refused(const char* what, const std::string& head,
                  std::uint64_t totalBytes, WavChunksStatus status,
                  WavProbeStatus probeStatus) {
  return ChunkCase{what, head, totalBytes, status, 0, 0, 0, probeStatus, 0};
}

// GoogleTest finds this through the argument's namespace. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.what; }

class WavChunksTest : public ::testing::TestWithParam<ChunkCase> {};

// Reads the file on both levels, so a failure shows whether the chunk walk or the probe built on
// it went wrong.
TEST_P(WavChunksTest, FindsTheByteRateAndTheAudio) {
  const ChunkCase& c = GetParam();
  TempFolder folder;
  WriteWavFile("song.wav", c.head, c.totalBytes);
  FileSystem& files = SystemFileSystem();
  File* wav = files.OpenForReading("song.wav").file;
  ASSERT_NE(wav, nullptr);
  WavChunks chunks{};
  WavChunksStatus status = ReadWavChunks(FileOf(files, wav), &chunks);
  // Closed before the probe opens the same file by name, so that no handle of the test's is still
  // on it.
  files.Close(wav);
  EXPECT_EQ(status, c.status);
  // After a refusal the contents of chunks are not part of what is checked, only the status.
  if (c.status == WavChunksStatus::kRead) {
    EXPECT_EQ(chunks.byteRate, c.byteRate);
    EXPECT_EQ(chunks.audioBytes, c.audioBytes);
    EXPECT_EQ(LengthNumerator(chunks), c.numerator);
  }
  // No case expects -1, so a probe that reports kMeasured without storing a duration fails below.
  std::int32_t duration = -1;
  EXPECT_EQ(ProbeWavDurationMs(files, "song.wav", &duration), c.probeStatus);
  // Not the same test as status being kRead: 2,147,484 bytes at 1 byte a second are read well, but
  // make 2,147,484,000 ms, past the 32-bit field, and give kTooLong.
  if (c.probeStatus == WavProbeStatus::kMeasured) {
    EXPECT_EQ(duration, c.duration);
  }
}

// File lengths add up from 12 bytes of RIFF header, 24 of fmt and 8 of data header, hence 44; the
// RIFF size is 8 less than the length. kList adds 34, kBext 610, and kJunk or a ds64 36. Where the
// data size is 0 or reaches past the end, the audio is expected to run to the end of the file:
// "stream sizes" announces 0x7FFFF000 bytes and still measures 441,000. Where it is honest, what
// follows the audio must not count.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WavChunksTest,
    ::testing::Values(
        TwoAndAHalfSeconds("plain", Riff("RIFF", kPlainRiff) + kFmt +
                                        ChunkHeader("data", kAudio),
                           44 + kAudio),
        // ffmpeg writing to a pipe, or killed while writing.
        TwoAndAHalfSeconds("sizes all ones", Riff("RIFF", 0xFFFFFFFFu) + kFmt +
                                                 ChunkHeader("data", 0xFFFFFFFFu),
                           44 + kAudio),
        // sox and GStreamer writing a stream.
        TwoAndAHalfSeconds("stream sizes",
                           Riff("RIFF", 0x7FFFF024u) + kFmt +
                               ChunkHeader("data", 0x7FFFF000u),
                           44 + kAudio),
        // A recorder that never closed its file.
        TwoAndAHalfSeconds("sizes zero", Riff("RIFF", 0) + kFmt +
                                             ChunkHeader("data", 0),
                           44 + kAudio),
        // Broadcast WAV: the bext text where a plain WAV has its byte rate.
        TwoAndAHalfSeconds("bext before fmt",
                           Riff("RIFF", kPlainRiff + 610) + kBext + kFmt +
                               ChunkHeader("data", kAudio),
                           44 + 610 + kAudio),
        // ffmpeg -rf64 auto keeps room for a ds64.
        TwoAndAHalfSeconds("junk before fmt",
                           Riff("RIFF", kPlainRiff + 36) + kJunk + kFmt +
                               ChunkHeader("data", kAudio),
                           44 + 36 + kAudio),
        TwoAndAHalfSeconds("rf64", Riff("RF64", 0xFFFFFFFFu) +
                                       Ds64(kPlainRiff + 36, kAudio) + kFmt +
                                       ChunkHeader("data", 0xFFFFFFFFu),
                           44 + 36 + kAudio),
        TwoAndAHalfSeconds("rf64 data size zero in ds64",
                           Riff("RF64", 0xFFFFFFFFu) + Ds64(0, 0) + kFmt +
                               ChunkHeader("data", 0xFFFFFFFFu),
                           44 + 36 + kAudio),
        TwoAndAHalfSeconds("rf64 ds64 data past the end",
                           Riff("RF64", 0xFFFFFFFFu) +
                               Ds64(0, 0x100000000ULL) + kFmt +
                               ChunkHeader("data", 0xFFFFFFFFu),
                           44 + 36 + kAudio),
        TwoAndAHalfSeconds("rf64 without ds64",
                           Riff("RF64", 0xFFFFFFFFu) + kFmt +
                               ChunkHeader("data", 0xFFFFFFFFu),
                           44 + kAudio),
        // A tagger's cover picture after the audio counts for nothing.
        TwoAndAHalfSeconds("id3 after data",
                           Riff("RIFF", kPlainRiff + 8 + 65000) + kFmt +
                               ChunkHeader("data", kAudio) +
                               std::string(kAudio, '\0') +
                               ChunkHeader("id3 ", 65000),
                           44 + kAudio + 8 + 65000),
        TwoAndAHalfSeconds("list before data",
                           Riff("RIFF", kPlainRiff + 34) + kFmt + kList +
                               ChunkHeader("data", kAudio),
                           44 + 34 + kAudio),
        TwoAndAHalfSeconds("list after data",
                           Riff("RIFF", kPlainRiff + 34) + kFmt +
                               ChunkHeader("data", kAudio) +
                               std::string(kAudio, '\0') + kList,
                           44 + kAudio + 34),
        TwoAndAHalfSeconds("list after data runs past the end",
                           Riff("RIFF", kPlainRiff + 1008) + kFmt +
                               ChunkHeader("data", kAudio) +
                               std::string(kAudio, '\0') +
                               ChunkHeader("LIST", 1000) + "INFO",
                           44 + kAudio + 12),
        TwoAndAHalfSeconds("fmt after data",
                           Riff("RIFF", kPlainRiff) +
                               ChunkHeader("data", kAudio) +
                               std::string(kAudio, '\0') + kFmt,
                           44 + kAudio),
        // 8,001 bytes of 8-bit audio and the pad byte after them, which the
        // RIFF size counts: 4 + 24 + 8 + 8,002.
        Measured("odd data with pad",
                 Riff("RIFF", 8038) + kFmt8 + ChunkHeader("data", 8001),
                 8046, 8000, 8001, 8038, 1004),
        // Plain all the same: its own RIFF size, one less.
        Measured("odd data without pad",
                 Riff("RIFF", 8037) + kFmt8 + ChunkHeader("data", 8001),
                 8045, 8000, 8001, 8037, 1004),
        // The LIST starts after the pad: misread without it.
        Measured("odd data then list",
                 Riff("RIFF", 8038 + 34) + kFmt8 + ChunkHeader("data", 8001) +
                     std::string(8002, '\0') + kList,
                 8046 + 34, 8000, 8001, 8038, 1004),
        Measured("odd chunk before fmt",
                 Riff("RIFF", 4 + 12 + 24 + 8 + 8000) +
                     Chunk("JUNK", std::string(3, 'x')) + kFmt8 +
                     ChunkHeader("data", 8000),
                 12 + 12 + 24 + 8 + 8000, 8000, 8000, 8036, 1004),
        // Six channels of 24 bits at 48 kHz: 864,000 bytes a second, 2.5 s.
        Measured("extensible",
                 Riff("RIFF", 4 + 48 + 8 + 2160000) +
                     Chunk("fmt ", ExtensibleFormatBody(6, 48000, 24)) +
                     ChunkHeader("data", 2160000),
                 12 + 48 + 8 + 2160000, 864000, 2160000, 2160060, 2500),
        Measured("24-bit",
                 Riff("RIFF", 4 + 24 + 8 + 661500) +
                     Chunk("fmt ", FormatBody(1, 2, 44100, 24)) +
                     ChunkHeader("data", 661500),
                 12 + 24 + 8 + 661500, 264600, 661500, 661536, 2500),
        // IEEE float: an 18-byte fmt, and a fact chunk that does not count.
        Measured("float with fact",
                 Riff("RIFF", 4 + 26 + 12 + 8 + 882000) +
                     Chunk("fmt ", FormatBody(3, 2, 44100, 32)) +
                     Chunk("fact", Little32(220500)) +
                     ChunkHeader("data", 882000),
                 12 + 26 + 12 + 8 + 882000, 352800, 882000, 882038, 2500),
        // The plain WAVs of the other tests keep their lengths exactly.
        Measured("ten seconds", PlainWavHeader(1764036, kRate), 1764044, kRate,
                 1764000, 1764036, 10000),
        Measured("half a second", PlainWavHeader(88300, kRate), 88308, kRate,
                 88264, 88300, 500),
        Measured("not quite 1005", PlainWavHeader(177282, kRate), 177290,
                 kRate, 177246, 177282, 1004),
        Measured("top bit set", PlainWavHeader(0xFFFFFFF0u, kRate),
                 0xFFFFFFF8ULL, kRate, 0xFFFFFFCCLL, 0xFFFFFFF0u, 24347887),
        // 2,147,483,647 ms is the most the field can hold.
        Measured("longest", PlainWavHeader(2147483, 1), 2147491, 1, 2147447,
                 2147483, 2147483000),
        ChunkCase{"too long", PlainWavHeader(2147484, 1), 2147492,
                  WavChunksStatus::kRead, 1, 2147448, 2147484,
                  WavProbeStatus::kTooLong, 0},
        Refused("empty", "", 0, WavChunksStatus::kNotWave,
                WavProbeStatus::kHeaderInvalid),
        Refused("eleven bytes", Riff("RIFF", kPlainRiff).substr(0, 11), 11,
                WavChunksStatus::kNotWave, WavProbeStatus::kHeaderInvalid),
        Refused("not riff", Riff("RIFX", kPlainRiff) + kFmt +
                                ChunkHeader("data", kAudio),
                44 + kAudio, WavChunksStatus::kNotWave,
                WavProbeStatus::kHeaderInvalid),
        Refused("not wave", "RIFF" + Little32(kPlainRiff) + "AVI " + kFmt +
                                ChunkHeader("data", kAudio),
                44 + kAudio, WavChunksStatus::kNotWave,
                WavProbeStatus::kHeaderInvalid),
        Refused("no fmt", Riff("RIFF", 4 + 8 + kAudio) +
                              ChunkHeader("data", kAudio),
                20 + kAudio, WavChunksStatus::kNoFormat,
                WavProbeStatus::kHeaderInvalid),
        Refused("chunk before fmt runs past the end",
                Riff("RIFF", kPlainRiff) + ChunkHeader("JUNK", 0x10000000) +
                    kFmt + ChunkHeader("data", kAudio),
                52 + kAudio, WavChunksStatus::kNoFormat,
                WavProbeStatus::kHeaderInvalid),
        Refused("fmt runs past the end",
                PlainWavHeader(1764036, kRate).substr(0, 32), 32,
                WavChunksStatus::kFormatInvalid, WavProbeStatus::kHeaderInvalid),
        Refused("fmt of 12 bytes",
                Riff("RIFF", 4 + 20 + 8 + kAudio) +
                    Chunk("fmt ", FormatBody(1, 2, 44100, 16).substr(0, 12)) +
                    ChunkHeader("data", kAudio),
                40 + kAudio, WavChunksStatus::kFormatInvalid,
                WavProbeStatus::kHeaderInvalid),
        Refused("byte rate 0", PlainWavHeader(1764036, 0), 1764044,
                WavChunksStatus::kByteRateZero, WavProbeStatus::kHeaderInvalid),
        Refused("no data", Riff("RIFF", 4 + 24 + 34) + kFmt + kList, 70,
                WavChunksStatus::kNoData, WavProbeStatus::kNoAudio),
        Refused("data header cut short", PlainWavHeader(1764036, kRate).substr(0, 40),
                40, WavChunksStatus::kNoData, WavProbeStatus::kNoAudio),
        // What a 44-byte test header announcing ten seconds now is.
        Refused("header only", PlainWavHeader(1764036, kRate), 44,
                WavChunksStatus::kNoAudio, WavProbeStatus::kNoAudio),
        Refused("data size zero and nothing after",
                Riff("RIFF", 36) + kFmt + ChunkHeader("data", 0), 44,
                WavChunksStatus::kNoAudio, WavProbeStatus::kNoAudio)),
    CaseName<ChunkCase>);

// A file that cannot be opened has a status of its own, apart from kHeaderInvalid, which an empty
// file gets. The duration is not checked here.
TEST(ProbeWavDurationMs, ReportsAMissingWav) {
  TempFolder folder;
  std::int32_t duration = 0;
  EXPECT_EQ(ProbeWavDurationMs(SystemFileSystem(), "absent.wav", &duration),
            WavProbeStatus::kUnreadable);
}

}  // namespace
