// WAVs as recorders and other programs write them (tests/data/README.md says
// how the fixtures were made), through the built program as a user runs it,
// beside a real .m4a in the encoder's layout: each is measured by its audio,
// or refused by name with the .m4a left byte for byte as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/m4a_boxes.h"
#include "support/program_run.h"
#include "support/test_files.h"
#include "support/wav_files.h"

namespace {

// Read while the cases are made: a missing fixture gives an empty WAV, which
// the test refuses to run with.
std::string Fixture(const std::string& name) {
  return ReadFileBytes(std::string(TIMESCALE_FIX_TEST_DATA) + "/" + name);
}

std::string Line(const std::string& utf8) {
  return Utf8ToShiftJis(utf8) + kNewline;
}

// The session for one typed song.wav: the banner, the prompt, the processing
// line, the outcome and its empty line, and the end of input.
std::string Session(const std::string& outcomeLines) {
  return BannerLines() + PromptLine() + Line("+++ 処理中です +++") +
         outcomeLines + SessionEnd();
}

const std::string kDone = Line("+++ 完了しました +++");
const std::string kNoAudio =
    Line("++ WAVファイルに音声が入っていないため修正できません: song.wav ++");
const std::string kBadHeader =
    Line("++ WAVファイルのヘッダが正しくありません: song.wav ++");

// What the .m4a fixture's encoder wrote: 0.5 s in samples at 44.1 kHz.
const std::uint32_t kEncodersDuration = 22050;

// The sox recording: 0.1 s of 16-bit mono at 44.1 kHz, 8,820 bytes of audio
// behind a 44-byte header.
const std::string kSox = Fixture("sox-tenth.wav");

std::string Put32(std::string wav, std::size_t at, std::uint32_t value) {
  return wav.replace(at, 4, Little32(value));
}

// The sox recording with a chunk put in right after "WAVE", its RIFF size
// grown to match.
std::string ChunkFirst(const std::string& chunk) {
  std::string wav = kSox;
  wav.insert(12, chunk);
  return Put32(wav, 4, static_cast<std::uint32_t>(wav.size() - 8));
}

std::string ChunkAtTheEnd(const std::string& chunk) {
  std::string wav = kSox + chunk;
  return Put32(wav, 4, static_cast<std::uint32_t>(wav.size() - 8));
}

struct KindCase {
  const char* what;
  std::string wav;
  std::string outcome;  // the lines after the processing line
  std::uint32_t written;  // bytes 204 to 207 afterwards
  const char* exiftool;   // what exiftool then shows, in seconds
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.what; }

KindCase Measured(const char* what, const std::string& wav) {
  return KindCase{what, wav, kDone + kNewline, 100, "0.1\n"};
}

KindCase Refused(const char* what, const std::string& wav,
                 const std::string& message) {
  return KindCase{what, wav, message + kNewline, kEncodersDuration, "22.05\n"};
}

#ifndef _WIN32
std::string ExiftoolTrackDuration(bool* ran) {
  *ran = std::system("command -v exiftool >/dev/null 2>&1") == 0;
  if (!*ran) return "";
  int status = std::system("exiftool -n -s3 -TrackDuration song.m4a > tool.txt 2>&1");
  std::string printed = ReadFileBytes("tool.txt");
  std::remove("tool.txt");
  EXPECT_EQ(status, 0) << printed;
  return printed;
}
#endif

class WavKindTest : public ::testing::TestWithParam<KindCase> {
 protected:
  TempFolder folder_;
};

TEST_P(WavKindTest, IsMeasuredByItsAudioOrRefusedByName) {
  const KindCase& c = GetParam();
  ASSERT_GE(c.wav.size(), 12u) << "a fixture is missing from "
                               << TIMESCALE_FIX_TEST_DATA;
  std::string target = Fixture("encoder-layout.m4a");
  ASSERT_EQ(target.substr(204, 4), BigEndian32(kEncodersDuration));
  WriteFileBytes("song.wav", c.wav);
  WriteFileBytes("song.m4a", target);
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output, Session(c.outcome));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(ReadFileBytes("song.m4a") == Repaired(target, c.written))
      << "bytes 204 to 207 are not " << c.written
      << ", or another byte changed";
  EXPECT_TRUE(ReadFileBytes("song.wav") == c.wav) << "the WAV changed";
  EXPECT_EQ(UserFiles(folder_),
            (std::vector<std::string>{"song.m4a", "song.wav"}));
#ifndef _WIN32
  // The Windows suite under Wine does not start Linux programs; the Linux
  // suite runs exiftool on the same files.
  bool ran = false;
  std::string shown = ExiftoolTrackDuration(&ran);
  if (ran) {
    EXPECT_EQ(shown, c.exiftool);
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WavKindTest,
    ::testing::Values(
        Measured("sox recording", kSox),
        // Written to a pipe: the sizes that sox leaves for a stream.
        Measured("sox stream", Fixture("sox-stream.wav")),
        // Written to a pipe: the sizes that ffmpeg leaves, all ones.
        Measured("ffmpeg to a pipe", Fixture("ffmpeg-pipe.wav")),
        // A recorder that never closed its file: both sizes still 0.
        Measured("sizes never filled in", Put32(Put32(kSox, 4, 0), 40, 0)),
        // Broadcast WAV: text where a plain WAV has its byte rate.
        Measured("bext before fmt",
                 ChunkFirst(Chunk("bext", std::string(602, ' ')))),
        Measured("ffmpeg rf64 auto junk first", Fixture("ffmpeg-junk.wav")),
        Measured("ffmpeg rf64", Fixture("ffmpeg-rf64.wav")),
        Measured("ffmpeg list before data", Fixture("ffmpeg-list.wav")),
        // A tagger's cover picture: 65 KB that is no audio.
        Measured("id3 cover after data",
                 ChunkAtTheEnd(Chunk("id3 ", std::string(65000, 'p')))),
        Refused("header only", kSox.substr(0, 44), kNoAudio),
        Refused("no data chunk", kSox.substr(0, 36), kNoAudio),
        Refused("no fmt chunk", kSox.substr(0, 12) + kSox.substr(36),
                kBadHeader),
        Refused("not riff", "RIFX" + kSox.substr(4), kBadHeader),
        Refused("not wave", kSox.substr(0, 8) + "AVI " + kSox.substr(12),
                kBadHeader),
        Refused("byte rate 0", Put32(kSox, 28, 0), kBadHeader)),
    CaseName<KindCase>);

}  // namespace
