// Whether a target is laid out as the encoder writes its files, so that
// bytes 204 to 207 are its track's duration and nothing else.
//
// The encoder writes ftyp (28 bytes), then moov holding mvhd (version 0,
// time scale 1000), iods, and a trak that begins with tkhd (version 0) at
// offset 176: the track header's duration field, box start + 28, is bytes
// 204 to 207. In a file of any other layout those bytes are audio, part of
// a matrix, or anything else, and writing the length there would damage it.
#ifndef TIMESCALE_FIX_REPAIR_M4A_LAYOUT_H_
#define TIMESCALE_FIX_REPAIR_M4A_LAYOUT_H_

#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "repair/field_layout.h"
#include "repair/fix_paths.h"

// A version 0 track header: its duration field lies 28 bytes into the box,
// and the whole box is 92 bytes at least.
constexpr std::int64_t kTrackDurationOffset = 28;
constexpr std::int64_t kTrackHeaderBytes = 92;
// Where the track header of an accepted file starts: 176.
constexpr std::int64_t kTrackHeaderOffset = kPatchOffset - kTrackDurationOffset;

// How much of the target's head the check reads. The track header is the
// last thing the check looks at, and in an accepted file every box the walk
// passes lies before it; so every header the check needs lies within its
// end, 176 + 92 = 268 bytes. A file laid out so that the walk needs bytes
// beyond is not the encoder's.
constexpr std::size_t kLayoutHeadBytes =
    static_cast<std::size_t>(kTrackHeaderOffset + kTrackHeaderBytes);

// Whether the first headBytes bytes of a file of fileSize bytes are laid
// out as the encoder writes it. Boxes are walked by their sizes: a 32-bit
// size; 1 means a 64-bit size follows the type; 0 means the box runs to the
// end of its parent. A box smaller than its own header, or running past its
// parent or past the end of the file, fails. The first top-level box is
// ftyp; the first top-level moov holds an mvhd (version 0 or 1) whose time
// scale is 1000; the first trak of that moov begins with a tkhd of version
// 0, with an 8-byte header, whole (92 bytes at least) inside the trak; and
// that tkhd's duration field is exactly bytes 204 to 207. A header that
// lies beyond the bytes given cannot be checked and fails. Sizes are
// untrusted: no arithmetic on them can overflow.
bool IsEncoderLayout(const unsigned char* head, std::size_t headBytes,
                     std::int64_t fileSize);

enum class LayoutCheck { kEncoderLayout, kOtherLayout, kReadFailed };

// Reads the head of the open target through the file system (into the copy
// buffer) and checks it. The first min(kLayoutHeadBytes, fileSize) bytes
// must be read whole; fewer, as when the file shrank since it was measured,
// is a failed read.
LayoutCheck CheckEncoderLayout(const FileReader& target,
                               std::int64_t fileSize, CopyBuffer& copyBuffer,
                               SystemReason* reason = nullptr);

// The encoder writes three top-level boxes; a file of this many is no
// file of its, and a walk ends there rather than read on.
constexpr int kMostTopLevelBoxes = 1024;

// What a walk over a file's top-level boxes finds.
enum class TopLevelBoxes {
  kWhole,     // every box ends within the file, or it is no box file at all
  kCutShort,  // a box runs past the end of the file, or there is no mdat
  kReadFailed,
};

// Walks the top-level boxes of the open file of fileSize bytes, reading
// only their headers, from an ftyp at offset 0 to the end. A box whose
// header says it runs past the end means the file was cut short, where its
// type is one that stands at the top of a file (mdat, moov, free and the
// like). So does a walk that ends without an mdat whose header lies whole
// in the file: the encoder always writes one, so a file cut where its mdat
// begins, or inside the mdat's header, has lost its audio. Where an mdat
// was seen, other bytes after the last box, a header too small for itself
// and an mdat of size 0 (it runs to the end) end the walk as whole; the
// sample tables (CheckSampleData) tell whether such a file lost its tail.
// A file that does not begin with an ftyp is no box file; the layout check
// refuses it. A walk that stops at its bound on the number of boxes, before
// the end, is taken as whole. *movieEnd is where the first moov that lies
// whole in the file ends, or -1.
TopLevelBoxes WalkTopLevelBoxes(const FileReader& file,
                                std::int64_t fileSize, std::int64_t* movieEnd,
                                SystemReason* reason = nullptr);

// Boxes read from a file, header by header, for walks deeper than the
// head (sample_table.h).
//
// One box whose header was read from the file and found sound.
struct StoredBox {
  std::int64_t contentStart = 0;  // after the 8- or 16-byte header
  std::int64_t end = 0;           // within its parent, so within the file
  unsigned char type[4] = {};
};

// What a read of a box found: it, no sound box there, or a failed read.
enum class BoxRead { kDone, kNone, kFailed };

// The file the boxes are read from, and the reason of a read that failed.
struct BoxReader {
  const FileReader& file;
  SystemReason failure;
};

// Reads exactly count bytes at offset, keeping a failure's reason.
bool ReadAt(BoxReader& reader, std::int64_t offset, unsigned char* into,
            std::size_t count);
// The header of the box at start inside a parent that ends at parentEnd
// (start <= parentEnd): kNone where there is no sound box there.
BoxRead ReadStoredBox(BoxReader& reader, std::int64_t start,
                      std::int64_t parentEnd, StoredBox* box);
bool IsType(const StoredBox& box, const char* type);
// The first child of this type of the parent, every box before it sound;
// among its first kMostChildBoxes.
constexpr int kMostChildBoxes = 64;
BoxRead FindChild(BoxReader& reader, const StoredBox& parent, const char* type,
                  StoredBox* found);
// The count bytes after a full box's version and flags: kNone where the box
// is of another version than 0, or too small to hold them.
BoxRead ReadFullBoxFields(BoxReader& reader, const StoredBox& box,
                          unsigned char* fields, std::size_t count);

#endif  // TIMESCALE_FIX_REPAIR_M4A_LAYOUT_H_
