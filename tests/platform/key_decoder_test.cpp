#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::DecodedKey;
using platform::KeyDecoder;
using platform::KeyFlavour;

struct Decoded {
  std::vector<int> codes;
  std::vector<bool> ctrl;
};

// Feeds every byte, then lets the escape wait run out when asked to.
Decoded Decode(const std::string& bytes, bool timeout = false,
               KeyFlavour flavour = KeyFlavour::Standard) {
  KeyDecoder d;
  d.flavour = flavour;
  std::deque<DecodedKey> out;
  for (unsigned char b : bytes) platform::FeedKeyByte(d, b, out);
  if (timeout) platform::KeyDecoderTimeout(d, out);
  Decoded r;
  for (const DecodedKey& k : out) {
    r.codes.push_back(k.code);
    r.ctrl.push_back(k.ctrl);
  }
  return r;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
};

std::vector<int> Ext(int scan) { return {0, scan}; }

class SequenceTable : public ::testing::TestWithParam<Case> {};

TEST_P(SequenceTable, DecodesToPcKeyCodes) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode(c.bytes).codes, c.codes) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, SequenceTable,
    ::testing::Values(
        // ordinary bytes and the terminal's odd control keys
        Case{"letters", "aZ", {'a', 'Z'}},
        Case{"enter", "\r", {13}},
        Case{"ctrl_j", "\n", {10}},
        Case{"ctrl_c_is_a_key", "\x03", {3}},
        Case{"tab", "\t", {9}},
        Case{"backspace", "\x7f", {8}},
        Case{"ctrl_h_is_ctrl_backspace", "\x08", {127}},
        Case{"nul_is_ctrl_2", std::string(1, '\0'), Ext(3)},
        // cursor keys: normal and application mode, xterm modifiers, rxvt
        Case{"up_csi", "\x1b[A", Ext(72)},
        Case{"down_ss3", "\x1bOB", Ext(80)},
        Case{"right", "\x1b[C", Ext(77)},
        Case{"left", "\x1b[D", Ext(75)},
        Case{"home_csi_h", "\x1b[H", Ext(71)},
        Case{"end_ss3_f", "\x1bOF", Ext(79)},
        Case{"ctrl_left_xterm", "\x1b[1;5D", Ext(115)},
        Case{"ctrl_right_xterm", "\x1b[1;5C", Ext(116)},
        Case{"ctrl_right_old_ss3", "\x1bO5C", Ext(116)},
        Case{"ctrl_home", "\x1b[1;5H", Ext(119)},
        Case{"ctrl_end", "\x1b[1;5F", Ext(117)},
        Case{"shift_up_is_up", "\x1b[1;2A", Ext(72)},
        Case{"ctrl_left_rxvt", "\x1bOd", Ext(115)},
        Case{"shift_right_rxvt", "\x1b[c", Ext(77)},
        // editing keys in the CSI ~ forms of VT220, screen and rxvt
        Case{"home_vt220", "\x1b[1~", Ext(71)},
        Case{"home_rxvt", "\x1b[7~", Ext(71)},
        Case{"end_vt220", "\x1b[4~", Ext(79)},
        Case{"end_rxvt", "\x1b[8~", Ext(79)},
        Case{"insert", "\x1b[2~", Ext(82)},
        Case{"delete", "\x1b[3~", Ext(83)},
        Case{"page_up", "\x1b[5~", Ext(73)},
        Case{"page_down", "\x1b[6~", Ext(81)},
        Case{"ctrl_page_up", "\x1b[5;5~", Ext(132)},
        Case{"ctrl_page_down", "\x1b[6;5~", Ext(118)},
        Case{"ctrl_page_up_rxvt", "\x1b[5^", Ext(132)},
        Case{"ctrl_end_rxvt", "\x1b[8^", Ext(117)},
        Case{"shift_tab", "\x1b[Z", Ext(15)},
        // function keys in every family
        Case{"f1_ss3", "\x1bOP", Ext(59)},
        Case{"f4_ss3", "\x1bOS", Ext(62)},
        Case{"f1_vt220", "\x1b[11~", Ext(59)},
        Case{"f1_linux", "\x1b[[A", Ext(59)},
        Case{"f5_linux", "\x1b[[E", Ext(63)},
        Case{"f5", "\x1b[15~", Ext(63)},
        Case{"f6", "\x1b[17~", Ext(64)},
        Case{"f10", "\x1b[21~", Ext(68)},
        Case{"f11", "\x1b[23~", Ext(133)},
        Case{"f12", "\x1b[24~", Ext(134)},
        Case{"shift_f1_xterm", "\x1b[1;2P", Ext(84)},
        Case{"shift_f10_xterm", "\x1b[21;2~", Ext(93)},
        Case{"ctrl_f1_xterm", "\x1b[1;5P", Ext(94)},
        Case{"ctrl_f10_xterm", "\x1b[21;5~", Ext(103)},
        Case{"alt_f1_xterm", "\x1b[1;3P", Ext(104)},
        Case{"alt_f10_xterm", "\x1b[21;3~", Ext(113)},
        Case{"shift_f1_old_ss3", "\x1bO2P", Ext(84)},
        Case{"shift_f1_vt220", "\x1b[25~", Ext(84)},
        Case{"shift_f8_vt220", "\x1b[34~", Ext(91)},
        Case{"ctrl_f1_rxvt", "\x1b[11^", Ext(94)},
        Case{"shift_f11_rxvt", "\x1b[23$", Ext(135)},
        Case{"ctrl_f12", "\x1b[24;5~", Ext(138)},
        // Alt keys: Esc prefix, both cases
        Case{"alt_q", "\x1bq", Ext(16)},
        Case{"alt_p", "\x1bp", Ext(25)},
        Case{"alt_a", "\x1b" "a", Ext(30)},
        Case{"alt_l", "\x1bl", Ext(38)},
        Case{"alt_z", "\x1bz", Ext(44)},
        Case{"alt_m_upper", "\x1bM", Ext(50)},
        Case{"alt_1", "\x1b" "1", Ext(120)},
        Case{"alt_0", "\x1b" "0", Ext(129)},
        Case{"alt_minus", "\x1b-", Ext(130)},
        Case{"alt_equals", "\x1b=", Ext(131)},
        Case{"esc_esc_is_esc_then_esc_start", "\x1b\x1b[A", {27, 0, 72}},
        Case{"esc_before_key_without_alt_code", "\x1b!", {27, '!'}},
        // kitty and modifyOtherKeys reports
        Case{"kitty_esc", "\x1b[27u", {27}},
        Case{"kitty_shift_tab", "\x1b[9;2u", Ext(15)},
        Case{"kitty_alt_x", "\x1b[120;3u", Ext(45)},
        Case{"kitty_backspace", "\x1b[127u", {8}},
        Case{"kitty_ctrl_backspace", "\x1b[127;5u", {127}},
        Case{"kitty_subparams", "\x1b[97:65;2u", {'a'}},
        Case{"mok_ctrl_a", "\x1b[27;5;97~", {1}},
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
        Case{"kitty_num_lock_bit_ignored", "\x1b[1;133A", Ext(141)},
        Case{"private_reply_dropped", "\x1b[?1;2c" "b", {'b'}},
        Case{"focus_report_dropped", "\x1b[I" "c", {'c'}},
        Case{"broken_by_control", "\x1b[1\r", {13}},
        Case{"typed_ahead_in_order", "a\x1b[Ab\x1bOPc", {'a', 0, 72, 'b', 0, 59, 'c'}}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(KeyDecoder, LoneEscWaitsForTimeoutThenGives27) {
  KeyDecoder d;
  std::deque<DecodedKey> out;
  platform::FeedKeyByte(d, 0x1B, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(platform::KeyDecoderPending(d));
  platform::KeyDecoderTimeout(d, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].code, 27);
  EXPECT_FALSE(platform::KeyDecoderPending(d));
  // after the timeout a following [ is an ordinary character again
  platform::FeedKeyByte(d, '[', out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].code, '[');
}

