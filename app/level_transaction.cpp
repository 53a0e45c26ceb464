#include "app/level_transaction.h"

#include <cctype>
#include <cstdio>
#include <string_view>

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

namespace app {

const char* const kIntentFileName = "TSLEVELS.JNL";

namespace {

constexpr std::string_view kIntentHeader = "TSLEVELS.JNL 1";

struct IntentMove {
  std::string From, Park, To;
};

struct Intent {
  int Phase = 1;
  std::vector<platform::PreparedReplace> Replaces;
  std::vector<std::string> Erases;
  std::vector<IntentMove> Moves;
};

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex16(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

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
  text += "sum\t" + Hex16(Fnv1a(text)) + "\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

bool DecodeIntent(const std::vector<uint8_t>& content, Intent& intent) {
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  const std::size_t sumAt = text.rfind("sum\t");
  if (sumAt == std::string_view::npos || (sumAt > 0 && text[sumAt - 1] != '\n')) return false;
  if (text.substr(sumAt) != "sum\t" + Hex16(Fnv1a(text.substr(0, sumAt))) + "\n") return false;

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

// The record put in place whole: temp file, flush, rename, flushed directory.
int PutIntent(const Intent& intent, ChangeFailure& failure) {
  platform::PreparedReplace prepared;
  if (int code = platform::PrepareReplace(kIntentFileName, EncodeIntent(intent), prepared))
    return Fail(failure, "write", kIntentFileName, code);
  if (int code = platform::CommitReplace(prepared))
    return Fail(failure, "write", kIntentFileName, code);
  return platform::kFileOk;
}

int RenameStep(const std::string& from, const std::string& to, ChangeFailure& failure) {
  if (int code = platform::FileRename(from, to))
    return Fail(failure, "rename", from + " to " + to, code);
  return platform::kFileOk;
}

// Carries a record in place forward to its end. Each step first looks
// whether it is already done, so a record can be carried forward again
// after a kill at any point.
int CarryForward(Intent intent, ChangeFailure& failure) {
  if (intent.Phase == 1) {
    for (platform::PreparedReplace& r : intent.Replaces) {
      if (!platform::FileExists(r.Temp)) continue;  // committed already
      if (int code = platform::CommitReplace(r)) return Fail(failure, "write", r.Target, code);
    }
    for (const std::string& name : intent.Erases) {
      if (!platform::FileExists(name)) continue;
      if (int code = platform::FileErase(name)) return Fail(failure, "erase", name, code);
    }
    for (const IntentMove& m : intent.Moves) {
      const bool atFrom = platform::FileExists(m.From);
      const bool parked = platform::FileExists(m.Park);
      if (atFrom && parked) return Fail(failure, "rename", m.From + " to " + m.Park, platform::kAccessDenied);
      if (atFrom)
        if (int code = RenameStep(m.From, m.Park, failure)) return code;
    }
    intent.Phase = 2;
    intent.Replaces.clear();
    intent.Erases.clear();
    if (int code = PutIntent(intent, failure)) return code;
  }
  for (const IntentMove& m : intent.Moves) {
    if (!platform::FileExists(m.Park)) continue;  // renamed already
    if (int code = RenameStep(m.Park, m.To, failure)) return code;
  }
  if (int code = platform::FileErase(kIntentFileName))
    return Fail(failure, "erase", kIntentFileName, code);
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

bool IsTempSuffix(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsOwnFileName(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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

  if (int code = PutIntent(intent, failure)) {
    DiscardAll(intent.Replaces);
    if (code == platform::kAccessDenied)
      failure.File += " (the directory takes no temporary file)";
    return code;
  }
  failure.Committed = true;
  return CarryForward(intent, failure);
}

int RecoverLevelChange(ChangeFailure& failure) {
  failure = ChangeFailure{};
  if (!platform::FileExists(kIntentFileName)) return platform::kFileOk;
  failure.Committed = true;
  std::vector<uint8_t> content;
  if (int code = platform::ReadWholeFile(kIntentFileName, content))
    return Fail(failure, "read", kIntentFileName, code);
  Intent intent;
  if (!DecodeIntent(content, intent))
    return Fail(failure, "read", std::string(kIntentFileName) + " (damaged)", platform::kDiskReadError);
  return CarryForward(intent, failure);
}

int RemoveLeftoverTempFiles(ChangeFailure& failure) {
  failure = ChangeFailure{};
  std::vector<std::string> names;
  if (int code = platform::ListDirectory(".", names)) return Fail(failure, "list", ".", code);
  for (const std::string& name : names) {
    if (!IsLeftoverTemp(name)) continue;
    if (int code = platform::FileErase(name)) return Fail(failure, "erase", name, code);
  }
  return platform::kFileOk;
}

}  // namespace app
