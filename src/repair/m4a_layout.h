// Placeholder until the layout check lands.
#ifndef TIMESCALE_FIX_REPAIR_M4A_LAYOUT_H_
#define TIMESCALE_FIX_REPAIR_M4A_LAYOUT_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "repair/fix_paths.h"

constexpr std::size_t kLayoutHeadBytes = 512;

bool IsEncoderLayout(const unsigned char* head, std::size_t headBytes,
                     std::int64_t fileSize);

enum class LayoutCheck { kEncoderLayout, kOtherLayout, kReadFailed };

LayoutCheck CheckEncoderLayout(FileSystem& fileSystem, File* target,
                               std::int64_t fileSize, CopyBuffer& copyBuffer);

#endif  // TIMESCALE_FIX_REPAIR_M4A_LAYOUT_H_
