// What names share on every system, over each system's character walk.
#include "platform/names.h"

int StartOfLastCharacters(const char* name, int end, int most,
                          CodePage codePage) {
  for (int taken = 0; taken < most && end > 0; ++taken) {
    int start = CharacterStart(name, end, codePage);
    if (start < 0 || start >= end) start = end - 1;
    if (start == end - 1 && IsPathSeparator(name[start])) break;
    end = start;
  }
  return end;
}
