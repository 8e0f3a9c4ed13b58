// Two windows racing each other as users' windows do: two programs started
// over and over at the same time in one folder, each on its own file, the
// two files' working copies sharing one name (Track01.wav and Track02.wav
// both give Track0.zera) and both runs making temp.zera in that folder.
// Nothing is held or chosen: the system's scheduling makes the overlaps.
// After each run its whole output and its .m4a are judged: the file must be
// exactly its original or its repaired bytes, and the output must say
// exactly what happened to it. The native build, and the Windows build
// under Wine (both windows' processes on one Wine server, as two windows
// share one Windows).
//
// TIMESCALE_FIX_RACE_SECONDS sets how long each build races (20 s unless
// set); TIMESCALE_FIX_RACE_FOLDER, a folder (on another file system, say)
// in which the race gets a fresh folder of its own, removed at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_texts.h"
#include "support/program_run.h"
#include "support/test_files.h"
#include "support/wine_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kBusyText[] = "++ 別のウインドウで処理中のため修正できません: ";

struct Build {
  const char* name;
  bool wine;
};

const Build kNative{"native", false};
const Build kWine{"wine", true};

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

constexpr std::size_t kSongBytes = 300000;
constexpr std::uint32_t kDuration = 10000;
// Longer than any run takes, a temp.zera that another run holds waited for
// twice over included: a run still going then is hung.
constexpr int kRunTimeoutSeconds = 60;
// The different outputs of failed runs that a worker keeps whole: a run
// whose output was shown already names the run it was shown for; past
// that many, a failed run is reported without its output.
constexpr std::size_t kOutputsKept = 200;

// Why a run failed. A run may fail in several ways at once; it counts once
// among the failed runs, and once under each of its kinds.
enum Kind {
  kOtherTracksBytes,
  kCutShortOrMissing,
  kOtherBytes,
  kToldUntrue,
  kLiveCopyDeleted,
  kCopyNotProven,
  kOwnerNotProven,
  kRolledBack,
  kScratchDeleted,
  kOtherOutput,
  kNoCleanEnd,
  kRunKinds,
  kLeftBehind = kRunKinds,  // judged once, at the end
  kKinds
};

const char* const kKindNames[kKinds] = {
    "the other track's bytes", "cut short or missing", "other bytes",
    "told untrue",             "left-over deleted",    "copy not proven",
    "owner not proven",        "rolled back",          "temp.zera deleted",
    "other output",            "no clean end",         "left behind"};

// The outcomes a run may rightly have.
enum Outcome {
  kRepaired,
  kRefusedTarget,
  kRefusedCopy,
  kRefusedScratch,
  kOutcomes,
  kNoOutcome = kOutcomes
};

struct Song {
  std::string stem;
  std::string original;
  std::string repaired;
};

Song MakeSong(const std::string& folder, const std::string& stem,
              std::uint32_t seed) {
  Song song{stem, EncoderM4aBytes(kSongBytes, seed), ""};
  // A reserved byte of the track header, as two encodings' heads differ:
  // a working copy's head tells whose it is.
  song.original[203] = static_cast<char>(0x40 + seed);
  song.repaired = Repaired(song.original, kDuration);
  WriteFileBytes(folder + "/" + stem + ".wav", WavBytes(1764036, 176400));
  WriteFileBytes(folder + "/" + stem + ".m4a", song.original);
  return song;
}

// Whose bytes a file holds, in words, for the report: a song's, or how far
// it is the song's that it starts as.
std::string Describe(const std::string& bytes, bool exists,
                     const std::vector<const Song*>& songs) {
  if (!exists) return "missing";
  const Song* closest = nullptr;
  std::size_t closestSame = 0;
  for (const Song* song : songs) {
    if (bytes == song->original) return song->stem + ".m4a's original bytes";
    if (bytes == song->repaired) return song->stem + ".m4a's repaired bytes";
    // The heads differ at 203; past the field at 204 a repaired file is
    // its original.
    std::size_t same = 0;
    std::size_t common = std::min(bytes.size(), song->original.size());
    while (same < common && (bytes[same] == song->original[same] ||
                             bytes[same] == song->repaired[same])) {
      ++same;
    }
    if (closest == nullptr || same > closestSame) {
      closest = song;
      closestSame = same;
    }
  }
  std::string words = std::to_string(bytes.size()) + " bytes";
  if (closest == nullptr || closestSame == 0) return words;
  std::size_t differing = 0;
  std::size_t common = std::min(bytes.size(), closest->original.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (bytes[i] != closest->original[i] && bytes[i] != closest->repaired[i]) {
      ++differing;
    }
  }
  return words + ", " + closest->stem + ".m4a's for the first " +
         std::to_string(closestSame) + ", " + std::to_string(differing) +
         " of the first " + std::to_string(common) + " not its";
}

