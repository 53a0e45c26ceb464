// Files of the current directory, addressed by DOS-style names, with fixed
// record sizes and DOS result codes: 0 success, 2 file not found, 3 path not
// found, 4 too many open files, 5 access denied, 100 short read, 101 short
// write or disk full, 103 file not open, and so on (ResultCodeText).
//
// Names follow DOS: when a file of the exact name is missing, an existing file
// whose name matches it without regard to case is used instead.
//
// Tests can make the n-th operation of a kind fail with a chosen code
// (InjectFileFault); the failing operation then does nothing and returns it.
// They can also make the n-th system call of a kind fail with a chosen errno
// (InjectFileError), which runs the operation's real failure path.
//
// Open record files keep the blocks read from them in memory, shared by every
// handle on the same file in this process (a file of a megabyte or more is
// read through a shared mapping of it instead, so that its bytes are not
// held twice): reads are served from there, and
// writes go to the OS at once, in the order made, before the blocks are
// updated: an overwrite of bytes the file already holds is copied into a
// shared mapping of the file (no call; a killed process cannot take it
// back), a write that grows the file goes by pwrite. The program owns its
// directory (a lock keeps other writers out), so the blocks stay equal to
// the file. The blocks are dropped when the last handle on a file closes;
// all files together keep at most kFileCacheBytes. A file that another
// program cuts short under the mapping faults (SIGBUS) at the next copy
// into or out of the lost part: MappedFileAt names the file for the stop's report.
//
// Made in four files: files.cpp (record, own and text files, read-only mode,
// locks, DOS names), file_faults.cpp (fault injection, crash points, result
// codes and their texts), file_cache.cpp (the blocks, the shared mappings,
// read overlays) and file_replace.cpp (replaces, whole-file reads, directory
// syncs, links); platform/file_layer.h is what they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The DOS-style result codes the file operations return.
enum FileResult : int {
  kFileOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidAccessCode = 12,
  kDiskReadError = 100,   // also a short read
  kDiskWriteError = 101,  // also a short write or a full disk
  kFileNotOpen = 103,
  kNotRegularFile = 150,  // an own file's name holds a link, directory, FIFO or device
};

enum class FileOp {
  Open,      // FileOpen, ReadWholeFile, ReadFileStart
  Create,    // FileCreate, TextFileCreate
  Seek,      // FileSeek
  Read,      // FileRead, ReadWholeFile, ReadFileStart
  Write,     // FileWrite, TextFileWriteLine
  Length,    // FileLength
  Close,     // FileClose, TextFileClose
  Erase,     // FileErase
  Rename,    // FileRename
  Replace,   // ReplaceFile, PrepareReplace
  Sync,      // FileSync
  Truncate,  // FileTruncate
  ReplaceTemp,   // creating the temporary file of a replace
  ReplaceWrite,  // writing the content of a replace, to the temp or in place
};

constexpr std::size_t kFileCacheBytes = 32u << 20;

struct FileCache;  // the blocks kept of one open file

// An open file of fixed-size records. Closed on destruction if still open.
class RecFile {
 public:
  RecFile() = default;
  ~RecFile();
  RecFile(const RecFile&) = delete;
  RecFile& operator=(const RecFile&) = delete;
  RecFile(RecFile&& other) noexcept;
  RecFile& operator=(RecFile&& other) noexcept;

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Name() const { return name_; }  // the name as given
  uint16_t RecordSize() const { return recordSize_; }

