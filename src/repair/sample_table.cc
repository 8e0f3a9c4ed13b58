#include "repair/sample_table.h"

#include <cstring>

#include "repair/field_layout.h"
#include "repair/m4a_layout.h"

namespace {

// A real track's boxes hold a handful of children each, and a movie a few
// traks; the walks stop at these bounds, whatever a file says.
constexpr int kMostTracks = 32;
constexpr int kMostDataReferences = 16;

// Whether the table of entryCount entries of entryBytes each, from
// tableStart, lies inside the box. entryCount is 32 bits and entryBytes a
// few, so the product cannot overflow.
bool TableFits(const StoredBox& box, std::int64_t tableStart,
               std::uint32_t entryCount, std::int64_t entryBytes) {
  return entryCount * entryBytes <= box.end - tableStart;
}

// Whether every data reference of the track says its data is in this file
// (flag 1): chunk offsets into another file say nothing of this one.
BoxRead DataIsInThisFile(BoxReader& reader, const StoredBox& mediaInformation) {
  StoredBox dataInformation;
  StoredBox references;
  BoxRead read = FindChild(reader, mediaInformation, "dinf", &dataInformation);
  if (read == BoxRead::kDone) {
    read = FindChild(reader, dataInformation, "dref", &references);
  }
  unsigned char count[4];
  if (read == BoxRead::kDone) {
    read = ReadFullBoxFields(reader, references, count, 4);
  }
  if (read != BoxRead::kDone) return read;
  const std::uint32_t entries = ReadBigEndian32(count);
  if (entries == 0 || entries > kMostDataReferences) return BoxRead::kNone;
  std::int64_t at = references.contentStart + 8;
  for (std::uint32_t entry = 0; entry < entries; ++entry) {
    StoredBox reference;
    read = ReadStoredBox(reader, at, references.end, &reference);
    if (read != BoxRead::kDone) return read;
    unsigned char flags[4];
    if (reference.end - reference.contentStart < 4) return BoxRead::kNone;
    if (!ReadAt(reader, reference.contentStart, flags, 4)) {
      return BoxRead::kFailed;
    }
    if ((flags[3] & 1) == 0) return BoxRead::kNone;
    at = reference.end;
  }
  return BoxRead::kDone;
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

BoxRead FindSampleTable(BoxReader& reader, const StoredBox& sampleTableBox,
                     SampleTable* table) {
  std::int64_t at = sampleTableBox.contentStart;
  for (int boxes = 0; boxes < kMostChildBoxes; ++boxes) {
    if (table->sizesFound && table->chunkRunsFound && table->offsetBytes > 0) {
      return BoxRead::kDone;
    }
    StoredBox box;
    const BoxRead read = ReadStoredBox(reader, at, sampleTableBox.end, &box);
    if (read == BoxRead::kFailed) return read;
    if (read == BoxRead::kNone) break;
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
             ? BoxRead::kDone
             : BoxRead::kNone;
}

// The samples of the last chunk: the first one's number (from 0) and how
// many there are, from the stsc runs, read through the buffer in pieces.
// The chunks must hold exactly sampleCount samples in all.
BoxRead LastChunkSamples(BoxReader& reader, const StoredBox& chunkRuns,
                      std::uint32_t chunkCount, std::uint32_t sampleCount,
                      CopyBuffer& copyBuffer, std::uint32_t* firstSample,
                      std::uint32_t* samples) {
  constexpr std::int64_t kEntryBytes = 12;
  unsigned char count[4];
  const BoxRead read = ReadFullBoxFields(reader, chunkRuns, count, 4);
  if (read != BoxRead::kDone) return read;
  const std::uint32_t entries = ReadBigEndian32(count);
  const std::int64_t tableStart = chunkRuns.contentStart + 8;
  if (entries == 0 || !TableFits(chunkRuns, tableStart, entries, kEntryBytes)) {
    return BoxRead::kNone;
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
    if (!ReadAt(reader, tableStart + done * kEntryBytes, piece,
                inPiece * static_cast<std::size_t>(kEntryBytes))) {
      return BoxRead::kFailed;
    }
    for (std::uint32_t i = 0; i < inPiece; ++i) {
      const unsigned char* entry = piece + i * kEntryBytes;
      const std::uint32_t first = ReadBigEndian32(entry);
      const std::uint32_t perChunk = ReadBigEndian32(entry + 4);
      const bool opening = done + i == 0;
      if ((opening ? first != 1 : first <= runFirst) || first > chunkCount ||
          perChunk == 0) {
        return BoxRead::kNone;
      }
      if (!opening) {
        const std::uint64_t run =
            static_cast<std::uint64_t>(first - runFirst) * runSamples;
        if (run > sampleCount - samplesBefore) return BoxRead::kNone;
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
  if (beforeLast > sampleCount - samplesBefore) return BoxRead::kNone;
  samplesBefore += beforeLast;
  if (sampleCount - samplesBefore != runSamples) return BoxRead::kNone;
  *firstSample = static_cast<std::uint32_t>(samplesBefore);
  *samples = runSamples;
  return BoxRead::kDone;
}

// The sum of count 32-bit sample sizes from the first'th, read through the
// buffer in pieces. At most 2^32 sizes below 2^32 each: the sum fits.
BoxRead SumSampleSizes(BoxReader& reader, std::int64_t tableStart,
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
    if (!ReadAt(reader, from, piece, inPiece * std::size_t{4})) {
      return BoxRead::kFailed;
    }
    for (std::uint32_t i = 0; i < inPiece; ++i) {
      *sum += ReadBigEndian32(piece + i * 4);
    }
    done += inPiece;
  }
  return BoxRead::kDone;
}

// Where the track's last sample ends, from its sample table in stbl.
BoxRead TrackDataEnd(BoxReader& reader, const StoredBox& sampleTableBox,
                  CopyBuffer& copyBuffer, std::uint64_t* end) {
  SampleTable table;
  BoxRead read = FindSampleTable(reader, sampleTableBox, &table);
  // stsz: a size for every sample, or 0 and a table of them.
  unsigned char sizeFields[8];
  if (read == BoxRead::kDone) {
    read = ReadFullBoxFields(reader, table.sizes, sizeFields, 8);
  }
  // stco or co64: the chunks' offsets in the file.
  unsigned char chunkFields[4];
  if (read == BoxRead::kDone) {
    read = ReadFullBoxFields(reader, table.chunks, chunkFields, 4);
  }
  if (read != BoxRead::kDone) return read;
  const std::uint32_t uniformSize = ReadBigEndian32(sizeFields);
  const std::uint32_t sampleCount = ReadBigEndian32(sizeFields + 4);
  const std::int64_t sizesStart = table.sizes.contentStart + 12;
  const std::uint32_t chunkCount = ReadBigEndian32(chunkFields);
  const std::int64_t offsetsStart = table.chunks.contentStart + 8;
  if (sampleCount == 0 || chunkCount == 0 ||
      (uniformSize == 0 &&
       !TableFits(table.sizes, sizesStart, sampleCount, 4)) ||
      !TableFits(table.chunks, offsetsStart, chunkCount, table.offsetBytes)) {
    return BoxRead::kNone;
  }
  unsigned char lastOffset[8];
  const std::size_t offsetBytes = static_cast<std::size_t>(table.offsetBytes);
  if (!ReadAt(reader, offsetsStart + (chunkCount - 1) * table.offsetBytes,
              lastOffset, offsetBytes)) {
    return BoxRead::kFailed;
  }
  const std::uint64_t chunkStart = offsetBytes == 4
                                       ? ReadBigEndian32(lastOffset)
                                       : ReadBigEndian64(lastOffset);
  std::uint32_t firstSample = 0;
  std::uint32_t samples = 0;
  read = LastChunkSamples(reader, table.chunkRuns, chunkCount, sampleCount,
                          copyBuffer, &firstSample, &samples);
  if (read != BoxRead::kDone) return read;
  // Below 2^64 either way: 32 bits times 32 bits, or 2^32 sizes of 32 bits.
  std::uint64_t chunkBytes = static_cast<std::uint64_t>(uniformSize) * samples;
  if (uniformSize == 0) {
    read = SumSampleSizes(reader, sizesStart, firstSample, samples, copyBuffer,
                          &chunkBytes);
    if (read != BoxRead::kDone) return read;
  }
  if (chunkBytes > UINT64_MAX - chunkStart) return BoxRead::kNone;
  *end = chunkStart + chunkBytes;
  return BoxRead::kDone;
}

// The track's sample table, trak/mdia/minf/stbl, and where its data ends;
// kNone for a track without one, or whose data is in another file.
BoxRead TrackEnd(BoxReader& reader, const StoredBox& track, CopyBuffer& copyBuffer,
              std::uint64_t* end) {
  StoredBox media;
  StoredBox mediaInformation;
  StoredBox sampleTable;
  BoxRead read = FindChild(reader, track, "mdia", &media);
  if (read == BoxRead::kDone) {
    read = FindChild(reader, media, "minf", &mediaInformation);
  }
  if (read == BoxRead::kDone) {
    read = DataIsInThisFile(reader, mediaInformation);
  }
  if (read == BoxRead::kDone) {
    read = FindChild(reader, mediaInformation, "stbl", &sampleTable);
  }
  if (read != BoxRead::kDone) return read;
  return TrackDataEnd(reader, sampleTable, copyBuffer, end);
}

// The whole walk, over the first moov's traks.
SampleData Walk(BoxReader& reader, std::int64_t fileSize,
                CopyBuffer& copyBuffer) {
  if (fileSize <= 0) return SampleData::kNoTable;
  // The first top-level moov that lies whole in the file.
  StoredBox movie;
  std::int64_t at = 0;
  bool movieFound = false;
  for (int boxes = 0; boxes < kMostTopLevelBoxes && !movieFound; ++boxes) {
    const BoxRead read = ReadStoredBox(reader, at, fileSize, &movie);
    if (read == BoxRead::kFailed) return SampleData::kReadFailed;
    if (read == BoxRead::kNone) break;
    movieFound = IsType(movie, "moov");
    at = movie.end;
  }
  if (!movieFound) return SampleData::kNoTable;
  SampleData found = SampleData::kNoTable;
  at = movie.contentStart;
  for (int boxes = 0, tracks = 0;
       boxes < kMostChildBoxes && tracks < kMostTracks; ++boxes) {
    StoredBox box;
    BoxRead read = ReadStoredBox(reader, at, movie.end, &box);
    if (read == BoxRead::kFailed) return SampleData::kReadFailed;
    if (read == BoxRead::kNone) break;
    at = box.end;
    if (!IsType(box, "trak")) continue;
    ++tracks;
    std::uint64_t end = 0;
    read = TrackEnd(reader, box, copyBuffer, &end);
    if (read == BoxRead::kFailed) return SampleData::kReadFailed;
    if (read == BoxRead::kNone) continue;
    if (end > static_cast<std::uint64_t>(fileSize)) return SampleData::kPastEnd;
    found = SampleData::kWithinFile;
  }
  return found;
}

}  // namespace

SampleData CheckSampleData(const FileReader& file,
                           std::int64_t fileSize, CopyBuffer& copyBuffer,
                           SystemReason* reason) {
  BoxReader reader{file, kNoReason};
  SampleData found = Walk(reader, fileSize, copyBuffer);
  if (found == SampleData::kReadFailed && reason != nullptr) {
    *reason = reader.failure;
  }
  return found;
}
