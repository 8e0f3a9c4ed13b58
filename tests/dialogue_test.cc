// The built program, driven through standard input in a folder of its own,
// its standard output compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/expected_texts.h"
#include "support/m4a_boxes.h"
#include "support/program_run.h"
#include "support/test_files.h"

namespace {

const std::string kPromptLine = PromptLine();
const std::string kRepairedCycle = RepairedCycle();
const std::string kEnd = SessionEnd();

class DialogueTest : public ::testing::Test {
 protected:
  void MakeSong(const std::string& stem, std::uint32_t riffSize) {
    WriteFileBytes(stem + ".wav", WavBytes(riffSize, 176400));
    WriteFileBytes(stem + ".m4a", EncoderM4aBytes(2000, riffSize));
  }

  std::vector<std::string> Files() const { return UserFiles(folder_); }

  TempFolder folder_;
};

TEST_F(DialogueTest, ShowsTheBannerAndEndsAtTheEndOfInput) {
  ProgramRun run = RunProgram("");
  EXPECT_EQ(run.output, BannerLines() + kEnd);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(DialogueTest, RepairsADraggedFileAndAsksForTheNext) {
  MakeSong("song", 1764036);
  std::string original = ReadFileBytes("song.m4a");
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output, BannerLines() + kPromptLine + kRepairedCycle + kEnd);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original, 10000));
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(DialogueTest, TakesLinesTypedAheadOneCycleEach) {
  // A quoted path with a space, as a drag delivers it, and a Windows line end.
  MakeSong("one", 1764036);
  MakeSong("two songs", 88300);
  std::string one = ReadFileBytes("one.m4a");
  std::string two = ReadFileBytes("two songs.m4a");
  ProgramRun run = RunProgram("one.wav\n\"" + folder_.Entry("two songs.wav") + "\"\r\n");
  EXPECT_EQ(run.output, BannerLines() + kPromptLine + kRepairedCycle + kPromptLine +
                            kRepairedCycle + kEnd);
  EXPECT_EQ(ReadFileBytes("one.m4a"), Repaired(one, 10000));
  EXPECT_EQ(ReadFileBytes("two songs.m4a"), Repaired(two, 500));
}

TEST_F(DialogueTest, FindsAFileByItsFullPathWithADoubledSeparator) {
  // The folder's full name as a dragged path gives it (on Windows under
  // Wine, a Linux folder is Z:\...), with two separators before the file.
  MakeSong("song", 177282);
  std::string original = ReadFileBytes("song.m4a");
  std::string typed = folder_.path() + kPathSeparator + kPathSeparator + "song.wav";
  ProgramRun run = RunProgram(typed + "\n");
  EXPECT_EQ(run.output, BannerLines() + kPromptLine + kRepairedCycle + kEnd);
  EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(original, 1004));
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(DialogueTest, ARejectedPathEndsTheProgramWithoutTouchingAFile) {
  MakeSong("song", 1764036);
  std::string original = ReadFileBytes("song.m4a");
  // The line typed ahead after the rejection is not taken as a path.
  ProgramRun run = RunProgram("song.WAV\nsong.wav\n");
  EXPECT_EQ(run.output, BannerLines() + kEnd);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes("song.m4a"), original);
}

TEST_F(DialogueTest, AFailureIsReportedAndTheNextPromptFollows) {
  MakeSong("song", 1764036);
  WriteFileBytes("short.wav", WavBytes(1764036, 176400));
  WriteFileBytes("short.m4a", PatternBytes(100, 1));
  ProgramRun run = RunProgram("missing.wav\nshort.wav\nsong.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + kPromptLine +
                FailedCycleWith(kTargetUnreadableText, "missing.m4a",
                               NotFoundReasonLines()) +
                kPromptLine + FailedCycle(kTargetTooShortText, "short.m4a") +
                kPromptLine + kRepairedCycle + kEnd);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes("short.m4a"), PatternBytes(100, 1));
}

TEST_F(DialogueTest, DeletesATempZeraThatARunOnThisFileLeftAndSaysSo) {
  MakeSong("song", 1764036);
  // The first two of the four bytes of ten seconds, least significant first.
  WriteFileBytes("temp.zera", std::string("\x10\x27", 2));
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + kPromptLine +
                RepairedCycleAfter(NamedLine(kScratchLeftOverRemovedText, "")) +
                kEnd);
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(DialogueTest, SaysTheM4aMayBeDamagedWhereTheWorkingCopyHasWhatItLacks) {
  // The copy's head is the .m4a's: it is this file's. The .m4a is shorter
  // and differs past a shared block: it may have lost what the copy holds.
  const std::string song = EncoderM4aBytes(5000, 3);
  std::string target = song;
  target[4500] = static_cast<char>(target[4500] ^ 1);
  const std::string copy = song + "0123456789";
  WriteFileBytes("song.wav", WavBytes(1764036, 176400));
  WriteFileBytes("song.m4a", target);
  WriteFileBytes("son.zera", copy);
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + kPromptLine +
                FailedCycle(kTargetMayBeDamagedText, "son.zera") + kEnd);
  EXPECT_EQ(ReadFileBytes("song.m4a"), target);
  EXPECT_EQ(ReadFileBytes("son.zera"), copy);
}

