// A console for tests: keys go in as a script, cells, tones, video state and
// the cursor come out, and the clock is set by the test.
//
// When the script holds no key and the program polls for one, virtual time
// passes one second per poll; after an hour of that, or when ReadKey finds no
// key, ScriptExhausted is thrown so that a test never hangs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "screen/console.h"

namespace testing_support {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script ran out of keys") {}
};

// The field cursor as the field editor last set it (platform/console.h).
struct FieldCursor {
  bool editing = false;
  int column = 0, row = 0;
  bool insert = false;
  friend bool operator==(const FieldCursor&, const FieldCursor&) = default;
};

struct ToneEvent {
  enum Kind { Start, Stop, Wait } kind;
  int value;  // hertz for Start, milliseconds for Wait
};

class ScriptedConsole : public screen::Console {
 public:
  ScriptedConsole();

  // Script building. Keys are delivered in the order given.
  void Type(std::string_view characters);  // ordinary keys, one per byte
  void Key(int code);                      // one ordinary code
  void Extended(int scanCode);             // 0, then the scan code
  void CtrlKey(int code);                  // a code read with Ctrl held
  void Idle(int seconds);                  // no key for that many seconds
  std::size_t KeysLeft() const;

  // Observation.
  uint8_t Char(int column, int row) const;
  uint8_t Attr(int column, int row) const;
  std::string Text(int column, int row, int length) const;
  std::string Row(int row) const;  // all 80 characters of a row
  std::vector<int> TonesStarted() const;  // frequencies, in order
  void ClearTones() { tones.clear(); }

  std::vector<ToneEvent> tones;
  bool videoOn = true;
  bool monochrome = false;
  int cursorColumn = 1, cursorRow = 1;
  int cursorFirst = 6, cursorLast = 7;
  FieldCursor fieldCursor;
  std::vector<FieldCursor> fieldCursorAtReads;  // as it stood at each ReadKey
  std::vector<int> awaits;  // the time of every AwaitKey, in ms
  int presents = 0;  // calls of Present
  platform::ClockReading clock{12, 0, 0, 1, 1, 2026};

  // platform::Console
  uint8_t* Cells() override { return cells_; }
  bool IsMonochrome() override { return monochrome; }
  void SetCursorPos(int column, int row) override;
  void SetCursorShape(int firstLine, int lastLine) override;
  void SetFieldCursor(bool editing, int column, int row, bool insert) override {
    fieldCursor = {editing, column, row, insert};
  }
  void SetVideo(bool on) override { videoOn = on; }
  void Present() override { ++presents; }
  bool KeyWaiting() override;
  // Recorded; virtual time passes in KeyWaiting, so the kit polls on.
  void AwaitKey(int milliseconds) override { awaits.push_back(milliseconds); }
  uint8_t ReadKey() override;
  bool CtrlHeld() override { return lastCtrl_; }
  void StartTone(int hertz) override;
  void StopTone() override;
  void Wait(int milliseconds) override;
  void Click() override;  // recorded as the tone it stands for
  platform::ClockReading Clock() override { return clock; }

  void AdvanceClock(int seconds);

 private:
  struct Entry {
    int code;        // -1 for an idle entry
    bool ctrl;
    int idleSeconds;
  };
  std::deque<Entry> script_;
  uint8_t cells_[screen::kScreenBytes];
  bool lastCtrl_ = false;
  int emptyPolls_ = 0;
};

// The status a run is given when it waited for a key after its script's
// last one.
constexpr int kKeysRanOut = 5;
// Runs `program` (a main loop such as the editor's) on `console`'s keys until
// it ends or its keys run out: its exit status, or kKeysRanOut. The console
// is the screen kit's for the run only.
int RunUntilKeysRunOut(ScriptedConsole& console, const std::function<int()>& program);

}  // namespace testing_support
