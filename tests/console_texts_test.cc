#include "dialogue/console_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_files.h"

namespace {

template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

TEST(ConsoleTexts, BannerIsABoxOfSeventyColumns) {
  const std::string rule = "+" + std::string(68, '-') + "+";
  const std::string blank = "|" + std::string(68, ' ') + "|";
  EXPECT_EQ(kBanner[0], rule);
  EXPECT_EQ(std::string(kBanner[1]),
            "| Olvy Digital Audio Reference MPEG-4 & 3GPP Audio Encoder "
            "v1.0.0.2  |");
  EXPECT_EQ(std::string(kBanner[2]),
            "|" + std::string(44, ' ') + "time scale bug fix tool |");
  EXPECT_EQ(kBanner[3], blank);
  EXPECT_EQ(std::string(kBanner[4]),
            "|" + std::string(49, ' ') + "10/25/2006 ver_0.0 |");
  EXPECT_EQ(kBanner[5], blank);
  EXPECT_EQ(kBanner[7], rule);
  for (const char* line : kBanner) {
    EXPECT_EQ(std::strlen(line), kBannerWidth) << line;
  }
}

TEST(ConsoleTexts, CreditLineIsFlushRightWithTheYear) {
  std::string credit = kBanner[6];
  EXPECT_EQ(credit.front(), '|');
  EXPECT_EQ(credit.substr(credit.size() - 2), " |");
  EXPECT_EQ(credit[1], ' ');
  EXPECT_NE(credit[credit.size() - 3], ' ');
  EXPECT_NE(credit.find("2006"), std::string::npos);
}

struct MessageCase {
  std::string shiftJis;
  std::size_t size;
  const char* utf8;
};

class MessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageTest, IsTheShiftJisOfItsText) {
  EXPECT_EQ(GetParam().shiftJis.size(), GetParam().size);
  EXPECT_EQ(ShiftJisToUtf8(GetParam().shiftJis), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageTest,
    ::testing::Values(
        MessageCase{Bytes(kPrompt), 77,
                    "+++ 変換元のファイルをこのウインドウにドラッグし"
                    "Enterキーを押してください +++"},
        MessageCase{Bytes(kProcessing), 18, "+++ 処理中です +++"},
        MessageCase{Bytes(kCompletion), 20, "+++ 完了しました +++"},
        MessageCase{Bytes(kRejection), 36,
                    "++ 入力ファイルが正しくありません ++"}));

TEST(ConsoleTexts, EveryFailureIsOneLineInTheStyleOfTheRejection) {
  for (int i = static_cast<int>(RepairOutcome::kTargetUnreadable);
       i <= static_cast<int>(RepairOutcome::kScratchNotRemoved); ++i) {
    FailureText text = FailureTextFor(static_cast<RepairOutcome>(i));
    std::string lead(text.lead, text.leadSize);
    std::string decoded = ShiftJisToUtf8(lead);
    SCOPED_TRACE(decoded);
    EXPECT_EQ(lead.substr(0, 3), "++ ");
    EXPECT_EQ(lead.find('\n'), std::string::npos);
    EXPECT_EQ(decoded.find("<not Shift_JIS>"), std::string::npos);
    if (text.namedFile != NamedFile::kNone) {
      EXPECT_EQ(lead.substr(lead.size() - 2), ": ");
    }
  }
  EXPECT_EQ(Bytes(kFailureTail), " ++");
}

TEST(ConsoleTexts, FailuresSayWhereTheOldBytesAre) {
  EXPECT_EQ(ShiftJisToUtf8(Bytes(kOldBytesInWorkingCopyLead)),
            "++ m4aファイルの書き込みに失敗しました。"
            "元の内容はこのファイルに残っています: ");
  EXPECT_EQ(FailureTextFor(RepairOutcome::kOldBytesInWorkingCopy).namedFile,
            NamedFile::kWorkingCopy);
  EXPECT_EQ(FailureTextFor(RepairOutcome::kWorkingCopyExists).namedFile,
            NamedFile::kWorkingCopy);
  EXPECT_EQ(FailureTextFor(RepairOutcome::kTargetRestored).namedFile,
            NamedFile::kTarget);
}

TEST(ConsoleTexts, LeftOversThatAPowerCutLeavesAreNamedTruthfully) {
  EXPECT_EQ(ShiftJisToUtf8(Bytes(kTargetMayBeDamagedLead)),
            "++ m4aファイルが壊れているおそれがあります。"
            "元の内容はこのファイルに残っている可能性があります: ");
  EXPECT_EQ(FailureTextFor(RepairOutcome::kTargetMayBeDamaged).namedFile,
            NamedFile::kWorkingCopy);
  EXPECT_EQ(ShiftJisToUtf8(Bytes(kScratchLeftOverRemovedLead)),
            "++ 前回中断した処理の一時ファイル temp.zera を削除しました");
}

}  // namespace