// A file's bytes, without the test's assertions: the workers are processes
// of their own.
bool ReadWhole(const std::string& name, std::string* bytes) {
  bytes->clear();
  int file = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(file, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes->append(buffer, static_cast<std::size_t>(got));
  }
  close(file);
  return true;
}

// Puts the original bytes back, changing in place only the bytes that
// differ, as a run rewrites the file: the other window's run may be reading
// it (judging whose a working copy is), and never sees it short.
void Reset(const std::string& name, const std::string& current, bool exists,
           const std::string& original) {
  if (exists && current == original) return;
  int file = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) return;
  std::size_t first = 0;
  std::size_t last = original.size();
  if (exists && current.size() == original.size()) {
    while (current[first] == original[first]) ++first;
    while (current[last - 1] == original[last - 1]) --last;
  }
  if (pwrite(file, original.data() + first, last - first,
             static_cast<off_t>(first)) != static_cast<ssize_t>(last - first)) {
    std::fprintf(stderr, "cannot reset %s\n", name.c_str());
  }
  if (ftruncate(file, static_cast<off_t>(original.size())) != 0) {
    std::fprintf(stderr, "cannot reset %s's size\n", name.c_str());
  }
  close(file);
}

struct Failure {
  int worker = 0;
  long run = 0;
  long millisecond = 0;  // since the race started
  unsigned kinds = 0;    // bits by Kind
  std::string target;    // the .m4a, in words
  bool kept = false;     // whether the output is
  std::string output;
  std::string end;       // how the run ended, if not as it should
  std::string errors;    // what it wrote to standard error
};

struct Tally {
  long runs = 0;
  long failedRuns = 0;
  // Wine runs that ended with status 1 before the program wrote a byte,
  // the .m4a untouched: Wine failed to start it (scripts/wine-run keeps the
  // address layout that made that happen about once in a thousand starts
  // away; any other cause is still counted here). The program itself never
  // exits so, and always writes its banner first.
  long neverStarted = 0;
  std::array<long, kOutcomes> outcomes{};
  std::array<long, kKinds> kinds{};
};

struct Worker {
  int number;
  const Song* own;
  const Song* other;
  std::string inputFile;
  std::string outputFile;
  std::string errorFile;  // the run's standard error, shown with a failure
  std::string resultFile;
  // The outputs a run may rightly show, by outcome.
  std::array<std::string, kOutcomes> rightOutputs;
};

class NaturalRaceTest : public ::testing::TestWithParam<const Build*> {
 protected:
  void SetUp() override {
    const Build& build = *GetParam();
    if (build.wine) {
      std::string why = WhyWineCannotRun(TIMESCALE_FIX_WINDOWS_PROGRAM,
                                         TIMESCALE_FIX_WINE_RUN, "ja_JP.UTF-8");
      if (!why.empty()) GTEST_SKIP() << why;
    }
    const char* seconds = std::getenv("TIMESCALE_FIX_RACE_SECONDS");
    if (seconds != nullptr && seconds[0] != '\0') {
      seconds_ = std::atof(seconds);
    }
    const char* chosen = std::getenv("TIMESCALE_FIX_RACE_FOLDER");
    if (chosen != nullptr && chosen[0] != '\0') {
      std::string pattern = std::string(chosen) + "/timescale-fix-race-XXXXXX";
      ASSERT_NE(mkdtemp(&pattern[0]), nullptr)
          << "cannot make a folder in " << chosen;
      race_ = pattern;
      ownFolder_ = true;
    } else {
      race_ = folder_.Entry("race");
      fs::create_directory(race_);
    }
    if (build.wine) {
      // One Wine server for both windows, kept past the race, with its
      // services started, so that no run waits for them. Its output goes
      // nowhere: it outlives the test.
      std::string prefix = std::string("env TIMESCALE_FIX_WINE_PREFIX=") +
                           TIMESCALE_FIX_WINE_PREFIX + " " +
                           TIMESCALE_FIX_WINE_RUN;
      std::string persist = std::to_string(static_cast<int>(seconds_) + 120);
      std::system((prefix + " --server -p" + persist +
                   " </dev/null >/dev/null 2>&1").c_str());
      std::system((prefix + " cmd /c exit </dev/null >/dev/null 2>&1").c_str());
    }
  }

