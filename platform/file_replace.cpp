// Replaces of whole files, whole-file reads, directory syncs and the
// following of links.
#include "platform/file_layer.h"
#include "platform/file_trace.h"

#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>

namespace platform {

using namespace detail;

namespace {

// Fills `content` from the file's start: 0, or kShortRead when the file
// gave fewer bytes.
int ReadAllInto(int fd, std::vector<uint8_t>& content) {
  // Reading by offset leaves the descriptor's own position alone, and a partial read goes on where
  // it stopped: of 10000 bytes, if the first call gives 4096, the next asks for 5904 at offset
  // 4096.
  std::size_t got = 0;
  while (got < content.size()) {
    ssize_t n = ::pread(fd, content.data() + got, content.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    // End of file and a real error both end here. `content` keeps its full size, with the part
    // past `got` as the caller's resize left it.
    if (n <= 0) return kShortRead;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}


// The mask can only be read by setting it, and it belongs to the whole process, so it is put back
// at once.
mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Each hop looks at one path, so a chain of 39 links still reaches its file; a 40th link uses up
// the loop and counts as a loop of links.
constexpr int kMaxLinkHops = 40;

// The file a path finally leads to: symbolic links followed one by one (a
// relative link counts from the link's own directory), so that a dangling
// link still names where its file belongs. Empty for a loop of links.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st{};
    // A name that lstat cannot find ends the walk just as a plain file does, which is how a
    // dangling link yields its destination.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) return path;
    std::string link(buf, static_cast<std::size_t>(n));
    if (link.empty() || link[0] != '/') {
      std::string dir, base;
      SplitName(path, dir, base);
      // With /a/b/cur linked to ../x/f this gives /a/b/../x/f; the ".." is left for the kernel to
      // resolve.
      link = dir + link;
    }
    path = link;
  }
  return {};
}

int SyncDirectoryOf(const std::string& path) { return SyncDirectory(DirectoryOf(path)); }

// A directory that takes no new entry, while its files may still be written.
bool DirectoryRefuses(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Opens without O_CREAT or O_TRUNC, so the question is answered by the kernel's own permission
// check and the file stays unchanged.
bool CanWriteInPlace(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

// The second half of the fallback chosen in PrepareReplace. It writes through the existing file,
// so inode, owner and mode stay as they are and the directory needs no new entry.
int WriteInPlace(PreparedReplace& prepared) {
  const std::vector<uint8_t>& content = prepared.Content;
  int fd = ::open(prepared.Target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return OsFailure(errno, 5);
  int err = 0;
  CountChange();
  bool ok = true;
  if (int injected = TakeOsFault(FileOp::ReplaceWrite)) {
    ok = false, err = injected;
  } else {
    TraceWrite(fd, 0, content.data(), content.size());
    std::size_t done = 0;
    while (ok && done < content.size()) {
      ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      // A write that takes no bytes sets no errno, so ENOSPC stands in for it; going round again
      // could loop forever.
      if (n <= 0) ok = false, err = n < 0 ? errno : ENOSPC;
      else done += static_cast<std::size_t>(n);
    }
  }
  // The cut counts as a change of its own: an in-place replace whose write succeeds counts two.
  if (ok) CountChange();
  if (ok) TraceTruncate(fd, static_cast<int64_t>(content.size()));
  // Without the cut a shorter content would keep the old tail: 60 new bytes over a 100-byte file
  // leave bytes 60 to 99 to remove here.
  if (ok && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) ok = false, err = errno;
  if (ok) TraceSyncFile(fd);
  // EINVAL means this kind of file cannot be synced, which is not a failed write.
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false, err = errno;
  // A close error is reported only when nothing failed before it, so the first cause is the one
  // returned.
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  // The request is spent whether or not the write worked: a second commit finds neither InPlace
  // nor a temporary name and returns kNotOpen.
  prepared.InPlace = false;
  prepared.Content.clear();
  prepared.Content.shrink_to_fit();
  return ok ? 0 : OsFailure(err, kShortWrite);
}

}  // namespace

// A failed prepare has already removed its temporary file, so there is nothing to discard on the
// early return.
int ReplaceFile(const std::string& name, const std::vector<uint8_t>& content) {
  PreparedReplace prepared;
  if (int code = PrepareReplace(name, content, prepared)) return code;
  return CommitReplace(prepared);
}

// Does the slow part, and most of what can fail, before the target is touched: the content is
// written and synced under a temporary name, and CommitReplace only has to rename. After a 0 the
// caller must commit or discard, or the temporary file stays behind.
int PrepareReplace(const std::string& name, const std::vector<uint8_t>& content,
                   PreparedReplace& prepared) {
  if (int fault = TakeFault(FileOp::Replace)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  std::string path = FollowLinks(ResolveFileName(name));
  if (path.empty()) return OsFailure(ELOOP, 3);
  std::string dir, base;
  SplitName(path, dir, base);
  // A path that ends in a slash has no file name to replace.
  if (base.empty()) return 3;

  struct stat old{};
  bool hadOld = ::stat(path.c_str(), &old) == 0;
  // mkstemp creates its file for the owner alone, so the mode is worked out here and set later:
  // the old file's permission bits, or for a new file 0666 less the umask, such as 0644 under a
  // umask of 022.
  mode_t mode = hadOld ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());

  // The temporary file sits beside the target because rename cannot cross file systems. For /d/cfg
  // the template is /d/.cfg.XXXXXX, and mkstemp writes the final letters into `temp` itself.
  std::string temp = dir + "." + base + ".XXXXXX";
  CountChange();
  int fd = -1;
  int err = TakeOsFault(FileOp::ReplaceTemp);
  if (err == 0) {
    fd = ::mkstemp(temp.data());
    err = fd < 0 ? errno : 0;
  }
  if (fd >= 0) TraceCreate(fd, temp);
  if (fd < 0) {
    // Only a directory that refuses new entries leads to the in-place way, and only for an
    // existing regular file that can be opened for writing. Other errors, such as a full disk, are
    // returned.
    if (hadOld && S_ISREG(old.st_mode) && DirectoryRefuses(err) && CanWriteInPlace(path)) {
      prepared.Target = path;
      prepared.Temp.clear();
      prepared.InPlace = true;
      // Nothing has been written yet, so the bytes are copied: the commit may come after the
      // caller's vector has changed.
      prepared.Content = content;
      return 0;
    }
    return OsFailure(err, 5);
  }

  bool ok = true;
  if (int injected = TakeOsFault(FileOp::ReplaceWrite)) ok = false, err = injected;
  if (ok) TraceWrite(fd, 0, content.data(), content.size());
  if (ok) ok = WriteAll(fd, content.data(), content.size(), err);
  // Set before the sync, so that the mode is flushed together with the bytes.
  if (ok && ::fchmod(fd, mode) != 0) ok = false, err = errno;
  // Keeping the owner is only possible for root; anyone else makes files of
  // their own, as any editor saving a file does.
  if (ok && hadOld && ::geteuid() == 0) (void)!::fchown(fd, old.st_uid, old.st_gid);
  if (ok) TraceSyncFile(fd);
  // The bytes must be on disk before the rename; otherwise a crash could leave the target's name
  // on a file without its content.
  if (ok && ::fsync(fd) != 0) ok = false, err = errno;
  // The new file takes over the old one's lock before it is in place, so
  // that no other program finds it unlocked in between.
  const int lockFd = ok && hadOld ? CarryFileLock(old.st_dev, old.st_ino, fd) : -1;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  // The target has not been touched so far, so undoing means only dropping the carried lock and
  // removing the temporary file.
  if (!ok) {
    if (lockFd >= 0) DropCarriedFileLock(lockFd);
    TraceUnlink(temp);
    ::unlink(temp.c_str());
    return OsFailure(err, kShortWrite);
  }
  // `prepared` is filled in only on success; a failed prepare leaves it as the caller passed it.
  prepared.Target = path;
  prepared.Temp = temp;
  prepared.InPlace = false;
  prepared.LockFd = lockFd;
  return 0;
}

// With `partOfChange` the caller takes over two duties: a failed rename leaves the temporary file
// for it to retry or discard, and a successful one leaves the directory sync to it.
int CommitReplace(PreparedReplace& prepared, bool partOfChange) {
  if (prepared.InPlace) return WriteInPlace(prepared);
  // Nothing was prepared, or it was committed or discarded already.
  if (prepared.Temp.empty()) return kNotOpen;
  CountChange();
  int err = TakeOsFault(FileOp::Rename);
  if (err == 0) TraceRename(prepared.Temp, prepared.Target);
  // Done before the rename, while the name still leads to the old file.
  if (err == 0) ForgetKeptMap(prepared.Target);
  // rename swaps the name in one step: another program opening the target gets the whole old file
  // or the whole new one.
  if (err == 0 && ::rename(prepared.Temp.c_str(), prepared.Target.c_str()) != 0) err = errno;
  if (err != 0) {
    if (!partOfChange) DiscardReplace(prepared);
    return OsFailure(err, kShortWrite);
  }
  // The temporary name is gone now; clearing it, and LockFd below, keeps a later DiscardReplace
  // from undoing a finished replace.
  prepared.Temp.clear();
  if (prepared.LockFd >= 0) FileLockMoved(prepared.LockFd);
  prepared.LockFd = -1;
  // The rename itself must survive a crash too.
  return partOfChange ? 0 : SyncDirectory(DirectoryOf(prepared.Target));
}

// Each field is reset as it is released, so a second call, or one after a successful commit, finds
// nothing left to do.
void DiscardReplace(PreparedReplace& prepared) {
  prepared.InPlace = false;
  prepared.Content.clear();
  if (prepared.LockFd >= 0) DropCarriedFileLock(prepared.LockFd);
  prepared.LockFd = -1;
  if (prepared.Temp.empty()) return;
  TraceUnlink(prepared.Temp);
  ::unlink(prepared.Temp.c_str());
  prepared.Temp.clear();
}

// The result keeps its trailing slash and is empty for a bare name, which SyncDirectory takes as
// the current directory.
std::string DirectoryOf(const std::string& path) {
  std::string dir, base;
  SplitName(path, dir, base);
  return dir;
}

// Creates and renames change the directory, not the file, so they survive a crash only once the
// directory itself is synced.
int SyncDirectory(const std::string& dir) {
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return OsFailure(errno, 3);
  int code = 0;
  TraceSyncDir(dirFd);
  // An injected error replaces the real sync. From the real one, EINVAL and EROFS count as
  // success: such a file system cannot sync a directory or has no changes to flush.
  if (int err = TakeOsFault(FileOp::Sync)) code = OsFailure(err, kShortWrite);
  else if (::fsync(dirFd) != 0 && errno != EINVAL && errno != EROFS) code = OsFailure(errno, kShortWrite);
  ::close(dirFd);
  return code;
}

// Looks at the name itself, so a link is reported as a link even when it dangles. Any lstat
// failure, such as a directory that may not be searched, counts as missing.
NameKind KindOfName(const std::string& name) {
  struct stat st{};
  if (::lstat(ResolveFileName(name).c_str(), &st) != 0) return NameKind::kMissing;
  if (S_ISREG(st.st_mode)) return NameKind::kRegular;
  return S_ISLNK(st.st_mode) ? NameKind::kLink : NameKind::kOther;
}

std::string FinalTarget(const std::string& name) { return FollowLinks(ResolveFileName(name)); }

// Prepare and commit in one, with differences: links are not followed, the old file's mode, owner
// and lock are not carried over, and the directory is not synced. A caller that needs the new name
// to be durable calls SyncDirectoryOfFile afterwards.
int ReplaceOwnFile(const std::string& name, const std::vector<uint8_t>& content) {
  if (int fault = TakeFault(FileOp::Replace)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  const std::string path = ResolveFileName(name);
  std::string dir, base;
  SplitName(path, dir, base);
  std::string temp = dir + "." + base + ".XXXXXX";
  CountChange();
  int err = TakeOsFault(FileOp::ReplaceTemp);
  int fd = -1;
  if (err == 0) {
    fd = ::mkstemp(temp.data());
    err = fd < 0 ? errno : 0;
  }
  if (fd < 0) return OsFailure(err, 5);
  TraceCreate(fd, temp);
  bool ok = true;
  if (int injected = TakeOsFault(FileOp::ReplaceWrite)) ok = false, err = injected;
  if (ok) TraceWrite(fd, 0, content.data(), content.size());
  if (ok) ok = WriteAll(fd, content.data(), content.size(), err);
  if (ok && ::fchmod(fd, 0666 & ~CurrentUmask()) != 0) ok = false, err = errno;
  if (ok) TraceSyncFile(fd);
  if (ok && ::fsync(fd) != 0) ok = false, err = errno;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  // Counted even when the write failed, so a call that got its temporary file counts two changes.
  CountChange();
  if (ok) {
    if (int injected = TakeOsFault(FileOp::Rename)) ok = false, err = injected;
    if (ok) TraceRename(temp, path);
    if (ok) ForgetKeptMap(path);
    // rename acts on the name, so a symbolic link standing there is itself replaced and the file
    // it led to stays unchanged.
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  }
  if (!ok) {
    TraceUnlink(temp);
    ::unlink(temp.c_str());
    return OsFailure(err, kShortWrite);
  }
  return 0;
}

int ReadWholeOwnFile(const std::string& name, int64_t limit, std::vector<uint8_t>& content) {
  content.clear();
  if (int fault = TakeFault(FileOp::Open)) return fault;
  int code = 0;
  const int fd = OpenOwn(name, O_RDONLY, code);
  if (fd < 0) return code;
  struct stat st{};
  // The size is checked before any memory is taken; a file of exactly `limit` bytes is still read.
  if (::fstat(fd, &st) != 0 || st.st_size > limit) {
    ::close(fd);
    return kNotEnoughMemory;
  }
  content.resize(static_cast<std::size_t>(st.st_size));
  // A file that shrank since fstat gives kShortRead.
  code = ReadAllInto(fd, content);
  ::close(fd);
  return code;
}

// Reads until the end instead of trusting the size, since devices and the files under /proc may
// report 0 while still giving bytes. `content` is left alone when the open fails.
int ReadWholeFile(const std::string& name, std::vector<uint8_t>& content) {
  if (int fault = TakeFault(FileOp::Open)) return fault;
  std::string path = ResolveFileName(name);
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OsFailure(errno, 5);
  if (int fault = TakeFault(FileOp::Read)) {
    ::close(fd);
    return fault;
  }
  content.clear();
  struct stat st{};
  // The limit is tested for regular files only, whose reported size can be relied on to describe
  // their bytes.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kWholeFileLimit) {
    ::close(fd);
    return kNotEnoughMemory;
  }
  uint8_t chunk[4096];
  int code = 0;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A directory opens for reading without error and fails only at the first read, so it gets
      // code 5 here, the fallback code of a failed open. Bytes read before an error stay in
      // `content`.
      code = errno == EISDIR ? 5 : kShortRead;
      break;
    }
    if (n == 0) break;
    content.insert(content.end(), chunk, chunk + n);
  }
  ::close(fd);
  return code;
}

// `length` is the whole file's size, whatever part is read: with a limit of 512, a 2000-byte file
// gives 512 bytes and a length of 2000.
int ReadFileStart(const std::string& name, int64_t limit, std::vector<uint8_t>& content,
                  int64_t& length) {
  content.clear();
  length = 0;
  if (int fault = TakeFault(FileOp::Open)) return fault;
  std::string path = ResolveFileName(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OsFailure(errno, 5);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // `st` starts zeroed, so after a failed fstat it is not a directory and errno is used. The
    // value is saved before close can change it.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return OsFailure(err, 5);
  }
  length = static_cast<int64_t>(st.st_size);
  if (int fault = TakeFault(FileOp::Read)) {
    ::close(fd);
    return fault;
  }
  // The smaller of limit and length, and never below zero: a 300-byte file under a limit of 512
  // gives 300 bytes, a negative limit gives none.
  content.resize(static_cast<std::size_t>(std::max<int64_t>(0, std::min(limit, length))));
  const int code = ReadAllInto(fd, content);
  ::close(fd);
  return code;
}

int SyncDirectoryOfFile(const std::string& name) {
  // In read-only mode no name was changed, so there is nothing to flush and the call succeeds.
  if (RefusedReadOnly()) return 0;
  return SyncDirectoryOf(ResolveFileName(name));
}

}  // namespace platform
