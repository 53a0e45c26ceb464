#include "app/level_history.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/level_format.h"
#include "app/record_sum.h"
#include "app/word_acts.h"
#include "platform/clock.h"
#include "platform/dir_lock.h"
#include "platform/files.h"

// An act file, ".tessarin/ACTnnnnnn": lines of text ended by LF, fields
// separated by one TAB, then the files' bytes, then the sum:
//   TSACT 1                      format and version
//   seq N                        the act's sequence number, as in its name
//   when YYYY-MM-DD HH:MM:SS     local time of the act
//   kind act|undo|redo
//   what TEXT                    the act in words
//   undo TEXT                    what undoing it would change
//   map delete D | swap P Q | -  how the act moved level slots
//   targets N N ...              undo, redo: the acts taken back or put back
//   file NAME BEFORE AFTER       one a file: its byte counts, "-" for no file
//   data                         then every file's BEFORE bytes and AFTER
//                                bytes, in the order of the file lines
//   sum XXXXXXXXXXXXXXXX         FNV-1a 64 of every byte before this line
// Texts hold no TAB and no LF. The file is put in place by a replace, so it
// is whole or absent; one whose sum fails is damaged and never acted on.

namespace app {

const char* const kHistoryDir = ".tessarin";

namespace {

constexpr std::string_view kActHeader = "TSACT 1";
constexpr std::string_view kActPrefix = "ACT";
constexpr int kSeqDigits = 6;

std::string Clean(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n') c = ' ';
  return text;
}

std::string ActName(uint32_t seq) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*u", kSeqDigits, seq);
  return std::string(kHistoryDir) + "/" + std::string(kActPrefix) + text;
}

// "ACTnnnnnn" gives nnnnnn; 0 for any other name.
uint32_t SeqOfName(const std::string& name) {
  if (name.size() != kActPrefix.size() + kSeqDigits || name.compare(0, 3, kActPrefix) != 0) return 0;
  uint32_t seq = 0;
  for (std::size_t i = kActPrefix.size(); i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    seq = seq * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  return seq;
}

std::string NowText() {
  const platform::ClockReading c = platform::ReadClock();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return text;
}

std::string Count(const FileContent& c) { return c ? std::to_string(c->size()) : "-"; }

std::vector<uint8_t> EncodeAct(const HistoryAct& act) {
  std::string text(kActHeader);
  text += "\nseq\t" + std::to_string(act.Seq) + "\nwhen\t" + Clean(act.When) + "\nkind\t" +
          Clean(act.Info.Kind) + "\nwhat\t" + Clean(act.Info.What) + "\nundo\t" +
          Clean(act.Info.UndoText) + "\nmap\t" + (act.Info.Map.empty() ? "-" : Clean(act.Info.Map)) +
          "\ntargets";
  for (uint32_t t : act.Info.Targets) text += "\t" + std::to_string(t);
  text += "\n";
  for (const ActFile& f : act.Files)
    text += "file\t" + Clean(f.Name) + "\t" + Count(f.Before) + "\t" + Count(f.After) + "\n";
  text += "data\n";
  std::vector<uint8_t> out(text.begin(), text.end());
  for (const ActFile& f : act.Files) {
    if (f.Before) out.insert(out.end(), f.Before->begin(), f.Before->end());
    if (f.After) out.insert(out.end(), f.After->begin(), f.After->end());
  }
  const std::string sum = SumLine(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
  out.insert(out.end(), sum.begin(), sum.end());
  return out;
}

bool Number(const std::string& s, uint64_t limit, uint64_t& v) {
  if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  v = std::stoull(s);
  return v <= limit;
}

// The level files an act may name: a record is data from the folder, and
// undo writes only where the folder's own files are.
bool IsLevelFileName(const std::string& name) {
  for (const char* own : {kGridFileName, kScoreFileName, kBestFileName, kDescDataFileName, kDescIndexFileName})
    if (name == own) return true;
  for (int n = 1; n <= kMaxLevel; ++n)
    if (name == MoveFileName(n)) return true;
  return false;
}

bool DecodeAct(const std::vector<uint8_t>& bytes, HistoryAct& act) {
  constexpr std::size_t kSumLine = 4 + 16 + 1;
  if (bytes.size() < kSumLine) return false;
  const std::size_t body = bytes.size() - kSumLine;
  const std::string sum(bytes.begin() + static_cast<std::ptrdiff_t>(body), bytes.end());
  if (sum != SumLine(std::string_view(reinterpret_cast<const char*>(bytes.data()), body))) return false;

  act = HistoryAct{};
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), body);
  std::size_t at = 0;
  struct Sizes {
    bool before, after;
    uint64_t b, a;
  };
  std::vector<Sizes> sizes;
  bool first = true, sawSeq = false;
  for (;;) {
    const std::size_t end = all.find('\n', at);
    if (end == std::string_view::npos) return false;
    const std::string_view line = all.substr(at, end - at);
    at = end + 1;
    if (first) {
      if (line != kActHeader) return false;
      first = false;
      continue;
    }
    if (line == "data") break;
    const std::vector<std::string> f = SplitFields(line);
    uint64_t v = 0;
    if (f[0] == "seq" && f.size() == 2 && Number(f[1], 999999, v)) {
      act.Seq = static_cast<uint32_t>(v);
      sawSeq = true;
    } else if (f[0] == "when" && f.size() == 2) {
      act.When = f[1];
    } else if (f[0] == "kind" && f.size() == 2 && (f[1] == "act" || f[1] == "undo" || f[1] == "redo")) {
      act.Info.Kind = f[1];
    } else if (f[0] == "what" && f.size() == 2) {
      act.Info.What = f[1];
    } else if (f[0] == "undo" && f.size() == 2) {
      act.Info.UndoText = f[1];
    } else if (f[0] == "map" && f.size() == 2) {
      act.Info.Map = f[1] == "-" ? "" : f[1];
    } else if (f[0] == "targets") {
      for (std::size_t i = 1; i < f.size(); ++i) {
        if (!Number(f[i], 999999, v)) return false;
        act.Info.Targets.push_back(static_cast<uint32_t>(v));
      }
    } else if (f[0] == "file" && f.size() == 4 && IsLevelFileName(f[1])) {
      Sizes s{f[2] != "-", f[3] != "-", 0, 0};
      if ((s.before && !Number(f[2], body, s.b)) || (s.after && !Number(f[3], body, s.a))) return false;
      sizes.push_back(s);
      act.Files.push_back({f[1], std::nullopt, std::nullopt});
    } else {
      return false;
    }
  }
  if (!sawSeq) return false;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto take = [&](uint64_t n, FileContent& into) {
      if (n > body - at) return false;
      into = std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
      return true;
    };
    if (sizes[i].before && !take(sizes[i].b, act.Files[i].Before)) return false;
    if (sizes[i].after && !take(sizes[i].a, act.Files[i].After)) return false;
  }
  return at == body;
}

