/*
 * Builds small M4A files in memory, box by box, and pins down the verdicts of three checks on
 * them: whether the head has the encoder's layout, whether the top-level boxes show a file cut
 * short, and whether the sample table points past the end of the file. Most tests are tables of
 * named cases that carry a file's bytes and the expected verdict. Where a check reads for itself,
 * the fixture writes those bytes to song.m4a, opens it through a ScriptedFileSystem and passes the
 * size along. That file system logs its calls and can fail a chosen one, so read sizes, offsets
 * and failures can be tested too. The last part runs the box walk and the sample check side by
 * side on cut copies of a real file.
 */
#include "repair/m4a_layout.h"
#include "repair/sample_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
  // Four bytes go out and four come in, so nothing after the field moves and the enclosing boxes
  // keep their lengths. The string is taken by value, so a shared constant such as kEncoder stays
  // as it was. An offset past the end throws std::out_of_range.
  bytes.replace(offset, 4, BigEndian32(value));
  return bytes;
}

// For the 64-bit size that a large box carries after its type, 8 bytes into the box: a box at 28
// has it at 36, one at 160 has it at 168.
std::string With64At(std::string bytes, std::size_t offset,
                     std::uint64_t value) {
  bytes.replace(offset, 8, BigEndian64(value));
  return bytes;
}

// The box is 8 bytes longer than its payload, so Mdat(3000) placed before a moov pushes that moov
// back by 3008.
std::string Mdat(std::size_t payloadBytes) {
  return Box("mdat", PatternBytes(payloadBytes, 7));
}

// An iods of 16 bytes, where the encoder's is 24.
std::string ShortIodsBox() { return Box("iods", std::string(8, '\0')); }

// The count constructor is needed here: a literal of NUL characters would end at the first of them
// when made into a std::string.
std::string Zeros(std::size_t count) { return std::string(count, '\0'); }

// 100 bytes, 8 of header and a version 0 tkhd of 92. It holds nothing but the tkhd, so it also
// serves as a track without a sample table.
std::string Trak() { return Box("trak", TkhdBox(kSamplesDuration)); }

// The encoder's head, then an mdat.
const std::string kEncoder = EncoderM4aBytes(2000, 3);

// One file and whether the check should take it. In the encoder's file the 28 bytes of ftyp, 8 of
// moov header, 108 of mvhd, 24 of iods and 8 of trak header put the tkhd at 176. The duration of a
// version 0 tkhd is 28 bytes in, hence 204. The cases change one of these parts, or trade bytes
// between them so that 176 still holds.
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

// Checks the case before the code: if an accepted file does not hold kSamplesDuration at 204, the
// test stops there, as a slip in building it would make the verdict mean nothing. Refused files
// skip that step, since some end before 204 or hold other bytes there.
TEST_P(LayoutTest, AcceptsOnlyTheEncodersLayout) {
  const LayoutCase& layout = GetParam();
  const std::string& file = layout.file;
  if (layout.accepted) {
    // The case is built as it claims: the track's duration at 204.
    ASSERT_GE(file.size(), 208u);
    // substr throws when its start is past the end, so the size is checked first; 208 is 204 plus
    // the four bytes compared.
    ASSERT_EQ(file.substr(204, 4), BigEndian32(kSamplesDuration));
  }
  // A file shorter than headBytes gives all it has, which is also how SIZE_MAX comes to mean the
  // whole file. Without the min, the vector below would be filled from past the string's end.
  std::size_t headBytes = std::min(layout.headBytes, file.size());
  // Only the head is handed over: a check that looked further would read
  // past what the repair has read.
  std::vector<unsigned char> head(file.begin(), file.begin() + headBytes);
  // The two sizes do different work: the head's size bounds what may be looked at, the file's size
  // bounds where a box may end. The kEncoder case cut to 250 bytes shows the difference: its boxes
  // are sound within the file, yet the tkhd, which ends at 268, is not fully in hand, so the
  // answer is no.
  EXPECT_EQ(IsEncoderLayout(head.data(), head.size(),
                            static_cast<std::int64_t>(file.size())),
            layout.accepted);
}

// Sizes that must be refused are one step past a limit. The trak at 168 is 100 bytes and its tkhd
// at 176 is 92, so both end at 268, and 101 or 93 runs a byte too far; the moov at 28 is 240
// bytes, so 241 passes the end of the head alone. Accepted variants keep the tkhd at 176 by other
// means: a 16-byte iods from 144 and a 16-byte trak header give 144 + 16 + 16 = 176, and a version
// 1 mvhd, 12 bytes longer, is followed by 12 bytes of free box instead of 24 of iods.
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

// Asks the layout question through the file system. The table above covers the verdicts on bytes
// in memory; here it matters how much is read, from where, and what a failed call turns into.
class CheckLayoutTest : public ::testing::Test {
 protected:
  // fileSize is apart from the bytes written so that a test can claim a size the file does not
  // have. The helper returns a value, and googletest's ASSERT macros need a void function, so a
  // failed open is reported with EXPECT_NE and then left by a plain return.
  LayoutCheck Check(const std::string& file, std::int64_t fileSize) {
    WriteFileBytes("song.m4a", file);
    File* target = files_.OpenForReading("song.m4a").file;
    EXPECT_NE(target, nullptr);
    // Keeps a null File from reaching the check. The expectation above has already failed the
    // test, whatever the caller makes of this value.
    if (target == nullptr) return LayoutCheck::kReadFailed;
    LayoutCheck check = CheckEncoderLayout(FileOf(files_, target), fileSize, buffer_);
    // Closed within each call, because a test may call Check twice, and the second call writes
    // song.m4a anew.
    files_.Close(target);
    return check;
  }
  // The ordinary case, where the size passed is the size written.
  LayoutCheck Check(const std::string& file) {
    return Check(file, static_cast<std::int64_t>(file.size()));
  }

  // Members are destroyed in reverse order, so the folder is the last of the three to go, after
  // the file system object that worked with files in it.
  TempFolder folder_;
  ScriptedFileSystem files_;
  CopyBuffer buffer_;
};

// The file is far longer than its head, so reading all of it, or reading twice, would show in the
// log.
TEST_F(CheckLayoutTest, ReadsTheHeadOnceFromTheStart) {
  std::string file = EncoderM4aBytes(100000, 4);
  EXPECT_EQ(Check(file), LayoutCheck::kEncoderLayout);
  // The whole list is compared, so a single entry proves both the size of the read and that there
  // was no second one.
  EXPECT_EQ(files_.Sizes(Op::kRead, "song.m4a"),
            (std::vector<std::size_t>{kLayoutHeadBytes}));
  EXPECT_EQ(files_.Offsets(Op::kRead, "song.m4a"),
            (std::vector<std::int64_t>{0}));
}

