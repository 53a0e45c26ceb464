// The write of an import: the grid file and the description table become
// the text's as one change, wholly old or wholly new however the program
// dies or the power goes.
//
// The new table is made first in a scratch directory: a copy of the
// present table (or a new one), changed by the very operations the editor
// would make (each word's lines stored as one batch, every key the text
// lacks deleted), so its bytes are those such edits leave. Then one level
// change (app/level_transaction.h) replaces TSGRIDS.DAT, TSDESC.DAT and
// TSDESC.IDX together through its intent record. A failure before that
// record is in place changes nothing in the directory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/level_format.h"
#include "tools/dir_files.h"
#include "tools/level_text.h"

namespace tool {

// The whole new content: the levels' blocks and, for every described word,
// its nine lines ("" where a line is empty). `table` is what ReadTable gave.
// A scratch directory in the system's temporary folder for building a table
// by the table layer: made, entered, and on every way out left and removed.
struct ScratchDir {
  std::string dir;
  int home = -1;
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
  bool Make(const std::string& stem, std::string& failure);
  bool Enter(std::string& failure);  // the current directory until destroyed
};

// `what` names the act in the history ("import demo.txt"). 0, or a result
// code with `failure` naming what failed and why.
int WriteImportWhole(const std::vector<app::LevelBlock>& levels,
                     const std::map<std::string, DescriptionLines>& words, const TableFacts& table,
                     const std::string& what, std::string& failure);

// The table made whole where a journal holds committed changes, so that its
// files are what the editor would find; false with `failure` when it cannot
// be opened.
bool SettleTable(std::string& failure);

}  // namespace tool
