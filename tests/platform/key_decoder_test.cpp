/*
 * Checks which PC key codes come out of the key decoder for exact byte strings that terminals
 * send. Most checks go through one helper, which feeds a string to a new decoder, can let the
 * escape wait run out at the end, and splits the queued keys into a list of codes and a list of
 * Ctrl flags. A table of named cases compares the code lists under a chosen terminal flavour. The
 * tests after it cover what such a table can't show: the pending state between calls, the effect
 * of a timeout, the Ctrl flag, the same bytes under several flavours, and oversized numbers. No
 * decoder is shared between cases, so order matters only within one byte string.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_codes.h"

namespace {

using namespace platform;  // the key code names
using platform::DecodedKey;
using platform::KeyDecoder;
using platform::KeyFlavour;

// Two parallel lists: entry i of both comes from the same queued DecodedKey. An extended key fills
// two entries, so CSI A gives the codes 0 and 72 and also two flags.
struct Decoded {
  std::vector<int> codes;
  // Kept apart from the codes because most tests compare codes alone; only the test about code 13
  // reads the flags.
  std::vector<bool> ctrl;
};

// Feeds every byte, then lets the escape wait run out when asked to.
Decoded Decode(const std::string& bytes, bool timeout = false,
               KeyFlavour flavour = KeyFlavour::Standard) {
  // A new decoder for each call, so a sequence left unfinished by one case can't swallow the first
  // bytes of the next.
  KeyDecoder d;
  // Set before the first byte, since the flavour changes what the same bytes mean: CSI 23~ is F11
  // in the standard flavour but Shift+F1 on the Linux console.
  d.flavour = flavour;
  // One queue for the whole string. Each call appends to it, so the keys stay in the order they
  // were typed.
  std::deque<DecodedKey> out;
  // The loop variable is unsigned so that a byte such as 0xC3 is 195 and not a negative number
  // where plain char is signed. The loop runs over the string's length, so a NUL byte is fed like
  // any other.
  for (unsigned char b : bytes) platform::FeedKeyByte(d, b, out);
  // Without this call an unfinished sequence stays inside the decoder and adds nothing to the
  // result: a lone Esc byte gives no codes, while with the timeout it gives kEsc.
  if (timeout) platform::KeyDecoderTimeout(d, out);
  Decoded r;
  for (const DecodedKey& k : out) {
    r.codes.push_back(k.code);
    r.ctrl.push_back(k.ctrl);
  }
  return r;
}

// One row of the table. The flavour comes last with a default, so rows for ordinary terminals can
// leave it out.
struct Case {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands of parameter names.
  const char* name;
  // Raw input. A string built from a literal ends at the first NUL, so the NUL row builds its
  // string by length. A hex escape takes in every hex digit that follows, so where the next
  // character is one, the literal is split, as in the Alt+A row: joined, the a would become part
  // of the escape.
  std::string bytes;
  // The complete output in order, not just a part of it. Many rows whose sequence must be dropped
  // add a plain letter after it: an empty result alone could also mean that the decoder is still
  // waiting, while the letter shows that it has finished with the sequence and reads ordinary
  // input again.
  std::vector<int> codes;
  KeyFlavour flavour = KeyFlavour::Standard;  // the terminal family TERM names
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would dump the raw bytes of the object instead of the row's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The code pair of an extended key: Ext(kF1) is 0 then 59. Rows with several such keys spell the
// pairs out instead.
std::vector<int> Ext(int scan) { return {0, scan}; }

// Needs no set-up of its own; it only ties the row type to the parameterised test below.
class SequenceTable : public ::testing::TestWithParam<Case> {};

// Runs once for each row. No timeout is passed, so a row must be complete by its own bytes, and a
// key that came out only after the escape wait would fail here.
TEST_P(SequenceTable, DecodesToPcKeyCodes) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode(c.bytes, false, c.flavour).codes, c.codes) << c.name;
}

// The modifier parameter in these sequences is one more than a sum of bits: 1 for Shift, 2 for
// Alt, 4 for Ctrl. In CSI 1;5D, 5 - 1 = 4, so the key is Ctrl+Left; in CSI 27;6;13~, 6 - 1 = 5 is
// Shift and Ctrl. In CSI 1;133A, 133 - 1 = 132 is 128 + 4, and with the Num Lock bit of 128
// ignored Ctrl+Up is left. The function at the end takes each test's name from its row, so a
// failure names the key and not an index.
INSTANTIATE_TEST_SUITE_P(
    Terminals, SequenceTable,
    ::testing::Values(
        // ordinary bytes and the terminal's odd control keys
        Case{"letters", "aZ", {'a', 'Z'}},
        Case{"enter", "\r", {kEnter}},
        Case{"ctrl_j_is_ctrl_enter", "\n", {kCtrlEnter}},
        Case{"ctrl_c_is_a_key", "\x03", {kCtrlC}},
        Case{"tab", "\t", {kTab}},
        Case{"backspace", "\x7f", {kBackspace}},
        Case{"ctrl_h_is_ctrl_backspace", "\x08", {kCtrlBackspace}},
        Case{"nul_is_ctrl_2", std::string(1, '\0'), Ext(kCtrl2)},
        // cursor keys: normal and application mode, xterm modifiers, rxvt
        Case{"up_csi", "\x1b[A", Ext(kUp)},
        Case{"down_ss3", "\x1bOB", Ext(kDown)},
        Case{"right", "\x1b[C", Ext(kRight)},
        Case{"left", "\x1b[D", Ext(kLeft)},
        Case{"home_csi_h", "\x1b[H", Ext(kHome)},
        Case{"end_ss3_f", "\x1bOF", Ext(kEnd)},
        Case{"ctrl_left_xterm", "\x1b[1;5D", Ext(kCtrlLeft)},
        Case{"ctrl_right_xterm", "\x1b[1;5C", Ext(kCtrlRight)},
        Case{"ctrl_right_old_ss3", "\x1bO5C", Ext(kCtrlRight)},
        Case{"ctrl_home", "\x1b[1;5H", Ext(kCtrlHome)},
        Case{"ctrl_end", "\x1b[1;5F", Ext(kCtrlEnd)},
        Case{"shift_up_is_up", "\x1b[1;2A", Ext(kUp)},
        Case{"alt_left_xterm", "\x1b[1;3D", Ext(kAltLeft)},
        Case{"ctrl_delete_xterm", "\x1b[3;5~", Ext(kCtrlDel)},
        Case{"up_app_mode_ss3", "\x1bOA", Ext(kUp)},
        Case{"left_app_mode_ss3", "\x1bOD", Ext(kLeft)},
        Case{"ctrl_left_rxvt", "\x1bOd", Ext(kCtrlLeft)},
        Case{"shift_right_rxvt", "\x1b[c", Ext(kRight)},
        // editing keys in the CSI ~ forms of VT220, screen and rxvt
        Case{"home_vt220", "\x1b[1~", Ext(kHome)},
        Case{"home_rxvt", "\x1b[7~", Ext(kHome)},
        Case{"end_vt220", "\x1b[4~", Ext(kEnd)},
        Case{"end_rxvt", "\x1b[8~", Ext(kEnd)},
        Case{"insert", "\x1b[2~", Ext(kIns)},
        Case{"delete", "\x1b[3~", Ext(kDel)},
        Case{"page_up", "\x1b[5~", Ext(kPgUp)},
        Case{"page_down", "\x1b[6~", Ext(kPgDn)},
        Case{"ctrl_page_up", "\x1b[5;5~", Ext(kCtrlPgUp)},
        Case{"ctrl_page_down", "\x1b[6;5~", Ext(kCtrlPgDn)},
        Case{"ctrl_page_up_rxvt", "\x1b[5^", Ext(kCtrlPgUp)},
        Case{"ctrl_end_rxvt", "\x1b[8^", Ext(kCtrlEnd)},
        Case{"shift_tab", "\x1b[Z", Ext(kShiftTab)},
        // function keys in every family
        Case{"f1_ss3", "\x1bOP", Ext(kF1)},
        Case{"f4_ss3", "\x1bOS", Ext(kF4)},
        Case{"f1_vt220", "\x1b[11~", Ext(kF1)},
        Case{"f1_linux", "\x1b[[A", Ext(kF1)},
        Case{"f5_linux", "\x1b[[E", Ext(kF5)},
        Case{"f5", "\x1b[15~", Ext(kF5)},
        Case{"f6", "\x1b[17~", Ext(kF6)},
        Case{"f10", "\x1b[21~", Ext(kF10)},
        Case{"f11", "\x1b[23~", Ext(kF11)},
        Case{"f12", "\x1b[24~", Ext(kF12)},
        Case{"shift_f1_xterm", "\x1b[1;2P", Ext(kShiftF1)},
        Case{"shift_f10_xterm", "\x1b[21;2~", Ext(kShiftF10)},
        Case{"ctrl_f1_xterm", "\x1b[1;5P", Ext(kCtrlF1)},
        Case{"ctrl_f10_xterm", "\x1b[21;5~", Ext(kCtrlF10)},
        Case{"alt_f1_xterm", "\x1b[1;3P", Ext(kAltF1)},
        Case{"alt_f10_xterm", "\x1b[21;3~", Ext(kAltF10)},
        Case{"shift_f1_old_ss3", "\x1bO2P", Ext(kShiftF1)},
        Case{"shift_f1_vt220", "\x1b[25~", Ext(kShiftF1)},
        Case{"shift_f8_vt220", "\x1b[34~", Ext(kShiftF1 + 7)},
        Case{"ctrl_f1_rxvt", "\x1b[11^", Ext(kCtrlF1)},
        Case{"shift_f11_rxvt", "\x1b[23$", Ext(kShiftF11)},
        Case{"ctrl_f12", "\x1b[24;5~", Ext(kCtrlF12)},
        // Alt keys: Esc prefix, both cases
        Case{"alt_q", "\x1bq", Ext(kAltQ)},
        Case{"alt_p", "\x1bp", Ext(kAltP)},
        Case{"alt_a", "\x1b" "a", Ext(kAltA)},
        Case{"alt_l", "\x1bl", Ext(kAltL)},
        Case{"alt_z", "\x1bz", Ext(kAltZ)},
        Case{"alt_m_upper", "\x1bM", Ext(kAltM)},
        Case{"alt_1", "\x1b" "1", Ext(kAlt1)},
        Case{"alt_0", "\x1b" "0", Ext(kAlt0)},
        Case{"alt_minus", "\x1b-", Ext(kAltMinus)},
        Case{"alt_equals", "\x1b=", Ext(kAltEquals)},
        Case{"esc_esc_is_esc_then_esc_start", "\x1b\x1b[A", {kEsc, 0, kUp}},
        Case{"esc_before_key_without_alt_code_is_one_key", "\x1b!", {'!'}},
        Case{"esc_space_is_one_key", "\x1b ", {' '}},
        Case{"esc_tab_linux_shift_tab", "\x1b\t", Ext(kShiftTab)},
        Case{"esc_ctrl_a_is_one_key", "\x1b\x01", {kCtrlA}},
        Case{"esc_utf8_is_one_key", "\x1b\xc3\xa9", {0x82}},
        // kitty and modifyOtherKeys reports
        Case{"kitty_esc", "\x1b[27u", {kEsc}},
        Case{"kitty_shift_tab", "\x1b[9;2u", Ext(kShiftTab)},
        Case{"kitty_alt_x", "\x1b[120;3u", Ext(kAltX)},
        Case{"kitty_backspace", "\x1b[127u", {kBackspace}},
        Case{"kitty_ctrl_backspace", "\x1b[127;5u", {kCtrlBackspace}},
        Case{"kitty_subparams", "\x1b[97:65;2u", {'A'}},
        Case{"kitty_shifted_key_without_shift", "\x1b[97:65u", {'a'}},
        Case{"mok_ctrl_a", "\x1b[27;5;97~", {kCtrlA}},
        Case{"mok_shift_tab", "\x1b[27;2;9~", Ext(kShiftTab)},
        Case{"mok_alt_x", "\x1b[27;3;120~", Ext(kAltX)},
        Case{"mok_shift_enter_is_enter", "\x1b[27;2;13~", {kEnter}},
        Case{"kitty_enter", "\x1b[13u", {kEnter}},
        Case{"kitty_tab", "\x1b[9u", {kTab}},
        Case{"kitty_ctrl_a", "\x1b[97;5u", {kCtrlA}},
        Case{"kitty_shift_a_is_capital", "\x1b[97;2u", {'A'}},
        Case{"kitty_shifted_key_named", "\x1b[49:33;2u", {'!'}},
        Case{"kitty_f1_csi_p", "\x1b[P", Ext(kF1)},
        Case{"kitty_f3_csi_13", "\x1b[13~", Ext(kF3)},
        // Ctrl+Return is Ctrl+Enter, 10, in every form
        Case{"kitty_ctrl_enter", "\x1b[13;5u", {kCtrlEnter}},
        Case{"mok_ctrl_enter", "\x1b[27;5;13~", {kCtrlEnter}},
        Case{"mok_ctrl_shift_enter", "\x1b[27;6;13~", {kCtrlEnter}},
        Case{"kitty_ctrl_shift_enter", "\x1b[13;6u", {kCtrlEnter}},
        Case{"kitty_alt_enter", "\x1b[13;3u", Ext(kAltEnter)},
        // the keypad: application mode (SS3) and the kitty keypad codes
        Case{"keypad_enter_ss3", "\x1bOM", {kEnter}},
        Case{"keypad_digits_ss3", "\x1bOp\x1bOq\x1bOy", {'0', '1', '9'}},
        Case{"keypad_signs_ss3", "\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOX",
             {'*', '+', ',', '-', '.', '/', '='}},
        Case{"keypad_centre_ss3_is_no_key", "\x1bOE" "a", {'a'}},
        Case{"keypad_centre_csi_is_no_key", "\x1b[E" "b", {'b'}},
        Case{"keypad_ctrl_enter_ss3", "\x1bO5M", {kCtrlEnter}},
        Case{"kitty_keypad_0", "\x1b[57399u", {'0'}},
        Case{"kitty_keypad_9", "\x1b[57408u", {'9'}},
        Case{"kitty_keypad_signs", "\x1b[57409u\x1b[57410u\x1b[57411u\x1b[57412u\x1b[57413u",
             {'.', '/', '*', '-', '+'}},
        Case{"kitty_keypad_enter", "\x1b[57414u", {kEnter}},
        Case{"kitty_keypad_ctrl_enter", "\x1b[57414;5u", {kCtrlEnter}},
        Case{"kitty_keypad_equal_comma", "\x1b[57415u\x1b[57416u", {'=', ','}},
        Case{"kitty_keypad_left", "\x1b[57417u", Ext(kLeft)},
        Case{"kitty_keypad_ctrl_right", "\x1b[57418;5u", Ext(kCtrlRight)},
        Case{"kitty_keypad_up_down", "\x1b[57419u\x1b[57420u", {0, kUp, 0, kDown}},
        Case{"kitty_keypad_pages", "\x1b[57421u\x1b[57422u", {0, kPgUp, 0, kPgDn}},
        Case{"kitty_keypad_home_end", "\x1b[57423u\x1b[57424u", {0, kHome, 0, kEnd}},
        Case{"kitty_keypad_ins_del", "\x1b[57425u\x1b[57426u", {0, kIns, 0, kDel}},
        Case{"kitty_keypad_begin_is_no_key", "\x1b[57427u" "c", {'c'}},
        Case{"kitty_past_the_keypad_dropped", "\x1b[57428u" "a", {'a'}},
        // xterm in application cursor mode, rxvt's keypad, modifyOtherKeys Ctrl+M
        Case{"app_mode_pgdn_is_csi", "\x1b[6~", Ext(kPgDn)},
        Case{"app_mode_home_ss3", "\x1bOH", Ext(kHome)},
        Case{"rxvt_shift_up", "\x1b[a", Ext(kUp)},
        Case{"rxvt_ctrl_down", "\x1bOb", Ext(kCtrlDown)},
        Case{"mok_ctrl_m", "\x1b[27;5;109~", {kEnter}},
        // the Linux console (TERM=linux): its own F1..F5, VT220 editing keys,
        // the F11/F12 strings for Shift+F1/F2, Esc Tab for Shift+Tab
        Case{"linux_f1", "\x1b[[A", Ext(kF1), KeyFlavour::Linux},
        Case{"linux_f6", "\x1b[17~", Ext(kF6), KeyFlavour::Linux},
        Case{"linux_home", "\x1b[1~", Ext(kHome), KeyFlavour::Linux},
        Case{"linux_end", "\x1b[4~", Ext(kEnd), KeyFlavour::Linux},
        Case{"linux_shift_f1", "\x1b[23~", Ext(kShiftF1), KeyFlavour::Linux},
        Case{"linux_shift_f3", "\x1b[25~", Ext(kShiftF1 + 2), KeyFlavour::Linux},
        Case{"linux_shift_f10", "\x1b[34~", Ext(kShiftF10), KeyFlavour::Linux},
        Case{"linux_shift_tab", "\x1b\t", Ext(kShiftTab), KeyFlavour::Linux},
        Case{"linux_alt_x", "\x1bx", Ext(kAltX), KeyFlavour::Linux},
        // rxvt (TERM=rxvt*): $ ^ @ endings, shifted F keys from Shift+F3
        Case{"rxvt_home", "\x1b[7~", Ext(kHome), KeyFlavour::Rxvt},
        Case{"rxvt_ctrl_home", "\x1b[7^", Ext(kCtrlHome), KeyFlavour::Rxvt},
        Case{"rxvt_f11", "\x1b[23~", Ext(kF11), KeyFlavour::Rxvt},
        Case{"rxvt_shift_f3", "\x1b[25~", Ext(kShiftF1 + 2), KeyFlavour::Rxvt},
        Case{"rxvt_shift_f12", "\x1b[24$", Ext(kShiftF12), KeyFlavour::Rxvt},
        Case{"rxvt_ctrl_f2", "\x1b[12^", Ext(kCtrlF1 + 1), KeyFlavour::Rxvt},
        Case{"rxvt_ctrl_up_ss3", "\x1bOa", Ext(kCtrlUp), KeyFlavour::Rxvt},
        // keypad Enter in both keypad modes: tmux sends LF in numeric mode
        // (so LF is Enter there), GNU screen CR, both SS3 M in application
        // mode; with tmux's extended-keys Ctrl+Enter still comes as 10
        Case{"tmux_keypad_enter_numeric", "\n", {kEnter}, KeyFlavour::Tmux},
        Case{"tmux_keypad_enter_application", "\x1bOM", {kEnter}, KeyFlavour::Tmux},
        Case{"tmux_keypad_digits_application", "\x1bOp\x1bOy\x1bOk", {'0', '9', '+'},
             KeyFlavour::Tmux},
        Case{"tmux_ctrl_enter_extended_mok", "\x1b[27;5;13~", {kCtrlEnter}, KeyFlavour::Tmux},
        Case{"tmux_ctrl_enter_extended_csi_u", "\x1b[13;5u", {kCtrlEnter}, KeyFlavour::Tmux},
        Case{"tmux_enter", "\r", {kEnter}, KeyFlavour::Tmux},
        Case{"tmux_f1_and_end", "\x1bOP\x1b[4~", {0, kF1, 0, kEnd}, KeyFlavour::Tmux},
        Case{"tmux_alt_keypad_enter", "\x1b\n", {kEnter}, KeyFlavour::Tmux},
        Case{"screen_keypad_enter_numeric", "\r", {kEnter}},
        Case{"screen_keypad_enter_application", "\x1bOM", {kEnter}},
        Case{"screen_keypad_digits_application", "\x1bOq\x1bOn", {'1', '.'}},
        Case{"rxvt_keypad_enter_application", "\x1bOM", {kEnter}, KeyFlavour::Rxvt},
        Case{"linux_keypad_enter_application", "\x1bOM", {kEnter}, KeyFlavour::Linux},
        Case{"linux_ctrl_j_is_ctrl_enter", "\n", {kCtrlEnter}, KeyFlavour::Linux},
        // typed UTF-8 becomes code page 437 where the set has the character
        Case{"utf8_e_acute", "\xc3\xa9", {0x82}},
        Case{"utf8_box_corner", "\xe2\x94\x8c", {0xDA}},
        Case{"utf8_nbsp", "\xc2\xa0", {255}},
        Case{"utf8_without_cp437_dropped", "\xe2\x82\xac" "a", {'a'}},
        Case{"utf8_control_glyph_not_typed", "\xe2\x98\xba", {}},
        Case{"utf8_overlong_dropped", "\xe0\x81\x81" "b", {'b'}},
        Case{"utf8_truncated_then_ascii", "\xc3" "x", {'x'}},
        Case{"stray_continuation_dropped", "\x80\xff" "c", {'c'}},
        // what names no key is dropped whole, and what follows still counts
        Case{"unknown_final_dropped", "\x1b[9X" "a", {'a'}},
        Case{"cursor_report_dropped", "\x1b[12;40R" "d", {'d'}},
        Case{"kitty_num_lock_bit_ignored", "\x1b[1;133A", Ext(kCtrlUp)},
        Case{"private_reply_dropped", "\x1b[?1;2c" "b", {'b'}},
        Case{"focus_report_dropped", "\x1b[I" "c", {'c'}},
        Case{"broken_by_control", "\x1b[1\r", {13}},
        Case{"typed_ahead_in_order", "a\x1b[Ab\x1bOPc", {'a', 0, 72, 'b', 0, 59, 'c'}}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Steps through the decoder by hand, because the helper shows only the final codes and here the
// state between the calls is what counts. After the byte 0x1B alone the decoder can't tell the Esc
// key from the start of a sequence; the timeout settles it.
TEST(KeyDecoder, LoneEscWaitsForTimeoutThenGives27) {
  KeyDecoder d;
  std::deque<DecodedKey> out;
  platform::FeedKeyByte(d, 0x1B, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(platform::KeyDecoderPending(d));
  platform::KeyDecoderTimeout(d, out);
  // Stops the test on a wrong size, since reading element 0 of an empty queue is undefined. The
  // same holds for the second size check below.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].code, kEsc);
  EXPECT_FALSE(platform::KeyDecoderPending(d));
  // after the timeout a following [ is an ordinary character again
  platform::FeedKeyByte(d, '[', out);
  // The queue was not cleared, so it holds Esc and then the bracket. Had the timeout left the
  // decoder inside a sequence, the bracket would have been taken as the start of a CSI and nothing
  // would have been added.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].code, '[');
}

// What each kind of unfinished input turns into when the wait runs out. Esc [ and Esc O are also
// what Alt with that key sends, so they give the Alt key; once a parameter has followed, no such
// reading is left and the bytes are dropped. The empty row checks that a timeout with nothing
// pending gives no key.
TEST(KeyDecoder, TimeoutTable) {
  struct T {
    std::string bytes;
    std::vector<int> codes;
  } cases[] = {
      {"\x1b", {kEsc}},
      {"\x1b[", Ext(kAltLeftBracket)},
      {"\x1bO", Ext(kAltO)},
      {"\x1b[1;", {}},        // a partial sequence is dropped
      {"\xe2\x94", {}},       // so is a partial character
      {"", {}},
  };
  for (const T& c : cases) EXPECT_EQ(Decode(c.bytes, true).codes, c.codes) << c.bytes;
}

// A parameter can always be followed by more digits or a final byte, so the decoder must report
// pending up to the C that ends CSI 1;5C, and no longer.
TEST(KeyDecoder, PendingOnlyWhileASequenceCanGrow) {
  KeyDecoder d;
  std::deque<DecodedKey> out;
  EXPECT_FALSE(platform::KeyDecoderPending(d));
  // The std::string matters: a loop straight over the literal would also feed its terminating NUL,
  // which is a key of its own.
  for (unsigned char b : std::string("\x1b[1;5")) platform::FeedKeyByte(d, b, out);
  EXPECT_TRUE(platform::KeyDecoderPending(d));
  platform::FeedKeyByte(d, 'C', out);
  EXPECT_FALSE(platform::KeyDecoderPending(d));
  // The total for all the bytes: the 0 and the scan code of Ctrl+Right. Anything given out early
  // by the unfinished part would make it larger.
  EXPECT_EQ(out.size(), 2u);
}

// Enter and Ctrl+M share code 13, so only the flag tells them apart. CSI 109;5u is the letter m
// with 5 - 1 = 4, Ctrl, and gives 13 with the flag set; CSI 13;5u is the Enter key with Ctrl and
// gives 10, which needs no flag. Ctrl+J also gives 10 without it.
TEST(KeyDecoder, OnlyCtrlMReportsCtrlWithCode13AndCtrlEnterIs10) {
  struct T {
    const char* name;
    std::string bytes;
    // A single number, so only keys with a one-entry code fit in this table; an extended key would
    // fail the size check in the loop.
    int code;
    bool ctrl;
  } cases[] = {
      {"kitty ctrl+enter", "\x1b[13;5u", kCtrlEnter, false},
      {"modifyOtherKeys ctrl+enter", "\x1b[27;5;13~", kCtrlEnter, false},
      {"kitty ctrl+m", "\x1b[109;5u", kEnter, true},
      {"modifyOtherKeys ctrl+m", "\x1b[27;5;109~", kEnter, true},
      {"kitty ctrl+shift+m", "\x1b[77;6u", kEnter, true},
      {"kitty plain enter", "\x1b[13u", 13, false},
      {"kitty shift+enter", "\x1b[13;2u", 13, false},
      {"raw enter", "\r", 13, false},
      {"kitty ctrl+j is not code 13", "\x1b[106;5u", kCtrlEnter, false},
      {"modifyOtherKeys ctrl+tab", "\x1b[27;5;9~", kTab, false},
  };
  for (const T& c : cases) {
    Decoded r = Decode(c.bytes);
    // Guards the two element reads below. A failure leaves the whole test, so the rows after it
    // are not run.
    ASSERT_EQ(r.codes.size(), 1u) << c.name;
    EXPECT_EQ(r.codes[0], c.code) << c.name;
    EXPECT_EQ(r.ctrl[0], c.ctrl) << c.name;
  }
}

// The same bytes, three keyboards: VT220 and xterm's old function keys
// number Shift+F1 from CSI 25~, rxvt and the Linux console Shift+F3, and the
// Linux console sends F11 and F12's strings for Shift+F1 and Shift+F2.
TEST(KeyDecoder, ShiftedFunctionKeysFollowTheTerminal) {
  struct T {
    std::string bytes;
    // Scan codes without the leading 0, which Ext adds in the loop. Sums such as kShiftF1 + 2 for
    // Shift+F3 rely on the shifted function keys having consecutive codes. The last member can't
    // be called plain linux, because GNU dialects on that platform predefine the word as a macro.
    int standard, rxvt, linux_console;
  } cases[] = {
      {"\x1b[25~", kShiftF1, kShiftF1 + 2, kShiftF1 + 2},
      {"\x1b[26~", kShiftF1 + 1, kShiftF1 + 3, kShiftF1 + 3},
      {"\x1b[34~", kShiftF1 + 7, kShiftF10, kShiftF10},
      {"\x1b[23~", kF11, kF11, kShiftF1},
      {"\x1b[24~", kF12, kF12, kShiftF1 + 1},
      {"\x1b[11~", kF1, kF1, kF1},
      {"\x1b[[A", kF1, kF1, kF1},
      {"\x1b[[E", kF5, kF5, kF5},
  };
  for (const T& c : cases) {
    // The messages drop the first byte, the Esc, so that a failure prints readable text such as
    // [25~ and the terminal doesn't act on it. Each row has at least that byte, which substr(1)
    // needs.
    EXPECT_EQ(Decode(c.bytes).codes, Ext(c.standard)) << c.bytes.substr(1);
    EXPECT_EQ(Decode(c.bytes, false, KeyFlavour::Rxvt).codes, Ext(c.rxvt)) << c.bytes.substr(1);
    EXPECT_EQ(Decode(c.bytes, false, KeyFlavour::Linux).codes, Ext(c.linux_console))
        << c.bytes.substr(1);
  }
  EXPECT_EQ(platform::KeyFlavourForTerm("rxvt-unicode-256color"), KeyFlavour::Rxvt);
  EXPECT_EQ(platform::KeyFlavourForTerm("linux"), KeyFlavour::Linux);
  // A suffix after a hyphen still counts as the Linux console, but the next check shows that a
  // longer word merely starting with linux doesn't.
  EXPECT_EQ(platform::KeyFlavourForTerm("linux-16color"), KeyFlavour::Linux);
  EXPECT_EQ(platform::KeyFlavourForTerm("linuxterm"), KeyFlavour::Standard);
  EXPECT_EQ(platform::KeyFlavourForTerm("xterm-256color"), KeyFlavour::Standard);
  // Null is what getenv gives for an unset variable, so a missing TERM must fall back to the
  // standard flavour.
  EXPECT_EQ(platform::KeyFlavourForTerm(nullptr), KeyFlavour::Standard);
  // tmux by its own TERM, or by TMUX beside the screen TERM it also uses;
  // GNU screen alone keeps the standard flavour
  EXPECT_EQ(platform::KeyFlavourForTerm("tmux-256color"), KeyFlavour::Tmux);
  EXPECT_EQ(platform::KeyFlavourForTerm("screen-256color", "/tmp/tmux-0/default,1,0"),
            KeyFlavour::Tmux);
  EXPECT_EQ(platform::KeyFlavourForTerm("screen", nullptr), KeyFlavour::Standard);
  // An empty second argument counts the same as none: with a screen TERM, only a value with text
  // in it selects tmux.
  EXPECT_EQ(platform::KeyFlavourForTerm("screen", ""), KeyFlavour::Standard);
}

// Each parameter has 200 digits, far more than an integer can hold, so adding up the digits
// without a bound would overflow. The sequence must still be read through to its ~ and dropped
// whole; the x after it shows that the decoder then takes ordinary input again.
TEST(KeyDecoder, HugeParametersDoNotOverflow) {
  std::string bytes = "\x1b[" + std::string(200, '9') + ";" + std::string(200, '9') + "~x";
  // The braces matter: they make a list of one element, while parentheses would make a vector of
  // 120 zeros, 120 being the value of x.
  EXPECT_EQ(Decode(bytes).codes, std::vector<int>{'x'});
}

}  // namespace
