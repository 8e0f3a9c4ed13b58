// What only a user watching the console sees, on a pseudo-terminal: the
// summary after a drop of several files, and the progress line of a long
// repair, drawn and then erased so that the screen ends as without it.
// Into a pipe neither is written. Natively, and the Windows executable
// under Wine at code page 932. A Linux program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/m4a_boxes.h"
#include "support/program_run.h"
#include "support/pseudo_terminal.h"
#include "support/screen_text.h"
#include "support/test_files.h"
#include "support/wine_program.h"

namespace {

namespace fs = std::filesystem;

const char kPromptText[] =
    "+++ 変換元のファイルをこのウインドウにドラッグしEnterキーを押してください +++";
const char kProcessingText[] = "+++ 処理中です +++";
const char kCompletionText[] = "+++ 完了しました +++";
const char kProgressText[] = "進行中: ";

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> Lines(const std::string& text) {
  return ScreenLines(text);
}

// A target of several GiB, sparse but in the encoder's layout, and its WAV
// of ten seconds.
constexpr std::uint64_t kLargeTargetBytes = 3ULL << 30;
// What the progress line says of it: the copy and the rewrite, each of all
// its bytes.
const char kLargeTotalText[] = " / 6,442,450,944 バイト)";

bool MakeLargePair(const std::string& stem, std::string* head) {
  const std::string mdatHeader = MdatHeader(kLargeTargetBytes - kEncoderHeadBytes);
  *head = EncoderHead() + mdatHeader +
          PatternBytes(4096 - kEncoderHeadBytes - mdatHeader.size(), 1);
  WriteFileBytes(stem + ".m4a", *head);
  std::error_code error;
  fs::resize_file(stem + ".m4a", kLargeTargetBytes, error);
  WriteFileBytes(stem + ".wav", WavBytes(1764036, 176400));
  return !error;
}

std::string HeadOf(const std::string& name, std::size_t size) {
  std::ifstream in(name, std::ios::binary);
  std::string bytes(size, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

bool EnoughRoom(const TempFolder& folder) {
  return fs::space(folder.path()).available > 3 * kLargeTargetBytes;
}

class ConsoleWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
      GTEST_SKIP() << "no C.UTF-8 locale on this system";
    }
    std::setlocale(LC_CTYPE, "C");
  }

  void Start() {
    terminal_.reset(
        new PseudoTerminal({TIMESCALE_FIX_PROGRAM}, {"LC_ALL=C.UTF-8"}));
    ASSERT_TRUE(terminal_->started());
    WaitForPrompt(1);
  }

  void WaitForPrompt(int count, int seconds = 30) {
    ASSERT_TRUE(terminal_->WaitForScreen(
        [&](const std::string& raw) { return Count(raw, kPromptText) >= count; },
        seconds))
        << terminal_->screen();
  }

  TempFolder folder_;
  std::unique_ptr<PseudoTerminal> terminal_;
};

TEST_F(ConsoleWatchTest, ASummaryAfterAFolderAndNoneAfterOneFile) {
  fs::create_directory("Album");
  for (const char* stem : {"Album/a1", "Album/a2", "Album/a3", "single"}) {
    WriteFileBytes(std::string(stem) + ".wav", WavBytes(176436, 176400));
    WriteFileBytes(std::string(stem) + ".m4a", EncoderM4aBytes(3000, 5));
  }
  // a2 holds its length already; a0 has no .m4a.
  WriteFileBytes("Album/a2.m4a", Repaired(EncoderM4aBytes(3000, 5), 1000));
  WriteFileBytes("Album/a0.wav", WavBytes(176436, 176400));
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string folder = folder_.Entry("Album");
  terminal_->Type(folder + "\n");
  ASSERT_NO_FATAL_FAILURE(WaitForPrompt(2));
  terminal_->Type("single.wav\n");
  ASSERT_NO_FATAL_FAILURE(WaitForPrompt(3));

  std::vector<std::string> expected = Lines(BannerLines());
  expected.pop_back();
  std::vector<std::string> session = {
      kPromptText, folder, kProcessingText,
      "++ m4aファイルを開けません: " + folder + "/a0.m4a ++",
      "++ 原因: No such file or directory ++",
      "++ 対処: ファイルがその名前でその場所にあるか確かめてから、"
      "もう一度やり直してください ++",
      "",
      kProcessingText, kCompletionText, "", kProcessingText, kCompletionText,
      "", kProcessingText, kCompletionText, "",
      "+++ 修正しました: 2件 / 既に正しい長さでした: 1件 / 失敗しました: 1件 +++",
      "++ 失敗しました: " + folder + "/a0.wav ++", "",
      kPromptText, "single.wav", kProcessingText, kCompletionText, "",
      kPromptText, ""};
  expected.insert(expected.end(), session.begin(), session.end());
  EXPECT_EQ(ScreenLines(terminal_->screen()), expected);
  EXPECT_EQ(ReadFileBytes("Album/a1.m4a"), Repaired(EncoderM4aBytes(3000, 5), 1000));
}

