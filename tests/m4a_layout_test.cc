/*
 * Tests how the one .m4a layout the repair accepts is told from others, and how a whole file is
 * told from one cut short. The files are built box by box in memory, some with a size or version
 * field overwritten so that a single rule is broken. The layout check runs first on a bare buffer,
 * then through a scripted file system that records its reads and can fail a chosen call. The walk
 * over top-level boxes uses the same file system and is judged by its verdict and by the end of
 * the moov it reports.
 */
#include "repair/m4a_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/m4a_boxes.h"
#include "support/scripted_file_system.h"
#include "support/test_files.h"

namespace {

using Op = ScriptedFileSystem::Op;

// The bytes with a 32-bit field at offset replaced.
std::string With32At(std::string bytes, std::size_t offset,
                     std::uint32_t value) {
  // The length stays the same as long as 4 bytes follow offset, so the boxes after the field keep
  // their places. An offset past the end throws std::out_of_range.
  bytes.replace(offset, 4, BigEndian32(value));
  return bytes;
}

std::string With64At(std::string bytes, std::size_t offset,
                     std::uint64_t value) {
  // The cases use this on the 64-bit size of a large box, which stands 8 bytes into it, after a
  // 32-bit size of 1 and the type. A large moov at 28 has it at 36, and a large trak at 160 has it
  // at 168.
  bytes.replace(offset, 8, BigEndian64(value));
  return bytes;
}

std::string Mdat(std::size_t payloadBytes) {
  return Box("mdat", PatternBytes(payloadBytes, 7));
}

// An iods of 16 bytes, where the encoder's is 24.
std::string ShortIodsBox() { return Box("iods", std::string(8, '\0')); }

// Zeros(4) in a free box makes 12 bytes with the header. That fills the gap from 156, where a
// version 1 mvhd of 120 bytes ends, to 168, where the trak has to start.
std::string Zeros(std::size_t count) { return std::string(count, '\0'); }

// This is 100 bytes: an 8-byte header and a tkhd of 92. The duration is 28 bytes into the tkhd, so
// a trak at 168 puts the tkhd at 176 and the duration at 204.
std::string Trak() { return Box("trak", TkhdBox(kSamplesDuration)); }

// The encoder's head, then an mdat.
const std::string kEncoder = EncoderM4aBytes(2000, 3);

// One file and the verdict expected on it. The last member has a default, so a case gives it only
// to hand over more or less than the repair reads: SIZE_MAX for every byte, 250 to stop inside the
// tkhd.
struct LayoutCase {
  const char* what;
  std::string file;
  bool accepted;
  // How much of the file the check is given; by default what the repair
  // reads, the first kLayoutHeadBytes.
  std::size_t headBytes = kLayoutHeadBytes;
};

// Failures name the case, not its bytes.
void PrintTo(const LayoutCase& layout, std::ostream* out) {
  *out << layout.what;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, AcceptsOnlyTheEncodersLayout) {
  const LayoutCase& layout = GetParam();
  const std::string& file = layout.file;
  // Refused files may end before 208 or hold something else at 204, so this covers accepted ones
  // only. The size is asserted first because substr throws when its start lies past the end.
  if (layout.accepted) {
    // The case is built as it claims: the track's duration at 204.
    ASSERT_GE(file.size(), 208u);
    ASSERT_EQ(file.substr(204, 4), BigEndian32(kSamplesDuration));
  }
  // A file shorter than headBytes is given whole. Without the min, the end iterator below would
  // run past the string, above all for SIZE_MAX.
  std::size_t headBytes = std::min(layout.headBytes, file.size());
  // Only the head is handed over: a check that looked further would read
  // past what the repair has read.
  std::vector<unsigned char> head(file.begin(), file.begin() + headBytes);
  // The full size goes in beside the head because a box may end far beyond the bytes given. It is
  // also what refuses a moov of 241 bytes at 28: that one ends at 269, in a file of 268.
  EXPECT_EQ(IsEncoderLayout(head.data(), head.size(),
                            static_cast<std::int64_t>(file.size())),
            layout.accepted);
}

// In the sound head ftyp is 0 to 28, moov starts at 28, mvhd is 36 to 144, iods 144 to 168, trak
// starts at 168 and tkhd is 176 to 268. So 240, 100 and 92 are the sizes that just fit for moov,
// trak and tkhd, and the cases with 241, 101 and 93 overrun by one byte. A 64-bit size makes a
// header 16 bytes instead of 8; the 16-byte iods wins those 8 bytes back, so tkhd stays at 176.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(
        LayoutCase{"the encoders head alone", EncoderHead(), true},
        LayoutCase{"the encoders head and an mdat", kEncoder, true},
        LayoutCase{"an mdat of size 0 to the end of the file",
                   EncoderHead() + OpenEndedBox("mdat", PatternBytes(900, 1)),
                   true},
        // Bytes 204 to 207 where the encoder has them, but not its file.
        LayoutCase{"no ftyp, a free box in its place",
                   Box("free", std::string(20, '\0')) + kEncoder.substr(28),
                   false},
        LayoutCase{"no ftyp at all", kEncoder.substr(28), false},
        LayoutCase{"moov after mdat",
                   FtypBox() + Mdat(1000) + kEncoder.substr(28), false},
        LayoutCase{"no iods, tkhd at 152",
                   FtypBox() +
                       Box("moov", MvhdBox(1000) + Box("trak",
                                                       TkhdBox(10000))) +
                       Mdat(500),
                   false},
        LayoutCase{"a free box between ftyp and moov, tkhd at 200",
                   FtypBox() + Box("free", std::string(16, '\0')) +
                       kEncoder.substr(28),
                   false},
        // The duration field is all the check is about: another file that
        // has it at 204 is accepted.
        LayoutCase{"a free box between ftyp and moov, no iods, tkhd at 176",
                   FtypBox() + Box("free", std::string(16, '\0')) +
                       Box("moov", MvhdBox(1000) + Trak()) + Mdat(100),
                   true},
        LayoutCase{"tkhd version 1",
                   FtypBox() +
                       Box("moov",
                           MvhdBox(1000) + IodsBox() +
                               Box("trak", TkhdBoxVersion1(kSamplesDuration))),
                   false},
        LayoutCase{"mvhd time scale 44100",
                   FtypBox() + Box("moov", MvhdBox(44100) + IodsBox() + Trak()),
                   false},
        // A 12-byte free box in place of the iods keeps tkhd at 176.
        LayoutCase{"mvhd version 1, time scale 1000",
                   FtypBox() + Box("moov", MvhdBoxVersion1(1000) +
                                               Box("free", Zeros(4)) + Trak()),
                   true},
        LayoutCase{"mvhd version 1, time scale 44100",
                   FtypBox() + Box("moov", MvhdBoxVersion1(44100) +
                                               Box("free", Zeros(4)) + Trak()),
                   false},
        LayoutCase{"mvhd version 2",
                   With32At(kEncoder, 36 + 8, 0x02000000), false},
        LayoutCase{"mvhd after the trak, beyond the bytes read",
                   FtypBox() + Box("moov", Box("free", std::string(124, '\0')) +
                                               Trak() + MvhdBox(1000)),
                   false},
        // Given, it would pass: the bytes read are what refuses it.
        LayoutCase{"mvhd after the trak, every byte given",
                   FtypBox() + Box("moov", Box("free", std::string(124, '\0')) +
                                               Trak() + MvhdBox(1000)),
                   true, SIZE_MAX},
        LayoutCase{"no trak in moov",
                   FtypBox() + Box("moov", MvhdBox(1000) + IodsBox()) +
                       Mdat(200),
                   false},
        LayoutCase{"no moov", FtypBox() + Mdat(400), false},
        LayoutCase{"a trak with a 64 bit size and a 16 byte iods",
                   FtypBox() + Box("moov", MvhdBox(1000) + ShortIodsBox() +
                                               LargeBox("trak", TkhdBox(
                                                   kSamplesDuration))) +
                       Mdat(100),
                   true},
        LayoutCase{"a moov with a 64 bit size and a 16 byte iods",
                   FtypBox() + LargeBox("moov", MvhdBox(1000) +
                                                    ShortIodsBox() + Trak()),
                   true},
        LayoutCase{"a 64 bit trak size past the end of the file",
                   With64At(FtypBox() +
                                Box("moov", MvhdBox(1000) + ShortIodsBox() +
                                                LargeBox("trak", TkhdBox(
                                                    kSamplesDuration))),
                            168, 0xFFFFFFFFFFFFFFF0u),
                   false},
        LayoutCase{"a 64 bit moov size smaller than its header",
                   With64At(FtypBox() +
                                LargeBox("moov", MvhdBox(1000) +
                                                     ShortIodsBox() + Trak()),
                            36, 8),
                   false},
        LayoutCase{"tkhd with a 64 bit size at 176",
                   FtypBox() +
                       Box("moov",
                           MvhdBox(1000) + IodsBox() +
                               Box("trak", LargeBox("tkhd", TkhdBox(
                                   kSamplesDuration).substr(8)))),
                   false},
        LayoutCase{"ftyp of size 0, to the end of the file",
                   With32At(kEncoder, 0, 0), false},
        LayoutCase{"moov of size 0, to the end of the file",
                   With32At(EncoderHead(), 28, 0) + Mdat(100), true},
        LayoutCase{"tkhd runs past its trak", With32At(kEncoder, 176, 93),
                   false},
        LayoutCase{"trak runs past its moov", With32At(kEncoder, 168, 101),
                   false},
        LayoutCase{"moov runs past the end of the file",
                   With32At(EncoderHead(), 28, 241), false},
        LayoutCase{"an ftyp smaller than its header", With32At(kEncoder, 0, 7),
                   false},
        // Walked on from its too small size, the next box would be a sound
        // moov with tkhd at 176.
        LayoutCase{"a box of 4 bytes before moov",
                   FtypBox() + BigEndian32(4) +
                       Box("moov", MvhdBox(1000) +
                                       Box("iods", std::string(12, '\0')) +
                                       Trak()),
                   false},
        LayoutCase{"a 64 bit size cut off by the end of the file",
                   FtypBox() + BigEndian32(1) + "moov" + BigEndian32(0),
                   false},
        LayoutCase{"an iods smaller than its header",
                   With32At(kEncoder, 144, 4), false},
        LayoutCase{"a tkhd of 91 bytes",
                   With32At(With32At(kEncoder, 168, 99), 176, 91), false},
        LayoutCase{"a box of another type at 176",
                   kEncoder.substr(0, 180) + "free" + kEncoder.substr(184),
                   false},
        LayoutCase{"a trak that begins with another box",
                   FtypBox() +
                       Box("moov", MvhdBox(1000) +
                                       Box("trak", Box("free", std::string(
                                                                   16, '\0')) +
                                                       TkhdBox(10000))),
                   false},
        LayoutCase{"a file that ends inside tkhd", EncoderHead().substr(0, 240),
                   false},
        LayoutCase{"a moov that ends inside tkhd",
                   FtypBox() + Box("moov", MvhdBox(1000) + IodsBox() +
                                               Box("trak", TkhdBox(10000))
                                                   .substr(0, 60)),
                   false},
        LayoutCase{"tkhd beyond the bytes read", kEncoder, false, 250}),
    CaseName<LayoutCase>);

