#include "platform/key_decoder.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace platform {

namespace {

// Which terminals send a sequence with the meaning given: the Linux console
// and rxvt number their shifted function keys from Shift+F3 on.
enum Only : uint8_t { AnyTerm, StandardOnly, ShiftFromF3Only, LinuxOnly, NotLinux };

// Every key sequence, written without its leading Esc and with the modifier
// parameter taken out: "[A" stands for CSI A and CSI 1;5A alike, "[5~" for
// CSI 5~ and CSI 5;3~, "OA" for SS3 A, "[[A" for the Linux console's F1, and
// a single character for Esc + that character (an Alt key). The columns give
// the PC scan code without a modifier and with Shift, Ctrl and Alt held.
struct KeySequence {
  std::string_view seq;
  Only only;
  uint8_t plain, shift, ctrl, alt;
};

// A sequence that gives one key whatever modifier is held.
constexpr KeySequence Fixed(std::string_view seq, uint8_t code) {
  return {seq, AnyTerm, code, code, code, code};
}

constexpr KeySequence kSequences[] = {
    // cursor keys, normal (CSI) and application (SS3) mode
    {"[A", AnyTerm, kUp, kUp, kCtrlUp, kAltUp},           {"OA", AnyTerm, kUp, kUp, kCtrlUp, kAltUp},
    {"[B", AnyTerm, kDown, kDown, kCtrlDown, kAltDown},   {"OB", AnyTerm, kDown, kDown, kCtrlDown, kAltDown},
    {"[C", AnyTerm, kRight, kRight, kCtrlRight, kAltRight},
    {"OC", AnyTerm, kRight, kRight, kCtrlRight, kAltRight},
    {"[D", AnyTerm, kLeft, kLeft, kCtrlLeft, kAltLeft},   {"OD", AnyTerm, kLeft, kLeft, kCtrlLeft, kAltLeft},
    {"[H", AnyTerm, kHome, kHome, kCtrlHome, kAltHome},   {"OH", AnyTerm, kHome, kHome, kCtrlHome, kAltHome},
    {"[F", AnyTerm, kEnd, kEnd, kCtrlEnd, kAltEnd},       {"OF", AnyTerm, kEnd, kEnd, kCtrlEnd, kAltEnd},
    // rxvt: Shift+cursor as CSI a..d, Ctrl+cursor as SS3 a..d
    Fixed("[a", kUp),                  Fixed("Oa", kCtrlUp),
    Fixed("[b", kDown),          Fixed("Ob", kCtrlDown),
    Fixed("[c", kRight),
    Fixed("Oc", kCtrlRight),
    Fixed("[d", kLeft),          Fixed("Od", kCtrlLeft),
    // editing keys: VT220, tmux/screen (1~ 4~), rxvt (7~ 8~)
    {"[1~", AnyTerm, kHome, kHome, kCtrlHome, kAltHome},  {"[7~", AnyTerm, kHome, kHome, kCtrlHome, kAltHome},
    {"[4~", AnyTerm, kEnd, kEnd, kCtrlEnd, kAltEnd},      {"[8~", AnyTerm, kEnd, kEnd, kCtrlEnd, kAltEnd},
    {"[2~", AnyTerm, kIns, kIns, kCtrlIns, kAltIns},      {"[3~", AnyTerm, kDel, kDel, kCtrlDel, kAltDel},
    {"[5~", AnyTerm, kPgUp, kPgUp, kCtrlPgUp, kAltPgUp},  {"[6~", AnyTerm, kPgDn, kPgDn, kCtrlPgDn, kAltPgDn},
    Fixed("[Z", kShiftTab),
    // F1..F4: SS3 P..S (xterm), CSI 1;m P..S (xterm modified), CSI 11~..14~
    {"OP", AnyTerm, kF1, kShiftF1, kCtrlF1, kAltF1},      {"[P", AnyTerm, kF1, kShiftF1, kCtrlF1, kAltF1},
    {"OQ", AnyTerm, kF1 + 1, kShiftF1 + 1, kCtrlF1 + 1, kAltF1 + 1},
    {"[Q", AnyTerm, kF1 + 1, kShiftF1 + 1, kCtrlF1 + 1, kAltF1 + 1},
    {"OR", AnyTerm, kF1 + 2, kShiftF1 + 2, kCtrlF1 + 2, kAltF1 + 2},
    {"[R", AnyTerm, kF1 + 2, kShiftF1 + 2, kCtrlF1 + 2, kAltF1 + 2},
    {"OS", AnyTerm, kF1 + 3, kShiftF1 + 3, kCtrlF1 + 3, kAltF1 + 3},
    {"[S", AnyTerm, kF1 + 3, kShiftF1 + 3, kCtrlF1 + 3, kAltF1 + 3},
    {"[11~", AnyTerm, kF1, kShiftF1, kCtrlF1, kAltF1},
    {"[12~", AnyTerm, kF1 + 1, kShiftF1 + 1, kCtrlF1 + 1, kAltF1 + 1},
    {"[13~", AnyTerm, kF1 + 2, kShiftF1 + 2, kCtrlF1 + 2, kAltF1 + 2},
    {"[14~", AnyTerm, kF1 + 3, kShiftF1 + 3, kCtrlF1 + 3, kAltF1 + 3},
    // Linux console F1..F5
    {"[[A", AnyTerm, kF1, kShiftF1, kCtrlF1, kAltF1},
    {"[[B", AnyTerm, kF1 + 1, kShiftF1 + 1, kCtrlF1 + 1, kAltF1 + 1},
    {"[[C", AnyTerm, kF1 + 2, kShiftF1 + 2, kCtrlF1 + 2, kAltF1 + 2},
    {"[[D", AnyTerm, kF1 + 3, kShiftF1 + 3, kCtrlF1 + 3, kAltF1 + 3},
    {"[[E", AnyTerm, kF1 + 4, kShiftF1 + 4, kCtrlF1 + 4, kAltF1 + 4},
    // F5..F12
    {"[15~", AnyTerm, kF1 + 4, kShiftF1 + 4, kCtrlF1 + 4, kAltF1 + 4},
    {"[17~", AnyTerm, kF1 + 5, kShiftF1 + 5, kCtrlF1 + 5, kAltF1 + 5},
    {"[18~", AnyTerm, kF1 + 6, kShiftF1 + 6, kCtrlF1 + 6, kAltF1 + 6},
    {"[19~", AnyTerm, kF1 + 7, kShiftF1 + 7, kCtrlF1 + 7, kAltF1 + 7},
    {"[20~", AnyTerm, kF1 + 8, kShiftF1 + 8, kCtrlF1 + 8, kAltF1 + 8},
    {"[21~", AnyTerm, kF10, kShiftF10, kCtrlF10, kAltF10},
    {"[23~", NotLinux, kF11, kShiftF11, kCtrlF11, kAltF11},
    {"[24~", NotLinux, kF12, kShiftF12, kCtrlF12, kAltF12},
    // the Linux console sends those two strings for Shift+F1 and Shift+F2
    {"[23~", LinuxOnly, kShiftF1, kShiftF1, kCtrlF1, kAltF1},
    {"[24~", LinuxOnly, kShiftF1 + 1, kShiftF1 + 1, kCtrlF1 + 1, kAltF1 + 1},
    // F13..F20: Shift+F1..F8 on VT220 and xterm's old keyboards, Shift+F3..F10
    // on rxvt and the Linux console
    {"[25~", StandardOnly, kShiftF1, kShiftF1, kCtrlF1, kAltF1},
    {"[25~", ShiftFromF3Only, kShiftF1 + 2, kShiftF1 + 2, kCtrlF1 + 2, kAltF1 + 2},
    {"[26~", StandardOnly, kShiftF1 + 1, kShiftF1 + 1, kCtrlF1 + 1, kAltF1 + 1},
    {"[26~", ShiftFromF3Only, kShiftF1 + 3, kShiftF1 + 3, kCtrlF1 + 3, kAltF1 + 3},
    {"[28~", StandardOnly, kShiftF1 + 2, kShiftF1 + 2, kCtrlF1 + 2, kAltF1 + 2},
    {"[28~", ShiftFromF3Only, kShiftF1 + 4, kShiftF1 + 4, kCtrlF1 + 4, kAltF1 + 4},
    {"[29~", StandardOnly, kShiftF1 + 3, kShiftF1 + 3, kCtrlF1 + 3, kAltF1 + 3},
    {"[29~", ShiftFromF3Only, kShiftF1 + 5, kShiftF1 + 5, kCtrlF1 + 5, kAltF1 + 5},
    {"[31~", StandardOnly, kShiftF1 + 4, kShiftF1 + 4, kCtrlF1 + 4, kAltF1 + 4},
    {"[31~", ShiftFromF3Only, kShiftF1 + 6, kShiftF1 + 6, kCtrlF1 + 6, kAltF1 + 6},
    {"[32~", StandardOnly, kShiftF1 + 5, kShiftF1 + 5, kCtrlF1 + 5, kAltF1 + 5},
    {"[32~", ShiftFromF3Only, kShiftF1 + 7, kShiftF1 + 7, kCtrlF1 + 7, kAltF1 + 7},
    {"[33~", StandardOnly, kShiftF1 + 6, kShiftF1 + 6, kCtrlF1 + 6, kAltF1 + 6},
    {"[33~", ShiftFromF3Only, kShiftF1 + 8, kShiftF1 + 8, kCtrlF1 + 8, kAltF1 + 8},
    {"[34~", StandardOnly, kShiftF1 + 7, kShiftF1 + 7, kCtrlF1 + 7, kAltF1 + 7},
    {"[34~", ShiftFromF3Only, kShiftF10, kShiftF10, kCtrlF10, kAltF10},
    // Esc + key: the Alt keys of the PC keyboard
    Fixed("q", kAltQ), Fixed("w", kAltW),
    Fixed("e", kAltE), Fixed("r", kAltR),
    Fixed("t", kAltT), Fixed("y", kAltY),
    Fixed("u", kAltU), Fixed("i", kAltI),
    Fixed("o", kAltO), Fixed("p", kAltP),
    Fixed("[", kAltLeftBracket),
    Fixed("]", kAltRightBracket),
    Fixed("\r", kAltEnter),
    Fixed("a", kAltA), Fixed("s", kAltS),
    Fixed("d", kAltD), Fixed("f", kAltF),
    Fixed("g", kAltG), Fixed("h", kAltH),
    Fixed("j", kAltJ), Fixed("k", kAltK),
    Fixed("l", kAltL),
    Fixed(";", kAltSemicolon),
    Fixed("'", kAltQuote),
    Fixed("`", kAltBackquote),
    Fixed("\\", kAltBackslash),
    Fixed("z", kAltZ), Fixed("x", kAltX),
    Fixed("c", kAltC), Fixed("v", kAltV),
    Fixed("b", kAltB), Fixed("n", kAltN),
    Fixed("m", kAltM),
    Fixed(",", kAltComma),
    Fixed(".", kAltPeriod),
    Fixed("/", kAltSlash),
    Fixed("\x7f", kAltBackspace),
    // Esc Tab is the Linux console's Shift+Tab under common keymaps
    Fixed("\t", kShiftTab),
    Fixed("1", kAlt1), Fixed("2", kAlt2),
    Fixed("3", kAlt3), Fixed("4", kAlt4),
    Fixed("5", kAlt5), Fixed("6", kAlt6),
    Fixed("7", kAlt7), Fixed("8", kAlt8),
    Fixed("9", kAlt9), Fixed("0", kAlt0),
    Fixed("-", kAltMinus),
    Fixed("=", kAltEquals),
};

// The keypad in application mode: SS3 and a letter for the character the
// key stands for, Enter as M.
struct KeypadKey {
  char final;
  uint8_t character;
};
constexpr KeypadKey kKeypad[] = {
    {'M', kEnter}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'},    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
    {'v', '6'},    {'w', '7'}, {'x', '8'}, {'y', '9'},
};

// The kitty keyboard protocol's keypad codes from 57399 on: characters, or
// (0) the sequence of the key the keypad key doubles as. The keypad's 5
// without Num Lock (CSI E, SS3 E, the last code here) is no PC key.
struct KittyKeypadKey {
  uint8_t character;
  std::string_view seq;
};
constexpr int kKittyKeypadFirst = 57399;
constexpr KittyKeypadKey kKittyKeypad[] = {
    {'0', ""},  {'1', ""},  {'2', ""},  {'3', ""},  {'4', ""},  {'5', ""},
    {'6', ""},  {'7', ""},  {'8', ""},  {'9', ""},  {'.', ""},  {'/', ""},
    {'*', ""},  {'-', ""},  {'+', ""},  {kEnter, ""}, {'=', ""}, {',', ""},
    {0, "[D"},  {0, "[C"},  {0, "[A"},  {0, "[B"},  {0, "[5~"}, {0, "[6~"},
    {0, "[H"},  {0, "[F"},  {0, "[2~"}, {0, "[3~"}, {0, "[E"},
};

// xterm's modifier parameter is 1 + a bit set; kitty adds lock bits above.
constexpr int kShiftBit = 1, kAltBit = 2, kCtrlBit = 4, kMetaBit = 8;

int ModifierBits(int modifier) { return modifier > 1 ? (modifier - 1) & 15 : 0; }

const KeySequence* FindSequence(const KeyDecoder& d, std::string_view seq) {
  for (const KeySequence& k : kSequences) {
    if (k.seq != seq) continue;
    bool shiftFromF3 = d.flavour == KeyFlavour::Rxvt || d.flavour == KeyFlavour::Linux;
    if (k.only == StandardOnly && shiftFromF3) continue;
    if (k.only == ShiftFromF3Only && !shiftFromF3) continue;
    if (k.only == LinuxOnly && d.flavour != KeyFlavour::Linux) continue;
    if (k.only == NotLinux && d.flavour == KeyFlavour::Linux) continue;
    return &k;
  }
  return nullptr;
}

void PushOrdinary(std::deque<DecodedKey>& out, uint8_t code, bool ctrl = false) {
  out.push_back({code, ctrl});
}

void PushExtended(std::deque<DecodedKey>& out, uint8_t scan) {
  out.push_back({kExtendedKey, false});
  out.push_back({scan, false});
}

// Emits the key of a sequence under an xterm modifier parameter; an unknown
// sequence emits nothing.
void PushSequence(const KeyDecoder& d, std::string_view seq, int modifier,
                  std::deque<DecodedKey>& out) {
  const KeySequence* k = FindSequence(d, seq);
  if (k == nullptr) return;
  int bits = ModifierBits(modifier);
  uint8_t scan = k->plain;
  if (bits & kCtrlBit)
    scan = k->ctrl;
  else if (bits & (kAltBit | kMetaBit))
    scan = k->alt;
  else if (bits & kShiftBit)
    scan = k->shift;
  PushExtended(out, scan);
}

// A byte typed as it stands (not part of a sequence).
void PushTypedByte(const KeyDecoder& d, uint8_t byte, std::deque<DecodedKey>& out) {
  if (byte == '\n' && d.flavour == KeyFlavour::Tmux)
    PushOrdinary(out, kEnter);  // keypad Enter; tmux sends Ctrl+J the same
  else if (byte == 0x7F)
    PushOrdinary(out, kBackspace);
  else if (byte == 0x08)
    PushOrdinary(out, kCtrlBackspace);
  else if (byte == 0x00)
    PushExtended(out, kCtrl2);
  else
    PushOrdinary(out, byte);
}

// A key reported by its character code and modifiers (kitty, modifyOtherKeys).
void PushCodeKey(const KeyDecoder& d, int code, int modifier,
                 std::deque<DecodedKey>& out) {
  int bits = ModifierBits(modifier);
  if (code <= 0) return;
  if (code >= kKittyKeypadFirst &&
      code < kKittyKeypadFirst + static_cast<int>(std::size(kKittyKeypad))) {
    const KittyKeypadKey& k = kKittyKeypad[code - kKittyKeypadFirst];
    if (k.character == 0) {
      PushSequence(d, k.seq, modifier, out);
      return;
    }
    code = k.character;
  }
  if (bits & (kAltBit | kMetaBit)) {
    if (code < 128) {
      char c = static_cast<char>(std::tolower(code));
      if (const KeySequence* k = FindSequence(d, std::string_view(&c, 1))) {
        PushExtended(out, k->alt);
        return;
      }
    }
  }
  if (code == kTab && (bits & kShiftBit)) {
    PushExtended(out, kShiftTab);
    return;
  }
  if (code == 127) {
    PushOrdinary(out, (bits & kCtrlBit) ? kCtrlBackspace : kBackspace);
    return;
  }
  // Ctrl+Return is the PC's Ctrl+Enter; only Ctrl+M, a key of its own in
  // these reports, is code 13 with Ctrl held.
  if (code == kEnter && (bits & kCtrlBit)) {
    PushOrdinary(out, kCtrlEnter);
    return;
  }
  if ((bits & kCtrlBit) && code < 128 && std::isalpha(code)) {
    code &= 0x1F;
    PushOrdinary(out, static_cast<uint8_t>(code), code == kEnter);
    return;
  }
  if (code < 128) {
    PushOrdinary(out, static_cast<uint8_t>(code));
    return;
  }
  int c = Cp437FromTyped(static_cast<char32_t>(code));
  if (c >= 128) PushOrdinary(out, static_cast<uint8_t>(c));
}

void ResetSequence(KeyDecoder& d, KeyDecoder::State state) {
  d.state = state;
  std::memset(d.params, 0, sizeof d.params);
  d.paramCount = 0;
  d.subParam = 0;
  d.inSubParam = false;
  d.shiftedKey = 0;
  d.odd = false;
}

int ParamOr(const KeyDecoder& d, int i, int otherwise) {
  return i < d.paramCount && d.params[i] > 0 ? d.params[i] : otherwise;
}

// Collects a parameter byte of CSI or SS3; false when the byte is none.
bool CollectParam(KeyDecoder& d, uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    if (d.paramCount == 0) d.paramCount = 1;
    int i = d.paramCount - 1;
    if (!d.inSubParam && i < KeyDecoder::kMaxParams && d.params[i] < 100000)
      d.params[i] = d.params[i] * 10 + (byte - '0');
    if (d.inSubParam && i == 0 && d.subParam == 1 && d.shiftedKey < 100000)
      d.shiftedKey = d.shiftedKey * 10 + (byte - '0');
    return true;
  }
  if (byte == ';') {
    if (d.paramCount == 0) d.paramCount = 1;
    ++d.paramCount;
    d.subParam = 0;
    d.inSubParam = false;
    return true;
  }
  if (byte == ':') {  // kitty's sub-parameters: only the shifted key is used
    if (d.paramCount == 0) d.paramCount = 1;
    ++d.subParam;
    d.inSubParam = true;
    return true;
  }
  return false;
}

