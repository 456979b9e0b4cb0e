// PPM compression ratio and speed at modes 1, 5 and 9, beside zlib and bzip2
// on the same text in the same run.
//
// Usage: bench_ppm_bench [FILE_OR_DIR...]
// Files and the regular files inside directories (sorted) are concatenated up
// to PPM_BENCH_MB megabytes (default 4). Without arguments it reads whatever
// plain-text documentation the system has under /usr/share.
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/common/QuandraPpm.h"

namespace fs = std::filesystem;

namespace {

// Bytes below 9, or from 14 to 31, count as odd, and the data passes as text only when they are
// under 1 percent. For example, 1,000 bytes with 9 odd pass, but with 10 odd they fail (1000 is
// not below 1000). Empty data never passes.
bool LooksLikeText(const std::string& bytes) {
  if (bytes.empty()) return false;
  size_t odd = 0;
  for (unsigned char c : bytes)
    if (c < 9 || (c > 13 && c < 32)) ++odd;
  return odd * 100 < bytes.size();
}

// Once the limit is reached no more files are read. Each file is read whole, then cut to the room
// left, so the last file may be truncated.
void Append(const fs::path& file, std::string& text, size_t limit) {
  if (text.size() >= limit) return;
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!LooksLikeText(bytes)) return;
  text.append(bytes, 0, std::min(bytes.size(), limit - text.size()));
}

// Unreadable folders are skipped, and the walk stops at its first iteration error. Files are
// sorted so the concatenation is the same from run to run.
void AppendPath(const fs::path& path, std::string& text, size_t limit) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) Append(f, text, limit);
  } else if (fs::is_regular_file(path, ec)) {
    Append(path, text, limit);
  }
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// ok is set only when decompression reproduced the input exactly; a failed row prints no figures.
struct Row {
  std::string name;
  size_t packed = 0;
  double packSeconds = 0;
  double unpackSeconds = 0;
  bool ok = false;
};

// Bits per character is 8 times packed over raw; 1,000,000 raw and 250,000 packed give 2.000 bpc
// and 25.00%. Both speeds divide the raw size in MiB by the time taken.
void Print(const Row& r, size_t raw) {
  double mb = double(raw) / (1 << 20);
  if (!r.ok) {
    std::printf("%-16s failed\n", r.name.c_str());
    return;
  }
  std::printf("%-16s %10zu  %6.3f bpc  %5.2f%%  %7.2f MB/s  %7.2f MB/s\n", r.name.c_str(), r.packed,
              8.0 * double(r.packed) / double(raw), 100.0 * double(r.packed) / double(raw),
              mb / r.packSeconds, mb / r.unpackSeconds);
}

Row RunPpm(const std::string& text, int mode) {
  Row r;
  r.name = "ppm mode " + std::to_string(mode);
  int order = 0, memory = 0;
  // The mode number only selects the order and memory size passed to the compressor.
  PpmModeParameters(mode, order, memory);
  // The output room is the input plus 5 percent plus 50 bytes. A zero return counts as failure,
  // and the row goes back with ok false.
  std::vector<uint8_t> packed(text.size() + text.size() / 20 + 50);
  auto t0 = std::chrono::steady_clock::now();
  r.packed = PpmCompress(text.data(), text.size(), packed.data(), packed.size(), order, memory);
  r.packSeconds = Seconds(t0);
  if (r.packed == 0) return r;
  std::vector<uint8_t> back(text.size());
  t0 = std::chrono::steady_clock::now();
  size_t n = PpmDecompress(packed.data(), r.packed, back.data(), back.size());
  r.unpackSeconds = Seconds(t0);
  r.ok = n == text.size() && std::equal(back.begin(), back.end(), text.begin(),
                                        [](uint8_t a, char b) { return a == uint8_t(b); });
  return r;
}

Row RunZlib(const std::string& text, int level) {
  Row r;
  r.name = "zlib level " + std::to_string(level);
  // compressBound gives the worst-case size, and compress2 overwrites `size` with the actual
  // packed length.
  uLongf size = compressBound(uLong(text.size()));
  std::vector<Bytef> packed(size);
  auto t0 = std::chrono::steady_clock::now();
  if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), level) !=
      Z_OK)
    return r;
  r.packSeconds = Seconds(t0);
  r.packed = size;
  std::vector<Bytef> back(text.size());
  uLongf backSize = uLongf(back.size());
  t0 = std::chrono::steady_clock::now();
  int rc = uncompress(back.data(), &backSize, packed.data(), size);
  r.unpackSeconds = Seconds(t0);
  r.ok = rc == Z_OK && backSize == text.size() && std::equal(back.begin(), back.end(), text.begin(),
                                                             [](Bytef a, char b) { return a == Bytef(b); });
  return r;
}

Row RunBzip2(const std::string& text, int blockSize) {
  Row r;
  r.name = "bzip2 -" + std::to_string(blockSize);
  // The output room is the input plus 1 percent plus 600 bytes. The text is copied because the
  // bzip2 call takes a non-const buffer. The block size of 9 goes through as given, with verbosity
  // and work factor 0.
  unsigned size = unsigned(text.size() + text.size() / 100 + 600);
  std::vector<char> packed(size);
  std::string copy = text;
  auto t0 = std::chrono::steady_clock::now();
  if (BZ2_bzBuffToBuffCompress(packed.data(), &size, copy.data(), unsigned(copy.size()), blockSize, 0, 0) !=
      BZ_OK)
    return r;
  r.packSeconds = Seconds(t0);
  r.packed = size;
  std::vector<char> back(text.size());
  unsigned backSize = unsigned(back.size());
  t0 = std::chrono::steady_clock::now();
  int rc = BZ2_bzBuffToBuffDecompress(back.data(), &backSize, packed.data(), size, 0, 0);
  r.unpackSeconds = Seconds(t0);
  r.ok = rc == BZ_OK && backSize == text.size() && std::equal(back.begin(), back.end(), text.begin());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // PPM_BENCH_MB sets the limit in MiB, and anything below 1 or non-numeric is raised to 1.
  size_t limit = size_t(4) << 20;
  if (const char* env = std::getenv("PPM_BENCH_MB")) limit = size_t(std::max(1, std::atoi(env))) << 20;
  std::string text;
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) AppendPath(argv[i], text, limit);
  } else {
    std::error_code ec;
    // All the default folders share one limit, so a later folder adds text only while room is
    // left; missing folders are skipped.
    for (const char* dir : {"/usr/share/vim", "/usr/share/common-licenses", "/usr/share/doc"}) {
      if (fs::exists(dir, ec)) AppendPath(dir, text, limit);
    }
  }
  if (text.empty()) {
    std::printf("no input text found; pass files or directories\n");
    return 0;
  }
  std::printf("input: %zu bytes\n", text.size());
  std::printf("%-16s %10s  %10s  %6s  %12s  %12s\n", "method", "bytes", "ratio", "size", "compress",
              "decompress");
  bool ok = true;
  std::vector<Row> rows;
  // Every method runs on the same concatenated text, so their sizes and speeds compare directly.
  for (int mode : {1, 5, 9}) rows.push_back(RunPpm(text, mode));
  rows.push_back(RunZlib(text, 6));
  rows.push_back(RunZlib(text, 9));
  rows.push_back(RunBzip2(text, 9));
  for (const auto& r : rows) {
    Print(r, text.size());
    ok = ok && r.ok;
  }
  // The exit status is 1 if any round trip failed.
  return ok ? 0 : 1;
}
