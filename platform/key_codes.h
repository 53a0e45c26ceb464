// PC key codes, named once. Every key is one code 0..255: an ordinary key is
// its character code (the control letters are 1..26), an extended key, which
// arrives as 0 and then a scan code, is its scan code. The two ranges
// overlap (59 is both ";" and F1), so a name says which one it is.
#pragma once

#include <cstdint>

namespace platform {

// Ordinary keys: the control codes that keys produce.
enum CharKey : uint8_t {
  kCtrlA = 1, kCtrlB = 2, kCtrlC = 3, kCtrlD = 4, kCtrlE = 5, kCtrlF = 6, kCtrlG = 7,
  kBackspace = 8, kTab = 9, kCtrlEnter = 10, kCtrlK = 11, kCtrlL = 12, kEnter = 13,
  kCtrlN = 14, kCtrlO = 15, kCtrlP = 16, kCtrlQ = 17, kCtrlR = 18, kCtrlS = 19, kCtrlT = 20,
  kCtrlU = 21, kCtrlV = 22, kCtrlW = 23, kCtrlX = 24, kCtrlY = 25, kCtrlZ = 26,
  kEsc = 27, kCtrlBackspace = 127,
  kExtendedKey = 0,  // the first code of an extended key
};

// Extended keys: scan codes.
enum ScanKey : uint8_t {
  kCtrl2 = 3, kAltBackspace = 14, kShiftTab = 15,
  // Alt + a letter or sign, in the keyboard's rows
  kAltQ = 16, kAltW, kAltE, kAltR, kAltT, kAltY, kAltU, kAltI, kAltO, kAltP,
  kAltLeftBracket = 26, kAltRightBracket = 27, kAltEnter = 28,
  kAltA = 30, kAltS, kAltD, kAltF, kAltG, kAltH, kAltJ, kAltK, kAltL,
  kAltSemicolon = 39, kAltQuote = 40, kAltBackquote = 41, kAltBackslash = 43,
  kAltZ = 44, kAltX, kAltC, kAltV, kAltB, kAltN, kAltM,
  kAltComma = 51, kAltPeriod = 52, kAltSlash = 53,
  kF1 = 59, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10 = 68,
  kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
  kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83,
  kShiftF1 = 84, kShiftF10 = 93, kCtrlF1 = 94, kCtrlF10 = 103, kAltF1 = 104, kAltF10 = 113,
  kCtrlPrtSc = 114, kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlPgDn = 118,
  kCtrlHome = 119,
  kAlt1 = 120, kAlt2, kAlt3, kAlt4, kAlt5, kAlt6, kAlt7, kAlt8, kAlt9, kAlt0,
  kAltMinus = 130, kAltEquals = 131, kCtrlPgUp = 132,
  kF11 = 133, kF12 = 134, kShiftF11 = 135, kShiftF12 = 136, kCtrlF11 = 137, kCtrlF12 = 138,
  kAltF11 = 139, kAltF12 = 140,
  kCtrlUp = 141, kCtrlDown = 145, kCtrlIns = 146, kCtrlDel = 147,
  kAltHome = 151, kAltUp = 152, kAltPgUp = 153, kAltLeft = 155, kAltRight = 157,
  kAltEnd = 159, kAltDown = 160, kAltPgDn = 161, kAltIns = 162, kAltDel = 163,
  kAltTab = 165, kAltKeypadEnter = 166,
};

}  // namespace platform
