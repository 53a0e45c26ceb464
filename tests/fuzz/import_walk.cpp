#include <algorithm>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_walks.h"
#include "tools/level_text.h"

namespace fuzz_walks {

namespace {

// What a text that reads without errors promises: every level and word
// keeps the rules the editor relies on, since import writes them as they are.
std::string CheckSound(const tool::LevelSet& set) {
  if (set.levels.size() > static_cast<std::size_t>(tool::kMaxTextLevels))
    return std::to_string(set.levels.size()) + " levels taken";
  for (std::size_t i = 0; i < set.levels.size(); ++i) {
    const tool::TextLevel& l = set.levels[i];
    const auto problems = tool::LevelProblems(l.colours, l.start, l.end);
    if (!problems.empty()) return "level " + std::to_string(i + 1) + " taken with: " + problems[0];
  }
  for (const auto& [word, lines] : set.words) {
    if (!tool::IsTableWord(word)) return "word '" + word + "' taken";
    bool any = false;
    for (const std::string& line : lines) {
      if (line.empty()) continue;
      any = true;
      if (!tool::IsDescriptionText(line)) return "a line of " + word + " taken: '" + line + "'";
    }
    if (!any) return "word " + word + " taken without lines";
  }
  return "";
}

}  // namespace

std::string WalkImport(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lineCount = 0;
  for (char ch : text) lineCount += ch == '\n';
  if (!text.empty() && text.back() != '\n') ++lineCount;

  tool::LevelSet set;
  const std::vector<tool::TextError> errors = tool::ParseLevelText(text, set);
  for (const tool::TextError& e : errors) {
    // A text of no lines at all is still told so on line 1.
    if (e.line < 1 || static_cast<std::size_t>(e.line) > std::max<std::size_t>(lineCount, 1))
      return "an error on line " + std::to_string(e.line) + " of " + std::to_string(lineCount);
    if (e.what.empty()) return "an error without words on line " + std::to_string(e.line);
    for (char ch : e.what)
      if (static_cast<uint8_t>(ch) < 32 || static_cast<uint8_t>(ch) >= 127)
        return "an error message holds the byte " + std::to_string(static_cast<uint8_t>(ch));
  }
  if (!errors.empty()) return "";

  if (std::string fault = CheckSound(set); !fault.empty()) return fault;
  // The canonical text of what was read reads back to the same set.
  const std::string canonical = tool::FormatLevelText(set);
  tool::LevelSet again;
  const std::vector<tool::TextError> againErrors = tool::ParseLevelText(canonical, again);
  if (!againErrors.empty())
    return "the written text does not read back: line " + std::to_string(againErrors[0].line) +
           ": " + againErrors[0].what;
  if (tool::FormatLevelText(again) != canonical) return "the written text reads back differently";
  return "";
}

}  // namespace fuzz_walks
