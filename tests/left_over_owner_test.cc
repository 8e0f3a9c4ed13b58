// Working-copy names that several files share: Track01.wav to Track09.wav
// all give Track0.zera. A left-over copy is judged against every .m4a of
// its folder whose working copy has its name, and acted on only where its
// head proves it this file's.
#include "repair/left_over_owner.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "repair/round_trip.h"
#include "repair/repair_job.h"
#include "support/case_names.h"
#include "support/repair_paths.h"
#include "support/scripted_file_system.h"
#include "support/test_files.h"

namespace {

using Op = ScriptedFileSystem::Op;
using Files = std::map<std::string, std::string>;

constexpr std::size_t kSongBytes = 200000;
constexpr std::size_t kCutAt = 60000;
// Ten seconds of a WAV at 176,400 bytes a second.
const std::string kWav = WavBytes(1764036, 176400);

std::string Song(std::uint32_t seed) {
  std::string bytes = EncoderM4aBytes(kSongBytes, seed);
  // A reserved byte of the track header, never a gap's zero.
  bytes[203] = '\x5A';
  return bytes;
}

// A rewrite of the song that stopped at kCutAt bytes.
std::string CutRewrite(const std::string& song) {
  return StoppedRewrite(song, 10000, kCutAt);
}

// Another encoding that has one 4 KiB block of audio in common with the
// song, at the same offset (digital silence encodes alike), and is shorter.
std::string SharingOneBlock(const std::string& song) {
  std::string other = EncoderM4aBytes(100000, 77);
  other.replace(8192, 4096, song.substr(8192, 4096));
  return other;
}

struct SharedNameCase {
  const char* what;
  std::function<Files()> files;
  const char* dropped;  // the WAV dragged in
  RepairOutcome outcome;
  // The .m4a files the refusal names as those the copy may belong to.
  std::set<std::string> named;
  // What differs afterwards from the files as laid: the repaired ones, and
  // the working copy gone, where the copy was recovered.
  std::vector<std::string> repaired;
  const char* removed;
  // The files rolled back from the copy: they hold its bytes afterwards, or,
  // repaired, those bytes repaired. Where one is not the dropped file's,
  // the run names it as the file it recovered.
  std::vector<std::string> restored = {};
};

const std::string kTrack3 = Song(3);
const std::string kTake = Song(5);
const std::string kTemp1 = Song(8);
// The working copies the files of each name share: track1 to track9's, take1
// and take2's, and temp1's, which has the scratch file's name.
const std::string kTrackCopy = WorkingCopyOf("track3.wav");
const std::string kTakeCopy = WorkingCopyOf("take1.wav");
const std::string kTemp1Copy = WorkingCopyOf("temp1.wav");

class SharedNameTest : public ::testing::TestWithParam<SharedNameCase> {
 protected:
  TempFolder folder_;
  CopyBuffer buffer_;
};

TEST_P(SharedNameTest, ALeftOverIsActedOnOnlyWhereItsHeadProvesItThisFiles) {
  const SharedNameCase& shared = GetParam();
  const Files laid = shared.files();
  for (const auto& file : laid) WriteFileBytes(file.first, file.second);
  FixPaths paths = PathsFor(shared.dropped);
  ScriptedFileSystem files;
  RepairResult result = RepairTarget(paths, buffer_, files);
  EXPECT_EQ(result.outcome, shared.outcome);
  std::set<std::string> named;
  for (int i = 0; i < result.namedFiles.count; ++i) {
    named.insert(result.namedFiles.names[i]);
  }
  if (result.outcome == RepairOutcome::kLeftOverOwnerUnproven) {
    EXPECT_EQ(named, shared.named);
    EXPECT_FALSE(result.namedFiles.more);
  }
  auto laidCopy = laid.find(WorkingCopyOf(shared.dropped));
  const std::string copy = laidCopy == laid.end() ? "" : laidCopy->second;
  for (const auto& file : laid) {
    const std::string& name = file.first;
    bool repaired = false;
    bool restored = false;
    for (const std::string& fixed : shared.repaired) repaired |= fixed == name;
    for (const std::string& back : shared.restored) restored |= back == name;
    const std::string before = restored ? copy : file.second;
    if (shared.removed != nullptr && name == shared.removed) {
      EXPECT_FALSE(FileExists(name)) << name;
    } else if (repaired) {
      EXPECT_EQ(ReadFileBytes(name), Repaired(before, 10000)) << name;
    } else {
      EXPECT_EQ(ReadFileBytes(name), before) << name << " was changed";
    }
  }
  std::string owner = PathsFor(shared.dropped).targetPath;
  for (const std::string& back : shared.restored) {
    if (back != owner) {
      EXPECT_EQ(std::string(result.recoveredOwner), back);
      EXPECT_EQ(result.recovery, Recovery::kRolledBack);
    }
  }
  if (shared.removed == nullptr) {
    // Nothing left over was touched, and no other file was made.
    for (const ScriptedFileSystem::Call& call : files.calls()) {
      if (call.name == kScratchName) continue;
      EXPECT_NE(call.op, Op::kWrite) << call.name;
      EXPECT_NE(call.op, Op::kRemove) << call.name;
    }
  }
  EXPECT_EQ(folder_.Listing().size(),
            laid.size() - (shared.removed != nullptr ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedNameTest,
    ::testing::Values(
        // track3's rewrite stopped; track2.m4a is space reserved, all zeros.
        SharedNameCase{"zeros dropped while another file is cut short",
                       [] {
                         return Files{{kTrackCopy, kTrack3},
                                      {"track3.m4a", CutRewrite(kTrack3)},
                                      {"track2.m4a", std::string(kSongBytes, '\0')},
                                      {"track2.wav", kWav},
                                      {"track3.wav", kWav}};
                       },
                       "track2.wav", RepairOutcome::kLeftOverOwnerUnproven,
                       {"track2.m4a", "track3.m4a"}, {}, nullptr},
        SharedNameCase{"the cut short file dropped beside one of zeros",
                       [] {
                         return Files{{kTrackCopy, kTrack3},
                                      {"track3.m4a", CutRewrite(kTrack3)},
                                      {"track2.m4a", std::string(kSongBytes, '\0')},
                                      {"track2.wav", kWav},
                                      {"track3.wav", kWav}};
                       },
                       "track3.wav", RepairOutcome::kRepaired, {},
                       {"track3.m4a"}, kTrackCopy.c_str(), {"track3.m4a"}},
        // take1's rewrite stopped; take2 is the same encoding as take1 was:
        // take2 holds every byte of the copy and needs nothing of it, and
        // the copy is take1's, whichever WAV is dropped.
        SharedNameCase{"the same encoding dropped",
                       [] {
                         return Files{{kTakeCopy, kTake},
                                      {"take1.m4a", CutRewrite(kTake)},
                                      {"take2.m4a", kTake},
                                      {"take1.wav", kWav},
                                      {"take2.wav", kWav}};
                       },
                       "take2.wav", RepairOutcome::kRepaired, {},
                       {"take2.m4a"}, kTakeCopy.c_str(), {"take1.m4a"}},
        SharedNameCase{"the cut short one of the same encoding dropped",
                       [] {
                         return Files{{kTakeCopy, kTake},
                                      {"take1.m4a", CutRewrite(kTake)},
                                      {"take2.m4a", kTake},
                                      {"take1.wav", kWav},
                                      {"take2.wav", kWav}};
                       },
                       "take1.wav", RepairOutcome::kRepaired, {},
                       {"take1.m4a"}, kTakeCopy.c_str(), {"take1.m4a"}},
        // take1's rewrite stopped at once: an empty take1.m4a still counts,
        // and only take1 needs the copy; but an empty file is taken for the
        // copy's only where no other file fits at all.
        SharedNameCase{"the same encoding dropped beside an empty one",
                       [] {
                         return Files{{kTakeCopy, kTake},
                                      {"take1.m4a", ""},
                                      {"take2.m4a", kTake},
                                      {"take1.wav", kWav},
                                      {"take2.wav", kWav}};
                       },
                       "take2.wav", RepairOutcome::kLeftOverOwnerUnproven,
                       {"take1.m4a"}, {}, nullptr},
        // track1 is whole, shorter than track3's copy, and shares a block:
        // the copy is track3's alone, whichever WAV is dropped.
        SharedNameCase{"an intact file that shares a block",
                       [] {
                         return Files{{kTrackCopy, kTrack3},
                                      {"track3.m4a", CutRewrite(kTrack3)},
                                      {"track1.m4a", SharingOneBlock(kTrack3)},
                                      {"track1.wav", kWav},
                                      {"track3.wav", kWav}};
                       },
                       "track1.wav", RepairOutcome::kRepaired, {},
                       {"track1.m4a"}, kTrackCopy.c_str(), {"track3.m4a"}},
        SharedNameCase{"an intact file that shares a block, the owner gone",
                       [] {
                         return Files{{kTrackCopy, kTrack3},
                                      {"track1.m4a", SharingOneBlock(kTrack3)},
                                      {"track1.wav", kWav}};
                       },
                       "track1.wav", RepairOutcome::kWorkingCopyExists, {}, {},
                       nullptr},
        SharedNameCase{"the owner dropped beside one that shares a block",
                       [] {
                         return Files{{kTrackCopy, kTrack3},
                                      {"track3.m4a", CutRewrite(kTrack3)},
                                      {"track1.m4a", SharingOneBlock(kTrack3)},
                                      {"track1.wav", kWav},
                                      {"track3.wav", kWav}};
                       },
                       "track3.wav", RepairOutcome::kRepaired, {},
                       {"track3.m4a"}, kTrackCopy.c_str(), {"track3.m4a"}},
        // temp1.wav's working copy is temp.zera, here where the run starts.
        SharedNameCase{"another file where temp1s copy is temp.zera",
                       [] {
                         return Files{{kTemp1Copy, kTemp1},
                                      {"temp1.m4a", CutRewrite(kTemp1)},
                                      {"temp1.wav", kWav},
                                      {"song.m4a", Song(9)},
                                      {"song.wav", kWav}};
                       },
                       "song.wav", RepairOutcome::kScratchMayBeWorkingCopy, {},
                       {}, nullptr},
        SharedNameCase{"temp1 itself where its copy is temp.zera",
                       [] {
                         return Files{{kTemp1Copy, kTemp1},
                                      {"temp1.m4a", CutRewrite(kTemp1)},
                                      {"temp1.wav", kWav},
                                      {"song.m4a", Song(9)},
                                      {"song.wav", kWav}};
                       },
                       "temp1.wav", RepairOutcome::kRepaired, {},
                       {"temp1.m4a"}, kTemp1Copy.c_str(), {"temp1.m4a"}}),
    CaseName<SharedNameCase>);

// Six files of one encoding share the copy's head, each cut short, so that
// each may need it: four are named, and the refusal says there are more.
TEST(SharedNameMoreTest, NamesFourAndSaysThereAreMore) {
  TempFolder folder;
  const std::string song = Song(4);
  WriteFileBytes(kTrackCopy, song);
  WriteFileBytes("track1.wav", kWav);
  for (char digit = '1'; digit <= '6'; ++digit) {
    WriteFileBytes(std::string("track") + digit + ".m4a", CutRewrite(song));
  }
  FixPaths paths = PathsFor("track1.wav");
  CopyBuffer buffer;
  RepairResult result = RepairTarget(paths, buffer);
  EXPECT_EQ(result.outcome, RepairOutcome::kLeftOverOwnerUnproven);
  ASSERT_EQ(result.namedFiles.count, kMostNamedFiles);
  EXPECT_EQ(std::string(result.namedFiles.names[0]), "track1.m4a");
  EXPECT_TRUE(result.namedFiles.more);
  EXPECT_EQ(ReadFileBytes(kTrackCopy), song);
}

// take1's name has no form in the run's code page (a run given its name in
// another made the copy and was cut short), so the listing hands it over
// without one. It may still need the copy: the copy is kept, though take2,
// the file dropped, holds all of it.
TEST(SharedNameUnnamedTest, AFileWithoutANameHereMayStillNeedTheCopy) {
  TempFolder folder;
  WriteFileBytes(kTakeCopy, kTake);
  WriteFileBytes("take2.m4a", kTake);
  WriteFileBytes("take2.wav", kWav);
  ScriptedFileSystem files;
  files.ListAFileWithoutName("take?.m4a");
  FixPaths paths = PathsFor("take2.wav");
  CopyBuffer buffer;
  RepairResult result = RepairTarget(paths, buffer, files);
  EXPECT_EQ(result.outcome, RepairOutcome::kLeftOverOwnerUnproven);
  EXPECT_EQ(result.namedFiles.count, 0);
  EXPECT_TRUE(result.namedFiles.more);
  EXPECT_EQ(ReadFileBytes(kTakeCopy), kTake);
  EXPECT_EQ(ReadFileBytes("take2.m4a"), kTake);
}

}  // namespace