void DispatchCsi(KeyDecoder& d, uint8_t final, std::deque<DecodedKey>& out) {
  if (d.odd) return;
  if (final == 'u') {
    // With Shift held the key typed is the shifted one: the one kitty names
    // beside the key, or a letter's capital.
    int code = ParamOr(d, 0, 0);
    if (ModifierBits(ParamOr(d, 1, 1)) & kShiftBit) {
      if (d.shiftedKey > 0)
        code = d.shiftedKey;
      else if (code >= 'a' && code <= 'z')
        code -= 'a' - 'A';
    }
    PushCodeKey(d, code, ParamOr(d, 1, 1), out);
    return;
  }
  if (final == '~' && ParamOr(d, 0, 0) == 27 && d.paramCount >= 3) {
    PushCodeKey(d, ParamOr(d, 2, 0), ParamOr(d, 1, 1), out);
    return;
  }
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    int modifier = ParamOr(d, 1, 1);
    if (final == '$') modifier = 1 + kShiftBit;
    if (final == '^') modifier = 1 + kCtrlBit;
    if (final == '@') modifier = 1 + kCtrlBit + kShiftBit;
    std::string seq = "[" + std::to_string(ParamOr(d, 0, 0)) + "~";
    PushSequence(d, seq, modifier, out);
    return;
  }
  // Keys with a letter ending always send 1 first when modified; anything
  // else (a cursor position report, say) is not a key.
  if (ParamOr(d, 0, 1) != 1) return;
  char seq[2] = {'[', static_cast<char>(final)};
  PushSequence(d, std::string_view(seq, 2), ParamOr(d, 1, 1), out);
}

