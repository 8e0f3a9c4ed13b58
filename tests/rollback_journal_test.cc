// In a build with assertions the journal checks the state each step is
// taken in, and its whole invariant: a step out of the order of its rules
// (rollback_journal.h) ends the program there, before it truncates the
// target or deletes the copy.
#include "repair/rollback_journal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "support/case_names.h"
#include "support/test_files.h"

namespace {

enum class Step {
  kRewrite, kRestore, kRemoveCopy, kHoldAnother, kJudgeNone, kMake, kConfirm
};

struct OutOfOrderCase {
  const char* what;
  Step step;
  // The state the left-over copy is proved to be in before the step, or
  // kUnproven where it is held and not judged; kNoCopy where none is held.
  JournalState state;
  // The first bytes of the old target that each file holds.
  std::size_t copyBytes;
  std::size_t targetBytes;
  const char* rule;  // the text of the assertion that stops it
};

constexpr std::size_t kTargetBytes = 5000;

#ifndef NDEBUG
// What a left-over's bytes prove, for each state a case starts in.
LeftOverState ProvingState(JournalState state) {
  switch (state) {
    case JournalState::kCopying: return LeftOverState::kCopying;
    case JournalState::kCopySynced: return LeftOverState::kCopySynced;
    case JournalState::kRewriting: return LeftOverState::kRewriting;
    case JournalState::kRewritten: return LeftOverState::kRewritten;
    case JournalState::kNoCopy:
    case JournalState::kUnproven:
      break;
  }
  return LeftOverState::kUnproven;
}

void TakeStep(const OutOfOrderCase& step) {
  SystemFiles fileSystem(kSystemCodePage);
  CopyBuffer copyBuffer;
  File* target = nullptr;
  HoldFile(fileSystem, "song.m4a", HoldPurpose::kTarget, &target);
  RollbackJournal journal(fileSystem, "son.zera");
  if (step.state != JournalState::kNoCopy) {
    if (journal.HoldLeftOver(target) != LeftOverFound::kHeld) return;
    if (step.state != JournalState::kUnproven) {
      journal.Judged(ProvingState(step.state));
    }
  }
  switch (step.step) {
    case Step::kRewrite:
      journal.Rewrite(target, kTargetBytes, DurationBytes{{1, 2, 3, 4}},
                      copyBuffer);
      return;
    case Step::kRestore:
      journal.Restore(target, static_cast<std::int64_t>(step.copyBytes),
                      copyBuffer);
      return;
    case Step::kRemoveCopy:
      journal.Remove();
      return;
    case Step::kHoldAnother:
      journal.HoldLeftOver(target);
      return;
    case Step::kJudgeNone:
      journal.Judged(LeftOverState::kCopying);
      return;
    case Step::kMake: {
      bool copyLeft = false;
      const std::atomic<bool> never{false};
      journal.Make(target, kTargetBytes, copyBuffer, never, &copyLeft);
      return;
    }
    case Step::kConfirm: {
      const std::atomic<bool> never{false};
      journal.ConfirmTargetUnchanged("song.m4a", target, kTargetBytes,
                                     copyBuffer, never);
      return;
    }
  }
}
#endif

class JournalOrderTest : public ::testing::TestWithParam<OutOfOrderCase> {};

TEST_P(JournalOrderTest, AStepOutOfOrderStopsBeforeItTouchesAFile) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out of this build";
#else
  const OutOfOrderCase& step = GetParam();
  TempFolder folder;
  const std::string old = EncoderM4aBytes(kTargetBytes, 7);
  const std::string copy = old.substr(0, step.copyBytes);
  const std::string target = old.substr(0, step.targetBytes);
  WriteFileBytes("son.zera", copy);
  WriteFileBytes("song.m4a", target);
  EXPECT_DEATH_IF_SUPPORTED(TakeStep(step), step.rule);
  // What the step would have done, it did not do.
  ASSERT_TRUE(FileExists("son.zera")) << "the copy was deleted";
  EXPECT_TRUE(ReadFileBytes("son.zera") == copy) << "the copy was written";
  EXPECT_TRUE(ReadFileBytes("song.m4a") == target) << "the target was written";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Steps, JournalOrderTest,
    ::testing::Values(
        // The copy is not yet on disk, nor known to be whole.
        OutOfOrderCase{"rewrite while copying", Step::kRewrite,
                       JournalState::kCopying, 3000, kTargetBytes,
                       "ordering rules 1, 4"},
        OutOfOrderCase{"restore while copying", Step::kRestore,
                       JournalState::kCopying, 3000, kTargetBytes,
                       "ordering rule 1"},
        // The copy holds the only whole old bytes.
        OutOfOrderCase{"copy removed while rewriting", Step::kRemoveCopy,
                       JournalState::kRewriting, kTargetBytes, 3000,
                       "ordering rules 2, 3"},
        OutOfOrderCase{"unproven copy removed", Step::kRemoveCopy,
                       JournalState::kUnproven, kTargetBytes, 3000,
                       "ordering rules 2, 3"},
        // Its invariant: one copy at a time, and only a held one judged.
        OutOfOrderCase{"second copy held", Step::kHoldAnother,
                       JournalState::kUnproven, kTargetBytes, 3000,
                       "one copy at a time"},
        OutOfOrderCase{"nothing held is judged", Step::kJudgeNone,
                       JournalState::kNoCopy, kTargetBytes, 3000,
                       "only a held copy is judged"},
        OutOfOrderCase{"nothing held is rewritten from", Step::kRewrite,
                       JournalState::kNoCopy, kTargetBytes, kTargetBytes,
                       "ordering rules 1, 4"},
        // A second copy while a left-over is held, whatever it proved: the
        // journal keeps one copy, and a new one would take its name.
        OutOfOrderCase{"copy made over a held left-over", Step::kMake,
                       JournalState::kUnproven, kTargetBytes, 3000,
                       "one copy at a time"},
        OutOfOrderCase{"copy made over a proven left-over", Step::kMake,
                       JournalState::kRewriting, kTargetBytes, 3000,
                       "one copy at a time"},
        // The check before the truncation is of the run's own synced copy.
        OutOfOrderCase{"unproven copy checked against", Step::kConfirm,
                       JournalState::kUnproven, kTargetBytes, kTargetBytes,
                       "ordering rule 6"},
        OutOfOrderCase{"nothing held checked against", Step::kConfirm,
                       JournalState::kNoCopy, kTargetBytes, kTargetBytes,
                       "ordering rule 6"}),
    CaseName<OutOfOrderCase>);

}  // namespace
