// A typed line measured as the console's code page counts it.
#include <gtest/gtest.h>

#include <string>

#include "platform/names.h"
#include "support/case_names.h"

namespace {

#ifdef _WIN32
struct MeasureCase {
  const char* what;
  std::string kept;  // UTF-8, as a console's line is kept
  unsigned int codePage;
  int measured;
};

class LineMeasureTest : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(LineMeasureTest, CountsTheBytesOfTheConsolesCodePage) {
  const MeasureCase& line = GetParam();
  // The line is kept in UTF-8, which is code page 65001, and counted as line.codePage would store
  // it.
  EXPECT_EQ(MeasureInCodePage(line.kept.data(),
                              static_cast<int>(line.kept.size()), 65001,
                              line.codePage),
            line.measured);
}

// A character the code page has counts its bytes there; one it lacks counts its UTF-8 bytes. In
// 932 the path C:\愛の歌.wav is 3 + 3 x 2 + 4 = 13. The emoji, which 932 lacks, gives 4 + 4 = 8, and
// 愛 under 437 gives 3 + 4 = 7.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineMeasureTest,
    ::testing::Values(
        MeasureCase{"ASCII", "C:\\a\\b.wav", 932, 10},
        MeasureCase{"Japanese two each", "C:\\愛の歌.wav", 932, 13},
        MeasureCase{"half-width katakana one each", "ｿﾝｸﾞ.wav", 932, 8},
        MeasureCase{"accent 932 lacks", "Café.wav", 932, 9},
        MeasureCase{"Hangul 932 lacks", "한글.wav", 932, 10},
        MeasureCase{"emoji 932 lacks", "\xf0\x9f\x8e\xb5.wav", 932, 8},
        MeasureCase{"yen sign is no backslash", "\xc2\xa5.wav", 932, 6},
        MeasureCase{"Japanese 437 lacks", "愛.wav", 437, 7},
        MeasureCase{"accent in 437", "Café.wav", 437, 8},
        MeasureCase{"kept as measured", "愛.wav", 65001, 7}),
    CaseName<MeasureCase>);

// 0xff starts no UTF-8 character and 0xe6 0x84 lacks its third byte, so the count is 1 + 1 + 2 =
// 4.
TEST(LineMeasure, BytesThatAreNoCharacterCountOneEach) {
  const char kept[] = "a\xff\xe6\x84";  // a stray byte, half a character
  EXPECT_EQ(MeasureInCodePage(kept, 4, 65001, 932), 4);
}

// Both code pages are 932, so the bytes stand as they are: 3 x 2 + 4 = 10.
TEST(LineMeasure, ALinePipedInIsItsBytes) {
  const char kept[] = "\x88\xa4\x82\xcc\x89\xcc.wav";  // 愛の歌.wav in 932
  EXPECT_EQ(MeasureInCodePage(kept, 10, 932, 932), 10);
}
#else
TEST(LineMeasure, ATerminalsLineIsItsBytes) {
  // The slash, three bytes for 愛 and .wav make 1 + 3 + 4 = 8.
  const char kept[] = "/\xe6\x84\x9b.wav";
  EXPECT_EQ(MeasuredLineBytes(kept, 8, kSystemCodePage), 8);
}
#endif

}  // namespace
