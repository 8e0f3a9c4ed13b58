// What only a user watching the console sees, on a pseudo-terminal: the
// name of each file of a drop that nothing echoed, the summary after a
// drop of several files (after a stop too, with the files left undone), and
// the progress line of a long repair, each pass's total the file's own
// size, drawn within the window's width and then erased so that the screen
// ends as without it. Into a pipe none of it is written. Natively, and the
// Windows executable under Wine at code page 932. A Linux program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/case_names.h"
#include "support/expected_texts.h"
#include "support/host_commands.h"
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
const char kNotFoundLines[] =
    "++ 原因: No such file or directory ++\n"
    "++ 対処: ファイルがその名前でその場所にあるか確かめてから、"
    "もう一度やり直してください ++";
const char* const kPassTexts[] = {kCopyPassText, kCheckPassText,
                                  kRewritePassText, kRestorePassText};

// Where Wine keeps the prefix of this suite: in its build folder.
const char kWinePrefixSetting[] =
    "TIMESCALE_FIX_WINE_PREFIX=" TIMESCALE_FIX_WINE_PREFIX;

// The lines of text joined, each ended by "\n".
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What a terminal shows for these lines, each but the last ended by a line
// end: as ScreenText gives it, a line each.
std::string Screen(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += (i == 0 ? "" : "\n") + lines[i];
  }
  return Joined(ScreenLines(text));
}

// The banner as the screen shows it, a line each, its empty line last.
std::vector<std::string> Banner() {
  std::vector<std::string> lines = ScreenLines(BannerLines());
  lines.pop_back();
  return lines;
}

bool WaitForFile(const std::function<bool(const std::string&)>& seen,
                 const std::string& name, int seconds) {
  for (int waited = 0; waited < seconds * 10; ++waited) {
    if (seen(ReadFileBytes(name))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::int64_t SizeOf(const std::string& name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0 ? status.st_size : -1;
}

// The native program, or the Windows executable under Wine at code page
// 932, on a terminal, its output on it or into a file.
struct Console {
  bool wine;
  bool intoFile;  // standard output a file, the terminal still its input
};

std::unique_ptr<PseudoTerminal> StartOn(const Console& console,
                                        const std::vector<std::string>& arguments,
                                        int columns = 200) {
  std::vector<std::string> command;
  if (console.intoFile) {
    command = {"/bin/sh", "-c", "exec \"$@\" > stdout.bin", "sh"};
  }
  std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
  if (console.wine) {
    command.push_back(TIMESCALE_FIX_WINE_RUN);
    command.push_back(TIMESCALE_FIX_WINDOWS_PROGRAM);
    environment = {"TIMESCALE_FIX_WINE_LOCALE=ja_JP.UTF-8", kWinePrefixSetting,
                   "TERM=xterm"};
  } else {
    command.push_back(TIMESCALE_FIX_PROGRAM);
  }
  command.insert(command.end(), arguments.begin(), arguments.end());
  return std::unique_ptr<PseudoTerminal>(
      new PseudoTerminal(command, environment, columns));
}

// Waits for the prompt to have been shown this many times, on the screen
// or in the file, and under Wine for its console to take keys.
::testing::AssertionResult WaitForPrompts(PseudoTerminal& terminal,
                                          const Console& console, int count,
                                          int seconds = 60) {
  bool seen = false;
  if (console.intoFile) {
    const std::string prompt = Utf8ToShiftJis(kPromptText);
    seen = WaitForFile(
        [&](const std::string& bytes) { return Count(bytes, prompt) >= count; },
        "stdout.bin", seconds);
  } else {
    // With its line end: the screen is read as the terminal passes it on,
    // and the line end may come in a read of its own.
    const std::string prompt = std::string(kPromptText) + "\n";
    seen = terminal.WaitForScreen(
        [&](const std::string& raw) {
          return Count(ShownText(raw), prompt) >= count;
        },
        seconds);
  }
  if (!seen) {
    return ::testing::AssertionFailure()
           << "prompt " << count << " never came: "
           << ShownText(terminal.screen());
  }
  if (console.wine && !terminal.WaitForEchoOff(30)) {
    return ::testing::AssertionFailure() << "the console never took keys";
  }
  return ::testing::AssertionSuccess();
}

std::string Enter(const Console& console) { return console.wine ? "\r" : "\n"; }

class ConsoleWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
      GTEST_SKIP() << "no C.UTF-8 locale on this system";
    }
    std::setlocale(LC_CTYPE, "C");
  }

  TempFolder folder_;
};

