// The table stream: the file form of one whole in-memory table, used for every
// table the programs keep. Little-endian throughout:
//
//   0   4  "ACS1"
//   4   8  version (IEEE double)
//   12  8  record count (int64; must fit in 32 bits)
//   20  8  uncompressed body size when the body is compressed, else 0
//   28  8  reserved, 0
//   36  4  stored body size when compressed, else a value of the caller's
//   40  1  compression algorithm (0 none, 1 zlib, 2 bzip2, 3 PPM)
//   41  1  compression mode 1..9
//   42  1  n = table name length, 1..255
//   43  n  table name
//   +n  8  the database's object-ID sequence value at save time
//
// then the body, raw or compressed as one block: sequences (count, then each
// definition), column definitions, constraint definitions, index definitions
// and pages, and, when there are records, the record-manager section and every
// live record in slot order, each followed by its BLOB payloads. A non-NULL
// BLOB column holds in the stream the int64 position of its payload: in the
// body when it is compressed, else in the destination stream itself.
//
// A load reads into a fresh table that its caller swaps in only on success,
// so a damaged stream never harms the table that was there; every count,
// size and position is checked against what the stream holds before use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "classlib/Classes.h"
#include "engine/storage/QuandraBlobBlocks.h"
#include "engine/common/QuandraCompression.h"
#include "engine/storage/QuandraConstraints.h"
#include "engine/storage/QuandraFieldManager.h"
#include "engine/common/QuandraMessages.h"
#include "engine/storage/QuandraRecordManagers.h"

// The version an engine writes and the highest it reads. The two programs
// carry the same engine and differ only here.
struct TQuandraTableStreamVersions {
  double Written;
  double HighestRead;
};
inline constexpr TQuandraTableStreamVersions kQuandraCatalogueTableStreams{3.1, 3.1001};
inline constexpr TQuandraTableStreamVersions kQuandraPictureServerTableStreams{3.3, 3.3001};
// Older forms than this are refused by every engine.
inline constexpr double kQuandraLowestTableStreamVersion = 1.020001;

// The process's setting; the catalogue's until changed.
TQuandraTableStreamVersions QuandraTableStreamVersions();
// Written must lie between the lowest readable version and HighestRead, and
// HighestRead must not pass the picture server's; anything else raises 10162.
void SetQuandraTableStreamVersions(const TQuandraTableStreamVersions& versions);

// The record slots a load reserves (capacity × record size) are one engine
// block. The format lets a small file announce many slots (a table that lost
// most of its rows keeps them), so a process that loads files it cannot
// trust may lower this limit; a load that would pass it raises 10449.
inline constexpr int64_t kQuandraTableStreamMaxSlotBytes = 0xFFFFFFFFLL;
int64_t QuandraTableStreamSlotLimit();
void SetQuandraTableStreamSlotLimit(int64_t bytes);

// Every cursor, record and key buffer of a table is about one record long, so
// the record layout a stream declares is checked before anything is made of
// it, records or not: it must fit one slot of the slot limit and this limit
// (10449 otherwise).
inline constexpr int64_t kQuandraTableStreamMaxRecordBytes = 0x7FFFFFFFLL;
int64_t QuandraTableStreamRecordLimit();
void SetQuandraTableStreamRecordLimit(int64_t bytes);

inline constexpr int32_t kQuandraTableStreamFixedHeaderSize = 43;
// A sequence definition takes at least this many bytes in a stream.
inline constexpr int32_t kQuandraStoredSequenceMinSize = 39;
// A BLOB payload's header: block count (int32), raw size and stored size (int64).
inline constexpr int32_t kQuandraBlobPayloadHeaderSize = 20;

struct TQuandraTableStreamHeader {
  double Version = 0;
  int64_t RecordCount = 0;
  int64_t UncompressedSize = 0;
  int64_t Reserved = 0;
  int32_t Value = 0;
  TQuandraCompressionAlgorithm Algorithm = TQuandraCompressionAlgorithm::None;
  uint8_t Mode = 1;
  std::string TableName;
  int64_t ObjectIDValue = 0;
};

// Writes the header at the stream's position. A table name of 0 or more than
// 255 bytes raises 10157.
void WriteTableStreamHeader(classlib::TStream& stream, const TQuandraTableStreamHeader& header);
// Reads and checks the header: the signature (10161), the version against the
// versions given (10162 above, 10443/10454/10455 below, 10162 for NaN or
// infinity), the record count (10160), the algorithm (10160), the name (10163)
// and the object-ID value (10417).
TQuandraTableStreamHeader ReadTableStreamHeader(classlib::TStream& stream, const TQuandraTableStreamVersions& versions);

// What the table stream reads and writes of one in-memory table. The memory
// table data gives its managers; a load gets a fresh, empty table.
class TQuandraTableStreamTable {
 public:
  virtual ~TQuandraTableStreamTable() = default;

