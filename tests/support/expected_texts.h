// The leads of the lines the end-to-end tests expect, spelled here as UTF-8
// text apart from the program's Shift_JIS constants; program_run converts
// them. Each ends as the program's does: ": " where a file name follows.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_EXPECTED_TEXTS_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_EXPECTED_TEXTS_H_

inline constexpr char kTargetUnreadableText[] = "++ m4aファイルを開けません: ";
inline constexpr char kTargetTooShortText[] =
    "++ m4aファイルが208バイトより短いため修正できません: ";
inline constexpr char kTargetLayoutUnknownText[] =
    "++ m4aファイルの構造がこのツールの対象と違うため修正できません: ";
inline constexpr char kWavUnreadableText[] = "++ WAVファイルを開けません: ";
inline constexpr char kWorkingCopyExistsText[] =
    "++ 作業ファイルが既にありますが、m4aファイルの写しと確かめられないため、"
    "そのまま残しました: ";
inline constexpr char kWorkingCopyNotCreatedText[] =
    "++ 作業ファイルを作成できません（m4aファイルは変更していません）: ";
inline constexpr char kWorkingCopyFailedText[] =
    "++ 作業ファイルに書き込めません（m4aファイルは変更していません）: ";
inline constexpr char kScratchExistsText[] =
    "++ 一時ファイル temp.zera が既にあるため修正できません"
    "（m4aファイルは変更していません）";
inline constexpr char kScratchMayBeWorkingCopyText[] =
    "++ temp.zera が既にあり、ほかのファイルの作業ファイルの可能性があるため、"
    "そのまま残しました（m4aファイルは変更していません）";
inline constexpr char kTargetCutShortText[] =
    "++ m4aファイルが途中で切れているため修正できません: ";
inline constexpr char kCutShortCopyText[] =
    "++ 元の内容が残っている可能性のある作業ファイル: ";
inline constexpr char kLeftOverOwnerUnprovenText[] =
    "++ 作業ファイルがどのm4aファイルのものか確かめられないため、"
    "そのまま残しました。次のm4aファイルの完全な内容は、"
    "この作業ファイルにしか残っていない可能性があります: ";
inline constexpr char kOwnerCandidateText[] =
    "++ 該当する可能性のあるm4aファイル: ";
// A line of its own, without its tail.
inline constexpr char kMoreNamedFilesText[] =
    "++ ほかにも該当する可能性のあるファイルがあります";
inline constexpr char kTargetNotWritableText[] =
    "++ m4aファイルに書き込めません（変更していません）: ";
inline constexpr char kLeftOverRemovedText[] =
    "++ 前回中断した処理の作業ファイルを削除しました: ";
inline constexpr char kRolledBackText[] = "++ 前回中断した処理を元に戻しました: ";
inline constexpr char kInterruptedText[] =
    "++ 中断しました（m4aファイルは変更していません）: ";
// A line of its own, whole.
inline constexpr char kStoppedAfterRunText[] =
    "++ 中断の指示を受けたため終了します ++";
inline constexpr char kTargetMayBeDamagedText[] =
    "++ m4aファイルが壊れているおそれがあります。"
    "元の内容はこのファイルに残っている可能性があります: ";
inline constexpr char kWorkingCopyNotRemovedText[] =
    "++ 修正しましたが作業ファイルを削除できません: ";
// Whole but for the tail: it names no file.
inline constexpr char kScratchNotRemovedText[] =
    "++ 修正しましたが一時ファイル temp.zera を削除できません";
inline constexpr char kScratchLeftOverRemovedText[] =
    "++ 前回中断した処理の一時ファイル temp.zera を削除しました";
inline constexpr char kTargetChangedElsewhereText[] =
    "++ 処理中に別のプログラムがm4aファイルを変更したため修正を中止しました"
    "（このツールは変更していません）: ";
inline constexpr char kWorkingCopyIsTargetText[] =
    "++ 作業ファイルがm4aファイルと同じファイルのため修正できません: ";
inline constexpr char kWorkingCopyKeptText[] =
    "++ 作業ファイルはほかのm4aファイルの写しの可能性があるため、"
    "そのまま残しました: ";
inline constexpr char kBusyText[] =
    "++ 別のウインドウで処理中のため修正できません: ";
// After the summary of a drop that a stop broke off: the count, between
// this and "件 +++", then a line for each file left undone.
inline constexpr char kNotDoneCountText[] =
    "+++ 中断したため処理しなかったファイル: ";
inline constexpr char kNotDoneFileText[] = "++ 処理しなかったファイル: ";
// The progress line's lead, one for each pass over the file.
inline constexpr char kCopyPassText[] = "写しを作成中: ";
inline constexpr char kCheckPassText[] = "写しを確認中: ";
inline constexpr char kRewritePassText[] = "書き戻し中: ";
inline constexpr char kRestorePassText[] = "元に戻し中: ";

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_EXPECTED_TEXTS_H_
