// What the editor's text records (the intent record, the history's act
// files) share: lines of TAB-separated fields, ended by a checksum line
// "sum<TAB>" and FNV-1a 64 of every byte before it, as 16 lower-case hex
// digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

inline std::string Hex16(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// The checksum line of `body`, the bytes before it.
inline std::string SumLine(std::string_view body) { return "sum\t" + Hex16(Fnv1a(body)) + "\n"; }

// The TAB-separated fields of one line.
inline std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace app
