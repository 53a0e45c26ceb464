/*
 * Ties the description table to its undo log and turns the log's records back into acts for the
 * history. An existing log is attached by UseWordLog before the table opens; PrepareWordLog makes
 * a missing one before a save. WordActNote writes the note that DecodeNote later takes apart. The
 * newest act's number is cached with the log's length, so LastWordSeq can skip reading an
 * unchanged log.
 */
#include "app/word_acts.h"

#include "app/level_history.h"
#include "app/record_sum.h"
#include "platform/dir_lock.h"
#include "platform/files.h"

namespace app {

const char* const kWordLogName = ".tessarin/WORDS";

namespace {

constexpr const char* kNoteHeader = "TSWORD 1";

struct WordLogState {
  bool failed = false;  // PrepareWordLog could not make the log: not tried again
  // The newest word act's number, as the log of `length` bytes holds it
  // (-1 for no log, -2 not yet read).
  int64_t length = -2;
  uint32_t lastSeq = 0;
};

WordLogState& State() {
  static WordLogState state;
  return state;
}

// Only digits pass, because stoull would also take signs and leading blanks; the cap of nine
// digits keeps it from overflowing.
bool ParseCount(const std::string& s, uint64_t limit, uint64_t& v) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  v = std::stoull(s);
  return v <= limit;
}

std::string Lines(uint64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// The header holds a space, not a TAB, so it counts as one of the six fields. A note for CAT with
// 0 lines before and 3 after gives "describe CAT (3 lines)" and "takes CAT's description out". The
// act is filled only once every field has passed.
bool DecodeNote(const std::string& note, WordAct& act) {
  const std::vector<std::string> f = SplitFields(note);
  uint64_t seq = 0, before = 0, after = 0;
  if (f.size() != 6 || f[0] != kNoteHeader || !ParseCount(f[1], 999999, seq) || seq == 0 ||
      !ParseCount(f[4], 9, before) || !ParseCount(f[5], 9, after))
    return false;
  act.Seq = static_cast<uint32_t>(seq);
  act.When = f[2];
  act.What = "describe " + f[3] + " (" + Lines(after) + ")";
  act.UndoText = before == 0 ? "takes " + f[3] + "'s description out"
                             : "puts back " + f[3] + "'s " + Lines(before) + " before it";
  return true;
}

// Zero bytes are asked for, since only the length is wanted.
int64_t LogLength() {
  if (!platform::NameTaken(kWordLogName)) return -1;
  std::vector<uint8_t> none;
  int64_t length = -1;
  platform::ReadFileStart(kWordLogName, 0, none, length);
  return length;
}

}  // namespace

void UseWordLog(store::Table& table) {
  const bool there = platform::IsOwnDirectory(kHistoryDir) && platform::NameTaken(kWordLogName);
  store::TAUseUndoLog(table, there ? kWordLogName : "");
}

bool PrepareWordLog(store::Table& table) {
  if (store::TAUndoLogInUse(table)) return true;
  WordLogState& s = State();
  if (s.failed) return false;
  // Set in advance so that every early return below counts as a failure; it is cleared only when
  // the table reports the log in use.
  s.failed = true;
  if (platform::MakeDirectory(kHistoryDir) != platform::kFileOk || !platform::IsOwnDirectory(kHistoryDir))
    return false;
  if (!platform::NameTaken(kWordLogName)) {
    platform::RecFile f;
    if (platform::OwnFileCreate(f, kWordLogName, 1) != platform::kFileOk) return false;
    platform::FileClose(f);
    // The name must last before the journal relies on it.
    if (platform::SyncDirectory(kHistoryDir) != platform::kFileOk) return false;
  }
  store::TAUseUndoLog(table, kWordLogName);
  s.failed = !store::TAUndoLogInUse(table);
  return !s.failed;
}

// DecodeNote refuses a seq outside 1 to 999999, a line count above 9, or a TAB inside `when` or
// `word`, which would add a field.
std::string WordActNote(uint32_t seq, const std::string& when, const std::string& word, int linesBefore,
                        int linesAfter) {
  return std::string(kNoteHeader) + "\t" + std::to_string(seq) + "\t" + when + "\t" + word + "\t" +
         std::to_string(linesBefore) + "\t" + std::to_string(linesAfter);
}

// On false, `acts` may still hold the records decoded so far. A note that fails to decode leaves
// the cached number and length as they were.
bool ReadWordActs(std::vector<WordAct>& acts, std::string& problem) {
  acts.clear();
  WordLogState& s = State();
  if (!platform::NameTaken(kWordLogName)) {
    s.lastSeq = 0;
    s.length = -1;
    return true;
  }
  std::vector<store::UndoRecord> records;
  const bool whole = store::ReadUndoLog(kWordLogName, records, problem);
  for (store::UndoRecord& r : records) {
    WordAct act;
    if (!DecodeNote(r.note, act)) {
      problem = std::string(kWordLogName) + ": a record that is no word save";
      return false;
    }
    act.Record = std::move(r);
    acts.push_back(std::move(act));
  }
  s.lastSeq = acts.empty() ? 0 : acts.back().Seq;
  s.length = LogLength();
  return whole;
}

// Read again only when the log is not the length this run last saw.
uint32_t LastWordSeq() {
  WordLogState& s = State();
  if (LogLength() != s.length) {
    std::vector<WordAct> acts;
    std::string problem;
    if (!ReadWordActs(acts, problem) && acts.empty()) s.lastSeq = 0;
  }
  return s.lastSeq;
}

// The length has to be taken after the commit; an earlier one would no longer match, and
// LastWordSeq would read the whole log again.
void NoteWordSeq(uint32_t seq) {
  WordLogState& s = State();
  s.lastSeq = seq;
  s.length = LogLength();
}

}  // namespace app
