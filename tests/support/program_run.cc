#include "support/program_run.h"

#include <cstdlib>

#include "dialogue/console_texts.h"
#include "support/test_files.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

const char kInputFile[] = "stdin.txt";
const char kOutputFile[] = "stdout.bin";

#ifdef _WIN32
const char kNewline[] = "\r\n";
#else
const char kNewline[] = "\n";
#endif

ProgramRun RunProgram(const std::string& input, const std::string& arguments,
                      const std::string& wrapper) {
  WriteFileBytes(kInputFile, input);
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
    run.exitStatus = WEXITSTATUS(status);
  }
#endif
  return run;
}

std::vector<std::string> UserFiles(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const std::string& name : folder.Listing()) {
    if (name != kInputFile && name != kOutputFile) names.push_back(name);
  }
  return names;
}

namespace {

template <std::size_t N>
std::string Text(const char (&text)[N]) {
  return std::string(text, N - 1);
}

}  // namespace

std::string BannerLines() {
  std::string banner;
  for (const char* line : kBanner) banner += std::string(line) + kNewline;
  return banner + kNewline;
}

std::string PromptLine() { return Text(kPrompt) + kNewline; }

std::string RepairedCycle() { return RepairedCycleAfter(""); }

std::string RepairedCycleAfter(const std::string& lines) {
  return Text(kProcessing) + kNewline + lines + Text(kCompletion) + kNewline +
         kNewline;
}

std::string NamedLine(const char* lead, const std::string& name) {
  return lead + name + Text(kFailureTail) + kNewline;
}

std::string FailedCycle(const char* lead, const std::string& name) {
  return Text(kProcessing) + kNewline + NamedLine(lead, name) + kNewline;
}

std::string SessionEnd() { return PromptLine() + Text(kRejection); }
