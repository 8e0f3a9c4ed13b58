// What is the same on every system: the description made one line.
#include "platform/system_reason.h"


namespace {

bool IsShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}

}  // namespace

std::size_t DescribeReason(SystemReason reason,
                           char (&text)[kReasonTextCapacity]) {
  if (!HasReason(reason)) return 0;
  std::size_t size = SystemWordsFor(reason, text, sizeof text);
  // Line ends and tabs inside become spaces; a double-byte character's
  // second byte is never below 0x40, so none is taken for one.
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (IsShiftJisLeadByte(byte) && i + 1 < size) {
      ++i;
    } else if (byte == '\r' || byte == '\n' || byte == '\t') {
      text[i] = ' ';
    }
  }
  while (size > 0 && text[size - 1] == ' ') --size;
  return size;
}
