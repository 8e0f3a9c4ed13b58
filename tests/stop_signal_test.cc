// The built program asked to stop by SIGINT, SIGTERM or SIGHUP at every
// system call of a repair, as strace delivers the signal when the program
// makes its n-th call of a kind. Standard input stays open, so the program
// has to end by itself: at the prompt at once; during a repair only once
// the .m4a is old or repaired and nothing of the run is left, after saying
// which. It ends by the signal itself, as a shell reports: 128 plus its
// number.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_texts.h"
#include "support/host_commands.h"
#include "support/m4a_boxes.h"
#include "support/program_run.h"
#include "support/test_files.h"

namespace {

// A line as the console shows it, spelled here as text.
std::string Shown(const std::string& text) {
  return Utf8ToShiftJis(text) + kNewline;
}
std::string Processing() { return Shown("+++ 処理中です +++"); }
std::string Completion() { return Shown("+++ 完了しました +++"); }

struct StopSignal {
  int number;
  const char* name;
};
const StopSignal kStopSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

struct HeldRun {
  std::string output;
  bool ended;  // by itself, within the time allowed
  int status;  // as waitpid gives it
};

// Runs command with this input on a pipe that stays open until the program
// has ended, so that a program waiting for more input never ends by the end
// of it. Gives up, and kills it, after `seconds`.
HeldRun RunHeld(const std::vector<std::string>& command,
                const std::string& input, int seconds = 20) {
  std::vector<char*> arguments;
  for (const std::string& argument : command) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return HeldRun{"", false, 0};
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[0], STDIN_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    int out = open(kOutputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    execvp(arguments[0], arguments.data());
    _exit(127);
  }
  close(pipeEnds[0]);
  signal(SIGPIPE, SIG_IGN);
  ssize_t written = write(pipeEnds[1], input.data(), input.size());
  (void)written;
  HeldRun run{"", false, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &run.status, WNOHANG) == child) {
      run.ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!run.ended) {
    kill(child, SIGKILL);
    waitpid(child, &run.status, 0);
  }
  close(pipeEnds[1]);
  run.output = ReadFileBytes(kOutputFile);
  return run;
}

// One system call of a clean run, as strace logged it.
struct TracedCall {
  std::string name;
  std::string line;
  int occurrence;  // among the calls of its kind, from 1, as strace counts
};

// A clean run's calls, the input ending after it.
std::vector<TracedCall> TraceCleanRun(const std::string& input) {
  RunProgram(input, "", "strace -qq -o trace.log");
  std::vector<TracedCall> calls;
  std::map<std::string, int> counts;
  std::ifstream log("trace.log");
  for (std::string line; std::getline(log, line);) {
    std::size_t open = line.find('(');
    if (open == std::string::npos || line.compare(0, 3, "---") == 0 ||
        line.compare(0, 3, "+++") == 0) {
      continue;
    }
    std::string name = line.substr(0, open);
    calls.push_back(TracedCall{name, line, ++counts[name]});
  }
  std::remove("trace.log");
  std::remove(kInputFile);
  return calls;
}

bool IsAllocatorCall(const std::string& name) {
  return name == "mmap" || name == "munmap" || name == "mremap" ||
         name == "mprotect" || name == "madvise" || name == "brk";
}

