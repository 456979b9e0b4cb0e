// Damaged and hostile versions of a file the program reads, made at test
// time from a good copy, so the repository keeps no such files: one folder
// per case, each holding the file under the name the program looks for.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace cataloguetest {

struct THostileCase {
  std::string Name;
  // Puts the damaged file at target (its folder exists).
  std::function<void(const std::filesystem::path& target)> Make;
};

inline THostileCase BytesCase(std::string name, std::string bytes) {
  return {std::move(name), [bytes](const std::filesystem::path& target) { testsupport::WriteFileBytes(target, bytes); }};
}

// What happens to any file: cut short, emptied, random bytes, and names that
// are no regular file (a folder, a link to nothing, a link to an endless
// device, a named pipe no one writes to).
inline std::vector<THostileCase> CommonDamage(const std::string& good) {
  namespace fs = std::filesystem;
  std::mt19937 random(57);
  std::string noise(good.size(), '\0');
  for (char& c : noise) c = static_cast<char>(random());
  return {
      BytesCase("half", good.substr(0, good.size() / 2)),
      BytesCase("last_8_cut", good.substr(0, good.size() > 8 ? good.size() - 8 : 0)),
      BytesCase("empty", ""),
      BytesCase("random", noise),
      {"folder", [](const fs::path& target) { fs::create_directory(target); }},
      {"dangling_link", [](const fs::path& target) { fs::create_symlink(target.string() + ".gone", target); }},
      {"dev_zero_link", [](const fs::path& target) { fs::create_symlink("/dev/zero", target); }},
      {"fifo", [](const fs::path& target) { ::mkfifo(target.c_str(), 0644); }},
  };
}

// Flips one byte at each of count places spread over the file (not the first
// or last byte), one case each.
inline std::vector<THostileCase> FlippedBytes(const std::string& good, int count) {
  std::vector<THostileCase> cases;
  if (good.size() < 3) return cases;
  for (int i = 1; i <= count; ++i) {
    const size_t at = 1 + (good.size() - 2) * static_cast<size_t>(i) / static_cast<size_t>(count + 1);
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    cases.push_back(BytesCase("flip_" + std::to_string(at), bytes));
  }
  return cases;
}

// Makes folder/<case>/fileName for every case; returns the files.
inline std::vector<std::filesystem::path> MakeCorpus(const std::filesystem::path& folder, const std::string& fileName,
                                                    const std::vector<THostileCase>& cases) {
  std::vector<std::filesystem::path> files;
  for (const THostileCase& c : cases) {
    const std::filesystem::path caseFolder = folder / c.Name;
    std::filesystem::create_directories(caseFolder);
    c.Make(caseFolder / fileName);
    files.push_back(caseFolder / fileName);
  }
  return files;
}

}  // namespace cataloguetest
