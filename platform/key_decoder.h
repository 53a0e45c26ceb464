// Terminal input bytes to PC key codes. Pure code: bytes go in one at a time,
// key codes come out, and no clock or file is touched, so the caller decides
// when a pending escape has waited long enough (KeyDecoderTimeout).
//
// Output: an ordinary key is its code page 437 code; an extended key is two
// codes, 0 and then its scan code (platform/key_codes.h). Keys come out in
// the order typed.
//
// What is decoded: the cursor, page and function keys of xterm, VT220, rxvt,
// tmux/screen and the Linux console in their CSI, SS3 and CSI ~ forms, with
// xterm modifier parameters (;2 Shift, ;3 Alt, ;5 Ctrl ...) and rxvt's
// $ ^ @ endings; the keypad in application mode (SS3 M for Enter, SS3 j..y
// for its signs and digits); Esc + key as Alt+key, or as the key alone where
// the PC has no Alt code for it (Esc Tab, the Linux console's Shift+Tab, is
// Shift+Tab); typed UTF-8 as code page 437 (other characters are dropped);
// the kitty (CSI code;mods u, keypad codes 57399..57427 included) and
// modifyOtherKeys (CSI 27;mods;code ~) reports. In those reports Ctrl+Return
// is the PC's Ctrl+Enter, 10, and Ctrl+M alone is code 13 with Ctrl held;
// a kitty key with Shift is its shifted key (named after a colon, or else a
// letter's capital).
// The terminal's Backspace (127) is PC Backspace 8, its Ctrl+H (8) is PC
// Ctrl+Backspace 127, and a NUL (Ctrl+Space, Ctrl+2) is extended 3. A bare
// LF is Ctrl+Enter (10), except under tmux, whose keypad Enter sends LF
// when the keypad is in numeric mode: there it is Enter, and Ctrl+Enter
// comes only as a kitty or modifyOtherKeys report (tmux's extended-keys).
// Sequences that name no key, and replies the program never asked for, are
// dropped whole.
#pragma once

#include <cstdint>
#include <deque>

namespace platform {

struct DecodedKey {
  uint8_t code = 0;
  bool ctrl = false;  // set only for code 13 read with Ctrl held
};

// rxvt and the Linux console number their shifted function keys from
// Shift+F3 on (CSI 25~ is Shift+F3; Shift+F1 and F2 send F11 and F12);
// the Linux console's F11 and F12 strings are taken as Shift+F1 and F2.
// tmux sends the standard sequences, and LF for keypad Enter.
enum class KeyFlavour { Standard, Rxvt, Linux, Tmux };

// From TERM and TMUX (set inside tmux, whose TERM may be screen*); either
// may be null.
KeyFlavour KeyFlavourForTerm(const char* term, const char* tmux = nullptr);

struct KeyDecoder {
  enum class State { Ground, Escape, Csi, Ss3, LinuxFn, Utf8 };
  static constexpr int kMaxParams = 4;

  KeyFlavour flavour = KeyFlavour::Standard;
  State state = State::Ground;
  int params[kMaxParams] = {};
  int paramCount = 0;   // parameters begun so far
  int subParam = 0;     // of the parameter being read; 0: the parameter itself
  bool inSubParam = false;
  int shiftedKey = 0;   // kitty: the first parameter's shifted key, 0 when not sent
  bool odd = false;     // a private marker or intermediate: not a key
  char32_t utf8Char = 0;
  int utf8Left = 0;
  int utf8Length = 0;
};

void FeedKeyByte(KeyDecoder& d, uint8_t byte, std::deque<DecodedKey>& out);

// Whether bytes are held that may still grow into a longer sequence.
bool KeyDecoderPending(const KeyDecoder& d);

// No byte followed in time: what is held counts as it stands. A lone Esc
// is 27, Esc [ and Esc O are Alt+[ and Alt+O; a partial sequence is dropped.
void KeyDecoderTimeout(KeyDecoder& d, std::deque<DecodedKey>& out);

}  // namespace platform