 private:
  friend int FileOpen(RecFile&, const std::string&, uint16_t);
  friend int FileCreate(RecFile&, const std::string&, uint16_t);
  friend int OwnFileOpen(RecFile&, const std::string&, uint16_t);
  friend int OwnFileCreate(RecFile&, const std::string&, uint16_t);
  friend int FileSeek(RecFile&, int32_t);
  friend int FileRead(RecFile&, void*);
  friend int FileWrite(RecFile&, const void*);
  friend int FileLength(RecFile&, int64_t&);
  friend int FileEof(RecFile&, bool&);
  friend int FileClose(RecFile&);
  friend int FileSync(RecFile&);
  friend int FileTruncate(RecFile&, int64_t);
  friend int FileReadAt(RecFile&, int64_t, void*, std::size_t);
  friend int FileViewRecord(RecFile&, int32_t, void*, const uint8_t*&, bool&);
  friend const uint8_t* FileCachedBytes(const RecFile&, int64_t, std::size_t);
  friend const uint8_t* FileHeldRecord(RecFile&, int32_t, bool&);
  friend int FileWriteAt(RecFile&, int64_t, const void*, std::size_t);
  friend int FileWriteAtByCall(RecFile&, int64_t, const void*, std::size_t);
  friend void FilePrefetch(const RecFile&, int64_t, std::size_t);
  friend const uint8_t* FileHintBase(const RecFile&, int64_t&);
  friend int FileLockShared(RecFile&);
  friend void FileUnlock(RecFile&);
  friend int FileHoldExclusive(RecFile&);
  friend void FileLetGoIfHeldLong(RecFile&);
  // Takes an open descriptor as this handle's file; `emptied` when the open
  // cut it, so that another handle's cached bytes go too.
  void Adopt(int fd, const std::string& name, uint16_t recordSize, bool emptied);
  int fd_ = -1;
  uint16_t recordSize_ = 0;
  int64_t pos_ = 0;
  FileCache* cache_ = nullptr;
  std::string name_;
};

// Opens an existing file for reading and writing.
int FileOpen(RecFile& f, const std::string& name, uint16_t recordSize);
// FileOpen and FileCreate for the program's own files (journals, reports):
// a name is never followed as a link and only a regular file is used; a
// link, directory, FIFO or device in its place is kNotRegularFile, and
// nothing waits on it or changes.
int OwnFileOpen(RecFile& f, const std::string& name, uint16_t recordSize);
int OwnFileCreate(RecFile& f, const std::string& name, uint16_t recordSize);
// Creates a file, or empties an existing one, for reading and writing.
int FileCreate(RecFile& f, const std::string& name, uint16_t recordSize);
// Positions at record n (n * recordSize bytes from the start).
int FileSeek(RecFile& f, int32_t recordNo);
// Transfers one record at the current position and advances past it:
// 0 when a whole record moved, 100 (read) or 101 (write) when it did not.
int FileRead(RecFile& f, void* record);
int FileWrite(RecFile& f, const void* record);
// FileSeek to record n, then FileRead, in one call: the fault injection
// counts one Seek and, once that passed, one Read. 0 when the whole record
// was read; otherwise the failing step's code, `readFailed` telling which.
// FileViewRecord does not copy what the cache holds: `bytes` points into
// the cache then, valid until the next operation on any file, and else at
// `record`, which the bytes were read into.
int FileViewRecord(RecFile& f, int32_t recordNo, void* record, const uint8_t*& bytes,
                   bool& readFailed);
int FileReadRecord(RecFile& f, int32_t recordNo, void* record, bool& readFailed);
// FileViewRecord's hit, where it cannot fail: record n's bytes when the
// cache holds them and no fault is armed, the position then past the
// record; else null, having changed and counted nothing. `mapped` when the
// bytes lie in a mapping of the file, where another program cutting the
// file short makes the copy out of them fault.
const uint8_t* FileHeldRecord(RecFile& f, int32_t recordNo, bool& mapped);
// Length in bytes.
int FileLength(RecFile& f, int64_t& bytes);
// Whether the position is at or past the end: no whole record is left.
int FileEof(RecFile& f, bool& atEnd);
// Flushes to disk and closes. Closing a closed file gives 103.
int FileClose(RecFile& f);

// Flushes the file's data to disk.
int FileSync(RecFile& f);
// Cuts or extends the file to `bytes`.
int FileTruncate(RecFile& f, int64_t bytes);
// Transfers `size` bytes at byte `offset`, whatever the record size; the
// position used by FileRead and FileWrite is left where it was. A read that
// finds fewer bytes gives 100.
int FileReadAt(RecFile& f, int64_t offset, void* data, std::size_t size);
int FileWriteAt(RecFile& f, int64_t offset, const void* data, std::size_t size);
// FileWriteAt, always passed to the OS in a call, never copied into the
// file's mapping: for a file flushed after every write, where a page
// written through the mapping costs the flush more than the call saves.
int FileWriteAtByCall(RecFile& f, int64_t offset, const void* data, std::size_t size);
// A hint that `size` bytes at `offset` will be read soon: when the cache holds
// them, the processor starts bringing them in. Changes nothing and makes no
// call, so a caller may give it for records it may not read after all.
void FilePrefetch(const RecFile& f, int64_t offset, std::size_t size);
// For many such hints at once: where the cache holds the file's first `size`
// bytes, null when it holds none. Only for prefetching; valid until the next
// operation on any file.
const uint8_t* FileHintBase(const RecFile& f, int64_t& size);

