/*
 * Turns raw terminal bytes into text in two ways. ScreenLines keeps rows of characters and a
 * cursor column, so that returns, left moves and erases let later output replace earlier output;
 * ScreenText joins its rows. ShownText has no cursor and appends characters in the order they were
 * written. Both stop at a bracket sequence whose final byte is missing and keep what came before
 * it.
 */
#include "support/screen_text.h"

#include <cstdlib>

std::vector<std::string> ScreenLines(const std::string& raw) {
  // Starts with one empty line so that lines.back() is valid from the first byte; empty input
  // therefore gives one empty line. Each position is a string because a UTF-8 character can take
  // several bytes.
  std::vector<std::vector<std::string>> lines(1);
  std::size_t column = 0;
  auto put = [&](const std::string& character) {
    std::vector<std::string>& line = lines.back();
    if (column < line.size()) {
      line[column] = character;
    } else {
      line.resize(column);
      line.push_back(character);
    }
    ++column;
  };
  for (std::size_t i = 0; i < raw.size();) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == 0x1b && i + 1 < raw.size() && raw[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < raw.size() && (raw[end] < 0x40 || raw[end] > 0x7e)) ++end;
      if (end == raw.size()) break;
      int count = std::atoi(raw.substr(i + 2, end - i - 2).c_str());
      // A missing or zero count means one: both ESC[C and ESC[0C move by a single position.
      if (count <= 0) count = 1;
      if (raw[end] == 'C') {
        for (int n = 0; n < count; ++n) put(" ");
      } else if (raw[end] == 'D') {
        // Stops at the line's start, since the unsigned column would wrap: 5 to the left from
        // column 3 gives 0.
        column = column > static_cast<std::size_t>(count) ? column - count : 0;
      } else if (raw[end] == 'K' && end == i + 2) {
        // Only K without a parameter erases here; other sequences, colours among them, are skipped
        // without effect.
        if (lines.back().size() > column) lines.back().resize(column);
      }
      i = end + 1;
    } else if (c == 0x1b && i + 1 < raw.size() && raw[i + 1] == ']') {
      // Ended by BEL or ST; the Windows console under Wine keeps the BEL
      // back, and the next sequence's ESC ends it there.
      std::size_t end = i + 2;
      while (end < raw.size() && raw[end] != '\a' && raw[end] != 0x1b) ++end;
      if (end == raw.size()) break;
      // Skips the BEL, or both bytes of ESC \. Any other ESC is left in place, to be read as the
      // start of the next sequence.
      i = raw[end] == '\a' ? end + 1
          : end + 1 < raw.size() && raw[end + 1] == '\\' ? end + 2
                                                          : end;
    } else if (c == '\r') {
      column = 0;
      ++i;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
      ++i;
    } else {
      // The lead byte tells the length: 0xe3 begins a character of 3 bytes, which put then stores
      // as one position.
      std::size_t length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
      put(raw.substr(i, length));
      i += length;
    }
  }
  std::vector<std::string> shown;
  for (const std::vector<std::string>& line : lines) {
    std::string text;
    for (const std::string& character : line) text += character;
    // On a line of blanks only, find_last_not_of gives npos, and adding 1 wraps it to 0, which
    // leaves an empty string.
    shown.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  return shown;
}

std::string ScreenText(const std::string& raw) {
  std::string text;
  std::vector<std::string> lines = ScreenLines(raw);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += (i == 0 ? "" : "\n") + lines[i];
  }
  return text;
}

std::string ShownText(const std::string& raw) {
  std::string text;
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < raw.size() && (raw[end] < 0x40 || raw[end] > 0x7e)) ++end;
      if (end == raw.size()) break;
      if (raw[end] == 'C') {
        int count = std::atoi(raw.substr(i + 2, end - i - 2).c_str());
        text.append(count > 0 ? count : 1, ' ');
      }
      i = end + 1;
    } else if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == ']') {
      std::size_t end = raw.find('\a', i);  // a window title
      if (end == std::string::npos) break;
      i = end + 1;
    } else {
      if (raw[i] != '\r') text += raw[i];
      ++i;
    }
  }
  return text;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  // Moves on by one byte, not by the length of part, so "aa" is found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}
