/*
 * Replays a recorded run of file events on an in-memory model of a directory and builds what a
 * power cut at a chosen event could leave. CutBefore feeds the events in order to Apply, which
 * tracks live bytes, flushed bytes and the changes pending between them, and separately the live
 * and the durable names. Image starts from the durable names and bytes and lays some of the
 * pending changes over them. It leaves the model as it was, so one cut can yield many images,
 * which WriteImage puts on disk.
 */
#include "tests/support/power_cut.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSector = 512;

FileBytes ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return FileBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t InoOfPath(const std::filesystem::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("stat failed: " + p.string());
  return static_cast<uint64_t>(st.st_ino);
}

// Overwrites in place and never shortens; a gap before the offset is filled with zeros. Four bytes
// put at offset 10 of a 6-byte file make it 14 bytes long, with bytes 6 to 9 zero.
void PutBytes(FileBytes& file, int64_t offset, const uint8_t* data, std::size_t size) {
  const auto end = static_cast<std::size_t>(offset) + size;
  if (file.size() < end) file.resize(end, 0);
  std::copy(data, data + size, file.begin() + offset);
}

}  // namespace

DirSnapshot SnapshotDirectory(const std::filesystem::path& dir) {
  DirSnapshot s;
  s.DirIno = InoOfPath(dir);
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // A link to a folder fails this test and the regular-file test below, so its contents stay out
    // of the snapshot.
    if (e.is_directory() && !e.is_symlink()) {
      for (const auto& f : std::filesystem::directory_iterator(e.path()))
        if (f.is_regular_file() && !f.is_symlink())
          s.Files[e.path().filename().string() + "/" + f.path().filename().string()] = {InoOfPath(f.path()),
                                                                                      ReadBytes(f.path())};
      continue;
    }
    if (!e.is_regular_file()) continue;
    s.Files[e.path().filename().string()] = {InoOfPath(e.path()), ReadBytes(e.path())};
  }
  return s;
}

// InDir compares event paths with dir_ as text, which is why dir_ is held in its resolved form.
CrashImages::CrashImages(const std::filesystem::path& dir, const DirSnapshot& before,
                         std::vector<platform::TraceEvent> log)
    : dir_(std::filesystem::canonical(dir)), dirIno_(before.DirIno), log_(std::move(log)) {
  for (const auto& [name, file] : before.Files) {
    const int id = static_cast<int>(files_.size());
    files_.push_back({file.second, file.second, {}});
    byIno_[file.first] = id;
    liveNames_[name] = id;
  }
  durableNames_ = liveNames_;
  // The folders as they stand once the run is over.
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (e.is_directory() && !e.is_symlink()) folders_[InoOfPath(e.path())] = e.path().filename().string() + "/";
}

// Turns a path into the key the name maps use: with dir_ as /d, /d/a gives "a" and /d/sub/a gives
// "sub/a", while anything deeper is refused. The name is overwritten even on false, so it means
// something only after true.
bool CrashImages::InDir(const std::string& path, std::string& name) const {
  const std::filesystem::path p(path);
  name = p.filename().string();
  if (p.parent_path() == dir_) return true;
  if (p.parent_path().parent_path() != dir_) return false;
  name = p.parent_path().filename().string() + "/" + name;
  return true;
}

// Makes one folder's durable names equal to its live ones, so creates, renames and removes in it
// take hold together. Other folders keep their old names: after a rename of "a" to "sub/a",
// flushing only sub leaves both names durable and reaching the same file.
void CrashImages::NamesDurable(const std::string& prefix) {
  auto ours = [&](const std::string& name) {
    return prefix.empty() ? name.find('/') == std::string::npos : name.rfind(prefix, 0) == 0;
  };
  for (auto it = durableNames_.begin(); it != durableNames_.end();)
    it = ours(it->first) ? durableNames_.erase(it) : std::next(it);
  for (const auto& [name, id] : liveNames_)
    if (ours(name)) durableNames_[name] = id;
}

