// Reading the dragged path and deriving the target and working-copy names.
#ifndef TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_
#define TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_

#include "repair/fix_paths.h"

// The most characters taken for one line, the newline included.
constexpr int kMaxInputChars = 510;
// The longest stored path whose end DeriveNames can still find.
constexpr int kMaxStoredBytes = kMaxInputChars - 1;
// The shortest path that names a WAV: "a.wav".
constexpr int kMinStoredBytes = 5;

enum class SourcePathVerdict { kAccepted, kRejected };

// Where the typed characters come from: a byte 0..255, or kEndOfInput.
using NextInputByte = int (*)(void* context);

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
