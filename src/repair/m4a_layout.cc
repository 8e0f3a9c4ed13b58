#include "repair/m4a_layout.h"

#include <algorithm>
#include <cstring>

bool IsEncoderLayout(const unsigned char* head, std::size_t headBytes,
                     std::int64_t fileSize) {
  return headBytes >= 268 && fileSize >= 268 &&
         std::memcmp(head + 4, "ftyp", 4) == 0 &&
         std::memcmp(head + 180, "tkhd", 4) == 0 && head[184] == 0;
}

LayoutCheck CheckEncoderLayout(FileSystem& fileSystem, File* target,
                               std::int64_t fileSize, CopyBuffer& copyBuffer) {
  unsigned char* head = reinterpret_cast<unsigned char*>(copyBuffer);
  std::size_t want = static_cast<std::size_t>(
      std::min<std::int64_t>(fileSize, kLayoutHeadBytes));
  if (!fileSystem.Seek(target, 0) ||
      fileSystem.Read(target, head, want) != want) {
    return LayoutCheck::kReadFailed;
  }
  return IsEncoderLayout(head, want, fileSize) ? LayoutCheck::kEncoderLayout
                                               : LayoutCheck::kOtherLayout;
}
