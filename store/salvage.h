// What a damaged table still holds, read for a repair: every key on an
// index page that reads soundly (the tree walked from its root, then every
// other page that is not on the index's free list), with the record it
// names where that record is in the data file and not on its free list.
// It reads both files and writes nothing; a new table is made from the
// result through the table layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace store {

struct SalvagedLine {
  std::string key;
  std::vector<uint8_t> record;
};

struct Salvage {
  std::string problem;              // the files cannot be read at all
  std::vector<SalvagedLine> lines;  // in key order, each key once
  std::vector<std::string> lostKeys;  // keys whose record could not be had
  int pagesSound = 0;
  int pagesBad = 0;  // reached or in the file, but not readable as a page
  int64_t recordsInUse = 0;    // data records not on the (followed) free list
  int64_t recordsUnnamed = 0;  // of those, named by no saved key
};

Salvage SalvageTable(const std::string& dataName, uint16_t recordSize,
                     const std::string& indexName, uint8_t keyLength);

}  // namespace store
