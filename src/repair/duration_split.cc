#include "repair/duration_split.h"

#include <cstring>

namespace {

bool WriteScratch(FileSystem& fileSystem, File* scratch,
                  std::int32_t duration) {
  std::uint32_t value = static_cast<std::uint32_t>(duration);
  const unsigned char littleEndian[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16),
      static_cast<unsigned char>(value >> 24)};
  bool written = fileSystem.Write(scratch, littleEndian, sizeof littleEndian);
  return fileSystem.Close(scratch) && written;
}

bool ReadScratch(FileSystem& fileSystem, const char* name,
                 DurationBytes* bytes) {
  File* scratch = fileSystem.OpenForReading(name);
  if (scratch == nullptr) return false;
  bool readBack = true;
  for (int offset = 0; offset < 4 && readBack; ++offset) {
    readBack = fileSystem.Seek(scratch, offset) &&
               fileSystem.Read(scratch, &bytes->lengthBytes[offset], 1) == 1;
  }
  fileSystem.Close(scratch);
  return readBack;
}

}  // namespace

SplitStatus SplitDurationBytes(FileSystem& fileSystem, std::int32_t duration,
                               const char* fallbackName, DurationBytes* bytes,
                               bool* scratchLeft) {
  *scratchLeft = false;
  const char* name = kScratchName;
  bool alreadyExists = false;
  File* scratch = fileSystem.CreateNew(name, &alreadyExists);
  // A start folder that cannot be written (Program Files, a read-only
  // share) is no reason to refuse: the target's folder is written anyway.
  // One that holds a temp.zera is, as it may be someone else's.
  if (scratch == nullptr && !alreadyExists && fallbackName != nullptr &&
      std::strcmp(fallbackName, kScratchName) != 0) {
    name = fallbackName;
    scratch = fileSystem.CreateNew(name, &alreadyExists);
  }
  if (scratch == nullptr) {
    return alreadyExists ? SplitStatus::kScratchExists
                         : SplitStatus::kScratchFailed;
  }
  bool split = false;
  if (WriteScratch(fileSystem, scratch, duration) &&
      ReadScratch(fileSystem, name, bytes)) {
    std::uint32_t readBack = static_cast<std::uint32_t>(bytes->lengthBytes[0]) |
                             static_cast<std::uint32_t>(bytes->lengthBytes[1]) << 8 |
                             static_cast<std::uint32_t>(bytes->lengthBytes[2]) << 16 |
                             static_cast<std::uint32_t>(bytes->lengthBytes[3]) << 24;
    split = readBack == static_cast<std::uint32_t>(duration);
  }
  // The file lives only for its round trip, so that no later step, and no
  // working copy that happens to share its name, ever meets it.
  *scratchLeft = !fileSystem.Remove(name);
  return split ? SplitStatus::kSplit : SplitStatus::kScratchFailed;
}
