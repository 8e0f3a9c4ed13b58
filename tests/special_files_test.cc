// The built program where a FIFO stands under the name of the .m4a, the
// WAV, the working copy or the scratch file: it is refused with the message
// for that name, never opened for writing, never touched, and nothing waits
// for ever (each run has a time limit). A folder in each place is the repair
// layer's test (repair_job_test), on both systems: end to end it takes the
// same way through the dialogue, and gets the same message, as the FIFO.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/case_names.h"
#include "support/expected_texts.h"
#include "support/m4a_boxes.h"
#include "support/program_run.h"
#include "support/test_files.h"

namespace {

// A FIFO would make a blocking open wait for a writer for ever.
const char kTimeLimit[] = "timeout 20";

struct SpecialCase {
  const char* what;
  const char* name;   // the entry made a FIFO
  const char* lead;   // the message it gets
  const char* named;  // the name the message shows, if any
};

class SpecialFileTest : public ::testing::TestWithParam<SpecialCase> {
 protected:
  TempFolder folder_;
};

TEST_P(SpecialFileTest, IsRefusedWithoutWaitingAndLeftAlone) {
  const SpecialCase& special = GetParam();
  WriteFileBytes("song.wav", WavBytes(1764036, 176400));
  std::string target = EncoderM4aBytes(5000, 8);
  WriteFileBytes("song.m4a", target);
  std::filesystem::remove(special.name);
  ASSERT_EQ(mkfifo(special.name, 0644), 0);
  ProgramRun run = RunProgram("song.wav\n", "", kTimeLimit);
  ASSERT_EQ(run.exitStatus, 0) << "it did not end by itself";
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            FailedCycle(special.lead, special.named) +
                            SessionEnd());
  std::filesystem::file_status status = std::filesystem::symlink_status(special.name);
  EXPECT_EQ(status.type(), std::filesystem::file_type::fifo);
  // Nothing else was changed or left behind.
  const std::string madeSpecial = special.name;
  if (madeSpecial != "song.m4a") {
    EXPECT_EQ(ReadFileBytes("song.m4a"), target);
  }
  if (madeSpecial != "son.zera") {
    EXPECT_FALSE(FileExists("son.zera"));
  }
  if (madeSpecial != "temp.zera") {
    EXPECT_FALSE(FileExists("temp.zera"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SpecialFileTest,
    ::testing::Values(
        SpecialCase{"fifo as the m4a", "song.m4a", kTargetUnreadableText,
                    "song.m4a"},
        SpecialCase{"fifo as the wav", "song.wav", kWavUnreadableText,
                    "song.wav"},
        SpecialCase{"fifo as the working copy", "son.zera",
                    kWorkingCopyExistsText, "son.zera"},
        SpecialCase{"fifo as temp.zera", "temp.zera", kScratchExistsText,
                    ""}),
    CaseName<SpecialCase>);

TEST(SpecialFile, ASymbolicLinkAsTheWorkingCopyIsLeftAlone) {
  // Whatever it points to is never judged, rewritten or deleted.
  TempFolder folder;
  WriteFileBytes("song.wav", WavBytes(1764036, 176400));
  std::string target = EncoderM4aBytes(5000, 8);
  WriteFileBytes("song.m4a", target);
  WriteFileBytes("elsewhere", target);
  std::filesystem::create_symlink("elsewhere", "son.zera");
  ProgramRun run = RunProgram("song.wav\n", "", kTimeLimit);
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            FailedCycle(kWorkingCopyExistsText, "son.zera") +
                            SessionEnd());
  EXPECT_TRUE(std::filesystem::is_symlink("son.zera"));
  EXPECT_EQ(ReadFileBytes("elsewhere"), target);
  EXPECT_EQ(ReadFileBytes("song.m4a"), target);
}

}  // namespace
