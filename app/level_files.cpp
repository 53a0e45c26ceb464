/*
 * Loads and stores whole level files for the editor and decides what each failure leads to. Grid
 * functions create a missing file and carry on, while the score readers go through ReadRequired,
 * which asks for an orderly quit and returns false if the file will not open. Callers must give up
 * on that false, since the image is then left unfilled.
 */
#include "app/level_files.h"

#include <vector>

#include "app/editor_state.h"
#include "platform/files.h"
#include "platform/program_stop.h"

namespace app {

namespace {

void CreateGridOrStop() {
  if (int code = CreateGridFileIfMissing()) platform::RunTimeError("create", kGridFileName, code);
}

// Reads a file the editor never creates and is about to replace; shows
// `message` and ends the run when it will not open.
bool ReadRequired(const char* name, Message message, std::vector<uint8_t>& content) {
  // Tells a file that would not open, which ends in a message and a quit request, from one that
  // opened but failed while being read, which is a run-time error.
  bool opened = false;
  const int code = ReadFileForChange(name, content, opened);
  if (code == platform::kFileOk) return true;
  if (opened) platform::RunTimeError("read", name, code);
  ShowMessage(message);
  Editor().QuitRequested = true;
  Editor().ExitStatus = 1;
  const char* what = message == kMessageBestFileMissing ? "best-score file" : "scoreboard file";
  const char* action = Editor().ActionLetter == 'S' ? "Swap" : "Delete";
  Editor().StopReason = std::string("tessarin-toolbox: the ") + what + " " + name +
                        " cannot be opened (" + platform::ResultCodeText(code) + "); the " +
                        action + " was not done and no file was changed.";
  return false;
}

}  // namespace

int64_t GridRecordCount() {
  int64_t records = 0;
  const int code = GridFileRecords(records);
  if (code == platform::kFileNotFound) {
    CreateGridOrStop();
    return 0;
  }
  if (code != platform::kFileOk) platform::RunTimeError("open", kGridFileName, code);
  return records;
}

int GridLevelCount() {
  // Integer division drops an incomplete last level: 47 records count as 3 levels.
  return static_cast<int>(GridRecordCount() / kGridRecordsPerLevel);
}

GridImage ReadGridImage() {
  GridImage image;
  int code = ReadGridFile(image);
  if (code == platform::kFileNotFound) {
    // The new file is read back, so the check below covers both the first and the second attempt.
    CreateGridOrStop();
    code = ReadGridFile(image);
  }
  if (code != platform::kFileOk) platform::RunTimeError("read", kGridFileName, code);
  return image;
}

void WriteGridImage(const GridImage& image) {
  if (int code = WriteGridFile(image)) platform::RunTimeError("write", kGridFileName, code);
}

LevelBlock ReadLevelBlock(int level) {
  LevelBlock block{};
  if (int code = ReadLevelFromGrid(level, block)) platform::RunTimeError("read", kGridFileName, code);
  return block;
}

bool ReadScoreImage(ScoreImage& image) {
  std::vector<uint8_t> content;
  if (!ReadRequired(kScoreFileName, kMessageScoreFileMissing, content)) return false;
  // Short content is no failure here, because DecodeScores fills absent records with default
  // entries.
  image = DecodeScores(content);
  return true;
}

bool ReadBestImage(BestImage& image) {
  std::vector<uint8_t> content;
  if (!ReadRequired(kBestFileName, kMessageBestFileMissing, content)) return false;
  // Fewer than 198 bytes cannot hold all 99 scores, so this is reported as a read error.
  if (!DecodeBest(content, image)) platform::RunTimeError("read", kBestFileName, platform::kDiskReadError);
  return true;
}

}  // namespace app
