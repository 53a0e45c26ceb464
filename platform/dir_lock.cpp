#include "platform/dir_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace platform {

namespace {

int g_heldHere = 0;  // locks this process holds: its own lock is no other's

int ErrnoCode(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case ENOMEM: return kNotEnoughMemory;
    default: return kAccessDenied;
  }
}

// The pid of the process holding a flock on the file (dev, ino), from the
// kernel's table of locks; 0 when it is not listed. A line reads
// "1: FLOCK  ADVISORY  WRITE 4242 08:01:123456 0 EOF", the device as hex
// major:minor.
long FlockHolder(dev_t dev, ino_t ino) {
  // Read through stdio, not a stream: a stream would bring the whole locale
  // machinery into the editor for a line it reads once, if ever.
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  long holder = 0;
  char line[256];
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16];
    int used = 0;
    const char* rest = line;
    if (std::sscanf(rest, "%*s %15s%n", kind, &used) != 1) continue;
    rest += used;
    if (std::strcmp(kind, "->") == 0) {  // a waiter, listed under the holder
      if (std::sscanf(rest, " %15s%n", kind, &used) != 1) continue;
      rest += used;
    }
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::strcmp(kind, "FLOCK") != 0 ||
        std::sscanf(rest, " %*s %*s %ld %x:%x:%lu", &pid, &major, &minor, &inode) != 4)
      continue;
    if (makedev(major, minor) == dev && inode == ino && pid > 0) holder = pid;
  }
  std::fclose(locks);
  return holder;
}

// One byte far past anything the files hold, so that the lock never meets a
// lock another program takes on their data.
constexpr off_t kLockOffset = off_t{1} << 62;

struct HeldFileLock {
  std::string name;
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;
  dev_t carriedFromDev = 0;  // a carried lock, until its replace is in place
  ino_t carriedFromIno = 0;
  bool carried = false;
};

std::vector<HeldFileLock>& FileLocks() {
  static std::vector<HeldFileLock> locks;
  return locks;
}

// 0 when the lock was taken, else errno (EAGAIN or EACCES: another holds it).
int LockFd(int fd, bool forWriting) {
  struct flock fl {};
  fl.l_type = forWriting ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockOffset;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

}  // namespace

int TakeFileLocks(const std::vector<std::string>& names, std::string& busyName) {
  busyName.clear();
  auto& locks = FileLocks();
  for (const std::string& name : names) {
    const std::string path = ResolveFileName(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;  // missing: nothing to lock yet
    if (!S_ISREG(st.st_mode)) continue;
    bool held = false;
    for (const HeldFileLock& l : locks) held = held || (l.dev == st.st_dev && l.ino == st.st_ino);
    if (held) continue;
    // A file this process may only read is locked for reading: it cannot
    // change it, and a program that can still finds the lock in its way.
    bool forWriting = true;
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      forWriting = false;
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    // A file this process can neither read nor write is one it cannot
    // change either: its own open reports it.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) continue;
    if (fd < 0) {
      busyName = name;
      return ErrnoCode(errno);
    }
    if (int err = LockFd(fd, forWriting)) {
      ::close(fd);
      busyName = name;
      return err == EAGAIN || err == EACCES ? kDirLockBusy : ErrnoCode(err);
    }
    // The entry of a file replaced since it was locked goes with the old file.
    for (auto it = locks.begin(); it != locks.end();) {
      if (it->name == name) {
        ::close(it->fd);
        it = locks.erase(it);
      } else {
        ++it;
      }
    }
    locks.push_back({name, st.st_dev, st.st_ino, fd});
  }
  return kFileOk;
}

void ReleaseFileLocks() {
  for (const HeldFileLock& l : FileLocks()) ::close(l.fd);
  FileLocks().clear();
}

int CarryFileLock(dev_t dev, ino_t ino, int fd) {
  auto& locks = FileLocks();
  for (const HeldFileLock& l : locks) {
    if (l.carried || l.dev != dev || l.ino != ino) continue;
    struct stat st {};
    const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0) return -1;
    // A fresh temporary file: nobody else can hold its lock.
    if (::fstat(lockFd, &st) != 0 || LockFd(lockFd, true) != 0) {
      ::close(lockFd);
      return -1;
    }
    HeldFileLock carried;
    carried.name = l.name;
    carried.dev = st.st_dev;
    carried.ino = st.st_ino;
    carried.fd = lockFd;
    carried.carriedFromDev = dev;
    carried.carriedFromIno = ino;
    carried.carried = true;
    locks.push_back(carried);
    return lockFd;
  }
  return -1;
}

void FileLockMoved(int lockFd) {
  auto& locks = FileLocks();
  auto carried = std::find_if(locks.begin(), locks.end(),
                              [&](const HeldFileLock& l) { return l.carried && l.fd == lockFd; });
  if (carried == locks.end()) return;
  carried->carried = false;
  const dev_t dev = carried->carriedFromDev;
  const ino_t ino = carried->carriedFromIno;
  for (auto it = locks.begin(); it != locks.end(); ++it) {
    if (!it->carried && it->fd != lockFd && it->dev == dev && it->ino == ino) {
      ::close(it->fd);
      locks.erase(it);
      return;
    }
  }
}

void DropCarriedFileLock(int lockFd) {
  auto& locks = FileLocks();
  auto carried = std::find_if(locks.begin(), locks.end(),
                              [&](const HeldFileLock& l) { return l.carried && l.fd == lockFd; });
  if (carried == locks.end()) return;
  ::close(carried->fd);
  locks.erase(carried);
}

DirLock::~DirLock() { ReleaseDirLock(*this); }

int TakeDirLock(DirLock& lock, const std::string& dir, long& holderPid) {
  holderPid = 0;
  ReleaseDirLock(lock);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoCode(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    struct stat st {};
    if (err == EWOULDBLOCK && ::fstat(fd, &st) == 0) holderPid = FlockHolder(st.st_dev, st.st_ino);
    ::close(fd);
    return err == EWOULDBLOCK ? kDirLockBusy : ErrnoCode(err);
  }
  lock.fd_ = fd;
  ++g_heldHere;
  return kFileOk;
}

void ReleaseDirLock(DirLock& lock) {
  if (lock.fd_ < 0) return;
  ::close(lock.fd_);  // closing the only descriptor drops the lock
  lock.fd_ = -1;
  --g_heldHere;
}

bool DirLockHeldElsewhere(const std::string& dir) {
  if (g_heldHere > 0) return false;
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // also drops the shared lock it may have taken
  return busy;
}

int ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return ErrnoCode(errno);
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return kFileOk;
}

bool IsOwnDirectory(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int MakeDirectory(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? kFileOk : kAccessDenied;
  if (FilesReadOnly()) return kAccessDenied;
  if (::mkdir(name.c_str(), 0777) != 0) return ErrnoCode(errno);
  return SyncDirectoryOfFile(name);
}

}  // namespace platform