  void TearDown() override {
    if (ownFolder_) {
      std::error_code error;
      fs::remove_all(race_, error);
    }
  }

  std::array<std::string, kOutcomes> RightOutputs(const Song& song) const {
    const Build& build = *GetParam();
    std::string head = BannerLines() + PromptLine();
    std::string end = SessionEnd();
    return {Shown(build, head + RepairedCycle() + end),
            Shown(build, head + FailedCycle(kBusyText, song.stem + ".m4a") + end),
            Shown(build, head + FailedCycle(kBusyText, "Track0.zera") + end),
            Shown(build, head + FailedCycle(kBusyText, "temp.zera") + end)};
  }

  // Starts one run in the race folder, its standard input and output the
  // worker's own files, in a process group of its own so that a hung one
  // can be ended whole.
  pid_t Launch(const Worker& worker, const sigset_t& previousMask) const {
    const Build& build = *GetParam();
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    int input = open(worker.inputFile.c_str(), O_RDONLY);
    int output = open(worker.outputFile.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = open(worker.errorFile.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || errors < 0 || dup2(input, 0) < 0 ||
        dup2(output, 1) < 0 || dup2(errors, 2) < 0 ||
        chdir(race_.c_str()) != 0) {
      _exit(126);
    }
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    if (build.wine) {
      setenv("TIMESCALE_FIX_WINE_PREFIX", TIMESCALE_FIX_WINE_PREFIX, 1);
      execl(TIMESCALE_FIX_WINE_RUN, TIMESCALE_FIX_WINE_RUN,
            TIMESCALE_FIX_WINDOWS_PROGRAM, static_cast<char*>(nullptr));
    } else {
      execl(TIMESCALE_FIX_PROGRAM, TIMESCALE_FIX_PROGRAM,
            static_cast<char*>(nullptr));
    }
    _exit(127);
  }

  // Waits for a run to end, or ends it once it has run too long; how it
  // ended, in words, or empty where it exited by itself with status 0.
  static std::string Await(pid_t pid) {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    Clock::time_point limit = Clock::now() + std::chrono::seconds(kRunTimeoutSeconds);
    int status = 0;
    for (;;) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        if (WIFEXITED(status)) {
          return WEXITSTATUS(status) == 0
                     ? ""
                     : "exit status " + std::to_string(WEXITSTATUS(status));
        }
        return "ended by signal " + std::to_string(WTERMSIG(status));
      }
      auto left = limit - Clock::now();
      if (left <= Clock::duration::zero()) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        return "still running after " + std::to_string(kRunTimeoutSeconds) +
               " s, killed";
      }
      auto nanoseconds =
          std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timespec wait{static_cast<time_t>(nanoseconds / 1000000000),
                    static_cast<long>(nanoseconds % 1000000000)};
      sigtimedwait(&child, nullptr, &wait);
    }
  }

  // One worker's loop, in a process of its own: reset its .m4a, run the
  // program on its WAV, judge, until the race's time is up. Writes its
  // tally and failures to its result file and ends the process.
  [[noreturn]] void Race(const Worker& worker, Clock::time_point start,
                         Clock::time_point end) const {
    sigset_t child;
    sigset_t previous;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &previous);
    const std::array<std::string, kOutcomes>& right = worker.rightOutputs;
    const std::array<std::string, 5>& wrongLeads = wrongLeads_;
    const Kind wrongKinds[5] = {kLiveCopyDeleted, kCopyNotProven,
                                kOwnerNotProven, kRolledBack, kScratchDeleted};
    const std::string target = race_ + "/" + worker.own->stem + ".m4a";
    const std::vector<const Song*> songs = {worker.own, worker.other};
    Tally tally;
    std::vector<Failure> failures;
    std::set<std::string> kept;
    std::string bytes;
    bool exists = ReadWhole(target, &bytes);
    std::string output;
    std::string errors;
    while (Clock::now() < end) {
      Reset(target, bytes, exists, worker.own->original);
      long run = ++tally.runs;
      std::string end = Await(Launch(worker, previous));
      ReadWhole(worker.outputFile, &output);
      ReadWhole(worker.errorFile, &errors);
      exists = ReadWhole(target, &bytes);
      if (GetParam()->wine && end == "exit status 1" && output.empty() &&
          errors.empty() && exists && bytes == worker.own->original) {
        ++tally.neverStarted;
        continue;
      }

      unsigned kinds = 0;
      Outcome outcome = kNoOutcome;
      for (int o = 0; o < kOutcomes; ++o) {
        if (output == right[o]) outcome = static_cast<Outcome>(o);
      }
      bool original = exists && bytes == worker.own->original;
      bool repaired = exists && bytes == worker.own->repaired;
      if (!original && !repaired) {
        if (exists && (bytes == worker.other->original ||
                       bytes == worker.other->repaired)) {
          kinds |= 1u << kOtherTracksBytes;
        } else if (!exists || bytes.size() < kSongBytes) {
          kinds |= 1u << kCutShortOrMissing;
        } else {
          kinds |= 1u << kOtherBytes;
        }
      } else if ((outcome == kRepaired && !repaired) ||
                 (outcome != kRepaired && outcome != kNoOutcome && !original)) {
        kinds |= 1u << kToldUntrue;
      }
      if (outcome == kNoOutcome) {
        for (std::size_t w = 0; w < wrongLeads.size(); ++w) {
          if (output.find(wrongLeads[w]) != std::string::npos) {
            kinds |= 1u << wrongKinds[w];
          }
        }
        if ((kinds & ((1u << kLiveCopyDeleted) | (1u << kCopyNotProven) |
                      (1u << kOwnerNotProven) | (1u << kRolledBack) |
                      (1u << kScratchDeleted))) == 0) {
          kinds |= 1u << kOtherOutput;
        }
      } else {
        ++tally.outcomes[outcome];
      }
      if (!end.empty()) kinds |= 1u << kNoCleanEnd;
      if (kinds == 0) continue;

      ++tally.failedRuns;
      Failure failure;
      failure.worker = worker.number;
      failure.run = run;
      failure.millisecond = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                start)
              .count());
      failure.kinds = kinds;
      failure.target = Describe(bytes, exists, songs);
      failure.end = end;
      failure.errors = errors.substr(0, 4096);
      for (int k = 0; k < kRunKinds; ++k) {
        if ((kinds & (1u << k)) != 0) ++tally.kinds[k];
      }
      if (kept.count(output) != 0 || kept.size() < kOutputsKept) {
        kept.insert(output);
        failure.kept = true;
        failure.output = output;
      }
      failures.push_back(failure);
    }

    std::ofstream result(worker.resultFile, std::ios::binary);
    result << tally.runs << ' ' << tally.failedRuns << ' ' << tally.neverStarted;
    for (long count : tally.outcomes) result << ' ' << count;
    for (long count : tally.kinds) result << ' ' << count;
    result << '\n';
    for (const Failure& failure : failures) {
      result << failure.run << ' ' << failure.millisecond << ' '
             << failure.kinds << ' ' << failure.kept << ' '
             << failure.output.size() << ' ' << failure.target.size() << ' '
             << failure.end.size() << ' ' << failure.errors.size() << '\n'
             << failure.output << failure.target << failure.end
             << failure.errors << '\n';
    }
    result.close();
    _exit(result.good() ? 0 : 1);
  }

  static bool ReadResult(const Worker& worker, Tally* tally,
                         std::vector<Failure>* failures) {
    std::ifstream result(worker.resultFile, std::ios::binary);
    result >> tally->runs >> tally->failedRuns >> tally->neverStarted;
    for (long& count : tally->outcomes) result >> count;
    for (long& count : tally->kinds) result >> count;
    if (!result) return false;
    for (;;) {
      Failure failure;
      failure.worker = worker.number;
      std::size_t sizes[4] = {};
      if (!(result >> failure.run >> failure.millisecond >> failure.kinds >>
            failure.kept >> sizes[0] >> sizes[1] >> sizes[2] >> sizes[3])) {
        break;
      }
      result.get();
      std::string* texts[4] = {&failure.output, &failure.target, &failure.end,
                               &failure.errors};
      for (int t = 0; t < 4; ++t) {
        texts[t]->resize(sizes[t]);
        result.read(&(*texts[t])[0], static_cast<std::streamsize>(sizes[t]));
      }
      failures->push_back(failure);
    }
    return true;
  }

  TempFolder folder_;
  std::string race_;
  bool ownFolder_ = false;
  // The leads of the lines that tell of a left-over: every file here is a
  // live run's, so each of them is untrue.
  std::array<std::string, 5> wrongLeads_;
  double seconds_ = 20;
};

