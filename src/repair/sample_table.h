// Where the audio of an MPEG-4 file ends, by its tracks' sample tables:
// what tells a file cut short where its boxes cannot.
#ifndef TIMESCALE_FIX_REPAIR_SAMPLE_TABLE_H_
#define TIMESCALE_FIX_REPAIR_SAMPLE_TABLE_H_

#include <cstdint>

#include "platform/files.h"
#include "repair/fix_paths.h"

// Whether the samples a file's tracks list lie within the file.
enum class SampleData {
  kWithinFile,  // a track's table was read, and every table read ends inside
  kPastEnd,     // a track's last sample ends past the end: the file is cut
  kNoTable,     // no track has a sample table that can be trusted
  kReadFailed,
};

// Reads the sample tables of the first top-level moov that lies whole in the
// open file of fileSize bytes, and works out where each track's last sample
// ends: the last chunk's offset (stco or co64) plus the sizes (stsz) of the
// samples of that chunk, as many as the stsc entry that covers it gives.
// This holds where the boxes cannot tell, as for an mdat of size 0 that ran
// to an end that has since been cut. A track is taken only where its table
// is whole and consistent, and its data lies in this file: stbl with stsz,
// stsc and stco or co64, each of version 0 with a count of 1 or more whose
// entries lie inside the box; stsc's first chunks rising strictly from 1,
// none past the last chunk, none with 0 samples, its chunks holding exactly
// as many samples as stsz; the last chunk's end within 64 bits; and a dref
// in minf/dinf whose every entry says the data is in this file. Any other
// track is passed over, so that a whole file is never said to be cut:
// kPastEnd only where a trusted table says so. The first 32 traks among the
// first 64 boxes of the moov are read. Tables of any size are read in
// pieces through the copy buffer, whose bytes are overwritten; a read that
// fails or comes up short (the file shrank) is kReadFailed, and *reason,
// where given, the failed call's.
SampleData CheckSampleData(const FileReader& file,
                           std::int64_t fileSize, CopyBuffer& copyBuffer,
                           SystemReason* reason = nullptr);

#endif  // TIMESCALE_FIX_REPAIR_SAMPLE_TABLE_H_
