// The built program under real faults: killed at any instant, a disk that
// fills up, a folder or target it may not write. Whatever happens, the old
// bytes of the .m4a survive in the .m4a or in the working copy, and the
// console says which.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/expected_texts.h"
#include "support/host_commands.h"
#include "support/m4a_boxes.h"
#include "support/program_run.h"
#include "support/test_files.h"
#include "support/wav_files.h"

namespace {

// How many times the program calls this system call in a clean run.
int CountSystemCalls(const std::string& call, const std::string& input) {
  RunProgram(input, "", "strace -qq -o syscalls.log -e trace=" + call);
  std::ifstream log("syscalls.log");
  int count = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.compare(0, call.size() + 1, call + "(") == 0) ++count;
  }
  std::filesystem::remove("syscalls.log");
  return count;
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  void MakeSong(std::size_t size) {
    original_ = EncoderM4aBytes(size, 11);
    // A reserved byte of the track header, never a gap's zero.
    original_[203] = '\x5A';
    repaired_ = Repaired(original_, 10000);
    // Sparse: it fits the small disk of the full-disk test.
    WritePlainWav("song.wav", 1764036, 176400);
    WriteFileBytes("song.m4a", original_);
  }

  // Puts everything back as before a run.
  void Reset() {
    std::filesystem::remove("son.zera");
    std::filesystem::remove("temp.zera");
    WriteFileBytes("song.m4a", original_);
  }

  TempFolder folder_;
  std::string original_;
  std::string repaired_;
};

// The system calls at which a run is killed: every one that opens, reads,
// writes, flushes, closes or deletes a file, or writes to the console.
const char* const kKillCalls[] = {"openat", "pread64", "pwrite64", "write",
                                  "fsync",  "close",   "unlink"};

// What a kill left, judged against the file's old and repaired bytes.
enum class KillState { kOld, kRepaired, kOldBytesInCopy, kLost };

class KillTest : public CrashSafetyTest {
 protected:
  // The target holds its old or repaired bytes, or the working copy holds
  // the old ones.
  KillState Judge() {
    std::string target = ReadFileBytes("song.m4a");
    if (target == original_) return KillState::kOld;
    if (target == repaired_) return KillState::kRepaired;
    if (FileExists("son.zera") && ReadFileBytes("son.zera") == original_) {
      return KillState::kOldBytesInCopy;
    }
    return KillState::kLost;
  }

  // What the next run must say and do, whatever a kill left: recover a
  // left-over working copy by itself and repair the file. A left-over
  // temp.zera holds the start of this very file's four bytes, or all of
  // them: the next run deletes it, says so, and repairs.
  void ExpectTheNextRunRepairs(const std::string& input) {
    std::string recoveryLine;
    if (FileExists("temp.zera")) {
      std::string left = ReadFileBytes("temp.zera");
      EXPECT_EQ(left, std::string("\x10\x27\x00\x00", 4).substr(0, left.size()));
      recoveryLine = NamedLine(kScratchLeftOverRemovedText, "");
      ++scratchRemovals_;
    }
    if (FileExists("son.zera")) {
      std::string target = ReadFileBytes("song.m4a");
      recoveryLine = (target == original_ || target == repaired_
                          ? NamedLine(kLeftOverRemovedText, "son.zera")
                          : NamedLine(kRolledBackText, "song.m4a")) +
                     recoveryLine;
      ++(target == original_ || target == repaired_ ? removals_ : rollbacks_);
    }
    ProgramRun next = RunProgram(input);
    EXPECT_EQ(next.output, BannerLines() + PromptLine() +
                               RepairedCycleAfter(recoveryLine) + SessionEnd());
    EXPECT_EQ(ReadFileBytes("song.m4a"), repaired_);
    EXPECT_FALSE(FileExists("son.zera"));
    EXPECT_FALSE(FileExists("temp.zera"));
  }

