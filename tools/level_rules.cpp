#include "tools/level_rules.h"

#include <cstdio>

namespace tool {

namespace {

bool IsCellByte(uint8_t b) { return (b >= 'A' && b <= 'Z') || b == ' ' || b == '+'; }

std::string Plural(int n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

void ForeignCells(const char* name, const Grid& g, std::vector<std::string>& problems) {
  for (int r = 1; r <= 7; ++r)
    for (int c = 1; c <= 7; ++c) {
      const uint8_t b = CellAt(g, c, r);
      if (!IsCellByte(b))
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
  if (byte > 32 && byte < 127 && byte != '\'') return std::string("'") + char(byte) + "'";
  if (byte == ' ') return "a space";
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", byte);
  return buf;
}

std::vector<std::string> LevelProblems(const Colours& colours, const Grid& start, const Grid& end) {
  std::vector<std::string> problems;
  for (int k = 0; k < 6; ++k) {
    const int limit = k < 3 ? 15 : 7;
    if (colours[k] < 0 || colours[k] > limit)
      problems.push_back(std::string("colour ") + ColourRole(k) + " is " +
                         std::to_string(colours[k]) + ", not 0.." + std::to_string(limit));
  }
  ForeignCells("END", end, problems);
  ForeignCells("START", start, problems);

  int blanks = 0;
  for (uint8_t b : end) blanks += b == '+';
  if (blanks != 1) problems.push_back("END has " + Plural(blanks, "'+'") + ", not exactly one");

  // Count every byte, not just the allowed ones, so a foreign cell in one
  // layout is also a difference between them.
  std::array<int, 256> balance{};
  for (uint8_t b : end) ++balance[b];
  for (uint8_t b : start) --balance[b];
  std::string missing, extra;
  for (int b = 0; b < 256; ++b) {
    if (b == ' ') continue;  // spaces fill whatever the characters leave
    const int d = balance[b];
    std::string& list = d > 0 ? missing : extra;
    if (d == 0) continue;
    if (!list.empty()) list += ", ";
    list += std::to_string(d > 0 ? d : -d) + " x " + ShowByte(static_cast<uint8_t>(b));
  }
  if (!missing.empty()) problems.push_back("START lacks END's " + missing);
  if (!extra.empty()) problems.push_back("START has what END has not: " + extra);
  return problems;
}

std::vector<std::string> EndWords(const Grid& end) {
  std::vector<std::string> words;
  std::string run;
  auto endRun = [&] {
    if (run.size() >= 2) words.push_back(run);
    run.clear();
  };
  auto step = [&](uint8_t b) {
    if (b == ' ' || b == '+')
      endRun();
    else
      run += static_cast<char>(b);
  };
  for (int r = 1; r <= 7; ++r) {
    for (int c = 1; c <= 7; ++c) step(CellAt(end, c, r));
    endRun();
  }
  for (int c = 1; c <= 7; ++c) {
    for (int r = 1; r <= 7; ++r) step(CellAt(end, c, r));
    endRun();
  }
  return words;
}

bool IsTableWord(std::string_view word) {
  if (word.size() < 2 || word.size() > 7) return false;
  for (char ch : word)
    if (ch < 'A' || ch > 'Z') return false;
  return true;
}

bool IsDescriptionText(std::string_view text) {
  if (text.empty() || text.size() > kDescriptionWidth) return false;
  for (char ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 32 || b > 125) return false;
  }
  return true;
}

}  // namespace tool
