#include "platform/line_measure.h"

#include <windows.h>

namespace {

// How many bytes the character that begins here takes in a code page whose
// characters are one or two bytes, or in UTF-8; 0 if none begins here.
int KeptCharacterLength(UINT codePage, unsigned char lead) {
  if (codePage != CP_UTF8) return IsDBCSLeadByteEx(codePage, lead) ? 2 : 1;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// The bytes one character takes in the code page; 0 if it lacks it. Only
// an exact mapping counts: a best fit (a yen sign as a backslash) does not.
int BytesIn(UINT codePage, const wchar_t* wide, int units) {
  char bytes[8];
  bool exactOnly = codePage != CP_UTF8 && codePage != CP_UTF7;
  BOOL usedDefault = FALSE;
  int size = WideCharToMultiByte(codePage, exactOnly ? WC_NO_BEST_FIT_CHARS : 0,
                                 wide, units, bytes, sizeof bytes, nullptr,
                                 exactOnly ? &usedDefault : nullptr);
  return size > 0 && !usedDefault ? size : 0;
}

}  // namespace

int MeasureInCodePage(const char* kept, int length, unsigned int keptCodePage,
                      unsigned int measureCodePage) {
  UINT from = keptCodePage != 0 ? keptCodePage : GetACP();
  UINT to = measureCodePage != 0 ? measureCodePage : GetACP();
  if (from == to) return length;
  int measured = 0;
  int at = 0;
  while (at < length) {
    int size = KeptCharacterLength(from, static_cast<unsigned char>(kept[at]));
    wchar_t wide[2];
    int units = 0;
    if (size > 0 && at + size <= length) {
      units = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, kept + at, size,
                                  wide, 2);
    }
    if (units <= 0) {
      measured += 1;
      at += 1;
      continue;
    }
    int inConsole = BytesIn(to, wide, units);
    measured += inConsole > 0 ? inConsole : size;
    at += size;
  }
  return measured;
}
