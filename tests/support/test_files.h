// Files and folders for tests that work on real files.
#ifndef TIMESCALE_FIX_TESTS_SUPPORT_TEST_FILES_H_
#define TIMESCALE_FIX_TESTS_SUPPORT_TEST_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/m4a_boxes.h"

// The system's file system for names in the system's own code page, as
// the tests type them.
FileSystem& SystemFileSystem();

// The file system's calls in the form the tests read best: the file, with
// what else the call found put where asked.
inline File* CreateHeldFile(FileSystem& files, const char* name,
                            bool* alreadyExists) {
  Made made = files.CreateHeld(name);
  *alreadyExists = made.alreadyExists;
  return made.file;
}
inline LockStatus HoldFile(FileSystem& files, const char* name,
                           HoldPurpose purpose, File** held) {
  Holding holding = files.Hold(name, purpose);
  *held = holding.file;
  return holding.status;
}

// A new empty folder, made the current directory for the test's life (the
// repair puts temp.zera there), and removed with all it holds at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The full name of an entry in this folder.
  std::string Entry(const std::string& name) const;
  // The names in the folder, sorted.
  std::vector<std::string> Listing() const;

 private:
  std::string path_;
  std::string previousDirectory_;
};

std::string ReadFileBytes(const std::string& name);
void WriteFileBytes(const std::string& name, const std::string& bytes);
bool FileExists(const std::string& name);

// Bytes that differ from position to position, the same for the same seed.
std::string PatternBytes(std::size_t size, std::uint32_t seed);

// A whole .m4a of exactly size bytes in the encoder's layout (see
// m4a_boxes.h): the head, then an mdat of pattern bytes (seeded as
// PatternBytes) to the end. size is kEncoderHeadBytes, or at least 8 more.
std::string EncoderM4aBytes(std::size_t size, std::uint32_t seed,
                            std::uint32_t trackDuration = kSamplesDuration);

// A whole plain WAV of this RIFF size and byte rate (see wav_files.h), its
// audio silent: riffSize + 8 bytes.
std::string WavBytes(std::uint32_t riffSize, std::uint32_t byteRate);

// What a target becomes once repaired: the four bytes at 204 set to the
// duration, most significant first.
std::string Repaired(std::string target, std::uint32_t duration);

// What a rewrite of target that stopped after its first written bytes
// leaves: those bytes, the duration at 204 already among them.
std::string StoppedRewrite(const std::string& target, std::uint32_t duration,
                           std::size_t written);

// Shift_JIS bytes as UTF-8, through the system's own converter.
std::string ShiftJisToUtf8(const std::string& shiftJis);

// UTF-8 text as Shift_JIS (code page 932), through the system's own
// converter: how a test spells the bytes it expects on the console. Text
// that is not UTF-8, or has no Shift_JIS form, fails the test.
std::string Utf8ToShiftJis(const std::string& utf8);

// Why the end-to-end tests cannot type names here as the users do, or empty
// where they can: under Wine the ANSI code page must be 932; on Linux the
// C.UTF-8 locale the program's runs use must exist, and the test itself is
// left in the C locale, where names are bytes.
std::string WhyNamesCannotBeTypedAsUsersDo();

#endif  // TIMESCALE_FIX_TESTS_SUPPORT_TEST_FILES_H_
