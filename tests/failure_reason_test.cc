// The system's reason for a failed call, from the file system up to the
// repair's result: kept at once, never taken from a failure met and handled
// on the way, and only for an outcome whose line says a call failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/system_reason.h"
#include "repair/repair_job.h"
#include "support/clean_run.h"
#include "support/repair_paths.h"
#include "support/scripted_file_system.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using Op = ScriptedFileSystem::Op;

#ifdef _WIN32
constexpr unsigned long kNotFoundCode = ERROR_FILE_NOT_FOUND;
// What the scripted failures give: a reason no real call of these tests
// meets.
constexpr unsigned long kScriptedCode = ERROR_CRC;
#else
constexpr unsigned long kNotFoundCode = ENOENT;
constexpr unsigned long kScriptedCode = EIO;
#endif

TEST(SystemFilesReasonTest, EachCallReturnsTheReasonOfItsOwnFailure) {
  TempFolder folder;
  WriteFileBytes("here.bin", "four");
  SystemFiles files(kSystemCodePage);
  Opened missing = files.OpenForReading("missing.bin");
  EXPECT_EQ(missing.file, nullptr);
  EXPECT_EQ(missing.reason.code, kNotFoundCode);
  EXPECT_EQ(KindOfReason(missing.reason), ReasonKind::kNotFound);
  // A later failure, for another reason, gives its own.
  Made made = files.CreateHeld("here.bin");
  EXPECT_EQ(made.file, nullptr);
  EXPECT_TRUE(made.alreadyExists);
  EXPECT_NE(made.reason.code, kNotFoundCode);
  // Calls that succeed say so, and the end of a file is a failure the
  // system gave no reason for.
  File* file = files.OpenForReading("here.bin").file;
  ASSERT_NE(file, nullptr);
  char bytes[16];
  Got pastTheEnd = files.Read(file, bytes, sizeof bytes);
  EXPECT_EQ(pastTheEnd.bytes, 4u);
  EXPECT_FALSE(HasReason(pastTheEnd.reason));
  Done closed = files.Close(file);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(HasReason(closed.reason));
}

TEST(SystemFilesReasonTest, DescribesAReasonOnOneLineOfShiftJis) {
  char words[kReasonTextCapacity];
  std::size_t size = DescribeReason(SystemReason{kNotFoundCode}, words);
  ASSERT_GT(size, 0u);
  std::string text(words, size);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.back(), ' ');
  EXPECT_EQ(DescribeReason(kNoReason, words), 0u);
}

class RepairReasonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("songs");
    WriteFileBytes("songs/song.wav", WavBytes(1764036, 176400));
    original_ = EncoderM4aBytes(30000, 42);
    WriteFileBytes("songs/song.m4a", original_);
  }

  // The number of the occurrence-th call of op on name in a clean run.
  std::size_t CallNumber(Op op, const std::string& name, int occurrence = 1) {
    CleanRun clean = RunCleanFindingCall(
        [this](FileSystem& files) {
          return RepairTarget(paths_, buffer_, files).outcome;
        },
        op, name, occurrence);
    EXPECT_EQ(clean.outcome, RepairOutcome::kRepaired);
    EXPECT_LT(clean.call, clean.callCount) << "no such call: " << name;
    WriteFileBytes("songs/song.m4a", original_);
    return clean.call;
  }

  TempFolder folder_;
  FixPaths paths_ = PathsFor("songs/song.wav");
  const std::string copy_ = WorkingCopyOf("songs/song.wav");
  CopyBuffer buffer_;
  std::string original_;
};

// The file a case's call is made on.
enum class On { kTarget, kWav, kWorkingCopy, kScratch };

struct FailedCallCase {
  const char* what;
  Op op;
  On on;
  int occurrence;
  RepairOutcome outcome;
};

class FailedCallTest : public RepairReasonTest,
                       public ::testing::WithParamInterface<FailedCallCase> {};