// The content of a file now; false when it is there but cannot be read.
bool ContentNow(const std::string& name, FileContent& content) {
  content.reset();
  if (!platform::NameTaken(name)) return true;
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(name, bytes) != platform::kFileOk) return false;
  content = std::move(bytes);
  return true;
}

struct ActFileName {
  uint32_t seq;
  std::string name;
  int64_t bytes;
};

// The act files in the folder, oldest first; false when the folder is not
// a directory that can be listed. `sizes` false leaves their sizes 0.
bool ListActs(std::vector<ActFileName>& acts, std::vector<std::string>* leftovers, bool sizes = true) {
  acts.clear();
  if (!platform::IsOwnDirectory(kHistoryDir)) return false;
  std::vector<std::string> names;
  if (platform::ListDirectory(kHistoryDir, names) != platform::kFileOk) return false;
  for (const std::string& n : names) {
    const std::string path = std::string(kHistoryDir) + "/" + n;
    if (const uint32_t seq = SeqOfName(n)) {
      std::vector<uint8_t> none;
      int64_t length = 0;
      if (sizes) platform::ReadFileStart(path, 0, none, length);
      acts.push_back({seq, path, length});
    } else if (leftovers != nullptr && n.size() > 8 && n[0] == '.' &&
               SeqOfName(n.substr(1, kActPrefix.size() + kSeqDigits)) != 0) {
      leftovers->push_back(path);
    }
  }
  std::sort(acts.begin(), acts.end(), [](const ActFileName& a, const ActFileName& b) { return a.seq < b.seq; });
  return true;
}

