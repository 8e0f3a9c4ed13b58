// Real .m4a files that ffmpeg made (tests/data/README.md says how), through
// the built program as a user runs it: the encoder's layout is repaired and
// still reads and decodes in the tools of the field; the other layouts are
// refused and left byte for byte as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/expected_texts.h"
#include "support/m4a_boxes.h"
#include "support/program_run.h"
#include "support/test_files.h"

#ifndef _WIN32
#include "support/host_commands.h"
#endif

namespace {

std::string Fixture(const std::string& name) {
  std::string bytes =
      ReadFileBytes(std::string(TIMESCALE_FIX_TEST_DATA) + "/" + name);
  EXPECT_FALSE(bytes.empty()) << "no fixture " << name << " in "
                              << TIMESCALE_FIX_TEST_DATA;
  return bytes;
}

// 500 ms: a RIFF size of 88,300 at 176,400 bytes a second.
const std::uint32_t kHalfSecondRiff = 88300;
const std::uint32_t kByteRate = 176400;
const std::uint32_t kHalfSecond = 500;
// What the encoder wrote in the first fixture: 0.5 s in samples at 44.1 kHz.
const std::uint32_t kHalfSecondInSamples = 22050;

class M4aFixtureTest : public ::testing::Test {
 protected:
  // song.wav of 500 ms beside song.m4a, a copy of the fixture.
  std::string MakeSong(const std::string& fixture) {
    std::string target = Fixture(fixture);
    WriteFileBytes("song.wav", WavBytes(kHalfSecondRiff, kByteRate));
    WriteFileBytes("song.m4a", target);
    return target;
  }

  std::vector<std::string> Files() const { return UserFiles(folder_); }

  TempFolder folder_;
};

TEST_F(M4aFixtureTest, TheEncodersLayoutIsRepairedInItsTrackDurationOnly) {
  std::string original = MakeSong("encoder-layout.m4a");
  // The fixture is what it claims: tkhd at 176, holding the encoder's bug.
  ASSERT_EQ(original.substr(180, 4), "tkhd");
  ASSERT_EQ(original.substr(204, 4), BigEndian32(kHalfSecondInSamples));
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() + RepairedCycle() + SessionEnd());
  std::string repaired = ReadFileBytes("song.m4a");
  EXPECT_EQ(repaired.substr(204, 4), BigEndian32(kHalfSecond));
  EXPECT_EQ(repaired, Repaired(original, kHalfSecond));
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

// The encoder's file cut short in the ways a rewrite that stopped leaves
// it, where no working copy is beside it (a run in another locale named it
// otherwise): refused as cut short, never said done, left as it was. Its
// mdat begins at 878, and its sample table says where its audio ends.
struct CutFixture {
  const char* what;
  std::string (*cut)(const std::string& whole);
};

std::string CutAtTheMdat(const std::string& whole) { return whole.substr(0, 878); }
std::string CutInTheMdatHeader(const std::string& whole) {
  return whole.substr(0, 882);
}
std::string CutOneByteShort(const std::string& whole) {
  return whole.substr(0, whole.size() - 1);
}
// Its mdat said to run to the end of the file, and the file cut short: only
// the sample table tells.
std::string OpenEndedMdatCutShort(const std::string& whole) {
  std::string cut = whole.substr(0, whole.size() - 100);
  cut.replace(878, 4, std::string(4, '\0'));
  return cut;
}

class CutFixtureTest : public M4aFixtureTest,
                       public ::testing::WithParamInterface<CutFixture> {};

TEST_P(CutFixtureTest, IsRefusedAsCutShortAndLeftAsItWas) {
  std::string whole = MakeSong("encoder-layout.m4a");
  ASSERT_EQ(whole.substr(882, 4), "mdat");
  const std::string cut = GetParam().cut(Repaired(whole, kHalfSecond));
  WriteFileBytes("song.m4a", cut);
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            FailedCycle(kTargetCutShortText, "song.m4a") +
                            SessionEnd());
  EXPECT_TRUE(ReadFileBytes("song.m4a") == cut);
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutFixtureTest,
    ::testing::Values(CutFixture{"at the mdat", CutAtTheMdat},
                      CutFixture{"in the mdat header", CutInTheMdatHeader},
                      CutFixture{"one byte short", CutOneByteShort},
                      CutFixture{"open ended mdat cut short",
                                 OpenEndedMdatCutShort}),
    CaseName<CutFixture>);

