// Reading the dragged path and deriving the target and working-copy names.
#ifndef TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_
#define TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_

#include "dialogue/dropped_paths.h"
#include "platform/platform.h"
#include "repair/fix_paths.h"

// The most characters taken for one line, the newline included, each
// counted as the bytes it takes in the console's code page
// (MeasuredLineBytes).
constexpr int kMaxInputChars = 510;
// The longest stored path, measured so, whose end DeriveNames can still find.
constexpr int kMaxStoredBytes = kMaxInputChars - 1;
// The most bytes a line or a stored path within those limits is kept in: a
// byte of the console's code page can be kept as three (a half-width
// katakana, one byte at code page 932, is three in UTF-8).
constexpr int kMaxKeptBytes = 3 * kMaxStoredBytes;
static_assert(kMaxKeptBytes < kPathCapacity, "a kept path and its NUL fit");
// The shortest path that names a WAV: "a.wav".
constexpr int kMinStoredBytes = 5;

enum class SourcePathVerdict { kAccepted, kRejected };

// Where the typed characters come from: a byte 0..255, or kEndOfInput.
using NextInputByte = int (*)(void* context);

// One line as typed, without its newline, kept so that the paths dropped on
// it can be taken one at a time.
struct EnteredLine {
  char bytes[kMaxKeptBytes];
  int length;
};

// Reads one line from the console, to its newline. False at the end of
// input, and for a line whose newline does not come within kMaxInputChars
// characters (read to its end). A line typed ahead stays for the next call.
bool ReadEnteredLine(EnteredLine& line);
bool ReadEnteredLine(EnteredLine& line, NextInputByte next, void* context);

// Takes typed bytes as one path into paths.sourcePath, as ReadSourcePath
// does a line.
SourcePathVerdict StoreSourcePath(const char* typed, int length,
                                  FixPaths& paths);

// Whether a line is several files dropped at once, each to be taken as if
// typed on a line of its own (found holds them, in order): it is two or more
// dropped paths each ending in "wav" by the rules of the system's terminals
// (FindDroppedPaths), each of them accepted by StoreSourcePath, and the
// line taken as one path is not a regular file (fileSystem.Inspect); a name
// that cannot be a file at all, as one with a second drive's colon in it on
// Windows, is none. Uses paths.sourcePath to store them.
bool TakeAsDroppedPaths(const EnteredLine& line, FileSystem& fileSystem,
                        FixPaths& paths, DroppedPaths* found);

// Reads one line from the console into paths.sourcePath: double quotes are
// dropped wherever they stand, every backslash is stored twice, and the line
// is accepted only if it ends in "wav" (lower case). A line typed ahead
// stays for the next call.
//
// Where the system's terminals type a dropped file as one single-quoted
// shell word and a space, a line that is exactly such a word and blanks is
// taken as the path inside the quotes.
//
// Rejected: a line without that ending; one, or one whose file name after
// the last separator, shorter than "a.wav"; one whose newline does not come
// within kMaxInputChars characters (read to its end); one that stores more
// than kMaxStoredBytes; one with a NUL byte in it; and the end of input.
SourcePathVerdict ReadSourcePath(FixPaths& paths);
SourcePathVerdict ReadSourcePath(FixPaths& paths, NextInputByte next,
                                 void* context);

// Fills targetPath (the last three bytes become "m4a") and workingCopyPath
// from an accepted sourcePath. The working copy's name loses ".wav" and the
// whole character before it, in the character set the name was typed in
// (CharacterStart): song.wav gives son.zera, 愛の歌.wav gives 愛の.zera,
// 曲.wav and 表.wav give .zera. Where the name is not valid in that
// character set, that character is one byte. A file named .wav alone gives
// .zera in its own folder.
void DeriveNames(FixPaths& paths);

#endif  // TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_
