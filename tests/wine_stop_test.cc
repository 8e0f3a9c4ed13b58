// Ctrl+C on a real console: the Windows executable under Wine on a
// pseudo-terminal, where the byte 0x03 typed is the console's Ctrl+C. Typed
// while a target of some hundreds of MiB is copied, the .m4a stays as it
// was; typed while it is rewritten, the rewrite is finished first. Either
// way nothing is left, the console says which, and the program ends as
// Windows ends a process on Ctrl+C. At the prompt it ends at once.
// A Linux program: it drives the Windows build through scripts/wine-run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/expected_texts.h"
#include "support/m4a_boxes.h"
#include "support/program_run.h"
#include "support/pseudo_terminal.h"
#include "support/screen_text.h"
#include "support/test_files.h"
#include "support/wine_program.h"

namespace {

namespace fs = std::filesystem;

// Where Wine keeps the prefix of this suite: in its build folder.
const char kWinePrefixSetting[] =
    "TIMESCALE_FIX_WINE_PREFIX=" TIMESCALE_FIX_WINE_PREFIX;
const char kLocale[] = "ja_JP.UTF-8";

// STATUS_CONTROL_C_EXIT (0xC000013A), of which Wine's process keeps the
// low byte as its exit status.
constexpr int kStoppedStatus = 0x3A;

// Sparse: the head, zeros, and a tail; the copy and the rewrite still move
// every byte.
constexpr std::uint64_t kTargetBytes = 512ULL << 20;

const std::string kPrompt =
    "+++ 変換元のファイルをこのウインドウにドラッグしEnterキーを押してください "
    "+++\n";
const std::string kProcessing = "+++ 処理中です +++\n";
const std::string kCompletion = "+++ 完了しました +++\n";
const std::string kInterrupted =
    std::string(kInterruptedText) + "song.m4a ++\n";
const std::string kStoppedAfterRun = std::string(kStoppedAfterRunText) + "\n";

std::int64_t SizeOf(const char* name) {
  struct stat status;
  return stat(name, &status) == 0 ? status.st_size : -1;
}

// Whether the file is exactly head, zeros, tail, kTargetBytes in all.
bool HoldsSparseFile(const char* name, const std::string& head,
                     const std::string& tail) {
  std::ifstream in(name, std::ios::binary);
  std::string expected(1 << 20, '\0');
  std::string got(1 << 20, '\0');
  for (std::uint64_t offset = 0; offset < kTargetBytes;) {
    std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(got.size(), kTargetBytes - offset));
    in.read(&got[0], static_cast<std::streamsize>(size));
    if (static_cast<std::size_t>(in.gcount()) != size) return false;
    std::fill(expected.begin(), expected.end(), '\0');
    if (offset == 0) expected.replace(0, head.size(), head);
    if (offset + size == kTargetBytes) {
      expected.replace(size - tail.size(), tail.size(), tail);
    }
    if (got.compare(0, size, expected, 0, size) != 0) return false;
    offset += size;
  }
  return in.peek() == std::char_traits<char>::eof();
}

class WineStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = WhyWineCannotRun(TIMESCALE_FIX_WINDOWS_PROGRAM,
                                       TIMESCALE_FIX_WINE_RUN, kLocale);
    if (!why.empty()) GTEST_SKIP() << why;
  }

  void MakeSparseSong() {
    std::uint64_t room = fs::space(folder_.path()).available;
    if (room < 3 * kTargetBytes) {
      GTEST_SKIP() << "needs " << (3 * kTargetBytes >> 20) << " MiB free in "
                   << folder_.path();
    }
    const std::string mdatHeader = MdatHeader(kTargetBytes - kEncoderHeadBytes);
    head_ = EncoderHead() + mdatHeader +
            PatternBytes(4096 - kEncoderHeadBytes - mdatHeader.size(), 3);
    tail_ = PatternBytes(4096 + 77, 4);
    WriteFileBytes("song.m4a", head_);
    fs::resize_file("song.m4a", kTargetBytes);
    std::fstream out("song.m4a", std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(kTargetBytes - tail_.size()));
    out.write(tail_.data(), static_cast<std::streamsize>(tail_.size()));
    out.close();
    ASSERT_TRUE(out.good());
    WriteFileBytes("song.wav", WavBytes(1764036, 176400));
  }

  // Starts the program on the terminal and waits for its first prompt.
  void Start() {
    terminal_.reset(new PseudoTerminal(
        {TIMESCALE_FIX_WINE_RUN, TIMESCALE_FIX_WINDOWS_PROGRAM},
        {std::string("TIMESCALE_FIX_WINE_LOCALE=") + kLocale,
         kWinePrefixSetting, "TERM=xterm"}));
    ASSERT_TRUE(terminal_->started());
    ASSERT_TRUE(terminal_->WaitForScreen(
        [](const std::string& raw) {
          return ShownText(raw).find(kPrompt) != std::string::npos;
        },
        120))
        << ShownText(terminal_->screen());
    // The console takes keys once it has turned the terminal's echo off,
    // a moment after the program has written its first lines.
    ASSERT_TRUE(terminal_->WaitForEchoOff(30));
  }

  // Types the path, waits until the repair is in the phase `inPhase` tells
  // from the two files' sizes, then types Ctrl+C. False if the phase never
  // came.
  bool StopWhen(bool (*inPhase)(std::int64_t target, std::int64_t copy)) {
    terminal_->Type("song.wav\r");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (inPhase(SizeOf("song.m4a"), SizeOf("son.zera"))) {
        terminal_->Type("\x03");
        return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

  // Waits for the end, then reads the rest of the screen.
  int Ended() {
    int status = terminal_->ExitStatus(60000);
    terminal_->WaitForScreen([](const std::string&) { return false; }, 1);
    return status;
  }

  // The screen as the terminal ends up showing it: a progress line drawn
  // during a long repair and erased again leaves nothing.
  std::string Shown() const { return ScreenText(terminal_->screen()); }

  TempFolder folder_;
  std::unique_ptr<PseudoTerminal> terminal_;
  std::string head_;
  std::string tail_;
};

TEST_F(WineStopTest, CtrlCWhileTheCopyIsMadeLeavesTheTargetAsItWas) {
  ASSERT_NO_FATAL_FAILURE(MakeSparseSong());
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(StopWhen([](std::int64_t target, std::int64_t copy) {
    return target == static_cast<std::int64_t>(kTargetBytes) && copy > 0 &&
           copy < static_cast<std::int64_t>(kTargetBytes) / 2;
  })) << "the copy was never seen half made";
  EXPECT_EQ(Ended(), kStoppedStatus) << Shown();
  EXPECT_EQ(Shown(), BannerLines() + kPrompt + "song.wav\n" + kProcessing +
                         kInterrupted);
  EXPECT_TRUE(HoldsSparseFile("song.m4a", head_, tail_)) << "not as it was";
  EXPECT_EQ(folder_.Listing(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(WineStopTest, CtrlCWhileTheTargetIsRewrittenFinishesTheRepairFirst) {
  ASSERT_NO_FATAL_FAILURE(MakeSparseSong());
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(StopWhen([](std::int64_t target, std::int64_t copy) {
    return copy == static_cast<std::int64_t>(kTargetBytes) && target >= 0 &&
           target < static_cast<std::int64_t>(kTargetBytes) / 2;
  })) << "the rewrite was never seen under way";
  EXPECT_EQ(Ended(), kStoppedStatus) << Shown();
  EXPECT_EQ(Shown(), BannerLines() + kPrompt + "song.wav\n" + kProcessing +
                         kCompletion + kStoppedAfterRun);
  EXPECT_TRUE(HoldsSparseFile("song.m4a", Repaired(head_, 10000), tail_))
      << "not repaired";
  EXPECT_EQ(folder_.Listing(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(WineStopTest, CtrlCAtThePromptEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Start());
  terminal_->Type("\x03");
  EXPECT_EQ(terminal_->ExitStatus(5000), kStoppedStatus) << Shown();
  EXPECT_EQ(Shown(), BannerLines() + kPrompt);
}

}  // namespace
