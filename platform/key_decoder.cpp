#include "platform/key_decoder.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace platform {

namespace {

enum Only : uint8_t { AnyTerm, StandardOnly, RxvtOnly };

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

constexpr KeySequence kSequences[] = {
    // cursor keys, normal (CSI) and application (SS3) mode
    {"[A", AnyTerm, 72, 72, 141, 152},   {"OA", AnyTerm, 72, 72, 141, 152},
    {"[B", AnyTerm, 80, 80, 145, 160},   {"OB", AnyTerm, 80, 80, 145, 160},
    {"[C", AnyTerm, 77, 77, 116, 157},   {"OC", AnyTerm, 77, 77, 116, 157},
    {"[D", AnyTerm, 75, 75, 115, 155},   {"OD", AnyTerm, 75, 75, 115, 155},
    {"[H", AnyTerm, 71, 71, 119, 151},   {"OH", AnyTerm, 71, 71, 119, 151},
    {"[F", AnyTerm, 79, 79, 117, 159},   {"OF", AnyTerm, 79, 79, 117, 159},
    // rxvt: Shift+cursor as CSI a..d, Ctrl+cursor as SS3 a..d
    {"[a", AnyTerm, 72, 72, 72, 72},     {"Oa", AnyTerm, 141, 141, 141, 141},
    {"[b", AnyTerm, 80, 80, 80, 80},     {"Ob", AnyTerm, 145, 145, 145, 145},
    {"[c", AnyTerm, 77, 77, 77, 77},     {"Oc", AnyTerm, 116, 116, 116, 116},
    {"[d", AnyTerm, 75, 75, 75, 75},     {"Od", AnyTerm, 115, 115, 115, 115},
    // editing keys: VT220, tmux/screen (1~ 4~), rxvt (7~ 8~)
    {"[1~", AnyTerm, 71, 71, 119, 151},  {"[7~", AnyTerm, 71, 71, 119, 151},
    {"[4~", AnyTerm, 79, 79, 117, 159},  {"[8~", AnyTerm, 79, 79, 117, 159},
    {"[2~", AnyTerm, 82, 82, 146, 162},  {"[3~", AnyTerm, 83, 83, 147, 163},
    {"[5~", AnyTerm, 73, 73, 132, 153},  {"[6~", AnyTerm, 81, 81, 118, 161},
    {"[Z", AnyTerm, 15, 15, 15, 15},
    // F1..F4: SS3 P..S (xterm), CSI 1;m P..S (xterm modified), CSI 11~..14~
    {"OP", AnyTerm, 59, 84, 94, 104},    {"[P", AnyTerm, 59, 84, 94, 104},
    {"OQ", AnyTerm, 60, 85, 95, 105},    {"[Q", AnyTerm, 60, 85, 95, 105},
    {"OR", AnyTerm, 61, 86, 96, 106},    {"[R", AnyTerm, 61, 86, 96, 106},
    {"OS", AnyTerm, 62, 87, 97, 107},    {"[S", AnyTerm, 62, 87, 97, 107},
    {"[11~", AnyTerm, 59, 84, 94, 104},  {"[12~", AnyTerm, 60, 85, 95, 105},
    {"[13~", AnyTerm, 61, 86, 96, 106},  {"[14~", AnyTerm, 62, 87, 97, 107},
    // Linux console F1..F5
    {"[[A", AnyTerm, 59, 84, 94, 104},   {"[[B", AnyTerm, 60, 85, 95, 105},
    {"[[C", AnyTerm, 61, 86, 96, 106},   {"[[D", AnyTerm, 62, 87, 97, 107},
    {"[[E", AnyTerm, 63, 88, 98, 108},
    // F5..F12
    {"[15~", AnyTerm, 63, 88, 98, 108},  {"[17~", AnyTerm, 64, 89, 99, 109},
    {"[18~", AnyTerm, 65, 90, 100, 110}, {"[19~", AnyTerm, 66, 91, 101, 111},
    {"[20~", AnyTerm, 67, 92, 102, 112}, {"[21~", AnyTerm, 68, 93, 103, 113},
    {"[23~", AnyTerm, 133, 135, 137, 139},
    {"[24~", AnyTerm, 134, 136, 138, 140},
    // F13..F20: Shift+F1..F8 on VT220 and the Linux console,
    // Shift+F3..F10 on rxvt
    {"[25~", StandardOnly, 84, 84, 94, 104}, {"[25~", RxvtOnly, 86, 86, 96, 106},
    {"[26~", StandardOnly, 85, 85, 95, 105}, {"[26~", RxvtOnly, 87, 87, 97, 107},
    {"[28~", StandardOnly, 86, 86, 96, 106}, {"[28~", RxvtOnly, 88, 88, 98, 108},
    {"[29~", StandardOnly, 87, 87, 97, 107}, {"[29~", RxvtOnly, 89, 89, 99, 109},
    {"[31~", StandardOnly, 88, 88, 98, 108}, {"[31~", RxvtOnly, 90, 90, 100, 110},
    {"[32~", StandardOnly, 89, 89, 99, 109}, {"[32~", RxvtOnly, 91, 91, 101, 111},
    {"[33~", StandardOnly, 90, 90, 100, 110}, {"[33~", RxvtOnly, 92, 92, 102, 112},
    {"[34~", StandardOnly, 91, 91, 101, 111}, {"[34~", RxvtOnly, 93, 93, 103, 113},
    // Esc + key: the Alt keys of the PC keyboard
    {"q", AnyTerm, 16, 16, 16, 16}, {"w", AnyTerm, 17, 17, 17, 17},
    {"e", AnyTerm, 18, 18, 18, 18}, {"r", AnyTerm, 19, 19, 19, 19},
    {"t", AnyTerm, 20, 20, 20, 20}, {"y", AnyTerm, 21, 21, 21, 21},
    {"u", AnyTerm, 22, 22, 22, 22}, {"i", AnyTerm, 23, 23, 23, 23},
    {"o", AnyTerm, 24, 24, 24, 24}, {"p", AnyTerm, 25, 25, 25, 25},
    {"[", AnyTerm, 26, 26, 26, 26}, {"]", AnyTerm, 27, 27, 27, 27},
    {"\r", AnyTerm, 28, 28, 28, 28},
    {"a", AnyTerm, 30, 30, 30, 30}, {"s", AnyTerm, 31, 31, 31, 31},
    {"d", AnyTerm, 32, 32, 32, 32}, {"f", AnyTerm, 33, 33, 33, 33},
    {"g", AnyTerm, 34, 34, 34, 34}, {"h", AnyTerm, 35, 35, 35, 35},
    {"j", AnyTerm, 36, 36, 36, 36}, {"k", AnyTerm, 37, 37, 37, 37},
    {"l", AnyTerm, 38, 38, 38, 38}, {";", AnyTerm, 39, 39, 39, 39},
    {"'", AnyTerm, 40, 40, 40, 40}, {"`", AnyTerm, 41, 41, 41, 41},
    {"\\", AnyTerm, 43, 43, 43, 43},
    {"z", AnyTerm, 44, 44, 44, 44}, {"x", AnyTerm, 45, 45, 45, 45},
    {"c", AnyTerm, 46, 46, 46, 46}, {"v", AnyTerm, 47, 47, 47, 47},
    {"b", AnyTerm, 48, 48, 48, 48}, {"n", AnyTerm, 49, 49, 49, 49},
    {"m", AnyTerm, 50, 50, 50, 50}, {",", AnyTerm, 51, 51, 51, 51},
    {".", AnyTerm, 52, 52, 52, 52}, {"/", AnyTerm, 53, 53, 53, 53},
    {"\x7f", AnyTerm, 14, 14, 14, 14},
    {"1", AnyTerm, 120, 120, 120, 120}, {"2", AnyTerm, 121, 121, 121, 121},
    {"3", AnyTerm, 122, 122, 122, 122}, {"4", AnyTerm, 123, 123, 123, 123},
    {"5", AnyTerm, 124, 124, 124, 124}, {"6", AnyTerm, 125, 125, 125, 125},
    {"7", AnyTerm, 126, 126, 126, 126}, {"8", AnyTerm, 127, 127, 127, 127},
    {"9", AnyTerm, 128, 128, 128, 128}, {"0", AnyTerm, 129, 129, 129, 129},
    {"-", AnyTerm, 130, 130, 130, 130}, {"=", AnyTerm, 131, 131, 131, 131},
};

// xterm's modifier parameter is 1 + a bit set; kitty adds lock bits above.
constexpr int kShiftBit = 1, kAltBit = 2, kCtrlBit = 4, kMetaBit = 8;

int ModifierBits(int modifier) { return modifier > 1 ? (modifier - 1) & 15 : 0; }

const KeySequence* FindSequence(const KeyDecoder& d, std::string_view seq) {
  for (const KeySequence& k : kSequences) {
    if (k.seq != seq) continue;
    if (k.only == StandardOnly && d.flavour != KeyFlavour::Standard) continue;
    if (k.only == RxvtOnly && d.flavour != KeyFlavour::Rxvt) continue;
    return &k;
  }
  return nullptr;
}

void PushOrdinary(std::deque<DecodedKey>& out, uint8_t code, bool ctrl = false) {
  out.push_back({code, ctrl});
}

void PushExtended(std::deque<DecodedKey>& out, uint8_t scan) {
  out.push_back({0, false});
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
void PushTypedByte(uint8_t byte, std::deque<DecodedKey>& out) {
  if (byte == 0x7F)
    PushOrdinary(out, 8);
  else if (byte == 0x08)
    PushOrdinary(out, 127);
  else if (byte == 0x00)
    PushExtended(out, 3);
  else
    PushOrdinary(out, byte);
}

// A key reported by its character code and modifiers (kitty, modifyOtherKeys).
void PushCodeKey(const KeyDecoder& d, int code, int modifier,
                 std::deque<DecodedKey>& out) {
  int bits = ModifierBits(modifier);
  if (code <= 0) return;
  if (bits & (kAltBit | kMetaBit)) {
    if (code < 128) {
      char c = static_cast<char>(std::tolower(code));
      if (const KeySequence* k = FindSequence(d, std::string_view(&c, 1))) {
        PushExtended(out, k->alt);
        return;
      }
    }
  }
  if (code == 9 && (bits & kShiftBit)) {
    PushExtended(out, 15);
    return;
  }
  if (code == 127) {
    PushOrdinary(out, (bits & kCtrlBit) ? 127 : 8);
    return;
  }
  if ((bits & kCtrlBit) && code < 128 && std::isalpha(code)) code &= 0x1F;
  if (code < 128) {
    PushOrdinary(out, static_cast<uint8_t>(code), code == 13 && (bits & kCtrlBit));
    return;
  }
  int c = Cp437FromTyped(static_cast<char32_t>(code));
  if (c >= 128) PushOrdinary(out, static_cast<uint8_t>(c));
}

void ResetSequence(KeyDecoder& d, KeyDecoder::State state) {
  d.state = state;
  std::memset(d.params, 0, sizeof d.params);
  d.paramCount = 0;
  d.inSubParam = false;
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
    return true;
  }
  if (byte == ';') {
    if (d.paramCount == 0) d.paramCount = 1;
    ++d.paramCount;
    d.inSubParam = false;
    return true;
  }
  if (byte == ':') {  // kitty's sub-parameters carry nothing we use
    if (d.paramCount == 0) d.paramCount = 1;
    d.inSubParam = true;
    return true;
  }
  return false;
}

void DispatchCsi(KeyDecoder& d, uint8_t final, std::deque<DecodedKey>& out) {
  if (d.odd) return;
  if (final == 'u') {
    PushCodeKey(d, ParamOr(d, 0, 0), ParamOr(d, 1, 1), out);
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
  char seq[2] = {'O', static_cast<char>(final)};
  PushSequence(d, std::string_view(seq, 2), modifier, out);
}

void FeedGround(KeyDecoder& d, uint8_t byte, std::deque<DecodedKey>& out) {
  if (byte == 0x1B) {
    ResetSequence(d, KeyDecoder::State::Escape);
  } else if (byte < 0x80) {
    PushTypedByte(byte, out);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    d.state = KeyDecoder::State::Utf8;
    d.utf8Length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    d.utf8Left = d.utf8Length - 1;
    d.utf8Char = byte & (0x7F >> d.utf8Length);
  }
  // any other byte of the upper half cannot start a character: dropped
}

}  // namespace

KeyFlavour KeyFlavourForTerm(const char* term) {
  if (term != nullptr && std::strncmp(term, "rxvt", 4) == 0) return KeyFlavour::Rxvt;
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
        PushOrdinary(out, 27);  // the first Esc stood alone
      } else {
        char c = static_cast<char>(byte < 0x80 ? std::tolower(byte) : 0);
        d.state = State::Ground;
        if (const KeySequence* k = c ? FindSequence(d, std::string_view(&c, 1)) : nullptr) {
          PushExtended(out, k->alt);
        } else {
          PushOrdinary(out, 27);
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
  if (d.state == State::Escape) PushOrdinary(out, 27);
  if (d.state == State::Csi && bare) PushExtended(out, 26);   // Alt+[
  if (d.state == State::Ss3 && bare) PushExtended(out, 24);   // Alt+O
  d.state = State::Ground;
}

}  // namespace platform
