// Loading table streams from arbitrary bytes: damage must end in the engine's
// error. A stream that loads gives a whole table: its BLOB values open, it
// saves, and what it saves loads back and saves to the same bytes.
//
// Runs stay quick and within the fuzzer's memory without hiding the loader's
// checks: record slots are limited to 256 MB, a compressed body's announced
// raw size is capped at 16 MB (the PPM decoder allocates it whole, and a
// bzip2 body can expand that far from a few bytes), and a PPM body's model
// memory is folded to 1-4 MB as in ppm_decompress_fuzz.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/QuandraException.h"
#include "engine/storage/QuandraStreams.h"
#include "engine/storage/QuandraTableStream.h"
#include "tests/engine/storage/StreamTable.h"

namespace {

std::string Save(StreamTable& table) {
  TQuandraMemoryStream out;
  SaveTableStream(out, table, TQuandraCompressionAlgorithm::None, 0, 1);
  return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

void Load(const void* data, size_t size, StreamTable& table) {
  TQuandraMemoryStream in;
  in.WriteBuffer(data, static_cast<int32_t>(size));
  in.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
  LoadTableStream(in, table, kQuandraPictureServerTableStreams);
}

void Fold(std::vector<uint8_t>& in) {
  if (in.size() < 43 || in[40] == 0) return;
  uint64_t raw = 0;
  for (int i = 0; i < 8; ++i) raw |= uint64_t(in[20 + i]) << (8 * i);
  if (raw > (uint64_t(1) << 24)) {
    raw = uint64_t(1) << 24;
    for (int i = 0; i < 8; ++i) in[20 + i] = static_cast<uint8_t>(raw >> (8 * i));
  }
  if (in[40] != static_cast<uint8_t>(TQuandraCompressionAlgorithm::Ppm)) return;
  const size_t body = 43 + size_t(in[42]) + 8;
  if (in.size() >= body + 2) {
    in[body] &= 0x3F;
    in[body + 1] &= 0xF0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  SetQuandraTableStreamSlotLimit(int64_t(1) << 28);
  std::vector<uint8_t> in(data, data + size);
  Fold(in);
  StreamTable table("");
  try {
    Load(in.data(), in.size(), table);
  } catch (const EQuandraException&) {
    return 0;
  }
  for (auto& [slot, row] : table.Rows())
    for (int32_t i = 0; i < table.Fields().GetCount(); ++i)
      if (IsBLOBDataType(table.Fields().GetItem(i).DataType())) {
        try {
          table.Blob(row, i);
        } catch (const EQuandraException&) {
        }
      }
  const std::string once = Save(table);
  StreamTable again("");
  Load(once.data(), once.size(), again);
  if (Save(again) != once) __builtin_trap();
  return 0;
}
