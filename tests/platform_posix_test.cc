// The console as a user at a Linux terminal meets it: the program on a
// pseudo-terminal, the Japanese converted for the terminal's character set,
// and the wait after a rejection.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/test_files.h"

namespace {

class Terminal {
 public:
  // Starts the program on a new pseudo-terminal in this character set.
  explicit Terminal(const char* locale) {
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      setenv("LC_ALL", locale, 1);
      execl(TIMESCALE_FIX_PROGRAM, TIMESCALE_FIX_PROGRAM,
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  ~Terminal() {
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return child_ > 0; }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Reads the screen until it ends with these bytes; false after 10 s.
  bool WaitForScreenEnding(const std::string& ending) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (screen_.size() >= ending.size() &&
          screen_.compare(screen_.size() - ending.size(), ending.size(),
                          ending) == 0) {
        return true;
      }
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 100) > 0) {
        char bytes[4096];
        ssize_t got = read(master_, bytes, sizeof bytes);
        if (got <= 0) return false;
        screen_.append(bytes, static_cast<std::size_t>(got));
      }
    }
    return false;
  }

  // The exit status once the program has ended, -1 if it has not within
  // the time given.
  int ExitStatus(int milliseconds) {
    for (int waited = 0; waited <= milliseconds; waited += 20) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      usleep(20 * 1000);
    }
    return -1;
  }

  const std::string& screen() const { return screen_; }

 private:
  int master_ = -1;
  pid_t child_ = -1;
  bool exited_ = false;
  std::string screen_;
};

const char kPromptUtf8[] =
    "+++ 変換元のファイルをこのウインドウにドラッグしEnterキーを押してください "
    "+++\r\n";
const char kRejectionUtf8[] = "++ 入力ファイルが正しくありません ++";

TEST(TerminalConsole, ShowsTheJapaneseInTheTerminalsCharacterSet) {
  TempFolder folder;
  Terminal terminal("C.UTF-8");
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.WaitForScreenEnding(kPromptUtf8)) << terminal.screen();
  EXPECT_EQ(terminal.screen().find("+-----"), 0u);
  terminal.Type("song.mp3\n");
  ASSERT_TRUE(terminal.WaitForScreenEnding(kRejectionUtf8))
      << terminal.screen();
  terminal.Type("x\n");
  EXPECT_EQ(terminal.ExitStatus(5000), 0);
}

TEST(TerminalConsole, WaitsAfterARejectionUntilSomethingButBlanksIsTyped) {
  TempFolder folder;
  Terminal terminal("C.UTF-8");
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.WaitForScreenEnding(kPromptUtf8));
  terminal.Type("\n");
  ASSERT_TRUE(terminal.WaitForScreenEnding(kRejectionUtf8));
  terminal.Type("\n");
  terminal.Type("  \t \n");
  EXPECT_EQ(terminal.ExitStatus(300), -1) << "ended on blanks alone";
  terminal.Type(" q\n");
  EXPECT_EQ(terminal.ExitStatus(5000), 0);
}

}  // namespace