// Runs the check on a real file through files_, whose record of reads the tests look at
// afterwards. GoogleTest makes a new fixture for each test, so the count of calls starts afresh at
// the open.
class CheckLayoutTest : public ::testing::Test {
 protected:
  // The size is given apart from the bytes, so a test can claim a size the file no longer has. The
  // file is written without files_, so the write takes no place in the numbered calls.
  LayoutCheck Check(const std::string& file, std::int64_t fileSize) {
    WriteFileBytes("song.m4a", file);
    File* target = files_.OpenForReading("song.m4a");
    EXPECT_NE(target, nullptr);
    // ASSERT_NE cannot be used in a function that returns a value, so the null is caught by hand.
    // By then the EXPECT has failed the test, even where kReadFailed is the result it wants.
    if (target == nullptr) return LayoutCheck::kReadFailed;
    LayoutCheck check = CheckEncoderLayout(files_, target, fileSize, buffer_);
    files_.Close(target);
    return check;
  }
  LayoutCheck Check(const std::string& file) {
    return Check(file, static_cast<std::int64_t>(file.size()));
  }

  // Declared first, so the folder is made before the other members and destroyed after them.
  TempFolder folder_;
  ScriptedFileSystem files_;
  CopyBuffer buffer_;
};

// One read of kLayoutHeadBytes at offset 0 is all the check may cost, however long the mdat is. A
// second read, or one from elsewhere, would show in the recorded lists.
TEST_F(CheckLayoutTest, ReadsTheHeadOnceFromTheStart) {
  std::string file = EncoderM4aBytes(100000, 4);
  EXPECT_EQ(Check(file), LayoutCheck::kEncoderLayout);
  EXPECT_EQ(files_.Sizes(Op::kRead, "song.m4a"),
            (std::vector<std::size_t>{kLayoutHeadBytes}));
  EXPECT_EQ(files_.Offsets(Op::kRead, "song.m4a"),
            (std::vector<std::int64_t>{0}));
}