  // Kills a run from the files as plant() lays them at every call of every
  // kind in kKillCalls, checks what the kill left, and then the next run.
  // Returns the number of kill points.
  template <typename Plant>
  int KillEverywhere(const std::string& input, Plant plant) {
    int killPoints = 0;
    for (const char* call : kKillCalls) {
      plant();
      // A run that finds its target correct already writes nothing to it.
      int calls = CountSystemCalls(call, input);
      for (int n = 1; n <= calls; ++n) {
        plant();
        // SIGKILL as the program enters its n-th call of this kind: every
        // state the files pass through lies between two such calls.
        ProgramRun run = RunProgram(
            input, "",
            "strace -qq -o /dev/null -e trace=" + std::string(call) +
                " -e inject=" + call + ":signal=KILL:when=" + std::to_string(n));
        SCOPED_TRACE(std::string("killed at ") + call + " " + std::to_string(n));
        EXPECT_EQ(run.exitStatus, -1) << "the program was not killed";
        ++killPoints;
        KillState state = Judge();
        EXPECT_NE(state, KillState::kLost) << "the old bytes are lost";
        ++states_[static_cast<int>(state)];
        ExpectTheNextRunRepairs(input);
        if (::testing::Test::HasFailure()) return killPoints;
      }
    }
    EXPECT_GT(killPoints, 0);
    return killPoints;
  }

  void Report(const char* what, int killPoints) {
    std::cout << what << ": " << killPoints << " kill points; target old: "
              << states_[0] << ", repaired: " << states_[1]
              << ", old bytes only in the working copy: " << states_[2]
              << "; the next run removed a left-over copy " << removals_
              << " times, rolled one back " << rollbacks_
              << " times, deleted a left-over temp.zera " << scratchRemovals_
              << " times"
              << (::testing::Test::HasFailure() ? "" : "; every one ended repaired")
              << std::endl;
  }

  int states_[4] = {0, 0, 0, 0};
  int removals_ = 0;
  int rollbacks_ = 0;
  int scratchRemovals_ = 0;
};

TEST_F(KillTest, KilledAtAnySystemCallTheNextRunRecoversAndRepairs) {
  if (!HasCommand("strace")) {
    GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  }
  // Big enough for dozens of buffer loads in each pass: 840 full blocks, and
  // the working-copy pass ends in a 500-byte block and 208 single bytes, the
  // patch pass in a 500-byte block.
  MakeSong(840 * 9999 + 708);
  int killPoints = KillEverywhere("song.wav\n", [this] { Reset(); });
  Report("repair", killPoints);
  EXPECT_GT(states_[static_cast<int>(KillState::kOldBytesInCopy)], 0)
      << "no kill fell inside the rewrite";
  EXPECT_GT(removals_, 0);
  EXPECT_GT(rollbacks_, 0);
}

// A run that finds a working copy left in each state an interrupted run
// leaves (COPYING, COPY_SYNCED, REWRITTEN, REWRITING twice), killed while
// it recovers (and repairs); then the run after.
struct PlantedCase {
  const char* what;
  std::size_t copyBytes;   // of the old file, in the working copy
  std::size_t targetBytes;  // of the target
  bool targetRepaired;     // the target's bytes are the repaired ones
};

class KillDuringRecoveryTest
    : public KillTest,
      public ::testing::WithParamInterface<PlantedCase> {};

constexpr std::size_t kPlantedSize = 300 * 1024;

TEST_P(KillDuringRecoveryTest, TheRunAfterStillRecoversAndRepairs) {
  if (!HasCommand("strace")) {
    GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  }
  MakeSong(kPlantedSize);
  const PlantedCase& planted = GetParam();
  int killPoints = KillEverywhere("song.wav\n", [this, &planted] {
    Reset();
    WriteFileBytes("son.zera", original_.substr(0, planted.copyBytes));
    WriteFileBytes("song.m4a", (planted.targetRepaired ? repaired_ : original_)
                                   .substr(0, planted.targetBytes));
  });
  Report(planted.what, killPoints);
}

INSTANTIATE_TEST_SUITE_P(
    States, KillDuringRecoveryTest,
    ::testing::Values(
        PlantedCase{"copy interrupted", 100 * 1024, kPlantedSize, false},
        PlantedCase{"copy finished", kPlantedSize, kPlantedSize, false},
        PlantedCase{"rewrite finished", kPlantedSize, kPlantedSize, true},
        PlantedCase{"rewrite interrupted", kPlantedSize, 200 * 1024, true},
        PlantedCase{"rewrite interrupted at once", kPlantedSize, 0, true}),
    CaseName<PlantedCase>);

