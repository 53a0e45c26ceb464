// The one little-endian helper through which every integer of a file is
// encoded and decoded, whatever the host's byte order: the record store's
// headers, pages and journal, and the level files' 16-bit numbers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform {

// On a little-endian host a whole word moves at once: the loop below is not
// always seen to be one load or store.
template <int Width>
inline constexpr bool kWholeWord =
    std::endian::native == std::endian::little && (Width == 2 || Width == 4 || Width == 8);

template <int Width>
inline void PutLE(uint8_t* at, uint64_t v) {
  if constexpr (kWholeWord<Width>) {
    std::memcpy(at, &v, Width);  // the low bytes, as they lie in memory
  } else {
    for (int i = 0; i < Width; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

template <int Width>
inline uint64_t GetLE(const uint8_t* at) {
  if constexpr (kWholeWord<Width>) {
    uint64_t v = 0;
    std::memcpy(&v, at, Width);
    return v;
  } else {
    uint64_t v = 0;
    for (int i = 0; i < Width; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
    return v;
  }
}

inline void PutInt16(uint8_t* at, uint16_t v) { PutLE<2>(at, v); }
inline void PutInt32(uint8_t* at, int32_t v) { PutLE<4>(at, static_cast<uint32_t>(v)); }
inline void PutInt64(uint8_t* at, int64_t v) { PutLE<8>(at, static_cast<uint64_t>(v)); }
inline uint16_t GetInt16(const uint8_t* at) { return static_cast<uint16_t>(GetLE<2>(at)); }
inline int32_t GetInt32(const uint8_t* at) { return static_cast<int32_t>(static_cast<uint32_t>(GetLE<4>(at))); }
inline int64_t GetInt64(const uint8_t* at) { return static_cast<int64_t>(GetLE<8>(at)); }

}  // namespace platform
