/*
 * Builds MPEG-4 boxes as byte strings from the inside out: a payload is joined together first,
 * then Box puts its size and type in front, so a parent's size follows from its finished children.
 * Numbers pass through BigEndian32, and the table boxes get their version and flags word from
 * FullBox. The functions keep no state and equal arguments give equal bytes, so results can be
 * concatenated freely. Nothing is validated, which lets a caller build inconsistent files too.
 */
#include "support/m4a_boxes.h"

#include "repair/field_layout.h"


std::string BigEndian32(std::uint32_t value) {
  unsigned char bytes[4];
  WriteBigEndian32(value, bytes);
  // The explicit length keeps zero bytes, at which a plain C string would end.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string BigEndian64(std::uint64_t value) {
  return BigEndian32(static_cast<std::uint32_t>(value >> 32)) +
         BigEndian32(static_cast<std::uint32_t>(value));
}

// The size counts its own 8-byte header: a payload of 20 bytes gives 28. The type must be exactly
// four characters, or every later field shifts. The cast drops the high bits of a size past 32
// bits; LargeBox holds those.
std::string Box(const std::string& type, const std::string& payload) {
  return BigEndian32(static_cast<std::uint32_t>(8 + payload.size())) + type +
         payload;
}

std::string LargeBox(const std::string& type, const std::string& payload) {
  // The header is 16 bytes here, so a payload of 4 bytes gives a size of 20.
  return BigEndian32(1) + type + BigEndian64(16 + payload.size()) + payload;
}

std::string OpenEndedBox(const std::string& type, const std::string& payload) {
  return BigEndian32(0) + type + payload;
}

namespace {

// The unity matrix of movie and track headers.
std::string Matrix() {
  // Nine fields, 36 bytes. The last is 2.30 fixed point, where 0x40000000 is 1.0; the other two
  // ones are 16.16.
  return BigEndian32(0x00010000) + BigEndian32(0) + BigEndian32(0) +
         BigEndian32(0) + BigEndian32(0x00010000) + BigEndian32(0) +
         BigEndian32(0) + BigEndian32(0) + BigEndian32(0x40000000);
}

const std::uint32_t kCreated = 0xC0B7A8D0;  // seconds since 1904, in 2006

}  // namespace

std::string FtypBox() {
  return Box("ftyp", "M4A " + BigEndian32(0) + "M4A mp42isom");
}

std::string MvhdBox(std::uint32_t timeScale) {
  // Duration 10000 at a time scale of 1000 is ten seconds. The closing 2 is the next free track
  // ID, as TkhdBox uses 1.
  return Box("mvhd", BigEndian32(0) + BigEndian32(kCreated) +
                         BigEndian32(kCreated) + BigEndian32(timeScale) +
                         BigEndian32(10000) +
                         BigEndian32(0x00010000) +          // rate 1.0
                         std::string("\x01\x00", 2) +       // volume 1.0
                         std::string(10, '\0') + Matrix() +
                         std::string(24, '\0') + BigEndian32(2));
}

std::string MvhdBoxVersion1(std::uint32_t timeScale) {
  // Both times and the duration widen to 64 bits, 12 bytes more than version 0; the time scale
  // stays at 32.
  return Box("mvhd", BigEndian32(0x01000000) + BigEndian64(kCreated) +
                         BigEndian64(kCreated) + BigEndian32(timeScale) +
                         BigEndian64(10000) + BigEndian32(0x00010000) +
                         std::string("\x01\x00", 2) + std::string(10, '\0') +
                         Matrix() + std::string(24, '\0') + BigEndian32(2));
}

std::string IodsBox() {
  // An MP4 initial object descriptor for audio only.
  return Box("iods", BigEndian32(0) + std::string("\x10\x07\x00\x4f\xff\xff"
                                                  "\x29\xff\xff\x00\x00\x00",
                                                  12));
}

std::string TkhdBox(std::uint32_t duration) {
  // Flags 1: the track is enabled.
  return Box("tkhd", BigEndian32(0x00000001) + BigEndian32(kCreated) +
                         BigEndian32(kCreated) + BigEndian32(1) +
                         BigEndian32(0) + BigEndian32(duration) +
                         std::string(8, '\0') + BigEndian32(0) +
                         std::string("\x01\x00\x00\x00", 4) + Matrix() +
                         BigEndian32(0) + BigEndian32(0));
}

