// Crash images: what one directory could hold after a power cut at any
// moment of a recorded run (platform/file_trace.h), under this model of a
// disk:
//   - a file's bytes are durable as of its last flush; of the writes and
//     truncates made since, any subset lands, writes in 512-byte sectors of
//     the file, each kept or lost on its own, and one kept sector of the
//     image possibly torn (only a prefix of it lands);
//   - a create, rename or remove counts only once its directory was flushed
//     after it; before that the old names stand. The directory and its
//     folders one level down are modelled (the folders as there from the
//     start: making one flushes its parent);
//   - data belongs to the file (inode), whichever name reaches it.
// The files before the run are taken as durable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/file_trace.h"

namespace testing_support {

using FileBytes = std::vector<uint8_t>;
// A directory's regular files by name, and those of its folders one level
// down as "folder/name".
using DirImage = std::map<std::string, FileBytes>;

// The directory's regular files, with the inode each name reaches.
struct DirSnapshot {
  uint64_t DirIno = 0;
  std::map<std::string, std::pair<uint64_t, FileBytes>> Files;
};
DirSnapshot SnapshotDirectory(const std::filesystem::path& dir);

enum class KeepPending {
  None,    // only what was flushed
  All,     // every write since, none torn: what a killed process leaves
  Random,  // a subset chosen by the seed
};

class CrashImages {
 public:
  // `log` is the whole recorded run over `dir`, which `before` shows as it
  // was when the recording started; entries about other directories are
  // passed over.
  CrashImages(const std::filesystem::path& dir, const DirSnapshot& before,
              std::vector<platform::TraceEvent> log);

  std::size_t EventCount() const { return log_.size(); }
  const platform::TraceEvent& Event(std::size_t i) const { return log_[i]; }
  // Moves the cut to just before event k; k never goes back. False when
  // the events passed touched neither this directory nor the acts' count.
  bool CutBefore(std::size_t k);
  // The acts marked as returned before the cut.
  int ActsReturned() const { return actsReturned_; }
  // The directory after a power cut at the cut.
  DirImage Image(KeepPending keep, uint64_t seed) const;

 private:
  struct Pending {
    bool truncate = false;
    int64_t offset = 0;  // a truncate's length
    FileBytes bytes;
  };
  struct SimFile {
    FileBytes live, durable;
    std::vector<Pending> pending;  // since the last flush, in order
  };
  bool Apply(const platform::TraceEvent& e);
  bool InDir(const std::string& path, std::string& name) const;
  void NamesDurable(const std::string& prefix);  // "" for the directory's own
  int FileOfIno(uint64_t ino) const;
  int Reached(const platform::TraceEvent& e) const;  // the file a handle's event is about, or -1

  std::filesystem::path dir_;
  uint64_t dirIno_ = 0;
  std::map<uint64_t, std::string> folders_;  // by inode: "name/"
  std::vector<platform::TraceEvent> log_;
  std::size_t next_ = 0;
  int actsReturned_ = 0;
  std::vector<SimFile> files_;
  std::map<uint64_t, int> byIno_;
  std::map<std::string, int> liveNames_, durableNames_;
};

// Replaces everything in `dir` by the image.
void WriteImage(const std::filesystem::path& dir, const DirImage& image);

}  // namespace testing_support
