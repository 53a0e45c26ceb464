// `make bench`: our table against SQLite and Berkeley DB, our renderer and
// the editor's start against ncurses. Every measurement runs in a process of
// its own, the runs of all engines interleaved; each figure is the median of
// the runs with their range. The last lines, one per comparison, read
//   ratio OP N PEER VALUE
// with VALUE our speed over the peer's (above 1: ahead); for bytes, writes
// and memory the peer's amount over ours.
//
//   tt_bench [--runs R] [--sizes 1000,10000] [--editor PATH] [--peer PATH]
//   tt_bench table ENGINE N      one table run, in a scratch directory
//   tt_bench replay FRAMES       one replay through our renderer
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/frame_file.h"
#include "bench/screen_replay.h"
#include "bench/table_workload.h"

namespace {

namespace fs = std::filesystem;
using Figures = std::map<std::string, double>;

struct Scratch {
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "tt-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// ---- one measurement, in this process -------------------------------------------

int TableRun(const std::string& engine, int n) {
  bench::Workload w = bench::MakeWorkload(n);
  Scratch dir;
  fs::current_path(dir.path);
  bench::TableRates r;
  if (!bench::RunTableWorkload(engine, w, r)) return 2;
  std::printf("insert %.1f\nlookup %.1f\nwalk %.1f\ndelete %.1f\nreopen_lookup %.1f\n", r.insert, r.lookup,
              r.walk, r.remove, r.reopenLookup);
  std::printf("sum_lookup %lld\nsum_walk %lld\nsum_reopen %lld\n", r.sums[0], r.sums[1], r.sums[2]);
  if (engine.rfind("ours", 0) == 0) std::printf("open_ms %.3f\ncheck_ms %.3f\n", r.openMs, r.checkMs);
  return 0;
}

int ReplayRun(const std::string& frames) {
  int fd = ::open("/dev/null", O_WRONLY);
  bench::ReplayCounts c = bench::ReplayOurs(bench::LoadFrames(frames), fd);
  ::close(fd);
  std::printf("first_bytes %.0f\nbytes %.0f\nwrites %.0f\nframe_us %.3f\n", c.firstBytes, c.bytes, c.writes,
              c.frameMicros);
  return 0;
}

// ---- running children -------------------------------------------------------------

Figures Parse(const std::string& text) {
  Figures f;
  std::istringstream in(text);
  std::string key;
  double value;
  while (in >> key >> value) f[key] = value;
  return f;
}

// Runs a program and reads the figures it prints.
Figures RunChild(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: %s %s failed\n", args[0].c_str(), args.size() > 1 ? args[1].c_str() : "");
    std::exit(1);
  }
  return Parse(text);
}

// The terminal output of a pty child, read until it goes quiet for
// `quietMs`. False when the child's side closed first.
bool ReadPty(int master, std::string& seen, int quietMs) {
  for (;;) {
    pollfd p{master, POLLIN, 0};
    int ready = ::poll(&p, 1, quietMs);
    if (ready == 0) return true;
    char buf[8192];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
}

double PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6);
  return 0;
}

// A program started in an 80x25 pty in a fresh directory: the time until its
// first full frame, then `keys` typed one at a time as a person would, and
// its peak resident memory before `lastKey` ends it.
Figures PtySession(const std::vector<std::string>& args, const std::string& keys, const std::string& lastKey) {
  Scratch dir;
  winsize size{25, 80, 0, 0};
  int master = -1;
  double start = bench::Seconds();
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (::chdir(dir.path.c_str()) != 0) ::_exit(126);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("COLORTERM");
    ::unsetenv("NO_COLOR");
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The first frame is one burst of output: its last byte marks it done.
  std::string seen;
  double lastByte = 0;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, seen.empty() ? 5000 : 30) <= 0) break;
    char buf[8192];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    lastByte = bench::Seconds();
    seen.append(buf, static_cast<std::size_t>(n));
  }
  if (seen.empty()) {
    std::fprintf(stderr, "bench: %s showed no first frame\n", args[0].c_str());
    std::exit(1);
  }
  Figures f;
  f["first_frame_ms"] = (lastByte - start) * 1e3;
  f["first_frame_pty_bytes"] = static_cast<double>(seen.size());
  // One key at a time, each once the screen has settled: the editor drops
  // type-ahead where it waits for any key.
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t len = 1;
    if (keys[i] == '\x1b') len = keys.compare(i, 4, "\x1b[6~") == 0 ? 4 : 3;
    if (::write(master, keys.data() + i, len) != static_cast<ssize_t>(len)) std::abort();
    i += len;
    ReadPty(master, seen, 15);
  }
  ReadPty(master, seen, 50);
  f["peak_kib"] = PeakKiB(pid);
  if (::write(master, lastKey.data(), lastKey.size()) < 0) std::abort();
  while (ReadPty(master, seen, 2000) && waitpid(pid, nullptr, WNOHANG) == 0) {
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: %s ended badly (%d)\n", args[0].c_str(), status);
    std::exit(1);
  }
  return f;
}

