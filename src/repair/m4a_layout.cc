#include "repair/m4a_layout.h"

#include <cstring>

namespace {

// The unit the repair writes the length in: the movie's time scale must
// count milliseconds, or the length would be wrong again.
constexpr std::uint32_t kMillisecondTimeScale = 1000;

// The bytes the walk may look at: the head that was read, never more.
struct Head {
  const unsigned char* bytes;
  std::int64_t readEnd;  // at most the file's size
};

// One box whose header has been read and found sound.
struct Box {
  std::int64_t start;
  std::int64_t contentStart;  // after the 8- or 16-byte header
  std::int64_t end;           // within its parent, so within the file
  const unsigned char* type;
};

// Whether count bytes from offset were read. offset and count are never
// negative here; the subtraction cannot overflow.
bool Readable(const Head& head, std::int64_t offset, std::int64_t count) {
  return offset <= head.readEnd && count <= head.readEnd - offset;
}

// Reads the header of the box at start, inside a parent that ends at
// parentEnd (start <= parentEnd). Fails if the header was not read, or the
// box is smaller than its header or runs past its parent.
bool ReadBox(const Head& head, std::int64_t start, std::int64_t parentEnd,
             Box* box) {
  const std::int64_t room = parentEnd - start;
  if (room < 8 || !Readable(head, start, 8)) return false;
  const std::uint32_t compactSize = ReadBigEndian32(head.bytes + start);
  std::int64_t headerBytes = 8;
  std::uint64_t size = compactSize;
  if (compactSize == 1) {
    headerBytes = 16;
    if (room < 16 || !Readable(head, start, 16)) return false;
    size = ReadBigEndian64(head.bytes + start + 8);
  } else if (compactSize == 0) {
    size = static_cast<std::uint64_t>(room);
  }
  // Compared unsigned, so a 64-bit size past INT64_MAX fails too.
  if (size < static_cast<std::uint64_t>(headerBytes) ||
      size > static_cast<std::uint64_t>(room)) {
    return false;
  }
  box->start = start;
  box->contentStart = start + headerBytes;
  box->end = start + static_cast<std::int64_t>(size);
  box->type = head.bytes + start + 4;
  return true;
}

bool IsType(const Box& box, const char* type) {
  return std::memcmp(box.type, type, 4) == 0;
}

// The first box of this type among the boxes from `from` to parentEnd,
// every box before it sound. Each box is 8 bytes at least, so the walk
// ends within the head.
bool FindBox(const Head& head, std::int64_t from, std::int64_t parentEnd,
             const char* type, Box* found) {
  for (std::int64_t at = from; at < parentEnd; at = found->end) {
    if (!ReadBox(head, at, parentEnd, found)) return false;
    if (IsType(*found, type)) return true;
  }
  return false;
}

// The movie header's time scale follows its version and flags and two
// times, of 4 bytes each in version 0 and 8 in version 1.
bool CountsMilliseconds(const Head& head, const Box& movieHeader) {
  const std::int64_t content = movieHeader.contentStart;
  if (!Readable(head, content, 1)) return false;
  std::int64_t timeScale = 0;
  switch (head.bytes[content]) {
    case 0: timeScale = content + 4 + 2 * 4; break;
    case 1: timeScale = content + 4 + 2 * 8; break;
    default: return false;
  }
  return movieHeader.end - timeScale >= 4 && Readable(head, timeScale, 4) &&
         ReadBigEndian32(head.bytes + timeScale) == kMillisecondTimeScale;
}

}  // namespace

