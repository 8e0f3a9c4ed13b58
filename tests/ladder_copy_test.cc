#include "repair/ladder_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/scripted_file_system.h"
#include "support/test_files.h"

namespace {

using Op = ScriptedFileSystem::Op;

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
    File* source = files.OpenForReading("from.bin");
    File* destination = files.OpenTruncated("to.bin");
    EXPECT_EQ(LadderCopy(files, source, destination, from,
                         static_cast<std::int64_t>(size), buffer_),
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

TEST_F(LadderCopyTest, CopiesTenThousandFiveHundredBytesInThreeBlocks) {
  Blocks blocks = CopyBlocks(10500, 0);
  EXPECT_EQ(blocks.sizes, (std::vector<std::size_t>{9999, 500, 1}));
  EXPECT_EQ(blocks.offsets, (std::vector<std::int64_t>{0, 9999, 10499}));
  EXPECT_EQ(ReadFileBytes("to.bin"), original_);
}

TEST_F(LadderCopyTest, TakesEachRungOnTheWayDown) {
  // 9999, 9999, then 3001 left take 2500, 501 take 500, the last byte alone.
  EXPECT_EQ(CopyBlocks(22999, 0).sizes,
            (std::vector<std::size_t>{9999, 9999, 2500, 500, 1}));
  EXPECT_EQ(ReadFileBytes("to.bin"), original_);
}

TEST_F(LadderCopyTest, MovesTheLast499BytesOneAtATime) {
  std::vector<std::size_t> expected = {9999};
  expected.insert(expected.end(), 499, 1);
  EXPECT_EQ(CopyBlocks(10498, 0).sizes, expected);
  EXPECT_EQ(ReadFileBytes("to.bin"), original_);
}

TEST_F(LadderCopyTest, StartsWhereItIsTold) {
  EXPECT_EQ(CopyBlocks(1708, 208).sizes, (std::vector<std::size_t>{1000, 500}));
  EXPECT_EQ(ReadFileBytes("to.bin").substr(208), original_.substr(208));
  EXPECT_EQ(ReadFileBytes("to.bin").substr(0, 208), std::string(208, '\0'));
}

TEST_F(LadderCopyTest, CopiesNothingFromAnEmptyFile) {
  EXPECT_TRUE(CopyBlocks(0, 0).sizes.empty());
}

TEST_F(LadderCopyTest, ReportsASourceThatEndsEarly) {
  WriteFileBytes("from.bin", PatternBytes(1000, 1));
  WriteFileBytes("to.bin", "");
  FileSystem& files = SystemFileSystem();
  File* source = files.OpenForReading("from.bin");
  File* destination = files.OpenTruncated("to.bin");
  EXPECT_EQ(LadderCopy(files, source, destination, 0, 1500, buffer_),
            CopyStatus::kReadFailed);
  files.Close(destination);
  files.Close(source);
}

}  // namespace
