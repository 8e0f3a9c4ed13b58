/*
 * Spells the expected console texts in UTF-8 and builds from them the bytes a session should show.
 * The Spelled functions convert the Japanese messages with Utf8ToShiftJis and join them with the
 * newline the caller passes; the banner is plain ASCII and needs no conversion. The failures that
 * the converter checks for give a marker in angle brackets, which then shows up in the test's
 * comparison.
 */
#include "support/spelled_texts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

const char kPromptText[] =
    "+++ 変換元のファイルをこのウインドウにドラッグしEnterキーを押してください "
    "+++";
const char kProcessingText[] = "+++ 処理中です +++";
const char kCompletionText[] = "+++ 完了しました +++";
const char kRejectionText[] = "++ 入力ファイルが正しくありません ++";

std::string Utf8ToShiftJis(const std::string& utf8) {
#ifdef _WIN32
  // The first call only measures, and its flag makes malformed UTF-8 fail rather than be replaced;
  // the second call fills the string.
  int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                 static_cast<int>(utf8.size()), nullptr, 0);
  if (wide <= 0) return "<not UTF-8>";
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      &text[0], wide);
  // The length is passed explicitly, so no terminating null is counted or written.
  int narrow = WideCharToMultiByte(932, 0, text.data(), wide, nullptr, 0,
                                   nullptr, nullptr);
  std::string shiftJis(static_cast<std::size_t>(narrow), '\0');
  WideCharToMultiByte(932, 0, text.data(), wide, &shiftJis[0], narrow, nullptr,
                      nullptr);
  return shiftJis;
#else
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
  // Room enough, since a character takes no more bytes in CP932 than in UTF-8: a kana goes from
  // three to two.
  std::string shiftJis(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* out = &shiftJis[0];
  std::size_t outLeft = shiftJis.size();
  std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1)) return "<not convertible>";
  // iconv lowers outLeft as it writes: one kana gets a buffer of 6, leaves 4 and is cut to 2.
  shiftJis.resize(shiftJis.size() - outLeft);
  return shiftJis;
#endif
}

std::string SpelledBanner(const std::string& newline) {
  const char* const lines[] = {
      "+--------------------------------------------------------------------+",
      "| Olvy Digital Audio Reference MPEG-4 & 3GPP Audio Encoder v1.0.0.2  |",
      "|                                            time scale bug fix tool |",
      "|                                                                    |",
      "|                                                 10/25/2006 ver_0.0 |",
      "|                                                                    |",
      "|                                  (C) 2006 timescale-fix developers |",
      "+--------------------------------------------------------------------+"};
  std::string banner;
  for (const char* line : lines) banner += line + newline;
  // The extra newline makes the empty line under the banner.
  return banner + newline;
}

std::string SpelledRepairedCycle(const std::string& newline) {
  // The second newline at the end leaves an empty line before the next prompt.
  return Utf8ToShiftJis(kProcessingText) + newline +
         Utf8ToShiftJis(kCompletionText) + newline + newline;
}

std::string SpelledPrompt(const std::string& newline) {
  return Utf8ToShiftJis(kPromptText) + newline;
}

std::string SpelledSessionEnd(const std::string& newline) {
  // No newline follows the rejection, so these bytes end with its text.
  return SpelledPrompt(newline) + Utf8ToShiftJis(kRejectionText);
}
