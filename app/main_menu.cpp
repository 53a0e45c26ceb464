/*
 * Asks for the next action and leaves it in the shared editor state. MainMenu repeats a
 * one-character field until ActionFor finds the reply in kActions or a quit is confirmed. Choosing
 * F sets the same QuitRequested flag as a confirmed Esc, so one flag covers both ways out.
 */
#include <string_view>

#include "app/editor_state.h"
#include "app/main_loop.h"
#include "app/screen_texts.h"
#include "screen/field_editor.h"
#include "screen/screen_kit.h"

namespace app {

namespace {

constexpr uint8_t kYellowOnBlack = 14;
constexpr uint8_t kBlackOnBlack = 0;

// The reply's position in "cCsSdDmMfF" picks the action and the rest of its
// word, which reads on from the letter.
struct MenuAction {
  char letter;
  std::string_view rest;
};
constexpr MenuAction kActions[] = {
    {'C', "reate"}, {'S', "wap"}, {'D', "elete"}, {'M', "odify"}, {'F', "inish"}};

// Accepts either case: 'c' equals 'C' + 32 and so finds the same entry. The result points into the
// constant table and stays valid after the call.
const MenuAction* ActionFor(const CountedStr<1>& reply) {
  if (reply.Empty()) return nullptr;
  const char c = static_cast<char>(reply.At(1));
  for (const MenuAction& a : kActions)
    if (c == a.letter || c == a.letter + ('a' - 'A')) return &a;
  return nullptr;
}

}  // namespace

void MainMenu() {
  EditorState& e = Editor();
  // Five blanks cover the longest rest, such as "reate"; without them a later "wap" would leave
  // the old word's last letters standing.
  screen::WriteInWindow("     ", kActionFieldColumn + 1, kFieldRow, kBlackOnBlack);
  screen::WriteInWindow("       ", kAndColumn, kFieldRow, kBlackOnBlack);

  const MenuAction* action = nullptr;
  do {
    screen::Kit().FieldMask =
        screen::Keys({'C', 'D', 'F', 'M', 'S', 'c', 'd', 'f', 'm', 's'});
    screen::Kit().StoreKeys.reset();
    e.LastKey = static_cast<int16_t>(screen::EditField(
        e.MenuChoice, 'M', kActionFieldColumn, kFieldRow, 1, 0, 14, 142, screen::Keys({kEsc, kF1})));
    if (e.LastKey == kF1) ShowHelpPage(kMenuHelpWindow);
    if (e.LastKey == kEsc) ConfirmQuit();
    // An emptied reply names no action: Enter on it asks again.
    action = e.LastKey == kEnter ? ActionFor(e.MenuChoice) : nullptr;
  } while (action == nullptr && !e.QuitRequested);
  // A confirmed quit leaves before ActionLetter is set, so that field still holds the previous
  // action.
  if (e.QuitRequested) return;

  e.MenuChoice = std::string_view(&action->letter, 1);
  e.ActionLetter = action->letter;
  screen::WriteInWindow(action->rest, kActionFieldColumn + 1, kFieldRow, kYellowOnBlack);
  if (e.ActionLetter == 'F') e.QuitRequested = true;
}

}  // namespace app
