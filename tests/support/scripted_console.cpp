/*
 * Plays a queue of scripted keys and idle gaps to a program through the console interface and
 * records what the program does in return. KeyWaiting and ReadKey both work on the front of the
 * queue and move the clock as they pass idle time. An empty queue ends in ScriptExhausted, which
 * RunUntilKeysRunOut turns into an exit status.
 */
#include "tests/support/scripted_console.h"

#include <cstring>

namespace testing_support {

namespace {
// At one virtual second per poll of an empty script, 3600 polls make an hour; the next one throws.
constexpr int kMaxEmptyPolls = 3600;
}

ScriptedConsole::ScriptedConsole() {
  for (int i = 0; i < screen::kScreenBytes; i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = 7;
  }
}

void ScriptedConsole::Type(std::string_view characters) {
  // The unsigned loop variable keeps bytes of 128 and up positive; a negative code would be taken
  // for an idle entry.
  for (unsigned char c : characters) script_.push_back({c, false, 0});
}

void ScriptedConsole::Key(int code) { script_.push_back({code & 0xFF, false, 0}); }

void ScriptedConsole::Extended(int scanCode) {
  script_.push_back({0, false, 0});
  script_.push_back({scanCode & 0xFF, false, 0});
}

void ScriptedConsole::CtrlKey(int code) { script_.push_back({code & 0xFF, true, 0}); }

void ScriptedConsole::Idle(int seconds) { script_.push_back({-1, false, seconds}); }

std::size_t ScriptedConsole::KeysLeft() const {
  std::size_t n = 0;
  // Idle entries are left out, and an extended key counts as two: its 0 and its scan code.
  for (const Entry& e : script_) n += e.code >= 0;
  return n;
}

uint8_t ScriptedConsole::Char(int column, int row) const {
  return cells_[platform::CellOffset(column, row)];
}

uint8_t ScriptedConsole::Attr(int column, int row) const {
  return cells_[platform::CellOffset(column, row) + 1];
}

std::string ScriptedConsole::Text(int column, int row, int length) const {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>(Char(column + i, row));
  return s;
}

std::string ScriptedConsole::Row(int row) const { return Text(1, row, 80); }

std::vector<int> ScriptedConsole::TonesStarted() const {
  std::vector<int> hz;
  for (const ToneEvent& t : tones)
    if (t.kind == ToneEvent::Start) hz.push_back(t.value);
  return hz;
}

void ScriptedConsole::SetCursorPos(int column, int row) {
  cursorColumn = column;
  cursorRow = row;
}

void ScriptedConsole::SetCursorShape(int firstLine, int lastLine) {
  cursorFirst = firstLine;
  cursorLast = lastLine;
}

void ScriptedConsole::AdvanceClock(int seconds) {
  int total = clock.hour * 3600 + clock.minute * 60 + clock.second + seconds;
  // Wraps at midnight and leaves the date alone: 23:59:59 plus one second is 86400, which becomes
  // 0:00:00.
  total %= 24 * 3600;
  clock.hour = total / 3600;
  clock.minute = total / 60 % 60;
  clock.second = total % 60;
}

bool ScriptedConsole::KeyWaiting() {
  if (!script_.empty() && script_.front().code < 0) {
    Entry& idle = script_.front();
    AdvanceClock(1);
    // An idle entry of 3 seconds answers three polls with no key and goes with the third; one of 0
    // seconds still costs a poll.
    if (--idle.idleSeconds <= 0) script_.pop_front();
    return false;
  }
  if (script_.empty()) {
    if (++emptyPolls_ > kMaxEmptyPolls) throw ScriptExhausted();
    AdvanceClock(1);
    return false;
  }
  emptyPolls_ = 0;
  return true;
}

uint8_t ScriptedConsole::ReadKey() {
  // A read without polling passes all remaining idle time at once, since it has to come back with
  // a key.
  while (!script_.empty() && script_.front().code < 0) {
    AdvanceClock(script_.front().idleSeconds);
    script_.pop_front();
  }
  if (script_.empty()) throw ScriptExhausted();
  // Noted after the throw above, so the list holds one entry for each key delivered.
  fieldCursorAtReads.push_back(fieldCursor);
  Entry e = script_.front();
  script_.pop_front();
  lastCtrl_ = e.ctrl;
  return static_cast<uint8_t>(e.code);
}

void ScriptedConsole::StartTone(int hertz) { tones.push_back({ToneEvent::Start, hertz}); }

void ScriptedConsole::StopTone() { tones.push_back({ToneEvent::Stop, 0}); }

void ScriptedConsole::Wait(int milliseconds) {
  tones.push_back({ToneEvent::Wait, milliseconds});
}

void ScriptedConsole::Click() {
  StartTone(2000);
  Wait(5);
  StopTone();
}

int RunUntilKeysRunOut(ScriptedConsole& console, const std::function<int()>& program) {
  screen::SetConsole(&console);
  // Stands when ScriptExhausted cuts the program short before the assignment.
  int status = kKeysRanOut;
  try {
    status = program();
  } catch (const ScriptExhausted&) {
  }
  screen::SetConsole(nullptr);
  return status;
}

}  // namespace testing_support
