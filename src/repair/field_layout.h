// Where the repair writes in a target, and the byte orders its fields and
// the scratch file use. No dependencies, so that the layout check, the
// journal, the tests, the fuzzer and the benchmark share one spelling.
#ifndef TIMESCALE_FIX_REPAIR_FIELD_LAYOUT_H_
#define TIMESCALE_FIX_REPAIR_FIELD_LAYOUT_H_

#include <cstdint>

// Bytes 204 to 207 of the target hold the duration, most significant first.
constexpr std::int64_t kPatchOffset = 204;
// The patch pass moves offsets 0 to 202 in one piece, then byte 203 alone,
// then the four length bytes one at a time: 203, not 204, so the block ends
// before the byte that lies between it and the field. Part of the same fixed
// I/O pattern as the ladder's rungs; the crash test counts its calls.
constexpr std::int64_t kHeadBlockBytes = 203;
// A target must hold the whole patched field.
constexpr std::int64_t kMinTargetBytes = kPatchOffset + 4;

inline std::uint32_t ReadBigEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 |
         static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 |
         static_cast<std::uint32_t>(bytes[3]);
}

inline std::uint64_t ReadBigEndian64(const unsigned char* bytes) {
  return static_cast<std::uint64_t>(ReadBigEndian32(bytes)) << 32 |
         ReadBigEndian32(bytes + 4);
}

// RIFF fields and the scratch file are little-endian.
inline std::uint32_t ReadLittleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) |
         static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 |
         static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::uint64_t ReadLittleEndian64(const unsigned char* bytes) {
  return static_cast<std::uint64_t>(ReadLittleEndian32(bytes)) |
         static_cast<std::uint64_t>(ReadLittleEndian32(bytes + 4)) << 32;
}

inline void WriteLittleEndian32(std::uint32_t value, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
  bytes[2] = static_cast<unsigned char>(value >> 16);
  bytes[3] = static_cast<unsigned char>(value >> 24);
}

#endif  // TIMESCALE_FIX_REPAIR_FIELD_LAYOUT_H_