// ---- figures -------------------------------------------------------------------------

struct Series {
  std::vector<double> runs;
  double Median() const {
    std::vector<double> v = runs;
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double Min() const { return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
  double Max() const { return runs.empty() ? 0 : *std::max_element(runs.begin(), runs.end()); }
};

std::string Rate(double perSecond) {
  char buf[32];
  if (perSecond >= 1e6) std::snprintf(buf, sizeof buf, "%.2fM", perSecond / 1e6);
  else if (perSecond >= 1e3) std::snprintf(buf, sizeof buf, "%.1fk", perSecond / 1e3);
  else std::snprintf(buf, sizeof buf, "%.2f", perSecond);
  return buf;
}

std::string Cell(const Series& s, bool rate) {
  auto show = [&](double v) {
    if (rate) return Rate(v);
    char buf[32];
    std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f" : "%.3g", v);
    return std::string(buf);
  };
  return show(s.Median()) + " [" + show(s.Min()) + ".." + show(s.Max()) + "]";
}

std::vector<int> ParseSizes(const std::string& text) {
  std::vector<int> sizes;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) sizes.push_back(std::atoi(part.c_str()));
  return sizes;
}

int RunAll(int runs, const std::vector<int>& sizes, const std::string& editor, const std::string& peer) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::vector<std::string> engines = {"ours", "sqlite", "bdb", "ours-nojournal"};
  const std::vector<std::string> ops = {"insert", "lookup", "walk", "delete", "reopen_lookup"};

  Scratch frameDir;
  const std::string framesPath = (frameDir.path / "frames.bin").string();
  std::vector<platform::Frame> frames;
  {
    fs::path back = fs::current_path();
    fs::current_path(frameDir.path);
    frames = bench::CaptureSession();
    fs::current_path(back);
  }
  bench::SaveFrames(framesPath, frames);
  const std::size_t keys = bench::SessionKeys().size();
  std::string keyBytes = bench::SessionKeyBytes();
  std::string lastKey = keyBytes.substr(keyBytes.size() - 1);  // the Finish at the menu
  keyBytes.pop_back();

  std::map<std::string, Series> s;  // by "engine op N", "side figure"
  for (int run = 0; run < runs; ++run) {
    for (int n : sizes)
      for (const auto& e : engines) {
        Figures f = RunChild({self, "table", e, std::to_string(n)});
        for (const auto& op : ops) s[e + " " + op + " " + std::to_string(n)].runs.push_back(f[op]);
        if (e == "ours")
          for (const char* k : {"open_ms", "check_ms"}) s[e + " " + k + " " + std::to_string(n)].runs.push_back(f[k]);
      }
    for (const auto& [side, f] : {std::pair<std::string, Figures>{"ours", RunChild({self, "replay", framesPath})},
                                  {"ncurses", RunChild({peer, "replay", framesPath})}})
      for (const auto& [k, v] : f) s[side + " " + k].runs.push_back(v);
    Figures ed = PtySession({editor}, keyBytes, lastKey);
    Figures pe = PtySession({peer, "session", framesPath}, "x", "x");
    for (const auto& [k, v] : ed) s["ours " + k].runs.push_back(v);
    for (const auto& [k, v] : pe) s["ncurses " + k].runs.push_back(v);
    std::fprintf(stderr, "run %d of %d done\n", run + 1, runs);
  }

  std::printf("Table, operations per second: median [min..max] of %d runs\n", runs);
  std::printf("%-14s %8s  %-26s %-26s %-26s\n", "op", "keys", "ours", "sqlite", "bdb");
  for (const auto& op : ops)
    for (int n : sizes) {
      std::string tail = " " + op + " " + std::to_string(n);
      std::printf("%-14s %8d  %-26s %-26s %-26s\n", op.c_str(), n, Cell(s["ours" + tail], true).c_str(),
                  Cell(s["sqlite" + tail], true).c_str(), Cell(s["bdb" + tail], true).c_str());
    }
  if (std::find(sizes.begin(), sizes.end(), 1000) != sizes.end() &&
      std::find(sizes.begin(), sizes.end(), 100000) != sizes.end()) {
    std::printf("\nOurs, time per operation at 100,000 keys over that at 1,000:\n");
    for (const auto& op : ops)
      std::printf("  %-14s %.2f\n", op.c_str(),
                  s["ours " + op + " 1000"].Median() / s["ours " + op + " 100000"].Median());
  }