TEST_F(CheckLayoutTest, RefusesAnotherLayout) {
  EXPECT_EQ(Check(PatternBytes(5000, 2)), LayoutCheck::kOtherLayout);
  // Byte 184 is the tkhd's version, the first after its 8-byte header. Version 1 has 64-bit times,
  // which would move the duration to 212 and put the track ID at 204, so the field the repair is
  // after is not there.
  EXPECT_EQ(Check(With32At(EncoderHead(), 176 + 8, 0x01000000)),
            LayoutCheck::kOtherLayout);
}

TEST_F(CheckLayoutTest, ReadsNoMoreThanAShortFileHolds) {
  // The file ends inside the tkhd, which needs the bytes from 176 to 268. Its size is known to be
  // 230, so 230 bytes are asked for and all arrive: that is another layout, not a failed read.
  EXPECT_EQ(Check(EncoderHead().substr(0, 230)), LayoutCheck::kOtherLayout);
  EXPECT_EQ(files_.Sizes(Op::kRead, "song.m4a"),
            (std::vector<std::size_t>{230}));
}

// The two results must stay apart, because kOtherLayout says something about the file's contents
// and a failed read has shown none of them.
TEST_F(CheckLayoutTest, AFailedReadIsNotTakenForAnotherLayout) {
  // Calls: the open, the seek, the read.
  files_.FailCall(2);
  // Calls are numbered from 0, so 2 is the read. The failure has to be set before Check runs,
  // since the open inside it is counted too.
  EXPECT_EQ(Check(EncoderM4aBytes(1000, 5)), LayoutCheck::kReadFailed);
}