uint32_t NextSeqAfter(const std::vector<ActFileName>& acts) {
  const uint32_t last = std::max(acts.empty() ? 0 : acts.back().seq, LastWordSeq());
  return last >= 999999 ? 1 : last + 1;  // the oldest are long gone by then
}

// ---- undo -------------------------------------------------------------------

// Where level i of the result comes from in the files as they are now: a
// level number, or 0 for the act's own record.
using SlotSource = std::array<int, kMaxLevel + 1>;

// The act's own move of the slots: level i after it held level f[i] before
// it, 0 for a level the act made anew.
bool ForwardSlots(const std::string& map, SlotSource& f) {
  for (int i = 1; i <= kMaxLevel; ++i) f[i] = i;
  if (map.empty()) return true;
  char kind[16] = {};
  int a = 0, b = 0;
  const int got = std::sscanf(map.c_str(), "%15s %d %d", kind, &a, &b);
  const bool inRange = a >= 1 && a <= kMaxLevel && (got < 3 || (b >= 1 && b <= kMaxLevel));
  if (got < 2 || !inRange) return false;
  const std::string k = kind;
  if (k == "delete" && got == 2) {
    for (int i = a; i <= kMaxLevel; ++i) f[i] = i < kMaxLevel ? i + 1 : 0;
  } else if (k == "swap" && got == 3) {
    std::swap(f[a], f[b]);
  } else if (k == "move" && got == 3) {
    const int step = a < b ? 1 : -1;
    for (int i = a; i != b; i += step) f[i] = i + step;
    f[b] = a;
  } else {
    return false;
  }
  return true;
}

// Where level i of the result comes from in the files as they are now:
// redo moves the slots as the act did, undo moves them back; 0 takes the
// level from the record.
bool SlotMap(const std::string& map, bool redo, SlotSource& src) {
  SlotSource f;
  if (!ForwardSlots(map, f)) return false;
  if (redo) {
    src = f;
    return true;
  }
  src.fill(0);
  for (int i = 1; i <= kMaxLevel; ++i)
    if (f[i] != 0) src[f[i]] = i;
  return true;
}

// A score file taken back level by level: what the game wrote since the act
// (`now` against `left`, the file as the act left it) is kept where its
// level survives, the record's content (`back`) goes where nothing changed.
// False, with the level, when the game wrote to a level the undo drops.
bool MergeLevels(const std::vector<uint8_t>& left, const std::vector<uint8_t>& back,
                 const std::vector<uint8_t>& now, std::size_t recordSize, int perLevel,
                 bool levelField, const SlotSource& src, std::vector<uint8_t>& out, int& lost) {
  const std::size_t levelBytes = recordSize * static_cast<std::size_t>(perLevel);
  out = back;
  bool used[kMaxLevel + 1] = {};
  auto at = [&](int level, int e) { return (static_cast<std::size_t>(level) - 1) * levelBytes + e * recordSize; };
  for (int i = 1; i <= kMaxLevel; ++i) {
    const int j = src[i];
    if (j == 0) continue;
    used[j] = true;
    for (int e = 0; e < perLevel; ++e) {
      const std::size_t from = at(j, e), to = at(i, e);
      if (std::equal(now.begin() + from, now.begin() + from + recordSize, left.begin() + from)) continue;
      std::copy(now.begin() + from, now.begin() + from + recordSize, out.begin() + to);
      if (levelField && i != j) {
        ScoreEntry entry;
        std::copy(out.begin() + to, out.begin() + to + recordSize, entry.begin());
        SetScoreLevelField(entry, CountedStr<2>(TwoDigits(i)));
        std::copy(entry.begin(), entry.end(), out.begin() + to);
      }
    }
  }
  for (int j = 1; j <= kMaxLevel; ++j) {
    if (used[j]) continue;
    const std::size_t from = at(j, 0);
    if (!std::equal(now.begin() + from, now.begin() + from + levelBytes, left.begin() + from)) {
      lost = j;
      return false;
    }
  }
  return true;
}

