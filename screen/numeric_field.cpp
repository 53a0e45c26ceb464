/*
 * Turns numbers into editable text, checks typed text with hand-written scans and formats accepted
 * text for display. The editor trims the working text before converting it, and failure positions
 * count within the trimmed text. The converters do not look at the kit's limits, whose defaults
 * are set here; the caller compares them once a conversion has succeeded.
 */
#include "screen/numeric_field.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "screen/field_editor.h"
#include "screen/screen_kit.h"

namespace screen {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string PadLeft(std::string s, int width) {
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}
}  // namespace

void ResetFieldLimits() {
  ScreenKit& k = Kit();
  k.ByteMin = 0;
  k.ByteMax = 255;
  k.IntMin = -32767;
  k.IntMax = 32767;
  k.RealMin = 1.0E-38;
  k.RealMax = 1.0E+37;
}

std::string IntegerStartText(long value) { return std::to_string(value); }

std::string RealStartText(double value, int decimals) {
  // Past 78 decimals no start text fits 80 cells, so a cap of 80 still
  // refuses them; the buffer holds the widest double at that cap.
  if (decimals < 0) decimals = 0;
  if (decimals > 80) decimals = 80;
  // A sign, 309 integer digits, the point, 80 decimals and the terminator need 392 bytes.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  const std::size_t first = s.find_first_not_of(' ');
  if (first != std::string::npos) s.erase(0, first);
  return s;
}

std::string TrimmedText(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Both converters skip this one space and then fail at position 2, so a blank field is refused
  // as a number.
  if (first == std::string_view::npos) return " ";
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

Conversion ConvertInteger(std::string_view text) {
  Conversion r;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;  // only the all-blank text has any
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !IsDigit(text[i])) {
    r.failPos = static_cast<int>(i) + 1;
    return r;
  }
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) {
      r.failPos = static_cast<int>(i) + 1;
      return r;
    }
    value = value * 10 + (text[i] - '0');
    // Testing after each digit stops the value long before int64_t could overflow. "2147483648"
    // fails at position 10, while "-2147483648" passes.
    if (value > (negative ? 2147483648LL : 2147483647LL)) {
      r.failPos = static_cast<int>(i) + 1;
      return r;
    }
  }
  r.ok = true;
  r.integer = static_cast<long>(negative ? -value : value);
  return r;
}

Conversion ConvertReal(std::string_view text) {
  Conversion r;
  std::size_t i = 0;
  auto fail = [&r, &i] {
    r.failPos = static_cast<int>(i) + 1;
    return r;
  };
  while (i < text.size() && text[i] == ' ') ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  int digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together: "5." and ".5" pass, "." alone fails at
  // position 2.
  if (digits == 0) return fail();
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || !IsDigit(text[i])) return fail();
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  if (i < text.size()) return fail();
  const std::string number(text.substr(start));
  r.ok = true;
  // The scan has already accepted every character, so no end pointer is needed. A huge exponent
  // gives infinity, which is left to the caller's limit check.
  r.real = std::strtod(number.c_str(), nullptr);
  return r;
}

std::string StoredNumberText(std::string_view workingText, int width) {
  std::string s = TrimmedText(workingText);
  if (s.find('E') != std::string::npos) return PadLeft(s, width);
  const std::size_t point = s.find('.');
  int p = point == std::string::npos ? static_cast<int>(s.size()) + 1
                                     : static_cast<int>(point) + 1;
  for (;;) {
    // Steps left three digits at a time from the point or the text's end. For "1234567" p goes 8,
    // 5, 2, giving "1234,567" and then "1,234,567"; in "-123" the sign at p = 2 stops a comma.
    p -= 3;
    if (p > 1 && IsDigit(s[static_cast<std::size_t>(p) - 2]))
      s.insert(static_cast<std::size_t>(p) - 1, 1, ',');
    if (p <= 1) break;
  }
  if (static_cast<int>(s.size()) <= width) return PadLeft(s, width);
  return PadLeft(std::string(workingText), width);
}

}  // namespace screen