// Killed in its rewrite in a UTF-8 locale, then run again in the C locale,
// where the Japanese name's working copy has another name and is not found:
// the cut-short .m4a holds the new length at 204 already, and is refused as
// cut short with the copy named; back in the UTF-8 locale the run after
// rolls it back and repairs it.
TEST_F(KillTest, ACutShortM4aKilledInAnotherLocaleIsNeverSaidDone) {
  if (!HasCommand("strace")) {
    GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  }
  const std::string stem = "愛の歌";
  original_ = EncoderM4aBytes(700 * 1024, 13);
  repaired_ = Repaired(original_, 10000);
  WritePlainWav(stem + ".wav", 1764036, 176400);
  WriteFileBytes(stem + ".m4a", original_);
  const std::string input = stem + ".wav\n";
  const std::string utf8 = "env LC_ALL=C.UTF-8 ";
  // The rewrite's last write: the target holds its first buffers only.
  RunProgram(input, "", utf8 + "strace -qq -o syscalls.log -e trace=pwrite64");
  std::ifstream log("syscalls.log");
  int writes = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.compare(0, 8, "pwrite64") == 0) ++writes;
  }
  std::filesystem::remove("syscalls.log");
  WriteFileBytes(stem + ".m4a", original_);
  ProgramRun killed = RunProgram(
      input, "",
      utf8 + "strace -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:"
             "signal=KILL:when=" + std::to_string(writes));
  ASSERT_EQ(killed.exitStatus, -1) << "the program was not killed";
  const std::string cut = ReadFileBytes(stem + ".m4a");
  ASSERT_LT(cut.size(), original_.size());
  ASSERT_EQ(cut.substr(204, 4), std::string("\x00\x00\x27\x10", 4));
  ASSERT_EQ(ReadFileBytes("愛の.zera"), original_);

  ProgramRun inC = RunProgram(input, "", "env LC_ALL=C");
  EXPECT_EQ(inC.output,
            BannerLines() + PromptLine() +
                FailedCycleWith(kTargetCutShortText, stem + ".m4a",
                                NamedLine(kCutShortCopyText, "愛の.zera")) +
                SessionEnd());
  EXPECT_EQ(ReadFileBytes(stem + ".m4a"), cut);
  EXPECT_EQ(ReadFileBytes("愛の.zera"), original_);

  ProgramRun back = RunProgram(input, "", "env LC_ALL=C.UTF-8");
  EXPECT_EQ(back.output,
            BannerLines() + PromptLine() +
                RepairedCycleAfter(NamedLine(kRolledBackText, stem + ".m4a")) +
                SessionEnd());
  EXPECT_EQ(ReadFileBytes(stem + ".m4a"), repaired_);
  EXPECT_FALSE(FileExists("愛の.zera"));
}

