// Test-only stand-in for picture table files, so the picture server can be run
// under a web server before the table loader exists. File form:
//   "IMGTEST1 <rows>\n", then per row "<type bytes> <data bytes>\n", the type, the data.
#pragma once

#include <charconv>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pictureserver/PictureSource.h"

namespace imagora::testsource {

inline constexpr std::string_view kMagic = "IMGTEST1 ";

inline std::string EncodeTestPictureFile(const std::vector<TPicture>& rows) {
  std::string out(kMagic);
  out += std::to_string(rows.size()) + "\n";
  for (const TPicture& row : rows) {
    out += std::to_string(row.ImageType.size()) + " " + std::to_string(row.ImageData.size()) + "\n";
    out += row.ImageType;
    out += row.ImageData;
  }
  return out;
}

namespace detail {
// Reads decimal digits up to the terminator; raises on anything else.
inline uint64_t TakeNumber(std::string_view& rest, char terminator) {
  size_t end = rest.find(terminator);
  if (end == std::string_view::npos || end == 0 || end > 12) throw std::runtime_error("damaged test picture file");
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + end, value);
  if (ec != std::errc() || ptr != rest.data() + end) throw std::runtime_error("damaged test picture file");
  rest.remove_prefix(end + 1);
  return value;
}
}  // namespace detail

inline std::vector<TPicture> DecodeTestPictureFile(std::string_view bytes) {
  if (bytes.substr(0, kMagic.size()) != kMagic) throw std::runtime_error("not a test picture file");
  std::string_view rest = bytes.substr(kMagic.size());
  uint64_t count = detail::TakeNumber(rest, '\n');
  if (count > rest.size() / 4) throw std::runtime_error("damaged test picture file");
  std::vector<TPicture> rows;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t typeSize = detail::TakeNumber(rest, ' ');
    uint64_t dataSize = detail::TakeNumber(rest, '\n');
    if (typeSize > rest.size() || dataSize > rest.size() - typeSize) throw std::runtime_error("damaged test picture file");
    rows.push_back({std::string(rest.substr(0, typeSize)), std::string(rest.substr(typeSize, dataSize))});
    rest.remove_prefix(typeSize + dataSize);
  }
  if (!rest.empty()) throw std::runtime_error("damaged test picture file");
  return rows;
}

class TTestPictureSource : public IPictureSource {
 public:
  void LoadFromFile(const std::filesystem::path& path) override {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open test picture file");
    // One read: the benchmark runs this program, and a byte-wise read would
    // weigh more than the real loader.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    if (size < 0) throw std::runtime_error("cannot read test picture file");
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) throw std::runtime_error("cannot read test picture file");
    rows_ = DecodeTestPictureFile(bytes);
  }
  int Count() override { return static_cast<int>(rows_.size()); }
  TPicture Get(int index) override { return rows_.at(static_cast<size_t>(index)); }

 private:
  std::vector<TPicture> rows_;
};

}  // namespace imagora::testsource
