#include "repair/ladder_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/scripted_file_system.h"
#include "support/test_files.h"

namespace {

using Op = ScriptedFileSystem::Op;

// The pairs sit on both sides of each step: 2499 bytes left still give 1000, and 2500 give 2500.
// The last entry, 2 to the power of 40, would become 0 if the count were cut to 32 bits.
TEST(BlockChoice, ClimbsTheLadderAtEachRung) {
  const struct {
    std::int64_t bytesLeft;
    std::int64_t block;
  } kRungs[] = {
      {1, 1},       {499, 1},      {500, 500},     {999, 500},
      {1000, 1000}, {2499, 1000},  {2500, 2500},   {4999, 2500},
      {5000, 5000}, {9999, 5000},  {10000, 9999},  {1LL << 40, 9999},
  };
  for (const auto& rung : kRungs) {
    EXPECT_EQ(BlockChoice(rung.bytesLeft), rung.block)
        << "with " << rung.bytesLeft << " bytes left";
    // A block larger than what is left would run past the end of the stretch.
    EXPECT_LE(BlockChoice(rung.bytesLeft), rung.bytesLeft);
  }
}

struct Blocks {
  std::vector<std::size_t> sizes;
  std::vector<std::int64_t> offsets;
};

class LadderCopyTest : public ::testing::Test {
 protected:
  // Copies a file of this size from offset from into a file of zeros, and
  // returns the blocks it moved.
  Blocks CopyBlocks(std::size_t size, std::int64_t from) {
    ScriptedFileSystem files;
    original_ = PatternBytes(size, 7);
    WriteFileBytes("from.bin", original_);
    WriteFileBytes("to.bin", std::string(size, '\0'));
    File* source = files.OpenForReading("from.bin").file;
    File* destination = nullptr;
    HoldFile(files, "to.bin", HoldPurpose::kTarget, &destination);
    EXPECT_TRUE(files.Truncate(destination));
    EXPECT_EQ(LadderCopy(files, source, destination, from,
                         static_cast<std::int64_t>(size), buffer_)
                  .status,
              CopyStatus::kCopied);
    EXPECT_TRUE(files.Close(destination));
    EXPECT_TRUE(files.Close(source));
    Blocks blocks{files.Sizes(Op::kRead, "from.bin"),
                  files.Offsets(Op::kRead, "from.bin")};
    // Each block lands at the offset it came from.
    EXPECT_EQ(blocks.sizes, files.Sizes(Op::kWrite, "to.bin"));
    EXPECT_EQ(blocks.offsets, files.Offsets(Op::kWrite, "to.bin"));
    return blocks;
  }

  TempFolder folder_;
  CopyBuffer buffer_;
  std::string original_;
};

// A file of `size` bytes copied from offset `from`: the blocks it must move.
struct LadderCase {
  const char* what;
  std::size_t size;
  std::int64_t from;
  std::vector<std::size_t> sizes;
  // The offsets, where spelled out; every case also checks that the blocks
  // follow one another from `from` to the end.
  std::vector<std::int64_t> offsets;
};

// Below 500 bytes the ladder has only single bytes, so 10498 bytes come to one block of 9999 and
// 499 blocks of 1.
std::vector<std::size_t> ThenSingleBytes(std::vector<std::size_t> sizes,
                                         std::size_t count) {
  sizes.insert(sizes.end(), count, 1);
  return sizes;
}

class LadderTableTest : public LadderCopyTest,
                        public ::testing::WithParamInterface<LadderCase> {};

TEST_P(LadderTableTest, MovesItsBlocksAndCopiesEveryByte) {
  const LadderCase& ladder = GetParam();
  Blocks blocks = CopyBlocks(ladder.size, ladder.from);
  EXPECT_EQ(blocks.sizes, ladder.sizes);
  if (!ladder.offsets.empty()) {
    EXPECT_EQ(blocks.offsets, ladder.offsets);
  }
  // Each block must start where the one before it ended, without gap or overlap: from 208, blocks
  // of 1000 and 500 start at 208 and 1208 and end at 1708.
  std::int64_t next = ladder.from;
  ASSERT_EQ(blocks.offsets.size(), blocks.sizes.size());
  for (std::size_t i = 0; i < blocks.sizes.size(); ++i) {
    EXPECT_EQ(blocks.offsets[i], next) << "block " << i;
    next = blocks.offsets[i] + static_cast<std::int64_t>(blocks.sizes[i]);
  }
  if (!blocks.sizes.empty()) {
    EXPECT_EQ(next, static_cast<std::int64_t>(ladder.size));
  }
  // The stretch is copied; what lies before it is not touched.
  std::string copied = ReadFileBytes("to.bin");
  std::size_t from = static_cast<std::size_t>(ladder.from);
  EXPECT_EQ(copied.substr(from), original_.substr(from));
  EXPECT_EQ(copied.substr(0, from), std::string(from, '\0'));
}

INSTANTIATE_TEST_SUITE_P(
    Ladders, LadderTableTest,
    ::testing::Values(
        LadderCase{"ten thousand five hundred bytes in three blocks", 10500, 0,
                   {9999, 500, 1}, {0, 9999, 10499}},
        // 9999, 9999, then 3001 left take 2500, 501 take 500, the last byte
        // alone.
        LadderCase{"each rung on the way down", 22999, 0,
                   {9999, 9999, 2500, 500, 1}, {}},
        LadderCase{"the last 499 bytes one at a time", 10498, 0,
                   ThenSingleBytes({9999}, 499), {}},
        LadderCase{"starts where it is told", 1708, 208, {1000, 500}, {}},
        LadderCase{"nothing from an empty file", 0, 0, {}, {}}),
    CaseName<LadderCase>);

TEST_F(LadderCopyTest, ReportsASourceThatEndsEarly) {
  WriteFileBytes("from.bin", PatternBytes(1000, 1));
  WriteFileBytes("to.bin", "");
  FileSystem& files = SystemFileSystem();
  File* source = files.OpenForReading("from.bin").file;
  File* destination = nullptr;
  HoldFile(files, "to.bin", HoldPurpose::kTarget, &destination);
  Copied copied = LadderCopy(files, source, destination, 0, 1500, buffer_);
  EXPECT_EQ(copied.status, CopyStatus::kReadFailed);
  // The file ended: no reason of the system's.
  EXPECT_FALSE(HasReason(copied.reason));
  files.Close(destination);
  files.Close(source);
}

}  // namespace