// A drop whose files nothing echoed (a folder, several files and folders on
// one line, the arguments) names each file before its processing message;
// a typed path, which the terminal echoed, is not named again.
struct NamingCase {
  const char* what;
  bool asArguments;  // the folder and single.wav given as arguments
  bool onOneLine;    // the folder and single.wav dropped on one line
};

void PrintTo(const NamingCase& naming, std::ostream* out) {
  *out << naming.what;
}

class NamingTest : public ConsoleWatchTest,
                   public ::testing::WithParamInterface<NamingCase> {};

TEST_P(NamingTest, NamesEachFileOfADropThatNothingEchoed) {
  const NamingCase& naming = GetParam();
  fs::create_directory("Album");
  for (const char* stem : {"Album/a1", "Album/a2", "Album/a3", "single"}) {
    WriteFileBytes(std::string(stem) + ".wav", WavBytes(176436, 176400));
    WriteFileBytes(std::string(stem) + ".m4a", EncoderM4aBytes(3000, 5));
  }
  // a2 holds its length already; a0 has no .m4a.
  WriteFileBytes("Album/a2.m4a", Repaired(EncoderM4aBytes(3000, 5), 1000));
  WriteFileBytes("Album/a0.wav", WavBytes(176436, 176400));
  const std::string folder = folder_.Entry("Album");
  const std::string single = folder_.Entry("single.wav");
  const Console console{false, false};
  std::unique_ptr<PseudoTerminal> terminal = StartOn(
      console, naming.asArguments ? std::vector<std::string>{folder, single}
                                  : std::vector<std::string>{});
  ASSERT_TRUE(terminal->started());
  std::vector<std::string> expected = Banner();
  auto cycle = [&expected](const std::string& name,
                           const std::string& result) {
    expected.push_back(name);
    expected.push_back(kProcessingText);
    expected.push_back(result);
    expected.push_back("");
  };
  int prompts = 1;
  if (!naming.asArguments) {
    ASSERT_TRUE(WaitForPrompts(*terminal, console, prompts++));
    std::string line = naming.onOneLine
                           ? "'" + folder + "' '" + single + "' "
                           : folder;
    terminal->Type(line + "\n");
    expected.push_back(kPromptText);
    expected.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  cycle(folder + "/a0.wav",
        "++ m4aファイルを開けません: " + folder + "/a0.m4a ++\n" +
            kNotFoundLines);
  for (const char* name : {"/a1.wav", "/a2.wav", "/a3.wav"}) {
    cycle(folder + name, kCompletionText);
  }
  bool singleInTheDrop = naming.asArguments || naming.onOneLine;
  if (singleInTheDrop) cycle(single, kCompletionText);
  expected.push_back("+++ 修正しました: " +
                     std::string(singleInTheDrop ? "3" : "2") +
                     "件 / 既に正しい長さでした: 1件 / 失敗しました: 1件 +++");
  expected.push_back("++ 失敗しました: " + folder + "/a0.wav ++");
  expected.push_back("");
  ASSERT_TRUE(WaitForPrompts(*terminal, console, prompts++));
  if (!singleInTheDrop) {
    // Typed alone, the terminal has echoed it: no name of its own.
    terminal->Type("single.wav\n");
    expected.push_back(kPromptText);
    expected.push_back("single.wav");
    expected.push_back(kProcessingText);
    expected.push_back(kCompletionText);
    expected.push_back("");
    ASSERT_TRUE(WaitForPrompts(*terminal, console, prompts++));
  }
  expected.push_back(kPromptText);
  expected.push_back("");
  EXPECT_EQ(Joined(ScreenLines(terminal->screen())), Screen(expected));
  EXPECT_EQ(ReadFileBytes("Album/a1.m4a"),
            Repaired(EncoderM4aBytes(3000, 5), 1000));
  EXPECT_EQ(ReadFileBytes("single.m4a"),
            Repaired(EncoderM4aBytes(3000, 5), 1000));
}

INSTANTIATE_TEST_SUITE_P(
    Drops, NamingTest,
    ::testing::Values(NamingCase{"a folder on a line", false, false},
                      NamingCase{"a folder and a file on one line", false,
                                 true},
                      NamingCase{"a folder and a file as arguments", true,
                                 false}),
    CaseName<NamingCase>);

// A stop in the middle of a dropped folder: the file at work is left as it
// was, and on a console the summary says what became of the drop and which
// files were left undone, the one broken off and those never begun. Into a
// file the output is what it has always been, with no summary. The second
// of four is large enough to be stopped while its copy is made.
constexpr std::uint64_t kStoppedTargetBytes = 512ULL << 20;

struct StopCase {
  const char* what;
  Console console;
};

void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.what; }