TEST_P(FailedCallTest, TheOutcomeCarriesTheReasonOfTheCallThatFailed) {
  const FailedCallCase& test = GetParam();
  const std::string names[] = {"songs/song.m4a", "songs/song.wav", copy_,
                               kScratchName};
  std::size_t number = CallNumber(
      test.op, names[static_cast<int>(test.on)], test.occurrence);
  ScriptedFileSystem files;
  files.FailWithReason(SystemReason{kScriptedCode});
  files.FailCall(number);
  RepairResult result = RepairTarget(paths_, buffer_, files);
  EXPECT_EQ(result.outcome, test.outcome);
  EXPECT_EQ(result.reason.code, kScriptedCode);
  std::string target = ReadFileBytes("songs/song.m4a");
  EXPECT_TRUE(target == original_ || target == Repaired(original_, 10000));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailedCallTest,
    ::testing::Values(
        FailedCallCase{"target_held", Op::kHold, On::kTarget, 1,
                       RepairOutcome::kTargetUnreadable},
        FailedCallCase{"wav_opened_to_be_measured", Op::kOpenForReading,
                       On::kWav, 1, RepairOutcome::kWavUnreadable},
        FailedCallCase{"working_copy_created", Op::kCreateNew, On::kWorkingCopy,
                       1, RepairOutcome::kWorkingCopyNotCreated},
        FailedCallCase{"working_copy_written", Op::kWrite, On::kWorkingCopy, 1,
                       RepairOutcome::kWorkingCopyFailed},
        FailedCallCase{"target_truncated", Op::kTruncate, On::kTarget, 1,
                       RepairOutcome::kTargetNotWritable},
        FailedCallCase{"target_rewritten", Op::kWrite, On::kTarget, 1,
                       RepairOutcome::kTargetRestored},
        FailedCallCase{"working_copy_deleted", Op::kRemove, On::kWorkingCopy,
                       1, RepairOutcome::kWorkingCopyNotRemoved},
        FailedCallCase{"scratch_deleted", Op::kRemove, On::kScratch, 1,
                       RepairOutcome::kScratchNotRemoved}),
    [](const ::testing::TestParamInfo<FailedCallCase>& info) {
      return std::string(info.param.what);
    });

// The copy, once complete, measured one byte short of the target, as its
// size is checked: it is not the file. (No other program can cut it: the
// run holds it, and on Windows shares it only for reading.)
class CopyMeasuredShort : public ScriptedFileSystem {
 public:
  explicit CopyMeasuredShort(const std::string& copy) : copy_(copy) {}
  Made CreateHeld(const char* name) override {
    Made made = ScriptedFileSystem::CreateHeld(name);
    if (copy_ == name) made_ = made.file;
    return made;
  }
  Done SeekToEnd(File* file, std::int64_t* size) override {
    Done measured = ScriptedFileSystem::SeekToEnd(file, size);
    if (measured && file == made_) *size -= 1;
    return measured;
  }

 private:
  std::string copy_;
  File* made_ = nullptr;
};

// temp.zera cannot be made in the start folder and goes beside the target;
// the repair then fails for a reason of its own. The first failure was met
// and handled: it is not the reason of the second.
TEST_F(RepairReasonTest, AFailureHandledOnTheWayIsNotTheReasonOfALaterOne) {
  std::size_t scratch = CallNumber(Op::kCreateNew, kScratchName);
  CopyMeasuredShort files(copy_);
  files.FailWithReason(SystemReason{kScriptedCode});
  files.FailCall(scratch);
  RepairResult result = RepairTarget(paths_, buffer_, files);
  EXPECT_EQ(result.outcome, RepairOutcome::kWorkingCopyFailed);
  EXPECT_FALSE(HasReason(result.reason)) << result.reason.code;
  EXPECT_EQ(ReadFileBytes("songs/song.m4a"), original_);
  EXPECT_FALSE(FileExists(copy_));
}

#ifndef _WIN32
// The copy's write fails, and so does its deletion after it, as it cleans
// up (a folder stands where the copy was): the write's reason is the one
// the line is for; the deletion has a line of its own.
TEST_F(RepairReasonTest, ACleanUpThatFailsTooKeepsTheFirstFailuresReason) {
  std::size_t written = CallNumber(Op::kWrite, copy_);
  ScriptedFileSystem files;
  files.FailWithReason(SystemReason{kScriptedCode});
  files.FailCall(written);
  files.Before(Op::kRemove, copy_, 1, [this] {
    std::filesystem::remove(copy_);
    std::filesystem::create_directory(copy_);
  });
  RepairResult result = RepairTarget(paths_, buffer_, files);
  EXPECT_EQ(result.outcome, RepairOutcome::kWorkingCopyFailed);
  EXPECT_TRUE(result.workingCopyLeft);
  EXPECT_EQ(result.reason.code, kScriptedCode);
  EXPECT_EQ(ReadFileBytes("songs/song.m4a"), original_);
  std::filesystem::remove(copy_);
}
#endif

// A refusal is the tool's own judgement: no reason, although a call failed
// in the same step (the look at the WAV's name while the target is judged).
TEST_F(RepairReasonTest, ARefusalGivesNoReason) {
  std::size_t wavOpened = CallNumber(Op::kNameLeadsTo, "songs/song.wav");
  WriteFileBytes("songs/song.m4a", std::string(100, 'x'));
  ScriptedFileSystem files;
  files.FailWithReason(SystemReason{kScriptedCode});
  files.FailCall(wavOpened);
  RepairResult result = RepairTarget(paths_, buffer_, files);
  EXPECT_EQ(result.outcome, RepairOutcome::kTargetTooShort);
  EXPECT_FALSE(HasReason(result.reason));
}

}  // namespace