// A target whose audio begins exactly where the rewrite's first write out
// of its stream ends (262,144 bytes): killed at every write, sync and
// truncation of a run in a UTF-8 locale, then run in the C locale, where
// the Japanese name's working copy has another name and is not found. A
// rewrite cut at that boundary leaves the ftyp and the moov whole and no
// mdat: it is refused as cut short, never said done, and the copy named.
TEST_F(KillTest, ACutAtTheStartOfTheAudioInAnotherLocaleIsNeverSaidDone) {
  if (!HasCommand("strace")) {
    GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  }
  const std::string stem = "テスト";
  const std::string copy = "テス.zera";
  constexpr std::size_t kAudioStart = 262144;
  std::string head = EncoderHead();
  head += Box("free", std::string(kAudioStart - head.size() - 8, '\0'));
  ASSERT_EQ(head.size(), kAudioStart);
  original_ = head + MdatHeader(100008) + PatternBytes(100000, 21);
  original_[203] = '\x5A';
  repaired_ = Repaired(original_, 10000);
  WritePlainWav(stem + ".wav", 1764036, 176400);
  const std::string input = stem + ".wav\n";
  const std::string utf8 = "env LC_ALL=C.UTF-8 ";
  int points = 0;
  int cutAtTheAudio = 0;
  int cutElsewhere = 0;
  for (const char* call : {"pwrite64", "ftruncate", "fsync"}) {
    WriteFileBytes(stem + ".m4a", original_);
    RunProgram(input, "", utf8 + "strace -qq -o syscalls.log -e trace=" + call);
    std::ifstream log("syscalls.log");
    int calls = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.compare(0, std::strlen(call) + 1, std::string(call) + "(") == 0) {
        ++calls;
      }
    }
    std::filesystem::remove("syscalls.log");
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string("killed at ") + call + " " + std::to_string(n));
      std::filesystem::remove(copy);
      std::filesystem::remove("temp.zera");
      WriteFileBytes(stem + ".m4a", original_);
      ProgramRun killed = RunProgram(
          input, "",
          utf8 + "strace -qq -o /dev/null -e trace=" + call + " -e inject=" +
              call + ":signal=KILL:when=" + std::to_string(n));
      ASSERT_EQ(killed.exitStatus, -1) << "the program was not killed";
      ++points;
      const std::string left = ReadFileBytes(stem + ".m4a");
      const bool whole = left == original_ || left == repaired_;
      // A kill inside the round trip leaves temp.zera, a dead run's.
      const std::string scratchLine =
          FileExists("temp.zera") ? NamedLine(kScratchLeftOverRemovedText, "")
                                  : "";
      ProgramRun inC = RunProgram(input, "", "env LC_ALL=C");
      if (whole) {
        // The copy, if any, is this locale's name of another file: the
        // target itself is whole, and repaired (or found so already).
        EXPECT_EQ(inC.output, BannerLines() + PromptLine() +
                                  RepairedCycleAfter(scratchLine) + SessionEnd());
        EXPECT_TRUE(ReadFileBytes(stem + ".m4a") == repaired_);
      } else {
        ++(left.size() == kAudioStart ? cutAtTheAudio : cutElsewhere);
        EXPECT_TRUE(scratchLine.empty()) << "temp.zera left during the rewrite";
        EXPECT_EQ(inC.output,
                  BannerLines() + PromptLine() +
                      FailedCycleWith(kTargetCutShortText, stem + ".m4a",
                                      NamedLine(kCutShortCopyText, copy)) +
                      SessionEnd());
        EXPECT_TRUE(ReadFileBytes(stem + ".m4a") == left)
            << "the cut-short target was changed";
        EXPECT_TRUE(ReadFileBytes(copy) == original_);
      }
      // Back in the UTF-8 locale the copy is found, and the file ends
      // repaired. (A copy beside a target the C locale's run repaired is
      // not provably its own any more, and is left, named.)
      RunProgram(input, "", "env LC_ALL=C.UTF-8");
      EXPECT_TRUE(ReadFileBytes(stem + ".m4a") == repaired_);
      if (!whole) {
        EXPECT_FALSE(FileExists(copy));
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::cout << points << " kill points; the target cut where its audio begins "
            << cutAtTheAudio << " times, elsewhere " << cutElsewhere
            << " times" << std::endl;
  EXPECT_GT(cutAtTheAudio, 0) << "no kill cut the target at its audio";
}

class AsUser {
 public:
  // As root, the program runs as nobody, or permissions would not hold.
  static std::string Wrapper() {
    return geteuid() == 0
               ? "setpriv --reuid=nobody --regid=nogroup --clear-groups"
               : "";
  }
  static bool Possible() { return geteuid() != 0 || HasCommand("setpriv"); }
};

TEST_F(CrashSafetyTest, AFolderThatIsNotWritableLeavesTheTargetAlone) {
  if (!AsUser::Possible()) GTEST_SKIP() << "setpriv is needed as root";
  std::filesystem::create_directory("songs");
  chmod(folder_.path().c_str(), 0777);
  std::filesystem::current_path("songs");
  MakeSong(5000);
  std::filesystem::current_path(folder_.path());
  chmod("songs", 0555);
  ProgramRun run = RunProgram("songs/song.wav\n", "", AsUser::Wrapper());
  chmod("songs", 0755);
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() +
                FailedCycleWith(kWorkingCopyNotCreatedText, "songs/son.zera",
                               NoPermissionReasonLines()) +
                SessionEnd());
  EXPECT_EQ(ReadFileBytes("songs/song.m4a"), original_);
  EXPECT_FALSE(FileExists("songs/son.zera"));
  EXPECT_FALSE(FileExists("temp.zera"));
}

