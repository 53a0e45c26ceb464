#include "tools/level_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

// The text, line by line (lines end with LF; a CR before it is dropped):
//
//   # a comment               lines starting with '#' (of any length) and
//                             empty lines are skipped anywhere, inside a
//                             level too, and not written back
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
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char CellChar(uint8_t b) { return b == ' ' ? '.' : static_cast<char>(b); }

// A word of a line, with the column of its first character.
struct Token {
  std::string_view text;
  int column = 0;
  bool operator==(std::string_view s) const { return text == s; }
};

// Splits at runs of spaces and tabs.
std::vector<Token> Tokens(std::string_view line) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t from = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > from) out.push_back({line.substr(from, i - from), static_cast<int>(from) + 1});
  }
  return out;
}

bool ToInt(std::string_view s, int& value) {
  if (s.empty() || s.size() > 4) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

std::string Quoted(std::string_view s) { return "'" + Printable(s) + "'"; }

class Parser {
 public:
  explicit Parser(LevelSet& set) : set_(set) {}

  void Line(int number, std::string_view line) {
    number_ = number;
    lastLine_ = number;
    if (stopped_) return;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      Error("the text starts with a UTF-8 byte order mark (EF BB BF); save it without one", 1);
      line.remove_prefix(kByteOrderMark.size());
    }
    if (line.empty() || line[0] == '#') return;
    const std::vector<Token> t = Tokens(line);
    if (t.empty()) return;
    if (!sawMagic_) {
      Magic(t);
      return;
    }
    // A level or word heading among the rows ends the level short: one
    // fault, not one for each row it was taken for.
    if (rowsLeft_ > 0 && (t[0] == "level" || t[0] == "word")) {
      Error("level " + std::to_string(set_.levels.size()) + " has " + std::to_string(row_) +
            " of its 7 rows");
      rowsLeft_ = 0;
      levelBroken_ = true;
    }
    if (rowsLeft_ > 0) {
      Row(t);
      return;
    }
    if (expectColours_) {
      ColourLine(t);
      return;
    }
    if (expectHeading_) {
      Heading(t);
      return;
    }
    if (t[0] == "level") {
      skipping_ = false;
      Level(t);
    } else if (t[0] == "word") {
      skipping_ = false;
      Word(t);
    } else if (skipping_) {
      return;  // the rest of what the line in error began
    } else if (levelLine_ != 0 && word_.empty() && IsRowLike(line)) {
      // Rows past the seventh: the level has a row too many, told once.
      if (!levelBroken_)
        Error("level " + std::to_string(set_.levels.size()) + " has more than 7 rows");
      levelBroken_ = true;
    } else if (!word_.empty() && line[0] >= '0' && line[0] <= '9') {
      DescriptionLine(line);
    } else {
      Error("expected 'level N' or 'word WORD', not " + Quoted(t[0].text), t[0].column);
      skipping_ = true;
      lineFaults_ = !word_.empty();  // it may have been one of the word's lines
      skippedLevel_ = word_.empty() && !wordsSeen_;
    }
  }

  void Finish() {
    if (stopped_) return;
    if (!sawMagic_) {
      number_ = 1;
      Error("the text holds no '" + std::string(kMagic) + " " + std::to_string(kVersion) +
            "' line: not a level set");
      return;
    }
    number_ = lastLine_;
    if (rowsLeft_ > 0 || expectColours_ || expectHeading_) {
      Error("the text ends inside level " + std::to_string(set_.levels.size()));
      levelBroken_ = true;  // its missing rows are this one fault
    }
    EndLevel();
    EndWord();
  }

  std::vector<TextError> errors;

 private:
  void Error(std::string what, int column = 0) {
    errors.push_back({number_, column, std::move(what)});
  }
  void ErrorAt(int line, int column, std::string what) {
    errors.push_back({line, column, std::move(what)});
  }

  // Anything else first is not a level set: the rest is not read, since
  // every line of it would be a fault of its own.
  void Magic(const std::vector<Token>& t) {
    int version = 0;
    if (t.size() != 2 || t[0].text != kMagic || !ToInt(t[1].text, version)) {
      Error("expected '" + std::string(kMagic) + " " + std::to_string(kVersion) +
                "' as the first line: not a level set",
            t[0].column);
      stopped_ = true;
    } else if (version != kVersion) {
      Error("version " + std::to_string(version) + " of the format is not known; this is " +
                std::to_string(kVersion),
            t[1].column);
      stopped_ = true;
    }
    sawMagic_ = true;
  }

  void Level(const std::vector<Token>& t) {
    EndLevel();
    EndWord();
    int n = 0;
    const int expected = static_cast<int>(set_.levels.size()) + 1;
    if (!set_.words.empty() || wordsSeen_) Error("a level after the words: levels come first");
    if (t.size() != 2 || !ToInt(t[1].text, n)) {
      Error("expected 'level N'");
      n = nextNumber_;
    }
    // After a number out of order the count goes on from either the number
    // given or the one expected, whichever the next level keeps: one slip,
    // one error. A level passed over (its heading in error) takes a number.
    const bool fits = n == nextNumber_ || n == otherNumber_ ||
                      (skippedLevel_ && n == nextNumber_ + 1);
    if (!fits)
      Error("level " + std::string(t[1].text) + " where level " + std::to_string(nextNumber_) +
                " comes next: levels are numbered 1, 2, ... in order",
            t[1].column);
    otherNumber_ = fits ? 0 : nextNumber_ + 1;
    nextNumber_ = n + 1;
    skippedLevel_ = false;
    if (expected == kMaxTextLevels + 1)
      Error("more than " + std::to_string(kMaxTextLevels) + " levels");
    set_.levels.push_back({});
    levelLine_ = number_;
    levelBroken_ = false;
    expectColours_ = true;
  }

  void ColourLine(const std::vector<Token>& t) {
    expectColours_ = false;
    expectHeading_ = true;
    TextLevel& level = set_.levels.back();
    if (t[0].text != "colours" || t.size() != 7) {
      Error("expected 'colours' and six numbers");
      levelBroken_ = true;
      // A line left out: what stands here is read as what it is.
      if (t[0].text != "colours" && (t[0].text == "end" || LooksLikeRow(t))) Heading(t);
      return;
    }
    for (int k = 0; k < 6; ++k) {
      int v = 0;
      const Token& field = t[k + 1];
      if (!ToInt(field.text, v)) {
        Error("colour " + Quoted(field.text) + " is not a number", field.column);
        levelBroken_ = true;
        continue;
      }
      if (v < 0 || v > app::ColourLimit(k)) {
        Error(std::string("colour ") + ColourRole(k) + " is " + std::to_string(v) + ", not 0.." +
                  std::to_string(app::ColourLimit(k)),
              field.column);
        levelBroken_ = true;
        continue;
      }
      level.colours[k] = static_cast<int16_t>(v);
    }
  }

  static bool IsRowLike(std::string_view line) {
    for (char ch : line)
      if (!((ch >= 'A' && ch <= 'Z') || ch == '.' || ch == '+' || ch == ' ' || ch == '\t'))
        return false;
    return true;
  }

  static bool LooksLikeRow(const std::vector<Token>& t) {
    return t.size() == 2 && t[0].text.size() == 7 && t[1].text.size() == 7;
  }

  void Heading(const std::vector<Token>& t) {
    expectHeading_ = false;
    rowsLeft_ = 7;
    row_ = 0;
    if (t.size() == 2 && t[0].text == "end" && t[1].text == "start") return;
    if (!levelBroken_) Error("expected the heading 'end start' of the layouts", t[0].column);
    levelBroken_ = true;
    if (LooksLikeRow(t)) Row(t);  // the heading left out: this is row 1
  }

  void Row(const std::vector<Token>& t) {
    --rowsLeft_;
    ++row_;
    if (t.size() != 2 || t[0].text.size() != 7 || t[1].text.size() != 7) {
      // In a level already out of step (a line missing or doubled) the rows
      // are shifted, not wrong.
      if (!levelBroken_)
        Error("expected row " + std::to_string(row_) +
              " of the layouts: seven END cells, spaces, seven START cells");
      levelBroken_ = true;
      return;
    }
    TextLevel& level = set_.levels.back();
    for (int side = 0; side < 2; ++side) {
      Grid& g = side == 0 ? level.end : level.start;
      for (int c = 1; c <= 7; ++c) {
        const char ch = t[side].text[c - 1];
        const int column = t[side].column + c - 1;
        where_[side][(c - 1) * 7 + (row_ - 1)] = {number_, column};
        if (!((ch >= 'A' && ch <= 'Z') || ch == '.' || ch == '+')) {
          Error(std::string(side == 0 ? "END" : "START") + " row " + std::to_string(row_) +
                    " column " + std::to_string(c) + ": " + Quoted(std::string_view(&ch, 1)) +
                    " is not a cell (A-Z, '.' or '+')",
                column);
          levelBroken_ = true;
        }
        g[(c - 1) * 7 + (row_ - 1)] = ch == '.' ? ' ' : static_cast<uint8_t>(ch);
      }
    }
  }

  // The rules of a whole level, once all its rows are read. A cell that
  // breaks one is named where it stands; what no cell holds (the blank END
  // lacks, the letters START lacks) names the level's heading.
  void EndLevel() {
    if (set_.levels.empty() || levelLine_ == 0) return;
    const int line = levelLine_;
    levelLine_ = 0;
    if (levelBroken_) return;
    const TextLevel& level = set_.levels.back();
    const std::string name = "level " + std::to_string(set_.levels.size()) + ": ";
    int blanks = 0;
    for (int r = 1; r <= 7; ++r)
      for (int c = 1; c <= 7; ++c) {
        const int i = (c - 1) * 7 + (r - 1);
        if (level.end[i] != '+' || ++blanks != 2) continue;
        ErrorAt(where_[0][i].line, where_[0][i].column,
                name + "END row " + std::to_string(r) + " column " + std::to_string(c) +
                    " is a second '+': END has exactly one");
      }
    if (blanks == 0) ErrorAt(line, 0, name + "END has 0 '+'s, not exactly one");

    std::array<int, 256> balance = app::LayoutBalance(level.start, level.end);
    std::string missing;
    for (int b = 0; b < 256; ++b)
      if (balance[b] > 0)
        missing += (missing.empty() ? "" : ", ") + std::to_string(balance[b]) + " x " +
                   ShowByte(static_cast<uint8_t>(b));
    // A letter typed wrong in START is one fault: the cell that holds it,
    // with what END then misses told on the same line.
    bool told = false;
    for (int r = 1; r <= 7; ++r)
      for (int c = 1; c <= 7; ++c) {
        const int i = (c - 1) * 7 + (r - 1);
        const uint8_t b = level.start[i];
        if (b == ' ' || balance[b] >= 0) continue;
        ++balance[b];
        ErrorAt(where_[1][i].line, where_[1][i].column,
                name + "START row " + std::to_string(r) + " column " + std::to_string(c) +
                    " holds " + ShowByte(b) + ": START has what END has not" +
                    (told || missing.empty() ? "" : "; it lacks END's " + missing));
        told = true;
      }
    if (!told && !missing.empty()) ErrorAt(line, 0, name + "START lacks END's " + missing);
  }

  void Word(const std::vector<Token>& t) {
    EndLevel();
    // The same heading twice in a row is one slip: the lines still follow.
    if (t.size() == 2 && !word_.empty() && t[1].text == word_ && !lineFaults_ &&
        std::all_of(lines_.begin(), lines_.end(), [](const std::string& l) { return l.empty(); })) {
      Error("word " + word_ + " is given twice", t[1].column);
      return;
    }
    EndWord();
    wordsSeen_ = true;
    if (t.size() != 2 || !IsTableWord(t[1].text)) {
      Error("expected 'word' and a word of 2 to 7 letters A-Z",
            t.size() > 1 ? t[1].column : t[0].column);
      word_ = kRefused;  // its lines are passed over: they are no fault of their own
      return;
    }
    word_ = std::string(t[1].text);
    if (!seenWords_.insert(word_).second) {
      Error("word " + word_ + " is given twice", t[1].column);
      word_ = kRefused;
      return;
    }
    lines_ = {};
    lineFaults_ = false;
    twiceTold_ = false;
    wordLine_ = number_;
  }

  void DescriptionLine(std::string_view line) {
    if (word_ == kRefused) return;
    const int d = line[0] - '0';
    if (d < 1 || d > kDescriptionLines || line.size() < 2 || line[1] != ' ') {
      LineError("expected a line number 1 to 9, one space and the text", 1);
      return;
    }
    const std::string_view text = line.substr(2);
    const std::string which = "line " + std::to_string(d) + " of " + word_;
    if (text.empty()) {
      LineError(which + " has no text: a line holds 1 to " + std::to_string(kDescriptionWidth) +
                " characters",
            3);
      return;
    }
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!app::IsDescriptionChar(static_cast<uint8_t>(text[i]))) {
        LineError(which + ": " + ShowByte(static_cast<uint8_t>(text[i])) +
                  " is not a character a line may hold (codes 32..125)",
              static_cast<int>(i) + 3);
        return;
      }
    if (text.size() > kDescriptionWidth) {
      LineError(which + " is " + std::to_string(text.size()) + " characters, at most " +
                std::to_string(kDescriptionWidth),
            static_cast<int>(kDescriptionWidth) + 3);
      return;
    }
    if (!lines_[d - 1].empty()) {
      // Told once a word: more of them mean a 'word' line is missing above.
      if (!twiceTold_) LineError(which + " is given twice", 1);
      twiceTold_ = true;
      return;
    }
    lines_[d - 1] = std::string(text);
  }

  // A fault in a word's line; the word is then not also said to lack lines.
  void LineError(std::string what, int column) {
    lineFaults_ = true;
    Error(std::move(what), column);
  }

  void EndWord() {
    if (word_.empty()) return;
    if (word_ != kRefused) {
      bool any = false;
      for (const std::string& l : lines_) any = any || !l.empty();
      if (any)
        set_.words[word_] = lines_;
      else if (!lineFaults_)
        ErrorAt(wordLine_, 0, "word " + word_ + " has no lines");
    }
    word_.clear();
  }

  struct Place {
    int line = 0, column = 0;
  };
  static constexpr const char* kRefused = "?";

  LevelSet& set_;
  int number_ = 0;
  int lastLine_ = 0;
  bool stopped_ = false;
  bool skipping_ = false;
  bool skippedLevel_ = false;  // what was passed over may have been a level
  int nextNumber_ = 1;
  int otherNumber_ = 0;
  bool sawMagic_ = false;
  bool expectColours_ = false;
  bool expectHeading_ = false;
  bool levelBroken_ = false;
  bool wordsSeen_ = false;
  int levelLine_ = 0;
  int rowsLeft_ = 0;
  int row_ = 0;
  std::array<std::array<Place, 49>, 2> where_{};  // END, START cells
  std::string word_;
  int wordLine_ = 0;
  bool lineFaults_ = false;
  bool twiceTold_ = false;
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
    from = to + 1;
  }
  parser.Finish();
  return parser.errors;
}

std::string ErrorText(const std::string& source, const TextError& e) {
  std::string out = source + ":" + std::to_string(e.line);
  if (e.column > 0) out += ":" + std::to_string(e.column);
  return out + ": " + e.what;
}

}  // namespace tool
