/*
 * Plays one fixed key script into the editor in-process, keeps the screens it shows as frames, and
 * times the renderer over them. SessionKeys is the one source of the script: CaptureSession feeds
 * it to the editor through CaptureConsole, and SessionKeyBytes encodes it for a terminal.
 * ReplayOurs needs the frames in captured order, because each one is drawn as a change from the
 * one before.
 */
#include "bench/screen_replay.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "app/main_loop.h"
#include "bench/table_workload.h"
#include "platform/key_codes.h"
#include "screen/console.h"

namespace bench {

namespace {

using platform::kDown;
using platform::kEnter;
using platform::kF1;
using platform::kLeft;
using platform::kPgDn;
using platform::kRight;
using platform::kUp;

// Runs the editor on scripted keys and keeps each frame it presents.
class CaptureConsole : public screen::Console {
 public:
  // An extended key is queued as two codes, 0 and then its scan code, because ReadKey hands out
  // one byte per call.
  explicit CaptureConsole(const std::vector<SessionKey>& keys) {
    for (const auto& k : keys) {
      if (k.extended) pending_.push_back(0);
      pending_.push_back(k.code);
    }
    for (int i = 0; i < screen::kScreenBytes; i += 2) cells_[i] = ' ', cells_[i + 1] = 7;
  }
  std::vector<platform::Frame> frames;

  // The editor draws straight into this buffer and reports no change, so the screen is sampled
  // whenever it looks for a key, reads one or waits.
  uint8_t* Cells() override { return cells_; }
  bool IsMonochrome() override { return false; }
  void SetCursorPos(int column, int row) override { column_ = column, row_ = row; }
  // A first line below the last one, such as 1 to 0, hides the cursor.
  void SetCursorShape(int firstLine, int lastLine) override { visible_ = firstLine <= lastLine; }
  void SetVideo(bool) override {}
  // Keys come as a person types them: the next one is not yet there when
  // the program first looks after reading one, so that a wait that drops
  // type-ahead drops nothing. An extended key's two codes come together.
  bool KeyWaiting() override {
    Present();
    if (pending_.empty()) return false;
    if (!arrived_) {
      arrived_ = true;
      return false;
    }
    return true;
  }
  uint8_t ReadKey() override {
    Present();
    // Past the end of the script each read answers Esc; the 101st such read aborts.
    if (pending_.empty()) {
      // A session that does not end where it should must not hang the bench.
      if (++overrun_ > 100) std::abort();
      return platform::kEsc;
    }
    int code = pending_.front();
    pending_.pop_front();
    // After the 0 of an extended key the second code counts as already there; after any other code
    // the next look answers no once.
    arrived_ = code == 0;
    return static_cast<uint8_t>(code);
  }
  bool CtrlHeld() override { return false; }
  void StartTone(int) override {}
  void StopTone() override {}
  void Click() override {}
  void Wait(int) override { Present(); }
  // A constant reading keeps the time of day from making two captures differ.
  platform::ClockReading Clock() override { return {12, 0, 0, 1, 1, 2026}; }

 private:
  void Present() {
    platform::Frame f;
    std::memcpy(f.cells, cells_, sizeof cells_);
    // Clamping keeps the position on the screen: a column of 0 becomes 1.
    f.cursorColumn = std::clamp(column_, 1, screen::kScreenCols);
    f.cursorRow = std::clamp(row_, 1, screen::kScreenRows);
    f.cursorVisible = visible_;
    if (!frames.empty()) {
      const auto& last = frames.back();
      if (std::memcmp(last.cells, f.cells, sizeof f.cells) == 0 && last.cursorColumn == f.cursorColumn &&
          last.cursorRow == f.cursorRow && last.cursorVisible == f.cursorVisible)
        return;
    }
    frames.push_back(f);
  }
  uint8_t cells_[screen::kScreenBytes];
  std::deque<int> pending_;
  int column_ = 1, row_ = 1, overrun_ = 0;
  bool visible_ = true;
  bool arrived_ = false;
};

void Text(std::vector<SessionKey>& keys, const char* text) {
  for (const char* p = text; *p; ++p) keys.push_back({static_cast<unsigned char>(*p), false});
}

}  // namespace

std::vector<SessionKey> SessionKeys() {
  std::vector<SessionKey> k;
  k.push_back({kEnter, false});  // Create, level 1
  for (int code : {kUp, kRight, kRight, kDown, kRight, kUp}) k.push_back({code, true});
  k.push_back({kPgDn, true});
  Text(k, "cat");
  for (int code : {kLeft, kLeft, kLeft, kDown}) k.push_back({code, true});
  Text(k, "o");
  for (int code : {kLeft, kDown}) k.push_back({code, true});
  Text(k, "w+");
  k.push_back({kPgDn, true});
  Text(k, "+wotac");
  k.push_back({kPgDn, true});
  k.push_back({kF1, true});  // the help window, closed by the next key
  k.push_back({' ', false});
  Text(k, "says moo");
  k.push_back({kEnter, false});
  Text(k, "a small feline");
  k.push_back({kEnter, false});
  k.push_back({kEnter, false});  // Finish
  return k;
}

// Enter becomes a carriage return and other ordinary codes pass as they are. An extended key newly
// used in SessionKeys needs its escape sequence here, or the switch aborts.
std::string SessionKeyBytes() {
  std::string out;
  for (const auto& k : SessionKeys()) {
    if (!k.extended) {
      out += k.code == kEnter ? '\r' : static_cast<char>(k.code);
      continue;
    }
    switch (k.code) {
      case kUp: out += "\x1b[A"; break;
      case kDown: out += "\x1b[B"; break;
      case kRight: out += "\x1b[C"; break;
      case kLeft: out += "\x1b[D"; break;
      case kPgDn: out += "\x1b[6~"; break;
      case kF1: out += "\x1bOP"; break;
      default: std::abort();
    }
  }
  return out;
}

std::vector<platform::Frame> CaptureSession() {
  CaptureConsole console(SessionKeys());
  screen::SetConsole(&console);
  int status = app::RunEditor();
  // The console is a local object, so it is unregistered before this function can return.
  screen::SetConsole(nullptr);
  if (status != 0) {
    std::fprintf(stderr, "bench: the captured session ended with status %d\n", status);
    std::exit(2);
  }
  return console.frames;
}

ReplayCounts ReplayOurs(const std::vector<platform::Frame>& frames, int fd) {
  ReplayCounts c;
  double spent = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The time covers both building the bytes and writing them. A partial write aborts, since the
    // terminal would then hold half a frame.
    double start = Seconds();
    // Erases on, as the editor sends them to xterm-256color, the terminal
    // the peer draws for too.
    std::string bytes = platform::RenderFrame(i == 0 ? nullptr : &frames[i - 1], frames[i],
                                              platform::ColourMode::Ansi16, true);
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
    double took = Seconds() - start;
    // The first frame is a full draw from nothing: its size is kept apart and its time is dropped.
    if (i == 0) {
      c.firstBytes = static_cast<double>(bytes.size());
      continue;
    }
    spent += took;
    c.bytes += static_cast<double>(bytes.size());
    if (!bytes.empty()) ++c.writes;
  }
  // Five frames give four timed ones, hence the divisor of size minus one; with fewer than two
  // frames the figure stays 0.
  if (frames.size() > 1) c.frameMicros = spent * 1e6 / static_cast<double>(frames.size() - 1);
  return c;
}

}  // namespace bench