class StopInADropTest : public ConsoleWatchTest,
                        public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    ConsoleWatchTest::SetUp();
    if (IsSkipped()) return;
    if (GetParam().console.wine) {
      std::string why = WhyWineCannotRun(TIMESCALE_FIX_WINDOWS_PROGRAM,
                                         TIMESCALE_FIX_WINE_RUN, "ja_JP.UTF-8");
      if (!why.empty()) GTEST_SKIP() << why;
    }
    if (fs::space(folder_.path()).available < 3 * kStoppedTargetBytes) {
      GTEST_SKIP() << "needs 1.5 GiB free";
    }
  }
};

TEST_P(StopInADropTest, SummarizesWhatWasDoneAndWhatWasNot) {
  const Console& console = GetParam().console;
  fs::create_directory("Album");
  const char* const kStems[] = {"Album/1 intro", "Album/2 song",
                                "Album/3 outro", "Album/4 end"};
  for (const char* stem : kStems) {
    WriteFileBytes(std::string(stem) + ".wav", WavBytes(176436, 176400));
    WriteFileBytes(std::string(stem) + ".m4a", EncoderM4aBytes(3000, 5));
  }
  const std::string mdat = MdatHeader(kStoppedTargetBytes - kEncoderHeadBytes);
  const std::string head =
      EncoderHead() + mdat + PatternBytes(4096 - kEncoderHeadBytes - mdat.size(), 2);
  WriteFileBytes("Album/2 song.m4a", head);
  fs::resize_file("Album/2 song.m4a", kStoppedTargetBytes);

  // The folder as the system names it: under Wine drive Z: is the root.
  std::string folder = folder_.Entry("Album");
  const char* separator = "/";
  if (console.wine) {
    folder = "Z:" + folder;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    separator = "\\";
  }
  std::unique_ptr<PseudoTerminal> terminal = StartOn(console, {});
  ASSERT_TRUE(terminal->started());
  ASSERT_TRUE(WaitForPrompts(*terminal, console, 1, 120));
  terminal->Type(folder + Enter(console));
  bool stopped = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !stopped && std::chrono::steady_clock::now() < deadline;) {
    std::int64_t copy = SizeOf("Album/2 son.zera");
    if (copy > 0 && copy < static_cast<std::int64_t>(kStoppedTargetBytes) / 2) {
      terminal->Type("\x03");
      stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(stopped) << "the copy of 2 song.m4a was never seen half made";
  int status = terminal->ExitStatus(60000);
  terminal->WaitForScreen([](const std::string&) { return false; }, 1);
  // Ended as a stop ends it: by SIGINT; under Wine, STATUS_CONTROL_C_EXIT's
  // low byte.
  EXPECT_EQ(status, console.wine ? 0x3A : -2);

  auto named = [&](const char* name) {
    return folder + separator + name;
  };
  std::vector<std::string> lines = {
      named("1 intro.wav"), kProcessingText, kCompletionText, "",
      named("2 song.wav"), kProcessingText,
      std::string(kInterruptedText) + named("2 song.m4a") + " ++"};
  if (console.intoFile) {
    // As it has always been: no names, no summary.
    std::string text = std::string(kPromptText) + "\n" + kProcessingText +
                       "\n" + kCompletionText + "\n\n" + kProcessingText +
                       "\n" + kInterruptedText + named("2 song.m4a") + " ++\n";
    std::string newline = console.wine ? "\r\n" : "\n";
    std::string expected;
    for (char c : BannerLines() + text) {
      expected += c == '\n' ? newline : std::string(1, c);
    }
    EXPECT_EQ(ReadFileBytes("stdout.bin"), Utf8ToShiftJis(expected));
  } else {
    for (const std::string& line :
         {std::string(""),
          std::string("+++ 修正しました: 1件 / 既に正しい長さでした: 0件 / "
                      "失敗しました: 0件 +++"),
          std::string(kNotDoneCountText) + "3件 +++",
          kNotDoneFileText + named("2 song.wav") + " ++",
          kNotDoneFileText + named("3 outro.wav") + " ++",
          kNotDoneFileText + named("4 end.wav") + " ++",
          std::string(""), std::string("")}) {
      lines.push_back(line);
    }
    std::vector<std::string> expected = Banner();
    expected.push_back(kPromptText);
    expected.push_back(folder);
    expected.insert(expected.end(), lines.begin(), lines.end());
    // What the program wrote: a terminal echoes Ctrl+C as ^C itself.
    std::string shown = Joined(ScreenLines(terminal->screen()));
    for (std::size_t at; (at = shown.find("^C")) != std::string::npos;) {
      shown.erase(at, 2);
    }
    EXPECT_EQ(shown, Screen(expected));
  }
  EXPECT_EQ(ReadFileBytes("Album/1 intro.m4a"),
            Repaired(EncoderM4aBytes(3000, 5), 1000));
  EXPECT_EQ(SizeOf("Album/2 song.m4a"),
            static_cast<std::int64_t>(kStoppedTargetBytes));
  std::ifstream song("Album/2 song.m4a", std::ios::binary);
  std::string songHead(head.size(), '\0');
  song.read(&songHead[0], static_cast<std::streamsize>(songHead.size()));
  EXPECT_TRUE(songHead == head) << "2 song.m4a was changed";
  for (const char* stem : {"Album/3 outro", "Album/4 end"}) {
    EXPECT_EQ(ReadFileBytes(std::string(stem) + ".m4a"), EncoderM4aBytes(3000, 5))
        << stem;
  }
  for (const auto& entry : fs::directory_iterator("Album")) {
    EXPECT_NE(entry.path().extension(), ".zera") << entry.path() << " left";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, StopInADropTest,
    ::testing::Values(StopCase{"native on a terminal", {false, false}},
                      StopCase{"native into a file", {false, true}},
                      StopCase{"wine on its console", {true, false}},
                      StopCase{"wine into a file", {true, true}}),
    CaseName<StopCase>);

// A stop at each write of a drop of two files, on a terminal: wherever it
// comes once the drop has begun, the summary is shown whole, saying what
// became of each file, and then the program ends as stopped. A stop right
// after the last file, or while the summary was written, once ended it with
// no summary or half of one.
TEST_F(ConsoleWatchTest, AStopAtAnyWriteOfADropLeavesNoSummaryUnsaid) {
  if (!HasCommand("strace")) GTEST_SKIP() << "strace is missing";
  const std::string original = EncoderM4aBytes(3000, 5);
  const std::string repaired = Repaired(original, 1000);
  auto lay = [&original] {
    for (const char* stem : {"a", "b"}) {
      WriteFileBytes(std::string(stem) + ".wav", WavBytes(176436, 176400));
      WriteFileBytes(std::string(stem) + ".m4a", original);
    }
  };
  auto run = [](const std::vector<std::string>& strace) {
    std::vector<std::string> command = {"/usr/bin/env", "strace", "-f", "-qq"};
    command.insert(command.end(), strace.begin(), strace.end());
    for (const char* rest : {TIMESCALE_FIX_PROGRAM, "a.wav", "b.wav"}) {
      command.push_back(rest);
    }
    return std::unique_ptr<PseudoTerminal>(
        new PseudoTerminal(command, {"LC_ALL=C.UTF-8"}));
  };
  // The clean run, to count its writes up to the prompt after the drop, the
  // first one a run given files shows.
  lay();
  std::unique_ptr<PseudoTerminal> clean =
      run({"-o", "writes.log", "-e", "trace=write"});
  ASSERT_TRUE(clean->started());
  ASSERT_TRUE(clean->WaitForScreen(
      [](const std::string& raw) { return Count(raw, "Enter") == 1; }, 60))
      << clean->screen();
  clean->Type("\x03");
  clean->ExitStatus(15000);
  std::string text = ShownText(clean->screen());
  ASSERT_NE(text.find("+++ 修正しました: 2件 / 既に正しい長さでした: 0件 / "
                      "失敗しました: 0件 +++\n"),
            std::string::npos)
      << text;
  // Every write counts for strace's injection, a sanitizer's own among
  // them: each up to the prompt's.
  const std::string log = ReadFileBytes("writes.log");
  const int writes = Count(log.substr(0, log.rfind("write(1,")), " write(") + 1;
  ASSERT_GT(writes, 4);

  int summarized = 0;
  for (int write = 1; write <= writes; ++write) {
    SCOPED_TRACE("SIGINT at write " + std::to_string(write));
    lay();
    std::unique_ptr<PseudoTerminal> terminal =
        run({"-o", "/dev/null", "-e", "trace=write", "-e",
             "inject=write:signal=INT:when=" + std::to_string(write)});
    ASSERT_TRUE(terminal->started());
    int status = terminal->ExitStatus(10000);
    if (status == -1) {
      // A sanitizer's writes vary in number: the stop fell past the prompt,
      // which then waits. Ctrl+C is a stop there too.
      terminal->Type("\x03");
      status = terminal->ExitStatus(30000);
    }
    EXPECT_EQ(status, -2) << "not ended by the stop";
    terminal->ReadWhatIsLeft();
    std::string shown = ShownText(terminal->screen());
    // Once the drop has begun, the summary says what became of each file.
    if (Count(shown, kProcessingText) > 0) {
      int done = Count(shown, kCompletionText);
      EXPECT_NE(shown.find("+++ 修正しました: " + std::to_string(done) +
                           "件 / 既に正しい長さでした: 0件 / 失敗しました: 0件 +++\n"),
                std::string::npos)
          << shown;
      EXPECT_EQ(Count(shown, "++ 処理しなかったファイル: "), 2 - done) << shown;
      if (done == 2) ++summarized;
    }
    for (const char* target : {"a.m4a", "b.m4a"}) {
      std::string bytes = ReadFileBytes(target);
      EXPECT_TRUE(bytes == original || bytes == repaired) << target;
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(summarized, 0);
  std::cout << writes << " stops, " << summarized
            << " of them once both files were done" << std::endl;
}

// A target of several GiB, sparse but in the encoder's layout, and its WAV
// of ten seconds.
constexpr std::uint64_t kLargeTargetBytes = 3ULL << 30;

bool MakeLargePair(const std::string& stem, std::uint64_t bytes,
                   std::string* head) {
  const std::string mdatHeader = MdatHeader(bytes - kEncoderHeadBytes);
  *head = EncoderHead() + mdatHeader +
          PatternBytes(4096 - kEncoderHeadBytes - mdatHeader.size(), 1);
  WriteFileBytes(stem + ".m4a", *head);
  std::error_code error;
  fs::resize_file(stem + ".m4a", bytes, error);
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

// A count as the progress line writes it, commas between groups of three.
std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ",";
    grouped += digits[i];
  }
  return grouped;
}

std::uint64_t Ungrouped(const std::string& grouped) {
  std::string digits;
  for (char c : grouped) {
    if (c != ',') digits += c;
  }
  return std::strtoull(digits.c_str(), nullptr, 10);
}

// The cells a text takes on the terminal: two for a character outside
// ASCII (every one in these lines), one for the rest.
int Cells(const std::string& utf8) {
  int cells = 0;
  for (unsigned char c : utf8) {
    if (c < 0x80) {
      ++cells;
    } else if (c >= 0xC0) {
      cells += 2;
    }
  }
  return cells;
}

// One drawing of the progress line, read back from what the program wrote:
// what follows a carriage return up to the next, its blanks after it apart.
struct ProgressDraw {
  std::string lead;   // the pass's, or empty for the percentage alone
  int percent;
  std::string bytes;  // "(done / total バイト)", where the line has room
  int cells;          // with the blanks that cover a longer line before
};

std::vector<ProgressDraw> ProgressDraws(const std::string& raw) {
  std::vector<ProgressDraw> draws;
  std::size_t at = raw.find('\r');
  while (at != std::string::npos) {
    std::size_t next = raw.find_first_of("\r\n", at + 1);
    std::string drawn = raw.substr(at + 1, next == std::string::npos
                                               ? std::string::npos
                                               : next - at - 1);
    at = next == std::string::npos || raw[next] == '\n' ? raw.find('\r', next)
                                                       : next;
    ProgressDraw draw{"", -1, "", Cells(drawn)};
    std::string text = drawn.substr(0, drawn.find_last_not_of(' ') + 1);
    for (const char* lead : kPassTexts) {
      if (text.compare(0, std::strlen(lead), lead) == 0) draw.lead = lead;
    }
    std::string rest = text.substr(draw.lead.size());
    std::size_t percent = rest.find("%");
    if (percent == std::string::npos || percent == 0 ||
        rest.find_first_not_of("0123456789") != percent) {
      continue;
    }
    draw.percent = std::atoi(rest.c_str());
    draw.bytes = rest.substr(percent + 1);
    draws.push_back(draw);
  }
  return draws;
}

// A long repair on a terminal of a given width. A window too narrow for the
// whole line gets a shorter one, the pass's name and the percentage; one
// that the system reports as 0 columns wide is taken as 80. A left-over
// working copy of a rewrite that stopped a third of the way through is put
// back whole first, its total the file's own size too.
struct ProgressCase {
  const char* what;
  int columns;
  bool afterARecovery;
  std::uint64_t targetBytes;
  bool wholeLine;  // the window has room for the whole line
};

void PrintTo(const ProgressCase& progress, std::ostream* out) {
  *out << progress.what;
}

class ProgressTest : public ConsoleWatchTest,
                     public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, ShowsEachPassOverTheWholeFileThenErasesIt) {
  const ProgressCase& progress = GetParam();
  if (!EnoughRoom(folder_)) GTEST_SKIP() << "needs 9 GiB free";
  std::string head;
  ASSERT_TRUE(MakeLargePair("big", progress.targetBytes, &head));
  if (progress.afterARecovery) {
    // The copy whole, the target a third rewritten.
    fs::rename("big.m4a", "bi.zera");
    WriteFileBytes("big.m4a", Repaired(head, 10000));
    fs::resize_file("big.m4a", progress.targetBytes / 3);
  }

  const Console console{false, false};
  std::unique_ptr<PseudoTerminal> terminal =
      StartOn(console, {}, progress.columns);
  ASSERT_TRUE(terminal->started());
  ASSERT_TRUE(WaitForPrompts(*terminal, console, 1));
  auto started = std::chrono::steady_clock::now();
  terminal->Type("big.wav\n");
  ASSERT_TRUE(WaitForPrompts(*terminal, console, 2, 300));
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - started)
                       .count();
  const std::string& raw = terminal->screen();

  // Drawn in place, at most four times a second, each time within the
  // window: the cursor never reaches its last column.
  std::vector<ProgressDraw> draws = ProgressDraws(raw);
  ASSERT_FALSE(draws.empty()) << raw;
  EXPECT_LE(draws.size(), static_cast<std::size_t>(seconds * 4) + 2)
      << seconds << " s";
  const int room = (progress.columns > 0 ? progress.columns : 80) - 1;
  const std::string total = Grouped(progress.targetBytes);
  std::vector<std::string> passes;
  int lastPercent = 0;
  for (const ProgressDraw& draw : draws) {
    SCOPED_TRACE(draw.lead + std::to_string(draw.percent) + "%" + draw.bytes);
    EXPECT_LE(draw.cells, room);
    // Every draw names its pass; the whole line gives the bytes, of the
    // file's own size whichever the pass.
    EXPECT_FALSE(draw.lead.empty());
    if (passes.empty() || passes.back() != draw.lead) {
      passes.push_back(draw.lead);
      lastPercent = 0;
    }
    EXPECT_GE(draw.percent, lastPercent);
    EXPECT_LE(draw.percent, 100);
    lastPercent = draw.percent;
    if (!progress.wholeLine) {
      EXPECT_EQ(draw.bytes, "");
      continue;
    }
    std::size_t slash = draw.bytes.find(" / ");
    ASSERT_EQ(draw.bytes.compare(0, 2, " ("), 0);
    ASSERT_NE(slash, std::string::npos);
    EXPECT_EQ(draw.bytes.substr(slash), " / " + total + " バイト)");
    std::uint64_t done = Ungrouped(draw.bytes.substr(2, slash - 2));
    EXPECT_LE(done, progress.targetBytes);
    EXPECT_EQ(static_cast<std::uint64_t>(draw.percent),
              done * 100 / progress.targetBytes);
  }
  // The passes in their order, each once. The line is drawn only once a
  // second has gone by: a fast machine may be through the first pass by
  // then, or through the check. The rewrite, after the copy is synced and
  // read back, always comes later; and after a recovery, whose restore is
  // synced too, so does the copy.
  std::vector<std::string> order = {kCopyPassText, kCheckPassText,
                                    kRewritePassText};
  if (progress.afterARecovery) order.insert(order.begin(), kRestorePassText);
  std::size_t next = 0;
  for (const std::string& pass : passes) {
    while (next < order.size() && order[next] != pass) ++next;
    ASSERT_LT(next++, order.size()) << pass << " out of its order";
  }
  EXPECT_NE(std::find(passes.begin(), passes.end(), kRewritePassText),
            passes.end());
  if (progress.afterARecovery) {
    EXPECT_NE(std::find(passes.begin(), passes.end(), kCopyPassText),
              passes.end());
  }

  // Erased before the result: the screen ends as without it.
  std::vector<std::string> expected = Banner();
  expected.push_back(kPromptText);
  expected.push_back("big.wav");
  expected.push_back(kProcessingText);
  if (progress.afterARecovery) {
    expected.push_back(std::string(kRolledBackText) + "big.m4a ++");
  }
  for (const char* line : {kCompletionText, "", kPromptText, ""}) {
    expected.push_back(line);
  }
  EXPECT_EQ(Joined(ScreenLines(raw)), Joined(expected));
  EXPECT_EQ(HeadOf("big.m4a", head.size()), Repaired(head, 10000));
  EXPECT_EQ(fs::file_size("big.m4a"), progress.targetBytes);
  EXPECT_FALSE(FileExists("bi.zera"));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ProgressTest,
    ::testing::Values(
        ProgressCase{"200 columns", 200, false, kLargeTargetBytes, true},
        ProgressCase{"a width of 0 after a recovery", 0, true,
                     kLargeTargetBytes, true},
        ProgressCase{"40 columns", 40, false, kLargeTargetBytes, false}),
    CaseName<ProgressCase>);

TEST_F(ConsoleWatchTest, IntoAPipeALongRepairShowsNoProgress) {
  if (!EnoughRoom(folder_)) GTEST_SKIP() << "needs 9 GiB free";
  std::string head;
  ASSERT_TRUE(MakeLargePair("big", kLargeTargetBytes, &head));
  ProgramRun piped = RunProgram("big.wav\n", "", "env LC_ALL=C.UTF-8");
  EXPECT_EQ(piped.output, BannerLines() + PromptLine() + RepairedCycle() +
                              SessionEnd());
  EXPECT_EQ(HeadOf("big.m4a", head.size()), Repaired(head, 10000));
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
  ASSERT_TRUE(MakeLargePair("big", kLargeTargetBytes, &head));
  const Console console{true, false};
  std::unique_ptr<PseudoTerminal> terminal = StartOn(console, {});
  ASSERT_TRUE(terminal->started());
  ASSERT_TRUE(WaitForPrompts(*terminal, console, 1, 120));
  terminal->Type("big.wav\r");
  ASSERT_TRUE(terminal->WaitForScreen(
      [](const std::string& raw) {
        return raw.find(kRewritePassText) != std::string::npos;
      },
      120))
      << "no progress line: " << terminal->screen();
  // The console redraws what it shows at times: done once the screen, as
  // a terminal shows it, ends in the prompt after the completion.
  ASSERT_TRUE(terminal->WaitForScreen(
      [](const std::string& raw) {
        std::vector<std::string> shown = ScreenLines(raw);
        return shown.size() >= 4 && shown[shown.size() - 2] == kPromptText &&
               shown[shown.size() - 4] == kCompletionText;
      },
      300))
      << terminal->screen();
  const std::string& raw = terminal->screen();
  // Every pass drawn (the copy may be done within the first second), each
  // of the file's own size.
  const std::string total = " / " + Grouped(kLargeTargetBytes) + " バイト)";
  for (const char* pass : kPassTexts) {
    for (std::size_t at = raw.find(pass); at != std::string::npos;
         at = raw.find(pass, at + 1)) {
      std::size_t end = raw.find_first_of("\r\n", at);
      EXPECT_NE(raw.substr(at, end - at).find(total), std::string::npos)
          << raw.substr(at, end - at);
    }
  }
  // Erased before the result: the screen ends as without it.
  std::vector<std::string> shown = ScreenLines(raw);
  std::vector<std::string> tail(shown.end() - 6, shown.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"big.wav", kProcessingText,
                                            kCompletionText, "", kPromptText,
                                            ""}))
      << raw;
  std::string all = Joined(shown);
  for (const char* pass : kPassTexts) {
    EXPECT_EQ(all.find(pass), std::string::npos) << all;
  }
  EXPECT_EQ(HeadOf("big.m4a", head.size()), Repaired(head, 10000));
}

}  // namespace
