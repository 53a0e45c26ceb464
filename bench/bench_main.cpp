// `make bench`: our table against SQLite, Berkeley DB and LMDB in two tiers
// of guarantee (safe against a kill; safe against a power cut), a memory
// wait as the floor of a lookup, and our renderer and the editor's start
// against ncurses. Every measurement runs in a process of its own, the runs
// of all engines interleaved; each figure is the median of the runs. The
// last lines, one per comparison, read
//   ratio OP N PEER VALUE
// with VALUE our speed over the peer's of the same tier (above 1: ahead);
// for bytes, writes and memory the peer's amount over ours.
//
//   tt_bench [--runs R] [--sizes 1000,10000] [--editor PATH] [--peer PATH]
//   tt_bench table ENGINE N      one table run, in a scratch directory
//   tt_bench chase BYTES         one pointer chase over that many bytes
//   tt_bench replay FRAMES       one replay through our renderer
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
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
#include <random>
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
  Scratch dir;
  fs::current_path(dir.path);
  bench::TableFigures r;
  if (!bench::RunTableWorkload(engine, n, r)) return 2;
  std::printf("insert %.1f\nlookup %.1f\nwalk %.1f\ndelete %.1f\nreopen_lookup %.1f\nword_save %.1f\n", r.insert,
              r.lookup, r.walk, r.remove, r.reopenLookup, r.wordSave);
  std::printf("sum_lookup %lld\nsum_walk %lld\nsum_reopen %lld\n", r.sums[0], r.sums[1], r.sums[2]);
  std::printf("peak_kib %.0f\npeak_before_reopen_kib %.0f\nstart_kib %.0f\n", r.peakKiB, r.peakBeforeReopenKiB,
              r.startKiB);
  if (engine.rfind("ours", 0) == 0)
    std::printf("open_ms %.3f\ncheck_ms %.3f\nfile_bytes %.0f\ncheck_peak_kib %.0f\n", r.openMs, r.checkMs,
                r.fileBytes, r.checkPeakKiB);
  if (r.flushesWordSave >= 0)
    std::printf("flushes_insert %.2f\nflushes_delete %.2f\nflushes_word_save %.2f\n", r.flushesInsert,
                r.flushesDelete, r.flushesWordSave);
  return 0;
}

// Nanoseconds per step of a pointer chase over `bytes`: one pointer per
// cache line, the lines in one random cycle, so that every step waits on
// the memory the step before it read. Small pages, as a mapped file has.
int ChaseRun(double bytes) {
  const std::size_t lines = std::max<std::size_t>(2, static_cast<std::size_t>(bytes) / 64);
  const std::size_t size = lines * 64;
  void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return 2;
  ::madvise(mem, size, MADV_NOHUGEPAGE);
  auto* base = static_cast<char*>(mem);
  // Sattolo's shuffle: a single cycle through every line.
  std::vector<uint32_t> next(lines);
  for (std::size_t i = 0; i < lines; ++i) next[i] = static_cast<uint32_t>(i);
  std::mt19937_64 rng(5);
  for (std::size_t i = lines - 1; i > 0; --i) std::swap(next[i], next[std::uniform_int_distribution<std::size_t>(0, i - 1)(rng)]);
  for (std::size_t i = 0; i < lines; ++i) *reinterpret_cast<char**>(base + i * 64) = base + std::size_t{next[i]} * 64;
  char* p = base;
  for (std::size_t i = 0; i < lines; ++i) p = *reinterpret_cast<char**>(p);  // warm the caches and the page tables
  constexpr long kSteps = 20'000'000;
  const double start = bench::Seconds();
  for (long i = 0; i < kSteps; ++i) p = *reinterpret_cast<char**>(p);
  const double ns = (bench::Seconds() - start) * 1e9 / kSteps;
  std::printf("chase_ns %.2f\nchase_end %d\n", ns, p == nullptr ? 1 : 0);
  ::munmap(mem, size);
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
  double HalfRange() const { return (Max() - Min()) / 2; }
};

std::string Number(double v) {
  char buf[32];
  if (v >= 1e6) std::snprintf(buf, sizeof buf, "%.2fM", v / 1e6);
  else if (v >= 1e4) std::snprintf(buf, sizeof buf, "%.1fk", v / 1e3);
  else if (v >= 100) std::snprintf(buf, sizeof buf, "%.0f", v);
  else std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

// The median, and half the range of the runs as a share of it: "2.51M ±8%".
std::string Cell(const Series& s) {
  if (s.runs.empty()) return "-";
  const double m = s.Median();
  char spread[16];
  std::snprintf(spread, sizeof spread, " ±%.0f%%", m > 0 ? 100 * s.HalfRange() / m : 0.0);
  return Number(m) + spread;
}

// The median with the lowest and highest run: "1.5 [1.3..4.0]".
std::string Range(const Series& s) {
  return Number(s.Median()) + " [" + Number(s.Min()) + ".." + Number(s.Max()) + "]";
}

// Left-aligned in `width` characters, counting each UTF-8 character once.
std::string Pad(const std::string& text, std::size_t width) {
  std::size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return text + std::string(chars < width ? width - chars : 0, ' ');
}

std::vector<int> ParseSizes(const std::string& text) {
  std::vector<int> sizes;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) sizes.push_back(std::atoi(part.c_str()));
  return sizes;
}

