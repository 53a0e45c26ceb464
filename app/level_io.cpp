#include "app/level_io.h"

#include "platform/dir_lock.h"
#include "platform/files.h"

namespace app {

namespace {

// The close's code unless an earlier step already failed.
int CloseKeeping(platform::RecFile& f, int code) {
  const int closed = platform::FileClose(f);
  return code != platform::kFileOk ? code : closed;
}

}  // namespace

int ReadGridFile(GridImage& image) {
  std::vector<uint8_t> content;
  if (int code = platform::ReadWholeFile(kGridFileName, content)) return code;
  image = DecodeGrid(content);
  return platform::kFileOk;
}

int WriteGridFile(const GridImage& image) {
  return platform::ReplaceFile(kGridFileName, EncodeGrid(image));
}

int CreateGridFileIfMissing() {
  platform::RecFile f;
  int code = platform::FileOpen(f, kGridFileName, kGridRecordSize);
  // Only a missing file is created: emptying one that merely failed to open
  // would lose every level. A link whose target is gone is not missing: it
  // names a shared grid that has been moved, and a new empty one there would
  // stand in for it unnoticed.
  bool created = false;
  if (code == platform::kFileNotFound && !platform::NameTaken(kGridFileName)) {
    code = platform::FileCreate(f, kGridFileName, kGridRecordSize);
    created = code == platform::kFileOk;
  }
  if (code != platform::kFileOk) return code;
  code = platform::FileClose(f);
  // The new name survives a power cut like the levels later written to it.
  if (code == platform::kFileOk && created) code = platform::SyncDirectory("");
  return code;
}

int GridFileRecords(int64_t& records) {
  platform::RecFile f;
  if (int code = platform::FileOpen(f, kGridFileName, kGridRecordSize)) return code;
  int64_t bytes = 0;
  const int code = platform::FileLength(f, bytes);
  records = bytes / kGridRecordSize;
  return CloseKeeping(f, code);
}

int ReadLevelFromGrid(int level, LevelBlock& block) {
  if (level < 1) return platform::kDiskReadError;
  platform::RecFile f;
  if (int code = platform::FileOpen(f, kGridFileName, kGridRecordSize)) return code;
  int code = platform::FileSeek(f, (level - 1) * kGridRecordsPerLevel);
  for (int r = 0; r < kGridRecordsPerLevel && code == platform::kFileOk; ++r)
    code = platform::FileRead(f, block.data() + r * kGridRecordSize);
  return CloseKeeping(f, code);
}

int ReadScoreFile(ScoreImage& image) {
  std::vector<uint8_t> content;
  if (int code = platform::ReadWholeFile(kScoreFileName, content)) return code;
  image = DecodeScores(content);
  return platform::kFileOk;
}

int WriteScoreFile(const ScoreImage& image) {
  return platform::ReplaceFile(kScoreFileName, EncodeScores(image));
}

int ReadBestFile(BestImage& image) {
  std::vector<uint8_t> content;
  if (int code = platform::ReadWholeFile(kBestFileName, content)) return code;
  return DecodeBest(content, image) ? platform::kFileOk : platform::kDiskReadError;
}

int WriteBestFile(const BestImage& image) {
  return platform::ReplaceFile(kBestFileName, EncodeBest(image));
}

int ReadFileForChange(const std::string& name, std::vector<uint8_t>& content, bool& opened) {
  platform::RecFile f;
  opened = false;
  if (int code = platform::FileOpen(f, name, 1)) return code;
  opened = true;
  int64_t bytes = 0;
  int code = platform::FileLength(f, bytes);
  // A file far beyond what a level set needs (a sparse one of many
  // gigabytes, say) is refused from its length, before any memory is taken.
  if (code == platform::kFileOk && bytes > platform::kWholeFileLimit)
    code = platform::kNotEnoughMemory;
  if (code == platform::kFileOk) {
    content.assign(static_cast<std::size_t>(bytes), 0);
    code = platform::FileReadAt(f, 0, content.data(), content.size());
  }
  return CloseKeeping(f, code);
}

std::vector<std::string> LockedFileNames() {
  return {kGridFileName, kScoreFileName, kBestFileName, kDescDataFileName, kDescIndexFileName};
}

int LockLevelFiles(std::string& busyName) {
  return platform::TakeFileLocks(LockedFileNames(), busyName);
}

bool MoveFileExists(const std::string& name) { return platform::FileExists(name); }

int EraseMoveFile(const std::string& name) { return platform::FileErase(name); }

int RenameMoveFile(const std::string& from, const std::string& to) {
  // FileRename never replaces an existing file, so no level's moves are
  // lost to another's.
  return platform::FileRename(from, to);
}

}  // namespace app