bool IsEncoderLayout(const unsigned char* head, std::size_t headBytes,
                     std::int64_t fileSize) {
  if (head == nullptr || fileSize < 0) return false;
  const Head view{head, headBytes < static_cast<std::uint64_t>(fileSize)
                            ? static_cast<std::int64_t>(headBytes)
                            : fileSize};
  Box box;
  if (!ReadBox(view, 0, fileSize, &box) || !IsType(box, "ftyp")) return false;
  Box movie;
  if (!FindBox(view, 0, fileSize, "moov", &movie)) return false;
  Box movieHeader;
  if (!FindBox(view, movie.contentStart, movie.end, "mvhd", &movieHeader) ||
      !CountsMilliseconds(view, movieHeader)) {
    return false;
  }
  Box track;
  if (!FindBox(view, movie.contentStart, movie.end, "trak", &track)) {
    return false;
  }
  Box trackHeader;
  if (!ReadBox(view, track.contentStart, track.end, &trackHeader) ||
      !IsType(trackHeader, "tkhd")) {
    return false;
  }
  return trackHeader.contentStart - trackHeader.start == 8 &&
         trackHeader.start + kTrackDurationOffset == kPatchOffset &&
         trackHeader.end - trackHeader.start >= kTrackHeaderBytes &&
         Readable(view, trackHeader.start, kTrackHeaderBytes) &&
         head[trackHeader.contentStart] == 0;
}

LayoutCheck CheckEncoderLayout(const FileReader& target,
                               std::int64_t fileSize, CopyBuffer& copyBuffer,
                               SystemReason* reason) {
  static_assert(kLayoutHeadBytes <= sizeof(CopyBuffer),
                "the head fits the copy buffer");
  if (fileSize <= 0) return LayoutCheck::kOtherLayout;
  const std::size_t wanted =
      fileSize < static_cast<std::int64_t>(kLayoutHeadBytes)
          ? static_cast<std::size_t>(fileSize)
          : kLayoutHeadBytes;
  unsigned char* head = reinterpret_cast<unsigned char*>(copyBuffer);
  if (Done read = target.ReadAt(0, head, wanted); !read) {
    if (reason != nullptr) *reason = read.reason;
    return LayoutCheck::kReadFailed;
  }
  return IsEncoderLayout(head, wanted, fileSize) ? LayoutCheck::kEncoderLayout
                                                 : LayoutCheck::kOtherLayout;
}

namespace {

// The types that stand at the top of an MPEG-4 file. Only one of these
// running past the end is taken for a file cut short; anything else there
// is bytes after the last box, such as a tag another program appended.
constexpr const char* kTopLevelTypes[] = {
    "ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta", "udta",
    "moof", "mfra", "pdin", "sidx", "styp", "prft", "emsg"};

bool IsTopLevelType(const unsigned char* type) {
  for (const char* known : kTopLevelTypes) {
    if (std::memcmp(type, known, 4) == 0) return true;
  }
  return false;
}

// A box of this type runs past the end of a file that begins with an ftyp.
// Where the mdat was not seen, what is past the end is the audio.
TopLevelBoxes RunsPastTheEnd(const unsigned char* type, bool mdatSeen) {
  return IsTopLevelType(type) || !mdatSeen ? TopLevelBoxes::kCutShort
                                           : TopLevelBoxes::kWhole;
}

}  // namespace

TopLevelBoxes WalkTopLevelBoxes(const FileReader& file,
                                std::int64_t fileSize, std::int64_t* movieEnd,
                                SystemReason* reason) {
  *movieEnd = -1;
  // A box header: size, type, and a 64-bit size where the size is 1.
  unsigned char header[16];
  std::int64_t offset = 0;
  bool boxFile = false;
  bool mdatSeen = false;
  for (int boxes = 0; fileSize - offset >= 8; ++boxes) {
    // So many boxes are no file of the encoder's: what the walk could not
    // reach it cannot judge.
    if (boxes == kMostTopLevelBoxes) return TopLevelBoxes::kWhole;
    const std::int64_t room = fileSize - offset;
    const std::size_t wanted = room < 16 ? static_cast<std::size_t>(room) : 16;
    if (Done read = file.ReadAt(offset, header, wanted); !read) {
      if (reason != nullptr) *reason = read.reason;
      return TopLevelBoxes::kReadFailed;
    }
    const unsigned char* type = header + 4;
    const bool isMdat = std::memcmp(type, "mdat", 4) == 0;
    if (offset == 0) {
      if (std::memcmp(type, "ftyp", 4) != 0) break;
      boxFile = true;
    }
    const std::uint32_t compactSize = ReadBigEndian32(header);
    std::uint64_t size = compactSize;
    std::uint64_t headerBytes = 8;
    if (compactSize == 0) {  // runs to the end of the file
      mdatSeen = mdatSeen || isMdat;
      break;
    }
    if (compactSize == 1) {
      if (wanted < 16) return RunsPastTheEnd(type, mdatSeen);
      size = ReadBigEndian64(header + 8);
      headerBytes = 16;
    }
    if (size < headerBytes) break;  // no box: bytes after the last one
    // Compared unsigned, so that no size can overflow the offset.
    if (size > static_cast<std::uint64_t>(room)) {
      return RunsPastTheEnd(type, mdatSeen);
    }
    mdatSeen = mdatSeen || isMdat;
    if (*movieEnd < 0 && std::memcmp(type, "moov", 4) == 0) {
      *movieEnd = offset + static_cast<std::int64_t>(size);
    }
    offset += static_cast<std::int64_t>(size);
  }
  return boxFile && !mdatSeen ? TopLevelBoxes::kCutShort
                              : TopLevelBoxes::kWhole;
}

