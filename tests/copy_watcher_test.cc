// What a repair tells the one who watches it: each pass over the file, its
// total the file's own size (after a recovery too, where the .m4a was cut
// short), and every block as the loop that moves it has moved it.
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

constexpr std::size_t kTargetBytes = 39000;
const std::string kCopy = WorkingCopyOf("song.wav");

struct Pass {
  CopyPass pass;
  std::int64_t total;
  std::vector<std::int64_t> done;
};

// Every report, each block's checked against the call the loop made last:
// the block it reports has just been written (or, in the check, read) and
// ends where the report says.
class RecordingWatcher final : public CopyWatcher {
 public:
  explicit RecordingWatcher(const ScriptedFileSystem& files) : files_(files) {}

  void PassBegins(CopyPass pass, std::int64_t totalBytes) override {
    passes.push_back(Pass{pass, totalBytes, {}});
  }
  void BytesDone(std::int64_t doneBytes) override {
    ASSERT_FALSE(passes.empty()) << "a block before any pass";
    const ScriptedFileSystem::Call& last = files_.calls().back();
    CopyPass pass = passes.back().pass;
    Op expected = pass == CopyPass::kCheck ? Op::kRead : Op::kWrite;
    std::string into = pass == CopyPass::kWorkingCopy ? kCopy : "song.m4a";
    EXPECT_EQ(last.op, expected);
    EXPECT_EQ(last.name, into);
    EXPECT_EQ(last.offset + static_cast<std::int64_t>(last.size), doneBytes);
    passes.back().done.push_back(doneBytes);
  }

  std::vector<Pass> passes;

 private:
  const ScriptedFileSystem& files_;
};

struct WatchCase {
  const char* what;
  // A rewrite that stopped after this many bytes, its working copy beside
  // it; 0 for none.
  std::size_t cutAt;
  // The write into the .m4a, counting from 1, that fails; 0 for none.
  int failingWrite;
  RepairOutcome outcome;
  std::vector<CopyPass> passes;
  // The pass that ends before its total, if any.
  int brokenPass;
};

class CopyWatcherTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(CopyWatcherTest, EveryPassReportsEachBlockOfTheWholeFile) {
  const WatchCase& watch = GetParam();
  TempFolder folder;
  std::string original = EncoderM4aBytes(kTargetBytes, 5);
  WriteFileBytes("song.wav", WavBytes(1764036, 176400));
  WriteFileBytes("song.m4a", original);
  if (watch.cutAt > 0) {
    WriteFileBytes(kCopy, original);
    WriteFileBytes("song.m4a",
                   StoppedRewrite(original, 10000, watch.cutAt));
  }
  FixPaths paths = PathsFor("song.wav");
  CopyBuffer buffer;
  std::atomic<bool> stop{false};
  ScriptedFileSystem files;
  if (watch.failingWrite > 0) {
    // The writes of a clean run are the same up to there.
    ScriptedFileSystem clean;
    RecordingWatcher unused(clean);
    ASSERT_EQ(RepairTarget(paths, buffer, clean, stop, &unused).outcome,
              RepairOutcome::kRepaired);
    int writes = 0;
    for (std::size_t i = 0; i < clean.calls().size(); ++i) {
      const ScriptedFileSystem::Call& call = clean.calls()[i];
      if (call.op == Op::kWrite && call.name == "song.m4a" &&
          ++writes == watch.failingWrite) {
        files.FailCall(i);
      }
    }
    WriteFileBytes("song.m4a", original);
  }
  RecordingWatcher watcher(files);
  EXPECT_EQ(RepairTarget(paths, buffer, files, stop, &watcher).outcome,
            watch.outcome);

  std::vector<CopyPass> passes;
  for (const Pass& pass : watcher.passes) passes.push_back(pass.pass);
  EXPECT_EQ(passes, watch.passes);
  for (std::size_t i = 0; i < watcher.passes.size(); ++i) {
    const Pass& pass = watcher.passes[i];
    SCOPED_TRACE("pass " + std::to_string(i));
    EXPECT_EQ(pass.total, static_cast<std::int64_t>(kTargetBytes));
    ASSERT_FALSE(pass.done.empty());
    for (std::size_t b = 1; b < pass.done.size(); ++b) {
      EXPECT_GT(pass.done[b], pass.done[b - 1]);
    }
    if (static_cast<int>(i) == watch.brokenPass) {
      EXPECT_LT(pass.done.back(), pass.total);
    } else {
      EXPECT_EQ(pass.done.back(), pass.total);
    }
  }
}

const std::vector<CopyPass> kOwnPasses = {
    CopyPass::kWorkingCopy, CopyPass::kCheck, CopyPass::kRewrite};

INSTANTIATE_TEST_SUITE_P(
    Runs, CopyWatcherTest,
    ::testing::Values(
        WatchCase{"a repair", 0, 0, RepairOutcome::kRepaired, kOwnPasses, -1},
        // Put back whole first, from the copy: the file's size, not what
        // the cut left of it.
        WatchCase{"after a rewrite that stopped", 9000, 0,
                  RepairOutcome::kRepaired,
                  {CopyPass::kRestore, CopyPass::kWorkingCopy, CopyPass::kCheck,
                   CopyPass::kRewrite},
                  -1},
        WatchCase{"a rewrite that fails", 0, 3, RepairOutcome::kTargetRestored,
                  {CopyPass::kWorkingCopy, CopyPass::kCheck, CopyPass::kRewrite,
                   CopyPass::kRestore},
                  2}),
    CaseName<WatchCase>);

}  // namespace
