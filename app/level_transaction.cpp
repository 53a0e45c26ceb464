#include "app/level_transaction.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "app/level_history.h"
#include "app/record_sum.h"
#include "platform/dir_lock.h"
#include "platform/files.h"

// The intent record "TSLEVELS.JNL", lines of text ended by LF, fields
// separated by one TAB:
//   TSLEVELS.JNL 1                 format and version
//   phase 1                        1: replaces, erases and parking to do;
//                                  2: only the parked files' last renames
//   replace TARGET TEMP            a prepared replace (path of the file, path
//                                  of its flushed temp file)
//   erase NAME                     a move file that goes
//   move FROM PARK TO              a move file, its parking name, its new name
//   sum XXXXXXXXXXXXXXXX           FNV-1a 64 of every byte before this line,
//                                  16 lower-case hex digits
// Names hold no TAB and no LF. The record is only ever put in place by a
// replace, so it is whole or absent; one that does not read back is damage
// from outside and is not acted on.
//
// A level folder comes from anyone, so a record is data, never a command:
// before anything is done every name in it must be one of the folder's own
// level files by its fixed name (TARGET also the file a level file's link
// leads to now), TEMP that target's temp file, PARK the parking name of
// FROM. A record naming anything else is refused whole.

namespace app {

const char* const kIntentFileName = "TSLEVELS.JNL";

namespace {

constexpr std::string_view kIntentHeader = "TSLEVELS.JNL 1";
// Far above the largest record a change writes (a few kilobytes).
constexpr int64_t kIntentLimit = 64 << 10;

struct IntentMove {
  std::string From, Park, To;
};

struct Intent {
  int Phase = 1;
  std::vector<platform::PreparedReplace> Replaces;
  std::vector<std::string> Erases;
  std::vector<IntentMove> Moves;
};

bool FitsRecord(const std::string& name) {
  return !name.empty() && name.find('\t') == std::string::npos &&
         name.find('\n') == std::string::npos;
}

std::vector<uint8_t> EncodeIntent(const Intent& intent) {
  std::string text(kIntentHeader);
  text += "\nphase\t" + std::to_string(intent.Phase) + "\n";
  for (const platform::PreparedReplace& r : intent.Replaces)
    text += "replace\t" + r.Target + "\t" + r.Temp + "\n";
  for (const std::string& e : intent.Erases) text += "erase\t" + e + "\n";
  for (const IntentMove& m : intent.Moves)
    text += "move\t" + m.From + "\t" + m.Park + "\t" + m.To + "\n";
  text += SumLine(text);
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool IsTempSuffix(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// TSMOVEnn.DAT, nn 01..99; with `parked` its parking name TSMOVEnn.TMP.
bool IsMoveFileName(const std::string& name, bool parked) {
  const std::string up = Upper(name);
  return up.size() == 12 && up.compare(0, 6, "TSMOVE") == 0 &&
         std::isdigit(static_cast<unsigned char>(up[6])) &&
         std::isdigit(static_cast<unsigned char>(up[7])) && up.compare(6, 2, "00") != 0 &&
         up.compare(8, 4, parked ? ".TMP" : ".DAT") == 0;
}

// The level files other than move files, which a change replaces.
const char* const kLinkableFiles[] = {"TSGRIDS.DAT", "TSSCR.DAT", "TSBEST.DAT", "TSDESC.DAT",
                                      "TSDESC.IDX"};

// The files a change may replace, by their fixed names.
bool IsReplaceableName(const std::string& name) {
  const std::string up = Upper(name);
  for (const char* file : kLinkableFiles)
    if (up == file) return true;
  return IsMoveFileName(name, false);
}

// The files the folder's level files lead to now, for those that are links.
std::vector<std::string> CurrentLinkTargets() {
  std::vector<std::string> names(std::begin(kLinkableFiles), std::end(kLinkableFiles));
  for (int n = 1; n <= 99; ++n)
    names.push_back(std::string("TSMOVE") + char('0' + n / 10) + char('0' + n % 10) + ".DAT");
  std::vector<std::string> targets;
  for (const std::string& name : names)
    if (platform::KindOfName(name) == platform::NameKind::kLink)
      targets.push_back(platform::FinalTarget(name));
  return targets;
}

// Whether a replace's target is one of the folder's own files: by its fixed
// name, or the file that such a name's link leads to now.
bool IsOwnTarget(const std::string& target, const std::vector<std::string>& linkTargets) {
  if (target.find('/') == std::string::npos && IsReplaceableName(target)) return true;
  for (const std::string& t : linkTargets)
    if (!t.empty() && t == target) return true;
  return false;
}

// The temp file PrepareReplace makes for `target`: ".NAME.XXXXXX" beside it.
bool IsTempOf(const std::string& temp, const std::string& target) {
  const std::string dir = platform::DirectoryOf(target);
  const std::string base = target.substr(dir.size());
  const std::string stem = dir + "." + base + ".";
  return temp.size() == stem.size() + 6 && temp.compare(0, stem.size(), stem) == 0 &&
         IsTempSuffix(std::string_view(temp).substr(stem.size()));
}

// The first name of the record that is not one of the folder's own files,
// or empty when every name is.
std::string ForeignName(const Intent& intent) {
  const std::vector<std::string> linkTargets =
      intent.Replaces.empty() ? std::vector<std::string>{} : CurrentLinkTargets();
  for (const platform::PreparedReplace& r : intent.Replaces) {
    if (!IsOwnTarget(r.Target, linkTargets) && !IsHistoryActName(r.Target)) return r.Target;
    if (!IsTempOf(r.Temp, r.Target)) return r.Temp;
  }
  // An undo erases a file its act made; the history's oldest acts go.
  for (const std::string& e : intent.Erases)
    if (!IsReplaceableName(e) && !IsHistoryActName(e)) return e;
  for (const IntentMove& m : intent.Moves) {
    if (!IsMoveFileName(m.From, false)) return m.From;
    if (!IsMoveFileName(m.To, false)) return m.To;
    if (m.Park != ParkingName(m.From)) return m.Park;
  }
  return {};
}

bool DecodeIntent(const std::vector<uint8_t>& content, Intent& intent) {
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  const std::size_t sumAt = text.rfind("sum\t");
  if (sumAt == std::string_view::npos || (sumAt > 0 && text[sumAt - 1] != '\n')) return false;
  if (text.substr(sumAt) != SumLine(text.substr(0, sumAt))) return false;

  intent = Intent{};
  bool sawPhase = false;
  std::size_t at = 0;
  bool first = true;
  while (at < sumAt) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      if (line != kIntentHeader) return false;
      first = false;
      continue;
    }
    const std::vector<std::string> f = SplitFields(line);
    for (std::size_t i = 1; i < f.size(); ++i)
      if (f[i].empty()) return false;
    if (f[0] == "phase" && f.size() == 2 && (f[1] == "1" || f[1] == "2")) {
      intent.Phase = f[1][0] - '0';
      sawPhase = true;
    } else if (f[0] == "replace" && f.size() == 3) {
      platform::PreparedReplace r;
      r.Target = f[1];
      r.Temp = f[2];
      intent.Replaces.push_back(r);
    } else if (f[0] == "erase" && f.size() == 2) {
      intent.Erases.push_back(f[1]);
    } else if (f[0] == "move" && f.size() == 4) {
      intent.Moves.push_back({f[1], f[2], f[3]});
    } else {
      return false;
    }
  }
  return !first && sawPhase;
}

int Fail(ChangeFailure& failure, const std::string& operation, const std::string& file,
         int code) {
  failure.Operation = operation;
  failure.File = file;
  failure.Code = code;
  return code;
}

// Flushes the folder and every other directory the replaces reach through
// links, the others first: what was done in them counts from here on.
int SyncDirectories(const Intent& intent, bool folderToo, ChangeFailure& failure) {
  std::vector<std::string> dirs;
  for (const platform::PreparedReplace& r : intent.Replaces) {
    // A history folder gone since only limits undo.
    if (IsHistoryActName(r.Target) && !platform::IsOwnDirectory(kHistoryDir)) continue;
    const std::string dir = platform::DirectoryOf(r.Target);
    bool seen = dir.empty();
    for (const std::string& d : dirs) seen = seen || d == dir;
    if (!seen) dirs.push_back(dir);
  }
  if (folderToo) dirs.push_back("");
  for (const std::string& dir : dirs)
    if (int code = platform::SyncDirectory(dir))
      return Fail(failure, "flush", dir.empty() ? "." : dir, code);
  return platform::kFileOk;
}

// The record put in place whole and durable: temp file, flush, rename (over
// the name itself, never through a link), flushed folder.
// Once renamed into place the record stands, whether or not the flush after
// it fails: `failure.Committed` says so, and the next start carries it on.
int PutIntent(const Intent& intent, ChangeFailure& failure) {
  if (int code = platform::ReplaceOwnFile(kIntentFileName, EncodeIntent(intent)))
    return Fail(failure, "write", kIntentFileName, code);
  failure.Committed = true;
  if (int code = platform::SyncDirectory(""))
    return Fail(failure, "flush", ".", code);
  return platform::kFileOk;
}

bool Taken(const std::string& name) {
  return platform::KindOfName(name) != platform::NameKind::kMissing;
}

int RenameStep(const std::string& from, const std::string& to, ChangeFailure& failure) {
  if (int code = platform::FileRename(from, to))
    return Fail(failure, "rename", from + " to " + to, code);
  return platform::kFileOk;
}

// Carries a record in place forward to its end. Each step first looks
// whether it is already done, so a record can be carried forward again
// after a kill at any point.
//
// Durability: a name counts after a power cut only once its directory is
// flushed, so each step's names are flushed before the next step relies on
// them: phase 1 before the record says phase 2 (or, with no renames to
// finish, before the record goes), phase 2 before the record goes, and the
// record's erase before the change is reported done.
int CarryForward(Intent intent, ChangeFailure& failure) {
  if (intent.Phase == 1) {
    for (platform::PreparedReplace& r : intent.Replaces) {
      const platform::NameKind temp = platform::KindOfName(r.Temp);
      if (temp == platform::NameKind::kMissing) continue;  // committed already
      // Only a temp file of the editor's making goes in place: a link would
      // make the level file lead elsewhere.
      if (temp != platform::NameKind::kRegular)
        return Fail(failure, "write", r.Temp, platform::kNotRegularFile);
      if (int code = platform::CommitReplace(r, true))
        return Fail(failure, "write", r.Target, code);
    }
    for (const std::string& name : intent.Erases) {
      if (!Taken(name)) continue;
      if (int code = platform::FileErase(name)) return Fail(failure, "erase", name, code);
    }
    for (const IntentMove& m : intent.Moves) {
      const bool atFrom = Taken(m.From);
      const bool parked = Taken(m.Park);
      if (atFrom && parked) return Fail(failure, "rename", m.From + " to " + m.Park, platform::kAccessDenied);
      if (atFrom)
        if (int code = RenameStep(m.From, m.Park, failure)) return code;
    }
    if (int code = SyncDirectories(intent, true, failure)) return code;
    if (!intent.Moves.empty()) {
      intent.Phase = 2;
      intent.Replaces.clear();
      intent.Erases.clear();
      if (int code = PutIntent(intent, failure)) return code;
    }
  }
  if (intent.Phase == 2) {
    for (const IntentMove& m : intent.Moves) {
      if (!Taken(m.Park)) continue;  // renamed already
      if (int code = RenameStep(m.Park, m.To, failure)) return code;
    }
    if (int code = platform::SyncDirectory("")) return Fail(failure, "flush", ".", code);
  }
  if (int code = platform::FileErase(kIntentFileName))
    return Fail(failure, "erase", kIntentFileName, code);
  if (int code = platform::SyncDirectory("")) return Fail(failure, "flush", ".", code);
  return platform::kFileOk;
}

void DiscardAll(std::vector<platform::PreparedReplace>& prepared) {
  for (platform::PreparedReplace& p : prepared) platform::DiscardReplace(p);
}

// Checks that nothing stands in the way of the renames before anything
// changes: a rename never replaces a file, and stopping half-way through
// the parking would be too late to refuse.
int CheckMoves(const LevelChange& change, ChangeFailure& failure) {
  auto freedByChange = [&](const std::string& name) {
    for (const std::string& e : change.Erases)
      if (e == name) return true;
    for (const LevelChange::Move& m : change.Moves)
      if (m.From == name) return true;
    return false;
  };
  // Nothing has been renamed yet: the report names the check, not a rename.
  const std::string check = "check before the change";
  for (const std::string& e : change.Erases)
    if (!FitsRecord(e)) return Fail(failure, check, e + ", to be erased", platform::kPathNotFound);
  for (const LevelChange::Move& m : change.Moves) {
    const std::string rename = "renaming " + m.From + " to " + m.To;
    if (!FitsRecord(m.From) || !FitsRecord(m.To))
      return Fail(failure, check, rename, platform::kPathNotFound);
    if (!platform::FileExists(m.From))
      return Fail(failure, check, m.From + ", missing before " + rename, platform::kFileNotFound);
    const std::string park = ParkingName(m.From);
    if (platform::FileExists(park))
      return Fail(failure, check, park + ", in the way of " + rename, platform::kAccessDenied);
    if (platform::FileExists(m.To) && !freedByChange(m.To))
      return Fail(failure, check, m.To + ", in the way of " + rename, platform::kAccessDenied);
  }
  return platform::kFileOk;
}

bool IsOwnFileName(std::string name) {
  name = Upper(name);
  static const char* const kOwn[] = {"TSGRIDS.DAT", "TSSCR.DAT",   "TSBEST.DAT",
                                     "TSDESC.DAT",  "TSDESC.IDX",  "TSDESC.JNL",
                                     "TACCESS.ERR", "TSLEVELS.JNL"};
  for (const char* own : kOwn)
    if (name == own) return true;
  // TSMOVEnn.DAT and its parking name TSMOVEnn.TMP
  return name.size() == 12 && name.compare(0, 6, "TSMOVE") == 0 &&
         std::isdigit(static_cast<unsigned char>(name[6])) &&
         std::isdigit(static_cast<unsigned char>(name[7])) &&
         (name.compare(8, 4, ".DAT") == 0 || name.compare(8, 4, ".TMP") == 0);
}

// ".NAME.XXXXXX", as PrepareReplace names its temp files.
bool IsLeftoverTemp(const std::string& entry) {
  if (entry.size() < 1 + 1 + 7 || entry[0] != '.') return false;
  const std::size_t dot = entry.size() - 7;
  if (entry[dot] != '.' || !IsTempSuffix(std::string_view(entry).substr(dot + 1))) return false;
  return IsOwnFileName(entry.substr(1, dot - 1));
}

}  // namespace

std::string ParkingName(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  const std::size_t slash = name.find_last_of('/');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? name.substr(0, dot) : name) + ".TMP";
}

