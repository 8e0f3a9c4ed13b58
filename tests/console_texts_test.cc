/*
 * Holds the console's texts to spellings kept here in UTF-8, so that a wrong byte in the program's
 * Shift_JIS constants makes a comparison fail. Two tables carry most of it: the outcomes, which
 * must stand in the order of RepairOutcome, and the remaining lines, found by the name of their
 * constant. Both are matched against the program's own lists in both directions, so a text added
 * or dropped on one side alone is noticed. The other tests look at the banner's columns, the
 * common style of the failure lines, and the file that a line names.
 */
#include "dialogue/console_texts.h"
#include "support/console_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_files.h"

namespace {

// Takes the length from the array type, not from the first zero byte: "abc" has N = 4, and N - 1 =
// 3 leaves out the terminating zero. It accepts arrays only; a const char* does not compile.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

TEST(ConsoleTexts, BannerIsABoxOfSeventyColumns) {
  // One corner, 68 dashes and one corner make the 70 columns; the blank line is built the same
  // way.
  const std::string rule = "+" + std::string(68, '-') + "+";
  const std::string blank = "|" + std::string(68, ' ') + "|";
  EXPECT_EQ(kBanner[0], rule);
  // Wrapped in std::string because both sides would otherwise be char pointers, and EXPECT_EQ
  // would compare addresses, not text.
  EXPECT_EQ(std::string(kBanner[1]),
            "| Olvy Digital Audio Reference MPEG-4 & 3GPP Audio Encoder "
            "v1.0.0.2  |");
  // The bar, 44 blanks and the 25 characters up to the closing bar add up to 70.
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

// Tests the shape of the line without spelling its whole text, of which only the year is required.
TEST(ConsoleTexts, CreditLineIsFlushRightWithTheYear) {
  std::string credit = kBanner[6];
  EXPECT_EQ(credit.front(), '|');
  EXPECT_EQ(credit.substr(credit.size() - 2), " |");
  EXPECT_EQ(credit[1], ' ');
  // The character just before the closing " |" must not be a blank, or the text would not reach
  // the right edge: in a line of 70 the ending is at 68 and 69, so this looks at 67.
  EXPECT_NE(credit[credit.size() - 3], ' ');
  EXPECT_NE(credit.find("2006"), std::string::npos);
}

struct MessageCase {
  std::string shiftJis;
  // The expected number of bytes, not of characters: the kanji and kana in these messages take two
  // bytes each in Shift_JIS.
  std::size_t size;
  const char* utf8;
};

class MessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageTest, IsTheShiftJisOfItsText) {
  // For kProcessing, 6 plus signs and 2 blanks are 8 bytes and the 5 Japanese characters are 10,
  // which makes 18.
  EXPECT_EQ(GetParam().shiftJis.size(), GetParam().size);
  EXPECT_EQ(ShiftJisToUtf8(GetParam().shiftJis), GetParam().utf8);
}

// Each message becomes a test of its own, so a wrong one does not keep the others from being
// compared.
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

// Every outcome: its Japanese as text, what it names, whether the .m4a may
// hold other bytes than before the run (repaired, broken off, or lost to an
// interrupted run), where its line must never say it is unchanged. The
// bytes are the converter's, never the program's constants.
struct OutcomeCase {
  RepairOutcome outcome;
  const char* text;
  NamedFile namedFile;
  bool targetChanged;
};

// Names for the last column of the table below. kChanged also stands where the file merely may
// have changed, or where the damage was there before the run.
constexpr bool kChanged = true;
constexpr bool kUnchanged = false;

// A row's position must equal the number of its outcome, because the test below uses one index for
// both. A new outcome therefore needs its row at the same place as in the enum, not simply at the
// end.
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
    {RepairOutcome::kWorkingCopyIsTarget,
     "++ 作業ファイルがm4aファイルと同じファイルのため修正できません: ",
     NamedFile::kWorkingCopy, kUnchanged},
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
    {RepairOutcome::kTargetChangedElsewhere,
     "++ 処理中に別のプログラムがm4aファイルを変更したため修正を中止しました"
     "（このツールは変更していません）: ",
     NamedFile::kTarget, kUnchanged},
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

TEST(ConsoleTexts, EveryOutcomeHasItsTextAndItsFile) {
  // Has to be an ASSERT: with fewer rows than outcomes, the loop would read past the end of the
  // table.
  ASSERT_EQ(sizeof kOutcomeCases / sizeof kOutcomeCases[0],
            static_cast<std::size_t>(kRepairOutcomeCount));
  for (int i = 0; i < kRepairOutcomeCount; ++i) {
    const OutcomeCase& expected = kOutcomeCases[i];
    SCOPED_TRACE(expected.text);
    // Stops at the first row out of place, since the rows after it would probably be shifted too
    // and only repeat the failure.
    ASSERT_EQ(static_cast<int>(expected.outcome), i);
    FailureText actual = FailureTextFor(expected.outcome);
    // Built from leadSize, so the stored size is tested along with the bytes: one too large or too
    // small changes the string.
    EXPECT_EQ(std::string(actual.lead, actual.leadSize),
              Utf8ToShiftJis(expected.text));
    EXPECT_EQ(actual.namedFile, expected.namedFile);
  }
}

// Where the .m4a may hold other bytes than before, its line never says it
// is unchanged.
TEST(ConsoleTexts, NoOutcomeThatMayChangeTheM4aSaysItIsUnchanged) {
  // Means "not changed". The search is for these bytes anywhere in the line, so a remark in
  // brackets is found as well.
  const std::string unchanged = Utf8ToShiftJis("変更していません");
  for (const OutcomeCase& expected : kOutcomeCases) {
    // The rule runs one way only: an outcome marked kUnchanged may leave the phrase out, as the
    // line for kTargetUnreadable does. kTargetChangedElsewhere is marked kUnchanged too, because
    // its line speaks only of what this tool did.
    if (!expected.targetChanged) continue;
    FailureText actual = FailureTextFor(expected.outcome);
    EXPECT_EQ(std::string(actual.lead, actual.leadSize).find(unchanged),
              std::string::npos)
        << expected.text;
  }
}

// The lines that are no outcome's, as the test spells them, keyed by the
// constant's name: every line of the program's list must have one here,
// and each here must be in that list.
struct OtherLineCase {
  // Must match the name in the program's list letter for letter, with the index for an array
  // element, as in kUsageLines[0].
  const char* name;
  const char* utf8;
};

// Unlike the outcomes, these rows may stand in any order, since they are looked up by name.
const OtherLineCase kOtherLineCases[] = {
    {"kPrompt",
     "+++ 変換元のファイルをこのウインドウにドラッグし"
     "Enterキーを押してください +++"},
    {"kProcessing", "+++ 処理中です +++"},
    {"kRejection", "++ 入力ファイルが正しくありません ++"},
    {"kLeftOverRemovedLead", "++ 前回中断した処理の作業ファイルを削除しました: "},
    {"kRolledBackLead", "++ 前回中断した処理を元に戻しました: "},
    {"kScratchLeftOverRemovedLead",
     "++ 前回中断した処理の一時ファイル temp.zera を削除しました"},
    {"kOwnerCandidateLead", "++ 該当する可能性のあるm4aファイル: "},
    {"kCutShortCopyLead", "++ 元の内容が残っている可能性のある作業ファイル: "},
    {"kMoreNamedFilesLead", "++ ほかにも該当する可能性のあるファイルがあります"},
    {"kWorkingCopyKeptLead",
     "++ 作業ファイルはほかのm4aファイルの写しの可能性があるため、"
     "そのまま残しました: "},
    {"kWorkingCopyLeftLead", "++ 作業ファイルを削除できません: "},
    {"kScratchLeftLead", "++ 一時ファイル temp.zera を削除できません"},
    {"kReasonLead", "++ 原因: "},
    {"kFileInUseAdvice",
     "++ 対処: 別のプログラムがファイルを使用中です。"
     "そのプログラムを閉じてから、もう一度やり直してください ++"},
    {"kNoPermissionAdvice",
     "++ 対処: ファイルが読み取り専用になっていないか、"
     "フォルダーに書き込む権限があるか確かめてから、"
     "もう一度やり直してください ++"},
    {"kDiskFullAdvice",
     "++ 対処: ディスクの空き容量が足りません。"
     "作業ファイル（.zera）は削除せずに、"
     "空き容量を増やしてから、もう一度やり直してください ++"},
    {"kNotFoundAdvice",
     "++ 対処: ファイルがその名前でその場所にあるか確かめてから、"
     "もう一度やり直してください ++"},
    {"kStoppedAfterRunLine", "++ 中断の指示を受けたため終了します ++"},
    {"kSummaryRepairedLead", "+++ 修正しました: "},
    {"kSummaryAlreadyCorrectLead", "件 / 既に正しい長さでした: "},
    {"kSummaryFailedLead", "件 / 失敗しました: "},
    {"kSummaryTail", "件 +++"},
    {"kFailedFileLead", "++ 失敗しました: "},
    {"kNotDoneCountLead", "+++ 中断したため処理しなかったファイル: "},
    {"kNotDoneFileLead", "++ 処理しなかったファイル: "},
    {"kCopyPassLead", "写しを作成中: "},
    {"kCheckPassLead", "写しを確認中: "},
    {"kRewritePassLead", "書き戻し中: "},
    {"kRestorePassLead", "元に戻し中: "},
    {"kProgressBytesTail", " バイト)"},
    {"kUsageLines[0]", "使い方: timescale-fix [WAVファイルまたはフォルダ ...]"},
    {"kUsageLines[1]",
     "  WAVファイルの長さを、同じフォルダにある同じ名前のm4aファイルに書き込みます。"},
    {"kUsageLines[2]",
     "  ファイルやフォルダをこのプログラムのアイコンにドロップするか、"},
    {"kUsageLines[3]", "  このウインドウにドラッグしてEnterキーを押してください。"},
    {"kUsageLines[4]", "  フォルダは、その中のWAVファイルを名前の順に処理します。"},
    {"kUsageLines[5]",
     "  --help     この説明を表示します（Windowsでは /? も使えます）"},
    {"kUsageLines[6]", "  --version  バージョンを表示します"},
    {"kUsageLines[7]", ""},
    {"kUsageLines[8]", "Usage: timescale-fix [WAV file or folder ...]"},
    {"kUsageLines[9]",
     "  Writes the length of each WAV file into the m4a file of the same name"},
    {"kUsageLines[10]",
     "  in the same folder. Drop files or folders onto the program's icon, or"},
    {"kUsageLines[11]",
     "  drag them into this window and press Enter. A folder stands for the WAV"},
    {"kUsageLines[12]",
     "  files directly inside it, in the order of their names."},
    {"kUsageLines[13]", "  --help     shows this text (on Windows /? as well)"},
    {"kUsageLines[14]", "  --version  shows the version"},
};

TEST(ConsoleTexts, LinesBesideTheOutcomesAreTheShiftJisOfTheirText) {
  // Counts the program's lines that found a row here; the comparison after the loop uses it to
  // notice rows that no line asked for.
  std::size_t matched = 0;
  for (const OtherLine& line : kOtherLines) {
    SCOPED_TRACE(line.name);
    const OtherLineCase* expected = nullptr;
    for (const OtherLineCase& candidate : kOtherLineCases) {
      if (std::strcmp(candidate.name, line.name) == 0) expected = &candidate;
    }
    // Must end the test here, because expected is dereferenced two lines further on.
    ASSERT_NE(expected, nullptr) << "a line the test does not spell";
    ++matched;
    EXPECT_EQ(std::string(line.text, line.size), Utf8ToShiftJis(expected->utf8));
    // Only these two forms have to open with "++ ". Other lines open differently, such as the
    // summary with "+++ " or the progress leads with no sign at all.
    if (line.form == LineForm::kFailureStyle ||
        line.form == LineForm::kReasonStyle) {
      EXPECT_EQ(std::string(line.text, 3), "++ ");
    }
  }
  // Each line has found a row by now, so a row whose name the program does not have leaves matched
  // below the size of the table.
  EXPECT_EQ(matched, sizeof kOtherLineCases / sizeof kOtherLineCases[0])
      << "the test spells a line the program's list does not hold";
}

TEST(ConsoleTexts, EveryFailureIsOneLineInTheStyleOfTheRejection) {
  // Starts after kRepaired, which is outcome 0 and whose text opens with "+++ ", so it would not
  // pass the test for "++ ".
  for (int i = static_cast<int>(RepairOutcome::kTargetUnreadable);
       i < kRepairOutcomeCount; ++i) {
    FailureText text = FailureTextFor(static_cast<RepairOutcome>(i));
    std::string lead(text.lead, text.leadSize);
    std::string decoded = ShiftJisToUtf8(lead);
    SCOPED_TRACE(decoded);
    EXPECT_EQ(lead.substr(0, 3), "++ ");
    // A search by bytes is exact here: the second byte of a Shift_JIS character is 0x40 or higher,
    // so it can never be mistaken for a line feed.
    EXPECT_EQ(lead.find('\n'), std::string::npos);
    // The marker is looked for in the decoded text, so that a lead whose bytes are not valid is
    // reported by itself and not just as a wrong text.
    EXPECT_EQ(decoded.find("<not Shift_JIS>"), std::string::npos);
    // A lead that names a file has the name put after it and so must end in a colon and a blank.
    // With kNone nothing follows, and such a line may end in any way.
    if (text.namedFile != NamedFile::kNone) {
      EXPECT_EQ(lead.substr(lead.size() - 2), ": ");
    }
  }
  // The same three bytes close the rejection line, so a failure with this tail ends as that line
  // does.
  EXPECT_EQ(Bytes(kFailureTail), " ++");
}

TEST(ConsoleTexts, FailuresSayWhereTheOldBytesAre) {
  // Reads the constant directly, where the table test reaches the text only through
  // FailureTextFor.
  EXPECT_EQ(ShiftJisToUtf8(Bytes(kOldBytesInWorkingCopyLead)),
            "++ m4aファイルの書き込みに失敗しました。"
            "元の内容はこのファイルに残っています: ");
  EXPECT_EQ(FailureTextFor(RepairOutcome::kOldBytesInWorkingCopy).namedFile,
            NamedFile::kWorkingCopy);
  // The file left in place is the one to name, since the user has to find it to decide what to do
  // with it.
  EXPECT_EQ(FailureTextFor(RepairOutcome::kWorkingCopyExists).namedFile,
            NamedFile::kWorkingCopy);
  // Here the old bytes are back in the .m4a, so the line names the target and not the working
  // copy.
  EXPECT_EQ(FailureTextFor(RepairOutcome::kTargetRestored).namedFile,
            NamedFile::kTarget);
}

TEST(ConsoleTexts, LeftOversThatAPowerCutLeavesAreNamedTruthfully) {
  // Says only that the .m4a may be damaged and that the copy may hold the old content, while the
  // line for kOldBytesInWorkingCopy states both the failed write and the place of the old bytes as
  // facts.
  EXPECT_EQ(ShiftJisToUtf8(Bytes(kTargetMayBeDamagedLead)),
            "++ m4aファイルが壊れているおそれがあります。"
            "元の内容はこのファイルに残っている可能性があります: ");
  EXPECT_EQ(FailureTextFor(RepairOutcome::kTargetMayBeDamaged).namedFile,
            NamedFile::kWorkingCopy);
  // Carries the file's name in the text itself and has no colon at the end, so no name is expected
  // after it.
  EXPECT_EQ(ShiftJisToUtf8(Bytes(kScratchLeftOverRemovedLead)),
            "++ 前回中断した処理の一時ファイル temp.zera を削除しました");
}

}  // namespace

