// What an import will do, worked out before anything is written: the final
// level set and description lines (the text's alone, or with --add the
// directory's with the text's appended), whether the store can take them, and
// what changes against the directory as it is. WriteImport is the one call
// that writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/dir_files.h"
#include "tools/level_text.h"

namespace tool {

// With `add`: `now`'s levels, then the text's; `now`'s words, each word of the
// text taking exactly the text's lines. Without: the text as it is.
LevelSet FinalSet(const LevelSet& now, const LevelSet& text, bool add);

// Everything the store could refuse while the final set is written, each as a
// line naming the file; none when it fits. The table's files as they are now
// count too: they only grow while the old keys are replaced.
std::vector<std::string> CapacityProblems(const LevelSet& final);

// The most description lines a table can hold whatever order they come in.
int64_t MaxTableLines();

// Lines saying what changes from `now` to `final`, then a summary line.
std::vector<std::string> DescribeChanges(const LevelSet& now, const LevelSet& final);

// Writes the grid file and the table, as one change, so that they hold
// exactly `levels` and `words`; `table` is the table as ReadTable found it.
// Returns the exit status, its problems on stderr.
int WriteImport(const std::vector<TextLevel>& levels,
                const std::map<std::string, DescriptionLines>& words, const TableFacts& table);

}  // namespace tool
