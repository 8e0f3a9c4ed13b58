#include "repair/wav_probe.h"

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/test_files.h"

namespace {

TEST(DurationMsFromHeader, DividesFirstAndTruncates) {
  const struct {
    std::uint32_t riffSize;
    std::uint32_t byteRate;
    std::int64_t milliseconds;
  } kCases[] = {
      {1764036, 176400, 10000},  // ten seconds behind a 44-byte header
      {88300, 176400, 500},      // 500.566: the fraction is dropped
      {177282, 176400, 1004},    // 1.005 is not exact: just under 1005
      {36, 176400, 0},           // a header and no audio
      // Unsigned fields: a WAV over 2 GiB keeps its true length.
      {0xFFFFFFF0u, 176400, 24347887},
      {0x80000000u, 1, 2147483648000LL},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DurationMsFromHeader(c.riffSize, c.byteRate), c.milliseconds)
        << c.riffSize << " / " << c.byteRate;
  }
}

struct ProbeCase {
  const char* what;
  std::string wav;
  WavProbeStatus status;
  std::int32_t duration;
};

class ProbeWavDurationMsTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeWavDurationMsTest, ReadsTheHeaderFields) {
  TempFolder folder;
  WriteFileBytes("song.wav", GetParam().wav);
  std::int32_t duration = -1;
  EXPECT_EQ(ProbeWavDurationMs(SystemFileSystem(), "song.wav", &duration),
            GetParam().status);
  if (GetParam().status == WavProbeStatus::kMeasured) {
    EXPECT_EQ(duration, GetParam().duration);
  }
}

std::string WithTag(std::string wav, std::size_t offset, const char* tag) {
  return wav.replace(offset, 4, tag);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ProbeWavDurationMsTest,
    ::testing::Values(
        ProbeCase{"ten seconds", WavBytes(1764036, 176400), WavProbeStatus::kMeasured, 10000},
        ProbeCase{"exactly 32 bytes", WavBytes(1764036, 176400, 32),
                  WavProbeStatus::kMeasured, 10000},
        ProbeCase{"31 bytes", WavBytes(1764036, 176400, 31),
                  WavProbeStatus::kHeaderInvalid, 0},
        ProbeCase{"empty", "", WavProbeStatus::kHeaderInvalid, 0},
        ProbeCase{"no RIFF tag", WithTag(WavBytes(1764036, 176400), 0, "RIFX"),
                  WavProbeStatus::kHeaderInvalid, 0},
        ProbeCase{"no WAVE tag", WithTag(WavBytes(1764036, 176400), 8, "AVI "),
                  WavProbeStatus::kHeaderInvalid, 0},
        ProbeCase{"byte rate 0", WavBytes(1764036, 0),
                  WavProbeStatus::kHeaderInvalid, 0},
        ProbeCase{"top bit set", WavBytes(0xFFFFFFF0u, 176400),
                  WavProbeStatus::kMeasured, 24347887},
        // 2,147,483,647 ms is the most the field can hold.
        ProbeCase{"longest", WavBytes(2147483u, 1),
                  WavProbeStatus::kMeasured, 2147483000},
        ProbeCase{"too long", WavBytes(2147484u, 1),
                  WavProbeStatus::kTooLong, 0}),
    CaseName<ProbeCase>);

TEST(ProbeWavDurationMs, ReportsAMissingWav) {
  TempFolder folder;
  std::int32_t duration = 0;
  EXPECT_EQ(ProbeWavDurationMs(SystemFileSystem(), "absent.wav", &duration),
            WavProbeStatus::kUnreadable);
}

}  // namespace
