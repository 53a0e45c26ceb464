#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// ---- fault injection ------------------------------------------------------

struct ArmedFault {
  FileOp op;
  int countdown;  // operations of this kind still to pass; fails at 1
  int code;
};

struct FileFaults {
  std::vector<ArmedFault> armed;
};

FileFaults& Faults() {
  static FileFaults faults;
  return faults;
}

// Counts one operation of kind `op`; the code of a fault that fires on it, or 0.
int TakeFault(FileOp op) {
  auto& armed = Faults().armed;
  int code = 0;
  for (auto it = armed.begin(); it != armed.end();) {
    if (it->op == op && --it->countdown == 0) {
      if (code == 0) code = it->code;
      it = armed.erase(it);
    } else {
      ++it;
    }
  }
  return code;
}

// ---- crash points -----------------------------------------------------------

struct ChangeCounter {
  int64_t count = 0;
  int64_t killAt = 0;  // 0: disarmed
};

ChangeCounter& Changes() {
  static ChangeCounter changes;
  return changes;
}

// Called just before each change a file operation makes on disk.
void CountChange() {
  auto& c = Changes();
  ++c.count;
  if (c.killAt != 0 && c.count >= c.killAt) ::raise(SIGKILL);
}

// ---- result codes ---------------------------------------------------------

constexpr int kShortRead = kDiskReadError;
constexpr int kShortWrite = kDiskWriteError;
constexpr int kNotOpen = kFileNotOpen;

// errno in DOS numbering; `fallback` for what DOS has no word for.
int DosCode(int err, int fallback) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EINVAL: return 12;
    case EXDEV: return 17;
    case ENOSPC:
    case EDQUOT: return kShortWrite;
    default: return fallback;
  }
}

// ---- DOS names ------------------------------------------------------------

bool PathExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

void SplitName(const std::string& name, std::string& dir, std::string& base) {
  auto slash = name.find_last_of('/');
  if (slash == std::string::npos) {
    dir.clear();
    base = name;
  } else {
    dir = name.substr(0, slash + 1);
    base = name.substr(slash + 1);
  }
}

