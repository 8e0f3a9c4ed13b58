/*
 * Starts the program through the system's shell, with its input and output in two files of the
 * current directory, and spells out the bytes its console output is compared with. RunProgram
 * builds the command line, waits for it and returns the output file's bytes with the exit status;
 * RunProgramWithArguments quotes its words and, on POSIX, hands them to it. The text functions
 * build on each other, from single lines up to whole cycles. Text spelled here goes through Shown,
 * while file names and ready-made lines are added as they are.
 */
#include "support/program_run.h"

#include <cstdlib>

#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

// These constants are visible to other sources only because the header declares them extern; a
// const at namespace scope is otherwise local to its file.
const char kInputFile[] = "stdin.txt";
const char kOutputFile[] = "stdout.bin";

#ifdef _WIN32
const char kNewline[] = "\r\n";
const char kPathSeparator[] = "\\";
const char kLocaleWrapper[] = "";
#else
const char kNewline[] = "\n";
const char kPathSeparator[] = "/";
// An LC_ALL given here outranks the LC_CTYPE and LC_MESSAGES that the command inherits, and holds
// for that command alone.
const char kLocaleWrapper[] = "env LC_ALL=C.UTF-8";
#endif

#ifndef _WIN32
namespace {

// The system's reasons for a failure come in the language of the locale's
// messages: the C locale's for every program the tests start, whatever the
// tests' own environment says, so that the bytes expected are the same on
// every machine. A locale set for everything stays the character set's.
// Set once, before any test starts a program.
bool PinSystemMessagesToC() {
  // LC_ALL outranks LC_MESSAGES, so it has to go before the latter can take effect:
  // LC_ALL=ja_JP.UTF-8 becomes LC_CTYPE=ja_JP.UTF-8 with LC_MESSAGES=C. The value is copied before
  // unsetenv, after which the pointer may no longer be valid. An empty LC_ALL counts as not set.
  const char* all = std::getenv("LC_ALL");
  if (all != nullptr && all[0] != '\0') {
    setenv("LC_CTYPE", all, 1);
    unsetenv("LC_ALL");
  }
  unsetenv("LANGUAGE");
  return setenv("LC_MESSAGES", "C", 1) == 0;
}

// The initializer is what matters: it runs during static initialization and changes this process's
// environment, which the shells started later inherit. Nothing reads the value.
[[maybe_unused]] const bool kSystemMessagesPinned = PinSystemMessagesToC();

}  // namespace
#endif

ProgramRun RunProgram(const std::string& input, const std::string& arguments,
                      const std::string& wrapper) {
  // The shell opens this file for the redirection, so it must be complete before the command
  // starts. Both files have fixed names, so two runs must not overlap in one directory.
  WriteFileBytes(kInputFile, input);
  // The arguments go in unquoted, so the shell splits and expands them. The redirections cover the
  // wrapper too: anything it prints to standard output lands among the program's bytes.
  std::string command = wrapper + (wrapper.empty() ? "" : " ") + "\"" +
                        TIMESCALE_FIX_PROGRAM + "\" " + arguments + " < " +
                        kInputFile + " > " + kOutputFile;
#ifdef _WIN32
  // cmd.exe drops the outermost pair of quotes of a command that has more.
  command = "\"" + command + "\"";
#else
  // A shell says "Killed" when its command is; the tests that kill it
  // expect that, and read the status instead.
  command = "(" + command + "; exit $?) 2>/dev/null";
#endif
  int status = std::system(command.c_str());
  ProgramRun run{ReadFileBytes(kOutputFile), -1};
#ifdef _WIN32
  run.exitStatus = status;
#else
  // A shell reports a program ended by a signal as 128 plus its number.
  if (WIFEXITED(status) && WEXITSTATUS(status) < 128) {
    // An exit with 2 gives 2, while a kill by signal 9 arrives as 137 and leaves the -1 in place.
    // A status of 128 or more from the program itself would look the same as a signal.
    run.exitStatus = WEXITSTATUS(status);
  }
#endif
  return run;
}

ProgramRun RunProgramWithArguments(const std::string& input,
                                   const std::vector<std::string>& arguments,
                                   const std::string& wrapper) {
  std::string words;
  for (const std::string& argument : arguments) {
    // Quotes keep an argument with spaces in one piece, and an empty one still arrives as a word:
    // "a b" and "" become "a b" "". An argument must not contain a double quote itself.
    words += (words.empty() ? "\"" : " \"") + argument + "\"";
  }
#ifdef _WIN32
  (void)wrapper;  // POSIX only, as for RunProgram
  WriteFileBytes(kInputFile, input);
  std::string command = "\"\"" + std::string(TIMESCALE_FIX_PROGRAM) + "\" " +
                        words + " < " + kInputFile + " > " + kOutputFile + "\"";
  // UTF-16 never needs more units than UTF-8 has bytes, so this size is enough. The length is
  // passed explicitly, so the result counts no terminator, and resize cuts off the unused rest.
  std::wstring wide(command.size() + 1, L'\0');
  int length = MultiByteToWideChar(CP_UTF8, 0, command.data(),
                                   static_cast<int>(command.size()), &wide[0],
                                   static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  int status = _wsystem(wide.c_str());
  return ProgramRun{ReadFileBytes(kOutputFile), status};
#else
  return RunProgram(input, words, wrapper);
#endif
}

// Keeps the names in the order in which Listing gives them.
std::vector<std::string> UserFiles(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const std::string& name : folder.Listing()) {
    if (name != kInputFile && name != kOutputFile) names.push_back(name);
  }
  return names;
}