  // What the journal adds to a changing operation, from the runs with it
  // and without it taken in pairs; the reopen and the checker of our table.
  std::printf("\nOurs: the journal's cost per changing operation, microseconds; TAOpen at the reopen\n"
              "and the table checker over the files left at the end, milliseconds\n");
  std::printf("%-14s %8s  %s\n", "figure", "keys", "ours");
  for (int n : sizes) {
    const std::string tail = " " + std::to_string(n);
    for (const char* op : {"insert", "delete"}) {
      Series cost;
      const auto& with = s["ours " + std::string(op) + tail].runs;
      const auto& without = s["ours-nojournal " + std::string(op) + tail].runs;
      for (std::size_t i = 0; i < with.size() && i < without.size(); ++i)
        cost.runs.push_back((1 / with[i] - 1 / without[i]) * 1e6);
      std::printf("%-14s %8d  %-26s\n", (std::string("journal_") + op).c_str(), n, Cell(cost, false).c_str());
    }
    std::printf("%-14s %8d  %-26s\n", "open", n, Cell(s["ours open_ms" + tail], false).c_str());
    std::printf("%-14s %8d  %-26s\n", "check", n, Cell(s["ours check_ms" + tail], false).c_str());
  }

  auto perKey = [&](const std::string& side, const std::string& k) {
    Series out;
    for (double v : s[side + " " + k].runs) out.runs.push_back(v / static_cast<double>(keys));
    return out;
  };
  std::printf("\nTerminal, %zu keys, %zu frames: median [min..max] of %d runs\n", keys, frames.size(), runs);
  std::printf("%-28s %-26s %-26s\n", "figure", "ours", "ncurses");
  const std::pair<const char*, std::string> rows[] = {
      {"first frame bytes", "first_bytes"}, {"frame time us", "frame_us"},
      {"first frame ms (pty)", "first_frame_ms"}, {"peak resident KiB", "peak_kib"}};
  std::printf("%-28s %-26s %-26s\n", "bytes per key", Cell(perKey("ours", "bytes"), false).c_str(),
              Cell(perKey("ncurses", "bytes"), false).c_str());
  std::printf("%-28s %-26s %-26s\n", "writes per key", Cell(perKey("ours", "writes"), false).c_str(),
              Cell(perKey("ncurses", "writes"), false).c_str());
  for (const auto& [label, k] : rows)
    std::printf("%-28s %-26s %-26s\n", label, Cell(s["ours " + k], false).c_str(),
                Cell(s["ncurses " + k], false).c_str());

  std::printf("\n");
  for (const auto& op : ops)
    for (int n : sizes)
      for (const char* peerName : {"sqlite", "bdb"}) {
        std::string tail = " " + op + " " + std::to_string(n);
        std::printf("ratio %s %d %s %.3f\n", op.c_str(), n, peerName,
                    s["ours" + tail].Median() / s[std::string(peerName) + tail].Median());
      }
  // Amounts and times: the peer's over ours, so that above 1 is ahead too.
  for (const auto& [op, k] : std::vector<std::pair<std::string, std::string>>{
           {"bytes_per_key", "bytes"}, {"writes_per_key", "writes"}, {"first_frame_bytes", "first_bytes"},
           {"frame_time", "frame_us"}, {"first_frame_time", "first_frame_ms"}, {"peak_memory", "peak_kib"}})
    std::printf("ratio %s %zu ncurses %.3f\n", op.c_str(), keys, s["ncurses " + k].Median() / s["ours " + k].Median());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "table") return TableRun(a[1], std::atoi(a[2].c_str()));
  if (a.size() == 2 && a[0] == "replay") return ReplayRun(a[1]);
  int runs = 5;
  std::vector<int> sizes = {1000, 10000, 100000};
  fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  std::string editor = (here.parent_path() / "tessarin-toolbox").string();
  std::string peer = (here / "curses_peer").string();
  for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
    if (a[i] == "--runs") runs = std::max(1, std::atoi(a[i + 1].c_str()));
    else if (a[i] == "--sizes") sizes = ParseSizes(a[i + 1]);
    else if (a[i] == "--editor") editor = a[i + 1];
    else if (a[i] == "--peer") peer = a[i + 1];
    else {
      std::fprintf(stderr, "usage: tt_bench [--runs R] [--sizes 1000,10000] [--editor PATH] [--peer PATH]\n");
      return 2;
    }
  }
  return RunAll(runs, sizes, editor, peer);
}
