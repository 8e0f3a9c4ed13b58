#include "repair/fix_paths.h"

void SystemName(const char* stored, char (&system)[kPathCapacity]) {
  int in = 0;
  int out = 0;
  while (in < kPathCapacity && stored[in] != '\0' && out < kPathCapacity - 1) {
    system[out++] = stored[in];
    if (stored[in] == '\\' && in + 1 < kPathCapacity && stored[in + 1] == '\\') {
      ++in;
    }
    ++in;
  }
  system[out] = '\0';
}