TEST(KeyDecoder, TimeoutTable) {
  struct T {
    std::string bytes;
    std::vector<int> codes;
  } cases[] = {
      {"\x1b", {27}},
      {"\x1b[", {0, 26}},     // Alt+[
      {"\x1bO", {0, 24}},     // Alt+O
      {"\x1b[1;", {}},        // a partial sequence is dropped
      {"\xe2\x94", {}},       // so is a partial character
      {"", {}},
  };
  for (const T& c : cases) EXPECT_EQ(Decode(c.bytes, true).codes, c.codes) << c.bytes;
}

TEST(KeyDecoder, PendingOnlyWhileASequenceCanGrow) {
  KeyDecoder d;
  std::deque<DecodedKey> out;
  EXPECT_FALSE(platform::KeyDecoderPending(d));
  for (unsigned char b : std::string("\x1b[1;5")) platform::FeedKeyByte(d, b, out);
  EXPECT_TRUE(platform::KeyDecoderPending(d));
  platform::FeedKeyByte(d, 'C', out);
  EXPECT_FALSE(platform::KeyDecoderPending(d));
  EXPECT_EQ(out.size(), 2u);
}

TEST(KeyDecoder, CtrlEnterReportsCtrlWithCode13) {
  struct T {
    const char* name;
    std::string bytes;
    int code;
    bool ctrl;
  } cases[] = {
      {"kitty ctrl+enter", "\x1b[13;5u", 13, true},
      {"modifyOtherKeys ctrl+enter", "\x1b[27;5;13~", 13, true},
      {"kitty ctrl+m", "\x1b[109;5u", 13, true},
      {"kitty plain enter", "\x1b[13u", 13, false},
      {"kitty shift+enter", "\x1b[13;2u", 13, false},
      {"raw enter", "\r", 13, false},
      {"kitty ctrl+j is not code 13", "\x1b[106;5u", 10, false},
      {"modifyOtherKeys ctrl+tab", "\x1b[27;5;9~", 9, false},
  };
  for (const T& c : cases) {
    Decoded r = Decode(c.bytes);
    ASSERT_EQ(r.codes.size(), 1u) << c.name;
    EXPECT_EQ(r.codes[0], c.code) << c.name;
    EXPECT_EQ(r.ctrl[0], c.ctrl) << c.name;
  }
}