// The content a file goes back to (or forward to, for redo), given what it
// holds now. False with `why` when the undo would lose a change made since.
bool TakeBack(const ActFile& f, const std::string& map, bool redo, const FileContent& now,
              FileContent& out, std::string& why) {
  const FileContent& left = redo ? f.Before : f.After;
  const FileContent& back = redo ? f.After : f.Before;
  if (now == left) {
    out = back;
    return true;
  }
  const bool scores = f.Name == kScoreFileName, best = f.Name == kBestFileName;
  if ((scores || best) && now && left && back) {
    const std::size_t rs = scores ? kScoreRecordSize : 2;
    const int per = scores ? kScoreEntriesPerLevel : 1;
    const std::size_t whole = rs * per * kMaxLevel;
    SlotSource src;
    int lost = 0;
    std::vector<uint8_t> merged;
    if (now->size() == left->size() && back->size() == left->size() && left->size() >= whole &&
        std::equal(now->begin() + whole, now->end(), left->begin() + whole) &&
        SlotMap(map, redo, src)) {
      // Swap and move give a moved entry its new place's level field;
      // Delete moves entries unchanged.
      const bool levelField = scores && map.rfind("delete", 0) != 0;
      if (MergeLevels(*left, *back, *now, rs, per, levelField, src, merged, lost)) {
        out = std::move(merged);
        return true;
      }
      why = f.Name + ": level " + std::to_string(lost) +
            " was changed since, and would be lost";
      return false;
    }
  }
  why = f.Name + " was changed since";
  return false;
}

// The files an undo works on: as they are now, and as the acts taken back
// so far leave them.
struct UndoFiles {
  std::map<std::string, FileContent> state, original;

  // Takes `name` in as it is now, the first time it is asked for.
  bool Track(const std::string& name, std::string& why) {
    if (state.count(name)) return true;
    FileContent c;
    if (!ContentNow(name, c)) return why = name + ": cannot be read", false;
    original[name] = c;
    state[name] = std::move(c);
    return true;
  }
};

// A word save taken back (redo: made again) on the table's two files as
// the acts before left them; false with `why` when they are not as the
// save left them (found them).
bool TakeWordBack(const HistoryEntry& e, bool redo, UndoFiles& files, std::string& why) {
  const std::string names[2] = {kDescDataFileName, kDescIndexFileName};
  for (const std::string& name : names)
    if (!files.Track(name, why)) return false;
  FileContent& data = files.state[names[0]];
  FileContent& index = files.state[names[1]];
  std::vector<uint8_t>* table[2] = {data ? &*data : nullptr, index ? &*index : nullptr};
  if (!store::ApplyUndoRecord(e.Undo, redo, table))
    return why = "act " + std::to_string(e.Seq) + " (" + e.Act.Info.What + "): " + names[0] + " and " +
                 names[1] + " were changed since",
           false;
  return true;
}

const HistoryEntry* Find(const HistoryView& view, uint32_t seq) {
  for (const HistoryEntry& e : view.Entries)
    if (e.Seq == seq) return &e;
  return nullptr;
}

}  // namespace