struct OtherLayout {
  const char* what;
  const char* fixture;
  std::size_t trackHeader;  // where its tkhd is, to show the fixture is right
};

void PrintTo(const OtherLayout& layout, std::ostream* out) {
  *out << layout.what;
}

class OtherLayoutTest : public M4aFixtureTest,
                        public ::testing::WithParamInterface<OtherLayout> {};

TEST_P(OtherLayoutTest, IsRefusedNamedAndLeftByteForByte) {
  std::string original = MakeSong(GetParam().fixture);
  ASSERT_EQ(original.substr(GetParam().trackHeader + 4, 4), "tkhd");
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() +
                FailedCycle(kTargetLayoutUnknownText, "song.m4a") +
                SessionEnd());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(ReadFileBytes("song.m4a") == original) << "the file changed";
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, OtherLayoutTest,
    ::testing::Values(
        // Bytes 204 to 207 are AAC audio in the mdat.
        OtherLayout{"moov after mdat", "default-layout.m4a", 2311},
        // Bytes 204 to 207 are part of the track header's matrix.
        OtherLayout{"faststart without iods", "faststart-no-iods.m4a", 152}),
    CaseName<OtherLayout>);

#ifndef _WIN32
// Runs a command line in the test's folder; what it printed, both streams.
std::string Printed(const std::string& command, int* status) {
  *status = std::system((command + " > tool.txt 2>&1").c_str());
  std::string printed = ReadFileBytes("tool.txt");
  std::remove("tool.txt");
  return printed;
}

// The track header's duration in the movie's time scale, in seconds, as
// exiftool reads it.
std::string ExiftoolTrackDuration() {
  int status = 0;
  std::string printed =
      Printed("exiftool -n -s3 -TrackDuration song.m4a", &status);
  EXPECT_EQ(status, 0) << printed;
  return printed;
}
#endif

TEST_F(M4aFixtureTest, ExiftoolReadsTheRepairedTrackDuration) {
#ifdef _WIN32
  GTEST_SKIP() << "exiftool is a Linux program that the Windows build under "
                  "Wine does not start; the Linux suite runs it on the same "
                  "fixture";
#else
  // ffprobe cannot judge this: its stream duration comes from the media
  // header (mdhd), not from tkhd, and shows 0.5 s before the repair as after.
  if (!HasCommand("exiftool")) {
    GTEST_SKIP() << "exiftool is not installed (apt-get install -y "
                    "libimage-exiftool-perl); ffprobe cannot stand in, as its "
                    "stream duration comes from mdhd, not from tkhd";
  }
  MakeSong("encoder-layout.m4a");
  // The encoder's bug, as a player sees it: 22,050 read as milliseconds.
  EXPECT_EQ(ExiftoolTrackDuration(), "22.05\n");
  RunProgram("song.wav\n");
  EXPECT_EQ(ExiftoolTrackDuration(), "0.5\n");
#endif
}

TEST_F(M4aFixtureTest, FfmpegStillDecodesTheRepairedFile) {
#ifdef _WIN32
  GTEST_SKIP() << "ffmpeg is a Linux program that the Windows build under "
                  "Wine does not start; the Linux suite runs it on the same "
                  "fixture";
#else
  if (!HasCommand("ffmpeg")) {
    GTEST_SKIP() << "ffmpeg is not installed (apt-get install -y ffmpeg)";
  }
  MakeSong("encoder-layout.m4a");
  RunProgram("song.wav\n");
  ASSERT_EQ(ReadFileBytes("song.m4a").substr(204, 4), BigEndian32(kHalfSecond));
  int status = 0;
  EXPECT_EQ(Printed("ffmpeg -nostdin -v error -i song.m4a -f null -", &status),
            "");
  EXPECT_EQ(status, 0);
#endif
}

}  // namespace
