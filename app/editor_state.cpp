/*
 * Holds the editor's one state object and draws the parts that the screens share on the bar row: a
 * key legend chosen by LegendMode, or a message that takes its place until a key is pressed.
 * Screens reach the state through Editor() and pass results to each other by changing it. The quit
 * question runs in its own window over the current screen and leaves its answer in QuitRequested,
 * which the editing loops test.
 */
#include "app/editor_state.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "app/screen_texts.h"
#include "screen/field_editor.h"
#include "screen/screen_kit.h"

namespace app {

namespace {

EditorState g_editor;

// Indexed by the Message values, so the order must follow that enum. Entry 0 only fills the place
// below the first number; with eleven entries, 10 is the last number that finds a text.
constexpr std::string_view kMessages[] = {
    "",
    "YOU MUST ENTER 1 '+'. THIS SHOWS WHERE THE BLANK SQUARE IS.",
    "YOU CAN ONLY ENTER 1 '+'. THIS SHOWS WHERE THE BLANK SQUARE IS.",
    "ALL LETTERS MUST BE USED. YOU STILL HAVE LETTERS TO ENTER.",
    "THIS LEVEL DOES NOT EXIST. PLEASE RE ENTER LEVEL NUMBER.",
    "LEVEL NUMBER MUST BE IN THE RANGE OF 1 TO 99 INCLUSIVE.",
    "BEST SCORES FILE TSBEST.DAT MISSING. PROGRAM WILL TERMINATE.",
    "SCOREBOARD FILE TSSCR.DAT MISSING. PROGRAM WILL TERMINATE.",
    "SWAP LEVELS MUST BE DIFFERENT. PLEASE RE ENTER LEVELS NUMBERS.",
    "UNABLE TO OPEN WORD DESCRIPTIONS FILE. PROGRAM WILL TERMINATE.",
    "THE GRID FILE HOLDS 99 LEVELS. DELETE ONE BEFORE CREATING A LEVEL.",
};

// Legend items: a key item is drawn white on red, a text item yellow on blue.
struct LegendItem {
  bool key;
  // Column where the text starts. Items are placed by hand, so a longer text means moving those
  // after it: F1 at 2 fills 2 and 3, and -Help follows at 4.
  uint8_t column;
  std::string_view text;
};

constexpr std::string_view kLeftArrow = "\x1b";
constexpr std::string_view kRightArrow = "\x1a";
constexpr std::string_view kUpArrow = "\x18";
constexpr std::string_view kDownArrow = "\x19";
// Three cells wide, so the text after it starts three columns on, as with 52 and 55 in the main
// menu's legend.
constexpr std::string_view kEnterSymbol = "\x11\xc4\xd9";

constexpr LegendItem kCommon[] = {
    {true, 2, "F1"}, {false, 4, "-Help"}, {true, 10, "Esc"}, {false, 13, "-Quit"}};

constexpr LegendItem kMode1[] = {
    {true, 19, "C"},  {false, 20, "reate"}, {true, 26, "S"},  {false, 27, "wap"},
    {true, 31, "D"},  {false, 32, "elete"}, {true, 38, "M"},  {false, 39, "odify"},
    {true, 45, "F"},  {false, 46, "inish"}, {true, 52, kEnterSymbol},
    {false, 55, "-Accept"}};
constexpr LegendItem kMode2[] = {
    {true, 19, "Num"}, {false, 22, "-Data"}, {true, 28, kEnterSymbol},
    {false, 31, "-Accept"}, {true, 39, "Pgup"}, {false, 43, "-Action"}};
constexpr LegendItem kMode3[] = {
    {true, 19, kLeftArrow}, {false, 20, "-Left"}, {true, 26, kRightArrow},
    {false, 27, "-Right"},  {true, 34, kUpArrow}, {false, 35, "-Up"},
    {true, 39, kDownArrow}, {false, 40, "-Down"}, {true, 46, "Pgdn"},
    {false, 50, "-LAYOUT"}};
constexpr LegendItem kMode4[] = {
    {true, 19, kLeftArrow}, {true, 21, kRightArrow}, {true, 23, kUpArrow},
    {true, 25, kDownArrow}, {true, 27, "Alpha"},     {false, 32, "-Data"},
    {true, 38, "+"},        {false, 39, "-Vacant"},  {true, 47, "Pgdn"},
    {false, 51, "-START"},  {true, 58, "Pgup"},      {false, 62, "-COLOUR"}};
constexpr LegendItem kMode5[] = {
    {true, 19, kLeftArrow}, {true, 21, kRightArrow}, {true, 23, kUpArrow},
    {true, 25, kDownArrow}, {true, 27, "Alpha"},     {false, 32, "-Data"},
    {true, 38, "+"},        {false, 39, "-Vacant"},  {true, 47, "Pgdn"},
    {false, 51, "-DESC"},   {true, 57, "Pgup"},      {false, 61, "-END"}};
constexpr LegendItem kMode6[] = {
    {true, 19, kUpArrow},   {false, 20, "-Up"},   {true, 24, kDownArrow},
    {false, 25, "-Down"},   {true, 31, "All"},    {false, 34, "-Data"},
    {true, 40, "Pgup"},     {false, 44, "-START"}, {true, 51, kEnterSymbol},
    {false, 54, "-Accept"}};

template <std::size_t N>
void DrawLegendItems(const LegendItem (&items)[N]) {
  constexpr uint8_t kKeyAttr = 4 * 16 + 15;   // white on red
  constexpr uint8_t kTextAttr = 1 * 16 + 14;  // yellow on blue
  // Without colours both would be bright reverse: light blue, which a
  // monochrome display underlines, keeps the keys apart.
  constexpr uint8_t kMonoKeyAttr = 4 * 16 + 9;
  const uint8_t keyAttr = screen::Kit().DisplayKind == 'M' ? kMonoKeyAttr : kKeyAttr;
  for (const LegendItem& item : items)
    screen::WriteInWindow(item.text, item.column, kBarRow, item.key ? keyAttr : kTextAttr);
}

}  // namespace

// ResetEditorState assigns into this same object, so references that callers keep stay valid and
// see the new values.
EditorState& Editor() { return g_editor; }

void ResetEditorState() {
  // The open description table, if any, is left to its owner.
  EditorState fresh;
  // After the swap, fresh holds the open table and the assignment below carries it back; without
  // the swap the table would be replaced by an unused one.
  std::swap(fresh.DescTable, g_editor.DescTable);
  g_editor = std::move(fresh);
}

// Entries 0 to 2 are the foregrounds of letters, borders and fillers, entries 3 to 5 their
// backgrounds.
void SetDefaultColours() { g_editor.ColourScheme = {14, 11, 2, 0, 0, 0}; }

void DrawKeyLegend() {
  screen::GotoXY(1, kBarRow);
  // Set before ClrEol, which fills the row with the current background; the items bring their own
  // attributes.
  screen::TextBackground(1);
  screen::ClrEol();
  DrawLegendItems(kCommon);
  switch (g_editor.LegendMode) {
    case kLegendMainMenu: DrawLegendItems(kMode1); break;
    case kLegendLevelNumber: DrawLegendItems(kMode2); break;
    case kLegendColours: DrawLegendItems(kMode3); break;
    case kLegendEndLayout: DrawLegendItems(kMode4); break;
    case kLegendStartLayout: DrawLegendItems(kMode5); break;
    case kLegendDescriptions: DrawLegendItems(kMode6); break;
    default: break;
  }
}

void ShowMessage(int n) {
  ShowMessageText(n >= 1 && n < static_cast<int>(std::size(kMessages)) ? kMessages[n]
                                                                        : std::string_view());
}

void ShowMessageText(std::string_view text) {
  screen::SetColours(15, 4);
  screen::GotoXY(1, kBarRow);
  screen::ClrEol();
  screen::WriteText(text);
  constexpr int kBlink = 128;
  screen::SetColours(15 + kBlink, 4);
  screen::WriteText(" \x19 a key.");
  screen::WarningBeep();
  screen::WaitKey();
  DrawKeyLegend();
}

void ConfirmQuit() {
  const int16_t lastKey = g_editor.LastKey;
  screen::DefineWindow(kQuitWindow, 30, 10, 50, 13, 4, 1, 79);
  screen::OpenWindow(kQuitWindow);
  screen::Kit().FieldMask = screen::Keys({'N', 'Y', 'n', 'y'});
  screen::Kit().StoreKeys.reset();
  CountedStr<1> reply{"N"};
  screen::EditField(reply, 'M', 15, 2, 1, 0, 14, 142, screen::Keys({kEsc}));
  // Any other answer leaves QuitRequested as it was.
  if (reply == "Y" || reply == "y") g_editor.QuitRequested = true;
  // Callers such as EditWord still test LastKey after this returns, so it must hold the key that
  // led here.
  g_editor.LastKey = lastKey;
  screen::CloseWindow();
}

}  // namespace app