int CommitLevelChange(const LevelChange& change, ChangeFailure& failure) {
  failure = ChangeFailure{};
  if (int code = CheckMoves(change, failure)) return code;

  Intent intent;
  for (const LevelChange::Replace& r : change.Replaces) {
    platform::PreparedReplace prepared;
    int code = platform::PrepareReplace(r.Name, r.Content, prepared);
    // A replace that cannot take a temp file beside its file cannot be part
    // of a change made whole: refuse before anything changes.
    if (code == platform::kFileOk && (prepared.Temp.empty() || prepared.Temp == prepared.Target)) {
      platform::DiscardReplace(prepared);
      code = platform::kAccessDenied;
    }
    if (code == platform::kFileOk && (!FitsRecord(prepared.Target) || !FitsRecord(prepared.Temp))) {
      platform::DiscardReplace(prepared);
      code = platform::kPathNotFound;
    }
    if (code != platform::kFileOk) {
      DiscardAll(intent.Replaces);
      const std::string why = code == platform::kAccessDenied
                                  ? r.Name + " (the directory takes no temporary file)"
                                  : r.Name;
      return Fail(failure, "replace", why, code);
    }
    intent.Replaces.push_back(prepared);
  }
  intent.Erases = change.Erases;
  for (const LevelChange::Move& m : change.Moves)
    intent.Moves.push_back({m.From, ParkingName(m.From), m.To});

  // Temp files made in other folders (a level file that is a link) are
  // there for good before the record that names them.
  int code = SyncDirectories(intent, false, failure);
  if (code == platform::kFileOk) code = PutIntent(intent, failure);
  if (code != platform::kFileOk && failure.Committed) return code;  // the temps are the record's
  if (code != platform::kFileOk) {
    DiscardAll(intent.Replaces);
    if (code == platform::kAccessDenied)
      failure.File += " (the directory takes no temporary file)";
    return code;
  }
  return CarryForward(intent, failure);
}