// The first file is pattern bytes, the second the encoder's head with one byte changed. Byte 184
// is the version of the tkhd at 176; version 1 has 64-bit times, which moves the duration from 204
// to 212.
TEST_F(CheckLayoutTest, RefusesAnotherLayout) {
  EXPECT_EQ(Check(PatternBytes(5000, 2)), LayoutCheck::kOtherLayout);
  EXPECT_EQ(Check(With32At(EncoderHead(), 176 + 8, 0x01000000)),
            LayoutCheck::kOtherLayout);
}

// 230 lies inside the tkhd, which runs from 176 to 268. The read has to be trimmed to the file's
// size: asking for the full head would come back short, and a short read counts as a failure, not
// as another layout.
TEST_F(CheckLayoutTest, ReadsNoMoreThanAShortFileHolds) {
  EXPECT_EQ(Check(EncoderHead().substr(0, 230)), LayoutCheck::kOtherLayout);
  EXPECT_EQ(files_.Sizes(Op::kRead, "song.m4a"),
            (std::vector<std::size_t>{230}));
}

// Nothing was learned about the file, so the verdict must not be one about its layout.
TEST_F(CheckLayoutTest, AFailedReadIsNotTakenForAnotherLayout) {
  // Calls: the open, the seek, the read.
  files_.FailCall(2);
  // The bytes are the encoder's own, so kReadFailed can come from the failed call alone.
  EXPECT_EQ(Check(EncoderM4aBytes(1000, 5)), LayoutCheck::kReadFailed);
}

// Call 1 is the seek before the read. Were its failure passed over, the read would go on from an
// unknown position and its bytes would be judged as the head.
TEST_F(CheckLayoutTest, AFailedSeekIsAFailedRead) {
  files_.FailCall(1);
  EXPECT_EQ(Check(EncoderM4aBytes(1000, 5)), LayoutCheck::kReadFailed);
}

// With 1000 given as the size, the check asks for more than the 250 bytes there are. The size
// passed, not the file's real end, decides how much is expected.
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
  // Whatever the case does to the file, the walk is given the true length of these bytes as its
  // size.
  std::string file;
  // kWhole is also the answer for a file the walk does not judge, such as one that does not start
  // with an ftyp or one with more boxes than it will read.
  TopLevelBoxes found;
  // The offset just past the moov: 28 + 240 = 268 for the encoder's head, and 28 + 3008 + 240 =
  // 3276 where an mdat with 3000 bytes of data comes first. A file cut after its moov still has
  // one; a file cut inside the moov, or without one, has none.
  std::int64_t movieEnd;  // -1 for none
};

void PrintTo(const WalkCase& walk, std::ostream* out) { *out << walk.what; }

// The encoder's file cut to its first `kept` bytes, as a rewrite that
// stopped leaves it.
std::string CutTo(const std::string& file, std::size_t kept) {
  // The sizes in the box headers stay as they were, and that mismatch with the new length is what
  // the walk has to notice.
  return file.substr(0, kept);
}

// An ID3v1 tag, 128 bytes from "TAG", as a tagger appends it to a file.
std::string Id3v1Tag() {
  // Read as a box header, the first four bytes, "TAGS", would be a size of 1,413,564,243 and the
  // next four, "ong ", a type. Such a box runs far past the end, yet a file with this tag after
  // its mdat must be called whole.
  std::string tag = "TAGSong title that is long enough";
  // The text is 33 characters; resize pads it with spaces to the tag's fixed 128 bytes.
  tag.resize(128, ' ');
  return tag;
}

// Long enough that a cut at 60,000 bytes falls well inside the mdat's data, far from any header.
const std::string kLong = EncoderM4aBytes(200000, 9);
// Both the end of the moov and, in the encoder's order, the first byte of the mdat, so kHead + n
// is a cut n bytes into the mdat.
const std::size_t kHead = kEncoderHeadBytes;

// Serves the table through TEST_P and the single tests further down through TEST_F. The latter
// have no parameter, so they must not call GetParam().
class WalkTest : public ::testing::TestWithParam<WalkCase> {
 protected:
  TempFolder folder_;
  ScriptedFileSystem files_;
};

// Checks the verdict and the end of the moov together, since a file found cut short must still
// report where its moov ended if that was whole.
TEST_P(WalkTest, FindsAFileCutShortByABoxThatRunsPastItsEnd) {
  const WalkCase& walk = GetParam();
  WriteFileBytes("song.m4a", walk.file);
  File* file = files_.OpenForReading("song.m4a").file;
  ASSERT_NE(file, nullptr);
  // Starts as 0, which no case expects, so the walk has to write the value itself, even when it is
  // the -1 for no moov.
  std::int64_t movieEnd = 0;
  EXPECT_EQ(WalkTopLevelBoxes(FileOf(files_, file),
                              static_cast<std::int64_t>(walk.file.size()),
                              &movieEnd),
            walk.found);
  EXPECT_EQ(movieEnd, walk.movieEnd);
  files_.Close(file);
}