void DispatchSs3(KeyDecoder& d, uint8_t final, std::deque<DecodedKey>& out) {
  // Old terminals send the modifier alone (SS3 5 A), newer ones as 1;5.
  int modifier = d.paramCount >= 2 ? ParamOr(d, 1, 1) : ParamOr(d, 0, 1);
  for (const KeypadKey& k : kKeypad) {
    if (k.final == final) {
      PushCodeKey(d, k.character, modifier, out);
      return;
    }
  }
  char seq[2] = {'O', static_cast<char>(final)};
  PushSequence(d, std::string_view(seq, 2), modifier, out);
}

void FeedGround(KeyDecoder& d, uint8_t byte, std::deque<DecodedKey>& out) {
  if (byte == 0x1B) {
    ResetSequence(d, KeyDecoder::State::Escape);
  } else if (byte < 0x80) {
    PushTypedByte(d, byte, out);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    d.state = KeyDecoder::State::Utf8;
    d.utf8Length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    d.utf8Left = d.utf8Length - 1;
    d.utf8Char = byte & (0x7F >> d.utf8Length);
  }
  // any other byte of the upper half cannot start a character: dropped
}

}  // namespace

KeyFlavour KeyFlavourForTerm(const char* term, const char* tmux) {
  if (term != nullptr && std::strncmp(term, "tmux", 4) == 0) return KeyFlavour::Tmux;
  if (tmux != nullptr && *tmux != '\0' && term != nullptr && std::strncmp(term, "screen", 6) == 0)
    return KeyFlavour::Tmux;
  if (term != nullptr && std::strncmp(term, "rxvt", 4) == 0) return KeyFlavour::Rxvt;
  // linux-16color, linux-m and the like are the same console
  if (term != nullptr && (std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0))
    return KeyFlavour::Linux;
  return KeyFlavour::Standard;
}

