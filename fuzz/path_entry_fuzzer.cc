// Arbitrary console bytes through the path entry as the dialogue takes them
// (ReadPathsToRepair, then NextPathToRepair) and name derivation: no byte is
// written outside the three buffers, every path to repair ends in "wav" and
// fits, and every derived name ends inside its buffer and is the source's
// first bytes and its new ending. The same bytes as one line of dropped
// paths, by both systems' rules: every path found lies inside the line, in
// order, and stored as a line of its own by the same rules is either
// rejected or ends in "wav" and is no longer than the item; and as one line
// of dropped files and folders, whose items lie inside the line in order,
// the paths among them each one of those items.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "dialogue/dropped_paths.h"
#include "dialogue/path_entry.h"
#include "dialogue/paths_to_repair.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/names.h"
#include "support/repair_paths.h"

namespace {

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t next;
};

int NextByte(void* context) {
  Bytes* bytes = static_cast<Bytes*>(context);
  if (bytes->next >= bytes->size) return kEndOfInput;
  return bytes->data[bytes->next++];
}

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Terminated(const char (&buffer)[kPathCapacity]) {
  return std::memchr(buffer, '\0', kPathCapacity) != nullptr;
}

void CheckDroppedPaths(const std::uint8_t* data, std::size_t size) {
  if (size > 2000) return;
  const char* line = reinterpret_cast<const char*>(data);
  int length = static_cast<int>(size);
  static DroppedPaths found;
  static DroppedPaths items;
  std::unique_ptr<FixPaths> stored(new FixPaths);
  for (DropRules rules : {DropRules::kWindows, DropRules::kPosix}) {
    bool several = FindDroppedItems(line, length, rules, &items);
    Require(several ? items.count >= 2 : items.count == 0);
    for (int i = 0; i < items.count; ++i) {
      const DroppedPath& item = items.paths[i];
      Require(item.start >= (i == 0 ? 0 : items.paths[i - 1].start +
                                              items.paths[i - 1].length) &&
              item.length > 0 && item.start + item.length <= length &&
              item.firstListed == -1 && item.listed == 0);
    }
    if (!FindDroppedPaths(line, length, rules, &found)) {
      Require(found.count == 0);
      continue;
    }
    // Every path of a drop of files is an item of a drop of files and
    // folders too.
    Require(several && items.count == found.count);
    Require(found.count >= 2 && found.count <= kMaxDroppedPaths);
    int end = 0;
    for (int i = 0; i < found.count; ++i) {
      const DroppedPath& path = found.paths[i];
      Require(path.start >= end && path.length > 0 &&
              path.start + path.length <= length);
      Require(path.start == items.paths[i].start &&
              path.length == items.paths[i].length);
      std::memset(stored->targetPath, 0x7E, kPathCapacity);
      SourcePathVerdict verdict = StoreSourcePath(
          line + path.start, path.length, kSystemCodePage, rules, *stored);
      for (char byte : stored->targetPath) Require(byte == 0x7E);
      Require(Terminated(stored->sourcePath));
      if (verdict == SourcePathVerdict::kAccepted) {
        std::size_t written = std::strlen(stored->sourcePath);
        Require(written >= 3 &&
                written <= static_cast<std::size_t>(path.length) &&
                std::memcmp(stored->sourcePath + written - 3, "wav", 3) == 0);
      }
      end = path.start + path.length;
    }
  }
}

// One path to repair, as the dialogue hands it to the repair: it ends in
// "wav" and fits, and the names derived from it are sound.
void CheckPathToRepair(FixPaths& paths) {
  std::size_t length = std::strlen(paths.sourcePath);
  int storedLength = StoredLength(paths.sourcePath);
  Require(storedLength >= 5 && storedLength <= 509);
  Require(length >= 3 && length <= static_cast<std::size_t>(storedLength));
  Require(std::memcmp(paths.sourcePath + length - 3, "wav", 3) == 0);
  // Byte by byte, and by the characters of UTF-8.
  for (const char* locale : {"C", "C.UTF-8"}) {
    std::setlocale(LC_CTYPE, locale);
    std::memset(paths.targetPath, 0x7E, kPathCapacity);
    std::memset(paths.workingCopyPath, 0x7E, kPathCapacity);
    DeriveNames(paths);
    Require(Terminated(paths.targetPath) &&
            Terminated(paths.workingCopyPath));
    Require(std::strlen(paths.targetPath) == length);
    Require(std::memcmp(paths.targetPath + length - 3, "m4a", 3) == 0);
    // The working copy is the source's first bytes and ".zera": "wav"
    // at least is lost (a file named "wav" loses no more), and in the
    // doubled form never half of a backslash pair.
    std::size_t copyLength = std::strlen(paths.workingCopyPath);
    Require(copyLength >= 5 && copyLength <= length + 2);
    std::size_t kept = copyLength - 5;
    Require(std::memcmp(paths.workingCopyPath, paths.sourcePath, kept) ==
            0);
    Require(std::memcmp(paths.workingCopyPath + kept, ".zera", 5) == 0);
    char doubled[kPathCapacity];
    DoubledForm(paths.workingCopyPath, doubled);
    std::size_t doubledKept = std::strlen(doubled) - 5;
    std::size_t backslashes = 0;
    while (backslashes < doubledKept &&
           doubled[doubledKept - 1 - backslashes] == '\\') {
      ++backslashes;
    }
    Require(backslashes % 2 == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  CheckDroppedPaths(data, size);
  // On the heap, so that AddressSanitizer sees a write past the last buffer;
  // a write from one buffer into the next shows in the sentinel bytes.
  std::unique_ptr<FixPaths> paths(new FixPaths);
  static PathsToRepair toRepair;
  SystemFiles fileSystem(kSystemCodePage);
  Bytes input{data, size, 0};
  while (input.next < input.size) {
    std::memset(paths->targetPath, 0x7E, kPathCapacity);
    std::memset(paths->workingCopyPath, 0x7E, kPathCapacity);
    std::size_t before = input.next;
    SourcePathVerdict verdict = ReadPathsToRepair(
        fileSystem, *paths, toRepair, kSystemCodePage, NextByte, &input);
    Require(input.next > before || input.next == input.size);
    for (char byte : paths->targetPath) Require(byte == 0x7E);
    Require(Terminated(paths->sourcePath));
    if (verdict == SourcePathVerdict::kRejected) continue;
    Require(toRepair.dropped.count == 0 || toRepair.dropped.count >= 2);
    for (;;) {
      std::memset(paths->targetPath, 0x7E, kPathCapacity);
      if (!NextPathToRepair(toRepair, *paths)) break;
      for (char byte : paths->targetPath) Require(byte == 0x7E);
      Require(Terminated(paths->sourcePath));
      CheckPathToRepair(*paths);
    }
  }
  return 0;
}
