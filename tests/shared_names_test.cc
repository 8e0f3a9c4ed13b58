// Working-copy names that several files share, and the files users meet
// beside their .m4a, end to end through the built program: an album
// dropped again after one track's rewrite was cut, two identical takes, a
// file that holds its length already beside a copy that is not its own, a
// temp.zera of four zeros, a hard link under the copy's name, a target cut
// before its field beside a copy another locale named. Each refusal's
// advice, as the guide gives it, is followed to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/expected_texts.h"
#include "support/program_run.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSongBytes = 200000;
constexpr std::uint32_t kTenSeconds = 10000;
const std::string kWav = WavBytes(1764036, 176400);

// An encoding of its own: its audio, and its head, differ from every
// other seed's (a reserved byte of the track header), as two encodings do.
std::string Song(std::uint32_t seed) {
  std::string bytes = EncoderM4aBytes(kSongBytes, seed);
  bytes[203] = static_cast<char>(0x40 + seed);
  return bytes;
}

std::string Cut(const std::string& song, std::size_t at = 60000) {
  return StoppedRewrite(song, kTenSeconds, at);
}

std::string Fixed(const std::string& song) { return Repaired(song, kTenSeconds); }

class SharedNamesTest : public ::testing::Test {
 protected:
  std::vector<std::string> Files() const { return UserFiles(folder_); }

  TempFolder folder_;
};

TEST_F(SharedNamesTest, AnAlbumDroppedAgainRecoversTheCutTrackFirst) {
  // Track04's rewrite was killed; Track01 to Track04 all give Track0.zera.
  std::vector<std::string> songs;
  std::string input;
  for (std::uint32_t track = 1; track <= 4; ++track) {
    std::string stem = "Track0" + std::to_string(track);
    songs.push_back(Song(track));
    WriteFileBytes(stem + ".wav", kWav);
    WriteFileBytes(stem + ".m4a", track == 4 ? Cut(songs.back()) : songs.back());
    input += stem + ".wav\n";
  }
  WriteFileBytes("Track0.zera", songs[3]);
  ProgramRun run = RunProgram(input);
  // The copy is Track04's whichever WAV comes first: it is put back into
  // Track04 and named so, and Track01 goes on.
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() +
                RepairedCycleAfter(NamedLine(kRolledBackText, "Track04.m4a")) +
                PromptLine() + RepairedCycle() + PromptLine() +
                RepairedCycle() + PromptLine() + RepairedCycle() +
                SessionEnd());
  for (std::uint32_t track = 1; track <= 4; ++track) {
    EXPECT_EQ(ReadFileBytes("Track0" + std::to_string(track) + ".m4a"),
              Fixed(songs[track - 1]))
        << track;
  }
  EXPECT_FALSE(FileExists("Track0.zera"));
}

TEST_F(SharedNamesTest, TwoIdenticalTakesAreRecoveredWhicheverIsDropped) {
  // take2 is the same encoding as take1 was; take1's rewrite was cut.
  const std::string take = Song(5);
  for (const char* first : {"take2", "take1"}) {
    SCOPED_TRACE(first);
    WriteFileBytes("take1.wav", kWav);
    WriteFileBytes("take2.wav", kWav);
    WriteFileBytes("take1.m4a", Cut(take));
    WriteFileBytes("take2.m4a", take);
    WriteFileBytes("take.zera", take);
    ProgramRun run = RunProgram(std::string(first) + ".wav\n");
    // take1 is rolled back either way, and named so.
    EXPECT_EQ(run.output,
              BannerLines() + PromptLine() +
                  RepairedCycleAfter(NamedLine(kRolledBackText, "take1.m4a")) +
                  SessionEnd());
    EXPECT_EQ(ReadFileBytes(std::string(first) + ".m4a"), Fixed(take));
    const char* other = std::string(first) == "take2" ? "take1.m4a" : "take2.m4a";
    EXPECT_EQ(ReadFileBytes(other), take);
    EXPECT_FALSE(FileExists("take.zera"));
  }
}

