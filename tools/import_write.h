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
// 0, or a result code with `failure` naming what failed and why.
int WriteImportWhole(const std::vector<app::LevelBlock>& levels,
                     const std::map<std::string, DescriptionLines>& words, const TableFacts& table,
                     std::string& failure);

}  // namespace tool
