/*
 * Keeps a log of file changes and two sync counters in memory, in one state shared by the whole
 * process. The inline hooks test the flag and call the recorders in trace_detail, which append an
 * entry and fill it from the descriptor or path they are given. Starting throws away the old log
 * and counts; stopping only clears the flag, so the log can still be read afterwards.
 */
#include "platform/file_trace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace platform {

namespace trace_detail {
bool on = false;
}

namespace {

struct TraceState {
  std::vector<TraceEvent> log;
  TraceCounts counts;
};

TraceState& State() {
  static TraceState state;
  return state;
}

uint64_t InoOf(int fd) {
  struct stat st{};
  // 0 marks a file whose inode could not be read.
  return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// Where the handle's file is now, from the kernel: "... (deleted)" once its
// last name is gone.
std::string PathOf(int fd) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? std::string() : p.string();
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  // Normalised as text only, so /d/x/../f becomes /d/f without following links, and the name need
  // not exist.
  return ec ? path : p.lexically_normal().string();
}

// The reference holds only until the next Add, which may move the log's storage.
TraceEvent& Add(TraceKind kind) {
  TraceEvent& e = State().log.emplace_back();
  e.Kind = kind;
  return e;
}

}  // namespace

void StartFileTrace() {
  State() = TraceState{};
  trace_detail::on = true;
}

void StopFileTrace() { trace_detail::on = false; }

const std::vector<TraceEvent>& FileTrace() { return State().log; }

TraceCounts FileTraceCounts() { return State().counts; }

void ResetTraceCounts() { State().counts = TraceCounts{}; }

void MarkActReturned(int act) {
  if (trace_detail::on) Add(TraceKind::ActReturned).Act = act;
}

namespace trace_detail {

void Create(int fd, const std::string& path) {
  TraceEvent& e = Add(TraceKind::Create);
  e.Ino = InoOf(fd);
  e.Path = Absolute(path);
}

void Write(int fd, int64_t offset, const void* data, std::size_t size) {
  // The hook runs before the write, so the current position is where the bytes will go.
  if (offset < 0) offset = static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR));
  TraceEvent& e = Add(TraceKind::Write);
  e.Ino = InoOf(fd);
  e.Path = PathOf(fd);
  e.Offset = offset;
  const auto* p = static_cast<const uint8_t*>(data);
  // Copied, since the caller may reuse its buffer.
  e.Bytes.assign(p, p + size);
}

void Truncate(int fd, int64_t length) {
  TraceEvent& e = Add(TraceKind::Truncate);
  e.Ino = InoOf(fd);
  e.Path = PathOf(fd);
  e.Offset = length;
}

void SyncFile(int fd) {
  TraceEvent& e = Add(TraceKind::SyncFile);
  e.Ino = InoOf(fd);
  e.Path = PathOf(fd);
  ++State().counts.FileSyncs;
}

void SyncDir(int dirFd) {
  Add(TraceKind::SyncDir).Ino = InoOf(dirFd);
  ++State().counts.DirSyncs;
}

void Rename(const std::string& from, const std::string& to) {
  TraceEvent& e = Add(TraceKind::Rename);
  e.Path = Absolute(from);
  e.To = Absolute(to);
}

void Unlink(const std::string& path) { Add(TraceKind::Unlink).Path = Absolute(path); }

}  // namespace trace_detail

}  // namespace platform
