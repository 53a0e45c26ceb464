// The one seam between the program and the machine it shows itself on. The
// text-screen kit draws into an 80x25 cell buffer that the console owns and
// reads keys, tones and time through it. The real terminal sits behind it in
// the program, a scripted console in the tests.
//
// Cell buffer layout: row by row, two bytes per cell, character (code page
// 437) first, then the attribute (background * 16 + foreground, +128 blink).
// CellOffset is the one place that turns a position into a byte offset.
//
// A console presents the buffer (makes it visible) whenever the program waits
// for a key or pauses: in KeyWaiting, AwaitKey, ReadKey and Wait, and when
// asked to with Present.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace platform {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
constexpr int kCellBytes = 2;
constexpr int kRowBytes = kScreenCols * kCellBytes;
constexpr int kScreenBytes = kScreenRows * kRowBytes;

// Byte offset of cell (column, row), both counted from 1; the attribute is
// the byte after it.
constexpr int CellOffset(int column, int row) {
  return (row - 1) * kRowBytes + (column - 1) * kCellBytes;
}

class Console {
 public:
  virtual ~Console() = default;

  virtual uint8_t* Cells() = 0;  // kScreenBytes bytes, see above
  virtual bool IsMonochrome() = 0;

  // Hardware cursor: screen position, and shape by scan lines; a first line
  // greater than the last hides it.
  virtual void SetCursorPos(int column, int row) = 0;
  virtual void SetCursorShape(int firstLine, int lastLine) = 0;
  // The field being edited: while `editing`, the console may show its own
  // cursor at (column, row), a block when typing overwrites and a bar when
  // it inserts, whatever the cursor shape says; off again when the edit
  // ends. No cell changes. A console without a cursor of its own ignores it.
  virtual void SetFieldCursor(bool editing, int column, int row, bool insert) {
    (void)editing, (void)column, (void)row, (void)insert;
  }
  // Video signal off and on again; the cells are kept.
  virtual void SetVideo(bool on) = 0;
  // Makes the cells visible now, for a message shown while the program works.
  virtual void Present() = 0;

  // Keyboard: an extended key is delivered as 0 followed by its scan code.
  // KeyWaiting never waits. AwaitKey sleeps until a key is waiting, a
  // signal comes or about `milliseconds` have passed (negative: no limit),
  // whichever is first, so that an idle program does not poll; a console
  // that cannot sleep returns at once and is polled.
  virtual bool KeyWaiting() = 0;
  virtual void AwaitKey(int milliseconds) { (void)milliseconds; }
  virtual uint8_t ReadKey() = 0;  // waits for a key
  // Whether Ctrl was held with the key code last read.
  virtual bool CtrlHeld() = 0;

  // Speaker and timing.
  virtual void StartTone(int hertz) = 0;
  virtual void StopTone() = 0;
  virtual void Wait(int milliseconds) = 0;
  // The key click: a 2000 Hz tone of 5 ms, which a console may leave silent.
  virtual void Click() = 0;

  virtual ClockReading Clock() = 0;
};

}  // namespace platform
