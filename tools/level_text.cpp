#include "tools/level_text.h"

#include <cctype>
#include <charconv>
#include <set>

// The text, line by line (lines end with LF; a CR before it is dropped):
//
//   # a comment               lines starting with '#' and empty lines are
//                             skipped anywhere, and not written back
//   tessarin-levels 1         the first line that is neither: the format
//                             and its version
//   level 1                   a level, numbered 1, 2, ... in order, at most 99
//   colours 14 11 2 0 0 0     letter, border, filler foreground (0..15), then
//                             letter, border, filler background (0..7)
//   end      start            the heading of the two layouts
//   CAT....  .ETC..W          seven rows, top first: the END row and the
//   ...                       START row, seven cells each, separated by
//                             spaces; a cell is A..Z, '.' (empty) or '+'
//                             (the blank square)
//   word CAT                  a word (2..7 letters A..Z), each at most once,
//   1 A small furry pet       then its lines: the line number 1..9, one
//   2 that chases mice.       space and the text (1..40 characters of codes
//                             32..125), kept exactly, spaces included
//
// All levels come before the first word. Export writes the words in
// ascending order, lines in ascending order; import takes them in any order.

namespace tool {

namespace {

constexpr std::string_view kMagic = "tessarin-levels";
constexpr int kVersion = 1;
constexpr std::size_t kMaxLineLength = 200;

char CellChar(uint8_t b) { return b == ' ' ? '.' : static_cast<char>(b); }

// Splits at runs of spaces and tabs.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t from = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > from) out.push_back(line.substr(from, i - from));
  }
  return out;
}