// The output of a run as the report shows it: the Japanese as UTF-8, CR and
// other control bytes escaped.
std::string Readable(const std::string& output) {
  std::string text = ShiftJisToUtf8(output);
  if (text == "<not Shift_JIS>" || text == "<no converter>") text = output;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::string shown;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\n      | ";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return "      | " + shown;
}

std::string KindList(unsigned kinds) {
  std::string list;
  for (int k = 0; k < kKinds; ++k) {
    if ((kinds & (1u << k)) == 0) continue;
    list += (list.empty() ? "" : ", ") + std::string(kKindNames[k]);
  }
  return list;
}

TEST_P(NaturalRaceTest, NeitherWindowDamagesAFileOrSaysAnythingUntrue) {
  const Build& build = *GetParam();
  if (IsSkipped()) return;
  ASSERT_FALSE(race_.empty());
  const Song first = MakeSong(race_, "Track01", 1);
  const Song second = MakeSong(race_, "Track02", 2);
  std::array<Worker, 2> workers = {
      Worker{1, &first, &second, folder_.Entry("worker1.in"),
             folder_.Entry("worker1.out"), folder_.Entry("worker1.err"),
             folder_.Entry("worker1.result"), {}},
      Worker{2, &second, &first, folder_.Entry("worker2.in"),
             folder_.Entry("worker2.out"), folder_.Entry("worker2.err"),
             folder_.Entry("worker2.result"), {}}};
  for (Worker& worker : workers) {
    WriteFileBytes(worker.inputFile, worker.own->stem + ".wav\n");
    worker.rightOutputs = RightOutputs(*worker.own);
  }
  wrongLeads_ = {Shown(build, Utf8ToShiftJis(kLeftOverRemovedText)),
                 Shown(build, Utf8ToShiftJis(kWorkingCopyExistsText)),
                 Shown(build, Utf8ToShiftJis(kLeftOverOwnerUnprovenText)),
                 Shown(build, Utf8ToShiftJis(kRolledBackText)),
                 Shown(build, Utf8ToShiftJis(kScratchLeftOverRemovedText))};

  Clock::time_point start = Clock::now();
  Clock::time_point finish =
      start + std::chrono::milliseconds(static_cast<long>(seconds_ * 1000));
  std::fflush(nullptr);
  std::array<pid_t, 2> pids{};
  for (std::size_t w = 0; w < workers.size(); ++w) {
    pids[w] = fork();
    if (pids[w] == 0) Race(workers[w], start, finish);
    ASSERT_GT(pids[w], 0) << "cannot start worker " << w + 1;
  }
  for (std::size_t w = 0; w < workers.size(); ++w) {
    int status = 0;
    waitpid(pids[w], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "worker " << w + 1 << " did not finish its report";
  }

  Tally total;
  std::array<long, 2> runs{};
  std::vector<Failure> failures;
  for (std::size_t w = 0; w < workers.size(); ++w) {
    Tally tally;
    ASSERT_TRUE(ReadResult(workers[w], &tally, &failures))
        << "no report from worker " << w + 1;
    runs[w] = tally.runs;
    total.runs += tally.runs;
    total.failedRuns += tally.failedRuns;
    total.neverStarted += tally.neverStarted;
    for (int o = 0; o < kOutcomes; ++o) total.outcomes[o] += tally.outcomes[o];
    for (int k = 0; k < kKinds; ++k) total.kinds[k] += tally.kinds[k];
  }

  // Nothing but the four files is left: no working copy, no temp.zera.
  std::vector<std::string> leftBehind;
  for (const fs::directory_entry& entry : fs::directory_iterator(race_)) {
    std::string name = entry.path().filename().string();
    if (name == "Track01.wav" || name == "Track02.wav" ||
        name == "Track01.m4a" || name == "Track02.m4a") {
      continue;
    }
    std::string bytes;
    bool exists = ReadWhole(entry.path().string(), &bytes);
    leftBehind.push_back(name + ": " + Describe(bytes, exists, {&first, &second}));
  }
  std::sort(leftBehind.begin(), leftBehind.end());
  total.kinds[kLeftBehind] = static_cast<long>(leftBehind.size());

  std::sort(failures.begin(), failures.end(),
            [](const Failure& a, const Failure& b) {
              return a.millisecond < b.millisecond;
            });
  // Each run that failed, in the order of the time it ended, its output
  // shown whole where it is first met.
  std::ostringstream report;
  std::map<std::string, std::string> shownAt;
  for (const Failure& failure : failures) {
    std::string name = "run " + std::to_string(failure.run) + " of worker " +
                       std::to_string(failure.worker);
    report << name << " (Track0" << failure.worker << ".wav, at "
           << failure.millisecond << " ms): " << KindList(failure.kinds)
           << "; Track0" << failure.worker << ".m4a: " << failure.target;
    if (!failure.end.empty()) report << "; " << failure.end;
    if (!failure.kept) {
      report << "; its output is not kept\n";
    } else if (shownAt.count(failure.output) != 0) {
      report << "; output as " << shownAt[failure.output] << "'s\n";
    } else {
      shownAt[failure.output] = name;
      report << "; output:\n" << Readable(failure.output) << "\n";
    }
    if (!failure.errors.empty()) {
      report << "    its standard error:\n" << Readable(failure.errors) << "\n";
    }
  }
  for (const std::string& entry : leftBehind) {
    report << "left behind at the end: " << entry << "\n";
  }

  std::ostringstream summary;
  summary << "natural race summary: " << build.name << ", " << seconds_
          << " s, in " << race_ << ": runs " << total.runs << " (worker 1 "
          << runs[0] << ", worker 2 " << runs[1] << "); repaired "
          << total.outcomes[kRepaired] << ", refused for the .m4a "
          << total.outcomes[kRefusedTarget] << ", for Track0.zera "
          << total.outcomes[kRefusedCopy] << ", for temp.zera "
          << total.outcomes[kRefusedScratch] << "; failed runs "
          << total.failedRuns << "; failures:";
  for (int k = 0; k < kKinds; ++k) {
    summary << (k == 0 ? " " : ", ") << kKindNames[k] << " " << total.kinds[k];
  }
  if (build.wine) {
    summary << "; Wine did not start the program " << total.neverStarted
            << " times";
  }
  std::cout << report.str() << summary.str() << std::endl;

  EXPECT_GT(runs[0], 0);
  EXPECT_GT(runs[1], 0);
  EXPECT_EQ(total.failedRuns, 0) << "runs that damaged a file or told "
                                    "something untrue: see above";
  // A start that fails often is no longer Wine's now and then.
  EXPECT_LE(total.neverStarted * 100, total.runs)
      << "Wine did not start the program in over 1 % of the runs";
  EXPECT_TRUE(leftBehind.empty()) << "left behind at the end: see above";
}

INSTANTIATE_TEST_SUITE_P(Builds, NaturalRaceTest,
                         ::testing::Values(&kNative, &kWine),
                         [](const ::testing::TestParamInfo<const Build*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
