// The process-wide settings a user of the components makes: which table
// stream versions the program writes and reads, and how much a file it loads
// may make it reserve or decompress. Set them at start, or around a load of a
// file that cannot be trusted as far as the defaults do.
#pragma once

#include <cstdint>

// The two programs carry the same engine and differ in the table stream
// versions they write and read; the catalogue's are the default.
enum class TQuandraStreamVersions : uint8_t { Catalogue, PictureServer };
void SetQuandraStreamVersions(TQuandraStreamVersions versions);

// What a load may take: the record layout a stream declares, the row slots it
// reserves (capacity x record) and what a compressed body or value expands to.
// A load past one raises.
struct TQuandraLoadLimits {
  int64_t RecordBytes;
  int64_t SlotBytes;
  int64_t DecompressedBytes;
};
TQuandraLoadLimits QuandraLoadLimits();
void SetQuandraLoadLimits(const TQuandraLoadLimits& limits);
