// One editor per directory: an exclusive advisory lock on the directory that
// holds the editor's files, and the directory's list of names.
//
// The lock is flock() on the directory itself, opened read-only: it needs no
// file of its own, so it works in a read-only directory too, and the kernel
// drops it whenever the process ends, however it ends. Only programs that
// take it are kept out (the editor, the files tool's writing commands);
// reading commands take no lock and run beside an editor.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The lock is held while a DirLock that took it lives.
class DirLock {
 public:
  DirLock() = default;
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

  bool Held() const { return fd_ >= 0; }

 private:
  friend int TakeDirLock(DirLock&, const std::string&, long&);
  friend void ReleaseDirLock(DirLock&);
  int fd_ = -1;
};

// TakeDirLock's outcome besides the file result codes (kPathNotFound, ...).
constexpr int kDirLockBusy = 33;  // DOS "lock violation"

// Takes the lock of `dir` without waiting. kDirLockBusy when another process
// holds it; `holderPid` is then that process's id, or 0 when it cannot tell.
int TakeDirLock(DirLock& lock, const std::string& dir, long& holderPid);
void ReleaseDirLock(DirLock& lock);

// True when another process holds the lock of `dir` (an editor works
// there); false when none does, or when this process holds it.
bool DirLockHeldElsewhere(const std::string& dir);

// The names in `dir`, without "." and "..".
int ListDirectory(const std::string& dir, std::vector<std::string>& names);

}  // namespace platform
