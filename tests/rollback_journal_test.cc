// In a build with assertions the journal's steps check the state they are
// taken in: a step out of the order of its rules (rollback_journal.h) ends
// the program there, before it truncates the target or deletes the copy.
#include "repair/rollback_journal.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "support/case_names.h"
#include "support/test_files.h"

namespace {

enum class Step { kRewrite, kRestore, kRemoveCopy };

struct OutOfOrderCase {
  const char* what;
  Step step;
  JournalState state;
  // The first bytes of the old target that each file holds.
  std::size_t copyBytes;
  std::size_t targetBytes;
  const char* rule;  // the text of the assertion that stops it
};

constexpr std::size_t kTargetBytes = 5000;

#ifndef NDEBUG
void TakeStep(Step step, const JournalFiles& files, std::size_t copyBytes) {
  SystemFiles fileSystem(kSystemCodePage);
  CopyBuffer copyBuffer;
  switch (step) {
    case Step::kRewrite:
      RewriteTarget(fileSystem, files, kTargetBytes,
                    DurationBytes{{1, 2, 3, 4}}, copyBuffer);
      return;
    case Step::kRestore:
      RestoreTarget(fileSystem, files, static_cast<std::int64_t>(copyBytes),
                    copyBuffer);
      return;
    case Step::kRemoveCopy:
      RemoveWorkingCopy(fileSystem, files);
      return;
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
  JournalState state = step.state;
  const JournalFiles files{"song.m4a", "son.zera", nullptr, &state};
  EXPECT_DEATH_IF_SUPPORTED(TakeStep(step.step, files, step.copyBytes),
                            step.rule);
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
                       "ordering rules 2, 3"}),
    CaseName<OutOfOrderCase>);

}  // namespace