int CrashImages::FileOfIno(uint64_t ino) const {
  const auto it = byIno_.find(ino);
  return it == byIno_.end() ? -1 : it->second;
}

int CrashImages::Reached(const platform::TraceEvent& e) const {
  // A file elsewhere may have an inode number that one of ours had.
  std::string name;
  if (!e.Path.empty() && !InDir(e.Path, name)) return -1;
  return FileOfIno(e.Ino);
}

bool CrashImages::Apply(const platform::TraceEvent& e) {
  using platform::TraceKind;
  std::string name, to;
  switch (e.Kind) {
    case TraceKind::Create: {
      if (!InDir(e.Path, name)) {
        byIno_.erase(e.Ino);  // the number may have been one of ours, now free
        return false;
      }
      const auto named = liveNames_.find(name);
      if (named != liveNames_.end() && FileOfIno(e.Ino) == named->second) {
        // An existing file opened emptied: a truncate of it.
        SimFile& f = files_[static_cast<std::size_t>(named->second)];
        f.live.clear();
        f.pending.push_back({true, 0, {}});
        return true;
      }
      // A new inode gets its own entry even if the name was in use. durableNames_ still points to
      // the old entry, so until the directory is flushed an image shows the old file under this
      // name.
      const int id = static_cast<int>(files_.size());
      files_.emplace_back();
      byIno_[e.Ino] = id;
      liveNames_[name] = id;
      return true;
    }
    case TraceKind::Write:
    case TraceKind::Truncate: {
      const int id = Reached(e);
      if (id < 0) return false;
      SimFile& f = files_[static_cast<std::size_t>(id)];
      if (e.Kind == TraceKind::Write) {
        PutBytes(f.live, e.Offset, e.Bytes.data(), e.Bytes.size());
        f.pending.push_back({false, e.Offset, e.Bytes});
      } else {
        f.live.resize(static_cast<std::size_t>(e.Offset), 0);
        f.pending.push_back({true, e.Offset, {}});
      }
      return true;
    }
    case TraceKind::SyncFile: {
      const int id = Reached(e);
      if (id < 0) return false;
      SimFile& f = files_[static_cast<std::size_t>(id)];
      // The durable copy now contains the pending changes, so keeping them in the list would apply
      // them twice. Names are untouched: a flushed new file stays out of the images until its
      // directory is flushed too.
      f.durable = f.live;
      f.pending.clear();
      return true;
    }
    case TraceKind::SyncDir: {
      if (e.Ino == dirIno_) {
        NamesDurable("");
        return true;
      }
      const auto folder = folders_.find(e.Ino);
      if (folder == folders_.end()) return false;
      NamesDurable(folder->second);
      return true;
    }
    case TraceKind::Rename: {
      if (!InDir(e.Path, name) || !InDir(e.To, to)) return false;
      const auto from = liveNames_.find(name);
      if (from == liveNames_.end()) return false;
      // The id is taken before the erase invalidates the iterator. A file that already had the
      // target name loses only that live name; its entry stays, since a durable name may still
      // reach it.
      const int id = from->second;
      liveNames_.erase(from);
      liveNames_[to] = id;
      return true;
    }
    case TraceKind::Unlink:
      // Only the live name goes. The bytes and the inode's mapping stay, for a durable name or an
      // open handle may still reach the file.
      return InDir(e.Path, name) && liveNames_.erase(name) > 0;
    case TraceKind::ActReturned:
      actsReturned_ = e.Act;
      return true;
  }
  return false;
}

// Throws when k lies behind the events already applied, as they cannot be undone. k equal to
// EventCount() is allowed and applies the whole log.
bool CrashImages::CutBefore(std::size_t k) {
  if (k < next_ || k > log_.size()) throw std::logic_error("a cut only moves forward");
  // Apply stands first in the || below, so an earlier true cannot short-circuit it and skip an
  // event.
  bool changed = false;
  while (next_ < k) changed = Apply(log_[next_++]) || changed;
  return changed;
}

