// A stop asked for at any file-system call of a repair: before the target is
// truncated the repair stops with the target as it was and nothing of its
// own left; from then on it finishes the repair. A left-over working copy is
// always recovered first.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "repair/repair_job.h"
#include "support/case_names.h"
#include "support/repair_paths.h"
#include "support/scripted_file_system.h"
#include "support/test_files.h"

namespace {

using Op = ScriptedFileSystem::Op;

// The working copy in eleven blocks (9999 three times, 5000, 2500, 1000,
// 500, then three single bytes); the rewrite, which starts its ladder at
// 204, ends in 295 single bytes.
constexpr std::size_t kTargetBytes = 39000;
constexpr std::uint32_t kTenSeconds = 10000;
// song.wav's working copy.
const std::string kCopy = WorkingCopyOf("song.wav");

struct LeftOver {
  const char* what;
  bool planted;             // a working copy of the whole old file
  std::size_t targetBytes;  // of the repaired file, as a killed rewrite left
};

class RepairStopTest : public ::testing::TestWithParam<LeftOver> {
 protected:
  void SetUp() override {
    original_ = EncoderM4aBytes(kTargetBytes, 5);
    original_[203] = '\x5A';
    repaired_ = Repaired(original_, kTenSeconds);
    WriteFileBytes("song.wav", WavBytes(1764036, 176400));
  }

  void Plant() {
    stop_.store(false);
    if (GetParam().planted) {
      WriteFileBytes(kCopy, original_);
      WriteFileBytes("song.m4a", repaired_.substr(0, GetParam().targetBytes));
    } else {
      WriteFileBytes("song.m4a", original_);
    }
  }

  RepairResult Run(FileSystem& files) {
    return RepairTarget(paths_, buffer_, files, stop_);
  }

  TempFolder folder_;
  FixPaths paths_ = PathsFor("song.wav");
  CopyBuffer buffer_;
  std::atomic<bool> stop_{false};
  std::string original_;
  std::string repaired_;
};

TEST_P(RepairStopTest, StopsBeforeTheTruncationOrFinishes) {
  Plant();
  ScriptedFileSystem clean;
  ASSERT_EQ(Run(clean).outcome, RepairOutcome::kRepaired);
  const auto& calls = clean.calls();
  std::size_t truncated = IndexOf(calls, Op::kTruncate, "song.m4a",
                                  IndexOf(calls, Op::kCreateNew, kCopy));
  ASSERT_LT(truncated, calls.size());
  // The copy is checked against the target, read to its end, then the
  // target truncated; a stop that comes once that check is done is too late
  // to take.
  ASSERT_EQ(calls[truncated - 1].op, Op::kRead);
  ASSERT_EQ(calls[truncated - 1].name, "song.m4a");
  const std::size_t lastStop = truncated - 1;

  int interrupted = 0;
  for (std::size_t n = 0; n <= calls.size(); ++n) {
    // Every call up to the truncation and a few after it; then a sample of
    // the rewrite's thousand calls, alike but for their offsets.
    if (n > truncated + 8 && n % 37 != 0 && n != calls.size()) continue;
    SCOPED_TRACE("stop before call " + std::to_string(n));
    Plant();
    ScriptedFileSystem files;
    // Past the last call: no stop at all.
    files.BeforeCall(n, [this] { stop_.store(true); });
    RepairResult result = Run(files);
    EXPECT_EQ(result.recovery, GetParam().planted ? Recovery::kRolledBack
                                                  : Recovery::kNone);
    EXPECT_FALSE(result.workingCopyLeft);
    EXPECT_FALSE(result.scratchLeft);
    EXPECT_EQ(folder_.Listing(),
              (std::vector<std::string>{"song.m4a", "song.wav"}));
    if (n <= lastStop) {
      ++interrupted;
      EXPECT_EQ(result.outcome, RepairOutcome::kInterrupted);
      EXPECT_TRUE(ReadFileBytes("song.m4a") == original_);
      // Only a left-over's restore ever truncates the target.
      std::size_t from = IndexOf(files.calls(), Op::kRemove, kCopy);
      if (!GetParam().planted) from = 0;
      EXPECT_EQ(IndexOf(files.calls(), Op::kTruncate, "song.m4a", from + 1),
                files.calls().size());
      // At most the block under way when the stop came is copied after it.
      int writesAfter = 0;
      for (std::size_t i = n; i < files.calls().size(); ++i) {
        const auto& call = files.calls()[i];
        if (call.op == Op::kWrite && call.name == kCopy) ++writesAfter;
      }
      EXPECT_LE(writesAfter, 1);
    } else {
      EXPECT_EQ(result.outcome, RepairOutcome::kRepaired);
      EXPECT_TRUE(ReadFileBytes("song.m4a") == repaired_);
    }
    if (::testing::Test::HasFailure()) break;
  }
  // Every kind of step before the truncation was a stopping point.
  EXPECT_GT(interrupted, 50) << "of " << calls.size() << " calls";
}

INSTANTIATE_TEST_SUITE_P(
    LeftOvers, RepairStopTest,
    ::testing::Values(LeftOver{"no left over copy", false, 0},
                      LeftOver{"rewrite interrupted", true, 20000}),
    CaseName<LeftOver>);

}  // namespace
