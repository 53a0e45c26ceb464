// One editor per directory: an exclusive advisory lock on the directory that
// holds the editor's files, and the directory's list of names.
//
// The lock is flock() on the directory itself, opened read-only: it needs no
// file of its own, so it works in a read-only directory too, and the kernel
// drops it whenever the process ends, however it ends. Only programs that
// take it are kept out (the editor, the files tool's writing commands);
// reading commands take no lock and run beside an editor.
//
// A folder's files may be links into other folders, so the lock of a folder
// alone would let two programs reach one file through two folders. File
// locks close that gap: an open file description lock (fcntl F_OFD_SETLK,
// never flock, which the record store takes around its commits) on one byte
// far past any data of each file, reached through any link. They are held
// until the program ends; a file replaced by ReplaceFile passes its lock to
// the new file before the new one is in place.
#pragma once

#include <sys/types.h>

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

// Takes the file lock of each of `names` that exists, through any link,
// without waiting; names already locked by this process are skipped, and a
// file replaced since it was locked is locked again. kDirLockBusy, with the
// name in `busyName`, when another program holds one (the locks taken so far
// stay); another code when a file cannot be opened for it.
int TakeFileLocks(const std::vector<std::string>& names, std::string& busyName);
// Drops every file lock.
void ReleaseFileLocks();

// For ReplaceFile: when this process holds the lock of the file (dev, ino),
// the same lock taken on `fd`'s file; the descriptor holding it, else -1.
int CarryFileLock(dev_t dev, ino_t ino, int fd);
// The replace whose temporary file holds the lock on `lockFd` is in place:
// that lock stands for the name from now on.
void FileLockMoved(int lockFd);
// The replace was discarded: its carried lock goes.
void DropCarriedFileLock(int lockFd);

// True when another process holds the lock of `dir` (an editor works
// there); false when none does, or when this process holds it.
bool DirLockHeldElsewhere(const std::string& dir);

// The names in `dir`, without "." and "..".
int ListDirectory(const std::string& dir, std::vector<std::string>& names);

// Makes the directory `name` where it is missing, its parent flushed so the
// name survives a power cut. kFileOk when it is there as a directory, never
// through a link; kAccessDenied when something else stands in the name.
int MakeDirectory(const std::string& name);
// True when `name` is a directory itself, not a link to one.
bool IsOwnDirectory(const std::string& name);

}  // namespace platform
