// The level sheet in a real browser: headless Chromium loads the page the
// tool wrote, takes a screenshot, and the colours at every cell of a known
// level must be the level's six colours as the editor shows them; the page's
// text, as the browser parsed it, must hold the words and their lines, with
// every text from the files escaped.
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/run_program.h"

namespace {

using testing_support::TempDir;

// Colours 12, 14, 10 on 1, 5, 4, none of them on the page elsewhere.
constexpr const char* kLevels =
    "tessarin-levels 1\n"
    "level 1\n"
    "colours 14 12 10 1 5 4\n"
    "end      start\n"
    "CAT....  .A.C...\n"
    "O.E....  ....T..\n"
    "WREN...  OWE....\n"
    ".......  ..R.E..\n"
    "....+..  +...N..\n"
    ".......  .......\n"
    ".......  .......\n"
    "word CAT\n"
    "1 A pet <b>bold</b> & \"sly\"\n"
    "2 second line\n"
    "word WREN\n"
    "1 A small bird.\n";

const char* const kEndRows[] = {"CAT....", "O.E....", "WREN...", ".......", "....+..", ".......", "......."};
const char* const kStartRows[] = {".A.C...", "....T..", "OWE....", "..R.E..", "+...N..", ".......", "......."};

struct Rgb {
  int r, g, b;
};
constexpr Rgb kLetterFg{0xFF, 0xFF, 0x55}, kBorderFg{0xFF, 0x55, 0x55}, kFillerFg{0x55, 0xFF, 0x55};
constexpr Rgb kLetterBg{0x00, 0x00, 0xAA}, kBorderBg{0xAA, 0x00, 0xAA}, kFillerBg{0xAA, 0x00, 0x00};
constexpr Rgb kBlank{0, 0, 0};

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

bool ReadPng(const std::string& path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
}

// Solid fills come out exact; a little room for a renderer that dithers.
bool Near(Rgb a, Rgb b, int room = 3) {
  return std::abs(a.r - b.r) <= room && std::abs(a.g - b.g) <= room && std::abs(a.b - b.b) <= room;
}

std::string Show(Rgb c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Headless Chromium on a page: a screenshot, or the document as parsed.
int Chromium(const std::string& profile, const std::string& what, const std::string& page,
             const std::string& out) {
  std::string command = "chromium --headless --disable-gpu --no-first-run "
                        "--disable-background-networking --disable-component-update --disable-sync "
                        "--force-device-scale-factor=1 --hide-scrollbars --window-size=1000,900 "
                        "--user-data-dir='" + profile + "' ";
  // Its sandbox refuses to run as root.
  if (geteuid() == 0) command += "--no-sandbox ";
  command += what + " 'file://" + page + "' >'" + out + ".log' 2>&1";
  return std::system(command.c_str());
}

void ExpectCell(const Image& shot, int x, int y, char cell, const std::string& where) {
  auto expect = [&](int dx, int dy, Rgb want, const char* what) {
    const Rgb got = shot.At(x + dx, y + dy);
    EXPECT_TRUE(Near(got, want)) << where << " '" << cell << "': " << what << " at +" << dx << ",+" << dy
                                 << " is " << Show(got) << ", not " << Show(want);
  };
  if (cell == '+') {
    expect(3, 3, kBlank, "the blank");
    expect(36, 36, kBlank, "the blank");
    return;
  }
  if (cell == '.') {
    // Upper half: background, foreground, foreground, background; the lower
    // half the other way round.
    expect(5, 10, kFillerBg, "filler");
    expect(15, 10, kFillerFg, "filler");
    expect(25, 10, kFillerFg, "filler");
    expect(35, 10, kFillerBg, "filler");
    expect(5, 30, kFillerFg, "filler");
    expect(15, 30, kFillerBg, "filler");
    expect(35, 30, kFillerFg, "filler");
    return;
  }
  expect(1, 20, kBorderBg, "border background");
  expect(4, 20, kBorderFg, "border");
  expect(20, 3, kBorderFg, "border");
  expect(8, 8, kLetterBg, "letter background");
  bool letter = false;
  for (int dy = 8; dy < 32 && !letter; ++dy)
    for (int dx = 8; dx < 32 && !letter; ++dx) letter = Near(shot.At(x + dx, y + dy), kLetterFg, 12);
  EXPECT_TRUE(letter) << where << " '" << cell << "': no pixel of the letter colour";
}

TEST(LevelSheetTest, ABrowserShowsTheLevelInItsColoursWithItsWordsEscaped) {
  TempDir dir;
  const std::string here = dir.Path().string();
  std::ofstream(here + "/levels.txt") << kLevels;
  ASSERT_EQ(tool_tests::RunProgram("tessarin-files", "init").status, 0);
  const tool_tests::ProgramEnd imported = tool_tests::RunProgram("tessarin-files", "import levels.txt");
  ASSERT_EQ(imported.status, 0) << imported.err;
  const tool_tests::ProgramEnd sheet = tool_tests::RunProgram("tessarin-files", "sheet sheet.html --level 1");
  ASSERT_EQ(sheet.status, 0) << sheet.err;

  // Self-contained: nothing to run and nothing to fetch.
  const std::string page = Slurp(here + "/sheet.html");
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "<link"})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;

  const std::string profile = here + "/profile";
  ASSERT_EQ(Chromium(profile, "--screenshot='" + here + "/shot.png'", here + "/sheet.html", here + "/shot"), 0)
      << Slurp(here + "/shot.log") << "\n(chromium missing? scripts/install-deps.sh installs it)";
  Image shot;
  ASSERT_TRUE(ReadPng(here + "/shot.png", shot)) << Slurp(here + "/shot.log");

  // END's first cell is a letter: the first pixel of the border colour, in
  // reading order, is 2 pixels inside its top-left corner.
  int x0 = -1, y0 = -1;
  for (int y = 0; y < shot.height && y0 < 0; ++y)
    for (int x = 0; x < shot.width && y0 < 0; ++x)
      if (shot.At(x, y).r == kBorderFg.r && shot.At(x, y).g == kBorderFg.g && shot.At(x, y).b == kBorderFg.b) {
        x0 = x - 2;
        y0 = y - 2;
      }
  ASSERT_GE(y0, 0) << "no tile border on the page";
  // START beside END: 7 cells, the frames of 6 pixels and a gap of 32.
  const int startX = x0 + 7 * 40 + 6 + 32 + 6;
  ASSERT_LT(startX + 7 * 40, shot.width);
  ASSERT_LT(y0 + 7 * 40, shot.height);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) {
      const std::string at = "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1);
      ExpectCell(shot, x0 + c * 40, y0 + r * 40, kEndRows[r][c], "END " + at);
      ExpectCell(shot, startX + c * 40, y0 + r * 40, kStartRows[r][c], "START " + at);
    }

  ASSERT_EQ(Chromium(profile, "--dump-dom", here + "/sheet.html", here + "/dom"), 0) << Slurp(here + "/dom.log");
  const std::string dom = Slurp(here + "/dom.log");
  for (const char* text : {"CAT", "WREN", "COW", "TEE", "second line", "A small bird.", "Level 1",
                           "A pet &lt;b&gt;bold&lt;/b&gt; &amp; \"sly\"", "bound "})
    EXPECT_NE(dom.find(text), std::string::npos) << text << " is not on the page";
  EXPECT_EQ(dom.find("<b>bold"), std::string::npos) << "a description line became markup";
}

}  // namespace