// The cache's copy of `size` bytes at `offset` when it holds all of them,
// else null; valid until the next operation on any file. Counts as no
// operation and makes no call: for hints, such as what to prefetch.
const uint8_t* FileCachedBytes(const RecFile& f, int64_t offset, std::size_t size);

int FileErase(const std::string& name);
// Fails with 5 and changes nothing when `to` names an existing file other
// than `from` itself (a change of case alone is allowed).
int FileRename(const std::string& from, const std::string& to);
// True when a file of that name can be opened; leaves nothing open.
bool FileExists(const std::string& name);
// True when the directory has an entry of that name of any kind, a dangling
// symlink too.
bool NameTaken(const std::string& name);

// Replaces the whole content of a file at once: writes a temporary file in
// the same directory, flushes it to disk and renames it over the old one,
// keeping the old file's permission bits (and owner, where allowed). A name
// that is a symbolic link stays one: the file it finally leads to is
// replaced, with the temporary file beside that file. A hard link to the old
// file keeps the old content. On any failure the old file is left as it was
// and the temporary file is removed.
//
// Where the directory refuses the temporary file (no write permission, or a
// read-only mount) but the file itself can be written, the file is instead
// rewritten in place: all of the content, cut to its length, flushed. That
// write is not atomic: a crash during it can leave a mix of old and new.
int ReplaceFile(const std::string& name, const std::vector<uint8_t>& content);

// ReplaceFile in two steps, so that several files can be made ready and then
// put in place together: PrepareReplace writes and flushes the temporary
// file, CommitReplace renames it over the file and flushes the directory,
// DiscardReplace removes it. A prepared replace that is neither committed nor
// discarded leaves its temporary file behind.
// A file that holds a file lock (dir_lock.h) passes it to its new content.
struct PreparedReplace {
  std::string Target;  // the path the content goes to
  std::string Temp;    // the temporary file holding it; empty once done
  bool InPlace = false;          // no temporary: CommitReplace rewrites Target
  std::vector<uint8_t> Content;  // what it writes then; emptied once done
  int LockFd = -1;               // the file lock taken on Temp, if the old file had one
};
int PrepareReplace(const std::string& name, const std::vector<uint8_t>& content,
                   PreparedReplace& prepared);
// On a failed rename the temporary file is removed. As part of a change of
// several files (`partOfChange`) the temporary file stays on failure, for the
// change's record names it, and the rename is left for the caller to make
// durable (SyncDirectory of DirectoryOf(Target)), so that several renames
// share one flush.
int CommitReplace(PreparedReplace& prepared, bool partOfChange = false);
void DiscardReplace(PreparedReplace& prepared);
// A replace of one of the program's own files: the name is replaced as it
// stands, never followed as a link, and the content is flushed before the
// rename; the directory is not flushed (the caller does, with SyncDirectory).
int ReplaceOwnFile(const std::string& name, const std::vector<uint8_t>& content);
// Reads a whole own file (see OwnFileOpen), refusing one over `limit` bytes
// from its length with kNotEnoughMemory.
int ReadWholeOwnFile(const std::string& name, int64_t limit, std::vector<uint8_t>& content);

// The directory part of a path: "" for a bare name, else up to its last '/'.
std::string DirectoryOf(const std::string& path);
// Flushes a directory's entries ("" is the current one): the creates,
// renames and erases made in it before the call survive a power cut.
int SyncDirectory(const std::string& dir);
// What the name is, without following a link.
enum class NameKind { kMissing, kRegular, kLink, kOther };
NameKind KindOfName(const std::string& name);
// The file a name finally leads to, its links followed (a dangling link still
// gives where its file belongs); the name itself when it is no link; empty
// for a loop of links.
std::string FinalTarget(const std::string& name);
// Reads a whole file into `content`. Only the level files' small files are
// read whole: one longer than kWholeFileLimit is judged from its length and
// refused with kNotEnoughMemory, never read.
constexpr int64_t kWholeFileLimit = 16 << 20;
int ReadWholeFile(const std::string& name, std::vector<uint8_t>& content);
// Opens a file for reading only, gives its whole length in `length` and
// reads at most `limit` bytes from its start into `content`: a file of any
// size costs no more than `limit` bytes.
int ReadFileStart(const std::string& name, int64_t limit, std::vector<uint8_t>& content,
                  int64_t& length);

