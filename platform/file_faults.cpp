// Fault injection for tests, crash points, and the result codes with their texts.
#include "platform/file_layer.h"

#include <csignal>
#include <cerrno>
#include <cstring>

namespace platform {

namespace detail {

// ---- fault injection ------------------------------------------------------

FileFaults* g_faults = nullptr;

// Made on first use, by arming a fault or by recording a failed system call, so a non-null
// g_faults alone does not mean that a fault is armed.
FileFaults& Faults() {
  if (g_faults == nullptr) g_faults = new FileFaults;
  return *g_faults;
}

// Reached through TakeArmed, which has checked that g_faults exists. Each armed fault of this kind
// counts the operation, even after another has fired on it: with faults armed at 1 and 3, the
// first call fires one and leaves the other at 2, to fire on the third call.
int TakeArmedSlow(FileOp op, bool osCall) {
  auto& armed = g_faults->armed;
  int code = 0;
  for (auto it = armed.begin(); it != armed.end();) {
    // The countdown comes last in the test, so operations of another kind leave it alone.
    if (it->op == op && it->osCall == osCall && --it->countdown == 0) {
      // When several faults fall due together, the one armed first gives the code, and all of them
      // are spent.
      if (code == 0) code = it->code;
      it = armed.erase(it);
    } else {
      ++it;
    }
  }
  g_faults->any = !armed.empty();
  return code;
}

}  // namespace detail

using namespace detail;

namespace {

// ---- crash points -----------------------------------------------------------

struct ChangeCounter {
  int64_t count = 0;
  int64_t killAt = 0;  // 0: disarmed
};

ChangeCounter& Changes() {
  static ChangeCounter changes;
  return changes;
}

}  // namespace

namespace detail {

void CountChange() {
  auto& c = Changes();
  ++c.count;
  // The count is raised before this test and the change is made after it, so the fatal change
  // never reaches the disk.
  if (c.killAt != 0 && c.count >= c.killAt) ::raise(SIGKILL);
}

// ---- result codes ---------------------------------------------------------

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
    // A full disk or quota reads as a short write whatever the fallback.
    case EDQUOT: return kShortWrite;
    default: return fallback;
  }
}

int OsFailure(int err, int fallback) {
  Faults().lastErrorText = std::strerror(err);
  return DosCode(err, fallback);
}

}  // namespace detail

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
    case 150: return "Not a regular file (a link, directory, FIFO or device)";
    case 200: return "Division by zero";
    case 201: return "Range check error";
    case 202: return "Stack overflow error";
    case 203: return "Heap overflow error";
    case 204: return "Invalid pointer operation";
    default: return "";
  }
}

void InjectFileFault(FileOp op, int nth, int code) {
  // A countdown starting at 0 would step to -1 and miss the test for zero.
  if (nth < 1) nth = 1;
  Faults().armed.push_back({op, nth, code, false});
  Faults().any = true;
}

void InjectFileError(FileOp op, int nth, int osError) {
  if (nth < 1) nth = 1;
  Faults().armed.push_back({op, nth, osError, true});
  Faults().any = true;
}

std::string LastFileErrorText() { return Faults().lastErrorText; }

// The text of the last error stays.
void ClearFileFaults() {
  Faults().armed.clear();
  Faults().any = false;
}

void ArmKillBeforeChange(int64_t nth) {
  auto& c = Changes();
  // Counted from now: with 10 changes made, nth 3 sets 13, and the process dies just before the
  // third further change. Zero or less disarms.
  c.killAt = nth > 0 ? c.count + nth : 0;
}

int64_t FileChangeCount() { return Changes().count; }

}  // namespace platform
