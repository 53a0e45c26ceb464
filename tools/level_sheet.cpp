/*
 * Builds the page as one string, level by level, from figures the caller has already worked out;
 * nothing is solved here. The levels share one style sheet, and each passes its colours down
 * through custom properties on the element around its two boards. The words come from END alone
 * and are looked up in the descriptions.
 */
#include "tools/level_sheet.h"

#include <cstdio>

#include "platform/renderer.h"

namespace tool {

namespace {

// Sizes and the look of the cells; the custom properties carry each level's
// colours (--lf letter foreground, --bf border, --ff filler, then the
// backgrounds --lb, --bb, --fb).
constexpr const char* kStyle = R"(
body{margin:16px;background:#fff;color:#111;font:15px/1.4 sans-serif}
section{margin:0 0 36px}
h1{font-size:22px;margin:0 0 16px}
h2{font-size:19px;margin:0 0 4px}
h3{font-size:14px;margin:0 0 4px;font-weight:normal}
.figures{margin:0 0 10px}
.boards{display:flex;gap:32px;align-items:flex-start}
.grid{display:grid;grid-template-columns:repeat(7,40px);grid-auto-rows:40px;width:280px;border:6px solid #000;background:#000}
.t{background:var(--bb);padding:2px}
.t b{display:block;box-sizing:border-box;height:36px;border:4px solid var(--bf);background:var(--lb);color:var(--lf);font:bold 22px/28px monospace;text-align:center}
.f{background:linear-gradient(to right,var(--fb) 25%,var(--ff) 25% 75%,var(--fb) 75%) top/100% 50% no-repeat,linear-gradient(to right,var(--ff) 25%,var(--fb) 25% 75%,var(--ff) 75%) bottom/100% 50% no-repeat}
.k{background:#000;color:#777;font:bold 22px/40px monospace;text-align:center}
.k::after{content:"+"}
dl{margin:12px 0 0;display:grid;grid-template-columns:max-content auto;gap:2px 16px}
dt{font:bold 15px monospace}
dd{margin:0}
.none{color:#777}
)";

// The mask keeps the index in 0..15, so 17 gives the colour of 1. The text is a '#' and six hex
// digits, which with the terminator fill the buffer exactly.
std::string Hex(int colour) {
  const platform::Rgb c = platform::VgaColour(colour & 15);
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

// Gives 49 cells with no row markers, since the style sheet starts a new row after seven. A cell
// left out would shift those behind it.
std::string Board(const char* title, const Grid& g) {
  std::string out = "<div><h3>" + std::string(title) + "</h3><div class=\"grid\">";
  // The grid fills row by row; cells are held column by column.
  for (int r = 1; r <= 7; ++r)
    for (int c = 1; c <= 7; ++c) {
      const uint8_t b = CellAt(g, c, r);
      // The '+' itself is drawn by the .k::after rule, so the element stays empty.
      if (b == '+')
        out += "<i class=\"k\"></i>";
      else if (b == ' ')
        out += "<i class=\"f\"></i>";
      else
        out += "<i class=\"t\"><b>" + EscapeHtml(std::string(1, static_cast<char>(b))) + "</b></i>";
    }
  return out + "</div></div>";
}

std::string Words(const Grid& end, const std::map<std::string, DescriptionLines>& words) {
  const std::vector<std::string> endWords = EndWords(end);
  if (endWords.empty()) return "<p class=\"none\">No words.</p>";
  std::string out = "<dl>";
  for (const std::string& w : endWords) {
    out += "<dt>" + EscapeHtml(w) + "</dt><dd>";
    // A word with no entry and a word whose lines are all empty both leave `any` false and get the
    // same placeholder.
    const auto it = words.find(w);
    bool any = false;
    if (it != words.end())
      for (const std::string& line : it->second) {
        if (line.empty()) continue;
        // The break goes before a line and only once one has been shown, so "one", "" and "two"
        // give a single break and no blank line.
        out += (any ? "<br>" : "") + EscapeHtml(line);
        any = true;
      }
    if (!any) out += "<span class=\"none\">(no description)</span>";
    out += "</dd>";
  }
  return out + "</dl>";
}

}  // namespace

// Goes through the input once and does not look again at what it wrote, so the & of a new
// reference is not escaped a second time. Apply it just once to a text, or the references
// themselves become visible.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

std::string DifficultyText(int bound, const Solution& solution, long budgetMs) {
  auto moves = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " move" : " moves"); };
  // Must come before the cast below, which would turn -1 into a huge count.
  if (bound < 0) return "no figures: START does not hold END's characters";
  std::string text = "bound " + moves(static_cast<std::size_t>(bound)) + "; ";
  // The budget is named only when the search came back empty; a solution found is reported without
  // it.
  if (!solution.found) return text + "no solution found in " + std::to_string(budgetMs) + " ms";
  text += "solution " + moves(solution.moves.size());
  return text + (solution.shortest ? ", the shortest" : " (not proven shortest)");
}

std::string LevelSheet(const std::vector<SheetLevel>& levels,
                       const std::map<std::string, DescriptionLines>& words) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Level sheet</title><style>";
  out += kStyle;
  out += "</style></head><body>\n<h1>Level sheet: " +
         std::to_string(levels.size()) + (levels.size() == 1 ? " level" : " levels") + "</h1>\n";
  for (const SheetLevel& s : levels) {
    const Colours& c = s.level.colours;
    // The number also forms the section's id, so the levels passed in need distinct numbers for
    // the ids to be unique.
    out += "<section id=\"level-" + std::to_string(s.number) + "\"><h2>Level " +
           std::to_string(s.number) + "</h2>";
    out += "<p class=\"figures\">Difficulty: " +
           EscapeHtml(DifficultyText(s.bound, s.solution, s.budgetMs)) + "</p>";
    // The indexes follow ColourRole: 0 to 2 are the letter, border and filler foregrounds, 3 to 5
    // the backgrounds in the same order.
    out += "<div class=\"boards\" style=\"--lf:" + Hex(c[0]) + ";--bf:" + Hex(c[1]) +
           ";--ff:" + Hex(c[2]) + ";--lb:" + Hex(c[3]) + ";--bb:" + Hex(c[4]) +
           ";--fb:" + Hex(c[5]) + "\">";
    out += Board("END", s.level.end) + Board("START", s.level.start) + "</div>";
    out += Words(s.level.end, words) + "</section>\n";
  }
  return out + "</body></html>\n";
}

}  // namespace tool