// Writes all of `data`, riding out interrupted and partial writes.
bool WriteAll(int fd, const void* data, std::size_t size, int& err) {
  auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) {
      err = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to `size` bytes; the number read, or -1 with `err` set.
ssize_t ReadAll(int fd, void* data, std::size_t size, int& err) {
  auto* p = static_cast<uint8_t*>(data);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, p + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

std::string ResolveFileName(const std::string& name) {
  if (name.empty() || PathExists(name)) return name;
  std::string dir, base;
  SplitName(name, dir, base);
  if (base.empty()) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  std::string found = name;
  while (dirent* entry = ::readdir(d)) {
    if (::strcasecmp(entry->d_name, base.c_str()) == 0) {
      found = dir + entry->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// ---- record files -----------------------------------------------------------

RecFile::~RecFile() { CloseFd(fd_); }

RecFile::RecFile(RecFile&& other) noexcept
    : fd_(other.fd_), recordSize_(other.recordSize_), name_(std::move(other.name_)) {
  other.fd_ = -1;
}

RecFile& RecFile::operator=(RecFile&& other) noexcept {
  if (this != &other) {
    CloseFd(fd_);
    fd_ = other.fd_;
    recordSize_ = other.recordSize_;
    name_ = std::move(other.name_);
    other.fd_ = -1;
  }
  return *this;
}

int FileOpen(RecFile& f, const std::string& name, uint16_t recordSize) {
  if (int fault = TakeFault(FileOp::Open)) return fault;
  CloseFd(f.fd_);
  std::string path = ResolveFileName(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  int err = errno;
  if (fd >= 0) {
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      err = EISDIR;
    }
  }
  if (fd < 0) return DosCode(err, 5);
  f.fd_ = fd;
  f.recordSize_ = recordSize;
  f.name_ = name;
  return 0;
}

int FileCreate(RecFile& f, const std::string& name, uint16_t recordSize) {
  if (int fault = TakeFault(FileOp::Create)) return fault;
  CloseFd(f.fd_);
  std::string path = ResolveFileName(name);
  CountChange();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return DosCode(errno, 5);
  f.fd_ = fd;
  f.recordSize_ = recordSize;
  f.name_ = name;
  return 0;
}

int FileSeek(RecFile& f, int32_t recordNo) {
  if (int fault = TakeFault(FileOp::Seek)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (recordNo < 0) return 1;
  off_t pos = static_cast<off_t>(recordNo) * f.recordSize_;
  if (::lseek(f.fd_, pos, SEEK_SET) < 0) return DosCode(errno, 1);
  return 0;
}

int FileRead(RecFile& f, void* record) {
  if (int fault = TakeFault(FileOp::Read)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  int err = 0;
  ssize_t got = ReadAll(f.fd_, record, f.recordSize_, err);
  if (got < 0) return err == EBADF ? 6 : kShortRead;
  return got == f.recordSize_ ? 0 : kShortRead;
}

int FileWrite(RecFile& f, const void* record) {
  if (int fault = TakeFault(FileOp::Write)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  CountChange();
  int err = 0;
  if (!WriteAll(f.fd_, record, f.recordSize_, err)) return DosCode(err, kShortWrite);
  return 0;
}

int FileLength(RecFile& f, int64_t& bytes) {
  if (int fault = TakeFault(FileOp::Length)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  struct stat st{};
  if (::fstat(f.fd_, &st) != 0) return DosCode(errno, 6);
  bytes = st.st_size;
  return 0;
}

int FileEof(RecFile& f, bool& atEnd) {
  if (f.fd_ < 0) return kNotOpen;
  struct stat st{};
  off_t pos = ::lseek(f.fd_, 0, SEEK_CUR);
  if (pos < 0 || ::fstat(f.fd_, &st) != 0) return DosCode(errno, 6);
  atEnd = st.st_size - pos < static_cast<off_t>(f.recordSize_);
  return 0;
}

int FileClose(RecFile& f) {
  if (int fault = TakeFault(FileOp::Close)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  int code = 0;
  if (::fsync(f.fd_) != 0 && errno != EINVAL && errno != EROFS) code = DosCode(errno, kShortWrite);
  if (::close(f.fd_) != 0 && code == 0) code = DosCode(errno, kShortWrite);
  f.fd_ = -1;
  return code;
}

int FileSync(RecFile& f) {
  if (int fault = TakeFault(FileOp::Sync)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (::fsync(f.fd_) != 0 && errno != EINVAL && errno != EROFS) return DosCode(errno, kShortWrite);
  return 0;
}

int FileTruncate(RecFile& f, int64_t bytes) {
  if (int fault = TakeFault(FileOp::Truncate)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (bytes < 0) return 1;
  CountChange();
  if (::ftruncate(f.fd_, static_cast<off_t>(bytes)) != 0) return DosCode(errno, kShortWrite);
  return 0;
}

int FileReadAt(RecFile& f, int64_t offset, void* data, std::size_t size) {
  if (int fault = TakeFault(FileOp::Read)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (offset < 0) return 1;
  auto* p = static_cast<uint8_t*>(data);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(f.fd_, p + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF ? 6 : kShortRead;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == size ? 0 : kShortRead;
}

int FileWriteAt(RecFile& f, int64_t offset, const void* data, std::size_t size) {
  if (int fault = TakeFault(FileOp::Write)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (offset < 0) return 1;
  CountChange();
  auto* p = static_cast<const uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(f.fd_, p + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosCode(errno, kShortWrite);
    }
    if (n == 0) return kShortWrite;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int FileErase(const std::string& name) {
  if (int fault = TakeFault(FileOp::Erase)) return fault;
  std::string path = ResolveFileName(name);
  CountChange();
  if (::unlink(path.c_str()) != 0) return DosCode(errno, 5);
  return 0;
}

int FileRename(const std::string& from, const std::string& to) {
  if (int fault = TakeFault(FileOp::Rename)) return fault;
  std::string source = ResolveFileName(from);
  struct stat src{};
  if (::lstat(source.c_str(), &src) != 0) return DosCode(errno, 2);
  std::string target = ResolveFileName(to);
  struct stat dst{};
  if (::lstat(target.c_str(), &dst) == 0) {
    // DOS never renames onto another file; a name that finds the source
    // itself is a change of case alone, made by renaming to the exact name.
    if (dst.st_dev != src.st_dev || dst.st_ino != src.st_ino) return 5;
    target = to;
  }
  CountChange();
  if (::rename(source.c_str(), target.c_str()) != 0) return DosCode(errno, 5);
  return 0;
}

bool FileExists(const std::string& name) {
  std::string path = ResolveFileName(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool regular = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return regular;
}

int ReplaceFile(const std::string& name, const std::vector<uint8_t>& content) {
  PreparedReplace prepared;
  if (int code = PrepareReplace(name, content, prepared)) return code;
  return CommitReplace(prepared);
}

int PrepareReplace(const std::string& name, const std::vector<uint8_t>& content,
                   PreparedReplace& prepared) {
  if (int fault = TakeFault(FileOp::Replace)) return fault;
  std::string path = ResolveFileName(name);
  std::string dir, base;
  SplitName(path, dir, base);
  if (base.empty()) return 3;

  struct stat old{};
  bool hadOld = ::stat(path.c_str(), &old) == 0;
  mode_t mode = hadOld ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());

  std::string temp = dir + "." + base + ".XXXXXX";
  CountChange();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return DosCode(errno, 5);

  int err = 0;
  bool ok = WriteAll(fd, content.data(), content.size(), err);
  if (ok && ::fchmod(fd, mode) != 0) ok = false, err = errno;
  if (ok && ::fsync(fd) != 0) ok = false, err = errno;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    return DosCode(err, kShortWrite);
  }
  prepared.Target = path;
  prepared.Temp = temp;
  return 0;
}

int CommitReplace(PreparedReplace& prepared) {
  if (prepared.Temp.empty()) return kNotOpen;
  CountChange();
  if (::rename(prepared.Temp.c_str(), prepared.Target.c_str()) != 0) {
    int err = errno;
    DiscardReplace(prepared);
    return DosCode(err, kShortWrite);
  }
  prepared.Temp.clear();
  // The rename itself must survive a crash too.
  std::string dir, base;
  SplitName(prepared.Target, dir, base);
  int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return 0;
}

void DiscardReplace(PreparedReplace& prepared) {
  if (prepared.Temp.empty()) return;
  ::unlink(prepared.Temp.c_str());
  prepared.Temp.clear();
}

int ReadWholeFile(const std::string& name, std::vector<uint8_t>& content) {
  if (int fault = TakeFault(FileOp::Open)) return fault;
  std::string path = ResolveFileName(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DosCode(errno, 5);
  if (int fault = TakeFault(FileOp::Read)) {
    ::close(fd);
    return fault;
  }
  content.clear();
  uint8_t chunk[4096];
  int code = 0;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      code = errno == EISDIR ? 5 : kShortRead;
      break;
    }
    if (n == 0) break;
    content.insert(content.end(), chunk, chunk + n);
  }
  ::close(fd);
  return code;
}

// ---- text files -------------------------------------------------------------

TextFile::~TextFile() { CloseFd(fd_); }

int TextFileCreate(TextFile& f, const std::string& name) {
  if (int fault = TakeFault(FileOp::Create)) return fault;
  CloseFd(f.fd_);
  std::string path = ResolveFileName(name);
  CountChange();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return DosCode(errno, 5);
  f.fd_ = fd;
  return 0;
}

int TextFileWriteLine(TextFile& f, const std::string& line) {
  if (int fault = TakeFault(FileOp::Write)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  std::string withEnd = line + "\r\n";
  CountChange();
  int err = 0;
  if (!WriteAll(f.fd_, withEnd.data(), withEnd.size(), err)) return DosCode(err, kShortWrite);
  return 0;
}

int TextFileClose(TextFile& f) {
  if (int fault = TakeFault(FileOp::Close)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  int code = 0;
  if (::close(f.fd_) != 0) code = DosCode(errno, kShortWrite);
  f.fd_ = -1;
  return code;
}

// ---- texts and faults -------------------------------------------------------

std::string ResultCodeText(int code) {
  switch (code) {
    case 1: return "Invalid DOS function code";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 8: return "Not enough memory";
    case 12: return "Invalid file access code";
    case 15: return "Invalid drive number";
    case 16: return "Cannot remove current directory";
    case 17: return "Cannot rename across drives";
    case 100: return "Disk read error";
    case 101: return "Disk write error";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid numeric format";
    case 200: return "Division by zero";
    case 201: return "Range check error";
    case 202: return "Stack overflow error";
    case 203: return "Heap overflow error";
    case 204: return "Invalid pointer operation";
    default: return "";
  }
}

void InjectFileFault(FileOp op, int nth, int code) {
  if (nth < 1) nth = 1;
  Faults().armed.push_back({op, nth, code});
}

void ClearFileFaults() { Faults().armed.clear(); }

void ArmKillBeforeChange(int64_t nth) {
  auto& c = Changes();
  c.killAt = nth > 0 ? c.count + nth : 0;
}

int64_t FileChangeCount() { return Changes().count; }

}  // namespace platform