// A text file written line by line, each line ended by CR LF.
class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

 private:
  friend int TextFileCreate(TextFile&, const std::string&);
  friend int TextFileWriteLine(TextFile&, const std::string&);
  friend int TextFileClose(TextFile&);
  int fd_ = -1;
};

// Replaces a file; the name is never followed as a link, and only a regular
// file is emptied (kNotRegularFile for anything else, left as it is).
int TextFileCreate(TextFile& f, const std::string& name);
int TextFileWriteLine(TextFile& f, const std::string& line);
int TextFileClose(TextFile& f);

// The OS's own words for the last system call that failed here ("No space
// left on device"), so that a report can name the cause; empty before any.
std::string LastFileErrorText();

// The text of a result code ("File not found" for 2); empty when it has none.
std::string ResultCodeText(int code);

// The name actually used for `name`: itself when such a file exists or none
// matches, else the existing file whose name matches without regard to case.
std::string ResolveFileName(const std::string& name);

// ---- reading without writing ----------------------------------------------
//
// Under read-only mode (the files tool's reading commands) every file is
// opened for reading only, and every operation that would change a file or a
// name (create, write, truncate, erase, rename, replace, text files) refuses
// with kAccessDenied before it touches anything.
void SetFilesReadOnly(bool on);
bool FilesReadOnly();

// A file seen as a change still to be made whole would leave it, without
// writing it: reads of the file through handles opened after the call give
// `length` bytes, the file's own below `keepBelow` and zeros from there,
// with `ranges` laid over them in order. Keyed by the file itself, so every
// name that reaches it sees the same. kFileNotFound when there is no such
// file (nothing is set then).
struct OverlayRange {
  int64_t offset = 0;
  std::vector<uint8_t> bytes;
};
int SetReadOverlay(const std::string& name, int64_t length, int64_t keepBelow,
                   std::vector<OverlayRange> ranges);
void ClearReadOverlays();

// Advisory locks on an open file (flock): shared among readers, exclusive
// for a writer while it changes the file. Waits for a holder to let go.
int FileLockShared(RecFile& f);
void FileUnlock(RecFile& f);
// The exclusive lock kept past the change it guards, so that a run of
// changes takes it once: taken here unless already held (0 then, with no
// call); let go by FileLetGoIfHeldLong once it has been held kLockHeldMs,
// so that readers wait no longer than that between changes, and at once by
// LetGoOfHeldLocks, which the program calls before it sleeps (a wait for
// a key or a pause) and before it reads its own files through a handle of
// their own. Closing the file lets its lock go too.
constexpr int kLockHeldMs = 2;
int FileHoldExclusive(RecFile& f);
void FileLetGoIfHeldLong(RecFile& f);
void LetGoOfHeldLocks();

// Flushes the directory that holds `name`, so that a create, rename or
// erase of a name in it survives a power cut.
int SyncDirectoryOfFile(const std::string& name);

// Fault injection for tests: the n-th operation of kind `op` from now on
// (1 = the next one) fails with `code`. Several faults may be armed.
void InjectFileFault(FileOp op, int nth, int code);
// The n-th system call of kind `op` from now on fails with errno `osError`
// without being made: Write, Sync, Truncate, Rename, ReplaceTemp and
// ReplaceWrite have such calls. ClearFileFaults disarms these too.
void InjectFileError(FileOp op, int nth, int osError);
void ClearFileFaults();

// The mapped file whose mapping holds `address`, for a fault handler: the
// name it was first opened by and the byte offset. Safe in a signal handler.
bool MappedFileAt(const void* address, const char*& name, int64_t& offset);
// Ends every mapping (writes go by call from then on), so that a report
// written after a fault in one raises no second fault. For a fault handler.
void DropFileMaps();

// Crash points for tests: every operation that changes a file (create,
// write, truncate, sync excluded, erase, rename, each step of a replace)
// counts as one change. Armed with n, the process kills itself with SIGKILL
// just before its n-th change from now on; 0 disarms.
void ArmKillBeforeChange(int64_t nth);
// Changes counted since the program started.
int64_t FileChangeCount();

}  // namespace platform