void FeedKeyByte(KeyDecoder& d, uint8_t byte, std::deque<DecodedKey>& out) {
  using State = KeyDecoder::State;
  switch (d.state) {
    case State::Ground:
      FeedGround(d, byte, out);
      return;

    case State::Escape:
      if (byte == '[') {
        ResetSequence(d, State::Csi);
      } else if (byte == 'O') {
        ResetSequence(d, State::Ss3);
      } else if (byte == 0x1B) {
        PushOrdinary(out, kEsc);  // the first Esc stood alone
      } else {
        char c = static_cast<char>(byte < 0x80 ? std::tolower(byte) : 0);
        d.state = State::Ground;
        if (const KeySequence* k = c ? FindSequence(d, std::string_view(&c, 1)) : nullptr) {
          PushExtended(out, k->alt);
        } else {
          // Alt with a key the PC has no Alt code for: the key alone, never
          // an Esc that would open the quit window before it.
          FeedGround(d, byte, out);
        }
      }
      return;

    case State::Csi:
      if (byte == '[' && d.paramCount == 0 && !d.odd) {
        d.state = State::LinuxFn;
      } else if (CollectParam(d, byte)) {
      } else if (byte >= 0x3C && byte <= 0x3F) {
        d.odd = true;  // private marker: a report, not a key
      } else if (byte == '$' && d.paramCount > 0) {
        d.state = State::Ground;
        DispatchCsi(d, byte, out);
      } else if (byte >= 0x20 && byte <= 0x2F) {
        d.odd = true;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        d.state = State::Ground;
        DispatchCsi(d, byte, out);
      } else {
        d.state = State::Ground;  // broken off: the byte counts on its own
        if (byte < 0x80) FeedGround(d, byte, out);
      }
      return;

    case State::Ss3:
      if (CollectParam(d, byte)) {
      } else if (byte >= 0x40 && byte <= 0x7E) {
        d.state = State::Ground;
        DispatchSs3(d, byte, out);
      } else {
        d.state = State::Ground;
        if (byte < 0x80) FeedGround(d, byte, out);
      }
      return;

    case State::LinuxFn:
      d.state = State::Ground;
      if (byte >= 0x40 && byte <= 0x7E) {
        char seq[3] = {'[', '[', static_cast<char>(byte)};
        PushSequence(d, std::string_view(seq, 3), 1, out);
      } else if (byte < 0x80) {
        FeedGround(d, byte, out);
      }
      return;

    case State::Utf8:
      if ((byte & 0xC0) != 0x80) {
        d.state = State::Ground;  // truncated character: dropped
        FeedGround(d, byte, out);
        return;
      }
      d.utf8Char = (d.utf8Char << 6) | (byte & 0x3F);
      if (--d.utf8Left > 0) return;
      d.state = State::Ground;
      {
        static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (d.utf8Char < kLeast[d.utf8Length]) return;  // over-long form
        int c = Cp437FromTyped(d.utf8Char);
        if (c >= 128) PushOrdinary(out, static_cast<uint8_t>(c));
      }
      return;
  }
}

bool KeyDecoderPending(const KeyDecoder& d) {
  return d.state != KeyDecoder::State::Ground;
}

void KeyDecoderTimeout(KeyDecoder& d, std::deque<DecodedKey>& out) {
  using State = KeyDecoder::State;
  bool bare = d.paramCount == 0 && !d.odd;
  if (d.state == State::Escape) PushOrdinary(out, kEsc);
  if (d.state == State::Csi && bare) PushExtended(out, kAltLeftBracket);
  if (d.state == State::Ss3 && bare) PushExtended(out, kAltO);
  d.state = State::Ground;
}

}  // namespace platform