// The cases pair up around a few rules. A box that runs past the end means a cut, but a tag, zeros
// or fewer than 8 bytes after a whole mdat do not. An mdat of size 0 ends wherever the file does,
// so the walk cannot find a cut in it. A file with an ftyp and a moov but no mdat counts as cut,
// whatever else follows the moov. An mdat whose size is below its own header, or past 2^63, is cut
// short too and must not upset the position arithmetic.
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
        // Every cut inside an mdat header is CutsInsideTheMdatHeader's.
        WalkCase{"cut where the mdat begins", CutTo(kLong, kHead),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
        WalkCase{"cut in the mdat header", CutTo(kLong, kHead + 5),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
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
        WalkCase{"fewer than 8 bytes after the mdat", kLong + Zeros(7),
                 TopLevelBoxes::kWhole, static_cast<std::int64_t>(kHead)},
        WalkCase{"an mdat before the moov",
                 FtypBox() + Mdat(3000) + EncoderHead().substr(28),
                 TopLevelBoxes::kWhole,
                 static_cast<std::int64_t>(kHead + 3008)},
        // The encoder always writes an mdat: a file without one lost it.
        WalkCase{"a tag after the moov, no mdat", EncoderHead() + Id3v1Tag(),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
        WalkCase{"zeros after the moov, no mdat", EncoderHead() + Zeros(100),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
        WalkCase{"a free box after the moov, no mdat",
                 EncoderHead() + Box("free", Zeros(8)),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
        WalkCase{"an mdat smaller than its header",
                 EncoderHead() + BigEndian32(4) + "mdat" + Zeros(100),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)},
        WalkCase{"the ftyp alone", FtypBox(), TopLevelBoxes::kCutShort, -1},
        // Past the walk's bound nothing is judged, an mdat or not.
        WalkCase{"more boxes than the walk reads, no mdat",
                 EncoderHead() +
                     [] {
                       // 1100 empty free boxes of 8 bytes each, enough to pass the walk's bound. A
                       // single free box after the moov, as in a case above, is still judged, and
                       // there the lack of an mdat means a cut.
                       std::string boxes;
                       for (int i = 0; i < 1100; ++i) boxes += Box("free", "");
                       return boxes;
                     }(),
                 TopLevelBoxes::kWhole, static_cast<std::int64_t>(kHead)},
        WalkCase{"no ftyp: no box file", PatternBytes(5000, 3),
                 TopLevelBoxes::kWhole, -1},
        WalkCase{"no ftyp, an mdat cut in its header",
                 kLong.substr(28, kHead - 28 + 5), TopLevelBoxes::kWhole, -1},
        WalkCase{"an mdat size past 2^63",
                 EncoderHead() + std::string("\0\0\0\x01mdat", 8) +
                     BigEndian64(0xFFFFFFFFFFFFFFF0u) + PatternBytes(100, 4),
                 TopLevelBoxes::kCutShort, static_cast<std::int64_t>(kHead)}),
    CaseName<WalkCase>);

TEST_F(WalkTest, CutsInsideTheMdatHeader) {
  // A cut at the mdat's first byte, or anywhere before its data, leaves a
  // file with no audio, whichever size form its header has.
  for (const std::string& mdat : {Box("mdat", PatternBytes(3000, 6)),
                                  LargeBox("mdat", PatternBytes(3000, 6))}) {
    // What is left after the 3000 bytes of data: 8 for the compact form, 16 for the one with a
    // 64-bit size.
    const std::size_t headerBytes = mdat.size() - 3000;
    // From 0, the bare head, to one byte less than the header, so 8 files for the first form and
    // 16 for the second. A complete header with no data is a case in the table.
    for (std::size_t kept = 0; kept < headerBytes; ++kept) {
      // The same expectations run 24 times; the trace tells which cut failed.
      SCOPED_TRACE(std::to_string(kept) + " of " + std::to_string(headerBytes) +
                   " header bytes kept");
      const std::string file = EncoderHead() + mdat.substr(0, kept);
      WriteFileBytes("song.m4a", file);
      File* opened = files_.OpenForReading("song.m4a").file;
      ASSERT_NE(opened, nullptr);
      // Set back to 0 each time, so a value left by the previous cut cannot pass for this one's.
      std::int64_t movieEnd = 0;
      EXPECT_EQ(
          WalkTopLevelBoxes(FileOf(files_, opened),
                            static_cast<std::int64_t>(file.size()), &movieEnd),
          TopLevelBoxes::kCutShort);
      // The moov is whole in each of these files, so its end is reported although the verdict is a
      // cut.
      EXPECT_EQ(movieEnd, static_cast<std::int64_t>(kHead));
      // Closed before the next round writes song.m4a again.
      files_.Close(opened);
    }
  }
}

// Guards the cost of the walk: it has to step over a box by its size and not read through its
// data, which for audio is nearly the whole file.
TEST_F(WalkTest, ReadsOnlyTheHeaderOfEachTopLevelBox) {
  // 4 MiB behind a 64-bit mdat header: three headers, three reads.
  const std::string file =
      EncoderHead() + LargeBox("mdat", PatternBytes(4 << 20, 5));
  WriteFileBytes("song.m4a", file);
  File* opened = files_.OpenForReading("song.m4a").file;
  ASSERT_NE(opened, nullptr);
  std::int64_t movieEnd = 0;
  EXPECT_EQ(WalkTopLevelBoxes(FileOf(files_, opened),
                              static_cast<std::int64_t>(file.size()), &movieEnd),
            TopLevelBoxes::kWhole);
  files_.Close(opened);
  // Each read is 16 bytes, enough for a size, a type and a 64-bit size, so a large box needs no
  // second read. There is no fourth read at the end of the file.
  EXPECT_EQ(files_.Sizes(Op::kRead, "song.m4a"),
            (std::vector<std::size_t>{16, 16, 16}));
  // The ftyp at 0, the moov at 28 and the mdat at 268: each offset is the previous one plus that
  // box's size.
  EXPECT_EQ(files_.Offsets(Op::kRead, "song.m4a"),
            (std::vector<std::int64_t>{0, 28, static_cast<std::int64_t>(kHead)}));
}

// kLong is whole, so a walk that took a failed read for the end of the file would answer kWhole
// here. The open is call 0 and succeeds, so the failure lands on the first header read.
TEST_F(WalkTest, AFailedReadIsNotTakenForAWholeFile) {
  WriteFileBytes("song.m4a", kLong);
  // Calls: the open, the seek, the read.
  files_.FailCall(2);
  File* opened = files_.OpenForReading("song.m4a").file;
  ASSERT_NE(opened, nullptr);
  std::int64_t movieEnd = 0;
  EXPECT_EQ(WalkTopLevelBoxes(FileOf(files_, opened),
                              static_cast<std::int64_t>(kLong.size()), &movieEnd),
            TopLevelBoxes::kReadFailed);
  files_.Close(opened);
}

}  // namespace

namespace {

// How a sample file's mdat gives its size.
enum class MdatForm { kCompact, kLarge, kOpenEnded };

// ftyp, a moov of an mvhd and the traks, and an mdat holding data. The
// traks are built for where the mdat's data starts, so that their chunk
// offsets can count from there; their size may not depend on it.
std::string SampleFile(const std::function<std::string(std::uint64_t)>& traks,
                       const std::string& data,
                       MdatForm form = MdatForm::kCompact) {
  // A compact header is a 32-bit size and a type; the large form adds a 64-bit size. The
  // open-ended form has the compact header with a size of 0.
  const std::size_t mdatHeaderBytes = form == MdatForm::kLarge ? 16 : 8;
  // Called twice, once to measure and once for good, because the chunk offsets inside the moov
  // depend on where the data starts, and that depends on the moov's length.
  auto head = [&](std::uint64_t dataStart) {
    return FtypBox() + Box("moov", MvhdBox(1000) + traks(dataStart));
  };
  // The offsets built from 0 are wrong but take as many bytes as the right ones, so the length is
  // already final. A traks function whose output grew with its argument would break this.
  const std::uint64_t dataStart = head(0).size() + mdatHeaderBytes;
  const std::string mdat = form == MdatForm::kCompact ? Box("mdat", data)
                           : form == MdatForm::kLarge
                               ? LargeBox("mdat", data)
                               : OpenEndedBox("mdat", data);
  // The second call gets the real start, so an offset of 300 within the data is written as
  // dataStart + 300.
  return head(dataStart) + mdat;
}

// stco holds 32-bit offsets, so the sum is narrowed here and has to stay below 4 GiB. Cases that
// need more pass 64-bit values to Co64Box directly.
std::uint32_t At(std::uint64_t dataStart, std::uint64_t offset) {
  return static_cast<std::uint32_t>(dataStart + offset);
}

// Three chunks: 3, 3 and 2 samples, the last two samples of 7 and 9 bytes,
// so that taking the wrong samples for the last chunk gives another end.
const std::vector<std::uint32_t> kRunSizes = {100, 100, 100, 100,
                                              100, 100, 7,   9};
// Each run gives its first chunk and the samples in each of its chunks, and lasts until the next
// run starts: {1, 3} covers chunks 1 and 2, {3, 2} covers chunk 3. That makes 3 + 3 + 2 = 8
// samples, the number of sizes above.
const std::vector<ChunkRun> kRuns = {{1, 3}, {3, 2}};
// Chunks 1 and 2 take 300 bytes each and the last one 7 + 9. Taking the first two sizes for the
// last chunk would give 800 instead.
const std::size_t kRunBytes = 616;

// The sizes and the three chunk offsets are fixed; a case passes other runs to contradict them.
std::string RunsTrak(std::uint64_t at,
                     const std::vector<ChunkRun>& runs = kRuns) {
  return TrakWithSamples(StszBox(kRunSizes) + StscBox(runs) +
                         StcoBox({At(at, 0), At(at, 300), At(at, 600)}));
}

// Ten samples of 200 bytes in two chunks of five.
std::string UniformTrak(std::uint64_t at) {
  // One run covers both chunks, as no later run ends it. The second chunk starts at 1000 and holds
  // 5 x 200 bytes, so the data ends at 2000.
  return TrakWithSamples(UniformStszBox(200, 10) + StscBox({{1, 5}}) +
                         StcoBox({At(at, 0), At(at, 1000)}));
}

// One chunk of a single sample of `bytes` at `offset` into the data.
std::string OneSampleTrak(std::uint64_t at, std::uint64_t offset,
                          std::uint32_t bytes) {
  // The track's data ends at offset + bytes, which lets a case with two tracks choose which of
  // them reaches further.
  return TrakWithSamples(StszBox({bytes}) + StscBox({{1, 1}}) +
                         StcoBox({At(at, offset)}));
}

// So many samples that their sizes are read in several pieces, in one
// chunk; and so many chunks, each of its own run, that the runs are too.
// Sizes and runs vary, so that a piece read twice or skipped shows.
constexpr std::uint32_t kManySamples = 25000;
std::vector<std::uint32_t> ManySizes() {
  std::vector<std::uint32_t> sizes;
  // The sizes go 1, 2, 3, 4, 5 and start over, so every group of five adds up to 15.
  for (std::uint32_t i = 0; i < kManySamples; ++i) sizes.push_back(1 + i % 5);
  return sizes;
}
// 5000 groups of five samples, 75,000 bytes in all.
const std::size_t kManySizesBytes = 25000 / 5 * 15;

// Every chunk differs in its sample count from the one before, so no two neighbours could share a
// run and the table really needs 5000 of them.
constexpr std::uint32_t kManyChunks = 5000;
// Chunk c (from 1) holds 1 + c % 2 samples of 1 byte, the last one 2000.
std::string ManyRunsTrak(std::uint64_t at) {
  std::vector<ChunkRun> runs;
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> sizes;
  std::uint64_t offset = 0;
  for (std::uint32_t chunk = 1; chunk <= kManyChunks; ++chunk) {
    // Odd chunks hold 2 samples and even ones 1, so the first chunks start at 0, 2, 3 and 5.
    const std::uint32_t samples = 1 + chunk % 2;
    runs.push_back({chunk, samples});
    offsets.push_back(At(at, offset));
    for (std::uint32_t i = 0; i < samples; ++i) sizes.push_back(1);
    // Samples are 1 byte here, so the count is also the number of bytes. The last sample is
    // enlarged after the loop, when no later offset depends on it.
    offset += samples;
  }
  // Chunk 5000 is even, so it holds this one sample. It starts at 7499 and now ends at 9499;
  // picking any other sample for it would end the data at 7500.
  sizes.back() = 2000;
  return TrakWithSamples(StszBox(sizes) + StscBox(runs) + StcoBox(offsets));
}
// 2500 chunks of 1 sample, 2500 of 2, and 1999 bytes more in the last.
const std::size_t kManyRunsBytes = 2500 * 1 + 2500 * 2 + 1999;

struct SampleCase {
  const char* what;
  std::string file;
  // Three answers matter here: the samples fit, they reach past the end, or the table is absent or
  // contradicts itself and so says nothing either way. A failed read is tested apart from the
  // table.
  SampleData found;
};

void PrintTo(const SampleCase& sample, std::ostream* out) {
  *out << sample.what;
}

class SampleDataTest : public ::testing::TestWithParam<SampleCase> {
 protected:
  // The file is written, opened, checked and closed in one go, with its true length as the size.
  // As in CheckLayoutTest, the value returned rules out ASSERT, so a failed open ends in
  // kReadFailed.
  SampleData Check(const std::string& file) {
    WriteFileBytes("song.m4a", file);
    File* opened = files_.OpenForReading("song.m4a").file;
    EXPECT_NE(opened, nullptr);
    if (opened == nullptr) return SampleData::kReadFailed;
    SampleData found = CheckSampleData(FileOf(files_, opened), static_cast<std::int64_t>(file.size()), buffer_);
    files_.Close(opened);
    return found;
  }

  TempFolder folder_;
  ScriptedFileSystem files_;
  // The check reads its tables through this buffer, and its size is the limit the test sets for a
  // single read.
  CopyBuffer buffer_;
};

TEST_P(SampleDataTest, FindsSamplesPastTheEndOfTheFile) {
  // Check comes first because the loop below looks at the reads it logged.
  EXPECT_EQ(Check(GetParam().file), GetParam().found);
  // Every read is of a few header bytes or of a piece through the buffer.
  for (std::size_t size : files_.Sizes(Op::kRead, "song.m4a")) {
    // A table longer than the buffer must therefore come in several reads, whatever count the file
    // claims.
    EXPECT_LE(size, sizeof(CopyBuffer));
  }
}

// A file cut short by `bytes`, its boxes left as they said.
std::string Short(const std::string& file, std::size_t bytes) {
  // Takes bytes from the end alone, so the moov and its offsets stay as built. Asking for more
  // than the file holds would make the subtraction wrap and give the whole file back.
  return file.substr(0, file.size() - bytes);
}

// Most tables come with data that ends exactly where the last sample does and with data a byte
// less, which fixes the limit from both sides. Cases that expect kNoTable use a file a byte short
// wherever the rest of the table would still give an end, so code that overlooked the fault in the
// table would answer kPastEnd and fail.
INSTANTIATE_TEST_SUITE_P(
    Tables, SampleDataTest,
    ::testing::Values(
        SampleCase{"several runs, whole",
                   SampleFile([](std::uint64_t at) { return RunsTrak(at); },
                              PatternBytes(kRunBytes, 1)),
                   SampleData::kWithinFile},
        SampleCase{"several runs, data after the last sample",
                   SampleFile([](std::uint64_t at) { return RunsTrak(at); },
                              PatternBytes(kRunBytes + 100, 1)),
                   SampleData::kWithinFile},
        // The mdat box is whole; the samples it should hold are not.
        SampleCase{"several runs, the mdat a byte short of the last sample",
                   SampleFile([](std::uint64_t at) { return RunsTrak(at); },
                              PatternBytes(kRunBytes - 1, 1)),
                   SampleData::kPastEnd},
        SampleCase{"one size for all, whole",
                   SampleFile([](std::uint64_t at) { return UniformTrak(at); },
                              PatternBytes(2000, 2)),
                   SampleData::kWithinFile},
        SampleCase{"one size for all, a byte short",
                   SampleFile([](std::uint64_t at) { return UniformTrak(at); },
                              PatternBytes(1999, 2)),
                   SampleData::kPastEnd},
        SampleCase{"co64, whole",
                   SampleFile(
                       [](std::uint64_t at) {
                         // The same three chunks as RunsTrak, with 64-bit offsets that are not
                         // narrowed by At.
                         return TrakWithSamples(
                             StszBox(kRunSizes) + StscBox(kRuns) +
                             Co64Box({at, at + 300, at + 600}));
                       },
                       PatternBytes(kRunBytes, 3), MdatForm::kLarge),
                   SampleData::kWithinFile},
        SampleCase{"co64, a 64 bit mdat cut short",
                   Short(SampleFile(
                             [](std::uint64_t at) {
                               // The table still says the data ends at 616 while 615 bytes are
                               // left; the mdat's own 64-bit size is not changed by the cut
                               // either.
                               return TrakWithSamples(
                                   StszBox(kRunSizes) + StscBox(kRuns) +
                                   Co64Box({at, at + 300, at + 600}));
                             },
                             PatternBytes(kRunBytes, 3), MdatForm::kLarge),
                         1),
                   SampleData::kPastEnd},
        SampleCase{"co64, the last chunk past 4 GiB",
                   SampleFile(
                       [](std::uint64_t at) {
                         // The last chunk is exactly 4 GiB past the data's start. If the upper 32
                         // bits were dropped it would seem to start at the data's first byte and
                         // its 16 bytes would fit, so this shows that the offset is kept whole.
                         return TrakWithSamples(
                             StszBox(kRunSizes) + StscBox(kRuns) +
                             Co64Box({at, at + 300, 0x100000000u + at}));
                       },
                       PatternBytes(kRunBytes, 3), MdatForm::kLarge),
                   SampleData::kPastEnd},
        SampleCase{"an mdat of size 0, whole",
                   SampleFile([](std::uint64_t at) { return RunsTrak(at); },
                              PatternBytes(kRunBytes, 4), MdatForm::kOpenEnded),
                   SampleData::kWithinFile},
        // Its boxes cannot tell: it runs to whatever end there is.
        SampleCase{
            "an mdat of size 0, cut short",
            SampleFile([](std::uint64_t at) { return RunsTrak(at); },
                       PatternBytes(kRunBytes - 300, 4), MdatForm::kOpenEnded),
            SampleData::kPastEnd},
        SampleCase{"many sizes read in pieces, whole",
                   SampleFile(
                       [](std::uint64_t at) {
                         // All samples are in one chunk, so its end is known only once all 25,000
                         // sizes are added up. A piece read twice or skipped changes the sum from
                         // 75,000.
                         return TrakWithSamples(StszBox(ManySizes()) +
                                                StscBox({{1, kManySamples}}) +
                                                StcoBox({At(at, 0)}));
                       },
                       PatternBytes(kManySizesBytes, 5)),
                   SampleData::kWithinFile},
        SampleCase{"many sizes read in pieces, a byte short",
                   SampleFile(
                       [](std::uint64_t at) {
                         return TrakWithSamples(StszBox(ManySizes()) +
                                                StscBox({{1, kManySamples}}) +
                                                StcoBox({At(at, 0)}));
                       },
                       PatternBytes(kManySizesBytes - 1, 5)),
                   SampleData::kPastEnd},
        SampleCase{"many runs read in pieces, whole",
                   SampleFile([](std::uint64_t at) { return ManyRunsTrak(at); },
                              PatternBytes(kManyRunsBytes, 6)),
                   SampleData::kWithinFile},
        SampleCase{"many runs read in pieces, a byte short",
                   SampleFile([](std::uint64_t at) { return ManyRunsTrak(at); },
                              PatternBytes(kManyRunsBytes - 1, 6)),
                   SampleData::kPastEnd},
        SampleCase{"two tracks, both within",
                   SampleFile(
                       [](std::uint64_t at) {
                         // The tracks lie one after the other, 0 to 100 and 100 to 150, and fill
                         // the data exactly.
                         return OneSampleTrak(at, 0, 100) +
                                OneSampleTrak(at, 100, 50);
                       },
                       PatternBytes(150, 7)),
                   SampleData::kWithinFile},
        SampleCase{"two tracks, the second past the end",
                   SampleFile(
                       [](std::uint64_t at) {
                         // The first track fits in the 149 bytes, so an answer given after one
                         // track would be wrong.
                         return OneSampleTrak(at, 0, 100) +
                                OneSampleTrak(at, 100, 50);
                       },
                       PatternBytes(149, 7)),
                   SampleData::kPastEnd},
        SampleCase{"two tracks, the first past the end",
                   SampleFile(
                       [](std::uint64_t at) {
                         // Now the first track is the one that ends at 150, and the second, ending
                         // at 50, fits. The good result of a later track must not replace the bad
                         // one before it.
                         return OneSampleTrak(at, 50, 100) +
                                OneSampleTrak(at, 0, 50);
                       },
                       PatternBytes(149, 7)),
                   SampleData::kPastEnd},
        SampleCase{"a track without a table, then one past the end",
                   SampleFile(
                       [](std::uint64_t at) {
                         // A track with no table is passed over and the next one still counts: it
                         // needs 100 bytes and 99 are there.
                         return Trak() + OneSampleTrak(at, 0, 100);
                       },
                       PatternBytes(99, 7)),
                   SampleData::kPastEnd},
        // Missing or empty tables, each in a file a byte short of what the
        // rest of the table says.
        SampleCase{"the encoders head: a trak of a tkhd alone",
                   EncoderHead() + Mdat(100), SampleData::kNoTable},
        SampleCase{"no moov", FtypBox() + Mdat(100), SampleData::kNoTable},
        SampleCase{
            "a moov cut short",
            Short(SampleFile([](std::uint64_t at) { return RunsTrak(at); }, ""),
                  9),
            SampleData::kNoTable},
        SampleCase{"no stsz",
                   SampleFile(
                       [](std::uint64_t at) {
                         // Without sizes the chunks have a start but no length, so there is no end
                         // to compare.
                         return TrakWithSamples(
                             StscBox(kRuns) +
                             StcoBox({At(at, 0), At(at, 300), At(at, 600)}));
                       },
                       PatternBytes(kRunBytes - 1, 8)),
                   SampleData::kNoTable},
        SampleCase{"no stsc",
                   SampleFile(
                       [](std::uint64_t at) {
                         return TrakWithSamples(
                             StszBox(kRunSizes) +
                             StcoBox({At(at, 0), At(at, 300), At(at, 600)}));
                       },
                       PatternBytes(kRunBytes - 1, 8)),
                   SampleData::kNoTable},
        SampleCase{"no chunk offsets",
                   SampleFile(
                       [](std::uint64_t) {
                         // The start of the data goes unused, as there are no chunk offsets to
                         // place.
                         return TrakWithSamples(StszBox(kRunSizes) +
                                                StscBox(kRuns));
                       },
                       PatternBytes(kRunBytes - 1, 8)),
                   SampleData::kNoTable},
        SampleCase{"no samples in stsz",
                   SampleFile(
                       [](std::uint64_t at) {
                         // stsz gives a size for all samples but a count of 0. Going by the size
                         // and the chunks alone would find an end at 2000, a byte past this file.
                         return TrakWithSamples(
                             UniformStszBox(200, 0) + StscBox({{1, 5}}) +
                             StcoBox({At(at, 0), At(at, 1000)}));
                       },
                       PatternBytes(1999, 8)),
                   SampleData::kNoTable},
        SampleCase{"no runs in stsc",
                   SampleFile(
                       [](std::uint64_t at) {
                         // Without runs nothing says how many of the ten samples a chunk holds.
                         return TrakWithSamples(
                             UniformStszBox(200, 10) + StscBox({}) +
                             StcoBox({At(at, 0), At(at, 1000)}));
                       },
                       PatternBytes(1999, 8)),
                   SampleData::kNoTable},
        SampleCase{"no chunks in stco",
                   SampleFile(
                       [](std::uint64_t) {
                         // Sizes and runs are there, but no chunk to apply them to.
                         return TrakWithSamples(UniformStszBox(200, 10) +
                                                StscBox({{1, 5}}) +
                                                StcoBox({}));
                       },
                       PatternBytes(1999, 8)),
                   SampleData::kNoTable},
        // Tables that contradict themselves say nothing, even of a file a
        // byte short of what a reading of them would give.
        SampleCase{"a run from chunk 0",
                   SampleFile(
                       [](std::uint64_t at) {
                         // Chunks are numbered from 1, so no run can start at 0.
                         return RunsTrak(at, {{0, 3}, {3, 2}});
                       },
                       PatternBytes(kRunBytes - 1, 9)),
                   SampleData::kNoTable},
        SampleCase{"a first run from chunk 2",
                   SampleFile(
                       [](std::uint64_t at) {
                         // Chunk 1 would belong to no run, and its samples could not be counted.
                         return RunsTrak(at, {{2, 3}, {3, 2}});
                       },
                       PatternBytes(kRunBytes - 1, 9)),
                   SampleData::kNoTable},
        SampleCase{"runs going back",
                   SampleFile(
                       [](std::uint64_t at) {
                         // The first chunks of the runs have to rise; from 3 back to 2 the length
                         // of a run would come out negative.
                         return RunsTrak(at, {{1, 3}, {3, 2}, {2, 3}});
                       },
                       PatternBytes(kRunBytes - 1, 9)),
                   SampleData::kNoTable},
        SampleCase{"two runs from one chunk",
                   SampleFile(
                       [](std::uint64_t at) {
                         // Equal first chunks are refused as well: the first of the two runs would
                         // cover no chunk. Skipping it would give the usual 8 samples, so the
                         // count alone would not show this.
                         return RunsTrak(at, {{1, 3}, {1, 3}, {3, 2}});
                       },
                       PatternBytes(kRunBytes - 1, 9)),
                   SampleData::kNoTable},
        SampleCase{"a run past the last chunk",
                   SampleFile(
                       [](std::uint64_t at) {
                         // stco lists three chunks, so a run from chunk 4 has nothing to describe.
                         return RunsTrak(at, {{1, 3}, {3, 2}, {4, 2}});
                       },
                       PatternBytes(kRunBytes - 1, 9)),
                   SampleData::kNoTable},
        SampleCase{"a run of chunks without samples",
                   SampleFile(
                       [](std::uint64_t at) {
                         // 3 + 0 + 5 makes the 8 samples of stsz, so the totals agree and it is
                         // the empty run itself that has to be refused.
                         return RunsTrak(at, {{1, 3}, {2, 0}, {3, 5}});
                       },
                       PatternBytes(kRunBytes - 1, 9)),
                   SampleData::kNoTable},
        SampleCase{"the chunks hold more samples than stsz",
                   SampleFile(
                       [](std::uint64_t at) {
                         // Three chunks of 3 are 9 samples, one more than stsz has sizes for.
                         return RunsTrak(at, {{1, 3}});
                       },
                       PatternBytes(kRunBytes - 1, 9)),
                   SampleData::kNoTable},
        SampleCase{"the chunks hold fewer samples than stsz",
                   SampleFile(
                       [](std::uint64_t at) {
                         // 3 + 3 + 1 is 7, which leaves the eighth size without a chunk.
                         return RunsTrak(at, {{1, 3}, {3, 1}});
                       },
                       PatternBytes(kRunBytes - 1, 9)),
                   SampleData::kNoTable},
        // A count's 32 bits, after the 8-byte header and version and flags
        // (and stsz's sample size).
        SampleCase{"stsz counts more sizes than it holds",
                   SampleFile(
                       [](std::uint64_t at) {
                         // The run is changed to match: 3 chunks of 3 are the 9 samples now
                         // claimed. The tables agree with each other, and what shows the fault is
                         // that the box has room for 8 sizes.
                         return TrakWithSamples(
                             With32At(StszBox(kRunSizes), 16, 9) +
                             StscBox({{1, 3}}) +
                             StcoBox({At(at, 0), At(at, 300), At(at, 600)}));
                       },
                       PatternBytes(kRunBytes - 1, 9)),
                   SampleData::kNoTable},
        SampleCase{"stsc counts more runs than it holds",
                   SampleFile(
                       [](std::uint64_t at) {
                         // The count says 3 where the box holds 2 runs; reading a third would take
                         // the bytes of the box that follows.
                         return TrakWithSamples(
                             StszBox(kRunSizes) +
                             With32At(StscBox(kRuns), 12, 3) +
                             StcoBox({At(at, 0), At(at, 300), At(at, 600)}));
                       },
                       PatternBytes(kRunBytes - 1, 9)),
                   SampleData::kNoTable},
        SampleCase{"stco counts more chunks than it holds",
                   SampleFile(
                       [](std::uint64_t at) {
                         // The largest count there is. In 32 bits, 16 bytes of header plus 4 for
                         // each entry would wrap around to 12 and seem to fit, so the comparison
                         // must not be made in that width.
                         return TrakWithSamples(
                             StszBox(kRunSizes) + StscBox(kRuns) +
                             With32At(
                                 StcoBox({At(at, 0), At(at, 300), At(at, 600)}),
                                 12, 0xFFFFFFFFu));
                       },
                       PatternBytes(kRunBytes - 1, 9)),
                   SampleData::kNoTable},
        SampleCase{"an offset and size that overflow 64 bits",
                   SampleFile(
                       [](std::uint64_t at) {
                         // The second chunk starts 256 bytes below 2^64 and holds 1000 bytes, so
                         // the sum would wrap to 744 and look like a place inside the file.
                         return TrakWithSamples(
                             UniformStszBox(200, 10) + StscBox({{1, 5}}) +
                             Co64Box({at, 0xFFFFFFFFFFFFFF00u}));
                       },
                       PatternBytes(1999, 9)),
                   SampleData::kNoTable},
        SampleCase{"stsz of version 1",
                   SampleFile(
                       [](std::uint64_t at) {
                         // The 32 bits at 8, right after the box header, are version and flags.
                         // The rest of the table is that of UniformTrak, which in a file this long
                         // would be kPastEnd.
                         return TrakWithSamples(
                             With32At(UniformStszBox(200, 10), 8, 0x01000000) +
                             StscBox({{1, 5}}) +
                             StcoBox({At(at, 0), At(at, 1000)}));
                       },
                       PatternBytes(1999, 9)),
                   SampleData::kNoTable},
        // Its offsets are into another file.
        SampleCase{"data in another file",
                   SampleFile(
                       [](std::uint64_t at) {
                         // The tables and the data are those of the uniform case a byte short,
                         // which is kPastEnd; the last argument, 0, is the difference that makes
                         // it kNoTable.
                         return TrakWithSamples(
                             UniformStszBox(200, 10) + StscBox({{1, 5}}) +
                                 StcoBox({At(at, 0), At(at, 1000)}),
                             0);
                       },
                       PatternBytes(1999, 9)),
                   SampleData::kNoTable}),
    CaseName<SampleCase>);

// Fails each call between the open and the close in turn, one for each pass. Whichever read or
// seek it is, the answer has to be kReadFailed and not a verdict from what had been read up to
// then.
TEST_F(SampleDataTest, AFailedSeekOrReadAnywhereIsAFailedRead) {
  // Two tracks, the second's runs and sizes read in several pieces.
  const std::string file = SampleFile(
      [](std::uint64_t at) {
        // The second track's data begins after the 10 bytes of the first, so its offsets are
        // counted from at + 10.
        return OneSampleTrak(at, 0, 10) + ManyRunsTrak(at + 10);
      },
      PatternBytes(10 + kManyRunsBytes, 10));
  // A run without failures comes first. It proves the file good, leaves song.m4a in place for the
  // loop and logs how many calls there are to fail.
  ASSERT_EQ(Check(file), SampleData::kWithinFile);
  // Call 0 is the open; the last, the close.
  const std::size_t calls = files_.calls().size();
  // Proves that the tables really take many reads; with a buffer that swallowed them whole, the
  // loop would test little.
  ASSERT_GT(calls, 40u);
  // Starts after the open, which has to succeed, and stops before the last call, the close, which
  // comes after the verdict.
  for (std::size_t failing = 1; failing + 1 < calls; ++failing) {
    SCOPED_TRACE("call " + std::to_string(failing) + " fails");
    // A new file system for each pass, so that its calls are counted from 0 again and nothing is
    // left of the failure set before.
    ScriptedFileSystem files;
    files.FailCall(failing);
    File* opened = files.OpenForReading("song.m4a").file;
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(CheckSampleData(FileOf(files, opened),
                              static_cast<std::int64_t>(file.size()), buffer_),
              SampleData::kReadFailed);
    files.Close(opened);
  }
}

// The size passed is that of the full file, so every box and table seems to fit. Only a read that
// brings fewer bytes than asked for can tell that the rest is gone.
TEST_F(SampleDataTest, AFileShorterThanMeasuredIsAFailedRead) {
  const std::string file =
      SampleFile([](std::uint64_t at) { return ManyRunsTrak(at); },
                 PatternBytes(kManyRunsBytes, 11));
  // 300 bytes end inside the moov, whose tables alone take many thousands.
  WriteFileBytes("song.m4a", file.substr(0, 300));
  File* opened = files_.OpenForReading("song.m4a").file;
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(CheckSampleData(FileOf(files_, opened),
                            static_cast<std::int64_t>(file.size()), buffer_),
            SampleData::kReadFailed);
  files_.Close(opened);
}

}  // namespace

namespace {

// The real file ffmpeg made in the encoder's layout (tests/data/README.md):
// its moov's one trak has a real sample table, 23 samples in one chunk
// that fills its mdat.
std::string EncoderFixture() {
  const std::string name =
      std::string(TIMESCALE_FIX_TEST_DATA) + "/encoder-layout.m4a";
  std::string bytes = ReadFileBytes(name);
  // Does not stop the caller, which gets an empty string; the test's own check of the size does
  // that.
  EXPECT_FALSE(bytes.empty()) << "no fixture " << name;
  return bytes;
}

constexpr std::size_t kFixtureMdat = 878;  // where its mdat begins
// The mdat is the last box, 3029 - 878 = 2151 bytes with its header. A fixture made anew with
// another length would need both numbers changed.
constexpr std::size_t kFixtureBytes = 3029;

// A way to spoil the real file and what each of the two checks should say. Where the two answers
// differ, the boxes look whole and the sample table alone shows the cut.
struct RealCut {
  const char* what;
  // Takes its string by value, so a cut can work on its own copy of the fixture.
  std::function<std::string(std::string)> cut;
  TopLevelBoxes boxes;
  SampleData samples;
};

void PrintTo(const RealCut& cut, std::ostream* out) { *out << cut.what; }

class RealFileTest : public ::testing::TestWithParam<RealCut> {
 protected:
  TempFolder folder_;
  ScriptedFileSystem files_;
  CopyBuffer buffer_;
};

// First proves that the fixture is the file the cases count on, with its mdat at 878 and running
// exactly to the end; otherwise cutting one byte would not have to cut into audio.
TEST_P(RealFileTest, ACutCopyIsJudgedCutShort) {
  std::string fixture = EncoderFixture();
  ASSERT_EQ(fixture.size(), kFixtureBytes);
  ASSERT_EQ(fixture.substr(kFixtureMdat + 4, 4), "mdat");
  ASSERT_EQ(
      fixture.substr(kFixtureMdat, 4),
      BigEndian32(static_cast<std::uint32_t>(kFixtureBytes - kFixtureMdat)));
  // From here on the size is that of the cut copy, as a program measuring the file would find it.
  const std::string file = GetParam().cut(fixture);
  WriteFileBytes("song.m4a", file);
  File* opened = files_.OpenForReading("song.m4a").file;
  ASSERT_NE(opened, nullptr);
  const std::int64_t size = static_cast<std::int64_t>(file.size());
  std::int64_t movieEnd = 0;
  EXPECT_EQ(WalkTopLevelBoxes(FileOf(files_, opened), size, &movieEnd),
            GetParam().boxes);
  // Runs on the file as the walk left it, so it cannot count on the position being at the start.
  EXPECT_EQ(CheckSampleData(FileOf(files_, opened), size, buffer_), GetParam().samples);
  files_.Close(opened);
}

// The mdat's header says it is as long as what is left of it.
std::string MdatSizedTo(std::string file, std::size_t kept) {
  // kept has to be more than 878 + 8, so that a header and some data remain; a smaller value than
  // 878 would also make the subtraction below wrap. For 2500 the size written is 1622.
  file.resize(kept);
  return With32At(file, kFixtureMdat,
                  static_cast<std::uint32_t>(kept - kFixtureMdat));
}

// A plain cut leaves the mdat's size too large, so both checks see it. Once that size is 0 or was
// set to match, the walk finds nothing wrong, while the table still puts the end of the audio at
// 3029. An open-ended mdat that is whole, and a tag appended after it all, must pass both.
INSTANTIATE_TEST_SUITE_P(
    EncoderLayout, RealFileTest,
    ::testing::Values(
        RealCut{"whole", [](std::string file) { return file; },
                TopLevelBoxes::kWhole, SampleData::kWithinFile},
        RealCut{"cut where the mdat begins",
                [](std::string file) { return file.substr(0, kFixtureMdat); },
                TopLevelBoxes::kCutShort, SampleData::kPastEnd},
        RealCut{
            "cut inside the mdat header",
            [](std::string file) { return file.substr(0, kFixtureMdat + 5); },
            TopLevelBoxes::kCutShort, SampleData::kPastEnd},
        RealCut{
            "one byte short",
            [](std::string file) { return file.substr(0, file.size() - 1); },
            TopLevelBoxes::kCutShort, SampleData::kPastEnd},
        // Only the sample table shows these.
        RealCut{"an mdat of size 0, cut short",
                [](std::string file) {
                  // The size is set first and the cut comes after; 0 means to the end of the file,
                  // so at 2000 bytes the box still looks whole.
                  return With32At(file, kFixtureMdat, 0).substr(0, 2000);
                },
                TopLevelBoxes::kWhole, SampleData::kPastEnd},
        RealCut{
            "an mdat of size 0, one byte short",
            [](std::string file) {
              // With32At works on a copy, so file.size() is still the full 3029 and the result is
              // 3028 bytes long.
              return With32At(file, kFixtureMdat, 0).substr(0, file.size() - 1);
            },
            TopLevelBoxes::kWhole, SampleData::kPastEnd},
        RealCut{"an mdat whose size was set to what is left",
                [](std::string file) { return MdatSizedTo(file, 2500); },
                TopLevelBoxes::kWhole, SampleData::kPastEnd},
        RealCut{
            "an mdat of size 0, whole",
            [](std::string file) { return With32At(file, kFixtureMdat, 0); },
            TopLevelBoxes::kWhole, SampleData::kWithinFile},
        RealCut{"an ID3 tag appended",
                [](std::string file) { return file + Id3v1Tag(); },
                TopLevelBoxes::kWhole, SampleData::kWithinFile}),
    CaseName<RealCut>);

}  // namespace