enum class Read { kDone, kNone, kFailed };

bool ReadAt(BoxReader& reader, std::int64_t offset, unsigned char* into,
            std::size_t count) {
  Done read = reader.file.ReadAt(offset, into, count);
  if (!read) reader.failure = read.reason;
  return read;
}

// The header of the box at start inside a parent that ends at parentEnd
// (start <= parentEnd): kNone where there is no sound box there.
BoxRead ReadStoredBox(BoxReader& reader, std::int64_t start,
                   std::int64_t parentEnd, StoredBox* box) {
  const std::int64_t room = parentEnd - start;
  if (room < 8) return BoxRead::kNone;
  unsigned char header[16];
  const std::size_t wanted = room < 16 ? static_cast<std::size_t>(room) : 16;
  if (!ReadAt(reader, start, header, wanted)) return BoxRead::kFailed;
  const std::uint32_t compactSize = ReadBigEndian32(header);
  std::uint64_t size = compactSize;
  std::int64_t headerBytes = 8;
  if (compactSize == 1) {
    if (wanted < 16) return BoxRead::kNone;
    size = ReadBigEndian64(header + 8);
    headerBytes = 16;
  } else if (compactSize == 0) {
    size = static_cast<std::uint64_t>(room);
  }
  if (size < static_cast<std::uint64_t>(headerBytes) ||
      size > static_cast<std::uint64_t>(room)) {
    return BoxRead::kNone;
  }
  box->contentStart = start + headerBytes;
  box->end = start + static_cast<std::int64_t>(size);
  std::memcpy(box->type, header + 4, 4);
  return BoxRead::kDone;
}

bool IsType(const StoredBox& box, const char* type) {
  return std::memcmp(box.type, type, 4) == 0;
}

// The first child of this type of the parent, every box before it sound.
BoxRead FindChild(BoxReader& reader, const StoredBox& parent, const char* type,
               StoredBox* found) {
  std::int64_t at = parent.contentStart;
  for (int boxes = 0; boxes < kMostChildBoxes; ++boxes) {
    const BoxRead read = ReadStoredBox(reader, at, parent.end, found);
    if (read != BoxRead::kDone || IsType(*found, type)) return read;
    at = found->end;
  }
  return BoxRead::kNone;
}

// The count bytes after a full box's version and flags: kNone where the box
// is of another version than 0, or too small to hold them.
BoxRead ReadFullBoxFields(BoxReader& reader, const StoredBox& box,
                       unsigned char* fields, std::size_t count) {
  if (box.end - box.contentStart < static_cast<std::int64_t>(4 + count)) {
    return BoxRead::kNone;
  }
  unsigned char versionAndFields[16];
  if (!ReadAt(reader, box.contentStart, versionAndFields, 4 + count)) {
    return BoxRead::kFailed;
  }
  if (versionAndFields[0] != 0) return BoxRead::kNone;
  std::memcpy(fields, versionAndFields + 4, count);
  return BoxRead::kDone;
}