bool ToInt(std::string_view s, int& value) {
  if (s.empty() || s.size() > 4) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

std::string Quoted(std::string_view s) {
  std::string out = "'";
  for (char ch : s) {
    const auto b = static_cast<uint8_t>(ch);
    out += (b >= 32 && b < 127) ? std::string(1, ch) : ShowByte(b);
  }
  return out + "'";
}

class Parser {
 public:
  Parser(LevelSet& set) : set_(set) {}

  void Line(int number, std::string_view line) {
    number_ = number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLineLength) {
      Error("line longer than " + std::to_string(kMaxLineLength) + " characters");
      return;
    }
    if (rowsLeft_ > 0) {
      Row(line);
      return;
    }
    if (line.empty() || line[0] == '#') return;
    const std::vector<std::string_view> t = Tokens(line);
    if (t.empty()) return;
    if (!sawMagic_) {
      int version = 0;
      if (t.size() != 2 || t[0] != kMagic || !ToInt(t[1], version))
        Error("expected '" + std::string(kMagic) + " " + std::to_string(kVersion) +
              "' as the first line");
      else if (version != kVersion)
        Error("version " + std::to_string(version) + " of the format is not known; this is " +
              std::to_string(kVersion));
      sawMagic_ = true;
      return;
    }
    if (expectColours_) {
      ColourLine(t);
      return;
    }
    if (expectHeading_) {
      expectHeading_ = false;
      if (t.size() != 2 || t[0] != "end" || t[1] != "start") {
        Error("expected the heading 'end start' of the layouts");
        levelBroken_ = true;
      }
      rowsLeft_ = 7;
      row_ = 0;
      return;
    }
    if (t[0] == "level") {
      Level(t);
    } else if (t[0] == "word") {
      Word(t);
    } else if (!word_.empty() && line[0] >= '0' && line[0] <= '9') {
      DescriptionLine(line);
    } else {
      Error("expected 'level N' or 'word WORD', not " + Quoted(t[0]));
    }
  }

  void Finish() {
    number_ = 0;
    if (!sawMagic_) {
      Error("no '" + std::string(kMagic) + "' line: not a level set");
      return;
    }
    if (rowsLeft_ > 0 || expectColours_ || expectHeading_) {
      number_ = lastLine_;
      Error("the text ends inside level " + std::to_string(set_.levels.size()));
      number_ = 0;
    }
    EndLevel();
    EndWord();
  }

  std::vector<TextError> errors;
  int lastLine_ = 0;

 private:
  void Error(std::string what) { errors.push_back({number_, std::move(what)}); }

  void Level(const std::vector<std::string_view>& t) {
    EndLevel();
    int n = 0;
    const int expected = static_cast<int>(set_.levels.size()) + 1;
    if (!word_.empty() || !set_.words.empty()) Error("a level after the words: levels come first");
    if (t.size() != 2 || !ToInt(t[1], n)) {
      Error("expected 'level N'");
    } else if (n != expected) {
      Error("level " + std::string(t[1]) + " where level " + std::to_string(expected) +
            " comes next: levels are numbered 1, 2, ... in order");
    }
    if (expected == kMaxTextLevels + 1)
      Error("more than " + std::to_string(kMaxTextLevels) + " levels");
    set_.levels.push_back({});
    levelLine_ = number_;
    levelBroken_ = false;
    expectColours_ = true;
  }

  void ColourLine(const std::vector<std::string_view>& t) {
    expectColours_ = false;
    expectHeading_ = true;
    TextLevel& level = set_.levels.back();
    if (t[0] != "colours" || t.size() != 7) {
      Error("expected 'colours' and six numbers");
      levelBroken_ = true;
      return;
    }
    for (int k = 0; k < 6; ++k) {
      int v = 0;
      if (!ToInt(t[k + 1], v)) {
        Error("colour " + Quoted(t[k + 1]) + " is not a number");
        levelBroken_ = true;
        return;
      }
      level.colours[k] = static_cast<int16_t>(v);
    }
  }

  void Row(std::string_view line) {
    --rowsLeft_;
    ++row_;
    const std::vector<std::string_view> t = Tokens(line);
    if (t.size() != 2 || t[0].size() != 7 || t[1].size() != 7) {
      Error("expected row " + std::to_string(row_) +
            " of the layouts: seven END cells, spaces, seven START cells");
      levelBroken_ = true;
      return;
    }
    TextLevel& level = set_.levels.back();
    for (int side = 0; side < 2; ++side) {
      Grid& g = side == 0 ? level.end : level.start;
      for (int c = 1; c <= 7; ++c) {
        const char ch = t[side][c - 1];
        if (!((ch >= 'A' && ch <= 'Z') || ch == '.' || ch == '+')) {
          Error(std::string(side == 0 ? "END" : "START") + " row " + std::to_string(row_) +
                " column " + std::to_string(c) + ": " + Quoted(std::string_view(&ch, 1)) +
                " is not a cell (A-Z, '.' or '+')");
          levelBroken_ = true;
        }
        g[(c - 1) * 7 + (row_ - 1)] = ch == '.' ? ' ' : static_cast<uint8_t>(ch);
      }
    }
  }

  // The rules of a whole level, once all its rows are read; errors name the
  // line of its 'level' heading.
  void EndLevel() {
    if (set_.levels.empty() || levelLine_ == 0) return;
    if (!levelBroken_) {
      const TextLevel& level = set_.levels.back();
      const int keep = number_;
      number_ = levelLine_;
      for (std::string& p : LevelProblems(level.colours, level.start, level.end))
        Error("level " + std::to_string(set_.levels.size()) + ": " + p);
      number_ = keep;
    }
    levelLine_ = 0;
  }

  void Word(const std::vector<std::string_view>& t) {
    EndLevel();
    EndWord();
    if (t.size() != 2 || !IsTableWord(t[1])) {
      Error("expected 'word' and a word of 2 to 7 letters A-Z");
      word_ = "?";  // its lines still get read, and are not stored
      return;
    }
    word_ = std::string(t[1]);
    if (!seenWords_.insert(word_).second) {
      Error("word " + word_ + " is given twice");
      word_ = "?";
      return;
    }
    lines_ = {};
    wordLine_ = number_;
  }

  void DescriptionLine(std::string_view line) {
    const int d = line[0] - '0';
    if (d < 1 || d > kDescriptionLines || line.size() < 2 || line[1] != ' ') {
      Error("expected a line number 1 to 9, one space and the text");
      return;
    }
    const std::string_view text = line.substr(2);
    if (!IsDescriptionText(text)) {
      Error("line " + std::to_string(d) + " of " + word_ + ": the text must be 1 to " +
            std::to_string(kDescriptionWidth) + " characters of codes 32..125, not " +
            std::to_string(text.size()) + " characters");
      return;
    }
    if (!lines_[d - 1].empty()) {
      Error("line " + std::to_string(d) + " of " + word_ + " is given twice");
      return;
    }
    lines_[d - 1] = std::string(text);
  }

  void EndWord() {
    if (word_.empty()) return;
    if (word_ != "?") {
      bool any = false;
      for (const std::string& l : lines_) any = any || !l.empty();
      if (any) {
        set_.words[word_] = lines_;
      } else {
        const int keep = number_;
        number_ = wordLine_;
        Error("word " + word_ + " has no lines");
        number_ = keep;
      }
    }
    word_.clear();
  }

  LevelSet& set_;
  int number_ = 0;
  bool sawMagic_ = false;
  bool expectColours_ = false;
  bool expectHeading_ = false;
  bool levelBroken_ = false;
  int levelLine_ = 0;
  int rowsLeft_ = 0;
  int row_ = 0;
  std::string word_;
  int wordLine_ = 0;
  DescriptionLines lines_{};
  std::set<std::string> seenWords_;
};

}  // namespace

std::string FormatLevelText(const LevelSet& set) {
  std::string out;
  out += std::string(kMagic) + " " + std::to_string(kVersion) + "\n";
  for (std::size_t i = 0; i < set.levels.size(); ++i) {
    const TextLevel& level = set.levels[i];
    out += "\nlevel " + std::to_string(i + 1) + "\ncolours";
    for (int16_t c : level.colours) out += " " + std::to_string(c);
    out += "\nend      start\n";
    for (int r = 1; r <= 7; ++r) {
      for (int c = 1; c <= 7; ++c) out += CellChar(CellAt(level.end, c, r));
      out += "  ";
      for (int c = 1; c <= 7; ++c) out += CellChar(CellAt(level.start, c, r));
      out += "\n";
    }
  }
  for (const auto& [word, lines] : set.words) {
    out += "\nword " + word + "\n";
    for (int d = 0; d < kDescriptionLines; ++d)
      if (!lines[d].empty()) out += std::to_string(d + 1) + " " + lines[d] + "\n";
  }
  return out;
}

std::vector<TextError> ParseLevelText(std::string_view text, LevelSet& set) {
  set = {};
  Parser parser(set);
  int number = 0;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t to = text.find('\n', from);
    if (to == std::string_view::npos) to = text.size();
    parser.Line(++number, text.substr(from, to - from));
    parser.lastLine_ = number;
    from = to + 1;
  }
  parser.Finish();
  return parser.errors;
}

}  // namespace tool