TEST_F(ConsoleWatchTest, ALongRepairShowsProgressThenErasesIt) {
  if (!EnoughRoom(folder_)) GTEST_SKIP() << "needs 9 GiB free";
  std::string head;
  ASSERT_TRUE(MakeLargePair("big", &head));

  // Into a pipe: exactly the plain output, and no progress.
  ProgramRun piped = RunProgram("big.wav\n", "", "env LC_ALL=C.UTF-8");
  EXPECT_EQ(piped.output, BannerLines() + PromptLine() + RepairedCycle() +
                              SessionEnd());
  ASSERT_EQ(HeadOf("big.m4a", head.size()), Repaired(head, 10000));
  fs::remove("big.m4a");
  ASSERT_TRUE(MakeLargePair("big", &head));

  ASSERT_NO_FATAL_FAILURE(Start());
  auto started = std::chrono::steady_clock::now();
  terminal_->Type("big.wav\n");
  ASSERT_TRUE(terminal_->WaitForScreen(
      [](const std::string& raw) { return raw.find(kProgressText) != std::string::npos; },
      120))
      << "no progress line: " << terminal_->screen();
  ASSERT_NO_FATAL_FAILURE(WaitForPrompt(2, 300));
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - started)
                       .count();
  const std::string& raw = terminal_->screen();

  // Drawn in place: each time from the line's start, at most four times a
  // second, its percentage and bytes, and within the 200 columns.
  int draws = Count(raw, std::string("\r") + kProgressText);
  EXPECT_GE(draws, 1);
  EXPECT_LE(draws, static_cast<int>(seconds * 4) + 2) << seconds << " s";
  EXPECT_NE(raw.find(kLargeTotalText), std::string::npos) << raw;
  // The copy and the rewrite both count: a line past half way is drawn
  // only where the working copy's writes were counted too, as they must
  // be however the copy is made.
  int furthest = -1;
  for (std::size_t at = raw.find(kProgressText); at != std::string::npos;
       at = raw.find(kProgressText, at + 1)) {
    furthest = std::max(furthest,
                        std::atoi(raw.c_str() + at + std::strlen(kProgressText)));
  }
  EXPECT_GT(furthest, 50) << raw;
  std::size_t lastDraw = raw.rfind(kProgressText);
  std::size_t lineEnd = raw.find_first_of("\r\n", lastDraw);
  ASSERT_NE(lineEnd, std::string::npos);
  EXPECT_LT(lineEnd - lastDraw, 120u);
  // Erased before the result: the screen ends as without it.
  std::size_t completion = raw.find(kCompletionText, lastDraw);
  ASSERT_NE(completion, std::string::npos);
  EXPECT_EQ(raw.substr(completion - 1, 1), "\r");
  std::vector<std::string> expected = Lines(BannerLines());
  expected.pop_back();
  for (const std::string& line :
       {std::string(kPromptText), std::string("big.wav"),
        std::string(kProcessingText), std::string(kCompletionText),
        std::string(), std::string(kPromptText), std::string()}) {
    expected.push_back(line);
  }
  EXPECT_EQ(ScreenLines(raw), expected);
  EXPECT_EQ(HeadOf("big.m4a", head.size()), Repaired(head, 10000));
  EXPECT_EQ(fs::file_size("big.m4a"), kLargeTargetBytes);
}

}  // namespace

namespace {

// The Windows executable on a console of its own: Wine gives it one on the
// terminal, at the Japanese console's code page 932.
class WineConsoleWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = WhyWineCannotRun(TIMESCALE_FIX_WINDOWS_PROGRAM,
                                       TIMESCALE_FIX_WINE_RUN, "ja_JP.UTF-8");
    if (!why.empty()) GTEST_SKIP() << why;
  }

  TempFolder folder_;
};

TEST_F(WineConsoleWatchTest, ALongRepairShowsProgressThenErasesIt) {
  if (!EnoughRoom(folder_)) GTEST_SKIP() << "needs 9 GiB free";
  std::string head;
  ASSERT_TRUE(MakeLargePair("big", &head));
  PseudoTerminal terminal(
      {TIMESCALE_FIX_WINE_RUN, TIMESCALE_FIX_WINDOWS_PROGRAM},
      {"TIMESCALE_FIX_WINE_LOCALE=ja_JP.UTF-8",
       "TIMESCALE_FIX_WINE_PREFIX=" TIMESCALE_FIX_WINE_PREFIX, "TERM=xterm"});
  ASSERT_TRUE(terminal.started());
  auto prompts = [&terminal](int count, int seconds) {
    return terminal.WaitForScreen(
        [count](const std::string& raw) {
          return Count(raw, kPromptText) >= count;
        },
        seconds);
  };
  ASSERT_TRUE(prompts(1, 120)) << terminal.screen();
  ASSERT_TRUE(terminal.WaitForEchoOff(30));
  terminal.Type("big.wav\r");
  ASSERT_TRUE(terminal.WaitForScreen(
      [](const std::string& raw) { return raw.find(kProgressText) != std::string::npos; },
      120))
      << "no progress line: " << terminal.screen();
  // The console redraws what it shows at times: done once the screen, as
  // a terminal shows it, ends in the prompt after the completion.
  ASSERT_TRUE(terminal.WaitForScreen(
      [](const std::string& raw) {
        std::vector<std::string> shown = ScreenLines(raw);
        return shown.size() >= 4 && shown[shown.size() - 2] == kPromptText &&
               shown[shown.size() - 4] == kCompletionText;
      },
      300))
      << terminal.screen();
  const std::string& raw = terminal.screen();
  EXPECT_NE(raw.find(kLargeTotalText), std::string::npos) << raw;
  // Erased before the result: the screen ends as without it.
  std::vector<std::string> shown = ScreenLines(raw);
  std::vector<std::string> tail(shown.end() - 6, shown.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"big.wav", kProcessingText,
                                            kCompletionText, "", kPromptText,
                                            ""}))
      << raw;
  std::string all;
  for (const std::string& line : shown) all += line + "\n";
  EXPECT_EQ(all.find(kProgressText), std::string::npos) << all;
  EXPECT_EQ(HeadOf("big.m4a", head.size()), Repaired(head, 10000));
}

}  // namespace
