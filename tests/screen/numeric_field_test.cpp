/*
 * Checks number entry on two levels: plain calls to the text conversion and formatting functions,
 * and whole edits of byte, integer and real fields from scripted keys. An edit starts from the
 * value's text; on Enter the text is converted and held against the limits in the kit state. A
 * refusal sounds the error tone and leaves the edit open with the cursor placed for a correction,
 * so one script can hold a refused entry and the good one after it. An accepted number is stored
 * and shown right-aligned, with thousands separators where they apply and fit.
 */
#include "screen/numeric_field.h"

#include <gtest/gtest.h>

#include "platform/key_codes.h"

#include <cstdint>
#include <string>

#include "screen/field_editor.h"
#include "tests/screen/kit_fixture.h"

namespace {

using namespace platform;  // the key code names

class NumericFieldTest : public screen_test::KitTest {
 protected:
  // The type of the value picks the EditField overload, and the type letter has to agree with it:
  // 'B' for uint8_t, 'I' for int16_t, 'R' for double.
  template <typename T>
  int Edit(T& value, char type, int width, int decimals = 0) {
    return screen::EditField(value, type, 10, 5, width, decimals, 7, 112, screen::Keys({kEsc}));
  }
};

TEST(NumericText, IntegerConversionReportsFailurePosition) {
  struct Case {
    const char* text;
    bool ok;
    long value;
    // Counted from 1 and compared only for failures. Text that ends too soon fails one past its
    // end: "+" gives 2. In "2147483648" the tenth digit is the one that leaves the 32-bit range,
    // so 10.
    int failPos;
  } cases[] = {
      {"255", true, 255, 0},         {"+5", true, 5, 0},
      {"-32768", true, -32768, 0},   {"0012", true, 12, 0},
      {"1 2", false, 0, 2},          {"+", false, 0, 2},
      {" ", false, 0, 2},            {"12-", false, 0, 3},
      {"2147483647", true, 2147483647L, 0},
      {"2147483648", false, 0, 10},  {"-2147483648", true, -2147483648L, 0},
  };
  for (const Case& c : cases) {
    const screen::Conversion r = screen::ConvertInteger(c.text);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    if (c.ok) EXPECT_EQ(r.integer, c.value) << c.text;
    else EXPECT_EQ(r.failPos, c.failPos) << c.text;
  }
}

TEST(NumericText, RealConversionReportsFailurePosition) {
  struct Case {
    const char* text;
    bool ok;
    double value;
    // The second point of "1.2.3" is character 4; "1E" lacks its exponent digits and fails at 3,
    // one past the end.
    int failPos;
  } cases[] = {
      {"1E4", true, 10000, 0}, {"-2.5", true, -2.5, 0}, {"3.", true, 3, 0},
      {".5", true, 0.5, 0},    {"1.5E-2", true, 0.015, 0},
      {"1E", false, 0, 3},     {"1.2.3", false, 0, 4},  {"-", false, 0, 2},
      {"E5", false, 0, 1},     {" ", false, 0, 2},
  };
  for (const Case& c : cases) {
    const screen::Conversion r = screen::ConvertReal(c.text);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    if (c.ok) EXPECT_DOUBLE_EQ(r.real, c.value) << c.text;
    else EXPECT_EQ(r.failPos, c.failPos) << c.text;
  }
}

TEST(NumericText, StoredNumberGetsSeparatorsWhenTheyFit) {
  struct Case {
    const char* typed;
    int width;
    const char* shown;
  } cases[] = {
      {"-1000", 6, "-1,000"},  {"-123", 6, "  -123"},   {"1000", 4, "1000"},
      {"0012", 6, " 0,012"},   {"+5", 4, "  +5"},       {"1E4", 6, "   1E4"},
      {"1234567.891", 14, " 1,234,567.891"},           {"123456", 7, "123,456"},
      {" 1000  ", 7, "  1,000"}, {"1000  ", 6, " 1,000"},
  };
  // "1,000" needs five cells, so width 4 shows "1000" as typed. Leading zeros are kept and grouped
  // too: "0012" becomes "0,012". Outer spaces are dropped before the text is right-aligned.
  for (const Case& c : cases)
    EXPECT_EQ(screen::StoredNumberText(c.typed, c.width), c.shown) << c.typed;
}

TEST(NumericText, StartTexts) {
  EXPECT_EQ(screen::RealStartText(3.14159, 2), "3.14");
  EXPECT_EQ(screen::RealStartText(2.6, 0), "3");
  EXPECT_EQ(screen::RealStartText(1, 50), "1." + std::string(50, '0'));
  EXPECT_EQ(screen::IntegerStartText(-32767), "-32767");
  EXPECT_EQ(screen::TrimmedText("  a b "), "a b");
  // Text of nothing but spaces keeps one, so the result is not empty.
  EXPECT_EQ(screen::TrimmedText("   "), " ");
}

TEST_F(NumericFieldTest, ByteOverLimitRefusedThenStoredAndRightAligned) {
  uint8_t value = 7;
  con.Type("256");
  con.Key(kEnter);
  con.Type("255");
  con.Key(kEnter);
  EXPECT_EQ(Edit(value, 'B', 3), 13);
  EXPECT_EQ(value, 255);
  EXPECT_EQ(ErrorTones(), 1);
  EXPECT_EQ(con.Text(10, 5, 3), "255");
}

TEST_F(NumericFieldTest, ByteStartTextAndRefusedValueLeavesCursorAtOne) {
  uint8_t value = 7;
  con.Type("9");
  con.Key(kEnter);  // 9 is above this ByteMax: cursor back to 1
  con.Type("4");
  con.Key(kEnter);
  // The limit is read during the edit, so it takes effect although the keys are already queued.
  // The 4 then overwrites the 9; typed behind it, the text would be 94.
  screen::Kit().ByteMax = 5;
  EXPECT_EQ(Edit(value, 'B', 3), 13);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(con.Text(10, 5, 3), "  4");
}

TEST_F(NumericFieldTest, IntegerLimitsAndFailedConversionPutsCursorOnBadCharacter) {
  int16_t value = 0;
  // Fits int16_t but lies one below the default IntMin of -32767, so it is refused.
  con.Type("-32768");
  con.Key(kEnter);
  con.Key(kCtrlX);
  con.Type("-32767");
  con.Key(kEnter);
  EXPECT_EQ(Edit(value, 'I', 6), 13);
  EXPECT_EQ(value, -32767);
  EXPECT_EQ(ErrorTones(), 1);

  con.ClearTones();
  con.Key(kCtrlX);
  con.Type("a1 2");  // a is refused; "1 2" fails at the space
  con.Key(kEnter);
  con.Type("3");     // overwrites the space the cursor stands on
  con.Key(kEnter);
  EXPECT_EQ(Edit(value, 'I', 6), 13);
  EXPECT_EQ(value, 132);
  EXPECT_EQ(ErrorTones(), 2);
  EXPECT_EQ(con.Text(10, 5, 6), "   132");
}

TEST_F(NumericFieldTest, IntegerShownWithSeparatorsOrAsTyped) {
  int16_t value = 0;
  con.Key(kCtrlX);
  con.Type("-1000");
  con.Key(kEnter);
  EXPECT_EQ(Edit(value, 'I', 6), 13);
  EXPECT_EQ(value, -1000);
  EXPECT_EQ(con.Text(10, 5, 6), "-1,000");

  value = 0;
  con.Key(kCtrlX);
  con.Type("1000");
  con.Key(kEnter);
  EXPECT_EQ(Edit(value, 'I', 4), 13);
  EXPECT_EQ(con.Text(10, 5, 4), "1000");
}

TEST_F(NumericFieldTest, RealRefusesZeroAndNegativeAndShowsExponentAsTyped) {
  double value = 3.14159;
  con.Key(kEsc);
  EXPECT_EQ(Edit(value, 'R', 6, 2), 27);
  EXPECT_EQ(con.Text(10, 5, 6), "3.14  ");  // start text, abandoned
  EXPECT_DOUBLE_EQ(value, 3.14159);

  con.Key(kCtrlX);
  // RealMin defaults to 1.0E-38, above zero, so both 0 and -1 fall below it; with the refused e
  // that makes three tones.
  con.Type("0");
  con.Key(kEnter);
  con.Key(kCtrlX);
  con.Type("-1");
  con.Key(kEnter);
  con.Key(kCtrlX);
  con.Type("e1E4");  // lower-case e cannot be typed
  con.Key(kEnter);
  EXPECT_EQ(Edit(value, 'R', 6, 2), 13);
  EXPECT_DOUBLE_EQ(value, 10000);
  EXPECT_EQ(ErrorTones(), 3);
  EXPECT_EQ(con.Text(10, 5, 6), "   1E4");
}

TEST_F(NumericFieldTest, NumericFieldsNeverExitAutomaticallyAndWordKeysDiffer) {
  int16_t value = 0;
  con.Key(kCtrlX);
  con.Type("12");  // fills the width, the edit goes on
  con.Key(kCtrlA);      // word left: silent
  con.Key(kCtrlF);      // word right: error tone
  con.Key(kEnter);
  EXPECT_EQ(Edit(value, 'I', 2), 13);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(ErrorTones(), 1);
}

TEST_F(NumericFieldTest, TooWideStartValueOrWrongTypeReturnsMinusOne) {
  uint8_t b = 255;
  int16_t i = 5;
  double r = 1234.5;
  // A start text wider than the field gives -1 before anything is drawn; 255 needs three cells.
  EXPECT_EQ(Edit(b, 'B', 2), -1);
  EXPECT_EQ(Edit(r, 'R', 6, 2), -1);  // "1234.50"
  EXPECT_EQ(Edit(r, 'R', 80, 79), -1);  // "1234.5" and 79 decimals: 84 cells
  EXPECT_EQ(Edit(i, 'B', 3), -1);
  EXPECT_EQ(Edit(b, 'I', 3), -1);
  EXPECT_EQ(con.Text(10, 5, 6), "      ");
  EXPECT_EQ(b, 255);
  EXPECT_EQ(con.KeysLeft(), 0u);
}

TEST_F(NumericFieldTest, LimitsResetToDefaults) {
  screen::Kit().IntMin = 0;
  screen::Kit().RealMax = 1;
  screen::Kit().ByteMax = 9;
  screen::ResetFieldLimits();
  EXPECT_EQ(screen::Kit().IntMin, -32767);
  EXPECT_EQ(screen::Kit().IntMax, 32767);
  EXPECT_EQ(screen::Kit().ByteMin, 0);
  EXPECT_EQ(screen::Kit().ByteMax, 255);
  EXPECT_DOUBLE_EQ(screen::Kit().RealMin, 1.0E-38);
  EXPECT_DOUBLE_EQ(screen::Kit().RealMax, 1.0E+37);
}

}  // namespace
