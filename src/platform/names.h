// Names as the system spells them: the character set their bytes are in,
// where a character starts, what separates folders, the names handed over
// whole (the command line, a folder's files) and the order Explorer shows
// them in, and on Windows the names the system keeps for itself and the
// form of long paths.
#ifndef TIMESCALE_FIX_PLATFORM_NAMES_H_
#define TIMESCALE_FIX_PLATFORM_NAMES_H_

// The character set a name's bytes are in, carried with the name from
// where it was read. On Windows a code page: CP_UTF8 for a line read from a
// console as UTF-16, the console's or the ANSI code page for bytes read from
// a file or a pipe. POSIX names are always in the locale's character set,
// and the value is not used.
using CodePage = unsigned int;

// Names that no console read: the ANSI code page on Windows, the locale's
// character set on POSIX.
constexpr CodePage kSystemCodePage = 0;

// Where the character that ends just before byte `end` of a name starts,
// in the character set of codePage. end - 1 where the bytes before end are
// not a whole character of it. end is at least 1.
int CharacterStart(const char* name, int end, CodePage codePage);

// Whether c separates a typed path's folders and its file name: '/' on
// POSIX; '\\', '/' and the drive's ':' on Windows.
bool IsPathSeparator(char c);

// The separator the system itself puts between a folder and a name in it.
#ifdef _WIN32
constexpr char kFolderSeparator = '\\';
#else
constexpr char kFolderSeparator = '/';
#endif

// The name, kept in `from`, in the code page `to`, NUL-terminated in a
// buffer of the caller's: its bytes, or -1 where it does not fit or a
// character has no exact form there. On POSIX, where every name is in the
// locale's character set, the bytes as they are.
int NameInCodePage(const char* name, CodePage from, CodePage to, char* into,
                   int capacity);

// Where the last `most` characters before byte `end` of a name begin, or
// fewer where a folder separator comes first; with most = end, where the
// name's file name begins. Walked back a character at a time, so that a
// double-byte character whose second byte is 0x5C is not taken for a
// backslash.
inline int StartOfLastCharacters(const char* name, int end, int most,
                                 CodePage codePage) {
  for (int taken = 0; taken < most && end > 0; ++taken) {
    int start = CharacterStart(name, end, codePage);
    if (start < 0 || start >= end) start = end - 1;
    if (start == end - 1 && IsPathSeparator(name[start])) break;
    end = start;
  }
  return end;
}

// Whether two parts of names, of these lengths in bytes of codePage, name
// the same in a folder: byte for byte on POSIX; on Windows ignoring case,
// as its file systems do.
bool SameNamePart(const char* first, int firstLength, const char* second,
                  int secondLength, CodePage codePage);

// Whether the system's terminals type a dropped file as one single-quoted
// shell word followed by a space, as most Linux terminals do.
bool DroppedPathsAreShellQuoted();

// The bytes a typed line or name kept in codePage takes in the console's
// code page, where the line limits were set: a console's line is kept as
// UTF-8, three bytes for a Japanese character that code page takes in two.
// A character the console's code page lacks counts as the bytes it is kept
// in. On POSIX, and wherever a line is kept in the console's own code page
// (piped in), the bytes as kept.
int MeasuredLineBytes(const char* kept, int length, CodePage codePage);

// Names handed over all at once rather than typed: the program's
// arguments, and the WAVs inside a dropped folder. Kept in one fixed pool,
// in the order Explorer shows a folder in.

// Room for every file of a large collection dropped at once; a drop that
// does not fit is refused whole rather than done in part.
constexpr int kMaxListedNames = 4096;
constexpr int kListedNameBytes = 1 << 20;

// NUL-terminated names in one code page, in the order they were added
// until sorted.
struct NameList {
  char bytes[kListedNameBytes];
  int starts[kMaxListedNames];
  int count;
  int used;
  CodePage codePage;
};

// Empties the list for names in codePage.
void ClearNames(NameList& list, CodePage codePage);
// Adds length bytes as one name; false where the pool is full.
bool AddName(NameList& list, const char* name, int length);
const char* NameAt(const NameList& list, int index);

// The code page the names of the command line and of a folder's listing
// are kept in: UTF-8 on Windows, where they come as UTF-16, so that every
// name is kept whatever the console's code page; the locale's on POSIX.
CodePage ListedNamesCodePage();

// Compares two names as Explorer orders a folder: runs of digits by their
// value, so Track2 comes before Track10, the rest without regard to case.
// Negative, zero or positive. On Windows StrCmpLogicalW; elsewhere the same
// rule over the bytes, ASCII letters folded.
int CompareNamesAsExplorer(const char* first, const char* second,
                           CodePage codePage);

// Puts the names from index `from` on in that order.
void SortNamesAsExplorer(NameList& list, int from);

// The program's arguments, without its own name: on Windows read again as
// UTF-16 from the command line, since the narrow argv has been through a
// best-fit mapping (at code page 932 a yen sign becomes a backslash). False
// where they do not fit.
bool ReadCommandLine(int argc, char** argv, NameList& into);

// Whether the system's programs take options written after a slash, as
// Windows programs take "/?".
bool SlashOptionsAreUsual();

#ifdef _WIN32
// A full path, as GetFullPathNameW makes it, in the form that lifts the
// 260-character limit of the Windows file functions: C:\x becomes \\?\C:\x
// and \\server\share\x becomes \\?\UNC\server\share\x. A path shorter
// than 260 characters, or already in that form, is copied as it is. Returns
// the characters written (and a NUL after them), 0 if they do not fit.
int ExtendedLengthPath(const wchar_t* fullPath, wchar_t* into, int capacity);

// Whether the last component of a name is one that Windows takes for a
// device in every folder, with any extension and any case: "nul.zera" is
// the NUL device and "Con.txt" the console, never files.
bool IsDeviceName(const wchar_t* name);

// The same measure for bytes kept in one code page, counted in another
// (kSystemCodePage for the ANSI one). Bytes that are no character of the
// kept code page count one each.
int MeasureInCodePage(const char* kept, int length, CodePage keptCodePage,
                      CodePage measureCodePage);
#endif

#endif  // TIMESCALE_FIX_PLATFORM_NAMES_H_
