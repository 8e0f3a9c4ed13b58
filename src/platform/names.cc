// What names share on every system: the pool of names handed over whole.
#include "platform/names.h"

#include <algorithm>
#include <cstring>

void ClearNames(NameList& list, CodePage codePage) {
  list.count = 0;
  list.used = 0;
  list.codePage = codePage;
}

bool AddName(NameList& list, const char* name, int length) {
  if (list.count == kMaxListedNames || length < 0 ||
      list.used + length + 1 > kListedNameBytes) {
    return false;
  }
  std::memcpy(list.bytes + list.used, name, static_cast<std::size_t>(length));
  list.bytes[list.used + length] = '\0';
  list.starts[list.count++] = list.used;
  list.used += length + 1;
  return true;
}

const char* NameAt(const NameList& list, int index) {
  return list.bytes + list.starts[index];
}

void SortNamesAsExplorer(NameList& list, int from) {
  // Only the starts move; std::stable_sort could allocate, std::sort does
  // not, and equal names keep no order worth keeping.
  std::sort(list.starts + from, list.starts + list.count,
            [&list](int first, int second) {
              return CompareNamesAsExplorer(list.bytes + first,
                                            list.bytes + second,
                                            list.codePage) < 0;
            });
}
