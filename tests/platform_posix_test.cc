// The console as a user at a Linux terminal meets it: the program on a
// pseudo-terminal, the Japanese converted for the terminal's character set,
// and the wait after a rejection.
#include <gtest/gtest.h>

#include <string>

#include "support/pseudo_terminal.h"
#include "support/test_files.h"

namespace {

// The program on a new pseudo-terminal in this character set.
class Terminal : public PseudoTerminal {
 public:
  explicit Terminal(const char* locale)
      : PseudoTerminal({TIMESCALE_FIX_PROGRAM},
                       {std::string("LC_ALL=") + locale}) {}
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
  // The terminal hands over one line to each read: the program has read
  // the q only if it went on past both blank lines.
  terminal.Type("\n  \t \n q\n");
  EXPECT_EQ(terminal.ExitStatus(5000), 0);
  EXPECT_EQ(terminal.UnreadInput(), 0) << "ended on blanks alone";
}

}  // namespace
