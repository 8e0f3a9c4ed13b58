// The console and the file system, as the rest of the tool sees them.
//
// Everything outside src/platform/ is the same code on every system; what
// differs (text mode, console code pages, 64-bit positions, durable flushes,
// exclusive creation) lives behind this header, one source per system;
// console-stdio.cc holds what standard C already makes the same on both, and
// file-streams.cc the buffered streams that both systems' files are.
#ifndef TIMESCALE_FIX_PLATFORM_PLATFORM_H_
#define TIMESCALE_FIX_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>

// What the console readers return once standard input has ended.
constexpr int kEndOfInput = -1;

// Prepares standard input and output and decides how console texts reach
// the screen. Call once, before anything is written.
void ConsoleStart();

// Writes a Shift_JIS text, converted for a console that shows another
// character set. Stays buffered until the next line end or wait.
void ConsoleWriteText(const char* shiftJis, std::size_t size);

// Writes a file name as it was typed, in the console's own character set.
void ConsoleWriteName(const char* name);

// Ends the line and flushes, so the user sees it at once.
void ConsoleEndLine();

// The next byte of the typed line, or kEndOfInput. A carriage return right
// before a line feed is part of the one newline, as text mode delivers it.
int ConsoleReadLineByte();

// Flushes, then waits for one character that is not white space, read
// through a buffer of its own so that characters already taken in for the
// path do not count. Returns at once at the end of input.
void ConsoleWaitForKey();

// Typed names, as the system delimits them.

// Where the character that ends just before byte `end` of a typed name
// starts, in the character set names are typed in (the locale's on POSIX;
// on Windows the code page the name was read in). end - 1 where the bytes
// before end are not a whole character of it. end is at least 1.
int CharacterStart(const char* name, int end);

#ifdef _WIN32
// The code page typed names are stored in. ConsoleStart chooses it from how
// standard input is read: UTF-8 for a console, read as UTF-16; for a file or
// a pipe, whose bytes are kept, the console's input code page, or the ANSI
// one when the process has no console. Until then it is the ANSI one. Code
// that stores names without the console, as tests do, says which it used.
void SetNameCodePage(unsigned int codePage);

// A full path, as GetFullPathNameW makes it, in the form that lifts the
// 260-character limit of the Windows file functions: C:\x becomes \\?\C:\x
// and \\server\share\x becomes \\?\UNC\server\share\x. A path shorter
// than 260 characters, or already in that form, is copied as it is. Returns
// the characters written (and a NUL after them), 0 if they do not fit.
int ExtendedLengthPath(const wchar_t* fullPath, wchar_t* into, int capacity);
#endif

// Whether c separates a typed path's folders and its file name: '/' on
// POSIX; '\\', '/' and the drive's ':' on Windows.
bool IsPathSeparator(char c);

// Whether the system's terminals type a dropped file as one single-quoted
// shell word followed by a space, as most Linux terminals do.
bool DroppedPathsAreShellQuoted();

// An open file. Only the FileSystem that opened it knows what it is.
struct File;

// What stands under a name, found without opening it.
enum class EntryKind {
  kMissing,
  kRegularFile,
  kOther,  // a folder, a FIFO, a device, a link, or it cannot be told
};

// Files as the repair uses them: buffered binary streams with absolute
// 64-bit positions. Names are system names (see SystemName), not the stored,
// backslash-doubled form. Every operation reports whether it succeeded; tests
// stand in for the real one to watch or break any single step.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // An existing regular file, for reading; nullptr if it cannot be opened
  // or is anything else (a folder, a FIFO, a device). Never blocks.
  virtual File* OpenForReading(const char* name) = 0;
  // A file that did not exist before, for writing; nullptr if it cannot be
  // created. An existing file of that name is never touched, and
  // *alreadyExists says whether that was the reason.
  virtual File* CreateNew(const char* name, bool* alreadyExists) = 0;
  // A regular file truncated to empty, for writing; created if missing.
  // Never blocks, and never opens anything but a regular file.
  virtual File* OpenTruncated(const char* name) = 0;

  virtual bool Seek(File* file, std::int64_t offset) = 0;
  // Seeks to the end and reports the position there.
  virtual bool SeekToEnd(File* file, std::int64_t* size) = 0;
  // Returns how many bytes were read; fewer than asked at the end or on error.
  virtual std::size_t Read(File* file, void* into, std::size_t size) = 0;
  virtual bool Write(File* file, const void* from, std::size_t size) = 0;
  // Flushes the stream and then the system's cache, so the bytes are on disk.
  virtual bool SyncToDisk(File* file) = 0;
  // Closes the file; false if buffered bytes could not be written. The file
  // is gone either way.
  virtual bool Close(File* file) = 0;

  virtual bool Remove(const char* name) = 0;
  // What stands under the name, without opening it or touching it.
  virtual EntryKind Inspect(const char* name) = 0;
  // Whether two open files are one file on disk (one name twice, or two
  // hard links). False if that cannot be told.
  virtual bool SameFile(File* first, File* second, bool* same) = 0;
  // Makes the folder entry of a newly created file durable, where the system
  // needs that done apart from the file's own bytes.
  virtual bool SyncFolderOf(const char* name) = 0;
};

// The system's own file system.
FileSystem& SystemFileSystem();

#endif  // TIMESCALE_FIX_PLATFORM_PLATFORM_H_
