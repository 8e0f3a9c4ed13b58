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

// Every outcome: its Japanese as text, what it names, whether the .m4a is
// changed. The bytes are the converter's, never the program's constants.
struct OutcomeCase {
  RepairOutcome outcome;
  const char* text;
  NamedFile namedFile;
  bool targetChanged;
};

constexpr bool kChanged = true;
constexpr bool kUnchanged = false;

const OutcomeCase kOutcomeCases[] = {
    {RepairOutcome::kRepaired, "+++ 完了しました +++", NamedFile::kNone,
     kChanged},
    {RepairOutcome::kTargetUnreadable, "++ m4aファイルを開けません: ",
     NamedFile::kTarget, kUnchanged},
    {RepairOutcome::kTargetTooShort,
     "++ m4aファイルが208バイトより短いため修正できません: ",
     NamedFile::kTarget, kUnchanged},
    {RepairOutcome::kTargetLayoutUnknown,
     "++ m4aファイルの構造がこのツールの対象と違うため修正できません: ",
     NamedFile::kTarget, kUnchanged},
    // Bytes are missing: never said to be unchanged.
    {RepairOutcome::kTargetCutShort,
     "++ m4aファイルが途中で切れているため修正できません: ",
     NamedFile::kTarget, kChanged},
    {RepairOutcome::kTargetReadFailed,
     "++ m4aファイルを読み込めません（変更していません）: ",
     NamedFile::kTarget, kUnchanged},
    {RepairOutcome::kWavUnreadable, "++ WAVファイルを開けません: ",
     NamedFile::kSource, kUnchanged},
    {RepairOutcome::kWavHeaderInvalid,
     "++ WAVファイルのヘッダが正しくありません: ", NamedFile::kSource,
     kUnchanged},
    {RepairOutcome::kWavNoAudio,
     "++ WAVファイルに音声が入っていないため修正できません: ",
     NamedFile::kSource, kUnchanged},
    {RepairOutcome::kDurationTooLong,
     "++ WAVファイルが長すぎて長さを書き込めません: ", NamedFile::kSource,
     kUnchanged},
    {RepairOutcome::kSameFile,
     "++ WAVファイルとm4aファイルが同じファイルのため修正できません: ",
     NamedFile::kTarget, kUnchanged},
    {RepairOutcome::kTargetBusy,
     "++ 別のウインドウで処理中のため修正できません: ", NamedFile::kTarget,
     kUnchanged},
    {RepairOutcome::kWorkingCopyBusy,
     "++ 別のウインドウで処理中のため修正できません: ", NamedFile::kWorkingCopy,
     kUnchanged},
    {RepairOutcome::kScratchBusy,
     "++ 別のウインドウで処理中のため修正できません: temp.zera",
     NamedFile::kNone, kUnchanged},
    {RepairOutcome::kWorkingCopyExists,
     "++ 作業ファイルが既にありますが、m4aファイルの写しと確かめられないため、"
     "そのまま残しました: ",
     NamedFile::kWorkingCopy, kUnchanged},
    // Not this run's change, but never said to be unchanged.
    {RepairOutcome::kTargetMayBeDamaged,
     "++ m4aファイルが壊れているおそれがあります。"
     "元の内容はこのファイルに残っている可能性があります: ",
     NamedFile::kWorkingCopy, kChanged},
    // The .m4a may be one whose only whole bytes the copy holds.
    {RepairOutcome::kLeftOverOwnerUnproven,
     "++ 作業ファイルがどのm4aファイルのものか確かめられないため、"
     "そのまま残しました。次のm4aファイルの完全な内容は、"
     "この作業ファイルにしか残っていない可能性があります: ",
     NamedFile::kWorkingCopy, kChanged},
    {RepairOutcome::kLeftOverNotRemoved,
     "++ 前回の作業ファイルを削除できないため修正できません: ",
     NamedFile::kWorkingCopy, kUnchanged},
    {RepairOutcome::kWorkingCopyNotCreated,
     "++ 作業ファイルを作成できません（m4aファイルは変更していません）: ",
     NamedFile::kWorkingCopy, kUnchanged},
    {RepairOutcome::kWorkingCopyFailed,
     "++ 作業ファイルに書き込めません（m4aファイルは変更していません）: ",
     NamedFile::kWorkingCopy, kUnchanged},
    {RepairOutcome::kScratchExists,
     "++ 一時ファイル temp.zera が既にあるため修正できません"
     "（m4aファイルは変更していません）",
     NamedFile::kNone, kUnchanged},
    {RepairOutcome::kScratchMayBeWorkingCopy,
     "++ temp.zera が既にあり、ほかのファイルの作業ファイルの可能性があるため、"
     "そのまま残しました（m4aファイルは変更していません）",
     NamedFile::kNone, kUnchanged},
    {RepairOutcome::kScratchFailed,
     "++ 一時ファイル temp.zera を作成できません（m4aファイルは変更していません）",
     NamedFile::kNone, kUnchanged},
    {RepairOutcome::kTargetNotWritable,
     "++ m4aファイルに書き込めません（変更していません）: ",
     NamedFile::kTarget, kUnchanged},
    {RepairOutcome::kTargetRestored,
     "++ m4aファイルの書き込みに失敗したため元に戻しました: ",
     NamedFile::kTarget, kUnchanged},
    {RepairOutcome::kOldBytesInWorkingCopy,
     "++ m4aファイルの書き込みに失敗しました。"
     "元の内容はこのファイルに残っています: ",
     NamedFile::kWorkingCopy, kChanged},
    {RepairOutcome::kWorkingCopyNotRemoved,
     "++ 修正しましたが作業ファイルを削除できません: ",
     NamedFile::kWorkingCopy, kChanged},
    {RepairOutcome::kScratchNotRemoved,
     "++ 修正しましたが一時ファイル temp.zera を削除できません",
     NamedFile::kNone, kChanged},
    {RepairOutcome::kInterrupted,
     "++ 中断しました（m4aファイルは変更していません）: ", NamedFile::kTarget,
     kUnchanged},
};