namespace {

// The record read, whole and naming only the folder's own files; kFileOk
// with no record too (`present` false).
int LoadIntent(Intent& intent, bool& present, ChangeFailure& failure) {
  present = Taken(kIntentFileName);
  if (!present) return platform::kFileOk;
  std::vector<uint8_t> content;
  const int code = platform::ReadWholeOwnFile(kIntentFileName, kIntentLimit, content);
  if (code == platform::kNotEnoughMemory)
    return Fail(failure, "read", std::string(kIntentFileName) + " (larger than any such record)",
                platform::kDiskReadError);
  if (code != platform::kFileOk) return Fail(failure, "read", kIntentFileName, code);
  if (!DecodeIntent(content, intent))
    return Fail(failure, "read", std::string(kIntentFileName) + " (damaged)", platform::kDiskReadError);
  failure.Refused = ForeignName(intent);
  if (!failure.Refused.empty())
    return Fail(failure, "check", kIntentFileName, platform::kAccessDenied);
  return platform::kFileOk;
}

}  // namespace

int RecoverLevelChange(ChangeFailure& failure) {
  failure = ChangeFailure{};
  Intent intent;
  bool present = false;
  if (int code = LoadIntent(intent, present, failure)) return code;
  if (!present) return platform::kFileOk;
  failure.Committed = true;
  return CarryForward(intent, failure);
}