TEST(KeyDecoder, RxvtShiftedFunctionKeysCountFromF3) {
  struct T {
    std::string bytes;
    int standard, rxvt;
  } cases[] = {
      {"\x1b[25~", 84, 86},  // Shift+F1 elsewhere, Shift+F3 on rxvt
      {"\x1b[34~", 91, 93},
      {"\x1b[11~", 59, 59},
  };
  for (const T& c : cases) {
    EXPECT_EQ(Decode(c.bytes).codes, Ext(c.standard));
    EXPECT_EQ(Decode(c.bytes, false, KeyFlavour::Rxvt).codes, Ext(c.rxvt));
  }
  EXPECT_EQ(platform::KeyFlavourForTerm("rxvt-unicode-256color"), KeyFlavour::Rxvt);
  EXPECT_EQ(platform::KeyFlavourForTerm("xterm-256color"), KeyFlavour::Standard);
  EXPECT_EQ(platform::KeyFlavourForTerm(nullptr), KeyFlavour::Standard);
}

TEST(KeyDecoder, HugeParametersDoNotOverflow) {
  std::string bytes = "\x1b[" + std::string(200, '9') + ";" + std::string(200, '9') + "~x";
  EXPECT_EQ(Decode(bytes).codes, std::vector<int>{'x'});
}

}  // namespace
