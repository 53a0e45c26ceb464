// One pass of the key loop reads one key (an extended key as its scan code),
// maps it to an editing command or an exit candidate, edits, redraws the
// whole field and, once an exit is accepted, finishes: the text is stored or
// the start text put back. A numeric value that does not convert or lies
// outside the limits is refused and the edit goes on.
#include "screen/field_editor.h"

#include <algorithm>
#include <functional>
#include <string>

#include "platform/key_codes.h"
#include "screen/console.h"
#include "screen/numeric_field.h"

namespace screen {

namespace {

using namespace platform;  // the key code names

constexpr int kHandled = 255;  // a key already acted on; typing it does nothing

struct FieldEdit {
  char type = 'X';
  bool numeric = false;
  KeySet exitKeys;
  KeySet typeable;
  int column = 1, row = 1, width = 1;
  uint8_t fieldAttr = 0, cursorAttr = 0;
  std::string work, start;
  int pos = 1;
  int key = 0;
  bool accepted = false, finished = false, ctrl = false;
  int result = 0;
};

void ErrorTone() {
  Console& con = TheConsole();
  con.StartTone(800);
  con.Wait(50);
  con.StopTone();
}

KeySet Range(int from, int to) {
  KeySet set;
  for (int c = from; c <= to; ++c) set.set(static_cast<std::size_t>(c));
  return set;
}

// False for a letter that is no field type.
bool TypeableSet(char type, KeySet& set) {
  const KeySet digits = Range('0', '9');
  const KeySet upper = Range('A', 'Z');
  const KeySet lower = Range('a', 'z');
  const KeySet space = Keys({' '});
  switch (type) {
    case 'A': set = space | upper | lower; return true;
    case 'B':
    case 'I': set = space | Keys({'+', '-'}) | digits; return true;
    case 'D': set = Keys({'/'}) | digits; return true;
    case 'L': set = space | lower; return true;
    case 'M': set = Kit().FieldMask; return true;
    case 'N': set = digits; return true;
    case 'R': set = space | Keys({'+', '-', '.', 'E'}) | digits; return true;
    case 'S': set = Range(32, 125); return true;
    case 'U': set = space | upper; return true;
    case 'X': set = Range(32, 254); return true;
    default: return false;
  }
}

bool IsNumericType(char type) { return type == 'B' || type == 'I' || type == 'R'; }

// Key codes are always 0..255: the console delivers bytes.
bool InSet(const KeySet& set, int key) { return set.test(static_cast<std::size_t>(key)); }

// Sets up everything but the start text; false for a bad type or width.
bool StartEdit(FieldEdit& e, char type, int x, int y, int width, uint8_t fieldAttr,
               uint8_t cursorAttr, const KeySet& exitKeys) {
  if (width < 1 || width > 80) return false;
  if (!TypeableSet(type, e.typeable)) return false;
  e.type = type == 'M' ? 'X' : type;
  e.numeric = IsNumericType(e.type);
  e.exitKeys = exitKeys;
  e.width = width;
  e.fieldAttr = fieldAttr;
  e.cursorAttr = cursorAttr;
  e.column = x + Kit().CurrentWindow.Left;
  e.row = y + Kit().CurrentWindow.Top;
  return true;
}

void Draw(const FieldEdit& e) {
  std::string d = e.work;
  if (static_cast<int>(d.size()) < e.width)
    d.append(static_cast<std::size_t>(e.width) - d.size(), e.accepted ? ' ' : '_');
  WriteAt(d, e.column, e.row, e.fieldAttr);
  if (!e.finished && e.pos >= 1 && e.pos <= static_cast<int>(d.size()))
    PutCell(e.column + e.pos - 1, e.row, static_cast<uint8_t>(d[static_cast<std::size_t>(e.pos) - 1]),
            e.cursorAttr);
  // The blinking cell alone is lost on a terminal that does not blink, and
  // nothing else would show whether typing inserts.
  TheConsole().SetFieldCursor(!e.finished, e.column + e.pos - 1, e.row, Kit().InsertMode);
}

int TimeOfHour() {
  const platform::ClockReading c = TheConsole().Clock();
  return c.minute * 60 + c.second;
}

// Waits until a key is waiting, switching the video off after BlankDelay idle
// seconds. The key that wakes the display, and any behind it, is discarded.
// Between checks the console sleeps until a key or the blanking is due.
void WaitForKey() {
  Console& con = TheConsole();
  for (;;) {
    const int t0 = TimeOfHour();
    bool blanked = false;
    while (!con.KeyWaiting()) {
      if (blanked) {
        con.AwaitKey(-1);
        continue;
      }
      int t = TimeOfHour();
      if (t < t0) t += 3600;
      if (t - t0 >= Kit().BlankDelay) {
        con.SetVideo(false);
        blanked = true;
      } else {
        con.AwaitKey((Kit().BlankDelay - (t - t0)) * 1000);
      }
    }
    if (!blanked) return;
    con.SetVideo(true);
    while (con.KeyWaiting()) con.ReadKey();
  }
}

void ExitCheck(FieldEdit& e) {
  if (e.key == kEnter) {
    e.accepted = true;
    e.result = 13;
    if (TheConsole().CtrlHeld()) {
      e.result = -13;
      e.ctrl = true;
    }
  } else if (InSet(e.exitKeys, e.key)) {
    e.accepted = true;
    e.result = e.key;
  } else {
    ErrorTone();
    e.key = kHandled;
  }
}

// Extended keys: editing commands become their control-code equivalents,
// navigation keys are exit candidates, everything else is refused later.
void MapExtended(FieldEdit& e, int scan) {
  const int len = static_cast<int>(e.work.size());
  switch (scan) {
    case kRight: e.key = kCtrlD; return;
    case kLeft: e.key = kCtrlS; return;
    case kCtrlRight: e.key = kCtrlF; return;
    case kCtrlLeft: e.key = kCtrlA; return;
    case kIns:
    case kAltTab: e.key = kCtrlV; return;
    case kDel:
    case kAltKeypadEnter: e.key = kCtrlG; return;
    case kHome:
      if (e.pos == 1) ErrorTone(); else e.pos = 1;
      e.key = kHandled;
      return;
    case kEnd: {
      const int target = len == e.width ? e.width : len + 1;
      if (e.pos == target) ErrorTone(); else e.pos = target;
      e.key = kHandled;
      return;
    }
    default: break;
  }
  const bool exitCandidate =
      scan == kCtrl2 || scan == kShiftTab || (scan >= kAltQ && scan <= kAltP) ||
      (scan >= kAltA && scan <= kAltL) || (scan >= kAltZ && scan <= kAltM) ||
      (scan >= kF1 && scan <= kF10) || scan == kUp || scan == kPgUp || scan == kDown ||
      scan == kPgDn || (scan >= kShiftF1 && scan <= kCtrlPrtSc) ||
      (scan >= kCtrlEnd && scan <= kCtrlPgUp);
  if (exitCandidate) {
    e.key = scan;
    ExitCheck(e);
  } else {
    e.key = 0;
  }
}

char At(const FieldEdit& e, int i) { return e.work[static_cast<std::size_t>(i) - 1]; }

void WordRight(FieldEdit& e) {
  const int len = static_cast<int>(e.work.size());
  if (e.numeric || e.pos >= len) {
    ErrorTone();
    return;
  }
  int i = e.pos;
  while (i < len && At(e, i) != ' ') ++i;
  while (i < len && At(e, i) == ' ') ++i;
  e.pos = i;
}

void WordLeft(FieldEdit& e) {
  if (e.numeric) return;
  if (e.pos <= 1) {
    ErrorTone();
    return;
  }
  int i = e.pos - 1;
  while (At(e, i) == ' ' && i > 1) --i;
  while (i > 1 && At(e, i) != ' ') --i;
  e.pos = i > 1 ? i + 1 : 1;
}

void ChangeCase(FieldEdit& e, bool upper) {
  if (e.type != 'A' && e.type != 'S') {
    ErrorTone();
    return;
  }
  for (char& c : e.work) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
}

void TypeKey(FieldEdit& e) {
  const int k = e.key;
  if (k == kHandled) return;
  if (!InSet(e.typeable, k)) {
    ErrorTone();
    return;
  }
  const int len = static_cast<int>(e.work.size());
  const char c = static_cast<char>(k);
  if (e.pos > len) {
    e.work.push_back(c);
    if (e.pos < e.width) ++e.pos;
    if (!e.numeric && static_cast<int>(e.work.size()) >= e.width) {
      e.accepted = true;
      e.result = 0;
    }
  } else if (Kit().InsertMode) {
    if (len + 1 > e.width) {
      ErrorTone();
      return;
    }
    e.work.insert(static_cast<std::size_t>(e.pos) - 1, 1, c);
    ++e.pos;
  } else {
    e.work[static_cast<std::size_t>(e.pos) - 1] = c;
    if (e.pos < e.width) ++e.pos;
  }
}

void Act(FieldEdit& e) {
  const int len = static_cast<int>(e.work.size());
  switch (e.key) {
    case kCtrlD:
      if (e.pos < len + 1 && e.pos < e.width) ++e.pos; else ErrorTone();
      break;
    case kCtrlS:
      if (e.pos > 1) --e.pos; else ErrorTone();
      break;
    case kCtrlA: WordLeft(e); break;
    case kCtrlF: WordRight(e); break;
    case kCtrlG:
      if (len == 0) ErrorTone();
      else if (e.pos <= len) e.work.erase(static_cast<std::size_t>(e.pos) - 1, 1);
      break;
    case kBackspace:
    case kCtrlBackspace:
      if (len > 0 && e.pos > 1) {
        --e.pos;
        e.work.erase(static_cast<std::size_t>(e.pos) - 1, 1);
      } else {
        ErrorTone();
      }
      break;
    case kCtrlB: Kit().KeyClick = !Kit().KeyClick; break;
    case kCtrlU: ChangeCase(e, true); break;
    case kCtrlL: ChangeCase(e, false); break;
    case kCtrlV: Kit().InsertMode = !Kit().InsertMode; break;
    case kCtrlE:
      if (e.pos - 1 < len) e.work.resize(static_cast<std::size_t>(e.pos) - 1);
      break;
    case kCtrlX:
      e.work.clear();
      e.pos = 1;
      break;
    case kCtrlC: case kCtrlK: case kCtrlN: case kCtrlO: case kCtrlP: case kCtrlQ:
    case kCtrlR: case kCtrlT: case kCtrlW: case kCtrlY: case kCtrlZ:
      ExitCheck(e);
      break;
    default: TypeKey(e); break;
  }
}

// Abandoning puts the start text back; the caller's variable stays as it was.
bool Abandons(const FieldEdit& e) {
  return e.ctrl || (InSet(e.exitKeys, e.key) && !InSet(Kit().StoreKeys, e.key));
}

void Abandon(FieldEdit& e) {
  e.work = e.start;
  e.finished = true;
  Draw(e);
}

// Runs passes of the key loop until `finish` marks the edit finished; finish
// may instead clear `accepted` to go on editing.
int RunEdit(FieldEdit& e, const std::function<void(FieldEdit&)>& finish) {
  Console& con = TheConsole();
  e.start = e.work;
  e.pos = 1;
  Draw(e);
  while (!e.finished) {
    WaitForKey();
    e.key = con.ReadKey();
    if (Kit().KeyClick) con.Click();
    if (e.key == kExtendedKey) MapExtended(e, con.ReadKey());
    if (!e.accepted &&
        (e.key == kTab || e.key == kCtrlEnter || e.key == kEnter || e.key == kEsc))
      ExitCheck(e);
    if (!e.accepted) {
      if (e.type == 'U' && e.key >= 'a' && e.key <= 'z') e.key -= 32;
      if (e.type == 'L' && e.key >= 'A' && e.key <= 'Z') e.key += 32;
      Act(e);
      Draw(e);
    }
    if (e.accepted) finish(e);
  }
  con.SetFieldCursor(false, e.column + e.pos - 1, e.row, Kit().InsertMode);
  return e.result;
}

// Keeps the cursor where a refused number left it, within the usual range.
void PlaceCursor(FieldEdit& e, int pos) {
  const int last = std::min(static_cast<int>(e.work.size()) + 1, e.width);
  e.pos = pos < 1 ? 1 : (pos > last ? last : pos);
}

// The shared numeric finish: `store` converts the trimmed text, checks the
// limits and stores; it returns the conversion failure position, 0 when the
// value was stored, or -1 when it lies outside the limits.
int EditNumber(FieldEdit& e, const std::string& startText,
               const std::function<int(const std::string&)>& store) {
  if (static_cast<int>(startText.size()) > e.width) return -1;
  e.work = startText;
  return RunEdit(e, [&store](FieldEdit& f) {
    if (Abandons(f)) {
      Abandon(f);
      return;
    }
    const int outcome = store(TrimmedText(f.work));
    if (outcome == 0) {
      f.finished = true;
      f.work = StoredNumberText(f.work, f.width);
      Draw(f);
      return;
    }
    f.accepted = false;
    PlaceCursor(f, outcome > 0 ? outcome : 1);
    Draw(f);
    ErrorTone();
  });
}

}  // namespace

int EditTextField(TextVar text, char type, int x, int y, int width, int /*decimals*/,
                  uint8_t fieldAttr, uint8_t cursorAttr, const KeySet& exitKeys) {
  FieldEdit e;
  if (IsNumericType(type) || text.bytes == nullptr) return -1;
  if (!StartEdit(e, type, x, y, width, fieldAttr, cursorAttr, exitKeys)) return -1;
  // A start text longer than the field (or the variable) is cut, so that the
  // cursor and the stored text always fit.
  int len = std::min({static_cast<int>(text.bytes[0]), text.capacity, width});
  e.work.assign(reinterpret_cast<const char*>(text.bytes + 1), static_cast<std::size_t>(len));
  return RunEdit(e, [&text](FieldEdit& f) {
    if (Abandons(f)) {
      Abandon(f);
      return;
    }
    const int n = std::min(static_cast<int>(f.work.size()), text.capacity);
    text.bytes[0] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) text.bytes[1 + i] = static_cast<uint8_t>(f.work[static_cast<std::size_t>(i)]);
    f.finished = true;
    Draw(f);
  });
}