// The seed matters only for Random; None and All make no choice that depends on it. At the same
// cut, the same seed repeats the same image.
DirImage CrashImages::Image(KeepPending keep, uint64_t seed) const {
  std::mt19937_64 rng(seed);
  // Some images keep most of what was pending, some little of it.
  const double keepChance = std::array<double, 3>{0.1, 0.5, 0.9}[rng() % 3];
  std::bernoulli_distribution kept(keepChance);

  // One piece of a pending change: a truncate, or one sector's part of a write.
  struct Piece {
    int file;
    std::size_t op;
    int64_t from, to;  // bytes of the write's data; unused for a truncate
    int64_t landed;    // how many of them land
  };
  // Two durable names can reach one file, as after a half-flushed rename. Each file is listed
  // once, so its pending changes are gathered and drawn once and both names show the same bytes.
  std::vector<int> reached;
  for (const auto& [name, id] : durableNames_)
    if (std::find(reached.begin(), reached.end(), id) == reached.end()) reached.push_back(id);
  std::vector<Piece> pieces;
  for (int id : reached) {
    const SimFile& f = files_[static_cast<std::size_t>(id)];
    for (std::size_t op = 0; op < f.pending.size(); ++op) {
      const Pending& p = f.pending[op];
      // A truncate lands whole or not at all.
      if (p.truncate) {
        if (keep == KeepPending::All || (keep == KeepPending::Random && kept(rng)))
          pieces.push_back({id, op, 0, 0, 0});
        continue;
      }
      const auto size = static_cast<int64_t>(p.bytes.size());
      for (int64_t from = 0; from < size;) {
        // Sectors are counted from the start of the file, not of the write. A write of 600 bytes
        // at offset 500 splits into pieces of 12, 512 and 76 bytes, ending at file offsets 512,
        // 1024 and 1100.
        const int64_t sectorEnd = (p.offset + from) / kSector * kSector + kSector;
        const int64_t to = std::min(size, sectorEnd - p.offset);
        if (keep == KeepPending::All || (keep == KeepPending::Random && kept(rng)))
          pieces.push_back({id, op, from, to, to - from});
        from = to;
      }
    }
  }
  // About half of the random images that have pieces pick one to tear. If the pick is a truncate,
  // whose from and to are equal, nothing is torn; otherwise fewer bytes land than the piece has.
  if (keep == KeepPending::Random && !pieces.empty() && rng() % 2 == 0) {
    Piece& torn = pieces[rng() % pieces.size()];
    if (torn.to > torn.from) torn.landed = static_cast<int64_t>(rng() % static_cast<uint64_t>(torn.to - torn.from));
  }

  // Pieces go over the flushed bytes in the order they were made: a later write must win over an
  // earlier one at the same place, and a truncate must cut only what came before it. Where an
  // earlier write was lost and a later one beyond it kept, PutBytes leaves zeros between them.
  std::map<int, FileBytes> content;
  for (int id : reached) content[id] = files_[static_cast<std::size_t>(id)].durable;
  for (const Piece& piece : pieces) {  // in the order made, file by file
    const Pending& p = files_[static_cast<std::size_t>(piece.file)].pending[piece.op];
    FileBytes& bytes = content[piece.file];
    if (p.truncate)
      bytes.resize(static_cast<std::size_t>(p.offset), 0);
    else
      PutBytes(bytes, p.offset + piece.from, p.bytes.data() + piece.from,
               static_cast<std::size_t>(piece.landed));
  }
  DirImage image;
  for (const auto& [name, id] : durableNames_) image[name] = content[id];
  return image;
}

void WriteImage(const std::filesystem::path& dir, const DirImage& image) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
  for (const auto& [name, bytes] : image) {
    // The image lists files only, so a folder is made when a file in it needs one, and an empty
    // folder does not come back.
    if (name.find('/') != std::string::npos) std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
  }
}

}  // namespace testing_support