TEST_F(SharedNamesTest, AFileThatHoldsItsLengthIsDoneBesideACopyNotProvablyItsOwn) {
  // track3's and track4's rewrites both stopped, of one encoding: the copy
  // may be either's. track2 holds its length already.
  const std::string song = Song(3);
  WriteFileBytes("track2.wav", kWav);
  WriteFileBytes("track2.m4a", Fixed(Song(2)));
  WriteFileBytes("track3.m4a", Cut(song, 60000));
  WriteFileBytes("track4.m4a", Cut(song, 90000));
  WriteFileBytes("track.zera", song);
  ProgramRun run = RunProgram("track2.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() +
                RepairedCycleThen(NamedLine(kWorkingCopyKeptText, "track.zera")) +
                SessionEnd());
  EXPECT_EQ(ReadFileBytes("track2.m4a"), Fixed(Song(2)));
  EXPECT_EQ(ReadFileBytes("track.zera"), song);
  EXPECT_EQ(ReadFileBytes("track3.m4a"), Cut(song, 60000));
}

// A folder under the copy's name is no one's copy: the file that holds its
// length is done, and nothing is said of the folder.
TEST_F(SharedNamesTest, AFolderUnderTheCopysNameIsNotNamedAsAPossibleCopy) {
  WriteFileBytes("track2.wav", kWav);
  WriteFileBytes("track2.m4a", Fixed(Song(2)));
  std::filesystem::create_directory("track.zera");
  ProgramRun run = RunProgram("track2.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() + RepairedCycle() + SessionEnd());
  EXPECT_EQ(ReadFileBytes("track2.m4a"), Fixed(Song(2)));
  EXPECT_TRUE(std::filesystem::is_directory("track.zera"));
}

// The guide's advice for a copy that more than one file may need: keep a
// copy of everything named, put a copy of the working copy in place of the
// .m4a that was cut, and drag its WAV in again.
TEST_F(SharedNamesTest, TheAdviceForACopySeveralFilesMayNeedWorks) {
  const std::string song = Song(3);
  WriteFileBytes("track2.wav", kWav);
  WriteFileBytes("track3.wav", kWav);
  WriteFileBytes("track2.m4a", Cut(song, 90000));
  WriteFileBytes("track3.m4a", Cut(song, 60000));
  WriteFileBytes("track.zera", song);
  ProgramRun run = RunProgram("track3.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() +
                FailedCycleWith(kLeftOverOwnerUnprovenText, "track.zera",
                                NamedLine(kOwnerCandidateText, "track3.m4a") +
                                    NamedLine(kOwnerCandidateText, "track2.m4a")) +
                SessionEnd());
  // track3 was the one whose repair stopped.
  WriteFileBytes("track3.m4a", ReadFileBytes("track.zera"));
  run = RunProgram("track3.wav\ntrack2.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() +
                RepairedCycleAfter(NamedLine(kRolledBackText, "track2.m4a")) +
                PromptLine() + RepairedCycle() + SessionEnd());
  EXPECT_EQ(ReadFileBytes("track2.m4a"), Fixed(song));
  EXPECT_EQ(ReadFileBytes("track3.m4a"), Fixed(song));
  EXPECT_EQ(Files(), (std::vector<std::string>{"track2.m4a", "track2.wav",
                                               "track3.m4a", "track3.wav"}));
}

// The guide's advice for a file under the copy's name that is no .m4a's
// copy: leave it as it is, rename the WAV and its .m4a alike, and drag the
// WAV in again.
TEST_F(SharedNamesTest, TheAdviceForACopyOfNoFileHereWorks) {
  const std::string song = Song(1);
  const std::string unknown = PatternBytes(5000, 77);
  WriteFileBytes("song1.wav", kWav);
  WriteFileBytes("song1.m4a", song);
  WriteFileBytes("song.zera", unknown);
  ProgramRun run = RunProgram("song1.wav\n");
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            FailedCycle(kWorkingCopyExistsText, "song.zera") +
                            SessionEnd());
  fs::rename("song1.wav", "song1_.wav");
  fs::rename("song1.m4a", "song1_.m4a");
  run = RunProgram("song1_.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() + RepairedCycle() + SessionEnd());
  EXPECT_EQ(ReadFileBytes("song1_.m4a"), Fixed(song));
  EXPECT_EQ(ReadFileBytes("song.zera"), unknown);
}

// The guide's advice for an .m4a that may be damaged: keep copies of both;
// where the .m4a does not play to its end, put a copy of the working copy
// in its place, and drag the WAV in again.
TEST_F(SharedNamesTest, TheAdviceForAnM4aThatMayBeDamagedWorks) {
  const std::string song = EncoderM4aBytes(5000, 5);
  std::string damaged = song;
  damaged[4500] = static_cast<char>(damaged[4500] ^ 1);
  WriteFileBytes("song.wav", kWav);
  WriteFileBytes("song.m4a", damaged);
  WriteFileBytes("son.zera", song + "0123456789");
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            FailedCycle(kTargetMayBeDamagedText, "son.zera") +
                            SessionEnd());
  WriteFileBytes("song.m4a", ReadFileBytes("son.zera"));
  run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() +
                RepairedCycleAfter(NamedLine(kLeftOverRemovedText, "son.zera")) +
                SessionEnd());
  EXPECT_EQ(ReadFileBytes("song.m4a"), Fixed(song + "0123456789"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(SharedNamesTest, ATempZeraOfFourZerosIsADeadRunsAndIsDeleted) {
  // A power cut inside a round trip left its size, not its bytes.
  const std::string song = Song(1);
  WriteFileBytes("song.wav", kWav);
  WriteFileBytes("song.m4a", song);
  WriteFileBytes("temp.zera", std::string(4, '\0'));
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            RepairedCycleAfter(
                                NamedLine(kScratchLeftOverRemovedText, "")) +
                            SessionEnd());
  EXPECT_EQ(ReadFileBytes("song.m4a"), Fixed(song));
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.m4a", "song.wav"}));
}

TEST_F(SharedNamesTest, AHardLinkToTheM4aUnderTheCopysNameIsRefusedAsSuch) {
  const std::string song = Song(1);
  WriteFileBytes("song.wav", kWav);
  WriteFileBytes("song.m4a", song);
#ifdef _WIN32
  ASSERT_TRUE(CreateHardLinkW(L"son.zera", L"song.m4a", nullptr))
      << GetLastError();
#else
  ASSERT_EQ(link("song.m4a", "son.zera"), 0);
#endif
  ProgramRun run = RunProgram("song.wav\n");
  EXPECT_EQ(run.output, BannerLines() + PromptLine() +
                            FailedCycle(kWorkingCopyIsTargetText, "son.zera") +
                            SessionEnd());
  EXPECT_EQ(ReadFileBytes("song.m4a"), song);
  EXPECT_EQ(ReadFileBytes("son.zera"), song);
  // The guide's advice: rename the WAV and its .m4a alike.
  fs::rename("song.wav", "song_.wav");
  fs::rename("song.m4a", "song_.m4a");
  run = RunProgram("song_.wav\n");
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() + RepairedCycle() + SessionEnd());
  EXPECT_EQ(ReadFileBytes("song_.m4a"), Fixed(song));
}