int EditNumberField(NumberVar value, char type, int x, int y, int width, int decimals,
                    uint8_t fieldAttr, uint8_t cursorAttr, const KeySet& exitKeys) {
  static constexpr char kTypeOf[] = {'B', 'I', 'R'};  // by the variable's kind
  FieldEdit e;
  if (type != kTypeOf[value.index()] ||
      !StartEdit(e, type, x, y, width, fieldAttr, cursorAttr, exitKeys))
    return -1;
  const ScreenKit& k = Kit();
  std::string startText;
  if (auto* b = std::get_if<uint8_t*>(&value)) startText = IntegerStartText(**b);
  if (auto* i = std::get_if<int16_t*>(&value)) startText = IntegerStartText(**i);
  if (auto* r = std::get_if<double*>(&value)) startText = RealStartText(**r, decimals);
  return EditNumber(e, startText, [&value, &k](const std::string& s) {
    const Conversion c = value.index() == 2 ? ConvertReal(s) : ConvertInteger(s);
    if (!c.ok) return c.failPos;
    if (auto* b = std::get_if<uint8_t*>(&value)) {
      if (c.integer < k.ByteMin || c.integer > k.ByteMax) return -1;
      **b = static_cast<uint8_t>(c.integer);
    } else if (auto* i = std::get_if<int16_t*>(&value)) {
      if (c.integer < k.IntMin || c.integer > k.IntMax) return -1;
      **i = static_cast<int16_t>(c.integer);
    } else if (auto* r = std::get_if<double*>(&value)) {
      if (!(c.real >= k.RealMin && c.real <= k.RealMax)) return -1;
      **r = c.real;
    }
    return 0;
  });
}

}  // namespace screen
