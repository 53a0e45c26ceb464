#include "platform/dir_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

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
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    if (!(in >> number >> kind)) continue;
    if (kind == "->") {  // a waiter, listed under the holder
      if (!(in >> kind)) continue;
    }
    if (kind != "FLOCK" || !(in >> mode >> access >> pid >> file)) continue;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
    if (makedev(major, minor) == dev && inode == ino && pid > 0) return pid;
  }
  return 0;
}

}  // namespace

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

}  // namespace platform
