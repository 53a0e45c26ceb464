#include "platform/terminal_console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/posix_terminal.h"
#include "platform/program_stop.h"

namespace platform {

namespace {

constexpr int kResizeCheckMs = 200;  // while too small, for a size no signal told
constexpr int kMaxEscapeWaitMs = 10000;

bool StartsWith(const char* s, const char* prefix) {
  return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Terminal families known to erase characters in place (ECH) with the
// current background; a plain VT100 and unknown terminals are sent spaces.
// GNU screen erases with the default background unless told otherwise, so
// a screen TERM counts only inside tmux, which uses it too.
bool ErasesCharacters(const char* term, const char* tmux) {
  if (StartsWith(term, "screen")) return tmux != nullptr && *tmux != '\0';
  for (const char* family : {"xterm", "tmux", "linux", "rxvt", "vte", "gnome", "konsole",
                             "alacritty", "kitty", "foot", "putty", "vt220", "st-", "wezterm"})
    if (StartsWith(term, family)) return true;
  return false;
}

}  // namespace

std::string EnlargeNotice(int columns, int rows) {
  std::string now = std::to_string(columns) + "x" + std::to_string(rows);
  // The fullest wording that fits on the one line there is.
  const std::string wordings[] = {
      "Please enlarge the terminal to at least 80 columns by 25 rows (now " +
          std::to_string(columns) + " by " + std::to_string(rows) + ").",
      "Please enlarge the terminal to 80x25 (now " + now + ").",
      "Enlarge to 80x25 (now " + now + ")",
      "Need 80x25",
  };
  for (const std::string& w : wordings)
    if (static_cast<int>(w.size()) <= columns) return w;
  return wordings[3].substr(0, static_cast<std::size_t>(std::max(columns, 0)));
}

TerminalEnv TerminalEnv::FromEnvironment() {
  return {std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("NO_COLOR"),
          std::getenv("ESCDELAY"), std::getenv("TMUX")};
}

int EscapeWaitFor(const char* escDelay) {
  if (escDelay == nullptr || *escDelay == '\0') return kDefaultEscapeWaitMs;
  char* end = nullptr;
  long ms = std::strtol(escDelay, &end, 10);
  if (*end != '\0' || ms < 0) return kDefaultEscapeWaitMs;
  return static_cast<int>(std::min<long>(ms, kMaxEscapeWaitMs));
}

bool TerminalConsole::StdioIsTerminal() { return PosixTerminal::StdioIsTerminal(); }

void TerminalConsole::RefuseWithoutTerminal() { PosixTerminal::RefuseWithoutTerminal(); }

TerminalConsole::TerminalConsole()
    : ownIo_(std::make_unique<PosixTerminal>(0, 1)), io_(*ownIo_) {
  Start(TerminalEnv::FromEnvironment());
}

TerminalConsole::TerminalConsole(TerminalIo& io, const TerminalEnv& env) : io_(io) {
  Start(env);
}

void TerminalConsole::Start(const TerminalEnv& env) {
  mode_ = ColourModeFor(env.term, env.colorTerm, env.noColor);
  linuxConsole_ = env.term != nullptr && std::strcmp(env.term, "linux") == 0;
  erase_ = ErasesCharacters(env.term, env.tmux);
  escapeWaitMs_ = EscapeWaitFor(env.escDelay);
  decoder_.flavour = KeyFlavourForTerm(env.term, env.tmux);
  // xterm's modifyOtherKeys is what lets Ctrl+Enter be told from Enter;
  // terminals of other families are not sent it, as some would misread it.
  bool modifyOtherKeys = StartsWith(env.term, "xterm") || StartsWith(env.term, "tmux") ||
                         StartsWith(env.term, "screen");

  for (int i = 0; i < kScreenBytes; i += kCellBytes) {
    cells_[i] = ' ';
    cells_[i + 1] = 7;
  }

  // The keypad is put in numeric mode, whatever it was, and left so, the
  // mode a shell expects: then Num Lock decides between digits and cursor
  // keys as on a PC, where in application mode the Linux console and rxvt
  // send digits' codes for the keypad's arrows, and the console F2..F4's
  // for its / * and -.
  std::string take = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b>";
  if (modifyOtherKeys) take += "\x1b[>4;1m";
  std::string restore = "\x1b[0m\x1b[?25h\x1b[?7h\x1b>";
  restore += CursorStyleBytes(CursorStyle::Default, linuxConsole_);
  if (modifyOtherKeys) restore += "\x1b[>4m";
  if (linuxConsole_) restore += "\x1b[10]\x1b[11]";  // the bell's own pitch and length
  restore += "\x1b[?1049l";
  io_.Hold(take, restore);
  SetSignalSafePoints(true);
}

TerminalConsole::~TerminalConsole() {
  SetSignalSafePoints(false);
  io_.Release();
  EndIfSignalled();  // a signal that came after the last wait still counts
}

void TerminalConsole::SetCursorPos(int column, int row) {
  cursorColumn_ = column;
  cursorRow_ = row;
}

void TerminalConsole::SetCursorShape(int firstLine, int lastLine) {
  cursorVisible_ = firstLine <= lastLine;
}

void TerminalConsole::SetFieldCursor(bool editing, int column, int row, bool insert) {
  fieldEditing_ = editing;
  fieldColumn_ = column;
  fieldRow_ = row;
  fieldInsert_ = insert;
}

void TerminalConsole::WaitUntilLargeEnough() {
  int columns = 0, rows = 0;
  bool noticed = false;
  while (io_.Size(columns, rows) && (columns < kScreenCols || rows < kScreenRows)) {
    noticed = true;
    io_.Write("\x1b[0m\x1b[2J\x1b[H\x1b[?25l" + EnlargeNotice(columns, rows));
    haveShown_ = false;
    for (;;) {
      ReadInput(kResizeCheckMs);
      keys_.clear();  // typed at a notice: nobody saw what they would do
      EndIfSignalled();
      int c = 0, r = 0;
      if (io_.TakeRepaint() || (io_.Size(c, r) && (c != columns || r != rows))) break;
    }
  }
  if (noticed) {
    // So does the start of a sequence typed at the notice.
    KeyFlavour flavour = decoder_.flavour;
    decoder_ = KeyDecoder{};
    decoder_.flavour = flavour;
    lastByteAt_ = -1;
  }
}

void TerminalConsole::Show(const std::string& extra) {
  EndIfSignalled();
  if (io_.TakeRepaint()) haveShown_ = false;
  // The size changes only with a resize, which asks for a repaint.
  if (!haveShown_) WaitUntilLargeEnough();

  Frame next;
  if (videoOn_) {
    std::memcpy(next.cells, cells_, sizeof cells_);
  } else {
    std::memset(next.cells, 0, sizeof next.cells);  // black spaces; the cells are kept
  }
  const bool field = fieldEditing_;
  const int column = field ? fieldColumn_ : cursorColumn_;
  const int row = field ? fieldRow_ : cursorRow_;
  next.cursorVisible = videoOn_ && (field || cursorVisible_) && column >= 1 &&
                       column <= kScreenCols && row >= 1 && row <= kScreenRows;
  next.cursorColumn = std::clamp(column, 1, kScreenCols);
  next.cursorRow = std::clamp(row, 1, kScreenRows);
  if (field)
    next.cursorStyle = fieldInsert_ ? CursorStyle::Bar : CursorStyle::Block;
  else if (cursorVisible_)
    next.cursorStyle = CursorStyle::Default;
  else  // a hidden cursor keeps its look: no bytes for it between fields
    next.cursorStyle = haveShown_ ? shown_.cursorStyle : CursorStyle::Default;

  std::string bytes =
      RenderFrame(haveShown_ ? &shown_ : nullptr, next, mode_, erase_, linuxConsole_);
  bytes += extra;
  if (!bytes.empty()) io_.Write(bytes);
  shown_ = next;
  haveShown_ = true;
}

int TerminalConsole::EscapeWaitLeft() {
  if (!KeyDecoderPending(decoder_) || lastByteAt_ < 0) return -1;
  long long left = lastByteAt_ + escapeWaitMs_ - io_.NowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

void TerminalConsole::ReadInput(int timeoutMs) {
  // Readers of the files wait for no lock while the program sleeps.
  if (timeoutMs != 0) LetGoOfHeldLocks();
  int escapeLeft = EscapeWaitLeft();
  if (escapeLeft >= 0 && (timeoutMs < 0 || escapeLeft < timeoutMs)) timeoutMs = escapeLeft;
  uint8_t buffer[512];
  int n = io_.Read(buffer, sizeof buffer, timeoutMs);
  if (n > 0) {
    for (int i = 0; i < n; ++i) FeedKeyByte(decoder_, buffer[i], keys_);
    lastByteAt_ = KeyDecoderPending(decoder_) ? io_.NowMs() : -1;
  }
  if (EscapeWaitLeft() == 0) {
    KeyDecoderTimeout(decoder_, keys_);
    lastByteAt_ = -1;
  }
}

bool TerminalConsole::KeyWaiting() {
  Show();
  if (keys_.empty()) ReadInput(0);
  EndIfSignalled();
  return !keys_.empty();
}

// One wait: a byte, a signal (a resize, a stop's end) or the escape wait
// ends it before its time.
void TerminalConsole::AwaitKey(int milliseconds) {
  Show();
  if (keys_.empty()) ReadInput(milliseconds < 0 ? -1 : milliseconds);
  EndIfSignalled();
}

uint8_t TerminalConsole::ReadKey() {
  Show();
  while (keys_.empty()) {
    ReadInput(-1);
    EndIfSignalled();
    Show();
  }
  DecodedKey k = keys_.front();
  keys_.pop_front();
  lastCtrl_ = k.ctrl;
  return k.code;
}

std::string TerminalConsole::BellBytes(int hertz, int milliseconds) const {
  std::string bytes;
  if (linuxConsole_) {
    bytes += "\x1b[10;" + std::to_string(hertz) + "]";
    bytes += "\x1b[11;" + std::to_string(std::max(1, milliseconds)) + "]";
  }
  bytes += '\a';
  return bytes;
}

void TerminalConsole::StartTone(int hertz) {
  if (hertz <= 0) return;
  if (!sounding_) bellHertz_ = hertz;
  sounding_ = true;
}

void TerminalConsole::StopTone() {
  if (bellHertz_ != 0) Show(BellBytes(bellHertz_, 100));  // a tone that had no wait
  bellHertz_ = 0;
  sounding_ = false;
}

void TerminalConsole::Wait(int milliseconds) {
  std::string bell;
  if (bellHertz_ != 0) bell = BellBytes(bellHertz_, milliseconds);
  bellHertz_ = 0;
  Show(bell);
  LetGoOfHeldLocks();
  io_.Sleep(milliseconds);
  EndIfSignalled();
}

ClockReading TerminalConsole::Clock() { return ReadClock(); }

}  // namespace platform