TEST_F(DialogueTest, RefusesACutShortM4aThatHoldsTheLengthAlready) {
  // A rewrite that stopped at 60,000 of 200,000 bytes, ten seconds at 204
  // already, and no working copy beside it: its mdat runs past its end.
  const std::string song = EncoderM4aBytes(200000, 3);
  const std::string cut = StoppedRewrite(song, 10000, 60000);
  WriteFileBytes("song.wav", WavBytes(1764036, 176400));
  WriteFileBytes("song.m4a", cut);
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output, BannerLines() + kPromptLine +
                            FailedCycle(kTargetCutShortText, "song.m4a") + kEnd);
  EXPECT_EQ(ReadFileBytes("song.m4a"), cut);
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(DialogueTest, NamesEachM4aALeftOverMayBelongToALineEach) {
  // track2's and track3's rewrites both stopped, past the head: the copy may
  // be either's, and each may need it.
  const std::string song = EncoderM4aBytes(200000, 3);
  const std::string cut = StoppedRewrite(song, 10000, 60000);
  const std::string cutLater = StoppedRewrite(song, 10000, 90000);
  WriteFileBytes("track2.wav", WavBytes(1764036, 176400));
  WriteFileBytes("track2.m4a", cutLater);
  WriteFileBytes("track3.m4a", cut);
  WriteFileBytes("track.zera", song);
  ProgramRun run = RunProgram("track2.wav\n");
  // This run's file first, then the other.
  EXPECT_EQ(run.output,
            BannerLines() + kPromptLine +
                FailedCycleWith(kLeftOverOwnerUnprovenText, "track.zera",
                                NamedLine(kOwnerCandidateText, "track2.m4a") +
                                    NamedLine(kOwnerCandidateText, "track3.m4a")) +
                kEnd);
  EXPECT_EQ(ReadFileBytes("track2.m4a"), cutLater);
  EXPECT_EQ(ReadFileBytes("track3.m4a"), cut);
  EXPECT_EQ(ReadFileBytes("track.zera"), song);
}

TEST_F(DialogueTest, RecoversALeftOverForTheFileItBelongsToWhicheverWavIsDropped) {
  // track3's rewrite stopped; track2 has the same encoding as track3 had, so
  // it holds every byte of the copy and needs nothing of it: the copy is
  // track3's. Dropping track2 rolls track3 back, says so, and repairs track2.
  const std::string song = EncoderM4aBytes(200000, 3);
  const std::string cut = StoppedRewrite(song, 10000, 60000);
  WriteFileBytes("track2.wav", WavBytes(1764036, 176400));
  WriteFileBytes("track2.m4a", song);
  WriteFileBytes("track3.m4a", cut);
  WriteFileBytes("track.zera", song);
  ProgramRun run = RunProgram("track2.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + kPromptLine +
                RepairedCycleAfter(NamedLine(kRolledBackText, "track3.m4a")) +
                kEnd);
  EXPECT_EQ(ReadFileBytes("track2.m4a"), Repaired(song, 10000));
  EXPECT_EQ(ReadFileBytes("track3.m4a"), song);
  EXPECT_EQ(Files(), (std::vector<std::string>{"track2.m4a", "track2.wav",
                                               "track3.m4a"}));
}

TEST_F(DialogueTest, NamesTheM4aFilesALeftOverMayBelongToWhereItsHeadIsLost) {
  // Each has lost a 4 KiB block the other holds, the copy its head: nothing
  // proves whose it is, nor that the .m4a is damaged.
  const std::string song = EncoderM4aBytes(5000, 3);
  std::string target = song;
  std::fill(target.begin() + 4096, target.end(), '\0');
  std::string copy = song;
  std::fill(copy.begin(), copy.begin() + 4096, '\0');
  WriteFileBytes("song.wav", WavBytes(1764036, 176400));
  WriteFileBytes("song.m4a", target);
  WriteFileBytes("son.zera", copy);
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + kPromptLine +
                FailedCycleWith(kLeftOverOwnerUnprovenText, "son.zera",
                                NamedLine(kOwnerCandidateText, "song.m4a")) +
                kEnd);
  EXPECT_EQ(ReadFileBytes("song.m4a"), target);
  EXPECT_EQ(ReadFileBytes("son.zera"), copy);
}

