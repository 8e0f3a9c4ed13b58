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

LayoutCheck CheckEncoderLayout(FileSystem& fileSystem, File* target,
                               std::int64_t fileSize, CopyBuffer& copyBuffer) {
  static_assert(kLayoutHeadBytes <= sizeof(CopyBuffer),
                "the head fits the copy buffer");
  if (fileSize <= 0) return LayoutCheck::kOtherLayout;
  const std::size_t wanted =
      fileSize < static_cast<std::int64_t>(kLayoutHeadBytes)
          ? static_cast<std::size_t>(fileSize)
          : kLayoutHeadBytes;
  unsigned char* head = reinterpret_cast<unsigned char*>(copyBuffer);
  if (!fileSystem.Seek(target, 0) ||
      fileSystem.Read(target, head, wanted) != wanted) {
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

// The encoder writes three top-level boxes; a file of this many is no
// file of its, and the walk ends there rather than read on.
constexpr int kMostTopLevelBoxes = 1024;

}  // namespace

TopLevelBoxes WalkTopLevelBoxes(FileSystem& fileSystem, File* file,
                                std::int64_t fileSize, std::int64_t* movieEnd) {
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
    if (!fileSystem.Seek(file, offset) ||
        fileSystem.Read(file, header, wanted) != wanted) {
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

namespace {

// One box whose header was read from the file and found sound.
struct StoredBox {
  std::int64_t contentStart = 0;  // after the 8- or 16-byte header
  std::int64_t end = 0;           // within its parent, so within the file
  unsigned char type[4] = {};
};

enum class Read { kDone, kNone, kFailed };

bool ReadAt(FileSystem& fileSystem, File* file, std::int64_t offset,
            unsigned char* into, std::size_t count) {
  return fileSystem.Seek(file, offset) &&
         fileSystem.Read(file, into, count) == count;
}

// The header of the box at start inside a parent that ends at parentEnd
// (start <= parentEnd): kNone where there is no sound box there.
Read ReadStoredBox(FileSystem& fileSystem, File* file, std::int64_t start,
                   std::int64_t parentEnd, StoredBox* box) {
  const std::int64_t room = parentEnd - start;
  if (room < 8) return Read::kNone;
  unsigned char header[16];
  const std::size_t wanted = room < 16 ? static_cast<std::size_t>(room) : 16;
  if (!ReadAt(fileSystem, file, start, header, wanted)) return Read::kFailed;
  const std::uint32_t compactSize = ReadBigEndian32(header);
  std::uint64_t size = compactSize;
  std::int64_t headerBytes = 8;
  if (compactSize == 1) {
    if (wanted < 16) return Read::kNone;
    size = ReadBigEndian64(header + 8);
    headerBytes = 16;
  } else if (compactSize == 0) {
    size = static_cast<std::uint64_t>(room);
  }
  if (size < static_cast<std::uint64_t>(headerBytes) ||
      size > static_cast<std::uint64_t>(room)) {
    return Read::kNone;
  }
  box->contentStart = start + headerBytes;
  box->end = start + static_cast<std::int64_t>(size);
  std::memcpy(box->type, header + 4, 4);
  return Read::kDone;
}

bool IsType(const StoredBox& box, const char* type) {
  return std::memcmp(box.type, type, 4) == 0;
}

// A real track's boxes hold a handful of children each, and a movie a few
// traks; the walks stop at these bounds, whatever a file says.
constexpr int kMostChildBoxes = 64;
constexpr int kMostTracks = 32;
constexpr int kMostDataReferences = 16;

// The first child of this type of the parent, every box before it sound.
Read FindChild(FileSystem& fileSystem, File* file, const StoredBox& parent,
               const char* type, StoredBox* found) {
  std::int64_t at = parent.contentStart;
  for (int boxes = 0; boxes < kMostChildBoxes; ++boxes) {
    const Read read = ReadStoredBox(fileSystem, file, at, parent.end, found);
    if (read != Read::kDone || IsType(*found, type)) return read;
    at = found->end;
  }
  return Read::kNone;
}

// The count bytes after a full box's version and flags: kNone where the box
// is of another version than 0, or too small to hold them.
Read ReadFullBoxFields(FileSystem& fileSystem, File* file, const StoredBox& box,
                       unsigned char* fields, std::size_t count) {
  if (box.end - box.contentStart < static_cast<std::int64_t>(4 + count)) {
    return Read::kNone;
  }
  unsigned char versionAndFields[16];
  if (!ReadAt(fileSystem, file, box.contentStart, versionAndFields,
              4 + count)) {
    return Read::kFailed;
  }
  if (versionAndFields[0] != 0) return Read::kNone;
  std::memcpy(fields, versionAndFields + 4, count);
  return Read::kDone;
}

// Whether the table of entryCount entries of entryBytes each, from
// tableStart, lies inside the box. entryCount is 32 bits and entryBytes a
// few, so the product cannot overflow.
bool TableFits(const StoredBox& box, std::int64_t tableStart,
               std::uint32_t entryCount, std::int64_t entryBytes) {
  return entryCount * entryBytes <= box.end - tableStart;
}

// Whether every data reference of the track says its data is in this file
// (flag 1): chunk offsets into another file say nothing of this one.
Read DataIsInThisFile(FileSystem& fileSystem, File* file,
                      const StoredBox& mediaInformation) {
  StoredBox dataInformation;
  StoredBox references;
  Read read =
      FindChild(fileSystem, file, mediaInformation, "dinf", &dataInformation);
  if (read == Read::kDone) {
    read = FindChild(fileSystem, file, dataInformation, "dref", &references);
  }
  unsigned char count[4];
  if (read == Read::kDone) {
    read = ReadFullBoxFields(fileSystem, file, references, count, 4);
  }
  if (read != Read::kDone) return read;
  const std::uint32_t entries = ReadBigEndian32(count);
  if (entries == 0 || entries > kMostDataReferences) return Read::kNone;
  std::int64_t at = references.contentStart + 8;
  for (std::uint32_t entry = 0; entry < entries; ++entry) {
    StoredBox reference;
    read = ReadStoredBox(fileSystem, file, at, references.end, &reference);
    if (read != Read::kDone) return read;
    unsigned char flags[4];
    if (reference.end - reference.contentStart < 4) return Read::kNone;
    if (!ReadAt(fileSystem, file, reference.contentStart, flags, 4)) {
      return Read::kFailed;
    }
    if ((flags[3] & 1) == 0) return Read::kNone;
    at = reference.end;
  }
  return Read::kDone;
}

// The sample table's three boxes, the first of each kind in the stbl.
struct SampleTable {
  StoredBox sizes;               // stsz
  StoredBox chunkRuns;           // stsc
  StoredBox chunks;              // stco or co64
  std::int64_t offsetBytes = 0;  // 4 for stco, 8 for co64; 0 where not found
  bool sizesFound = false;
  bool chunkRunsFound = false;
};

Read FindSampleTable(FileSystem& fileSystem, File* file,
                     const StoredBox& sampleTableBox, SampleTable* table) {
  std::int64_t at = sampleTableBox.contentStart;
  for (int boxes = 0; boxes < kMostChildBoxes; ++boxes) {
    if (table->sizesFound && table->chunkRunsFound && table->offsetBytes > 0) {
      return Read::kDone;
    }
    StoredBox box;
    const Read read =
        ReadStoredBox(fileSystem, file, at, sampleTableBox.end, &box);
    if (read == Read::kFailed) return read;
    if (read == Read::kNone) break;
    if (!table->sizesFound && IsType(box, "stsz")) {
      table->sizes = box;
      table->sizesFound = true;
    } else if (!table->chunkRunsFound && IsType(box, "stsc")) {
      table->chunkRuns = box;
      table->chunkRunsFound = true;
    } else if (table->offsetBytes == 0 &&
               (IsType(box, "stco") || IsType(box, "co64"))) {
      table->chunks = box;
      table->offsetBytes = IsType(box, "stco") ? 4 : 8;
    }
    at = box.end;
  }
  return table->sizesFound && table->chunkRunsFound && table->offsetBytes > 0
             ? Read::kDone
             : Read::kNone;
}

// The samples of the last chunk: the first one's number (from 0) and how
// many there are, from the stsc runs, read through the buffer in pieces.
// The chunks must hold exactly sampleCount samples in all.
Read LastChunkSamples(FileSystem& fileSystem, File* file,
                      const StoredBox& chunkRuns, std::uint32_t chunkCount,
                      std::uint32_t sampleCount, CopyBuffer& copyBuffer,
                      std::uint32_t* firstSample, std::uint32_t* samples) {
  constexpr std::int64_t kEntryBytes = 12;
  unsigned char count[4];
  const Read read = ReadFullBoxFields(fileSystem, file, chunkRuns, count, 4);
  if (read != Read::kDone) return read;
  const std::uint32_t entries = ReadBigEndian32(count);
  const std::int64_t tableStart = chunkRuns.contentStart + 8;
  if (entries == 0 || !TableFits(chunkRuns, tableStart, entries, kEntryBytes)) {
    return Read::kNone;
  }
  unsigned char* piece = reinterpret_cast<unsigned char*>(copyBuffer);
  constexpr std::uint32_t kEntriesAPiece =
      static_cast<std::uint32_t>(sizeof(CopyBuffer) / kEntryBytes);
  // Samples in the chunks before the run being read; never more than
  // sampleCount, so that no sum overflows.
  std::uint64_t samplesBefore = 0;
  std::uint32_t runFirst = 0;
  std::uint32_t runSamples = 0;
  for (std::uint32_t done = 0; done < entries;) {
    const std::uint32_t inPiece =
        entries - done < kEntriesAPiece ? entries - done : kEntriesAPiece;
    if (!ReadAt(fileSystem, file, tableStart + done * kEntryBytes, piece,
                inPiece * static_cast<std::size_t>(kEntryBytes))) {
      return Read::kFailed;
    }
    for (std::uint32_t i = 0; i < inPiece; ++i) {
      const unsigned char* entry = piece + i * kEntryBytes;
      const std::uint32_t first = ReadBigEndian32(entry);
      const std::uint32_t perChunk = ReadBigEndian32(entry + 4);
      const bool opening = done + i == 0;
      if ((opening ? first != 1 : first <= runFirst) || first > chunkCount ||
          perChunk == 0) {
        return Read::kNone;
      }
      if (!opening) {
        const std::uint64_t run =
            static_cast<std::uint64_t>(first - runFirst) * runSamples;
        if (run > sampleCount - samplesBefore) return Read::kNone;
        samplesBefore += run;
      }
      runFirst = first;
      runSamples = perChunk;
    }
    done += inPiece;
  }
  // The last run goes on to the last chunk, which it holds too.
  const std::uint64_t beforeLast =
      static_cast<std::uint64_t>(chunkCount - runFirst) * runSamples;
  if (beforeLast > sampleCount - samplesBefore) return Read::kNone;
  samplesBefore += beforeLast;
  if (sampleCount - samplesBefore != runSamples) return Read::kNone;
  *firstSample = static_cast<std::uint32_t>(samplesBefore);
  *samples = runSamples;
  return Read::kDone;
}

// The sum of count 32-bit sample sizes from the first'th, read through the
// buffer in pieces. At most 2^32 sizes below 2^32 each: the sum fits.
Read SumSampleSizes(FileSystem& fileSystem, File* file, std::int64_t tableStart,
                    std::uint32_t first, std::uint32_t count,
                    CopyBuffer& copyBuffer, std::uint64_t* sum) {
  unsigned char* piece = reinterpret_cast<unsigned char*>(copyBuffer);
  constexpr std::uint32_t kSizesAPiece =
      static_cast<std::uint32_t>(sizeof(CopyBuffer) / 4);
  *sum = 0;
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t inPiece =
        count - done < kSizesAPiece ? count - done : kSizesAPiece;
    const std::int64_t from =
        tableStart + (static_cast<std::int64_t>(first) + done) * 4;
    if (!ReadAt(fileSystem, file, from, piece, inPiece * std::size_t{4})) {
      return Read::kFailed;
    }
    for (std::uint32_t i = 0; i < inPiece; ++i) {
      *sum += ReadBigEndian32(piece + i * 4);
    }
    done += inPiece;
  }
  return Read::kDone;
}

// Where the track's last sample ends, from its sample table in stbl.
Read TrackDataEnd(FileSystem& fileSystem, File* file,
                  const StoredBox& sampleTableBox, CopyBuffer& copyBuffer,
                  std::uint64_t* end) {
  SampleTable table;
  Read read = FindSampleTable(fileSystem, file, sampleTableBox, &table);
  // stsz: a size for every sample, or 0 and a table of them.
  unsigned char sizeFields[8];
  if (read == Read::kDone) {
    read = ReadFullBoxFields(fileSystem, file, table.sizes, sizeFields, 8);
  }
  // stco or co64: the chunks' offsets in the file.
  unsigned char chunkFields[4];
  if (read == Read::kDone) {
    read = ReadFullBoxFields(fileSystem, file, table.chunks, chunkFields, 4);
  }
  if (read != Read::kDone) return read;
  const std::uint32_t uniformSize = ReadBigEndian32(sizeFields);
  const std::uint32_t sampleCount = ReadBigEndian32(sizeFields + 4);
  const std::int64_t sizesStart = table.sizes.contentStart + 12;
  const std::uint32_t chunkCount = ReadBigEndian32(chunkFields);
  const std::int64_t offsetsStart = table.chunks.contentStart + 8;
  if (sampleCount == 0 || chunkCount == 0 ||
      (uniformSize == 0 &&
       !TableFits(table.sizes, sizesStart, sampleCount, 4)) ||
      !TableFits(table.chunks, offsetsStart, chunkCount, table.offsetBytes)) {
    return Read::kNone;
  }
  unsigned char lastOffset[8];
  const std::size_t offsetBytes = static_cast<std::size_t>(table.offsetBytes);
  if (!ReadAt(fileSystem, file,
              offsetsStart + (chunkCount - 1) * table.offsetBytes, lastOffset,
              offsetBytes)) {
    return Read::kFailed;
  }
  const std::uint64_t chunkStart = offsetBytes == 4
                                       ? ReadBigEndian32(lastOffset)
                                       : ReadBigEndian64(lastOffset);
  std::uint32_t firstSample = 0;
  std::uint32_t samples = 0;
  read = LastChunkSamples(fileSystem, file, table.chunkRuns, chunkCount,
                          sampleCount, copyBuffer, &firstSample, &samples);
  if (read != Read::kDone) return read;
  // Below 2^64 either way: 32 bits times 32 bits, or 2^32 sizes of 32 bits.
  std::uint64_t chunkBytes = static_cast<std::uint64_t>(uniformSize) * samples;
  if (uniformSize == 0) {
    read = SumSampleSizes(fileSystem, file, sizesStart, firstSample, samples,
                          copyBuffer, &chunkBytes);
    if (read != Read::kDone) return read;
  }
  if (chunkBytes > UINT64_MAX - chunkStart) return Read::kNone;
  *end = chunkStart + chunkBytes;
  return Read::kDone;
}

// The track's sample table, trak/mdia/minf/stbl, and where its data ends;
// kNone for a track without one, or whose data is in another file.
Read TrackEnd(FileSystem& fileSystem, File* file, const StoredBox& track,
              CopyBuffer& copyBuffer, std::uint64_t* end) {
  StoredBox media;
  StoredBox mediaInformation;
  StoredBox sampleTable;
  Read read = FindChild(fileSystem, file, track, "mdia", &media);
  if (read == Read::kDone) {
    read = FindChild(fileSystem, file, media, "minf", &mediaInformation);
  }
  if (read == Read::kDone) {
    read = DataIsInThisFile(fileSystem, file, mediaInformation);
  }
  if (read == Read::kDone) {
    read = FindChild(fileSystem, file, mediaInformation, "stbl", &sampleTable);
  }
  if (read != Read::kDone) return read;
  return TrackDataEnd(fileSystem, file, sampleTable, copyBuffer, end);
}

}  // namespace

SampleData CheckSampleData(FileSystem& fileSystem, File* file,
                           std::int64_t fileSize, CopyBuffer& copyBuffer) {
  if (fileSize <= 0) return SampleData::kNoTable;
  // The first top-level moov that lies whole in the file.
  StoredBox movie;
  std::int64_t at = 0;
  bool movieFound = false;
  for (int boxes = 0; boxes < kMostTopLevelBoxes && !movieFound; ++boxes) {
    const Read read = ReadStoredBox(fileSystem, file, at, fileSize, &movie);
    if (read == Read::kFailed) return SampleData::kReadFailed;
    if (read == Read::kNone) break;
    movieFound = IsType(movie, "moov");
    at = movie.end;
  }
  if (!movieFound) return SampleData::kNoTable;
  SampleData found = SampleData::kNoTable;
  at = movie.contentStart;
  for (int boxes = 0, tracks = 0;
       boxes < kMostChildBoxes && tracks < kMostTracks; ++boxes) {
    StoredBox box;
    Read read = ReadStoredBox(fileSystem, file, at, movie.end, &box);
    if (read == Read::kFailed) return SampleData::kReadFailed;
    if (read == Read::kNone) break;
    at = box.end;
    if (!IsType(box, "trak")) continue;
    ++tracks;
    std::uint64_t end = 0;
    read = TrackEnd(fileSystem, file, box, copyBuffer, &end);
    if (read == Read::kFailed) return SampleData::kReadFailed;
    if (read == Read::kNone) continue;
    if (end > static_cast<std::uint64_t>(fileSize)) return SampleData::kPastEnd;
    found = SampleData::kWithinFile;
  }
  return found;
}