std::string TkhdBoxVersion1(std::uint64_t duration) {
  return Box("tkhd", BigEndian32(0x01000001) + BigEndian64(kCreated) +
                         BigEndian64(kCreated) + BigEndian32(1) +
                         BigEndian32(0) + BigEndian64(duration) +
                         std::string(8, '\0') + BigEndian32(0) +
                         std::string("\x01\x00\x00\x00", 4) + Matrix() +
                         BigEndian32(0) + BigEndian32(0));
}

std::string EncoderHead(std::uint32_t trackDuration) {
  // The tkhd starts at 28 + 8 + 108 + 24 + 8 = 176, so its duration is at 176 + 28 = 204. Resizing
  // or reordering anything before it moves that field.
  return FtypBox() +
         Box("moov", MvhdBox(1000) + IodsBox() +
                         Box("trak", TkhdBox(trackDuration)));
}

std::string MdatHeader(std::uint64_t boxBytes) {
  // boxBytes includes the header itself: 0xFFFFFFFF still fits the short form, 0x100000000 takes
  // the long one. Values 0 and 1 would be read as the special sizes of OpenEndedBox and LargeBox.
  if (boxBytes <= 0xFFFFFFFFu) {
    return BigEndian32(static_cast<std::uint32_t>(boxBytes)) + "mdat";
  }
  return BigEndian32(1) + "mdat" + BigEndian64(boxBytes);
}

namespace {

// A full box of version 0: its version and flags, then the payload.
std::string FullBox(const std::string& type, const std::string& payload) {
  return Box(type, BigEndian32(0) + payload);
}

std::string Count(std::size_t count) {
  return BigEndian32(static_cast<std::uint32_t>(count));
}

}  // namespace

std::string StszBox(const std::vector<std::uint32_t>& sizes) {
  std::string table;
  for (std::uint32_t size : sizes) table += BigEndian32(size);
  // The zero before the count is the common sample size; zero means that a size for each sample
  // follows.
  return FullBox("stsz", BigEndian32(0) + Count(sizes.size()) + table);
}

std::string UniformStszBox(std::uint32_t sampleSize,
                           std::uint32_t sampleCount) {
  // No table follows, so sampleSize must not be 0 unless sampleCount is too.
  return FullBox("stsz", BigEndian32(sampleSize) + BigEndian32(sampleCount));
}

// A run lasts until the next one's firstChunk: {1, 10}, {3, 5} puts ten samples in chunks 1 and 2,
// and five in each from chunk 3 on.
std::string StscBox(const std::vector<ChunkRun>& runs) {
  std::string table;
  for (const ChunkRun& run : runs) {
    table += BigEndian32(run.firstChunk) + BigEndian32(run.samplesPerChunk) +
             BigEndian32(1);  // the first sample description
  }
  return FullBox("stsc", Count(runs.size()) + table);
}

// The box takes 16 + 4 bytes per offset whatever the values, so a caller can measure it with dummy
// offsets before the real ones are known.
std::string StcoBox(const std::vector<std::uint32_t>& offsets) {
  std::string table;
  for (std::uint32_t offset : offsets) table += BigEndian32(offset);
  return FullBox("stco", Count(offsets.size()) + table);
}

std::string Co64Box(const std::vector<std::uint64_t>& offsets) {
  std::string table;
  for (std::uint64_t offset : offsets) table += BigEndian64(offset);
  return FullBox("co64", Count(offsets.size()) + table);
}

std::string TrakWithSamples(const std::string& sampleTableBoxes,
                            std::uint32_t dataReferenceFlags) {
  // 22050 units at 44100 per second make half a second of media.
  const std::string mediaHeader =
      FullBox("mdhd", BigEndian32(kCreated) + BigEndian32(kCreated) +
                          BigEndian32(44100) + BigEndian32(22050) +
                          BigEndian32(0x55C40000));  // language und
  const std::string handler =
      FullBox("hdlr", BigEndian32(0) + "soun" + std::string(12, '\0') +
                          std::string("Sound\0", 6));
  // The inner box is a plain Box because its first word carries the flags, which FullBox would set
  // to 0. They fill the low 24 bits; higher ones would land in the version.
  const std::string dataInformation =
      Box("dinf",
          FullBox("dref", BigEndian32(1) +
                              Box("url ", BigEndian32(dataReferenceFlags))));
  const std::string sampleTable =
      Box("stbl", FullBox("stsd", BigEndian32(0)) + sampleTableBoxes);
  return Box(
      "trak",
      TkhdBox(kSamplesDuration) +
          Box("mdia", mediaHeader + handler +
                          Box("minf", FullBox("smhd", BigEndian32(0)) +
                                          dataInformation + sampleTable)));
}