TEST_F(DialogueTest, NamesTheLeftOverWorkingCopyAndLeavesItAlone) {
  MakeSong("song", 1764036);
  WriteFileBytes("son.zera", "old bytes");
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + kPromptLine +
                FailedCycle(kWorkingCopyExistsText, "son.zera") + kEnd);
  EXPECT_EQ(ReadFileBytes("son.zera"), "old bytes");
}

TEST_F(DialogueTest, SaysWhatItMadeOfALeftOverWorkingCopyThenRepairs) {
  // Left by runs killed while the copy was written, and while the target
  // was rewritten.
  MakeSong("song", 1764036);
  MakeSong("live", 1764036);
  std::string song = ReadFileBytes("song.m4a");
  std::string live = ReadFileBytes("live.m4a");
  WriteFileBytes("son.zera", song.substr(0, 1000));
  WriteFileBytes("liv.zera", live);
  WriteFileBytes("live.m4a", Repaired(live, 10000).substr(0, 300));
  ProgramRun run = RunProgram("song.wav\nlive.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + kPromptLine +
                RepairedCycleAfter(NamedLine(kLeftOverRemovedText, "son.zera")) +
                kPromptLine +
                RepairedCycleAfter(NamedLine(kRolledBackText, "live.m4a")) +
                kEnd);
  EXPECT_EQ(ReadFileBytes("song.m4a"), Repaired(song, 10000));
  EXPECT_EQ(ReadFileBytes("live.m4a"), Repaired(live, 10000));
  EXPECT_EQ(Files(), (std::vector<std::string>{"live.m4a", "live.wav",
                                               "song.m4a", "song.wav"}));
}

TEST_F(DialogueTest, RejectsAPathWithNothingBeforeDotWav) {
  // Its working copy would be made in the folder above.
  std::string typed = folder_.path() + kPathSeparator + "sub" + kPathSeparator + ".wav";
  ProgramRun run = RunProgram(typed + "\n");
  EXPECT_EQ(run.output, BannerLines() + kEnd);
  EXPECT_EQ(run.exitStatus, 0);
}

#ifndef _WIN32
TEST_F(DialogueTest, RepairsAFileDroppedOnALinuxTerminal) {
  // GNOME Terminal, Konsole and others type it as a quoted shell word and
  // a space.
  MakeSong("it's live", 1764036);
  std::string original = ReadFileBytes("it's live.m4a");
  ProgramRun run = RunProgram("'" + folder_.path() + "/it'\\''s live.wav' \n");
  EXPECT_EQ(run.output, BannerLines() + kPromptLine + kRepairedCycle + kEnd);
  EXPECT_EQ(ReadFileBytes("it's live.m4a"), Repaired(original, 10000));
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"it's live.m4a", "it's live.wav"}));
}
#endif

#ifdef _WIN32
TEST_F(DialogueTest, AWorkingCopyNamedLikeADeviceCountsAsOneLeftOver) {
  // nul1.wav has the working copy nul.zera, and con1.wav con.zera: names
  // of devices in every folder. Neither is opened; the run goes on at
  // once, under the test runner's timeout.
  MakeSong("nul1", 1764036);
  MakeSong("con1", 1764036);
  std::string nul = ReadFileBytes("nul1.m4a");
  std::string con = ReadFileBytes("con1.m4a");
  ProgramRun run = RunProgram("nul1.wav\ncon1.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + kPromptLine +
                FailedCycle(kWorkingCopyExistsText, "nul.zera") + kPromptLine +
                FailedCycle(kWorkingCopyExistsText, "con.zera") + kEnd);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes("nul1.m4a"), nul);
  EXPECT_EQ(ReadFileBytes("con1.m4a"), con);
  EXPECT_EQ(Files(), (std::vector<std::string>{"con1.m4a", "con1.wav",
                                               "nul1.m4a", "nul1.wav"}));
}
#endif

// An argument is a file dropped onto the program: taken as a typed line
// of its own, with the same failure for a file that is not there, and then
// the prompt as usual.
TEST_F(DialogueTest, TakesAnArgumentAsATypedLineThenPrompts) {
  MakeSong("song", 1764036);
  ProgramRun run = RunProgram("song.wav\n", "other.wav");
  EXPECT_EQ(run.output, BannerLines() +
                            FailedCycleWith(kTargetUnreadableText, "other.m4a",
                                           NotFoundReasonLines()) +
                            kPromptLine + kRepairedCycle + kEnd);
}

}  // namespace
