// Record files, own files, text files, read-only mode, locks and DOS names.
// Fault injection and result codes are in file_faults.cpp, the block cache
// in file_cache.cpp, replaces and directory syncs in file_replace.cpp.
#include "platform/files.h"
#include "platform/file_layer.h"
#include "platform/file_trace.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <vector>

namespace platform {

using namespace detail;

namespace detail {

bool g_readOnly = false;

}  // namespace detail

// ---- DOS names ------------------------------------------------------------

namespace {

// lstat does not follow links, so a dangling link counts as an existing name.
bool PathExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// The descriptors whose exclusive lock is held past a change, with when it
// was taken. A closed descriptor's lock is gone with it, and its number may
// come back for another file: it leaves the list as it closes.
struct HeldLock {
  int fd;
  int64_t sinceNs;
};
std::vector<HeldLock>& HeldLocks() {
  // Allocated once and never freed, so the list is still there when file objects with static
  // lifetime are destroyed at exit and close their descriptors.
  static auto* held = new std::vector<HeldLock>;
  return *held;
}

void ForgetHeldLock(int fd) {
  auto& held = HeldLocks();
  held.erase(std::remove_if(held.begin(), held.end(), [fd](const HeldLock& h) { return h.fd == fd; }), held.end());
}

// 0, or the close's errno.
int CloseFd(int& fd) {
  // A negative descriptor is a no-op that returns 0. The caller's variable becomes -1 even when
  // close fails: Linux has released the number by then, and closing it again could hit another
  // file.
  int err = 0;
  if (fd >= 0) {
    if (!HeldLocks().empty()) ForgetHeldLock(fd);
    if (::close(fd) != 0) err = errno;
  }
  fd = -1;
  return err;
}

}  // namespace

namespace detail {

// `dir` keeps its slash, so dir + base is the name again: "a/b" gives "a/" and "b", "b" gives an
// empty dir, and "a/" gives an empty base.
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

// Writes at the descriptor's current position and goes on after a partial write. `err` is set only
// when the result is false.
bool WriteAll(int fd, const void* data, std::size_t size, int& err) {
  auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    // No progress and no errno: reported as a full disk so that the loop ends.
    if (n == 0) {
      err = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace detail

// Finds a file whatever the case of its name: an exact match wins, otherwise the directory is
// searched, so data/USERS.DAT can find data/users.dat. Only the last part is matched this way.
// Without a match the name comes back as given, which is the spelling a create then uses.
std::string ResolveFileName(const std::string& name) {
  if (name.empty() || PathExists(name)) return name;
  std::string dir, base;
  SplitName(name, dir, base);
  if (base.empty()) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  std::string found = name;
  while (dirent* entry = ::readdir(d)) {
    // The first match in directory order wins when several names differ only by case.
    if (::strcasecmp(entry->d_name, base.c_str()) == 0) {
      found = dir + entry->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// ---- record files -----------------------------------------------------------

RecFile::~RecFile() {
  // The destructor neither syncs nor reports a close error; callers that need to know their data
  // arrived use FileClose.
  DetachCache(cache_);
  CloseFd(fd_);
}

RecFile::RecFile(RecFile&& other) noexcept
    : fd_(other.fd_), recordSize_(other.recordSize_), pos_(other.pos_), cache_(other.cache_),
      name_(std::move(other.name_)) {
  // The moved-from object must give up both, or its destructor would close the descriptor now
  // owned here.
  other.fd_ = -1;
  other.cache_ = nullptr;
}

RecFile& RecFile::operator=(RecFile&& other) noexcept {
  // Moving onto itself would otherwise close the very descriptor it is meant to keep.
  if (this != &other) {
    DetachCache(cache_);
    CloseFd(fd_);
    fd_ = other.fd_;
    recordSize_ = other.recordSize_;
    pos_ = other.pos_;
    cache_ = other.cache_;
    name_ = std::move(other.name_);
    other.fd_ = -1;
    other.cache_ = nullptr;
  }
  return *this;
}

// The file `f` had before is let go before the new one is opened, so a failed open leaves `f`
// closed. Only an injected fault returns early enough to leave it as it was.
int FileOpen(RecFile& f, const std::string& name, uint16_t recordSize) {
  if (int fault = TakeFault(FileOp::Open)) return fault;
  DetachCache(f.cache_);
  CloseFd(f.fd_);
  std::string path = ResolveFileName(name);
  // A FIFO in the name's place is not waited on (a read-only open would
  // wait for a writer), and only a regular file holds records.
  int fd = ::open(path.c_str(), (g_readOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
  int err = errno;
  if (fd >= 0) {
    struct stat st{};
    const bool known = ::fstat(fd, &st) == 0;
    if (known && !S_ISREG(st.st_mode)) {
      ::close(fd);
      // A read-only open of a directory succeeds where a read-write open fails with EISDIR; this
      // gives both modes the same answer.
      if (S_ISDIR(st.st_mode)) return OsFailure(EISDIR, 5);
      return kNotRegularFile;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (fd < 0) return OsFailure(err, 5);
  f.Adopt(fd, name, recordSize, false);
  return 0;
}

// Takes ownership of `fd`. The caller must already have detached the old cache and closed the old
// descriptor, because both are overwritten here.
void RecFile::Adopt(int fd, const std::string& name, uint16_t recordSize, bool emptied) {
  fd_ = fd;
  recordSize_ = recordSize;
  pos_ = 0;
  cache_ = AttachCache(fd, name);
  // The cache may be one that was attached for this file earlier, with bytes from before it was
  // emptied.
  if (emptied && Cached(cache_)) CutCache(*cache_, 0);
  name_ = name;
}

int FileCreate(RecFile& f, const std::string& name, uint16_t recordSize) {
  if (int fault = TakeFault(FileOp::Create)) return fault;
  // Refused before the old file is closed, so in read-only mode `f` keeps what it had open.
  if (RefusedReadOnly()) return kAccessDenied;
  DetachCache(f.cache_);
  CloseFd(f.fd_);
  std::string path = ResolveFileName(name);
  CountChange();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return OsFailure(errno, 5);
  TraceCreate(fd, path);
  // Another handle on the same file may have cached what the create cut.
  f.Adopt(fd, name, recordSize, true);
  return 0;
}

namespace detail {

// The open shared by own files: only a regular file is accepted, and a symbolic link as the last
// part of the path is refused. The 0666 matters only when `flags` include O_CREAT.
int OpenOwn(const std::string& name, int flags, int& code) {
  const std::string path = ResolveFileName(name);
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // With these flags ELOOP is how a link shows itself, ENXIO a FIFO opened for writing that has
    // no reader, and EISDIR a directory opened for writing.
    code = errno == ELOOP || errno == ENXIO || errno == EISDIR ? kNotRegularFile
                                                               : OsFailure(errno, 5);
    return -1;
  }
  struct stat st{};
  // Catches what opens without an error: a directory opened for reading, a FIFO or a device.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    code = kNotRegularFile;
    return -1;
  }
  // Reads and writes of a regular file never block anyway; the flag goes so
  // that nothing later depends on it.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  code = 0;
  return fd;
}

// Creates or empties an own file: counted as one change, and emptied only
// once it is known to be a regular file. The descriptor, or -1 with `code`.
int CreateOwn(const std::string& name, int access, int& code) {
  CountChange();
  const int fd = OpenOwn(name, access | O_CREAT, code);
  if (fd < 0) return -1;
  if (::ftruncate(fd, 0) != 0) {
    // The code is made from errno before close can change it.
    code = OsFailure(errno, 5);
    ::close(fd);
    return -1;
  }
  TraceCreate(fd, ResolveFileName(name));
  return fd;
}

}  // namespace detail

// Differs from FileOpen in going through OpenOwn, so a link in the file's place is refused instead
// of followed.
int OwnFileOpen(RecFile& f, const std::string& name, uint16_t recordSize) {
  if (int fault = TakeFault(FileOp::Open)) return fault;
  DetachCache(f.cache_);
  CloseFd(f.fd_);
  int code = 0;
  const int fd = OpenOwn(name, g_readOnly ? O_RDONLY : O_RDWR, code);
  if (fd < 0) return code;
  f.Adopt(fd, name, recordSize, false);
  return 0;
}

int OwnFileCreate(RecFile& f, const std::string& name, uint16_t recordSize) {
  if (int fault = TakeFault(FileOp::Create)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  DetachCache(f.cache_);
  CloseFd(f.fd_);
  int code = 0;
  const int fd = CreateOwn(name, O_RDWR, code);
  if (fd < 0) return code;
  f.Adopt(fd, name, recordSize, true);
  return 0;
}

// Only the stored position moves; the descriptor is not touched and a place past the end is
// accepted. Records count from 0, so record 3 of 128 bytes starts at 384.
int FileSeek(RecFile& f, int32_t recordNo) {
  if (int fault = TakeFault(FileOp::Seek)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (recordNo < 0) return 1;
  // Widened before multiplying: record 2000000 of 2000 bytes starts at 4000000000, beyond 32
  // signed bits.
  f.pos_ = static_cast<int64_t>(recordNo) * f.recordSize_;
  return 0;
}

int FileRead(RecFile& f, void* record) {
  if (int fault = TakeFault(FileOp::Read)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  return ReadAtPosition(f.fd_, f.cache_, f.pos_, record, f.recordSize_);
}

// Saves a copy where it can: `bytes` ends up pointing either into the cache or at `record`, filled
// by a normal read. `readFailed` tells the caller which half failed, and stays false when the seek
// did.
int FileViewRecord(RecFile& f, int32_t recordNo, void* record, const uint8_t*& bytes,
                   bool& readFailed) {
  readFailed = false;
  if (int code = FileSeek(f, recordNo)) return code;
  // Set ahead so that the early returns below report a failed read.
  readFailed = true;
  if (int fault = TakeFault(FileOp::Read)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (const uint8_t* at = LoadedBytes(f.cache_, f.pos_, f.recordSize_)) {
    // A cache hit bypasses the read, so the position is moved here.
    f.pos_ += f.recordSize_;
    bytes = at;
    readFailed = false;
    return 0;
  }
  bytes = static_cast<const uint8_t*>(record);
  const int code = ReadAtPosition(f.fd_, f.cache_, f.pos_, record, f.recordSize_);
  readFailed = code != 0;
  return code;
}

// The shortest path to a record. nullptr is not an error: it means the caller must go through
// FileViewRecord, which does the checks and the reading.
const uint8_t* FileHeldRecord(RecFile& f, int32_t recordNo, bool& mapped) {
  // An armed fault counts every operation: those take FileViewRecord.
  if (g_faults != nullptr && g_faults->any) return nullptr;
  // Only the bytes of the cache's view: the rest take the full path.
  if (f.cache_ == nullptr || recordNo < 0) return nullptr;
  const CacheView& v = f.cache_->view;
  const int64_t at = static_cast<int64_t>(recordNo) * f.recordSize_;
  // The whole record must lie in the view: with 1000 bytes held and records of 128, record 6 ends
  // at 896 and is served, record 7 would end at 1024 and is not.
  if (at + f.recordSize_ > v.bytes) return nullptr;
  // Leaves the position behind the record, as a read would.
  f.pos_ = at + f.recordSize_;
  mapped = v.mapped;
  return v.base + at;
}

int FileReadRecord(RecFile& f, int32_t recordNo, void* record, bool& readFailed) {
  const uint8_t* bytes = nullptr;
  const int code = FileViewRecord(f, recordNo, record, bytes, readFailed);
  // When the read went straight into `record` the two pointers are equal and there is nothing to
  // copy.
  if (code == 0 && bytes != record) std::memcpy(record, bytes, f.RecordSize());
  return code;
}

// Takes no fault, moves no position and reads nothing from disk; nullptr when the bytes are not
// loaded.
const uint8_t* FileCachedBytes(const RecFile& f, int64_t offset, std::size_t size) {
  return LoadedBytes(f.cache_, offset, size);
}

int FileWrite(RecFile& f, const void* record) {
  if (int fault = TakeFault(FileOp::Write)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  if (f.fd_ < 0) return kNotOpen;
  if (int code = WriteThrough(f.fd_, f.cache_, f.pos_, record, f.recordSize_)) return code;
  // The position moves only after success, so a failed write can be repeated at the same record.
  f.pos_ += f.recordSize_;
  return 0;
}

int FileLength(RecFile& f, int64_t& bytes) {
  if (int fault = TakeFault(FileOp::Length)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  // With a usable cache or an overlay the length is the cache's own, and no system call is made.
  if (Cached(f.cache_) || (f.cache_ != nullptr && f.cache_->overlay != nullptr)) {
    bytes = f.cache_->size;
    return 0;
  }
  struct stat st{};
  if (::fstat(f.fd_, &st) != 0) return OsFailure(errno, 6);
  bytes = st.st_size;
  return 0;
}

// At the end means that less than one whole record is left. With 1000 bytes and records of 128,
// position 768 leaves 232 and is not the end, position 896 leaves 104 and is. A position past the
// end gives a negative rest and so counts as the end too.
int FileEof(RecFile& f, bool& atEnd) {
  if (f.fd_ < 0) return kNotOpen;
  int64_t length = 0;
  if (Cached(f.cache_) || (f.cache_ != nullptr && f.cache_->overlay != nullptr)) {
    length = f.cache_->size;
  } else {
    struct stat st{};
    if (::fstat(f.fd_, &st) != 0) return OsFailure(errno, 6);
    length = st.st_size;
  }
  atEnd = length - f.pos_ < static_cast<int64_t>(f.recordSize_);
  return 0;
}

namespace {

// Shared by FileClose and FileSync. A file that cannot be synced or lies on a read-only file
// system is no failure.
int SyncFd(int fd) {
  if (int err = TakeOsFault(FileOp::Sync)) return OsFailure(err, kShortWrite);
  TraceSyncFile(fd);
  // The bytes and the length, which is all a reader needs: the times
  // would cost the file system a commit of its own at every flush.
  if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) return OsFailure(errno, kShortWrite);
  return 0;
}

}  // namespace

// Synced first, so that a late write error is reported while the caller can still act on it. An
// injected close fault returns before anything is done and leaves the file open.
int FileClose(RecFile& f) {
  if (int fault = TakeFault(FileOp::Close)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  int code = g_readOnly ? 0 : SyncFd(f.fd_);
  // The descriptor is closed even after a failed sync, and the sync's error is then the one
  // returned.
  if (int err = CloseFd(f.fd_); err != 0 && code == 0) code = OsFailure(err, kShortWrite);
  DetachCache(f.cache_);
  return code;
}

int FileSync(RecFile& f) {
  if (int fault = TakeFault(FileOp::Sync)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  return SyncFd(f.fd_);
}

// Cuts the file or, for a length beyond its end, extends it with zero bytes. The position is not
// moved, so it may lie past the new end.
int FileTruncate(RecFile& f, int64_t bytes) {
  if (int fault = TakeFault(FileOp::Truncate)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (bytes < 0) return 1;
  if (RefusedReadOnly()) return kAccessDenied;
  CountChange();
  if (int err = TakeOsFault(FileOp::Truncate)) return OsFailure(err, kShortWrite);
  TraceTruncate(f.fd_, bytes);
  if (::ftruncate(f.fd_, static_cast<off_t>(bytes)) != 0) {
    int err = errno;
    // After a failed cut the cache's idea of the file may be wrong, so it is forgotten. errno was
    // saved first, since this call may change it.
    if (Cached(f.cache_)) ForgetCache(*f.cache_, f.fd_);
    return OsFailure(err, kShortWrite);
  }
  // The cache follows only once the file itself has the new length.
  if (Cached(f.cache_)) CutCache(*f.cache_, bytes);
  return 0;
}

// Reads at a given offset without using or moving the record position.
int FileReadAt(RecFile& f, int64_t offset, void* data, std::size_t size) {
  if (int fault = TakeFault(FileOp::Read)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (offset < 0) return 1;
  int err = 0;
  int64_t got = ReadThrough(f.fd_, f.cache_, offset, data, size, err);
  if (got < 0) {
    OsFailure(err, kShortRead);
    // The result is chosen here and not taken from OsFailure: 6 for a bad handle, kShortRead for
    // any other error.
    return err == EBADF ? 6 : kShortRead;
  }
  // Fewer bytes than asked for is a failure even when the system reported no error, as at the end
  // of the file.
  return got == static_cast<int64_t>(size) ? 0 : kShortRead;
}

namespace {

// The checks common to both positioned writes, which differ only in the `byCall` they pass on. The
// record position is not involved.
int WriteAt(int fd, FileCache* cache, int64_t offset, const void* data, std::size_t size, bool byCall) {
  if (int fault = TakeFault(FileOp::Write)) return fault;
  if (fd < 0) return kNotOpen;
  if (RefusedReadOnly()) return kAccessDenied;
  if (offset < 0) return 1;
  return WriteThrough(fd, cache, offset, data, size, byCall);
}

}  // namespace

int FileWriteAt(RecFile& f, int64_t offset, const void* data, std::size_t size) {
  return WriteAt(f.fd_, f.cache_, offset, data, size, false);
}

int FileWriteAtByCall(RecFile& f, int64_t offset, const void* data, std::size_t size) {
  return WriteAt(f.fd_, f.cache_, offset, data, size, true);
}

void FilePrefetch(const RecFile& f, int64_t offset, std::size_t size) {
  const uint8_t* bytes = LoadedBytes(f.cache_, offset, size);
  // A hint only: bytes that are not all loaded are left alone, and nothing is read from disk for
  // them.
  if (bytes == nullptr) return;
  // Every line at once: their fetches overlap instead of following each other.
  constexpr int64_t kLine = 64;
  // The address of the file's first byte, so that the loop can count in file offsets.
  const uint8_t* base = bytes - offset;
  const int64_t end = offset + static_cast<int64_t>(size);
  // Starts at the line holding the first byte: offset 100 and size 60 touch the lines at 64 and
  // 128, and stop before 160.
  for (int64_t at = offset & ~(kLine - 1); at < end; at += kLine) {
    __builtin_prefetch(base + at);
    // A prefetch has no effect the optimiser must keep: without this, a
    // whole-program build finds the function does nothing and drops its calls.
    asm volatile("" : : "r"(base + at));
  }
}

const uint8_t* FileHintBase(const RecFile& f, int64_t& size) {
  // The cache's view: the bytes it holds from the file's start.
  size = f.cache_ != nullptr ? f.cache_->view.bytes : 0;
  // The pointer is offered only together with a size above 0, so callers can test either.
  return size != 0 ? f.cache_->view.base : nullptr;
}

int FileErase(const std::string& name) {
  if (int fault = TakeFault(FileOp::Erase)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  std::string path = ResolveFileName(name);
  CountChange();
  TraceUnlink(path);
  // Done while the name still leads to the file.
  ForgetKeptMap(path);
  // unlink removes the name itself, so erasing a link leaves its target in place.
  if (::unlink(path.c_str()) != 0) return OsFailure(errno, 5);
  return 0;
}

// Both names are resolved without regard to case, so a target that differs from an existing file
// only by case counts as taken.
int FileRename(const std::string& from, const std::string& to) {
  if (int fault = TakeFault(FileOp::Rename)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  std::string source = ResolveFileName(from);
  struct stat src{};
  // lstat, so that a link is renamed as a link, even a dangling one.
  if (::lstat(source.c_str(), &src) != 0) return DosCode(errno, 2);
  std::string target = ResolveFileName(to);
  struct stat dst{};
  if (::lstat(target.c_str(), &dst) == 0) {
    // DOS never renames onto another file; a name that finds the source
    // itself is a change of case alone, made by renaming to the exact name.
    if (dst.st_dev != src.st_dev || dst.st_ino != src.st_ino) return 5;
    // Renaming a.txt to A.TXT resolves the target back to a.txt, the source itself. Keeping that
    // spelling would rename the file to its own name and change nothing, so the name as given is
    // used.
    target = to;
  }
  CountChange();
  if (int err = TakeOsFault(FileOp::Rename)) return OsFailure(err, 5);
  TraceRename(source, target);
  if (::rename(source.c_str(), target.c_str()) != 0) return OsFailure(errno, 5);
  return 0;
}

// Asks whether the name is in use by anything, so a directory or a dangling link counts;
// FileExists says no to both.
bool NameTaken(const std::string& name) {
  struct stat st{};
  return ::lstat(ResolveFileName(name).c_str(), &st) == 0;
}

// Answers by opening, so a file that may not be read counts as absent. Links are followed.
bool FileExists(const std::string& name) {
  std::string path = ResolveFileName(name);
  // A FIFO in the name's place is not waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  // Anything but a directory passes, so a device or FIFO that can be opened counts as existing.
  bool regular = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return regular;
}

// ---- text files -------------------------------------------------------------

TextFile::~TextFile() { CloseFd(fd_); }

int TextFileCreate(TextFile& f, const std::string& name) {
  if (int fault = TakeFault(FileOp::Create)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  // Any file `f` still had is closed without reporting an error; TextFileClose is the call that
  // reports it.
  CloseFd(f.fd_);
  int code = 0;
  const int fd = CreateOwn(name, O_WRONLY, code);
  if (fd < 0) return code;
  f.fd_ = fd;
  return 0;
}

int TextFileWriteLine(TextFile& f, const std::string& line) {
  if (int fault = TakeFault(FileOp::Write)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  // Text and line end go out as one buffer, so that a single write normally carries both: "ab"
  // becomes 4 bytes.
  std::string withEnd = line + "\r\n";
  CountChange();
  int err = TakeOsFault(FileOp::Write);
  // Text files keep no position of their own; -1 lets the trace ask the descriptor for it.
  if (err == 0) TraceWrite(f.fd_, -1, withEnd.data(), withEnd.size());
  if (err == 0 && WriteAll(f.fd_, withEnd.data(), withEnd.size(), err)) return 0;
  return OsFailure(err, kShortWrite);
  return 0;
}

int TextFileClose(TextFile& f) {
  if (int fault = TakeFault(FileOp::Close)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  int code = 0;
  if (::close(f.fd_) != 0) code = OsFailure(errno, kShortWrite);
  // Cleared even after a failed close, so that the destructor does not close the number again.
  f.fd_ = -1;
  return code;
}

// ---- reading without writing, locks ----------------------------------------

void SetFilesReadOnly(bool on) { g_readOnly = on; }
bool FilesReadOnly() { return g_readOnly; }

namespace {

// Waits for as long as another holder conflicts, unless `how` says otherwise; a signal during the
// wait only starts it again.
int Flock(int fd, int how) {
  if (fd < 0) return kNotOpen;
  while (::flock(fd, how) != 0) {
    if (errno == EINTR) continue;
    return OsFailure(errno, 5);
  }
  return 0;
}

// A clock that setting the system time does not move, so the age of a lock cannot jump or turn
// negative.
int64_t MonotonicNs() {
  struct timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace

int FileLockShared(RecFile& f) { return Flock(f.fd_, LOCK_SH); }
void FileUnlock(RecFile& f) {
  // Taken off the list first, so that a later FileHoldExclusive locks again instead of believing
  // the lock is still held.
  if (!HeldLocks().empty()) ForgetHeldLock(f.fd_);
  Flock(f.fd_, LOCK_UN);
}

// Takes the lock once and keeps it over further calls. A repeated call returns at once and leaves
// `sinceNs` alone, so the age counts from the first taking and steady use does not renew it.
int FileHoldExclusive(RecFile& f) {
  for (const HeldLock& h : HeldLocks())
    if (h.fd == f.fd_) return 0;
  // Listed below only after the lock was granted; a failed attempt leaves no entry behind.
  if (int code = Flock(f.fd_, LOCK_EX)) return code;
  HeldLocks().push_back({f.fd_, MonotonicNs()});
  return 0;
}

// Does nothing for a file whose lock is not on the list.
void FileLetGoIfHeldLong(RecFile& f) {
  for (const HeldLock& h : HeldLocks())
    if (h.fd == f.fd_) {
      // The limit is in milliseconds and the clock in nanoseconds, hence the factor of 1000000.
      if (MonotonicNs() - h.sinceNs >= int64_t{kLockHeldMs} * 1000000) FileUnlock(f);
      // The loop must end here: FileUnlock erases from the list being walked, which makes its
      // iterators invalid.
      return;
    }
}

// Unlocks through Flock and clears the list afterwards, because FileUnlock would change it during
// the walk. The files stay open.
void LetGoOfHeldLocks() {
  for (const HeldLock& h : HeldLocks()) Flock(h.fd, LOCK_UN);
  HeldLocks().clear();
}

}  // namespace platform
