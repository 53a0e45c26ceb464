// The ncurses side of the terminal comparison: draws the frames that the
// bench captured from the editor, cell for cell, as a plain ncurses program
// would (every cell put, then one refresh per frame).
//
//   curses_peer replay FRAMES   draws into /dev/null as xterm-256color and
//                               prints the bytes and writes it made
//   curses_peer session FRAMES  draws the first frame on its terminal, waits for a key, draws the rest, and
//                               ends at the next key
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/curses_draw.h"
#include "bench/frame_file.h"
#include "platform/cp437.h"
#include "platform/renderer.h"

namespace {

int g_countedFd = -1;
long long g_bytes = 0, g_writes = 0;

double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

curses_draw::Tables MakeTables() {
  curses_draw::Tables t;
  for (int c = 0; c < 256; ++c) t.glyph[c] = c == 0 ? U' ' : platform::Cp437Unicode(static_cast<uint8_t>(c));
  // The same eight colours in ANSI order, the bright ones as 8..15.
  for (int pc = 0; pc < 16; ++pc) t.colour[pc] = static_cast<short>(platform::AnsiColour(pc & 7) + (pc & 8));
  return t;
}

void Draw(const platform::Frame& f) {
  curses_draw::Draw(f.cells, f.cursorColumn, f.cursorRow, f.cursorVisible);
}

int Replay(const std::vector<platform::Frame>& frames) {
  FILE* out = std::fopen("/dev/null", "w");
  if (!curses_draw::Start(out, MakeTables())) return 2;
  g_countedFd = fileno(out);
  double spent = 0, firstBytes = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    long long before = g_bytes;
    double start = Seconds();
    Draw(frames[i]);
    double took = Seconds() - start;
    if (i == 0) {
      firstBytes = static_cast<double>(g_bytes - before);
      g_bytes = g_writes = 0;
    } else {
      spent += took;
    }
  }
  curses_draw::End();
  g_countedFd = -1;
  std::printf("first_bytes %.0f\nbytes %lld\nwrites %lld\nframe_us %.3f\n", firstBytes, g_bytes, g_writes,
              frames.size() > 1 ? spent * 1e6 / static_cast<double>(frames.size() - 1) : 0.0);
  return 0;
}

int Session(const std::vector<platform::Frame>& frames) {
  if (!curses_draw::Start(nullptr, MakeTables())) return 2;
  Draw(frames[0]);
  curses_draw::GetKey();
  for (std::size_t i = 1; i < frames.size(); ++i) Draw(frames[i]);
  curses_draw::GetKey();  // the bench reads our peak memory before this key
  curses_draw::End();
  return 0;
}

}  // namespace

// Counts what ncurses writes to the replay's output; everything else passes.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
  if (fd == g_countedFd && g_countedFd >= 0) {
    ++g_writes;
    g_bytes += static_cast<long long>(size);
  }
  return syscall(SYS_write, fd, data, size);
}

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  if (argc != 3) {
    std::fprintf(stderr, "usage: curses_peer replay|session FRAMES\n");
    return 2;
  }
  std::vector<platform::Frame> frames = bench::LoadFrames(argv[2]);
  if (frames.empty()) return 2;
  if (std::strcmp(argv[1], "replay") == 0) return Replay(frames);
  if (std::strcmp(argv[1], "session") == 0) return Session(frames);
  return 2;
}
