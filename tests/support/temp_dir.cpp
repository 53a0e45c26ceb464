/*
 * Creates a uniquely named directory and moves the whole process into it, so that relative names
 * given to Read, Write and Exists resolve there while the object lives. Nested objects must end in
 * reverse order, because each returns to the directory it started from.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() : previous_(std::filesystem::current_path()) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tt-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so the string needs to be writable and afterwards holds the
  // real path.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // The overloads taking an error code report failure without throwing, which a destructor must
  // not do.
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> TempDir::Read(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

bool TempDir::Exists(const std::string& name) { return std::filesystem::exists(name); }

}  // namespace testing_support
