/*
 * Gives tests a folder of their own and the bytes to put in it. TempFolder makes a new folder the
 * current directory for as long as it lives, so the file helpers can be given bare names. The byte
 * builders make WAV and M4A contents in memory, and Repaired and StoppedRewrite work out what a
 * target holds after a full or an interrupted rewrite. The converters go between Shift_JIS and
 * UTF-8, by way of UTF-16 on Windows and through iconv elsewhere.
 */
#include "support/test_files.h"

#include "support/wav_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "repair/field_layout.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace fs = std::filesystem;

// An empty answer means that nothing stands in the way; any other is the reason, in words for the
// reader of the test's output.
std::string WhyNamesCannotBeTypedAsUsersDo() {
#ifdef _WIN32
  if (GetACP() != 932) {
    return "the ANSI code page is " + std::to_string(GetACP()) +
           ", not 932: the suite runs under Wine in the Japanese locale "
           "(scripts/wine-run)";
  }
#else
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    return "no C.UTF-8 locale on this system";
  }
  // Asking for the locale above also switched the whole process to it, so this goes back to "C",
  // the locale a program starts in.
  std::setlocale(LC_CTYPE, "C");
#endif
  return "";
}

TempFolder::TempFolder() {
  std::random_device random;
  // The Windows suite under Wine sets a folder on the Linux side (Z:\...).
  const char* chosen = std::getenv("TIMESCALE_FIX_TEST_TMP");
  fs::path base = chosen != nullptr ? fs::path(chosen) : fs::temp_directory_path();
  fs::create_directories(base);
  for (;;) {
    fs::path candidate =
        base / ("timescale-fix-test-" + std::to_string(random()));
    std::error_code error;
    // True only if this call made the folder. If the name is already taken, the loop draws another
    // number, so two runs never share a folder.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.make_preferred().string();
      break;
    }
  }
  // The current directory belongs to the whole process, so folders that overlap in time must be
  // destroyed in the reverse order of their making.
  previousDirectory_ = fs::current_path().string();
  fs::current_path(path_);
}

TempFolder::~TempFolder() {
  std::error_code error;
  // Leaves the folder before deleting it, since Windows does not remove a current directory. The
  // error_code forms keep the destructor from throwing.
  fs::current_path(previousDirectory_, error);
  fs::remove_all(path_, error);
}

std::string TempFolder::Entry(const std::string& name) const {
  return (fs::path(path_) / name).string();
}

std::vector<std::string> TempFolder::Listing() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator promises no order; sorting lets tests compare the listing with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const std::string& name) {
  // A file that cannot be opened reads as empty, so FileExists is needed to tell a missing file
  // from an empty one.
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so that a failure to flush the last bytes is seen too.
  out.close();
  ASSERT_TRUE(out.good()) << "cannot write " << name;
}

bool FileExists(const std::string& name) {
  std::error_code error;
  return fs::exists(name, error);
}

std::string PatternBytes(std::size_t size, std::uint32_t seed) {
  // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string WavBytes(std::uint32_t riffSize, std::uint32_t byteRate) {
  std::string bytes = PlainWavHeader(riffSize, byteRate);
  EXPECT_LE(riffSize, 64u << 20) << "too large to hold: use WritePlainWav";
  // The RIFF size leaves out the 8 bytes of the tag and the size itself: a riffSize of 36 makes 44
  // bytes. What follows the header is filled with zeros.
  bytes.resize(static_cast<std::size_t>(riffSize) + 8);
  return bytes;
}

std::string EncoderM4aBytes(std::size_t size, std::uint32_t seed,
                            std::uint32_t trackDuration) {
  std::string bytes = EncoderHead(trackDuration);
  EXPECT_EQ(bytes.size(), kEncoderHeadBytes);
  // The head alone is allowed, without an mdat; any larger size needs at least 8 bytes more for
  // the mdat's header.
  if (size == bytes.size()) return bytes;
  EXPECT_GE(size, bytes.size() + 8) << "no room for the mdat's header";
  std::size_t mdatBytes = size - bytes.size();
  // mdatBytes includes the header: 100 bytes beyond the head are 8 of header and 92 of pattern.
  return bytes + MdatHeader(mdatBytes) + PatternBytes(mdatBytes - 8, seed);
}

