// A fresh temporary directory made the current directory for one test; the
// old current directory comes back and the directory is removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>
#include <cstdint>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Whole-file helpers for fixtures and byte-for-byte checks.
  static std::vector<uint8_t> Read(const std::string& name);
  static void Write(const std::string& name, const std::vector<uint8_t>& bytes);
  static bool Exists(const std::string& name);

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace testing_support
