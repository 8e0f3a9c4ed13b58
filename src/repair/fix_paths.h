// The three names of one repair and the rules that make them from the WAV's,
// the scratch file's names, and the copy buffer every repair borrows.
#ifndef TIMESCALE_FIX_REPAIR_FIX_PATHS_H_
#define TIMESCALE_FIX_REPAIR_FIX_PATHS_H_

#include <cstdint>

#include "platform/files.h"
#include "platform/names.h"

// A stored path takes at most 509 bytes in the console's code page; kept as
// UTF-8 (a console's line) each of those can be three (a half-width katakana
// is one byte at code page 932).
constexpr int kPathCapacity = 1536;

// System names, as typed: NUL-terminated bytes in codePage, the code page
// the path entry read them in, which the file system and the console need
// to find and show them. Owned by the dialogue, reused for every file.
struct FixPaths {
  char sourcePath[kPathCapacity];       // the WAV the user dragged in
  char targetPath[kPathCapacity];       // the .m4a to repair
  char workingCopyPath[kPathCapacity];  // full copy of the target meanwhile
  CodePage codePage = kSystemCodePage;
};

// What every working copy's name ends in.
constexpr char kWorkingCopyEnding[] = ".zera";
constexpr int kWorkingCopyEndingBytes = sizeof kWorkingCopyEnding - 1;
// What a target's name ends in.
constexpr char kTargetEnding[] = ".m4a";
constexpr int kTargetEndingBytes = sizeof kTargetEnding - 1;

// Whether the name's first length bytes end in the ending, compared as the
// file system compares names in the code page (case aside on Windows).
bool NameEndsIn(const char* name, int length, const char* ending,
                int endingBytes, CodePage codePage);

// The rules below take a WAV's name as its first sourceBytes bytes, and
// make an empty name where sourceBytes is negative: the path entry found no
// end within its limits.

// The target's name: the WAV's, its last three bytes "m4a". Empty where the
// name is shorter than those three.
void MakeTargetName(const char* source, int sourceBytes,
                    char (&target)[kPathCapacity]);

// The working copy's name: the WAV's less ".wav" and the whole character
// before it, in the character set of codePage (CharacterStart), then
// ".zera": song.wav gives son.zera, 愛の歌.wav gives 愛の.zera, 曲.wav and
// 表.wav give .zera. Where the name is not valid in that character set,
// that character is one byte. What is lost stops at a folder separator, so
// the copy lies in the WAV's folder: a file named .wav alone gives .zera
// there. Many WAVs share one: Track01.wav to Track09.wav all give
// Track0.zera. Empty where the part kept, its backslashes counted twice as
// the path entry's limits count them, and ".zera" would not fit a name.
void MakeWorkingCopyName(const char* source, int sourceBytes,
                         CodePage codePage,
                         char (&workingCopy)[kPathCapacity]);

// Whether an entry of a working copy's folder is an .m4a whose working copy,
// by the rule above, is that copy: its name less ".m4a" and its last
// character is the copy's file name less ".zera", which is copyStem, of
// copyStemBytes bytes. ".m4a" is compared as the folder compares names.
bool IsCandidateOwner(const char* entryName, const char* copyStem,
                      int copyStemBytes, CodePage codePage);

// Whether an entry of a target's folder may be its working copy under any
// code page's reading of the name: it ends in ".zera", and its name less
// that is the target's file name less ".m4a" (targetStem, of
// targetStemBytes bytes) less one character, which takes one to four bytes
// in the code pages names may have been read in, one where it is ASCII.
bool MayBeWorkingCopyName(const char* entryName, const char* targetStem,
                          int targetStemBytes, CodePage codePage);

// The scratch file's name in the current directory.
constexpr char kScratchName[] = "temp.zera";

// Where the file name of a name begins: after its folder's part.
int FileNameStart(const char* name, CodePage codePage);

// The scratch file's name in the target's folder: the target's name up to
// where its file name begins, then temp.zera. Empty where it does not fit.
void ScratchBesideTarget(const char* target, CodePage codePage,
                         char (&scratch)[kPathCapacity]);

// Whether the working copy has a scratch file's name, in the current
// directory or beside the target (scratchBesideTarget, as made above):
// temp1.wav's working copy is temp.zera.
bool WorkingCopyIsScratchName(const char* workingCopy,
                              const char* scratchBesideTarget);

// The four-byte words every block of every copy moves through: 39,996
// bytes, of which one block uses at most its first 9999 (the ladder's
// largest rung). The rest is not waste: the left-over check compares a block
// of each file side by side in its two halves, and the layout check reads
// the head into it. One fixed buffer, lent by the dialogue, so the repair
// allocates nothing per file or block. Its size is part of the fixed I/O
// pattern (docs/design.md, "The fixed I/O pattern").
constexpr int kCopyBufferWords = 9999;
using CopyBuffer = std::uint32_t[kCopyBufferWords];

// Files a refusal names besides the three of the repair: at most this
// many; where there are more, it says so.
constexpr int kMostNamedFiles = 4;

// System names, as the repair found them: the .m4a files a left-over
// working copy may belong to, or the working copies found beside a target
// cut short.
struct NamedFiles {
  char names[kMostNamedFiles][kPathCapacity];
  int count;
  bool more;  // more were found than are named
};

// Adds the name, made of folder (its first folderBytes bytes) and entry;
// false where it does not fit a name, which is then counted as more.
bool AddNamedFile(NamedFiles* files, const char* folder, int folderBytes,
                  const char* entry);

#endif  // TIMESCALE_FIX_REPAIR_FIX_PATHS_H_
