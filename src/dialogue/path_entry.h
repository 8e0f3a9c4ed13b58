// One typed line, and one path taken from it or handed over whole, within
// its limits; and the target and working-copy names derived from it.
#ifndef TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_
#define TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_

#include "dialogue/dropped_paths.h"
#include "platform/files.h"
#include "platform/names.h"
#include "repair/fix_paths.h"

// The most characters taken for one line, the newline included, each
// counted as the bytes it takes in the console's code page
// (MeasuredLineBytes).
constexpr int kMaxInputChars = 510;
// The longest stored path whose end DeriveNames can still find, in its
// stored length (StoredLength), measured so.
constexpr int kMaxStoredBytes = kMaxInputChars - 1;
// The most bytes a line or a stored path within those limits is kept in: a
// byte of the console's code page can be kept as three (a half-width
// katakana, one byte at code page 932, is three in UTF-8).
constexpr int kMaxKeptBytes = 3 * kMaxStoredBytes;
static_assert(kMaxKeptBytes < kPathCapacity, "a kept path and its NUL fit");
// The longest line taken, in bytes of the console's code page without its
// newline: a drop of many files at once, where each path has the limits
// above of its own. Windows Terminal types every dropped file on one line,
// and a command line holds at most 32,767 characters.
constexpr int kMaxLineBytes = 32767;
// The most bytes such a line is kept in (see kMaxKeptBytes).
constexpr int kMaxLineKeptBytes = 3 * kMaxLineBytes;
// The shortest path that names a WAV: "a.wav".
constexpr int kMinStoredBytes = 5;

enum class SourcePathVerdict { kAccepted, kRejected };

// Where the typed characters come from: a byte 0..255, or kEndOfInput.
using NextInputByte = int (*)(void* context);

// One line as typed, without its newline, and the code page the console
// read it in, kept so that the paths dropped on it can be taken one at a
// time.
struct EnteredLine {
  char bytes[kMaxLineKeptBytes];
  int length;
  CodePage codePage;
};

// Reads one line, to its newline, from a source of bytes in the given code
// page (the console's: ConsoleLineCodePage). False at the end of input, and
// for a line longer than kMaxLineBytes (read to its end). A line typed
// ahead stays for the next call. The limits of one path are the caller's.
bool ReadEnteredLine(EnteredLine& line, CodePage codePage, NextInputByte next,
                     void* context);

// The rules by which this system's terminals type a drop of several files.
DropRules SystemDropRules();

// Takes typed bytes in codePage as one path into paths.sourcePath, and the
// code page into paths.codePage: double quotes are dropped wherever they
// stand, and the bytes are accepted only if they end in "wav" (lower case).
//
// By the POSIX rules, where terminals type a dropped file as one
// single-quoted shell word and a space, bytes that are exactly such a word
// and blanks are taken as the path inside the quotes.
//
// Rejected: bytes without that ending; bytes, or their file name after the
// last separator, shorter than "a.wav"; a stored length, measured in the
// console's code page (MeasuredLineBytes), past kMaxStoredBytes; and a NUL
// byte.
SourcePathVerdict StoreSourcePath(const char* typed, int length,
                                  CodePage codePage, DropRules rules,
                                  FixPaths& paths);

// Takes a name that was handed over whole, an argument or a file found in
// a folder, as a typed line of it alone would be taken, with nothing of it
// taken for quotes: accepted by the same limits and ending as
// StoreSourcePath.
SourcePathVerdict StoreListedPath(const char* name, CodePage codePage,
                                  FixPaths& paths);

// A line as one path into stored: the path inside it where it is one
// dropped shell word by the POSIX rules, otherwise the line as typed; false
// unless it is stored whole and its stored length, a character counted as
// the bytes the console's code page takes for it, is within
// kMaxStoredBytes. Nothing else of StoreSourcePath's judgement.
bool StoreLine(const char* typed, int length, CodePage codePage,
               DropRules rules, char* stored);

// Whether typed bytes, their quotes included, are within the characters
// one line of one path may take, the newline apart.
bool WithinInputLimit(const char* typed, int length, CodePage codePage);

// The length of a name in the form the limits are counted in, where every
// backslash takes two bytes, as it does in the doubled form.
int StoredLength(const char* name);

// Fills targetPath and workingCopyPath from an accepted sourcePath, by the
// name rules of repair/fix_paths.h (MakeTargetName, MakeWorkingCopyName),
// in paths.codePage; both empty where no end of the source is found within
// kMaxKeptBytes + 1 stored positions.
void DeriveNames(FixPaths& paths);

#endif  // TIMESCALE_FIX_DIALOGUE_PATH_ENTRY_H_
