// Reading the dragged path and deriving the target and working-copy names.
#ifndef TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_
#define TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_

#include "platform/names.h"
#include "repair/fix_paths.h"

// The most characters taken for one line, the newline included.
constexpr int kMaxInputChars = 510;
// The longest stored path whose end DeriveNames can still find, in its
// stored length (StoredLength).
constexpr int kMaxStoredBytes = kMaxInputChars - 1;
// The shortest path that names a WAV: "a.wav".
constexpr int kMinStoredBytes = 5;

enum class SourcePathVerdict { kAccepted, kRejected };

// Where the typed characters come from: a byte 0..255, or kEndOfInput.
using NextInputByte = int (*)(void* context);

// Reads one line from the console into paths.sourcePath, and the code page
// the console read it in into paths.codePage: double quotes are dropped
// wherever they stand, and the line is accepted only if it ends in "wav"
// (lower case). A line typed ahead stays for the next call.
//
// Where the system's terminals type a dropped file as one single-quoted
// shell word and a space, a line that is exactly such a word and blanks is
// taken as the path inside the quotes.
//
// Rejected: a line without that ending; one, or one whose file name after
// the last separator, shorter than "a.wav"; one whose newline does not come
// within kMaxInputChars characters (read to its end); one whose stored
// length passes kMaxStoredBytes; one with a NUL byte in it; and the end of
// input.
SourcePathVerdict ReadSourcePath(FixPaths& paths);
// The same from any source of bytes in the given code page.
SourcePathVerdict ReadSourcePath(FixPaths& paths, CodePage codePage,
                                 NextInputByte next, void* context);

// The length of a name in the form the limits are counted in, where every
// backslash takes two bytes, as it does in the doubled form.
int StoredLength(const char* name);

// The doubled form of a name, every backslash written twice: what the
// limits count, and the stored bytes that tests check. Cut short at the
// end of the buffer.
void DoubledForm(const char* name, char (&doubled)[kPathCapacity]);

// Fills targetPath (the last three bytes become "m4a") and workingCopyPath
// from an accepted sourcePath. The working copy's name loses ".wav" and the
// whole character before it, in the character set the name was typed in
// (CharacterStart, in paths.codePage): song.wav gives son.zera, 愛の歌.wav gives 愛の.zera,
// 曲.wav and 表.wav give .zera. Where the name is not valid in that
// character set, that character is one byte. A file named .wav alone gives
// .zera in its own folder.
void DeriveNames(FixPaths& paths);

#endif  // TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_