bool AddActRecord(LevelChange& change, const ActInfo& info, std::string& why) {
  if (int code = platform::MakeDirectory(kHistoryDir)) {
    why = std::string(kHistoryDir) + ": cannot be made (" + platform::ResultCodeText(code) + ")";
    return false;
  }
  std::vector<ActFileName> acts;
  if (!ListActs(acts, nullptr)) {
    why = std::string(kHistoryDir) + ": cannot be read";
    return false;
  }

  // Every name the change touches, as it is now, then as the change leaves it.
  std::map<std::string, FileContent> before, after;
  auto note = [&](const std::string& name) {
    if (before.count(name)) return true;
    FileContent c;
    if (!ContentNow(name, c)) return false;
    before[name] = c;
    after[name] = std::move(c);
    return true;
  };
  for (const LevelChange::Replace& r : change.Replaces)
    if (!note(r.Name)) return why = r.Name + ": cannot be read", false;
  for (const std::string& e : change.Erases)
    if (!note(e)) return why = e + ": cannot be read", false;
  for (const LevelChange::Move& m : change.Moves)
    if (!note(m.From) || !note(m.To)) return why = m.From + ": cannot be read", false;
  for (const LevelChange::Replace& r : change.Replaces) after[r.Name] = r.Content;
  for (const std::string& e : change.Erases) after[e].reset();
  for (const LevelChange::Move& m : change.Moves) after[m.From].reset();
  for (const LevelChange::Move& m : change.Moves) after[m.To] = before[m.From];

  HistoryAct act;
  act.Seq = NextSeqAfter(acts);
  act.When = NowText();
  act.Info = info;
  for (const auto& [name, content] : before) {
    if (content == after[name]) continue;
    if (!IsLevelFileName(name)) return why = name + ": not a level file the history keeps", false;
    act.Files.push_back({name, content, after[name]});
  }
  std::vector<uint8_t> bytes = EncodeAct(act);

  // The oldest acts go past the bound; the new one always stays.
  int64_t total = static_cast<int64_t>(bytes.size());
  for (const ActFileName& a : acts) total += a.bytes;
  std::size_t drop = 0;
  while (drop < acts.size() &&
         (static_cast<int64_t>(acts.size() - drop) + 1 > kHistoryMaxActs || total > kHistoryMaxBytes)) {
    total -= acts[drop].bytes;
    change.Erases.push_back(acts[drop].name);
    ++drop;
  }
  change.Replaces.push_back({ActName(act.Seq), std::move(bytes)});
  return true;
}

std::string HistoryNow() { return NowText(); }

uint32_t NextActSeq() {
  std::vector<ActFileName> acts;
  ListActs(acts, nullptr, false);  // every word save asks: names only
  return NextSeqAfter(acts);
}

bool IsHistoryActName(const std::string& path) {
  const std::string dir = std::string(kHistoryDir) + "/";
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         SeqOfName(path.substr(dir.size())) != 0;
}

int CommitRecordedChange(LevelChange& change, const ActInfo& info, ChangeFailure& failure) {
  std::string why;
  AddActRecord(change, info, why);
  return CommitLevelChange(change, failure);
}

HistoryView ReadHistory() {
  HistoryView view;
  if (!platform::NameTaken(kHistoryDir)) return view;
  view.Present = true;
  std::vector<ActFileName> acts;
  if (!ListActs(acts, &view.Leftovers)) {
    view.Problem = std::string(kHistoryDir) + ": not a folder that can be read";
    return view;
  }
  for (const ActFileName& a : acts) {
    HistoryEntry e;
    e.Seq = a.seq;
    e.Name = a.name;
    e.Bytes = a.bytes;
    std::vector<uint8_t> bytes;
    e.Damaged = platform::ReadWholeFile(a.name, bytes) != platform::kFileOk || !DecodeAct(bytes, e.Act) ||
                e.Act.Seq != a.seq;
    view.Entries.push_back(std::move(e));
  }
  std::vector<WordAct> words;
  ReadWordActs(words, view.WordLogProblem);
  for (WordAct& w : words) {
    HistoryEntry e;
    e.Seq = w.Seq;
    e.Name = kWordLogName;
    e.Word = true;
    e.Act.Seq = w.Seq;
    e.Act.When = w.When;
    e.Act.Info.What = w.What;
    e.Act.Info.UndoText = w.UndoText;
    e.Undo = std::move(w.Record);
    view.Entries.push_back(std::move(e));
  }
  std::stable_sort(view.Entries.begin(), view.Entries.end(),
                   [](const HistoryEntry& a, const HistoryEntry& b) { return a.Seq < b.Seq; });
  // What is still to undo and to redo, replayed from the records in order.
  for (const HistoryEntry& e : view.Entries) {
    if (e.Damaged) continue;
    const ActInfo& info = e.Act.Info;
    if (info.Kind == "act") {
      view.Done.push_back(e.Seq);
      view.Undone.clear();
    } else {
      std::vector<uint32_t>& from = info.Kind == "undo" ? view.Done : view.Undone;
      std::vector<uint32_t>& to = info.Kind == "undo" ? view.Undone : view.Done;
      for (uint32_t t : info.Targets) {
        if (!from.empty() && from.back() == t) from.pop_back();
        to.push_back(t);
      }
    }
  }
  return view;
}