TEST(ConsoleTexts, EveryOutcomeHasItsTextItsFileAndWhetherTheM4aChanged) {
  ASSERT_EQ(sizeof kOutcomeCases / sizeof kOutcomeCases[0],
            static_cast<std::size_t>(kRepairOutcomeCount));
  for (int i = 0; i < kRepairOutcomeCount; ++i) {
    const OutcomeCase& expected = kOutcomeCases[i];
    SCOPED_TRACE(expected.text);
    ASSERT_EQ(static_cast<int>(expected.outcome), i);
    FailureText actual = FailureTextFor(expected.outcome);
    EXPECT_EQ(std::string(actual.lead, actual.leadSize),
              Utf8ToShiftJis(expected.text));
    EXPECT_EQ(actual.namedFile, expected.namedFile);
    EXPECT_EQ(actual.targetChanged, expected.targetChanged);
  }
}

// The lines that are not an outcome's own, against their text.
TEST(ConsoleTexts, LinesBesideTheOutcomesAreTheShiftJisOfTheirText) {
  EXPECT_EQ(Bytes(kProcessing), Utf8ToShiftJis("+++ 処理中です +++"));
  EXPECT_EQ(Bytes(kPrompt),
            Utf8ToShiftJis("+++ 変換元のファイルをこのウインドウにドラッグし"
                           "Enterキーを押してください +++"));
  EXPECT_EQ(Bytes(kRejection),
            Utf8ToShiftJis("++ 入力ファイルが正しくありません ++"));
  EXPECT_EQ(Bytes(kLeftOverRemovedLead),
            Utf8ToShiftJis("++ 前回中断した処理の作業ファイルを削除しました: "));
  EXPECT_EQ(Bytes(kRolledBackLead),
            Utf8ToShiftJis("++ 前回中断した処理を元に戻しました: "));
  EXPECT_EQ(Bytes(kScratchLeftOverRemovedLead),
            Utf8ToShiftJis(
                "++ 前回中断した処理の一時ファイル temp.zera を削除しました"));
  EXPECT_EQ(Bytes(kWorkingCopyLeftLead),
            Utf8ToShiftJis("++ 作業ファイルを削除できません: "));
  EXPECT_EQ(Bytes(kScratchLeftLead),
            Utf8ToShiftJis("++ 一時ファイル temp.zera を削除できません"));
  EXPECT_EQ(Bytes(kOwnerCandidateLead),
            Utf8ToShiftJis("++ 該当する可能性のあるm4aファイル: "));
  EXPECT_EQ(Bytes(kCutShortCopyLead),
            Utf8ToShiftJis("++ 元の内容が残っている可能性のある作業ファイル: "));
  EXPECT_EQ(Bytes(kMoreNamedFilesLead),
            Utf8ToShiftJis("++ ほかにも該当する可能性のあるファイルがあります"));
  EXPECT_EQ(Bytes(kStoppedAfterRunLine),
            Utf8ToShiftJis("++ 中断の指示を受けたため終了します ++"));
  EXPECT_EQ(Bytes(kSummaryRepairedLead), Utf8ToShiftJis("+++ 修正しました: "));
  EXPECT_EQ(Bytes(kSummaryAlreadyCorrectLead),
            Utf8ToShiftJis("件 / 既に正しい長さでした: "));
  EXPECT_EQ(Bytes(kSummaryFailedLead), Utf8ToShiftJis("件 / 失敗しました: "));
  EXPECT_EQ(Bytes(kSummaryTail), Utf8ToShiftJis("件 +++"));
  EXPECT_EQ(Bytes(kFailedFileLead), Utf8ToShiftJis("++ 失敗しました: "));
  EXPECT_EQ(Bytes(kProgressLead), Utf8ToShiftJis("進行中: "));
  EXPECT_EQ(Bytes(kProgressBytesTail), Utf8ToShiftJis(" バイト)"));
}

TEST(ConsoleTexts, EveryFailureIsOneLineInTheStyleOfTheRejection) {
  for (int i = static_cast<int>(RepairOutcome::kTargetUnreadable);
       i < kRepairOutcomeCount; ++i) {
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

