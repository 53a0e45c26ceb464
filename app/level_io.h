// Reading and writing the level files of the current directory. Every call
// returns a result code of platform/files.h (kFileOk, kFileNotFound, ...)
// and does nothing else: no message, no stop, and no file is created unless
// the call says so. Each file is opened, used and closed within one call and
// read once. Whole-file writes go through platform::ReplaceFile, so a file is
// either as it was or wholly new.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/level_format.h"

namespace app {

// The grid file read whole; kFileNotFound when it is missing.
int ReadGridFile(GridImage& image);
int WriteGridFile(const GridImage& image);
// Creates the grid file empty when, and only when, it is missing.
int CreateGridFileIfMissing();
// Whole 8-byte records in the grid file.
int GridFileRecords(int64_t& records);
// Level n's block; kDiskReadError when the file holds no such level.
int ReadLevelFromGrid(int level, LevelBlock& block);

int ReadScoreFile(ScoreImage& image);
int WriteScoreFile(const ScoreImage& image);
// kDiskReadError when the file is shorter than its record.
int ReadBestFile(BestImage& image);
int WriteBestFile(const BestImage& image);

// A file that is about to be replaced: opened for reading and writing (so it
// is there and writable), read whole through that handle, and closed.
// `opened` tells whether the open itself succeeded.
int ReadFileForChange(const std::string& name, std::vector<uint8_t>& content,
                      bool& opened);

// The files one program at a time may write, wherever they are reached
// from: the grid, score and best files and the description table's two.
// Move files are only renamed, within the folder its lock covers.
std::vector<std::string> LockedFileNames();
// Takes their file locks (platform/dir_lock.h); again after a change that
// replaced files behind the locks' back. kDirLockBusy with the file in
// `busyName` when another program holds one.
int LockLevelFiles(std::string& busyName);

bool MoveFileExists(const std::string& name);
int EraseMoveFile(const std::string& name);
// Never replaces an existing file: kAccessDenied, and nothing changes.
int RenameMoveFile(const std::string& from, const std::string& to);

}  // namespace app