std::string LevelChangeRecordRefusal() {
  ChangeFailure failure;
  Intent intent;
  bool present = false;
  if (LoadIntent(intent, present, failure) == platform::kFileOk) return {};
  // A damaged record of the editor's own is a leftover like any other.
  if (failure.Refused.empty() && failure.Code != platform::kNotRegularFile) return {};
  return RefusalText(failure);
}

std::string RefusalText(const ChangeFailure& failure) {
  std::string text = kIntentFileName;
  if (!failure.Refused.empty())
    return text + " names \"" + failure.Refused +
           "\", which is not a file of this level folder: the record is refused and "
           "nothing was changed";
  if (failure.Code == platform::kNotRegularFile)
    return text + " is not a regular file (a link, directory, FIFO or device): it is refused "
                  "and nothing was changed";
  return text + " cannot be read: error " + std::to_string(failure.Code) + " during " +
         failure.Operation + " of " + failure.File + "; nothing was changed";
}

int RemoveLeftoverTempFiles(ChangeFailure& failure) {
  failure = ChangeFailure{};
  std::vector<std::string> names;
  if (int code = platform::ListDirectory(".", names)) return Fail(failure, "list", ".", code);
  for (const std::string& name : names) {
    // A directory, link or FIFO of a temp file's name is not the editor's.
    if (!IsLeftoverTemp(name) || platform::KindOfName(name) != platform::NameKind::kRegular)
      continue;
    if (int code = platform::FileErase(name)) return Fail(failure, "erase", name, code);
  }
  // A level file that is a link had its temp files made beside the file it
  // leads to; the caller holds that file's lock, so they are leftovers too.
  for (const char* level : kLinkableFiles) {
    if (platform::KindOfName(level) != platform::NameKind::kLink) continue;
    const std::string target = platform::FinalTarget(level);
    const std::string dir = platform::DirectoryOf(target);
    if (target.empty() || dir.empty()) continue;  // a loop, or a link within the folder
    if (platform::ListDirectory(dir, names) != platform::kFileOk) continue;
    for (const std::string& name : names) {
      const std::string path = dir + name;
      if (!IsTempOf(path, target) || platform::KindOfName(path) != platform::NameKind::kRegular)
        continue;
      if (int code = platform::FileErase(path)) return Fail(failure, "erase", path, code);
    }
  }
  return platform::kFileOk;
}

}  // namespace app
