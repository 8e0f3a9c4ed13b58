// Names handed over all at once rather than typed: the program's
// arguments, and the WAVs inside a dropped folder. Kept in one fixed pool,
// in the order Explorer shows a folder in.
#ifndef TIMESCALE_FIX_PLATFORM_NAME_LIST_H_
#define TIMESCALE_FIX_PLATFORM_NAME_LIST_H_

#include "platform/names.h"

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

#endif  // TIMESCALE_FIX_PLATFORM_NAME_LIST_H_
