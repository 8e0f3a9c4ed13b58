// Two windows at once, end to end: the first run held at a chosen system
// call in each phase of a repair (strace stops it there with SIGSTOP and
// the test lets it go again), a second run meanwhile on the same file or on
// one that shares its working copy's name; two batches at once in one
// folder; a start folder whose disk is full. The native build, and the
// Windows build under Wine (code page 932), both driven from here.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_texts.h"
#include "support/host_commands.h"
#include "support/program_run.h"
#include "support/test_files.h"
#include "support/wine_program.h"

namespace {

namespace fs = std::filesystem;


// How a run of the program is started, and how its console looks.
struct Build {
  const char* name;
  bool wine;
  // The system call through which the file's bytes go, as strace names it.
  const char* writeCall;
};

const Build kNative{"native", false, "pwrite64"};
const Build kWine{"wine", true, "write"};

std::string ProgramCommand(const Build& build) {
  if (!build.wine) return std::string("\"") + TIMESCALE_FIX_PROGRAM + "\"";
  return std::string("env TIMESCALE_FIX_WINE_PREFIX=") +
         TIMESCALE_FIX_WINE_PREFIX + " " + TIMESCALE_FIX_WINE_RUN + " " +
         TIMESCALE_FIX_WINDOWS_PROGRAM;
}

// What the console shows, for this build: Windows ends lines with CR LF.
std::string Shown(const Build& build, const std::string& text) {
  if (!build.wine) return text;
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

// A typed path: folders joined as the build's system joins them.
std::string Typed(const Build& build, const std::string& path) {
  std::string typed = path;
  if (build.wine) {
    for (char& c : typed) {
      if (c == '/') c = '\\';
    }
  }
  return typed;
}

// A run started in the background, with input and output files of its own.
struct Started {
  pid_t shell;
  std::string output;
};

Started Start(const Build& build, const std::string& tag,
              const std::string& input, const std::string& wrapper) {
  WriteFileBytes(tag + ".in", input);
  std::string command = "exec " + wrapper + (wrapper.empty() ? "" : " ") +
                        ProgramCommand(build) + " < " + tag + ".in > " + tag +
                        ".out 2>/dev/null";
  pid_t shell = fork();
  if (shell == 0) {
    // A session of its own: where the test's process group is orphaned
    // (its shell gone), the system sends SIGHUP to every stopped process in
    // it, and a run held stopped here would take that for a stop.
    setsid();
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return Started{shell, tag + ".out"};
}

std::string Finish(const Started& started) {
  int status = 0;
  waitpid(started.shell, &status, 0);
  std::string output = ReadFileBytes(started.output);
  fs::remove(started.output);
  return output;
}

std::string RunToEnd(const Build& build, const std::string& tag,
                     const std::string& input) {
  return Finish(Start(build, tag, input, ""));
}

// The number of the call of this kind whose line is the occurrence-th to
// hold pattern, in a clean run. Only the program's first thread is traced:
// it makes every call of the repair, and under Wine the processes that
// Wine starts beside it are left alone.
int CallNumber(const Build& build, const std::string& input,
               const std::string& call, const std::string& pattern,
               int occurrence) {
  Finish(Start(build, "traced", input,
               "strace -qq -o clean.log -e trace=" + call));
  std::ifstream log("clean.log");
  int count = 0;
  int found = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.compare(0, call.size() + 1, call + "(") != 0) continue;
    ++count;
    if (line.find(pattern) != std::string::npos && ++found == occurrence) {
      return count;
    }
  }
  return -1;
}

// Started through strace, which stops it with SIGSTOP as it makes its
// n-th call of this kind; returns once it is stopped there, and its pid.
Started StartHeld(const Build& build, const std::string& input,
                  const std::string& call, int number, pid_t* held) {
  fs::remove("hold.log");
  Started started = Start(
      build, "first", input,
      "strace -qq -o hold.log -e trace=" + call + " -e inject=" + call +
          ":signal=STOP:when=" + std::to_string(number));
  *held = 0;
  bool stopped = false;
  for (int wait = 0; wait < 6000 && !stopped; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream log("hold.log");
    for (std::string line; std::getline(log, line);) {
      if (line.find("--- stopped by SIGSTOP ---") != std::string::npos) {
        stopped = true;
      }
    }
  }
  if (!stopped) return started;
  // The shell became strace, whose one child is the program.
  std::string shell = std::to_string(started.shell);
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  long pid = 0;
  if (children >> pid) *held = static_cast<pid_t>(pid);
  return started;
}

// The bytes of the files that the runs work on.
struct Song {
  std::string original;
  std::string repaired;
};

constexpr std::uint32_t kDuration = 10000;
// Four stream buffers and a tail: the copy and the rewrite each write
// several blocks.
constexpr std::size_t kSongBytes = (1 << 20) + 1000;

Song MakeSong(const std::string& stem, std::uint32_t seed) {
  Song song{EncoderM4aBytes(kSongBytes, seed), ""};
  // Two songs differ in their heads as well as their audio, as two
  // encodings do: here in a reserved byte of the track header, so that a
  // working copy's head tells whose it is.
  song.original[203] = static_cast<char>(0x40 + seed);
  song.repaired = Repaired(song.original, kDuration);
  WriteFileBytes(stem + ".wav", WavBytes(1764036, 176400));
  WriteFileBytes(stem + ".m4a", song.original);
  return song;
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class TwoWindowsTest : public ::testing::Test {
 protected:
  void SkipUnless(const Build& build) {
    if (!HasCommand("strace")) GTEST_SKIP() << "strace is not installed";
    if (!build.wine) return;
    std::string why = WhyWineCannotRun(TIMESCALE_FIX_WINDOWS_PROGRAM,
                                       TIMESCALE_FIX_WINE_RUN, "ja_JP.UTF-8");
    if (!why.empty()) GTEST_SKIP() << why;
    // A Wine server that stays a minute, with its services started, so
    // that the runs start alike. Its output goes nowhere: it outlives the
    // test, and would keep the test's own output open.
    std::system("env TIMESCALE_FIX_WINE_PREFIX=" TIMESCALE_FIX_WINE_PREFIX
                " " TIMESCALE_FIX_WINE_RUN
                " --server -p60 </dev/null >/dev/null 2>&1");
    std::system("env TIMESCALE_FIX_WINE_PREFIX=" TIMESCALE_FIX_WINE_PREFIX
                " " TIMESCALE_FIX_WINE_RUN
                " cmd /c exit </dev/null >/dev/null 2>&1");
  }

  TempFolder folder_;
};

enum class Phase { kRoundTrip, kCopy, kRewrite, kRecovery };
enum class Second { kSameFile, kSharedName };

struct HeldCase {
  const char* name;
  const Build* build;
  Phase phase;
  Second second;
};

class HeldRunTest : public TwoWindowsTest,
                    public ::testing::WithParamInterface<HeldCase> {};

// The first run works on songs/song.wav; the second on the same file, or
// on songs/sonx.wav, whose working copy is songs/son.zera as well.
TEST_P(HeldRunTest, TheOtherRunTouchesNothingHeldAndNothingIsLeft) {
  const HeldCase& held = GetParam();
  const Build& build = *held.build;
  SkipUnless(build);
  if (IsSkipped()) return;
  fs::create_directory("songs");
  Song first = MakeSong("songs/song", 5);
  Song other = MakeSong("songs/sonx", 6);
  const std::string firstInput = Typed(build, "songs/song.wav") + "\n";
  std::string firstLines;
  auto plant = [&] {
    WriteFileBytes("songs/song.m4a", first.original);
    if (held.phase == Phase::kRecovery) {
      // A rewrite killed at 200 KiB: rolled back, then repaired.
      WriteFileBytes("songs/son.zera", first.original);
      WriteFileBytes("songs/song.m4a", first.repaired.substr(0, 200 * 1024));
      firstLines = NamedLine(kRolledBackText, Typed(build, "songs/song.m4a"));
    }
  };
  plant();
  // Where the first run is stopped: in the round trip at the write of
  // temp.zera's four bytes; natively in the copy at its first block, in the
  // rewrite at its first block (after the copy's four and its tail), in a
  // recovery at the first block written back. Under Wine the program's
  // writes to the Wine server are writes too, and their number varies from
  // run to run; there the copy is held at its flush to disk, the rewrite at
  // the target's, a recovery at the restored target's.
  std::string call = build.writeCall;
  std::string pattern = held.phase != Phase::kRoundTrip ? ", 262144"
                        : build.wine                   ? ", 4)"
                                                       : ", 4, 0)";
  int occurrence = held.phase == Phase::kRewrite ? 5 : 1;
  if (build.wine && held.phase != Phase::kRoundTrip) {
    call = "fsync";
    pattern = "";
    occurrence = held.phase == Phase::kRewrite ? 2 : 1;
  }
  int number = CallNumber(build, firstInput, call, pattern, occurrence);
  ASSERT_GT(number, 0) << "no such call in a clean run";
  plant();
  fs::remove("temp.zera");
  fs::remove("songs/temp.zera");

  pid_t stopped = 0;
  Started firstRun = StartHeld(build, firstInput, call, number, &stopped);
  if (stopped == 0) {
    kill(firstRun.shell, SIGKILL);
    Finish(firstRun);
    FAIL() << "the first run was not stopped";
  }
  const bool same = held.second == Second::kSameFile;
  const std::string secondInput =
      Typed(build, same ? "songs/song.wav" : "songs/sonx.wav") + "\n";
  std::string second = RunToEnd(build, "second", secondInput);
  // While it is stopped, the first run's files are as it left them.
  std::string heldTarget = ReadFileBytes("songs/song.m4a");
  bool heldCopy = FileExists("songs/son.zera");
  kill(stopped, SIGCONT);
  std::string firstOutput = Finish(firstRun);

  EXPECT_EQ(firstOutput,
            Shown(build, BannerLines() + PromptLine() +
                             RepairedCycleAfter(firstLines) + SessionEnd()));
  std::string secondCycle;
  bool otherRepaired = false;
  if (same) {
    secondCycle = FailedCycle(kBusyText, Typed(build, "songs/song.m4a"));
  } else if (held.phase == Phase::kRoundTrip) {
    // No working copy yet: temp.zera is waited for, then made beside the
    // .m4a, and the other file is repaired.
    secondCycle = RepairedCycle();
    otherRepaired = true;
  } else {
    secondCycle = FailedCycle(kBusyText, Typed(build, "songs/son.zera"));
  }
  EXPECT_EQ(second, Shown(build, BannerLines() + PromptLine() + secondCycle +
                                     SessionEnd()));
  EXPECT_EQ(ReadFileBytes("songs/song.m4a"), first.repaired);
  EXPECT_EQ(ReadFileBytes("songs/sonx.m4a"),
            otherRepaired ? other.repaired : other.original);
  EXPECT_EQ(Listing("songs"), (std::vector<std::string>{
                                  "song.m4a", "song.wav", "sonx.m4a",
                                  "sonx.wav"}));
  EXPECT_FALSE(FileExists("temp.zera"));
  // Stopped where it was to be: with its working copy, or a left-over one,
  // there but for the round trip, and in the rewrite past the truncation.
  EXPECT_EQ(heldCopy, held.phase != Phase::kRoundTrip);
  if (held.phase == Phase::kRewrite) {
    EXPECT_NE(heldTarget, first.original) << "not stopped inside the rewrite";
  }
}

std::vector<HeldCase> HeldCases() {
  std::vector<HeldCase> cases;
  static const char* const kNames[2][4][2] = {
      {{"native_round_trip_same", "native_round_trip_shared"},
       {"native_copy_same", "native_copy_shared"},
       {"native_rewrite_same", "native_rewrite_shared"},
       {"native_recovery_same", "native_recovery_shared"}},
      {{"wine_round_trip_same", "wine_round_trip_shared"},
       {"wine_copy_same", "wine_copy_shared"},
       {"wine_rewrite_same", "wine_rewrite_shared"},
       {"wine_recovery_same", "wine_recovery_shared"}}};
  const Build* builds[2] = {&kNative, &kWine};
  for (int b = 0; b < 2; ++b) {
    for (int p = 0; p < 4; ++p) {
      for (int s = 0; s < 2; ++s) {
        cases.push_back(HeldCase{kNames[b][p][s], builds[b],
                                 static_cast<Phase>(p),
                                 static_cast<Second>(s)});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Phases, HeldRunTest, ::testing::ValuesIn(HeldCases()),
    [](const ::testing::TestParamInfo<HeldCase>& info) {
      return std::string(info.param.name);
    });

// The first run held at each look and each step of its working copy's
// life, natively, while a second run works on songs/sonx.wav, whose copy
// has the same name: the look that finds no copy, the copy's creation
// (made unnamed, locked, then named), its sync before the size check, the
// read-back, the look at its name before it is deleted, the deletion, and
// the moment after it before the copy is let go. Where the copy is named and held the second run is
// refused and touches nothing; where it is not (yet, or any longer), the
// second run makes a copy of its own and repairs its file. Either way the
// first run then repairs its file, and nothing is left.
struct StepCase {
  const char* name;
  const char* call;     // the system call held, as strace names it
  const char* pattern;  // in its line
  int occurrence;
  // For a close: the first one after this call of the trace.
  const char* after;
  bool secondRefused;
};

class HeldAtEachStepTest : public TwoWindowsTest,
                           public ::testing::WithParamInterface<StepCase> {};

// The number of the first close after the call whose line holds pattern,
// in a clean run, counted among the closes.
int CloseAfter(const std::string& input, const std::string& call,
               const std::string& pattern) {
  Finish(Start(kNative, "traced", input,
               "strace -qq -o clean.log -e trace=close," + call));
  std::ifstream log("clean.log");
  int closes = 0;
  bool seen = false;
  for (std::string line; std::getline(log, line);) {
    if (line.compare(0, 6, "close(") == 0) {
      ++closes;
      if (seen) return closes;
    } else if (line.find(pattern) != std::string::npos) {
      seen = true;
    }
  }
  return -1;
}

TEST_P(HeldAtEachStepTest, TheOtherRunNeverMeetsTheCopyUnheld) {
  const StepCase& step = GetParam();
  SkipUnless(kNative);
  if (IsSkipped()) return;
  fs::create_directory("songs");
  Song first = MakeSong("songs/song", 5);
  Song other = MakeSong("songs/sonx", 6);
  const std::string firstInput = "songs/song.wav\n";
  std::string call = step.call;
  int number = step.after != nullptr
                   ? CloseAfter(firstInput, step.after, step.pattern)
                   : CallNumber(kNative, firstInput, call, step.pattern,
                                step.occurrence);
  if (step.after != nullptr) call = "close";
  ASSERT_GT(number, 0) << "no such call in a clean run";
  WriteFileBytes("songs/song.m4a", first.original);
  fs::remove("temp.zera");

  pid_t stopped = 0;
  Started firstRun = StartHeld(kNative, firstInput, call, number, &stopped);
  if (stopped == 0) {
    kill(firstRun.shell, SIGKILL);
    Finish(firstRun);
    FAIL() << "the first run was not stopped";
  }
  std::string second = RunToEnd(kNative, "second", "songs/sonx.wav\n");
  kill(stopped, SIGCONT);
  std::string firstOutput = Finish(firstRun);

  EXPECT_EQ(firstOutput,
            BannerLines() + PromptLine() + RepairedCycle() + SessionEnd());
  EXPECT_EQ(second,
            BannerLines() + PromptLine() +
                (step.secondRefused ? FailedCycle(kBusyText, "songs/son.zera")
                                    : RepairedCycle()) +
                SessionEnd());
  EXPECT_TRUE(ReadFileBytes("songs/song.m4a") == first.repaired);
  EXPECT_TRUE(ReadFileBytes("songs/sonx.m4a") ==
              (step.secondRefused ? other.original : other.repaired));
  EXPECT_EQ(Listing("songs"), (std::vector<std::string>{
                                  "song.m4a", "song.wav", "sonx.m4a",
                                  "sonx.wav"}));
  EXPECT_FALSE(FileExists("temp.zera"));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HeldAtEachStepTest,
    ::testing::Values(
        // strace stops it once the call is made.
        StepCase{"look_that_finds_no_copy", "newfstatat", "songs/son.zera", 1,
                 nullptr, false},
        StepCase{"made_unnamed", "openat", "O_TMPFILE", 2, nullptr, false},
        StepCase{"locked_unnamed", "fcntl", "F_OFD_SETLK", 3, nullptr, false},
        StepCase{"named_held", "linkat", "songs/son.zera", 1, nullptr, true},
        // The copy's own sync: the first was the folder's, after temp.zera.
        StepCase{"synced_before_its_size_check", "fsync", "", 2, nullptr, true},
        StepCase{"read_back", "fadvise64", "", 1, nullptr, true},
        StepCase{"looked_at_before_its_deletion", "newfstatat",
                 "songs/son.zera", 2, nullptr, true},
        StepCase{"deleted_still_held", "unlink", "songs/son.zera", 1, nullptr,
                 false},
        StepCase{"let_go_after_its_deletion", "unlink", "songs/son.zera", 1,
                 "unlink", false}),
    [](const ::testing::TestParamInfo<StepCase>& info) {
      return std::string(info.param.name);
    });

// Two batches of 50 files each, started at once in the folder that holds
// them, so that both make temp.zera in the same folder, and neither can
// put it anywhere else.
class TwoBatchesTest : public TwoWindowsTest,
                       public ::testing::WithParamInterface<const Build*> {};

TEST_P(TwoBatchesTest, EveryFileIsRepairedAndNothingIsLeft) {
  const Build& build = *GetParam();
  SkipUnless(build);
  if (IsSkipped()) return;
  constexpr int kFiles = 50;
  std::string inputs[2];
  std::string expected[2];
  std::vector<std::string> names;
  for (int batch = 0; batch < 2; ++batch) {
    expected[batch] = BannerLines() + PromptLine();
    for (int i = 0; i < kFiles; ++i) {
      std::string stem = std::string(batch == 0 ? "a" : "b") +
                         (i < 10 ? "0" : "") + std::to_string(i);
      WriteFileBytes(stem + ".wav", WavBytes(1764036, 176400));
      WriteFileBytes(stem + ".m4a", EncoderM4aBytes(20000, i + 100 * batch));
      names.push_back(stem + ".m4a");
      names.push_back(stem + ".wav");
      inputs[batch] += stem + ".wav\n";
      expected[batch] += RepairedCycle() + (i + 1 < kFiles ? PromptLine() : "");
    }
    expected[batch] += SessionEnd();
  }
  Started one = Start(build, "one", inputs[0], "");
  Started other = Start(build, "other", inputs[1], "");
  std::string shown[2] = {Finish(one), Finish(other)};
  // Under Wine a temp.zera that the other window has just deleted lingers
  // until its last handle closes, and its bytes are this file's too (every
  // WAV here is ten seconds long): now and then one is caught, deleted
  // again, and said to be an interrupted run's. Windows itself reports such
  // a file as delete-pending, and the run leaves it (see files-win32.cc).
  int lingering = 0;
  if (build.wine) {
    const std::string note =
        Shown(build, NamedLine(kScratchLeftOverRemovedText, ""));
    for (std::string& output : shown) {
      for (std::size_t at; (at = output.find(note)) != std::string::npos;) {
        output.erase(at, note.size());
        ++lingering;
      }
    }
  }
  EXPECT_EQ(shown[0], Shown(build, expected[0]));
  EXPECT_EQ(shown[1], Shown(build, expected[1]));
  EXPECT_LE(lingering, 5) << "finished temp.zera taken for left-overs";
  for (int batch = 0; batch < 2; ++batch) {
    for (int i = 0; i < kFiles; ++i) {
      std::string stem = std::string(batch == 0 ? "a" : "b") +
                         (i < 10 ? "0" : "") + std::to_string(i);
      EXPECT_EQ(ReadFileBytes(stem + ".m4a"),
                Repaired(EncoderM4aBytes(20000, i + 100 * batch), kDuration))
          << stem;
    }
  }
  names.push_back("one.in");
  names.push_back("other.in");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Listing("."), names);
}

INSTANTIATE_TEST_SUITE_P(Builds, TwoBatchesTest,
                         ::testing::Values(&kNative, &kWine),
                         [](const ::testing::TestParamInfo<const Build*>& info) {
                           return std::string(info.param->name);
                         });

// A start folder on a full disk: temp.zera can be created there, but its
// bytes cannot be written. The round trip goes to the .m4a's folder, and
// nothing is left in the start folder.
TEST_F(TwoWindowsTest, AFullStartFolderFallsBackToTheM4asFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  fs::create_directory("start");
  if (mount("tmpfs", "start", "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
  }
  {
    // Fill it to the last block.
    std::ofstream fill("start/fill", std::ios::binary);
    std::string block(4096, 'x');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  fs::create_directory("songs");
  Song song = MakeSong("songs/song", 9);
  fs::current_path("start");
  // Its input and output outside the full disk.
  std::string output =
      RunToEnd(kNative, folder_.Entry("full"), "../songs/song.wav\n");
  std::vector<std::string> inStart = Listing(".");
  fs::current_path(folder_.path());
  umount("start");
  EXPECT_EQ(output,
            BannerLines() + PromptLine() + RepairedCycle() + SessionEnd());
  EXPECT_EQ(ReadFileBytes("songs/song.m4a"), song.repaired);
  EXPECT_EQ(inStart, (std::vector<std::string>{"fill"}));
  EXPECT_EQ(Listing("songs"),
            (std::vector<std::string>{"song.m4a", "song.wav"}));
}

}  // namespace
