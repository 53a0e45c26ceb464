// A counted string of capacity N: one length byte, then N character bytes.
// The in-memory layout is the on-disk layout, so records can be copied as
// bytes. Bytes past the length carry no meaning but are kept as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

template <std::size_t N>
struct CountedStr {
  static_assert(N >= 1 && N <= 255, "a counted string holds 1..255 characters");
  static constexpr std::size_t kCapacity = N;

  uint8_t len = 0;
  uint8_t chars[N] = {};

  CountedStr() = default;
  CountedStr(std::string_view s) { Assign(s); }  // NOLINT: texts convert freely

  // Takes at most N characters; the bytes past the new length keep their value.
  void Assign(std::string_view s) {
    len = static_cast<uint8_t>(s.size() < N ? s.size() : N);
    if (len > 0) std::memcpy(chars, s.data(), len);  // data() may be null
  }
  CountedStr& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }

  std::string_view View() const {
    return {reinterpret_cast<const char*>(chars), len};
  }
  std::string Str() const { return std::string(View()); }
  std::size_t Length() const { return len; }
  bool Empty() const { return len == 0; }

  // 1-based, as the design counts characters.
  uint8_t& At(std::size_t i) { return chars[i - 1]; }
  uint8_t At(std::size_t i) const { return chars[i - 1]; }

  uint8_t* Raw() { return &len; }
  const uint8_t* Raw() const { return &len; }

  friend bool operator==(const CountedStr& a, const CountedStr& b) {
    return a.View() == b.View();
  }
  friend bool operator==(const CountedStr& a, std::string_view b) {
    return a.View() == b;
  }
};

static_assert(sizeof(CountedStr<7>) == 8, "counted strings have no padding");
static_assert(sizeof(CountedStr<40>) == 41, "counted strings have no padding");

}  // namespace platform