bool Has(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

// What a stop may leave of the target.
enum class Expect { kAtOnce, kInterrupted, kRepairedThenStopped };

class StopSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasCommand("strace")) {
      GTEST_SKIP() << "strace is not installed (apt-get install strace)";
    }
    // Four loads of the streams' 256 KiB buffers in each pass.
    original_ = EncoderM4aBytes(1 << 20, 17);
    original_[203] = '\x5A';
    repaired_ = Repaired(original_, 10000);
    WriteFileBytes("song.wav", WavBytes(1764036, 176400));
  }

  // The files as before a run: the target, and with plantLeftOver a
  // rewrite killed at 300 KiB beside its working copy.
  void Plant(bool plantLeftOver) {
    std::remove("son.zera");
    std::remove("temp.zera");
    if (plantLeftOver) {
      WriteFileBytes("son.zera", original_);
      WriteFileBytes("song.m4a", repaired_.substr(0, 300 * 1024));
    } else {
      WriteFileBytes("song.m4a", original_);
    }
  }

  // Sends a signal at every call of the repair, and at the prompt before
  // and after it, and checks each run: each of the three signals at every
  // call, or with a left-over copy planted, one at each call in turn.
  void StopEverywhere(bool plantLeftOver) {
    Plant(plantLeftOver);
    std::vector<TracedCall> calls = TraceCleanRun("song.wav\n");
    const std::string before = BannerLines() + PromptLine();
    const std::string lead =
        before + Processing() +
        (plantLeftOver ? NamedLine(kRolledBackText, "song.m4a") : "");
    // The span of the repair: from the read of the path to the next read.
    std::size_t firstRead = calls.size(), secondRead = calls.size();
    std::size_t created = calls.size(), truncated = calls.size();
    std::size_t processing = calls.size(), rewriteStart = calls.size();
    std::size_t completed = calls.size();
    std::size_t shownBytes = 0;
    std::vector<std::size_t> shownAfter(calls.size(), 0);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::string& line = calls[i].line;
      if (calls[i].name == "write" && Has(line, "write(1,")) {
        shownBytes += std::stoul(line.substr(line.rfind("= ") + 2));
        if (shownBytes == (before + Processing()).size()) processing = i;
        if (shownBytes == (lead + Completion()).size()) completed = i;
      }
      shownAfter[i] = shownBytes;
      if (calls[i].name == "read" && Has(line, "read(0,")) {
        (firstRead == calls.size() ? firstRead : secondRead) = i;
        if (secondRead != calls.size()) break;
      }
      // The working copy is made unnamed, locked, and then linked to its
      // name; or created by name where that cannot be. The held target is
      // truncated once the copy is checked against it.
      if (calls[i].name == "linkat" && Has(line, "\"son.zera\"")) created = i;
      if (calls[i].name == "openat" && Has(line, "\"son.zera\"") &&
          Has(line, "O_CREAT")) {
        created = i;
      }
      if (calls[i].name == "ftruncate" && created != calls.size() &&
          truncated == calls.size()) {
        truncated = i;
        rewriteStart = i;
      }
    }
    EXPECT_LT(secondRead, calls.size()) << "the clean run read no second path";
    EXPECT_LT(processing, completed) << "the clean run did not repair";
    EXPECT_LT(completed, secondRead) << "the clean run did not repair";
    ASSERT_LT(created, truncated);
    // From the copy's creation to the truncation, the copy and the target
    // are read and checked through what the run holds, never opened again
    // by their names.
    for (std::size_t i = created + 1; i < truncated; ++i) {
      if (calls[i].name != "openat") continue;
      EXPECT_FALSE(Has(calls[i].line, "\"song.m4a\"") ||
                   Has(calls[i].line, "\"son.zera\""))
          << calls[i].line;
    }
    if (::testing::Test::HasFailure()) return;
    std::string cleanOutput = lead + Completion() + kNewline + SessionEnd();

    int points = 0;
    std::map<Expect, int> seen;
    for (std::size_t i = firstRead; i <= secondRead; ++i) {
      const TracedCall& call = calls[i];
      // The memory allocator's own calls are no step of the program's, and
      // their number varies from run to run in the sanitizers' build: the
      // n-th of them in another run may come at another moment.
      if (IsAllocatorCall(call.name)) continue;
      // Until the processing line the program is at its prompt still.
      bool atPrompt = i < processing;
      Expect expect = atPrompt || i > completed ? Expect::kAtOnce
                      : i < rewriteStart ? Expect::kInterrupted
                                         : Expect::kRepairedThenStopped;
      for (const StopSignal& stop : kStopSignals) {
        if (plantLeftOver && &stop != &kStopSignals[i % 3]) continue;
        SCOPED_TRACE(std::string(stop.name) + " at " + call.name + " " +
                     std::to_string(call.occurrence) + ": " + call.line);
        Plant(plantLeftOver);
        std::string inject = "inject=" + call.name + ":signal=" + stop.name +
                             ":when=" + std::to_string(call.occurrence);
        HeldRun run = RunHeld({"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                               "trace=" + call.name, "-e", inject,
                               TIMESCALE_FIX_PROGRAM},
                              "song.wav\n");
        ++points;
        ++seen[expect];
        ASSERT_TRUE(run.ended) << "it did not end by itself";
        EXPECT_TRUE(WIFSIGNALED(run.status) &&
                    WTERMSIG(run.status) == stop.number)
            << "status " << run.status;
        std::string target = ReadFileBytes("song.m4a");
        switch (expect) {
          case Expect::kAtOnce:
            // What the clean run had shown once it made this call.
            EXPECT_EQ(run.output, cleanOutput.substr(0, shownAfter[i]));
            EXPECT_TRUE(target == (atPrompt && !plantLeftOver ? original_
                                   : atPrompt ? repaired_.substr(0, 300 * 1024)
                                              : repaired_));
            break;
          case Expect::kInterrupted:
            EXPECT_EQ(run.output, lead + NamedLine(kInterruptedText, "song.m4a"));
            EXPECT_TRUE(target == original_) << "the target is not as it was";
            break;
          case Expect::kRepairedThenStopped:
            EXPECT_EQ(run.output,
                      lead + Completion() + Shown(kStoppedAfterRunText));
            EXPECT_TRUE(target == repaired_) << "the target is not repaired";
            break;
        }
        // The planted left-over stays only where the stop came before the
        // path was read.
        std::vector<std::string> expected{"song.m4a", "song.wav"};
        if (plantLeftOver && atPrompt) {
          expected = {"son.zera", "song.m4a", "song.wav"};
        }
        EXPECT_EQ(UserFiles(folder_), expected);
        if (::testing::Test::HasFailure()) return;
      }
    }
    EXPECT_GT(seen[Expect::kInterrupted], 0);
    EXPECT_GT(seen[Expect::kRepairedThenStopped], 0);
    EXPECT_GT(seen[Expect::kAtOnce], 0);
    std::cout << points << " stops: " << seen[Expect::kAtOnce]
              << " at the prompt, " << seen[Expect::kInterrupted]
              << " before the truncation, " << seen[Expect::kRepairedThenStopped]
              << " once the rewrite had begun" << std::endl;
  }

  TempFolder folder_;
  std::string original_;
  std::string repaired_;
};

