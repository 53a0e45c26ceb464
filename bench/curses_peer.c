/* The ncurses side of the terminal comparison: a plain C program that draws
 * the frames the bench captured from the editor, cell for cell, as such a
 * program would (every cell put, then one refresh per frame). It reads the
 * frame file one frame at a time and keeps only the frame it draws.
 *
 *   curses_peer replay FRAMES   draws into /dev/null as xterm-256color and
 *                               prints the bytes and writes it made
 *   curses_peer session FRAMES  draws the first frame on its terminal, waits
 *                               for a key, draws the rest, and ends at the
 *                               next key
 *
 * A frame on file (bench/frame_file.h): 80x25 cells, character then
 * attribute, then the cursor's column, row (from 1) and visibility. */
#define _GNU_SOURCE
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { kCols = 80, kRows = 25, kCellBytes = kCols * kRows * 2 };

struct frame {
  unsigned char cells[kCellBytes];
  unsigned char column, row, cursor_visible;
};

/* From curses_peer_tables: the glyph of each PC character, the terminal
 * colour of each PC colour. */
extern const unsigned peer_glyph[256];
extern const short peer_colour[16];

static int counted_fd = -1;
static long long counted_bytes, counted_writes;

/* Counts what ncurses writes to the replay's output; everything else
 * passes. The program exports it, so that it is the write ncurses calls. */
ssize_t write(int fd, const void *data, size_t size) {
  if (fd == counted_fd && counted_fd >= 0) {
    ++counted_writes;
    counted_bytes += (long long)size;
  }
  return syscall(SYS_write, fd, data, size);
}

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int read_frame(FILE *in, struct frame *f) {
  return fread(f->cells, 1, sizeof f->cells, in) == sizeof f->cells && fread(&f->column, 1, 3, in) == 3;
}

static void init_pairs(void) {
  start_color();
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg) init_pair((short)(1 + bg * 16 + fg), peer_colour[fg], peer_colour[bg]);
}

static void draw(const struct frame *f) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      int at = r * kCols * 2 + c * 2;
      unsigned char ch = f->cells[at], attr = f->cells[at + 1];
      wchar_t text[2] = {(wchar_t)peer_glyph[ch], 0};
      cchar_t cell;
      setcchar(&cell, text, (attr & 0x80) ? A_BLINK : A_NORMAL, (short)(1 + ((attr >> 4) & 7) * 16 + (attr & 15)),
               NULL);
      mvadd_wch(r, c, &cell);
    }
  curs_set(f->cursor_visible ? 1 : 0);
  move(f->row - 1, f->column - 1);
  refresh();
}

static struct frame frame;

static int replay(FILE *frames) {
  FILE *out = fopen("/dev/null", "w");
  FILE *in = fopen("/dev/null", "r");
  if (out == NULL || in == NULL) return 2;
  SCREEN *s = newterm("xterm-256color", out, in);
  if (s == NULL) return 2;
  set_term(s);
  init_pairs();
  counted_fd = fileno(out);
  double spent = 0;
  long long first_bytes = 0, drawn = 0;
  for (; read_frame(frames, &frame); ++drawn) {
    long long before = counted_bytes;
    double start = seconds();
    draw(&frame);
    double took = seconds() - start;
    if (drawn == 0) {
      first_bytes = counted_bytes - before;
      counted_bytes = counted_writes = 0;
    } else {
      spent += took;
    }
  }
  endwin();
  counted_fd = -1;
  if (drawn == 0) return 2;
  printf("first_bytes %lld\nbytes %lld\nwrites %lld\nframe_us %.3f\n", first_bytes, counted_bytes, counted_writes,
         drawn > 1 ? spent * 1e6 / (double)(drawn - 1) : 0.0);
  return 0;
}

static int session(FILE *frames) {
  if (!read_frame(frames, &frame)) return 2;
  initscr();
  raw();
  noecho();
  init_pairs();
  draw(&frame);
  getch();
  while (read_frame(frames, &frame)) draw(&frame);
  getch(); /* the bench reads our peak memory before this key */
  endwin();
  return 0;
}

int main(int argc, char **argv) {
  setlocale(LC_ALL, "C.UTF-8");
  if (argc != 3) {
    fprintf(stderr, "usage: curses_peer replay|session FRAMES\n");
    return 2;
  }
  FILE *frames = fopen(argv[2], "rb");
  if (frames == NULL) return 2;
  if (strcmp(argv[1], "replay") == 0) return replay(frames);
  if (strcmp(argv[1], "session") == 0) return session(frames);
  return 2;
}
