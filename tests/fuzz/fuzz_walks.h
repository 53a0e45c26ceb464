// The code paths the fuzz targets drive, shared with the regression test that
// replays the saved inputs in the normal build. Each walk takes one input,
// works in the current directory (the caller makes it a scratch directory)
// and returns an empty string, or what went wrong when the code under test
// broke a promise that a crash or a sanitizer would not show.
//
// The record store's fatal report ends the program; the table walk turns it
// into an exception through the store's fatal hook, so that one process can
// try input after input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_walks {

// The input is split into a data file and an index file (the first two
// bytes give the data file's share); the table is opened and walked: exact
// and partial reads, TANext to the end, a write, a delete and a close.
std::string WalkTable(const uint8_t* data, std::size_t size);

// The input is the grid file; the first, last and a middle level are loaded
// and drawn on the scripted console, and the screen is rendered for a
// terminal in a colour mode picked by the input's length.
std::string WalkLevel(const uint8_t* data, std::size_t size);

// The input is terminal bytes for the key decoder; the first byte picks the
// flavour and where the escape wait runs out.
std::string WalkKeys(const uint8_t* data, std::size_t size);

// The input is a level set's text for the files tool's import parser; a text
// that reads without errors must keep every level and word rule and write
// back to a text that reads the same.
std::string WalkImport(const uint8_t* data, std::size_t size);

}  // namespace fuzz_walks
