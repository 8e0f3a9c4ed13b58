// Every wait of the tool, on a clock of the test's: the pauses each takes,
// and its bound; and the waits of the repair as a run meets them, which on
// this clock cost no time.
#include "platform/waits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "repair/round_trip.h"
#include "repair/rollback_journal.h"
#include "support/case_names.h"
#include "support/test_files.h"

namespace {

// A clock that moves only when a wait pauses.
class TestClock final : public WaitClock {
 public:
  std::int64_t NowMs() override { return nowMs_; }
  void Pause(int milliseconds) override {
    pauses_.push_back(milliseconds);
    nowMs_ += milliseconds;
  }

  std::int64_t nowMs_ = 5000000;
  std::vector<int> pauses_;
};

// Pauses written as runs: {milliseconds, how many}.
std::vector<int> Pauses(std::vector<std::pair<int, int>> runs) {
  std::vector<int> pauses;
  for (const auto& run : runs) pauses.insert(pauses.end(), run.second, run.first);
  return pauses;
}

struct PolicyCase {
  const char* what;
  const WaitPolicy* policy;
  std::vector<int> pauses;  // every pause, until the wait says no more
};

const PolicyCase kPolicyCases[] = {
    // 1 + 2 + ... + 128 = 255 ms, six of 250 make 1755, the last cut to 245.
    {"another programs hold", &kAnotherProgramBusy,
     Pauses({{1, 1}, {2, 1}, {4, 1}, {8, 1}, {16, 1}, {32, 1}, {64, 1},
             {128, 1}, {250, 6}, {245, 1}})},
    {"own deleted name", &kOwnDeletedName,
     Pauses({{1, 1}, {2, 1}, {4, 1}, {8, 1}, {16, 1}, {32, 1}, {64, 1},
             {128, 1}, {250, 6}, {245, 1}})},
    {"name that moved", &kNameThatMoved,
     Pauses({{1, 1}, {2, 1}, {4, 1}, {8, 5}, {3, 1}})},
    {"unlocked new file", &kUnlockedNewFile, Pauses({{25, 20}})},
    {"lock on our new file", &kLockOnOurNewFile, Pauses({{20, 50}})},
    {"let go after deletion", &kLetGoAfterDeletion, Pauses({{25, 1}})},
    {"another runs round trip", &kAnotherRunsRoundTrip, Pauses({{20, 150}})},
    {"lingering name", &kLingeringName, Pauses({{20, 5}})},
};

class WaitPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(WaitPolicyTest, PausesGrowToTheLongestAndEndAtTheBound) {
  TestClock clock;
  Wait wait(*GetParam().policy, clock);
  EXPECT_FALSE(wait.Over()) << "nothing has been waited yet";
  EXPECT_TRUE(clock.pauses_.empty());
  while (wait.Pause()) {
  }
  EXPECT_EQ(clock.pauses_, GetParam().pauses);
  EXPECT_TRUE(wait.Over());
  EXPECT_FALSE(wait.Pause()) << "a wait past its bound stays over";
  EXPECT_EQ(clock.pauses_.size(), GetParam().pauses.size());
}

INSTANTIATE_TEST_SUITE_P(Policies, WaitPolicyTest,
                         ::testing::ValuesIn(kPolicyCases),
                         CaseName<PolicyCase>);

// The bound is time since the first pause, the looks between the pauses
// counted too: a wait whose looks are slow pauses less often.
TEST(WaitTest, TheBoundCountsTheTimeBetweenThePauses) {
  TestClock clock;
  Wait wait(kUnlockedNewFile, clock);
  ASSERT_TRUE(wait.Pause());
  clock.nowMs_ += 400;  // the looks themselves took that long
  while (wait.Pause()) {
  }
  // 25 ms, 400 ms of looks, then three more of 25: 500 ms in all.
  EXPECT_EQ(clock.pauses_, (std::vector<int>{25, 25, 25, 25}));
}

// The waits as a run meets them, on the test's clock in place of the
// system's: each waits exactly as long as its policy says.
class RepairWaitTest : public ::testing::Test {
 protected:
  RepairWaitTest() { UseWaitClock(&clock_); }
  ~RepairWaitTest() override { UseWaitClock(nullptr); }

  int WaitedMs() const {
    int total = 0;
    for (int pause : clock_.pauses_) total += pause;
    return total;
  }

  TempFolder folder_;
  TestClock clock_;
};

// An empty temp.zera that no run holds may be another run's, made by name
// and not yet locked: looked at for half a second, then deleted.
TEST_F(RepairWaitTest, AnEmptyUnheldTempZeraIsLookedAtForHalfASecond) {
  WriteFileBytes(kScratchName, "");
  EXPECT_EQ(RemoveDeadScratch(SystemFileSystem(), kScratchName),
            ScratchFound::kRemoved);
  EXPECT_EQ(WaitedMs(), kUnlockedNewFile.boundMs);
  EXPECT_FALSE(FileExists(kScratchName));
}

// So is an empty left-over working copy, which is then held and judged.
TEST_F(RepairWaitTest, AnEmptyUnheldWorkingCopyIsLookedAtForHalfASecond) {
  WriteFileBytes("son.zera", "");
  RollbackJournal journal(SystemFileSystem(), "son.zera");
  EXPECT_EQ(journal.HoldLeftOver(nullptr), LeftOverFound::kHeld);
  EXPECT_EQ(WaitedMs(), kUnlockedNewFile.boundMs);
  journal.LetGo();
  EXPECT_TRUE(FileExists("son.zera"));
}

// Another window's temp.zera, held past the wait: three seconds, then the
// run gives up waiting and leaves it to that window.
TEST_F(RepairWaitTest, AnotherRunsTempZeraIsWaitedForThreeSeconds) {
  bool exists = false;
  File* otherRun = CreateHeldFile(SystemFileSystem(), kScratchName, &exists);
  ASSERT_NE(otherRun, nullptr);
  EXPECT_FALSE(AwaitScratchLetGo(SystemFileSystem(), kScratchName));
  EXPECT_EQ(WaitedMs(), kAnotherRunsRoundTrip.boundMs);
  DurationBytes bytes;
  clock_.pauses_.clear();
  EXPECT_EQ(RoundTripDuration(SystemFileSystem(), 10000, nullptr, &bytes).status,
            RoundTripStatus::kScratchBusy);
  EXPECT_EQ(WaitedMs(), kAnotherRunsRoundTrip.boundMs);
  EXPECT_TRUE(SystemFileSystem().RemoveHeld(kScratchName, otherRun));
}

}  // namespace