TEST_F(StopSignalTest, AtEveryCallOfARepairTheFileEndsOldOrRepaired) {
  StopEverywhere(false);
}

TEST_F(StopSignalTest, ALeftOverRewriteIsRolledBackBeforeTheRunStops) {
  StopEverywhere(true);
}

TEST_F(StopSignalTest, AtTheWaitAfterARejectionTheProgramEndsAtOnce) {
  // Held open, the input never ends: without a stop it waits for ever.
  HeldRun waiting = RunHeld({TIMESCALE_FIX_PROGRAM}, "song.mp3\n", 1);
  EXPECT_FALSE(waiting.ended) << "it ended without a stop";
  std::vector<TracedCall> calls = TraceCleanRun("song.mp3\n");
  int reads = 0;
  for (const TracedCall& call : calls) {
    if (call.name != "read" || !Has(call.line, "read(0,") || ++reads < 2) {
      continue;
    }
    for (const StopSignal& stop : kStopSignals) {
      SCOPED_TRACE(stop.name);
      HeldRun run = RunHeld(
          {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=read", "-e",
           "inject=read:signal=" + std::string(stop.name) +
               ":when=" + std::to_string(call.occurrence),
           TIMESCALE_FIX_PROGRAM},
          "song.mp3\n");
      ASSERT_TRUE(run.ended) << "it did not end by itself";
      EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == stop.number)
          << "status " << run.status;
      EXPECT_EQ(run.output, BannerLines() + SessionEnd());
    }
    break;
  }
  EXPECT_EQ(reads, 2) << "the wait for a key made no read";
}

}  // namespace