namespace {

// Takes UTF-8 as spelled in the sources. Text that is already converted must not pass through it a
// second time.
std::string Shown(const std::string& text) { return Utf8ToShiftJis(text); }

}  // namespace

std::string BannerLines() {
  static const char* const kLines[] = {
      "+--------------------------------------------------------------------+",
      "| Olvy Digital Audio Reference MPEG-4 & 3GPP Audio Encoder v1.0.0.2  |",
      "|                                            time scale bug fix tool |",
      "|                                                                    |",
      "|                                                 10/25/2006 ver_0.0 |",
      "|                                                                    |",
      "|                                  (C) 2006 timescale-fix developers |",
      "+--------------------------------------------------------------------+"};
  std::string banner;
  for (const char* line : kLines) banner += std::string(line) + kNewline;
  return banner + kNewline;
}

std::string PromptLine() {
  return Shown("+++ 変換元のファイルをこのウインドウにドラッグし"
               "Enterキーを押してください +++") +
         kNewline;
}

std::string RepairedCycle() { return RepairedCycleAfter(""); }

// The lines go between the progress and the completion message, whereas RepairedCycleThen puts
// them after both. Either way they must already be in console bytes and end in their own newline,
// as the closing empty line follows directly.
std::string RepairedCycleAfter(const std::string& lines) {
  return Shown("+++ 処理中です +++") + kNewline + lines +
         Shown("+++ 完了しました +++") + kNewline + kNewline;
}

std::string RepairedCycleThen(const std::string& lines) {
  return Shown("+++ 処理中です +++") + kNewline + Shown("+++ 完了しました +++") +
         kNewline + lines + kNewline;
}

// The lead brings its own colon and space, so "++ X: " with "a.m4a" gives "++ X: a.m4a ++". The
// name is not converted, since it is given as the console shows it.
std::string NamedLine(const std::string& leadText, const std::string& name) {
  return Shown(leadText) + name + " ++" + kNewline;
}

std::string FailedCycle(const std::string& leadText, const std::string& name) {
  return Shown("+++ 処理中です +++") + kNewline + NamedLine(leadText, name) +
         kNewline;
}

// Takes the result of ReasonLines as it is, because that is already converted and ends in a
// newline. With no lines after, it equals FailedCycle.
std::string FailedCycleWith(const std::string& leadText,
                            const std::string& name,
                            const std::string& linesAfter) {
  return Shown("+++ 処理中です +++") + kNewline + NamedLine(leadText, name) +
         linesAfter + kNewline;
}

// Without advice the result is the reason's line alone, with no empty line in place of the advice.
std::string ReasonLines(const std::string& systemWords,
                        const std::string& advice) {
  std::string lines = Shown("++ 原因: " + systemWords + " ++") + kNewline;
  if (!advice.empty()) lines += Shown(advice) + kNewline;
  return lines;
}

#ifdef _WIN32
// Wine's words at code page 932.
constexpr char kNotFoundWords[] = "ファイルが見つかりません。";
constexpr char kNoPermissionWords[] = "アクセスが拒否されました。";
constexpr char kDiskFullWords[] = "ディスクがいっぱいです。";
constexpr char kFileInUseWords[] = "共有違反です。";
#else
// strerror's in the C locale.
constexpr char kNotFoundWords[] = "No such file or directory";
// This is the text for EACCES; EPERM reads "Operation not permitted" and would not match.
constexpr char kNoPermissionWords[] = "Permission denied";
constexpr char kDiskFullWords[] = "No space left on device";
constexpr char kFileInUseWords[] = "Device or resource busy";
#endif

std::string NotFoundReasonLines() {
  return ReasonLines(kNotFoundWords,
                     "++ 対処: ファイルがその名前でその場所にあるか"
                     "確かめてから、もう一度やり直してください ++");
}

std::string NoPermissionReasonLines() {
  return ReasonLines(kNoPermissionWords,
                     "++ 対処: ファイルが読み取り専用になっていないか、"
                     "フォルダーに書き込む権限があるか確かめてから、"
                     "もう一度やり直してください ++");
}

std::string DiskFullReasonLines() {
  // The adjacent literals join into one string, so the advice is a single console line however it
  // is split here.
  return ReasonLines(kDiskFullWords,
                     "++ 対処: ディスクの空き容量が足りません。"
                     "作業ファイル（.zera）は削除せずに、"
                     "空き容量を増やしてから、もう一度やり直してください ++");
}

std::string FileInUseReasonLines() {
  return ReasonLines(kFileInUseWords,
                     "++ 対処: 別のプログラムがファイルを使用中です。"
                     "そのプログラムを閉じてから、もう一度やり直してください ++");
}

// The rejection has no newline after it, so output that ends in one does not match.
std::string SessionEnd() {
  return PromptLine() + Shown("++ 入力ファイルが正しくありません ++");
}