TEST_F(CheckLayoutTest, AFailedSeekIsAFailedRead) {
  // Call 1 is the seek, between the open and the read.
  files_.FailCall(1);
  EXPECT_EQ(Check(EncoderM4aBytes(1000, 5)), LayoutCheck::kReadFailed);
}

// The check is told 1000 bytes and finds 250. In the 230-byte test size and contents agree and the
// layout is judged; here they disagree, so it must not be.
TEST_F(CheckLayoutTest, AFileShorterThanMeasuredIsAFailedRead) {
  // It shrank after it was measured: the head read comes up short.
  EXPECT_EQ(Check(EncoderHead().substr(0, 250), 1000),
            LayoutCheck::kReadFailed);
}

}  // namespace

namespace {

// A file's top-level boxes walked through the file system, to its end.
struct WalkCase {
  const char* what;
  std::string file;
  TopLevelBoxes found;
  // The offset just past the moov, 268 in the encoder's file. It stays known when the cut comes
  // later, in the mdat, and is -1 when the moov itself is cut or the file has no boxes.
  std::int64_t movieEnd;  // -1 for none
};

void PrintTo(const WalkCase& walk, std::ostream* out) { *out << walk.what; }

// The encoder's file cut to its first `kept` bytes, as a rewrite that
// stopped leaves it.
std::string CutTo(const std::string& file, std::size_t kept) {
  // A kept beyond the file's length gives the file unchanged, as substr stops at the end.
  return file.substr(0, kept);
}

// An ID3v1 tag, 128 bytes from "TAG", as a tagger appends it to a file.
std::string Id3v1Tag() {
  // Read as a box header, the letters TAGS would be a size of 1,413,564,243, far past the end of
  // the file. The case with this tag still expects a whole file, so a trailing tag must not pass
  // for a box cut short.
  std::string tag = "TAGSong title that is long enough";
  tag.resize(128, ' ');
  return tag;
}

// The mdat starts at 268, so the cut at 60000 falls well inside it.
const std::string kLong = EncoderM4aBytes(200000, 9);
// 268 bytes: where the moov ends and the next box begins.
const std::size_t kHead = kEncoderHeadBytes;

class WalkTest : public ::testing::TestWithParam<WalkCase> {
 protected:
  TempFolder folder_;
  ScriptedFileSystem files_;
};

// The verdict and the moov's end are checked together, because a file cut in its mdat is short and
// yet has a complete moov.
TEST_P(WalkTest, FindsAFileCutShortByABoxThatRunsPastItsEnd) {
  const WalkCase& walk = GetParam();
  WriteFileBytes("song.m4a", walk.file);
  File* file = files_.OpenForReading("song.m4a");
  ASSERT_NE(file, nullptr);
  // No case expects 0, so a walk that left movieEnd unset would fail the comparison below.
  std::int64_t movieEnd = 0;
  EXPECT_EQ(WalkTopLevelBoxes(files_, file,
                              static_cast<std::int64_t>(walk.file.size()),
                              &movieEnd),
            walk.found);
  EXPECT_EQ(movieEnd, walk.movieEnd);
  files_.Close(file);
}

// Fewer than 8 bytes after the last box are no header: a cut at kHead + 5 counts as whole, while
// kHead + 8 leaves an mdat header whose size runs past the end. With a 64-bit size the header is
// 16 bytes, and a cut at kHead + 12 leaves a size of 1 without the rest, which is cut short. A
// moov cut at 250 has no end to report, hence -1. The last size, 0xFFFFFFFFFFFFFFF0, would be -16
// as a signed number, and must still count as running past the end.
INSTANTIATE_TEST_SUITE_P(
    Files, WalkTest,
    ::testing::Values(
        WalkCase{"the encoders file whole", kLong, TopLevelBoxes::kWhole,
                 static_cast<std::int64_t>(kHead)},
        WalkCase{"cut in its mdat", CutTo(kLong, 60000),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
        WalkCase{"cut one byte short", CutTo(kLong, kLong.size() - 1),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
        WalkCase{"cut in its moov", CutTo(kLong, 250), TopLevelBoxes::kCutShort,
                 -1},
        WalkCase{"cut in the mdat header", CutTo(kLong, kHead + 5),
                 TopLevelBoxes::kWhole, static_cast<std::int64_t>(kHead)},
        WalkCase{"cut right after the mdat header", CutTo(kLong, kHead + 8),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
        WalkCase{"an mdat of size 0, to the end of the file",
                 EncoderHead() + OpenEndedBox("mdat", PatternBytes(5000, 1)),
                 TopLevelBoxes::kWhole, static_cast<std::int64_t>(kHead)},
        WalkCase{"a 64-bit mdat, whole",
                 EncoderHead() + LargeBox("mdat", PatternBytes(5000, 1)),
                 TopLevelBoxes::kWhole, static_cast<std::int64_t>(kHead)},
        WalkCase{"a 64-bit mdat, cut short",
                 CutTo(EncoderHead() + LargeBox("mdat", PatternBytes(5000, 1)),
                       kHead + 3000),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
        WalkCase{"a 64-bit mdat cut inside its header",
                 CutTo(EncoderHead() + LargeBox("mdat", PatternBytes(5000, 1)),
                       kHead + 12),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
        WalkCase{"a tag appended after the last box", kLong + Id3v1Tag(),
                 TopLevelBoxes::kWhole, static_cast<std::int64_t>(kHead)},
        WalkCase{"zeros after the last box", kLong + std::string(100, '\0'),
                 TopLevelBoxes::kWhole, static_cast<std::int64_t>(kHead)},
        WalkCase{"a free box after the mdat, cut short",
                 CutTo(kLong + Box("free", PatternBytes(1000, 2)),
                       kLong.size() + 500),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
        WalkCase{"no ftyp: no box file", PatternBytes(5000, 3),
                 TopLevelBoxes::kWhole, -1},
        WalkCase{"an mdat size past 2^63",
                 EncoderHead() + std::string("\0\0\0\x01mdat", 8) +
                     BigEndian64(0xFFFFFFFFFFFFFFF0u) + PatternBytes(100, 4),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)}),
    CaseName<WalkCase>);

// Guards the cost of the walk: it has to seek from header to header and leave the payloads unread,
// so its time does not grow with the audio.
TEST_F(WalkTest, ReadsOnlyTheHeaderOfEachTopLevelBox) {
  // 4 MiB behind a 64-bit mdat header: three headers, three reads.
  const std::string file =
      EncoderHead() + LargeBox("mdat", PatternBytes(4 << 20, 5));
  WriteFileBytes("song.m4a", file);
  File* opened = files_.OpenForReading("song.m4a");
  ASSERT_NE(opened, nullptr);
  std::int64_t movieEnd = 0;
  EXPECT_EQ(WalkTopLevelBoxes(files_, opened,
                              static_cast<std::int64_t>(file.size()), &movieEnd),
            TopLevelBoxes::kWhole);
  files_.Close(opened);
  // Sixteen bytes hold an 8-byte header and the 64-bit size that may follow it, so a large box
  // needs no second read. The headers are at 0 for ftyp, 28 for moov and 268 for mdat. The mdat
  // reaches the end of the file, which leaves nothing for a fourth read.
  EXPECT_EQ(files_.Sizes(Op::kRead, "song.m4a"),
            (std::vector<std::size_t>{16, 16, 16}));
  EXPECT_EQ(files_.Offsets(Op::kRead, "song.m4a"),
            (std::vector<std::int64_t>{0, 28, static_cast<std::int64_t>(kHead)}));
}

// The read that fails is that of the first box header. A walk that took the missing bytes for the
// end of the file would report kWhole for a file it never saw.
TEST_F(WalkTest, AFailedReadIsNotTakenForAWholeFile) {
  WriteFileBytes("song.m4a", kLong);
  // Calls: the open, the seek, the read.
  files_.FailCall(2);
  // This open is call 0, so the failure set above for call 2 leaves it and the seek alone.
  File* opened = files_.OpenForReading("song.m4a");
  ASSERT_NE(opened, nullptr);
  std::int64_t movieEnd = 0;
  EXPECT_EQ(WalkTopLevelBoxes(files_, opened,
                              static_cast<std::int64_t>(kLong.size()), &movieEnd),
            TopLevelBoxes::kReadFailed);
  files_.Close(opened);
}

}  // namespace
