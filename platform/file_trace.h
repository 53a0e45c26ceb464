// A recorder of every change the file layer makes, for tests that rebuild
// what a disk could hold after a power cut at any moment. Switched off (the
// normal case) each hook costs one test of a flag and records nothing.
//
// Files are named by inode number (what an open handle reaches), names by
// absolute path; a write, truncate or sync also gives the path its file has
// then. A directory sync names the directory's inode. Every entry
// is recorded just before the change it stands for, except a create, which
// is recorded once the file is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class TraceKind : uint8_t {
  Create,       // Path now names file Ino (a new file, or an old one emptied)
  Write,        // Bytes at Offset of file Ino, which Path reaches
  Truncate,     // file Ino, which Path reaches, cut or extended to Offset bytes
  SyncFile,     // file Ino, which Path reaches, flushed
  SyncDir,      // directory Ino flushed: its names are durable
  Rename,       // Path renamed to To, replacing whatever To named
  Unlink,       // Path removed
  ActReturned,  // the workload's act number Act returned
};

struct TraceEvent {
  TraceKind Kind = TraceKind::Write;
  uint64_t Ino = 0;
  std::string Path, To;
  int64_t Offset = 0;
  std::vector<uint8_t> Bytes;
  int Act = 0;
};

// Flushes since the trace started (or since ResetTraceCounts).
struct TraceCounts {
  int64_t FileSyncs = 0;
  int64_t DirSyncs = 0;
};

// Starting clears the log and the counts.
void StartFileTrace();
void StopFileTrace();
const std::vector<TraceEvent>& FileTrace();
TraceCounts FileTraceCounts();
void ResetTraceCounts();
// Marks in the log that the workload's act `act` has returned.
void MarkActReturned(int act);

namespace trace_detail {
extern bool on;
void Create(int fd, const std::string& path);
void Write(int fd, int64_t offset, const void* data, std::size_t size);
void Truncate(int fd, int64_t length);
void SyncFile(int fd);
void SyncDir(int dirFd);
void Rename(const std::string& from, const std::string& to);
void Unlink(const std::string& path);
}  // namespace trace_detail

// The hooks the file layer calls. A write at offset -1 is one at the
// handle's current position (a sequential write).
inline void TraceCreate(int fd, const std::string& path) {
  if (trace_detail::on) trace_detail::Create(fd, path);
}
inline void TraceWrite(int fd, int64_t offset, const void* data, std::size_t size) {
  if (trace_detail::on) trace_detail::Write(fd, offset, data, size);
}
inline void TraceTruncate(int fd, int64_t length) {
  if (trace_detail::on) trace_detail::Truncate(fd, length);
}
inline void TraceSyncFile(int fd) {
  if (trace_detail::on) trace_detail::SyncFile(fd);
}
inline void TraceSyncDir(int dirFd) {
  if (trace_detail::on) trace_detail::SyncDir(dirFd);
}
inline void TraceRename(const std::string& from, const std::string& to) {
  if (trace_detail::on) trace_detail::Rename(from, to);
}
inline void TraceUnlink(const std::string& path) {
  if (trace_detail::on) trace_detail::Unlink(path);
}

}  // namespace platform
