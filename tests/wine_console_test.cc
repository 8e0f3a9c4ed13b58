// The Windows executable on a real console: run under Wine on a
// pseudo-terminal, Wine gives it a console, as a user's window. Names are
// typed as UTF-8 keystrokes and what the terminal shows is read as UTF-8,
// at the Japanese console's code page 932 and at 437, which has no Japanese.
// A Linux program: it drives the Windows build through scripts/wine-run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/m4a_boxes.h"
#include "support/program_run.h"
#include "support/pseudo_terminal.h"
#include "support/screen_text.h"
#include "support/test_files.h"
#include "support/wine_program.h"

namespace {

// Where Wine keeps the prefix of this suite: in its build folder.
const char kWinePrefixSetting[] =
    "TIMESCALE_FIX_WINE_PREFIX=" TIMESCALE_FIX_WINE_PREFIX;

struct ConsoleCase {
  const char* what;
  const char* locale;  // Wine's code pages follow it, and its language
  // The reason under a failure for a missing file, as Wine words it in
  // that language.
  const char* notFoundReason;
};

void PrintTo(const ConsoleCase& console, std::ostream* out) {
  *out << console.locale;
}

// The texts as the screen shows them, spelled here apart from the
// program's Shift_JIS constants.
const char kPromptText[] =
    "+++ 変換元のファイルをこのウインドウにドラッグしEnterキーを押してください +++";
const char kProcessingText[] = "+++ 処理中です +++";
const char kCompletionText[] = "+++ 完了しました +++";
const char kRejectionText[] = "++ 入力ファイルが正しくありません ++";
const char kTargetUnreadableText[] = "++ m4aファイルを開けません: ";
const char kFailureTailText[] = " ++";
// Under the failure: the system's reason (ConsoleCase), then what to do.
const char kReasonText[] = "++ 原因: ";
const char kNotFoundAdviceText[] =
    "++ 対処: ファイルがその名前でその場所にあるか確かめてから、"
    "もう一度やり直してください ++";

// The banner and its empty line, each line ended as given.
std::string Banner(const std::string& lineEnd) {
  std::string banner = BannerLines();  // "\n" ends its lines on Linux
  std::string ended;
  for (char c : banner) ended += c == '\n' ? lineEnd : std::string(1, c);
  return ended;
}

class WineConsoleTest : public ::testing::TestWithParam<ConsoleCase> {
 protected:
  void SetUp() override {
    std::string why = WhyWineCannotRun(TIMESCALE_FIX_WINDOWS_PROGRAM,
                                       TIMESCALE_FIX_WINE_RUN,
                                       GetParam().locale);
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // Starts the program on the terminal and waits for its first prompt.
  void Start() {
    terminal_.reset(new PseudoTerminal(
        {TIMESCALE_FIX_WINE_RUN, TIMESCALE_FIX_WINDOWS_PROGRAM},
        {std::string("TIMESCALE_FIX_WINE_LOCALE=") + GetParam().locale,
         kWinePrefixSetting, "TERM=xterm"}));
    ASSERT_TRUE(terminal_->started());
    // The first start of Wine makes its prefix, which can take a minute.
    WaitForPrompt(1, 120);
    // The console takes keys once it has turned the terminal's echo off,
    // a moment after the program has written its first lines.
    ASSERT_TRUE(terminal_->WaitForEchoOff(30));
  }

  void WaitForPrompt(int count, int seconds = 30) {
    std::string prompt = std::string(kPromptText) + "\n";
    ASSERT_TRUE(terminal_->WaitForScreen(
        [&](const std::string& raw) {
          return Count(ShownText(raw), prompt) >= count;
        },
        seconds))
        << ShownText(terminal_->screen());
  }

  // Types a path and Enter, and waits for the next prompt.
  void Repair(const std::string& typed, int prompt) {
    terminal_->Type(typed + "\r");
    WaitForPrompt(prompt);
  }

  TempFolder folder_;
  std::unique_ptr<PseudoTerminal> terminal_;
};

TEST_P(WineConsoleTest, ShowsTheTextsAndRepairsNamesTypedInAnyScript) {
  // 音楽\愛の歌.wav, 曲.wav, テスト.wav, 表.wav, Café.wav, 한글.wav
  const std::string kFolder = "\xe9\x9f\xb3\xe6\xa5\xbd";
  const std::vector<std::string> kStems = {
      kFolder + "/\xe6\x84\x9b\xe3\x81\xae\xe6\xad\x8c", "\xe6\x9b\xb2",
      "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", "\xe8\xa1\xa8", "Caf\xc3\xa9",
      "\xed\x95\x9c\xea\xb8\x80"};
  ASSERT_EQ(system(("mkdir " + kFolder).c_str()), 0);
  std::vector<std::string> originals;
  for (std::size_t i = 0; i < kStems.size(); ++i) {
    WriteFileBytes(kStems[i] + ".wav", WavBytes(1764036, 176400));
    originals.push_back(EncoderM4aBytes(3000, static_cast<std::uint32_t>(i)));
    WriteFileBytes(kStems[i] + ".m4a", originals[i]);
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  std::string expected = Banner("\n");
  for (std::size_t i = 0; i < kStems.size(); ++i) {
    // Typed as a Windows path: the folder's separator is a backslash.
    std::string typed = kStems[i] + ".wav";
    if (typed.compare(0, kFolder.size() + 1, kFolder + "/") == 0) {
      typed[kFolder.size()] = '\\';
    }
    ASSERT_NO_FATAL_FAILURE(Repair(typed, static_cast<int>(i) + 2));
    expected += std::string(kPromptText) + "\n" + typed + "\n" +
                kProcessingText + "\n" + kCompletionText + "\n\n";
  }
  // A failure names the file as typed, in a script code page 932 lacks:
  // 없음.wav has no .m4a.
  const std::string kMissing = "\xec\x97\x86\xec\x9d\x8c";
  ASSERT_NO_FATAL_FAILURE(
      Repair(kMissing + ".wav", static_cast<int>(kStems.size()) + 2));
  expected += std::string(kPromptText) + "\n" + kMissing + ".wav\n" +
              kProcessingText + "\n" + kTargetUnreadableText + kMissing +
              ".m4a" + kFailureTailText + "\n" + kReasonText +
              GetParam().notFoundReason + kFailureTailText + "\n" +
              kNotFoundAdviceText + "\n\n";
  expected += std::string(kPromptText) + "\n";
  EXPECT_EQ(ShownText(terminal_->screen()), expected);
  for (std::size_t i = 0; i < kStems.size(); ++i) {
    EXPECT_TRUE(ReadFileBytes(kStems[i] + ".m4a") ==
                Repaired(originals[i], 10000))
        << kStems[i] << " not repaired";
  }
  for (const std::string& name : folder_.Listing()) {
    EXPECT_EQ(name.find(".zera"), std::string::npos) << name << " left behind";
  }
}

TEST_P(WineConsoleTest, WaitsAfterARejectionUntilSomethingButBlanksIsTyped) {
  ASSERT_NO_FATAL_FAILURE(Start());
  terminal_->Type("song.mp3\r");
  const std::string rejection = kRejectionText;
  ASSERT_TRUE(terminal_->WaitForScreen(
      [&](const std::string& raw) {
        return ShownText(raw).find(rejection) != std::string::npos;
      },
      10))
      << ShownText(terminal_->screen());
  // Typed at once, so that the console holds every key before the program
  // reads any. The console echoes a line only to a read that is waiting
  // for it: the x shows once the program has read both blank lines and
  // waits on.
  terminal_->Type("\r  \rx\r");
  ASSERT_TRUE(terminal_->WaitForScreen(
      [&](const std::string& raw) {
        std::string shown = ShownText(raw);
        std::size_t at = shown.find(rejection);
        return at != std::string::npos &&
               shown.find('x', at + rejection.size()) != std::string::npos;
      },
      15))
      << "ended on blanks alone: " << ShownText(terminal_->screen());
  EXPECT_EQ(terminal_->ExitStatus(15000), 0) << ShownText(terminal_->screen());
}

// Typed on the console, written to a file: the names in the messages are
// Shift_JIS like the texts around them, '?' where Shift_JIS has no
// character.
TEST_P(WineConsoleTest, NamesTypedOnTheConsoleAreShiftJisInAFile) {
  terminal_.reset(new PseudoTerminal(
      {"/bin/sh", "-c", "exec \"$0\" \"$1\" > stdout.bin",
       TIMESCALE_FIX_WINE_RUN, TIMESCALE_FIX_WINDOWS_PROGRAM},
      {std::string("TIMESCALE_FIX_WINE_LOCALE=") + GetParam().locale,
       kWinePrefixSetting, "TERM=xterm"}));
  ASSERT_TRUE(terminal_->started());
  const std::string prompt = Utf8ToShiftJis(kPromptText);
  auto promptsWritten = [&](int count) {
    for (int waited = 0; waited < 1200; ++waited) {
      if (Count(ReadFileBytes("stdout.bin"), prompt) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  ASSERT_TRUE(promptsWritten(1));
  ASSERT_TRUE(terminal_->WaitForEchoOff(30));
  // 曲.wav and 없음.wav, neither with an .m4a.
  terminal_->Type("\xe6\x9b\xb2.wav\r");
  ASSERT_TRUE(promptsWritten(2));
  terminal_->Type("\xec\x97\x86\xec\x9d\x8c.wav\r");
  ASSERT_TRUE(promptsWritten(3));
  terminal_->Type("x\r");
  terminal_->Type("q\r");
  ASSERT_EQ(terminal_->ExitStatus(15000), 0);
  std::string expected = Banner("\r\n");
  for (const char* name : {"\x8b\xc8.m4a", "??.m4a"}) {
    expected += prompt + "\r\n" + Utf8ToShiftJis(kProcessingText) + "\r\n" +
                Utf8ToShiftJis(kTargetUnreadableText) + name +
                kFailureTailText + "\r\n" +
                Utf8ToShiftJis(std::string(kReasonText) +
                               GetParam().notFoundReason + kFailureTailText) +
                "\r\n" +
                Utf8ToShiftJis(kNotFoundAdviceText) + "\r\n\r\n";
  }
  expected += prompt + "\r\n" + Utf8ToShiftJis(kRejectionText);
  EXPECT_EQ(ReadFileBytes("stdout.bin"), expected);
}

// A name in this folder as Windows spells it: Z: is the Linux root.
std::string WindowsPath(const TempFolder& folder, const std::string& name) {
  std::string path = "Z:" + folder.path() + "/" + name;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// What the console shows after a line: the processing message, then the
// completion message and an empty line.
std::string RepairedLines() {
  return std::string(kProcessingText) + "\n" + kCompletionText + "\n\n";
}

// Windows Terminal types a drop of three files as one line: paths separated
// by spaces, in double quotes only where they hold a space. Each is
// repaired in turn, named first, as nothing echoed it alone; a folder among
// them stands for its WAVs; a bare name with a space stays one path, and a
// drop whose last file is no WAV is rejected.
TEST_P(WineConsoleTest, RepairsEachFileOfADropOnOneLine) {
  // 愛の 歌.wav in the folder My Music
  const std::string kJapanese = "My Music/\u611b\u306e \u6b4c";
  ASSERT_EQ(system("mkdir 'My Music' Album"), 0);
  std::vector<std::string> stems = {"one",     kJapanese,  "three", "x.wav y",
                                    "Album/a1", "Album/a2", "four"};
  std::vector<std::string> originals;
  for (std::size_t i = 0; i < stems.size(); ++i) {
    WriteFileBytes(stems[i] + ".wav", WavBytes(1764036, 176400));
    originals.push_back(EncoderM4aBytes(3000, static_cast<std::uint32_t>(i)));
    WriteFileBytes(stems[i] + ".m4a", originals[i]);
  }
  WriteFileBytes("three.mp3", "");
  ASSERT_NO_FATAL_FAILURE(Start());
  std::string drop = WindowsPath(folder_, "one.wav") + " \"" +
                     WindowsPath(folder_, kJapanese + ".wav") + "\" " +
                     WindowsPath(folder_, "three.wav");
  ASSERT_NO_FATAL_FAILURE(Repair(drop, 2));
  std::string bare = WindowsPath(folder_, "x.wav y.wav");
  ASSERT_NO_FATAL_FAILURE(Repair(bare, 3));
  std::string mixed = WindowsPath(folder_, "Album") + " " +
                      WindowsPath(folder_, "four.wav");
  ASSERT_NO_FATAL_FAILURE(Repair(mixed, 4));
  std::string notWav = WindowsPath(folder_, "one.wav") + " " +
                       WindowsPath(folder_, "three.mp3");
  terminal_->Type(notWav + "\r");
  ASSERT_TRUE(terminal_->WaitForScreen(
      [](const std::string& raw) {
        return ShownText(raw).find(kRejectionText) != std::string::npos;
      },
      10))
      << ShownText(terminal_->screen());
  // On a console, a drop of several files ends in its summary.
  auto named = [this](const std::string& name) {
    return WindowsPath(folder_, name) + "\n" + RepairedLines();
  };
  const std::string summary =
      "+++ 修正しました: 3件 / 既に正しい長さでした: 0件 / "
      "失敗しました: 0件 +++\n\n";
  std::string expected =
      Banner("\n") + kPromptText + "\n" + drop + "\n" + named("one.wav") +
      named(kJapanese + ".wav") + named("three.wav") +
      summary + kPromptText + "\n" + bare + "\n" + RepairedLines() +
      kPromptText + "\n" + mixed + "\n" + named("Album/a1.wav") +
      named("Album/a2.wav") + named("four.wav") + summary + kPromptText +
      "\n" + notWav + "\n" + kRejectionText;
  EXPECT_EQ(ShownText(terminal_->screen()), expected);
  for (std::size_t i = 0; i < stems.size(); ++i) {
    EXPECT_TRUE(ReadFileBytes(stems[i] + ".m4a") ==
                Repaired(originals[i], 10000))
        << stems[i] << " not repaired";
  }
  for (const std::string& name : folder_.Listing()) {
    EXPECT_EQ(name.find(".zera"), std::string::npos) << name << " left behind";
  }
}

// A path of about 200 characters, most of them Japanese: at code page 932,
// where each takes two bytes, it is well within the limits and repaired; at
// 437, which lacks them, each counts the three bytes it is kept in, and the
// line is too long.
TEST_P(WineConsoleTest, MeasuresALongJapanesePathInTheConsolesCodePage) {
  auto repeated = [](const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
  };
  // 音楽, 歌声 and 録音 25 times each, then 愛の歌 three times.
  const std::string kInside = repeated("\u97f3\u697d", 25) + "/" +
                              repeated("\u6b4c\u58f0", 25) + "/" +
                              repeated("\u9332\u97f3", 25);
  const std::string kStem = kInside + "/" + repeated("\u611b\u306e\u6b4c", 3);
  ASSERT_EQ(system(("mkdir -p " + kInside).c_str()), 0);
  WriteFileBytes(kStem + ".wav", WavBytes(1764036, 176400));
  std::string original = EncoderM4aBytes(3000, 5);
  WriteFileBytes(kStem + ".m4a", original);
  std::string typed = WindowsPath(folder_, kStem + ".wav");
  int characters = 0;
  for (char c : typed) characters += (c & 0xC0) != 0x80;
  ASSERT_GE(characters, 190);
  ASSERT_LT(characters, 260);
  ASSERT_NO_FATAL_FAILURE(Start());
  terminal_->Type(typed + "\r");
  bool fits = std::string(GetParam().locale) == "ja_JP.UTF-8";
  std::string after = fits ? RepairedLines() + kPromptText + "\n"
                           : std::string(kRejectionText);
  ASSERT_TRUE(terminal_->WaitForScreen(
      [&](const std::string& raw) {
        std::string shown = ShownText(raw);
        return shown.size() >= after.size() &&
               shown.compare(shown.size() - after.size(), after.size(),
                             after) == 0;
      },
      20))
      << ShownText(terminal_->screen());
  std::string shown = ShownText(terminal_->screen());
  // The echo of a line wider than the terminal is the console's own; what
  // the program wrote follows it.
  std::string start = fits ? kProcessingText : kRejectionText;
  ASSERT_NE(shown.find(start), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.find(start)), after);
  EXPECT_TRUE(ReadFileBytes(kStem + ".m4a") ==
              (fits ? Repaired(original, 10000) : original));
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, WineConsoleTest,
    ::testing::Values(ConsoleCase{"code_page_932", "ja_JP.UTF-8",
                                  "ファイルが見つかりません。"},
                      ConsoleCase{"code_page_437", "C.UTF-8", "File not found."}),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) {
      return std::string(info.param.what);
    });

}  // namespace