const char* TierName(bench::Tier t) { return t == bench::Tier::kKill ? "kill" : "power"; }

std::vector<bench::EngineInfo> TierEngines(bench::Tier t) {
  std::vector<bench::EngineInfo> out;
  for (const auto& e : bench::Engines())
    if (e.tier == t && e.name != "ours-nojournal") out.push_back(e);
  return out;
}

std::string MachineLine() {
  std::ifstream cpu("/proc/cpuinfo");
  std::string line, model = "?";
  while (std::getline(cpu, line))
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  return model + ", " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " processors";
}

// The largest tables take most of the time: they run in every other run.
constexpr int kEveryRunUpTo = 100000;
bool SizeInRun(int n, int run) { return n <= kEveryRunUpTo || run % 2 == 0; }
int RunsOf(int n, int runs) { return n <= kEveryRunUpTo ? runs : (runs + 1) / 2; }

const std::vector<std::string> kOps = {"insert", "lookup", "walk", "delete", "reopen_lookup", "word_save"};

int RunAll(int runs, const std::vector<int>& sizes, const std::string& editor, const std::string& peer) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const int floorSize = std::find(sizes.begin(), sizes.end(), 100000) != sizes.end() ? 100000 : sizes.back();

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

  // By "engine figure N" for the table, "side figure" for the terminal.
  std::map<std::string, Series> s;
  const double began = bench::Seconds();
  for (int run = 0; run < runs; ++run) {
    for (int n : sizes) {
      if (!SizeInRun(n, run)) continue;
      for (const auto& e : bench::Engines()) {
        Figures f = RunChild({self, "table", e.name, std::to_string(n)});
        for (const auto& [k, v] : f) s[e.name + " " + k + " " + std::to_string(n)].runs.push_back(v);
      }
    }
    const double tableBytes = s["ours-nosync file_bytes " + std::to_string(floorSize)].Median();
    Figures chase = RunChild({self, "chase", std::to_string(static_cast<long long>(tableBytes))});
    s["chase_ns"].runs.push_back(chase["chase_ns"]);
    for (const auto& [side, f] : {std::pair<std::string, Figures>{"ours", RunChild({self, "replay", framesPath})},
                                  {"ncurses", RunChild({peer, "replay", framesPath})}})
      for (const auto& [k, v] : f) s[side + " " + k].runs.push_back(v);
    Figures ed = PtySession({editor}, keyBytes, lastKey);
    Figures pe = PtySession({peer, "session", framesPath}, "x", "x");
    for (const auto& [k, v] : ed) s["ours " + k].runs.push_back(v);
    for (const auto& [k, v] : pe) s["ncurses " + k].runs.push_back(v);
    std::fprintf(stderr, "run %d of %d done (%.0f s)\n", run + 1, runs, bench::Seconds() - began);
  }

  // Every engine of a tier runs the same workload: the bytes its reads saw
  // must agree, or one of them read something else.
  for (bench::Tier tier : {bench::Tier::kKill, bench::Tier::kPower})
    for (int n : sizes)
      for (const char* sum : {"sum_lookup", "sum_walk", "sum_reopen"}) {
        const std::string tail = std::string(" ") + sum + " " + std::to_string(n);
        const std::string ref = (tier == bench::Tier::kKill ? "ours-nosync" : "ours-sync") + tail;
        for (const auto& e : bench::Engines())
          if (e.tier == tier && s[e.name + tail].Median() != s[ref].Median()) {
            std::fprintf(stderr, "bench: %s read other records than ours (%s at %d keys)\n", e.name.c_str(), sum, n);
            return 1;
          }
      }

  std::printf("%s; %d runs (tables above %d keys: %d), each measurement a process of its own,\n"
              "the engines interleaved\n\n",
              MachineLine().c_str(), runs, kEveryRunUpTo, RunsOf(kEveryRunUpTo + 1, runs));
  std::printf("Engines. Tier \"kill\": a commit survives a kill of the process, not a power cut.\n"
              "Tier \"power\": a commit is on disk when it returns, and survives a power cut.\n");
  for (bench::Tier tier : {bench::Tier::kKill, bench::Tier::kPower})
    for (const auto& e : TierEngines(tier)) std::printf("  %-6s %-14s %s\n", TierName(tier), e.name.c_str(), e.settings.c_str());
  std::printf("Each change is a commit of its own; a word save is nine keys written in one transaction\n"
              "(half of them new words, half rewriting them). Walk: keys per second.\n");

  const int largest = *std::max_element(sizes.begin(), sizes.end());
  for (bench::Tier tier : {bench::Tier::kKill, bench::Tier::kPower}) {
    const auto engines = TierEngines(tier);
    std::printf("\nTier %s, operations per second: median ±half the range of the runs\n", TierName(tier));
    if (tier == bench::Tier::kPower)
      std::printf("(each change flushes: the table of N keys is loaded untimed, then %d inserts, %d word saves\n"
                  "and %d deletes are timed at every size; the reads are those of the kill tier)\n",
                  bench::kPowerInserts, bench::kPowerWordSaves, bench::kPowerDeletes);
    std::printf("%-14s %7s", "op", "keys");
    for (const auto& e : engines) std::printf("  %-14s", e.name.c_str());
    std::printf("\n");
    for (const auto& op : kOps)
      for (int n : sizes) {
        std::printf("%-14s %7d", op.c_str(), n);
        for (const auto& e : engines) std::printf("  %s", Pad(Cell(s[e.name + " " + op + " " + std::to_string(n)]), 14).c_str());
        std::printf("\n");
      }
    // Resident memory: the whole process at its peak, that less what the
    // bench held before the engine started (its keys and itself), and the
    // peak before the reopen.
    const std::pair<const char*, const char*> rows[] = {
        {"peak MiB", "peak_kib"}, {"engine MiB", "peak_kib"}, {"before reopen", "peak_before_reopen_kib"}};
    for (const auto& [row, figure] : rows) {
      std::printf("%-14s %7d", row, largest);
      for (const auto& e : engines) {
        const std::string tail = " " + std::to_string(largest);
        Series mib;
        const auto& peak = s[e.name + " " + figure + tail].runs;
        const auto& begin = s[e.name + " start_kib" + tail].runs;
        for (std::size_t i = 0; i < peak.size(); ++i)
          mib.runs.push_back((peak[i] - (row[0] == 'e' ? begin[i] : 0)) / 1024);
        std::printf("  %s", Pad(Cell(mib), 14).c_str());
      }
      std::printf("\n");
    }
  }

  std::printf("\nOurs in the power tier, flushes (files and directories) per commit, counted by the file layer:\n");
  for (int n : sizes)
    std::printf("  %7d keys: insert %s, delete %s, word save %s\n", n,
                Number(s["ours-sync flushes_insert " + std::to_string(n)].Median()).c_str(),
                Number(s["ours-sync flushes_delete " + std::to_string(n)].Median()).c_str(),
                Number(s["ours-sync flushes_word_save " + std::to_string(n)].Median()).c_str());

  // The floor: a lookup at 100,000 keys waits on memory twice, for the leaf
  // and then for the record.
  const std::string fs_ = std::to_string(floorSize);
  const double lookupNs = 1e9 / s["ours-nosync lookup " + fs_].Median();
  const double waitNs = s["chase_ns"].Median();
  const double floorMultiple = lookupNs / (2 * waitNs);
  std::printf("\nThe floor: a dependent memory wait (pointer chase, one random cycle over %s MB, the size of\n"
              "our table's files at %d keys) takes %s ns [%s..%s]; a lookup there (ours-nosync) takes %s ns,\n"
              "%.2f times two such waits\n",
              Number(s["ours-nosync file_bytes " + fs_].Median() / 1e6).c_str(), floorSize, Number(waitNs).c_str(),
              Number(s["chase_ns"].Min()).c_str(), Number(s["chase_ns"].Max()).c_str(), Number(lookupNs).c_str(),
              floorMultiple);

  if (std::find(sizes.begin(), sizes.end(), 1000) != sizes.end()) {
    std::printf("\nOurs (kill tier), time per operation at each size over that at 1,000 keys:\n%-14s", "op");
    for (int n : sizes) std::printf(" %8d", n);
    std::printf("\n");
    for (const auto& op : kOps) {
      std::printf("%-14s", op.c_str());
      for (int n : sizes)
        std::printf(" %8.2f", s["ours-nosync " + op + " 1000"].Median() / s["ours-nosync " + op + " " + std::to_string(n)].Median());
      std::printf("\n");
    }
  }

  // What the journal adds to a change: the runs with it and without it
  // taken in pairs. Where the middle difference is within half the spread
  // of the differences, it cannot be told from noise.
  std::printf("\nOurs (kill tier): the journal's cost per change, microseconds (median of the paired runs'\n"
              "differences ±half their range); TAOpen at the reopen and the table checker over the files\n"
              "left, ms, and the process's peak while the checker runs (median [lowest..highest])\n");
  std::printf("%-14s %7s  %-26s\n", "figure", "keys", "ours");
  for (int n : sizes) {
    const std::string tail = " " + std::to_string(n);
    for (const char* op : {"insert", "delete"}) {
      Series cost;
      const auto& with = s["ours-nosync " + std::string(op) + tail].runs;
      const auto& without = s["ours-nojournal " + std::string(op) + tail].runs;
      for (std::size_t i = 0; i < with.size() && i < without.size(); ++i)
        cost.runs.push_back((1 / with[i] - 1 / without[i]) * 1e6);
      const std::string spread = " ±" + Number(cost.HalfRange());
      const std::string shown = cost.Median() <= cost.HalfRange() ? "below noise (" + spread.substr(1) + ")"
                                                                  : Number(cost.Median()) + spread;
      std::printf("%-14s %7d  %-26s\n", (std::string("journal_") + op).c_str(), n, shown.c_str());
    }
    std::printf("%-14s %7d  %-26s\n", "open ms", n, Range(s["ours-nosync open_ms" + tail]).c_str());
    std::printf("%-14s %7d  %-26s\n", "check ms", n, Range(s["ours-nosync check_ms" + tail]).c_str());
    Series checkMiB;
    for (double kib : s["ours-nosync check_peak_kib" + tail].runs) checkMiB.runs.push_back(kib / 1024);
    std::printf("%-14s %7d  %-26s\n", "check peak MiB", n, Range(checkMiB).c_str());
  }

  auto perKey = [&](const std::string& side, const std::string& k) {
    Series out;
    for (double v : s[side + " " + k].runs) out.runs.push_back(v / static_cast<double>(keys));
    return out;
  };
  std::printf("\nTerminal, %zu keys, %zu frames: median [lowest..highest] of %d runs\n", keys, frames.size(), runs);
  std::printf("%-28s %-26s %-26s\n", "figure", "ours", "ncurses");
  const std::pair<const char*, std::string> rows[] = {
      {"first frame bytes", "first_bytes"}, {"frame time us", "frame_us"},
      {"first frame ms (pty)", "first_frame_ms"}, {"peak resident KiB", "peak_kib"}};
  std::printf("%-28s %-26s %-26s\n", "bytes per key", Range(perKey("ours", "bytes")).c_str(),
              Range(perKey("ncurses", "bytes")).c_str());
  std::printf("%-28s %-26s %-26s\n", "writes per key", Range(perKey("ours", "writes")).c_str(),
              Range(perKey("ncurses", "writes")).c_str());
  for (const auto& [label, k] : rows)
    std::printf("%-28s %-26s %-26s\n", label, Range(s["ours " + k]).c_str(), Range(s["ncurses " + k]).c_str());

  std::printf("\nRatios: ours over the peer of the same tier (speed; for memory the peer's over ours): above 1 is ahead\n");
  for (bench::Tier tier : {bench::Tier::kKill, bench::Tier::kPower}) {
    const auto engines = TierEngines(tier);
    const std::string& ours = engines.front().name;
    for (const auto& op : kOps)
      for (int n : sizes)
        for (std::size_t p = 1; p < engines.size(); ++p) {
          const std::string tail = " " + op + " " + std::to_string(n);
          std::printf("ratio %s %d %s %.3f\n", op.c_str(), n, engines[p].name.c_str(),
                      s[ours + tail].Median() / s[engines[p].name + tail].Median());
        }
    for (std::size_t p = 1; p < engines.size(); ++p) {
      const std::string tail = " peak_kib " + std::to_string(largest);
      std::printf("ratio peak_memory %d %s %.3f\n", largest, engines[p].name.c_str(),
                  s[engines[p].name + tail].Median() / s[ours + tail].Median());
    }
  }
  // Amounts and times: the peer's over ours, so that above 1 is ahead too.
  for (const auto& [op, k] : std::vector<std::pair<std::string, std::string>>{
           {"bytes_per_key", "bytes"}, {"writes_per_key", "writes"}, {"first_frame_bytes", "first_bytes"},
           {"frame_time", "frame_us"}, {"first_frame_time", "first_frame_ms"}, {"peak_memory", "peak_kib"}})
    std::printf("ratio %s %zu ncurses %.3f\n", op.c_str(), keys, s["ncurses " + k].Median() / s["ours " + k].Median());
  std::printf("floor lookup %d two_waits %.2f\n", floorSize, floorMultiple);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "table") return TableRun(a[1], std::atoi(a[2].c_str()));
  if (a.size() == 2 && a[0] == "chase") return ChaseRun(std::atof(a[1].c_str()));
  if (a.size() == 2 && a[0] == "replay") return ReplayRun(a[1]);
  int runs = 5;
  std::vector<int> sizes = {1000, 10000, 100000, 300000};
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
