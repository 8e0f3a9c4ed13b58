// The built program, driven through standard input in a folder of its own,
// its standard output compared byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialogue/console_texts.h"
#include "support/test_files.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

const char kInputFile[] = "stdin.txt";
const char kOutputFile[] = "stdout.bin";

struct ProgramRun {
  std::string output;
  int exitStatus;
};

// Runs the program in the current directory with this standard input.
ProgramRun RunProgram(const std::string& input,
                      const std::string& arguments = "") {
  WriteFileBytes(kInputFile, input);
  std::string command = std::string("\"") + TIMESCALE_FIX_PROGRAM + "\" " +
                        arguments + " < " + kInputFile + " > " + kOutputFile;
#ifdef _WIN32
  // cmd.exe drops the outermost pair of quotes of a command that has more.
  command = "\"" + command + "\"";
#endif
  int status = std::system(command.c_str());
  ProgramRun run{ReadFileBytes(kOutputFile), -1};
#ifdef _WIN32
  run.exitStatus = status;
#else
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
#endif
  return run;
}

// Standard output is in text mode: on Windows every newline goes out as
// CR LF.
#ifdef _WIN32
const std::string kNewline = "\r\n";
const char kSeparator = '\\';
#else
const std::string kNewline = "\n";
const char kSeparator = '/';
#endif

template <std::size_t N>
std::string Text(const char (&text)[N]) {
  return std::string(text, N - 1);
}

std::string Banner() {
  std::string banner;
  for (const char* line : kBanner) banner += std::string(line) + kNewline;
  return banner + kNewline;
}

const std::string kPromptLine = Text(kPrompt) + kNewline;
const std::string kRepairedCycle =
    Text(kProcessing) + kNewline + Text(kCompletion) + kNewline + kNewline;
const std::string kEnd = kPromptLine + Text(kRejection);

std::string FailedCycle(const char* lead, const std::string& name) {
  return Text(kProcessing) + kNewline + lead + name + Text(kFailureTail) +
         kNewline + kNewline;
}

class DialogueTest : public ::testing::Test {
 protected:
  void MakeSong(const std::string& stem, std::uint32_t riffSize) {
    WriteFileBytes(stem + ".wav", WavBytes(riffSize, 176400));
    WriteFileBytes(stem + ".m4a", PatternBytes(2000, riffSize));
  }

  // The folder's files, less the two that carry the program's input and
  // output.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const std::string& name : folder_.Listing()) {
      if (name != kInputFile && name != kOutputFile) names.push_back(name);
    }
    return names;
  }

  TempFolder folder_;
};

TEST_F(DialogueTest, ShowsTheBannerAndEndsAtTheEndOfInput) {
  ProgramRun run = RunProgram("");
  EXPECT_EQ(run.output, Banner() + kEnd);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(DialogueTest, RepairsADraggedFileAndAsksForTheNext) {
  MakeSong("song", 1764036);
  std::string original = ReadFileBytes("song.m4a");
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output, Banner() + kPromptLine + kRepairedCycle + kEnd);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original, 10000));
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(DialogueTest, TakesLinesTypedAheadOneCycleEach) {
  // A quoted path with a space, as a drag delivers it, and a Windows line end.
  MakeSong("one", 1764036);
  MakeSong("two songs", 88300);
  std::string one = ReadFileBytes("one.m4a");
  std::string two = ReadFileBytes("two songs.m4a");
  ProgramRun run = RunProgram("one.wav\n\"" + folder_.Entry("two songs.wav") + "\"\r\n");
  EXPECT_EQ(run.output, Banner() + kPromptLine + kRepairedCycle + kPromptLine +
                            kRepairedCycle + kEnd);
  EXPECT_EQ(ReadFileBytes("one.m4a"), Repaired(one, 10000));
  EXPECT_EQ(ReadFileBytes("two songs.m4a"), Repaired(two, 500));
}

TEST_F(DialogueTest, FindsAFileByItsFullPathWithADoubledSeparator) {
  // The folder's full name as a dragged path gives it (on Windows under
  // Wine, a Linux folder is Z:\...), with two separators before the file.
  MakeSong("song", 177282);
  std::string original = ReadFileBytes("song.m4a");
  std::string typed = folder_.path() + kSeparator + kSeparator + "song.wav";
  ProgramRun run = RunProgram(typed + "\n");
  EXPECT_EQ(run.output, Banner() + kPromptLine + kRepairedCycle + kEnd);
  EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original, 1004));
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(DialogueTest, ARejectedPathEndsTheProgramWithoutTouchingAFile) {
  MakeSong("song", 1764036);
  std::string original = ReadFileBytes("song.m4a");
  // The line typed ahead after the rejection is not taken as a path.
  ProgramRun run = RunProgram("song.WAV\nsong.wav\n");
  EXPECT_EQ(run.output, Banner() + kEnd);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes("song.m4a"), original);
}

TEST_F(DialogueTest, AFailureIsReportedAndTheNextPromptFollows) {
  MakeSong("song", 1764036);
  WriteFileBytes("short.wav", WavBytes(1764036, 176400));
  WriteFileBytes("short.m4a", PatternBytes(100, 1));
  ProgramRun run = RunProgram("missing.wav\nshort.wav\nsong.wav\n");
  EXPECT_EQ(run.output,
            Banner() + kPromptLine +
                FailedCycle(kTargetUnreadableLead, "missing.m4a") +
                kPromptLine + FailedCycle(kTargetTooShortLead, "short.m4a") +
                kPromptLine + kRepairedCycle + kEnd);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes("short.m4a"), PatternBytes(100, 1));
}

TEST_F(DialogueTest, NamesTheLeftOverWorkingCopyAndLeavesItAlone) {
  MakeSong("song", 1764036);
  WriteFileBytes("son.zera", "old bytes");
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output,
            Banner() + kPromptLine +
                FailedCycle(kWorkingCopyExistsLead, "son.zera") + kEnd);
  EXPECT_EQ(ReadFileBytes("son.zera"), "old bytes");
}

TEST_F(DialogueTest, IgnoresCommandLineArguments) {
  MakeSong("song", 1764036);
  ProgramRun run = RunProgram("song.wav\n", "other.wav --help");
  EXPECT_EQ(run.output, Banner() + kPromptLine + kRepairedCycle + kEnd);
}

}  // namespace
