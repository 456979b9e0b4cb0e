// Save and load of a 100,000-row table (two texts, two numbers and a small
// BLOB per row) to and from a file, against a plain write and read of the
// same number of bytes in the same run. Both writes replace the file the same
// way (temporary file, flush, rename). Prints MB/s for each.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "classlib/FileUtils.h"
#include "engine/common/QuandraStreams.h"
#include "engine/storage/QuandraTableStream.h"
#include "tests/engine/storage/StreamTable.h"

namespace {

using FT = TQuandraFieldType;
using Alg = TQuandraCompressionAlgorithm;
constexpr int32_t kRows = 100000;

// Elapsed time since `since` on the steady clock, so changes to the wall clock during a run cannot
// skew a measurement.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Rate is bytes per second in MB of 1e6 bytes. The percentage compares times: with a plain write
// of 0.10 s (reference) and a table save of 0.20 s, it prints 50%, meaning the save runs at half
// the plain speed. A reference of 0 prints the rate alone.
void Report(const char* what, double bytes, double seconds, double reference) {
  const double rate = bytes / seconds / 1e6;
  if (reference > 0)
    std::printf("%-36s %9.1f MB/s  (%.0f%% of plain)\n", what, rate, 100.0 * reference / seconds);
  else
    std::printf("%-36s %9.1f MB/s\n", what, rate);
}

// Fields are declared and laid out before any row is made. Each row's BLOB is 64 to 127 copies of
// one letter; row 100, for example, gets 100 'w's and PLACE "Shelf 3, room 9" (100 % 97 = 3, 100 %
// 13 = 9).
void Fill(StreamTable& table) {
  table.AddField("ID", FT::Integer);
  table.AddField("NAME", FT::Varchar, 40);
  table.AddField("PLACE", FT::Varchar, 60);
  table.AddField("PRICE", FT::Double);
  table.AddField("PICTURE", FT::BLOB);
  table.Layout();
  for (int32_t i = 0; i < kRows; ++i) {
    auto row = table.NewRow();
    table.SetValue(row, 0, i);
    table.SetText(row, 1, "Name of item " + std::to_string(i));
    table.SetText(row, 2, "Shelf " + std::to_string(i % 97) + ", room " + std::to_string(i % 13));
    table.SetValue(row, 3, i * 0.25);
    table.SetBlob(row, 4, std::string(64 + i % 64, static_cast<char>('a' + i % 26)));
    table.Insert(row);
  }
}

// The buffer is sized from the file's size first, and read() is called in a loop because it may
// return fewer bytes than asked. An end of file or an error (including a failed open, whose first
// read fails) stops the loop and leaves the rest of the buffer as '\0'.
std::string ReadAll(const std::string& file) {
  std::string bytes(static_cast<size_t>(std::filesystem::file_size(file)), '\0');
  const int fd = ::open(file.c_str(), O_RDONLY);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tablestream_bench";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "data.dat").string();
  const std::string plainFile = (dir / "plain.dat").string();

  StreamTable table("data.dat");
  Fill(table);

  // Uncompressed, against the plain copy.
  auto start = std::chrono::steady_clock::now();
  SaveTableStreamFile(file, [&](classlib::TStream& s) { SaveTableStream(s, table, Alg::None, 0, 1); });
  const double save = Seconds(start);
  // The uncompressed file's size is the byte count for every report, including the zlib ones
  // further down, so all rates are in table data per second.
  const double bytes = static_cast<double>(std::filesystem::file_size(file));
  StreamTable back("");
  start = std::chrono::steady_clock::now();
  {
    // The stream lives in its own scope so that it is closed before the load time is taken, and
    // closing counts toward the load.
    TQuandraFileStream in(file, TQuandraFileStream::fmOpenRead);
    LoadTableStream(in, back);
  }
  const double load = Seconds(start);
  if (back.Records()->GetRecordCount() != kRows) std::printf("load lost rows\n");

  // Read outside any timing, so the plain write below stores exactly the bytes the table save
  // produced, through the same atomic replace.
  const std::string content = ReadAll(file);
  start = std::chrono::steady_clock::now();
  classlib::SaveFileAtomically(plainFile, content);
  const double plainWrite = Seconds(start);
  start = std::chrono::steady_clock::now();
  const std::string again = ReadAll(plainFile);
  const double plainRead = Seconds(start);
  if (again.size() != content.size()) std::printf("plain read short\n");

  std::printf("%d rows, %.1f MB file\n", kRows, bytes / 1e6);
  Report("plain write", bytes, plainWrite, 0);
  Report("table save", bytes, save, plainWrite);
  Report("plain read", bytes, plainRead, 0);
  Report("table load", bytes, load, plainRead);

  // The body compressed with zlib, in MB of table data a second.
  start = std::chrono::steady_clock::now();
  SaveTableStreamFile(file, [&](classlib::TStream& s) { SaveTableStream(s, table, Alg::Zlib, 0, 1); });
  const double packedSave = Seconds(start);
  StreamTable packedBack("");
  start = std::chrono::steady_clock::now();
  {
    TQuandraFileStream in(file, TQuandraFileStream::fmOpenRead);
    LoadTableStream(in, packedBack);
  }
  const double packedLoad = Seconds(start);
  std::printf("zlib body, %.1f MB file\n", static_cast<double>(std::filesystem::file_size(file)) / 1e6);
  // No reference here: these rates have no plain counterpart to compare with, and they use the
  // uncompressed byte count, not the smaller zlib file.
  Report("table save", bytes, packedSave, 0);
  Report("table load", bytes, packedLoad, 0);
  // Removes both data files and the directory made at the start.
  std::filesystem::remove_all(dir);
  return 0;
}