#ifndef _WIN32
// A rewrite cut at once by a run whose locale read the name otherwise: this run does not find the copy under its name, and the .m4a
// is too short to hold the field. The copy is named as a cut-short
// target's, and the guide's advice puts the old bytes back.
TEST_F(SharedNamesTest, ATargetCutBeforeItsFieldNamesTheCopyOfAnotherLocale) {
  if (!WhyNamesCannotBeTypedAsUsersDo().empty()) {
    GTEST_SKIP() << WhyNamesCannotBeTypedAsUsersDo();
  }
  // 曲.wav: in UTF-8 its working copy is .zera; read as bytes (the C
  // locale), the last character is one byte of it.
  const std::string stem = "\xe6\x9b\xb2";
  const std::string song = Song(1);
  WriteFileBytes(stem + ".wav", kWav);
  // Cut at once, before a byte was written again.
  WriteFileBytes(stem + ".m4a", "");
  WriteFileBytes(".zera", song);
  // This run reads names as bytes.
  const std::string bytesLocale = "env LC_ALL=C";
  ProgramRun run = RunProgram(stem + ".wav\n", "", bytesLocale);
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() +
                FailedCycleWith(kTargetCutShortText, stem + ".m4a",
                                NamedLine(kCutShortCopyText, ".zera")) +
                SessionEnd());
  EXPECT_EQ(ReadFileBytes(stem + ".m4a"), "");
  WriteFileBytes(stem + ".m4a", ReadFileBytes(".zera"));
  run = RunProgram(stem + ".wav\n", "", bytesLocale);
  EXPECT_EQ(run.output,
            BannerLines() + PromptLine() + RepairedCycle() + SessionEnd());
  EXPECT_EQ(ReadFileBytes(stem + ".m4a"), Fixed(song));
  EXPECT_EQ(ReadFileBytes(".zera"), song);
}
#endif

}  // namespace
