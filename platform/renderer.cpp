#include "platform/renderer.h"

#include <cstring>
#include <string_view>

#include "platform/cp437.h"

namespace platform {

namespace {

// PC colour order is blue-green-red in its low bits, ANSI red-green-blue.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr Rgb kVga[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

bool Contains(const char* s, const char* part) { return std::strstr(s, part) != nullptr; }

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Terminal types known to show no colour.
bool IsColourless(const char* term) {
  if (term == nullptr || *term == '\0') return true;
  std::string_view t(term);
  if (t == "dumb" || t == "unknown") return true;
  if (t.size() >= 3 && t[0] == 'v' && t[1] == 't' && t[2] >= '0' && t[2] <= '9') return true;
  return EndsWith(t, "-m") || Contains(term, "-mono");
}

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void AppendRgb(std::string& out, const char* which, Rgb c) {
  out += which;
  out += ";2;";
  AppendNumber(out, c.r);
  out += ';';
  AppendNumber(out, c.g);
  out += ';';
  AppendNumber(out, c.b);
}

// An erase fills with the background only: blanks that show a reverse or an
// underline must be written.
bool ErasedBlankLooksTheSame(uint8_t attribute, ColourMode mode) {
  if (mode != ColourMode::Monochrome) return true;
  return (attribute & 0x70) == 0 && (attribute & 7) != 1;
}

// The attribute of most blank cells whose look an erase keeps; -1: none.
int CommonestBlank(const Frame& f, ColourMode mode) {
  int count[256] = {};
  for (int at = 0; at < kScreenBytes; at += kCellBytes)
    if (f.cells[at] == ' ' || f.cells[at] == 0) ++count[f.cells[at + 1]];
  int best = -1;
  for (int attr = 0; attr < 256; ++attr)
    if (count[attr] > 0 && ErasedBlankLooksTheSame(static_cast<uint8_t>(attr), mode) &&
        (best < 0 || count[attr] > count[best]))
      best = attr;
  return best;
}

void AppendMoveTo(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  if (column != 1) {
    out += ';';
    AppendNumber(out, column);
  }
  out += 'H';
}

}  // namespace

ColourMode ColourModeFor(const char* term, const char* colorterm, const char* noColor) {
  if (noColor != nullptr && *noColor != '\0') return ColourMode::Monochrome;
  if (IsColourless(term)) return ColourMode::Monochrome;
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColourMode::TrueColour;
  if (std::strcmp(term, "linux") == 0) return ColourMode::Ansi16Bold;
  return ColourMode::Ansi16;
}

int AnsiColour(int pcColour) { return kAnsi[pcColour & 7]; }

Rgb VgaColour(int pcColour) { return kVga[pcColour & 15]; }

std::string AttributeSgr(uint8_t attribute, ColourMode mode) {
  int fg = attribute & 15;
  int bg = (attribute >> 4) & 7;
  bool blink = (attribute & 128) != 0;
  std::string out = "\x1b[0";
  switch (mode) {
    case ColourMode::Ansi16:
      out += ';';
      AppendNumber(out, (fg < 8 ? 30 : 90) + AnsiColour(fg));
      out += ';';
      AppendNumber(out, 40 + AnsiColour(bg));
      break;
    case ColourMode::Ansi16Bold:
      if (fg >= 8) out += ";1";
      out += ';';
      AppendNumber(out, 30 + AnsiColour(fg));
      out += ';';
      AppendNumber(out, 40 + AnsiColour(bg));
      break;
    case ColourMode::TrueColour:
      AppendRgb(out, ";38", VgaColour(fg));
      AppendRgb(out, ";48", VgaColour(bg));
      break;
    case ColourMode::Monochrome:
      if (fg >= 8) out += ";1";
      if ((fg & 7) == 1) out += ";4";  // blue: underlined, as on a monochrome adapter
      if (bg != 0) out += ";7";
      break;
  }
  if (blink) out += ";5";
  out += 'm';
  return out;
}

namespace {

// A rendition in parts that are each set on their own, so that a change
// sends only the parts that differ.
struct Rendition {
  std::string fg, bg;  // the colour's parameters; empty where the mode has none
  bool bold = false, underline = false, blink = false, reverse = false;
};

Rendition RenditionOf(uint8_t attribute, ColourMode mode) {
  const int fg = attribute & 15, bg = (attribute >> 4) & 7;
  Rendition r;
  r.blink = (attribute & 128) != 0;
  switch (mode) {
    case ColourMode::Ansi16:
      r.fg = std::to_string((fg < 8 ? 30 : 90) + AnsiColour(fg));
      r.bg = std::to_string(40 + AnsiColour(bg));
      break;
    case ColourMode::Ansi16Bold:
      r.bold = fg >= 8;
      r.fg = std::to_string(30 + AnsiColour(fg));
      r.bg = std::to_string(40 + AnsiColour(bg));
      break;
    case ColourMode::TrueColour:
      AppendRgb(r.fg, "38", VgaColour(fg));
      AppendRgb(r.bg, "48", VgaColour(bg));
      break;
    case ColourMode::Monochrome:
      r.bold = fg >= 8;
      r.underline = (fg & 7) == 1;
      r.reverse = bg != 0;
      break;
  }
  return r;
}

// From the rendition of `from`, already in use, to that of `to`: the parts
// that differ, or the whole rendition where that is shorter; empty when the
// two look alike.
std::string SgrChange(uint8_t from, uint8_t to, ColourMode mode) {
  const Rendition a = RenditionOf(from, mode), b = RenditionOf(to, mode);
  std::string params;
  auto add = [&](const std::string& p) {
    if (!params.empty()) params += ';';
    params += p;
  };
  if (a.bold != b.bold) add(b.bold ? "1" : "22");
  if (a.underline != b.underline) add(b.underline ? "4" : "24");
  if (a.blink != b.blink) add(b.blink ? "5" : "25");
  if (a.reverse != b.reverse) add(b.reverse ? "7" : "27");
  if (a.fg != b.fg) add(b.fg);
  if (a.bg != b.bg) add(b.bg);
  if (params.empty()) return "";
  std::string change = "\x1b[" + params + "m";
  std::string whole = AttributeSgr(to, mode);
  return change.size() < whole.size() ? change : whole;
}

}  // namespace

std::string CursorStyleBytes(CursorStyle style, bool linuxConsole) {
  if (linuxConsole) {
    switch (style) {
      case CursorStyle::Block: return "\x1b[?6c";
      case CursorStyle::Bar: return "\x1b[?2c";
      case CursorStyle::Default: return "\x1b[?0c";
    }
  }
  switch (style) {
    case CursorStyle::Block: return "\x1b[2 q";
    case CursorStyle::Bar: return "\x1b[6 q";
    case CursorStyle::Default: break;
  }
  return "\x1b[0 q";
}

std::string RenderFrame(const Frame* previous, const Frame& next, ColourMode mode,
                        bool erase, bool linuxConsole) {
  auto blank = [&](int at, uint8_t attr) {
    uint8_t ch = next.cells[at];
    return (ch == ' ' || ch == 0) && next.cells[at + 1] == attr;
  };

  std::string out;
  int lastAttr = -1;  // the attribute whose rendition is in use; -1: unknown
  // A terminal that erases with the current background paints the whole
  // screen in the commonest blank with the clear, and those cells need no
  // more bytes.
  int fill = -1;
  if (previous == nullptr) {
    out += "\x1b[0m";
    if (erase) fill = CommonestBlank(next, mode);
    if (fill >= 0) {
      out += AttributeSgr(static_cast<uint8_t>(fill), mode);
      lastAttr = fill;
    }
    out += "\x1b[2J";
  }

  auto changed = [&](int at) {
    if (previous == nullptr) return fill < 0 || !blank(at, static_cast<uint8_t>(fill));
    return previous->cells[at] != next.cells[at] || previous->cells[at + 1] != next.cells[at + 1];
  };

  int atColumn = 0, atRow = 0;    // terminal cursor; 0 when unknown
  bool drewAny = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenCols; ++column) {
      int at = CellOffset(column, row);
      uint8_t ch = next.cells[at], attr = next.cells[at + 1];
      if (!changed(at)) continue;
      if (atRow == row && atColumn != 0 && column > atColumn) {
        // The cells passed over already show what they hold; in the
        // rendition in use, writing them again may be shorter than a move.
        std::string move = "\x1b[";
        if (column - atColumn > 1) AppendNumber(move, column - atColumn);
        move += 'C';
        std::string again;
        for (int c = atColumn; c < column && again.size() < move.size(); ++c) {
          const int gap = CellOffset(c, row);
          if (next.cells[gap + 1] != lastAttr) {
            again = move;
            break;
          }
          again += Cp437Glyph(next.cells[gap]);
        }
        out += again.size() < move.size() ? again : move;
      } else if (atRow != row || atColumn != column) {
        AppendMoveTo(out, column, row);
      }
      if (lastAttr < 0)
        out += AttributeSgr(attr, mode);
      else if (attr != lastAttr)
        out += SgrChange(static_cast<uint8_t>(lastAttr), attr, mode);
      lastAttr = attr;
      drewAny = true;

      // A run of changed blanks in one attribute, from here on.
      int last = column;
      if (erase && blank(at, attr) && ErasedBlankLooksTheSame(attr, mode)) {
        while (last < kScreenCols && changed(CellOffset(last + 1, row)) &&
               blank(CellOffset(last + 1, row), attr))
          ++last;
      }
      const int run = last - column + 1;
      std::string erased;
      if (run > 1) {
        erased = "\x1b[" + std::to_string(run) + "X";
        bool moreOnRow = false;
        for (int c = last + 1; c <= kScreenCols && !moreOnRow; ++c)
          moreOnRow = changed(CellOffset(c, row));
        // The erase leaves the cursor where it was; what follows needs a move.
        if (moreOnRow) erased += "\x1b[" + std::to_string(run) + "C";
      }
      if (run > 1 && static_cast<int>(erased.size()) < run) {
        out += "\x1b[" + std::to_string(run) + "X";
        atRow = row;
        atColumn = column;
        column = last;
        continue;
      }
      out += Cp437Glyph(ch);
      // Without automatic wrap the cursor stays on the last column.
      atRow = row;
      atColumn = column < kScreenCols ? column + 1 : 0;
    }
  }

  const CursorStyle wasStyle = previous != nullptr ? previous->cursorStyle : CursorStyle::Default;
  if (next.cursorStyle != wasStyle) out += CursorStyleBytes(next.cursorStyle, linuxConsole);
  bool wasVisible = previous != nullptr ? previous->cursorVisible : !next.cursorVisible;
  if (next.cursorVisible) {
    bool moved = previous == nullptr || previous->cursorColumn != next.cursorColumn ||
                 previous->cursorRow != next.cursorRow;
    if (drewAny || moved || !wasVisible) AppendMoveTo(out, next.cursorColumn, next.cursorRow);
    if (!wasVisible) out += "\x1b[?25h";
  } else if (wasVisible) {
    out += "\x1b[?25l";
  }
  return out;
}

}  // namespace platform