std::vector<std::string> HistoryProblems(const HistoryView& view) {
  std::vector<std::string> problems;
  if (!view.Problem.empty()) problems.push_back(view.Problem + ": nothing can be undone");
  for (const HistoryEntry& e : view.Entries)
    if (e.Damaged) problems.push_back(e.Name + ": damaged act record; undo stops there");
  if (!view.WordLogProblem.empty())
    problems.push_back(view.WordLogProblem + ": nothing can be undone until it is moved away");
  for (const std::string& l : view.Leftovers)
    problems.push_back(l + ": temp file of an interrupted run (removed by the next writing command)");
  return problems;
}

bool PlanUndo(const HistoryView& view, int count, bool redo, LevelChange& change,
              std::string& summary, std::string& why) {
  change = LevelChange{};
  const char* verb = redo ? "redo" : "undo";
  if (!view.Problem.empty()) return why = view.Problem, false;
  // Word saves past the damage cannot be told: nothing older is safe to undo.
  if (!view.WordLogProblem.empty()) return why = view.WordLogProblem, false;
  std::vector<uint32_t> stack = redo ? view.Undone : view.Done;
  if (count < 1 || static_cast<std::size_t>(count) > stack.size()) {
    why = "there " + std::string(stack.size() == 1 ? "is " : "are ") + std::to_string(stack.size()) +
          (stack.size() == 1 ? " act" : " acts") + " to " + verb;
    return false;
  }

  // Each act taken back in turn over the files as the ones before left them.
  UndoFiles files;
  ActInfo info;
  info.Kind = verb;
  for (int k = 0; k < count; ++k) {
    const uint32_t seq = stack.back();
    stack.pop_back();
    const HistoryEntry* e = Find(view, seq);
    if (e == nullptr) return why = "act " + std::to_string(seq) + " is no longer kept", false;
    if (e->Damaged) return why = e->Name + " is damaged", false;
    for (const HistoryEntry& later : view.Entries)
      if (later.Damaged && later.Seq > seq)
        return why = later.Name + " is damaged: what it did cannot be told", false;
    if (e->Word && !TakeWordBack(*e, redo, files, why)) return false;
    for (const ActFile& f : e->Act.Files) {
      if (!files.Track(f.Name, why)) return false;
      FileContent out;
      std::string conflict;
      if (!TakeBack(f, e->Act.Info.Map, redo, files.state[f.Name], out, conflict))
        return why = "act " + std::to_string(seq) + " (" + e->Act.Info.What + "): " + conflict, false;
      files.state[f.Name] = std::move(out);
    }
    info.Targets.push_back(seq);
    summary += (summary.empty() ? "" : "; ") + std::string(verb) + " " + std::to_string(seq) + " " +
               e->Act.Info.What;
  }
  for (const auto& [name, content] : files.state) {
    if (content == files.original[name]) continue;
    if (content)
      change.Replaces.push_back({name, *content});
    else
      change.Erases.push_back(name);
  }
  info.What = summary;
  info.UndoText = redo ? "takes the acts back again" : "puts the acts back";
  if (!AddActRecord(change, info, why)) return why = "the history cannot record it: " + why, false;
  return true;
}

void RemoveHistoryTempFiles() {
  std::vector<ActFileName> acts;
  std::vector<std::string> leftovers;
  if (!ListActs(acts, &leftovers)) return;
  for (const std::string& l : leftovers) platform::FileErase(l);
}

}  // namespace app