// Started where it cannot write (a double-click in Program Files), the
// scratch file goes beside the target instead, and is gone again after.
TEST_F(CrashSafetyTest, AStartFolderThatIsNotWritableStillRepairs) {
  if (geteuid() != 0 || !HasCommand("setpriv")) {
    GTEST_SKIP() << "needs root and setpriv: the program runs as nobody in a "
                    "folder only root may write";
  }
  std::filesystem::create_directory("songs");
  std::filesystem::create_directory("start");
  std::filesystem::current_path("songs");
  MakeSong(5000);
  std::filesystem::current_path(folder_.path());
  chmod("songs", 0777);
  chmod("songs/song.m4a", 0666);
  chmod("start", 0555);
  std::filesystem::current_path("start");
  ProgramRun run = RunProgram("../songs/song.wav\n", "", AsUser::Wrapper());
  std::filesystem::current_path(folder_.path());
  chmod("start", 0755);
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            RepairedCycle() +
                            SessionEnd());
  EXPECT_EQ(ReadFileBytes("songs/song.m4a"), repaired_);
  std::vector<std::string> inStart;
  for (const auto& entry : std::filesystem::directory_iterator("start")) {
    inStart.push_back(entry.path().filename().string());
  }
  std::sort(inStart.begin(), inStart.end());
  EXPECT_EQ(inStart, (std::vector<std::string>{kInputFile, kOutputFile}));
  std::vector<std::string> inSongs;
  for (const auto& entry : std::filesystem::directory_iterator("songs")) {
    inSongs.push_back(entry.path().filename().string());
  }
  std::sort(inSongs.begin(), inSongs.end());
  EXPECT_EQ(inSongs, (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(CrashSafetyTest, AReadOnlyTargetIsLeftAsItWas) {
  if (!AsUser::Possible()) GTEST_SKIP() << "setpriv is needed as root";
  chmod(folder_.path().c_str(), 0777);
  MakeSong(5000);
  chmod("song.m4a", 0444);
  // In the C locale the system's reason reads as strerror gives it there.
  ProgramRun run =
      RunProgram("song.wav\n", "", "env LC_ALL=C " + AsUser::Wrapper());
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() +
                FailedCycleWith(kTargetNotWritableText, "song.m4a",
                               ReasonLines("Permission denied",
                                           "++ 対処: ファイルが読み取り専用に"
                                           "なっていないか、フォルダーに書き込む"
                                           "権限があるか確かめてから、もう一度"
                                           "やり直してください ++")) +
                SessionEnd());
  EXPECT_EQ(ReadFileBytes("song.m4a"), original_);
  EXPECT_EQ(folder_.Listing(),
            (std::vector<std::string>{"song.m4a", "song.wav", kInputFile,
                                      kOutputFile}));
}

TEST_F(CrashSafetyTest, AFullDiskLeavesTheTargetAloneAndNoPartialCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  std::filesystem::create_directory("disk");
  // Room for the target and the WAV, not for a second copy of the target.
  if (mount("tmpfs", "disk", "tmpfs", 0, "size=512k") != 0) {
    GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
  }
  std::filesystem::current_path("disk");
  MakeSong(300 * 1024);
  std::filesystem::current_path(folder_.path());
  ProgramRun run = RunProgram("disk/song.wav\n");
  std::string target = ReadFileBytes("disk/song.m4a");
  bool copyLeft = FileExists("disk/son.zera");
  umount("disk");
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            FailedCycleWith(kWorkingCopyFailedText, "disk/son.zera",
                                           DiskFullReasonLines()) +
                            SessionEnd());
  EXPECT_EQ(target, original_);
  EXPECT_FALSE(copyLeft);
  EXPECT_FALSE(FileExists("temp.zera"));
}

}  // namespace
