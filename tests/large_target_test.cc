// A target past 4 GiB, where 32-bit sizes and offsets would wrap: repaired
// like any other. The target is sparse, but the repair copies every byte
// twice, so the folder needs room for two full copies of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "repair/repair_job.h"
#include "support/m4a_boxes.h"
#include "support/repair_paths.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kTargetBytes = (4ULL << 30) + 4096 + 123;

std::string ReadAt(const std::string& name, std::uint64_t offset,
                   std::size_t size) {
  std::ifstream in(name, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(size, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void WriteAt(const std::string& name, std::uint64_t offset,
             const std::string& bytes) {
  std::fstream out(name, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ASSERT_TRUE(out.good());
}

TEST(LargeTarget, PastFourGibibytesKeepsItsSizeAndTail) {
  TempFolder folder;
  std::uint64_t room = fs::space(folder.path()).available;
  if (room < 2 * kTargetBytes + (1ULL << 30)) {
    GTEST_SKIP() << "needs 9 GiB free in " << folder.path() << ", has "
                 << (room >> 20) << " MiB";
  }
  // The encoder's head, then an mdat with a 64-bit size to the end.
  const std::string mdatHeader = MdatHeader(kTargetBytes - kEncoderHeadBytes);
  const std::string head =
      EncoderHead() + mdatHeader +
      PatternBytes(4096 - kEncoderHeadBytes - mdatHeader.size(), 1);
  const std::string tail = PatternBytes(4096 + 123, 2);
  WriteFileBytes("song.m4a", head);
  fs::resize_file("song.m4a", kTargetBytes);
  WriteAt("song.m4a", kTargetBytes - tail.size(), tail);
  WriteFileBytes("song.wav", WavBytes(1764036, 176400));

  FixPaths paths = PathsFor("song.wav");
  static CopyBuffer copyBuffer;
  ASSERT_EQ(RepairTarget(paths, copyBuffer).outcome, RepairOutcome::kRepaired);

  EXPECT_EQ(fs::file_size("song.m4a"), kTargetBytes);
  // Compared whole, not printed: a difference here would fill the screen.
  EXPECT_TRUE(ReadAt("song.m4a", 0, head.size()) == Repaired(head, 10000));
  EXPECT_EQ(ReadAt("song.m4a", 200, 8),
            head.substr(200, 4) + std::string("\x00\x00\x27\x10", 4));
  // The tail starts at 4 GiB exactly, where a 32-bit offset is 0 again.
  EXPECT_TRUE(ReadAt("song.m4a", kTargetBytes - tail.size(), tail.size()) ==
              tail);
  EXPECT_TRUE(ReadAt("song.m4a", 2ULL << 30, 4096) == std::string(4096, '\0'));
  EXPECT_EQ(folder.Listing(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

}  // namespace