std::string Repaired(std::string target, std::uint32_t duration) {
  unsigned char field[4];
  WriteBigEndian32(duration, field);
  // Replaces 4 bytes with 4, so the length stays the same; a duration of 1 is stored as 00 00 00
  // 01. The target must reach at least to kPatchOffset, or replace throws.
  target.replace(static_cast<std::size_t>(kPatchOffset), 4,
                 reinterpret_cast<const char*>(field), 4);
  return target;
}

std::string StoppedRewrite(const std::string& target, std::uint32_t duration,
                           std::size_t written) {
  // Patched first and cut afterwards, so the new duration shows only as far as the written bytes
  // reach into the field. A count beyond the target's size gives all of it.
  return Repaired(target, duration).substr(0, written);
}

std::string ShiftJisToUtf8(const std::string& shiftJis) {
#ifdef _WIN32
  // This first call only measures; its flag makes invalid bytes an error, so the second call can
  // do without it.
  int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, shiftJis.data(),
                                 static_cast<int>(shiftJis.size()), nullptr, 0);
  if (wide <= 0) return "<not Shift_JIS>";
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(932, 0, shiftJis.data(), static_cast<int>(shiftJis.size()),
                      &text[0], wide);
  int narrow = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0,
                                   nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(narrow), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, &utf8[0], narrow, nullptr,
                      nullptr);
  return utf8;
#else
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
  // Four bytes for each input byte is ample: a half-width katakana grows from 1 byte to 3, a kanji
  // from 2 to 3.
  std::string utf8(shiftJis.size() * 4, '\0');
  char* in = const_cast<char*>(shiftJis.data());
  std::size_t inLeft = shiftJis.size();
  char* out = &utf8[0];
  std::size_t outLeft = utf8.size();
  std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1)) return "<not Shift_JIS>";
  // outLeft is the unused room: a kanji of 2 bytes gets a buffer of 8, leaves 5 and gives a string
  // of 3.
  utf8.resize(utf8.size() - outLeft);
  return utf8;
#endif
}

std::string Utf8ToShiftJis(const std::string& utf8) {
#ifdef _WIN32
  int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                 static_cast<int>(utf8.size()), nullptr, 0);
  // Empty text also measures 0 and is valid, so it must not be reported as a failure.
  if (wide <= 0 && !utf8.empty()) {
    ADD_FAILURE() << "not UTF-8: " << utf8;
    return "<not UTF-8>";
  }
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      &text[0], wide);
  BOOL lost = FALSE;
  int narrow = WideCharToMultiByte(932, 0, text.data(), wide, nullptr, 0,
                                   nullptr, &lost);
  std::string shiftJis(static_cast<std::size_t>(narrow), '\0');
  WideCharToMultiByte(932, 0, text.data(), wide, &shiftJis[0], narrow, nullptr,
                      &lost);
  // Set when a character had no form in code page 932 and a default character took its place.
  if (lost) {
    ADD_FAILURE() << "no Shift_JIS form: " << utf8;
    return "<not Shift_JIS>";
  }
  return shiftJis;
#else
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no UTF-8 to CP932 converter";
    return "<no converter>";
  }
  // No character takes more than 2 bytes in CP932, and each has at least 1 in UTF-8, so twice the
  // size is enough.
  std::string shiftJis(utf8.size() * 2 + 1, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* out = &shiftJis[0];
  std::size_t outLeft = shiftJis.size();
  std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  // Any conversion that is not exact counts as a failure too.
  if (converted != 0) {
    ADD_FAILURE() << "not UTF-8, or no Shift_JIS form: " << utf8;
    return "<not Shift_JIS>";
  }
  shiftJis.resize(shiftJis.size() - outLeft);
  return shiftJis;
#endif
}

FileSystem& SystemFileSystem() {
  // Made at the first call and shared by all callers, so the reference stays valid in objects that
  // keep it.
  static SystemFiles fileSystem(kSystemCodePage);
  return fileSystem;
}
