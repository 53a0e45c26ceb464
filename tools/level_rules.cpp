/*
 * Turns what the level codecs report into problem texts, and gives colours and bytes the wording
 * those texts use. The checks add to a list instead of stopping at the first problem, so a caller
 * gets them together: colours first, then the cells of END and START, the blank count, and the
 * comparison of the two layouts.
 */
#include "tools/level_rules.h"

#include <cstdio>

namespace tool {

namespace {

// Only 1 stays singular: 0 gives "0 '+'s" and 1 gives "1 '+'".
std::string Plural(int n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

std::string Escaped(uint8_t byte) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", byte);
  return buf;
}

void ForeignCells(const char* name, const Grid& g, std::vector<std::string>& problems) {
  for (int r = 1; r <= 7; ++r)
    for (int c = 1; c <= 7; ++c) {
      const uint8_t b = CellAt(g, c, r);
      if (!app::IsLayoutCell(b))
        problems.push_back(std::string(name) + " row " + std::to_string(r) + " column " +
                           std::to_string(c) + " holds " + ShowByte(b) +
                           ", not a letter A-Z, a space or '+'");
    }
}

}  // namespace

const char* ColourName(int colour) {
  static const char* const kNames[16] = {
      "black",     "blue",       "green",       "cyan",      "red",       "magenta",
      "brown",     "light grey", "dark grey",   "light blue", "light green", "light cyan",
      "light red", "light magenta", "yellow",   "white"};
  return colour >= 0 && colour < 16 ? kNames[colour] : "?";
}

const char* ColourRole(int choice) {
  static const char* const kRoles[6] = {"letter foreground", "border foreground",
                                        "filler foreground", "letter background",
                                        "border background", "filler background"};
  return choice >= 0 && choice < 6 ? kRoles[choice] : "?";
}

std::string ShowByte(uint8_t byte) {
  if (byte == ' ') return "a space";
  // The quote and the backslash are escaped although printable, so the quotes around the byte stay
  // clear: an apostrophe shows as '\x27'.
  if (byte > 32 && byte < 127 && byte != '\'' && byte != '\\') return std::string("'") + char(byte) + "'";
  return "'" + Escaped(byte) + "'";
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    // The backslash becomes \x5c, so text that already spells \x41 cannot be taken for an escaped
    // byte.
    if (b >= 32 && b < 127 && b != '\\')
      out += ch;
    else
      out += Escaped(b);
  }
  return out;
}

std::vector<std::string> ColourProblems(const Colours& colours) {
  std::vector<std::string> problems;
  for (int k = 0; k < 6; ++k) {
    // k indexes the limit, the value and the role name alike, so the three must keep one order.
    const int limit = app::ColourLimit(k);
    if (colours[k] < 0 || colours[k] > limit)
      problems.push_back(std::string("colour ") + ColourRole(k) + " is " +
                         std::to_string(colours[k]) + ", not 0.." + std::to_string(limit));
  }
  return problems;
}

std::vector<std::string> LayoutProblems(const Grid& start, const Grid& end) {
  std::vector<std::string> problems;
  ForeignCells("END", end, problems);
  ForeignCells("START", start, problems);
  const int blanks = app::BlankCount(end);
  if (blanks != 1) problems.push_back("END has " + Plural(blanks, "'+'") + ", not exactly one");

  const std::array<int, 256> balance = app::LayoutBalance(start, end);
  std::string missing, extra;
  for (int b = 0; b < 256; ++b) {
    // Above zero END holds more of the byte than START, below zero fewer. With three A in END and
    // one in START, d is 2 and the missing list gains "2 x 'A'".
    const int d = balance[b];
    if (d == 0) continue;
    std::string& list = d > 0 ? missing : extra;
    if (!list.empty()) list += ", ";
    list += std::to_string(d > 0 ? d : -d) + " x " + ShowByte(static_cast<uint8_t>(b));
  }
  // One wrong letter gives both texts: a B in START where END has an A is one A lacking and one B
  // too many.
  if (!missing.empty()) problems.push_back("START lacks END's " + missing);
  if (!extra.empty()) problems.push_back("START has what END has not: " + extra);
  return problems;
}

std::vector<std::string> LevelProblems(const Colours& colours, const Grid& start, const Grid& end) {
  std::vector<std::string> problems = ColourProblems(colours);
  for (std::string& p : LayoutProblems(start, end)) problems.push_back(std::move(p));
  return problems;
}

}  // namespace tool