  virtual std::string StreamTableName() const = 0;
  virtual void SetStreamTableName(const std::string& name) = 0;
  // The database's object-ID sequence: its current value, and raising it to
  // a stored value when that is larger.
  virtual int64_t StreamObjectIDValue() const = 0;
  virtual void RaiseStreamObjectIDValue(int64_t value) = 0;

  virtual TQuandraBaseSequenceManager& StreamSequences() = 0;
  virtual TQuandraBaseFieldManager& StreamFields() = 0;
  virtual TQuandraBaseConstraintManager& StreamConstraints() = 0;
  // Index definitions, then the page manager's pages.
  virtual void SaveStreamIndexes(classlib::TStream& stream) = 0;
  virtual void LoadStreamIndexes(classlib::TStream& stream) = 0;

  // Null when the table has none (then it has no records).
  virtual TQuandraMemoryRecordManager* StreamRecords() = 0;
  // A new, empty record manager for the column layout just read.
  virtual TQuandraMemoryRecordManager& CreateStreamRecords() = 0;
  // The BLOB value block a record refers to; a reference without one raises
  // "Nil pointer occured" with code.
  virtual const void* StreamBlobBlock(uint32_t reference, int32_t code) = 0;
  // Takes over a block made by QuandraNewBlobBlock and returns its reference.
  // On failure the block is freed and the error passes on.
  virtual uint32_t AdoptStreamBlobBlock(void* block) = 0;
  // Room for up to count adopted blocks, announced before the first; a hint.
  virtual void ReserveStreamBlobBlocks(int64_t /*count*/) {}
  // True: each BLOB payload is checked as a load checks it and passed over,
  // and the record keeps the payload's stream position in the column.
  virtual bool StreamKeepsBlobPositions() const { return false; }
};

// Writes the whole table at the stream's position and leaves the stream after
// it. The mode goes into the header (0 as 1); with an algorithm other than
// None the body is compressed as one block and value is ignored. A failure
// still rewrites the header at the start before the error passes on.
void SaveTableStream(classlib::TStream& stream, TQuandraTableStreamTable& table,
                     TQuandraCompressionAlgorithm algorithm, int32_t value, uint8_t mode);

// Reads a table stream from the stream's position into a fresh table and
// leaves the stream after it; the versions default to the process's setting.
// On failure the fresh table holds whatever was read and is the caller's to
// drop; the database's object-ID sequence is raised only on success.
TQuandraTableStreamHeader LoadTableStream(classlib::TStream& stream, TQuandraTableStreamTable& table);
TQuandraTableStreamHeader LoadTableStream(classlib::TStream& stream, TQuandraTableStreamTable& table,
                                          const TQuandraTableStreamVersions& versions);

// One row of a table stream file at a time, without loading the others' BLOB
// values: Open reads the definitions and every record as a load does, with
// the same checks, passing over the BLOB payloads; a row's BLOB is read from
// the file when asked for. A compressed body, or one with indexes or
// constraints, is not read this way (Open returns false): load it whole.
class TQuandraTableStreamRows {
 public:
  TQuandraTableStreamRows();
  ~TQuandraTableStreamRows();
  TQuandraTableStreamRows(const TQuandraTableStreamRows&) = delete;
  TQuandraTableStreamRows& operator=(const TQuandraTableStreamRows&) = delete;

  // Raises as a load of the file raises.
  bool Open(const std::string& fileName);
  int32_t RowCount() const;
  const TQuandraFieldDefs& FieldDefs() const;
  // A text column of the 0-based row up to its terminator; NULL gives "".
  std::string Text(int32_t row, int32_t fieldNo) const;
  // The whole value of a BLOB column of the row, checked as a table reads it;
  // NULL gives "".
  std::string Blob(int32_t row, int32_t fieldNo) const;

 private:
  struct TParts;
  std::unique_ptr<TParts> parts_;
};

// Replaces a file as a whole: save writes into a temporary file beside it,
// which is flushed and renamed over the target only when save returns. An
// engine error from a failed write names the file and the system's reason.
void SaveTableStreamFile(const std::string& fileName, const std::function<void(classlib::TStream&)>& save);

namespace QuandraMsg {
inline constexpr TQuandraMessage SCannotWriteFile{"SCannotWriteFile", "Cannot write to file \"%s\": %s."};
inline constexpr TQuandraMessage SInvalidSignature{"SInvalidSignature", "Invalid signature = %s. Should be %s"};
inline constexpr TQuandraMessage SInvalidVersionNumber{"SInvalidVersionNumber",
                                                       "Invalid version number = %f. Should be %f"};
inline constexpr TQuandraMessage SInvalidTableNameLength{"SInvalidTableNameLength",
                                                         "Invalid table name '%s'. Length should be 1 to 255 bytes"};
inline constexpr TQuandraMessage STableStreamNoFields{"STableStreamNoFields",
                                                     "Error creating table - no fields were specified"};
}  // namespace QuandraMsg
