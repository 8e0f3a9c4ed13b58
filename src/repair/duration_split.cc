#include "repair/duration_split.h"

#include <cstring>

#include "repair/field_layout.h"

namespace {

bool WriteScratch(FileSystem& fileSystem, File* scratch,
                  std::int32_t duration) {
  unsigned char littleEndian[4];
  ScratchBytesOf(duration, littleEndian);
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

void ScratchBytesOf(std::int32_t duration, unsigned char (&bytes)[4]) {
  WriteLittleEndian32(static_cast<std::uint32_t>(duration), bytes);
}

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
    std::uint32_t readBack = ReadLittleEndian32(bytes->lengthBytes);
    split = readBack == static_cast<std::uint32_t>(duration);
  }
  // The file lives only for its round trip, so that no later step, and no
  // working copy that happens to share its name, ever meets it.
  *scratchLeft = !fileSystem.Remove(name);
  // Until its folder is synced, a power cut can bring the deleted file back
  // and block every later run. A failed sync does not fail the repair: the
  // file is gone, and one that comes back holds this run's bytes, which the
  // next run on this file recognises and deletes.
  if (!*scratchLeft) fileSystem.SyncFolderOf(name);
  return split ? SplitStatus::kSplit : SplitStatus::kScratchFailed;
}
