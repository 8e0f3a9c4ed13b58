// The built program under real faults: killed at any instant, a disk that
// fills up, a folder or target it may not write. Whatever happens, the old
// bytes of the .m4a survive in the .m4a or in the working copy, and the
// console says which.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dialogue/console_texts.h"
#include "support/m4a_boxes.h"
#include "support/program_run.h"
#include "support/test_files.h"

namespace {

bool HasCommand(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1")
                         .c_str()) == 0;
}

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
    WriteFileBytes("song.wav", WavBytes(1764036, 176400));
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

TEST_F(CrashSafetyTest, KilledAtAnySystemCallTheOldBytesSurvive) {
  if (!HasCommand("strace")) {
    GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  }
  // Big enough for dozens of buffer loads in each pass: 840 full blocks, and
  // the working-copy pass ends in a 500-byte block and 208 single bytes, the
  // patch pass in a 500-byte block.
  MakeSong(840 * 9999 + 708);
  const std::string input = "song.wav\n";
  int killPoints = 0, old = 0, repaired = 0, journal = 0, refusedAfter = 0;
  for (const char* call :
       {"openat", "pread64", "pwrite64", "write", "fsync", "close", "unlink"}) {
    Reset();
    int calls = CountSystemCalls(call, input);
    ASSERT_GT(calls, 0) << call;
    std::cout << call << ": " << calls << " calls" << std::endl;
    for (int n = 1; n <= calls; ++n) {
      Reset();
      // SIGKILL as the program enters its n-th call of this kind: every
      // state the files pass through lies between two such calls.
      ProgramRun run = RunProgram(
          input, "",
          "strace -qq -o /dev/null -e trace=" + std::string(call) +
              " -e inject=" + call + ":signal=KILL:when=" + std::to_string(n));
      SCOPED_TRACE(std::string("killed at ") + call + " " + std::to_string(n));
      ASSERT_EQ(run.exitStatus, -1) << "the program was not killed";
      ++killPoints;
      std::string target = ReadFileBytes("song.m4a");
      bool copyLeft = FileExists("son.zera");
      if (target == original_) {
        ++old;
      } else if (target == repaired_) {
        ++repaired;
      } else {
        ASSERT_TRUE(copyLeft) << "the old bytes are lost";
        ASSERT_EQ(ReadFileBytes("son.zera"), original_)
            << "the working copy is not the old file";
        ++journal;
      }
      if (copyLeft || FileExists("temp.zera")) {
        // The next run refuses and names what is left; it changes nothing.
        std::string before = ReadFileBytes("song.m4a");
        std::string copy = ReadFileBytes("son.zera");
        ProgramRun next = RunProgram(input);
        std::string expected =
            copyLeft ? FailedCycle(kWorkingCopyExistsLead, "son.zera")
                     : FailedCycle(kScratchExistsLead, "");
        EXPECT_EQ(next.output,
                  BannerLines() + PromptLine() + expected + SessionEnd());
        EXPECT_EQ(ReadFileBytes("song.m4a"), before);
        if (copyLeft) {
          EXPECT_EQ(ReadFileBytes("son.zera"), copy);
        }
        ++refusedAfter;
      }
    }
  }
  std::cout << "kill points: " << killPoints << "; target old: " << old
            << ", repaired: " << repaired
            << ", old bytes only in the working copy: " << journal
            << "; next run refused over a left-over file: " << refusedAfter
            << std::endl;
  EXPECT_GT(journal, 0) << "no kill fell inside the rewrite";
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
                FailedCycle(kWorkingCopyNotCreatedLead, "songs/son.zera") +
                SessionEnd());
  EXPECT_EQ(ReadFileBytes("songs/song.m4a"), original_);
  EXPECT_FALSE(FileExists("songs/son.zera"));
  EXPECT_FALSE(FileExists("temp.zera"));
}

TEST_F(CrashSafetyTest, AReadOnlyTargetIsLeftAsItWas) {
  if (!AsUser::Possible()) GTEST_SKIP() << "setpriv is needed as root";
  chmod(folder_.path().c_str(), 0777);
  MakeSong(5000);
  chmod("song.m4a", 0444);
  ProgramRun run = RunProgram("song.wav\n", "", AsUser::Wrapper());
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            FailedCycle(kTargetNotWritableLead, "song.m4a") +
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
                            FailedCycle(kWorkingCopyFailedLead, "disk/son.zera") +
                            SessionEnd());
  EXPECT_EQ(target, original_);
  EXPECT_FALSE(copyLeft);
  EXPECT_FALSE(FileExists("temp.zera"));
}

}  // namespace
