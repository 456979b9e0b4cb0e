/*
 * Saves one table to a stream and loads it back. The stream holds a fixed header (signature,
 * version, record count, sizes, compression algorithm and mode), then the table name and the
 * object-ID value, then a body of sequences, fields, constraints, indexes and records, with each
 * record's BLOB payloads right behind it. An uncompressed body passes through TStagedWriter or
 * TStagedReader so that many small fields cost few calls on the target; a compressed body is built
 * in memory and packed, and on load it is decoded and read through a staged reader over the
 * decoded bytes. Counts, sizes and positions read back are checked against the bytes left and the
 * process-wide limits before anything is reserved. TQuandraTableStreamRows opens an uncompressed
 * file read-only, keeping each BLOB's file position and reading the payload only when asked.
 */
#include "engine/storage/QuandraTableStream.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "classlib/FileUtils.h"
#include "classlib/LittleEndian.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraBlobStream.h"
#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/common/QuandraStreams.h"

namespace {

// ReadTableStreamHeader refuses any stream whose first four bytes differ from these.
constexpr char kSignature[4] = {'A', 'C', 'S', '1'};
// Largest count handed to one TStream call, so 64-bit lengths are split into pieces that fit its
// int32 count: 3 GiB goes as three 1 GiB pieces.
constexpr int32_t kTransferChunk = 1 << 30;
// Staging size of the buffered stream views below.
constexpr int32_t kStagingSize = 256 << 10;
// Read-ahead used when BLOB payloads are passed over rather than read: the reader seeks past each
// payload, so bytes staged beyond the record would mostly be thrown away.
constexpr int32_t kRowStagingSize = 16 << 10;

// Bytes that are read into at once need no zeroing first.
template <class T>
struct TUninitialisedAllocator : std::allocator<T> {
  // Containers rebind their allocator, so without this the rebound type would be std::allocator's
  // and would zero the bytes again.
  template <class U>
  struct rebind {
    using other = TUninitialisedAllocator<U>;
  };
  TUninitialisedAllocator() = default;
  template <class U>
  TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}
  // Construction with no arguments default-initialises, which leaves a uint8_t unset; this is the
  // form vector::resize uses, so resizing staged_ before a read costs no zeroing.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  // Construction with arguments works as in std::allocator.
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Process-wide settings read by every save and load. The setters below replace them, checking the
// version pair and clamping the limits.
std::atomic<double> gWrittenVersion{kQuandraCatalogueTableStreams.Written};
std::atomic<double> gHighestReadVersion{kQuandraCatalogueTableStreams.HighestRead};
std::atomic<int64_t> gSlotLimit{kQuandraTableStreamMaxSlotBytes};
std::atomic<int64_t> gRecordLimit{kQuandraTableStreamMaxRecordBytes};

using classlib::GetLE;
using classlib::PutLE;

// The 8 little-endian bytes are the bit pattern of an IEEE double; memcpy moves them without
// aliasing the integer as a double.
double GetDouble(const uint8_t* p) {
  const uint64_t bits = GetLE(p, 8);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

void PutDouble(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  PutLE(p, bits, 8);
}

// Each piece goes through CheckedWrite, so a short write fails with code at the piece where it
// stopped.
void WriteBytes(classlib::TStream& stream, const uint8_t* data, int64_t count, int32_t code) {
  while (count > 0) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(count, kTransferChunk));
    CheckedWrite(data, piece, stream, code);
    data += piece;
    count -= piece;
  }
}

// With the staged view's own type the calls below are direct.
template <class Stream>
int64_t Remaining(Stream& stream) {
  // Zero rather than negative when the position is past the end, so a check of the form "needs
  // more than Remaining" refuses any positive need there.
  return std::max<int64_t>(stream.Size() - stream.Position(), 0);
}

// The message names the field, the value read and the stream position it was read from;
// [[noreturn]] lets callers go on as though the check passed.
[[noreturn]] void BadField(int32_t code, const char* what, int64_t value, int64_t position) {
  QuandraRaiseFmt(code, QuandraMsg::SInvalidStoredDefinition, {what, value, position});
}

// Writes go to a staging buffer and reach the target in large pieces, so a
// body of many small fields costs few system calls. The position it reports
// is the target's as if every byte had been written.
class TStagedWriter final : public classlib::TStream {
 public:
  // flushed_ is the target's position after what has really been written; the staged bytes lie
  // logically after it.
  explicit TStagedWriter(classlib::TStream& target) : target_(target), flushed_(target.Position()) {}

  // Counts staged bytes that have not yet reached the target.
  int64_t GetSize() override { return std::max(target_.Size(), Logical()); }
  // SetSize, Read and a real Seek push the staged bytes out first, so the target sees every byte
  // before its size or position changes; if that push is refused they leave the target alone.
  void SetSize(int64_t newSize) override {
    if (!Flush()) return;
    target_.SetSize(newSize);
    flushed_ = target_.Position();
  }
  int32_t Read(void* buffer, int32_t count) override {
    if (!Flush()) return 0;
    const int32_t n = target_.Read(buffer, count);
    flushed_ = target_.Position();
    return n;
  }
  // A staged piece the target refuses fails the write that pushed it out,
  // so the caller's checked write raises with its own code.
  int32_t Write(const void* buffer, int32_t count) override {
    // A write that would overflow the staging buffer pushes it out first. A write at least as
    // large as the buffer then goes straight to the target, after what was staged, so order is
    // kept. Example: 200 KiB staged and a 100 KiB write: 300 KiB exceeds 256 KiB, so the 200 KiB
    // go out and the 100 KiB are staged.
    if (count <= 0) return 0;
    if (staged_.size() + size_t(count) > size_t(kStagingSize) && !Flush()) return 0;
    if (count >= kStagingSize) {
      const int32_t n = target_.Write(buffer, count);
      // Only what the target accepted moves the position; a negative result counts as nothing.
      flushed_ += std::max(n, 0);
      return n;
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    staged_.insert(staged_.end(), p, p + count);
    return count;
  }
  int64_t Seek(int64_t offset, classlib::TSeekOrigin origin) override {
    // Asking for the position (offset 0 from current) costs no flush, so the frequent Position()
    // calls during writing stay cheap.
    if (offset == 0 && origin == classlib::TSeekOrigin::soCurrent) return Logical();
    if (!Flush()) return Logical();
    flushed_ = target_.Seek(offset, origin);
    return flushed_;
  }

  // Pushes out what is staged; a refusal raises with code.
  void Finish(int32_t code) {
    // Position and count are taken before Flush so the message tells where the unwritten piece
    // starts and how long it is.
    const int64_t position = flushed_;
    const auto count = static_cast<int32_t>(staged_.size());
    if (!Flush()) QuandraRaiseFmt(code, QuandraMsg::SCannotWriteStream, {position, target_.Size(), count, 0});
  }

 private:
  int64_t Logical() const { return flushed_ + static_cast<int64_t>(staged_.size()); }
  // All or nothing: after a short write the staged bytes and flushed_ stay as they were and the
  // result is false.
  bool Flush() {
    if (staged_.empty()) return true;
    const auto count = static_cast<int32_t>(staged_.size());
    const int32_t n = target_.Write(staged_.data(), count);
    if (n != count) return false;
    flushed_ += count;
    staged_.clear();
    return true;
  }

  classlib::TStream& target_;
  int64_t flushed_;
  std::vector<uint8_t> staged_;
};

// Reads the source ahead in pieces of readAhead bytes. Only reading and
// seeking are served; the size is the source's when the view was made.
// Finish puts the source at the position the reader reached.
class TStagedReader final : public classlib::TStream {
 public:
  // Staging starts empty at the source's position, so the first Read misses and fills it.
  explicit TStagedReader(classlib::TStream& source, int32_t readAhead = kStagingSize)
      : source_(source), size_(source.Size()), position_(source.Position()), sourcePosition_(position_),
        start_(position_), readAhead_(readAhead) {
    // A source already in memory is read where it lies instead of copied.
    if (auto* engine = dynamic_cast<TQuandraStream*>(&source)) view_ = engine->Contents();
    // With the source's own bytes the staged range is the whole source from position 0, so every
    // read inside it is a memcpy and the source is never read.
    if (view_) start_ = 0;
  }

  int64_t GetSize() override { return size_; }
  void SetSize(int64_t) override {}
  int32_t Write(const void*, int32_t) override { return 0; }
  // Bytes inside the staged range are copied out. Otherwise the source is moved to the reader's
  // position and either reads a large remainder straight into the caller's buffer or refills
  // staging. Example: with 256 KiB read-ahead, an 8-byte read at 1000 with nothing staged stages
  // up to 256 KiB from 1000, and the next pass of the loop copies the 8 bytes.
  int32_t Read(void* buffer, int32_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
      const int64_t end = start_ + StagedSize();
      if (position_ >= start_ && position_ < end) {
        const auto take = static_cast<int32_t>(std::min<int64_t>(count - done, end - position_));
        std::memcpy(out + done, Staged() + (position_ - start_), static_cast<size_t>(take));
        position_ += take;
        done += take;
        continue;
      }
      // With a view nothing lies outside the staged range, so a read there ends short; it also
      // ends when the source cannot be moved.
      if (view_ || !MoveSource()) break;
      const int32_t wanted = count - done;
      // A remainder as large as the read-ahead bypasses staging, so its bytes are copied once;
      // staging keeps its old range and sourcePosition_ follows the source.
      if (wanted >= readAhead_) {
        const int32_t n = source_.Read(out + done, wanted);
        if (n <= 0) break;
        position_ += n;
        sourcePosition_ = position_;
        done += n;
        continue;
      }
      // Never more than the source still holds: small streams stay cheap.
      const auto piece = static_cast<int32_t>(std::clamp<int64_t>(size_ - position_, 1, readAhead_));
      staged_.resize(static_cast<size_t>(piece));
      const int32_t n = source_.Read(staged_.data(), piece);
      // Staging shrinks to what arrived, and the source stands just after those bytes.
      staged_.resize(static_cast<size_t>(std::max(n, 0)));
      start_ = position_;
      sourcePosition_ = position_ + std::max(n, 0);
      if (n <= 0) break;
    }
    return done;
  }
  // Positions before the start are refused (the position stays).
  int64_t Seek(int64_t offset, classlib::TSeekOrigin origin) override {
    // Offsets are taken from the beginning, the reader's position or the size taken when the view
    // was made.
    const int64_t base = origin == classlib::TSeekOrigin::soBeginning ? 0
                         : origin == classlib::TSeekOrigin::soCurrent ? position_
                                                                       : size_;
    // An offset that would overflow past the base is refused like a negative target; a target past
    // the end is accepted and reads then return nothing.
    if (offset > std::numeric_limits<int64_t>::max() - std::max<int64_t>(base, 0)) return position_;
    const int64_t target = base + offset;
    if (target >= 0) position_ = target;
    return position_;
  }

  // The source may stand ahead of the reader (read-ahead) or elsewhere, so it is seeked to exactly
  // where the reader stopped; failure raises TableStreamLoadSeekFailed.
  void Finish() { CheckedSetPosition(source_, QuandraErr::TableStreamLoadSeekFailed, position_); }

  // The next count bytes when all of them are staged, passed over; null
  // otherwise (the position stays).
  const uint8_t* Take(int32_t count) {
    // The pointer stays valid only until the next Read refills staging, which may resize staged_;
    // callers copy or use the bytes before reading again.
    const int64_t offset = position_ - start_;
    if (offset < 0 || count < 0 || offset + count > StagedSize()) return nullptr;
    position_ += count;
    return Staged() + offset;
  }

 private:
  // A position the source cannot take reads as the end of the stream.
  bool MoveSource() {
    // The source is seeked only when it is not already at the reader's position; an exception from
    // Seek counts as the same failure as a wrong result.
    if (sourcePosition_ == position_) return true;
    try {
      if (source_.Seek(position_, classlib::TSeekOrigin::soBeginning) != position_) return false;
    } catch (const classlib::Exception&) {
      return false;
    }
    sourcePosition_ = position_;
    return true;
  }

  classlib::TStream& source_;
  int64_t size_;
  // The reader's logical position; sourcePosition_ is where the source really stands, and start_
  // is the position of the first staged byte.
  int64_t position_;
  int64_t sourcePosition_;
  int64_t start_;
  int32_t readAhead_;
  // The source's own bytes (all of them, from 0) when it lies in memory.
  const uint8_t* view_ = nullptr;
  std::vector<uint8_t, TUninitialisedAllocator<uint8_t>> staged_;

  const uint8_t* Staged() const { return view_ ? view_ : staged_.data(); }
  int64_t StagedSize() const { return view_ ? size_ : static_cast<int64_t>(staged_.size()); }
};

// ---------------------------------------------------------------------------
// Body sections

// The distinct sequences of the auto-increment columns, in column order.
std::vector<int32_t> ColumnSequences(const TQuandraFieldDefs& fields) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TQuandraFieldDef& def = fields.GetItem(i);
    if (!IsAutoIncFieldType(def.FieldType())) continue;
    if (std::find(ids.begin(), ids.end(), def.SequenceID()) == ids.end()) ids.push_back(def.SequenceID());
  }
  return ids;
}

// The count is the number of definitions that follow, so a sequence shared
// by two columns cannot leave the reader one definition short.
void WriteSequences(classlib::TStream& body, TQuandraTableStreamTable& table) {
  const std::vector<int32_t> ids = ColumnSequences(table.StreamFields().FieldDefs());
  CheckedWriteI32(body, static_cast<int32_t>(ids.size()), QuandraErr::TableStreamWriteSequenceCountFailed);
  for (int32_t id : ids) table.StreamSequences().GetSequence(id).SaveToStream(body);
}

// Sequences already loaded are cleared, so reading again replaces them instead of adding to them.
void ReadSequences(classlib::TStream& body, TQuandraTableStreamTable& table) {
  TQuandraSequenceDefs& sequences = table.StreamSequences().Sequences();
  sequences.Clear();
  const int64_t position = body.Position();
  const int32_t count = CheckedReadI32(body, QuandraErr::TableStreamBadSequenceCount);
  // Every stored sequence takes at least kQuandraStoredSequenceMinSize bytes, so a count that
  // would need more than the bytes left is damage; refusing it keeps the loop from reading far
  // beyond the stream.
  if (count < 0 || int64_t(count) * kQuandraStoredSequenceMinSize > Remaining(body))
    BadField(QuandraErr::TableStreamBadSequenceCount, "sequence count", count, position);
  for (int32_t i = 0; i < count; ++i) sequences.Add().LoadFromStream(body);
}

// Every auto-increment column must find its sequence, or the table could be
// loaded but neither written to nor saved again.
void CheckColumnSequences(TQuandraTableStreamTable& table) {
  const TQuandraSequenceDefs& sequences = table.StreamSequences().Sequences();
  for (int32_t id : ColumnSequences(table.StreamFields().FieldDefs()))
    if (!sequences.FindByID(id))
      QuandraRaiseFmt(QuandraErr::TableStreamColumnSequenceMissing, QuandraMsg::SSequenceNotFound, {id});
}

// Saves the record manager's own state, then each record from the start in Next order. In the copy
// written out, each non-null BLOB's 8-byte area holds the absolute body position of its payload.
// Each payload is a header (block count in 4 bytes, raw size and stored size in 8 bytes each) and
// then the stored bytes.
void WriteRecords(classlib::TStream& body, TQuandraTableStreamTable& table, TQuandraMemoryRecordManager& records) {
  const std::vector<TQuandraBlobColumn> blobs = QuandraBlobColumns(table.StreamFields().FieldDefs());
  const int32_t recordSize = records.RecordSize();
  // Every BLOB area must lie inside the record before any record is written, since the loop
  // rewrites 8 bytes at each offset.
  for (const TQuandraBlobColumn& column : blobs)
    if (int64_t(column.Offset) + 8 > recordSize)
      QuandraRaise(QuandraErr::TableStreamWriteBlobOutsideRecord, QuandraMsg::SNilPointer);
  records.SaveToStream(body);

  std::vector<uint8_t> buffer(static_cast<size_t>(recordSize));
  std::vector<const void*> payloads;
  TQuandraRecordFetchRequest request;
  request.SessionID = -1;
  request.Direction = TQuandraFetchDirection::Next;
  request.AtStart = true;
  request.Buffer = buffer.data();
  int64_t written = 0;
  for (;;) {
    records.FetchRecord(request);
    if (request.Result != TQuandraFetchResult::Found) break;
    ++written;
    if (blobs.empty()) {
      CheckedWrite(buffer.data(), recordSize, body, QuandraErr::TableStreamWritePlainRecordFailed);
      continue;
    }
    // Each payload's position is where it will land: right behind the
    // record and the payloads before it.
    payloads.clear();
    // Example: a record written at 1000 with 64-byte records gives a first payload at 1064 and a
    // second at 1064 plus the header size plus the first's stored size. In a compressed save these
    // positions are offsets within the decoded body.
    int64_t position = body.Position() + recordSize;
    for (const TQuandraBlobColumn& column : blobs) {
      uint8_t* area = buffer.data() + column.Offset;
      // A null BLOB's area is zeroed so no reference is written; the reader zeroes it again
      // without reading a payload.
      if (IsRecordFieldNull(buffer.data(), column.FieldNo)) {
        std::memset(area, 0, 8);
        continue;
      }
      const void* block =
          table.StreamBlobBlock(GetBlobReference(buffer.data(), column), QuandraErr::TableStreamWriteBlobBlockMissing);
      // Only the local copy changes; the stored record keeps its reference.
      PutLE(area, static_cast<uint64_t>(position), 8);
      payloads.push_back(block);
      position += kQuandraBlobPayloadHeaderSize + QuandraBlobStoredSize(block);
    }
    CheckedWrite(buffer.data(), recordSize, body, QuandraErr::TableStreamWriteBlobRecordFailed);
    for (const void* block : payloads) {
      const int64_t stored = QuandraBlobStoredSize(block);
      uint8_t header[kQuandraBlobPayloadHeaderSize];
      PutLE(header, static_cast<uint32_t>(QuandraBlobBlockCount(block)), 4);
      PutLE(header + 4, static_cast<uint64_t>(QuandraBlobRawSize(block)), 8);
      PutLE(header + 12, static_cast<uint64_t>(stored), 8);
      CheckedWrite(header, kQuandraBlobPayloadHeaderSize, body, QuandraErr::TableStreamWritePayloadHeaderFailed);
      WriteBytes(body, QuandraBlobStoredBytes(block), stored, QuandraErr::TableStreamWritePayloadFailed);
    }
  }
  // A fetch that stops early leaves the stream short of the records the header announces, so the
  // save fails instead.
  if (written != records.GetRecordCount())
    QuandraRaiseFmt(QuandraErr::TableStreamWriteRecordCountWrong, QuandraMsg::SInvalidRecordCount,
                    {written, records.GetRecordCount()});
}

// Reads of the record section. The staged view serves most of them from
// what it holds, without a virtual call; anything else, or a read it cannot
// serve whole, is an ordinary checked read.
void ReadPiece(classlib::TStream& body, void* out, int32_t count, int32_t code) {
  // Overload resolution picks the TStagedReader form when the stream's static type is the staged
  // view, so ReadPieces and ReadRecordRows call it without a virtual call.
  CheckedRead(out, count, body, code);
}

void ReadPiece(TStagedReader& body, void* out, int32_t count, int32_t code) {
  // Take serves the piece only when all of it is staged; a piece that crosses the end of staging
  // falls back to CheckedRead.
  if (const uint8_t* staged = body.Take(count)) {
    std::memcpy(out, staged, static_cast<size_t>(count));
    return;
  }
  CheckedRead(out, count, body, code);
}

template <class Stream>
void ReadPieces(Stream& body, uint8_t* data, int64_t count, int32_t code) {
  while (count > 0) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(count, kTransferChunk));
    ReadPiece(body, data, piece, code);
    data += piece;
    count -= piece;
  }
}

// The BLOB payload at the stream's position (position), checked: a new block
// holding its stored bytes; null when keepPosition, the stream then after it.
template <class Stream>
void* ReadPayloadBlock(Stream& body, int64_t position, bool keepPosition) {
  // The header fields are checked before any allocation: counts and sizes must not be negative,
  // and the stored bytes must still be in the stream and, with the block header, fit in an int32.
  uint8_t header[kQuandraBlobPayloadHeaderSize];
  ReadPiece(body, header, kQuandraBlobPayloadHeaderSize, QuandraErr::TableStreamBadPayloadHeader);
  const auto blockCount = static_cast<int32_t>(GetLE(header, 4));
  const auto rawSize = static_cast<int64_t>(GetLE(header + 4, 8));
  const auto storedSize = static_cast<int64_t>(GetLE(header + 12, 8));
  if (blockCount < 0) BadField(QuandraErr::TableStreamBadPayloadHeader, "BLOB block count", blockCount, position);
  if (rawSize < 0) BadField(QuandraErr::TableStreamBadPayloadHeader, "BLOB size", rawSize, position);
  if (storedSize < 0 || storedSize > Remaining(body) ||
      storedSize > std::numeric_limits<int32_t>::max() - kQuandraBlobBlockHeaderSize)
    BadField(QuandraErr::TableStreamBadPayload, "BLOB stored size", storedSize, position);
  if (keepPosition) {
    // The byte after the payload, where the next payload or the next record begins.
    CheckedSetPosition(body, QuandraErr::TableStreamBadPayload, position + kQuandraBlobPayloadHeaderSize + storedSize);
    return nullptr;
  }
  // The block is freed if reading its bytes fails, so the exception leaves nothing allocated.
  void* block = QuandraNewBlobBlock(blockCount, rawSize, storedSize);
  try {
    ReadPieces(body, QuandraBlobStoredBytes(block), storedSize, QuandraErr::TableStreamBadPayload);
  } catch (...) {
    MemoryManager().FreeAndNillMem(block);
    throw;
  }
  return block;
}

template <class Stream>
void ReadBlobPayload(Stream& body, TQuandraTableStreamTable& table, uint8_t* buffer,
                     const TQuandraBlobColumn& column) {
  // With keepPosition the area keeps the payload's file position and nothing is adopted;
  // TQuandraTableStreamRows::Blob later seeks to that position.
  uint8_t* area = buffer + column.Offset;
  // Payloads follow their record in column order; a position anywhere else
  // is damage (and would let one payload be read many times over).
  const int64_t position = body.Position();
  const auto stored = static_cast<int64_t>(GetLE(area, 8));
  if (stored != position) BadField(QuandraErr::TableStreamBadBlobPosition, "BLOB position", stored, position);
  void* block = ReadPayloadBlock(body, position, table.StreamKeepsBlobPositions());
  if (!block) return;
  // The table takes ownership of the block and gives the reference written into the record.
  const uint32_t reference = table.AdoptStreamBlobBlock(block);
  SetBlobReference(buffer, column, reference, kBlobStoredMarker);
  area[6] = area[7] = 0;
}

template <class Stream>
void ReadRecordRows(Stream& body, TQuandraTableStreamTable& table, TQuandraMemoryRecordManager& records,
                    const std::vector<TQuandraBlobColumn>& blobs, int64_t count, RecordID& id) {
  // One buffer is reused for every record; id goes to AppendLoadedRecord with each record and is
  // checked by ReadRecords afterwards.
  const int32_t recordSize = records.RecordSize();
  std::vector<uint8_t> buffer(static_cast<size_t>(recordSize));
  for (int64_t i = 0; i < count; ++i) {
    ReadPiece(body, buffer.data(), recordSize, QuandraErr::TableStreamBadRecords);
    for (const TQuandraBlobColumn& column : blobs) {
      // A null BLOB has no payload in the stream, so nothing is read for it and its area is
      // zeroed.
      if (IsRecordFieldNull(buffer.data(), column.FieldNo))
        std::memset(buffer.data() + column.Offset, 0, 8);
      else
        ReadBlobPayload(body, table, buffer.data(), column);
    }
    records.AppendLoadedRecord(buffer.data(), id);
  }
}

// Checks run in this order: BLOB areas inside the record, rows that fit in what remains, a
// capacity within the slot limit, then the manager's state, then rows that fit the capacity and
// the bytes left after that state. Example: 1000 records of 100 bytes need 100000 bytes left.
void ReadRecords(classlib::TStream& body, TQuandraTableStreamTable& table, TQuandraMemoryRecordManager& records,
                 int64_t count) {
  const std::vector<TQuandraBlobColumn> blobs = QuandraBlobColumns(table.StreamFields().FieldDefs());
  const int32_t recordSize = records.RecordSize();
  for (const TQuandraBlobColumn& column : blobs)
    if (int64_t(column.Offset) + 8 > recordSize)
      QuandraRaise(QuandraErr::TableStreamReadBlobOutsideRecord, QuandraMsg::SNilPointer);
  // The records must be in the stream, and the slots they announce within
  // the limit, before the record manager reserves them.
  const int64_t section = body.Position();
  if (count * recordSize > Remaining(body)) BadField(QuandraErr::TableStreamBadRecords, "record count", count, section);
  // The capacity is the first int32 of the manager's saved state; it is read here and the stream
  // is put back at the section start, so LoadFromStream reads it again itself.
  const int32_t capacity = CheckedReadI32(body, QuandraErr::TableStreamBadRecordCapacity);
  if (int64_t(capacity) * recordSize > QuandraTableStreamSlotLimit())
    BadField(QuandraErr::TableStreamBadRecordCapacity, "record capacity", capacity, section);
  CheckedSetPosition(body, QuandraErr::TableStreamBadRecordCapacity, section);
  records.LoadFromStream(body);
  const int64_t position = body.Position();
  if (count > records.Capacity() || count * recordSize > Remaining(body))
    BadField(QuandraErr::TableStreamBadRecords, "record count", count, position);

  // Each BLOB value takes at least its payload header after the records.
  if (!blobs.empty()) {
    // Every payload takes at least a header, so this bounds how many payloads can follow. Example:
    // 10 records and 2 BLOB columns need at most 20, but room for only 5 headers reserves 5.
    const int64_t payloadRoom = (Remaining(body) - count * recordSize) / kQuandraBlobPayloadHeaderSize;
    table.ReserveStreamBlobBlocks(std::min<int64_t>(count * int64_t(blobs.size()), payloadRoom));
  }

  RecordID id{-1, 0};
  // The dynamic_cast picks the template instance whose ReadPiece uses Take directly.
  if (auto* staged = dynamic_cast<TStagedReader*>(&body))
    ReadRecordRows(*staged, table, records, blobs, count, id);
  else
    ReadRecordRows(body, table, records, blobs, count, id);
  // The records must fill the saved live range exactly: a live slot left
  // without its record would read as a row of zeros.
  if (id.PageNo != records.HighestSlot()) BadField(QuandraErr::TableStreamBadRecords, "record count", count, position);
}

// The order must match ReadBody. Records are written only when there are any; ReadBody reads them
// only for a positive header record count, which SaveTableStream takes from the same
// GetRecordCount.
void WriteBody(classlib::TStream& body, TQuandraTableStreamTable& table, TQuandraMemoryRecordManager* records) {
  WriteSequences(body, table);
  table.StreamFields().SaveToStream(body);
  table.StreamConstraints().SaveToStream(body);
  table.SaveStreamIndexes(body);
  if (records && records->GetRecordCount() > 0) WriteRecords(body, table, *records);
}

// The fields come first among the checks because the record size, the sequences each column needs
// and the record manager all follow from them.
void ReadBody(classlib::TStream& body, TQuandraTableStreamTable& table, int64_t recordCount) {
  ReadSequences(body, table);
  const int64_t fieldsAt = body.Position();
  table.StreamFields().LoadFromStream(body);
  const TQuandraFieldDefs& fields = table.StreamFields().FieldDefs();
  if (fields.GetCount() == 0) QuandraRaise(QuandraErr::TableStreamNoFields, QuandraMsg::STableStreamNoFields);
  // An empty table is opened like any other: its buffers are as large as
  // its record, whatever the record count.
  const int64_t recordSize = std::max(fields.DataLayoutSize(), fields.MemoryLayoutSize());
  // The record must fit both the slot limit and the record limit; with either set to 0 any table
  // with fields is refused.
  if (recordSize > std::min(QuandraTableStreamSlotLimit(), QuandraTableStreamRecordLimit()))
    BadField(QuandraErr::TableStreamRecordSizeOverLimit, "record size", recordSize, fieldsAt);
  CheckColumnSequences(table);
  table.StreamConstraints().LoadFromStream(body);
  table.LoadStreamIndexes(body);
  // Created even with no records, so a loaded empty table has its record manager.
  TQuandraMemoryRecordManager& records = table.CreateStreamRecords();
  if (recordCount > 0) ReadRecords(body, table, records, recordCount);
}

}  // namespace

// ---------------------------------------------------------------------------
// Versions

TQuandraTableStreamVersions QuandraTableStreamVersions() {
  return {gWrittenVersion.load(), gHighestReadVersion.load()};
}

void SetQuandraTableStreamVersions(const TQuandraTableStreamVersions& versions) {
  // Written must be finite and not below the lowest stream version, HighestRead not above the one
  // allowed here, and Written not above HighestRead. Invalid pairs raise and the old values stay.
  const bool valid = std::isfinite(versions.Written) && std::isfinite(versions.HighestRead) &&
                     versions.Written >= kQuandraLowestTableStreamVersion &&
                     versions.Written <= versions.HighestRead &&
                     versions.HighestRead <= kQuandraPictureServerTableStreams.HighestRead;
  if (!valid)
    QuandraRaiseFmt(QuandraErr::TableStreamSetVersionsInvalid, QuandraMsg::SInvalidVersionNumber,
                    {versions.Written, versions.HighestRead});
  gWrittenVersion.store(versions.Written);
  gHighestReadVersion.store(versions.HighestRead);
}

int64_t QuandraTableStreamSlotLimit() { return gSlotLimit.load(); }

void SetQuandraTableStreamSlotLimit(int64_t bytes) {
  // A negative limit becomes 0 and one above the built-in maximum becomes that maximum.
  gSlotLimit.store(std::clamp<int64_t>(bytes, 0, kQuandraTableStreamMaxSlotBytes));
}

int64_t QuandraTableStreamRecordLimit() { return gRecordLimit.load(); }

void SetQuandraTableStreamRecordLimit(int64_t bytes) {
  gRecordLimit.store(std::clamp<int64_t>(bytes, 0, kQuandraTableStreamMaxRecordBytes));
}

// ---------------------------------------------------------------------------
// Header

void WriteTableStreamHeader(classlib::TStream& stream, const TQuandraTableStreamHeader& header) {
  // The length is stored in one byte, so names of 1 to 255 bytes are written;
  // ReadTableStreamHeader refuses length 0.
  const size_t n = header.TableName.size();
  if (n < 1 || n > 255)
    QuandraRaiseFmt(QuandraErr::TableStreamBadTableNameLength, QuandraMsg::SInvalidTableNameLength, {header.TableName});
  // Offsets in the fixed part: signature at 0, version at 4, record count at 12, uncompressed size
  // at 20, reserved at 28, value at 36 (4 bytes), algorithm at 40, mode at 41, name length at 42;
  // the name and the 8-byte object-ID value follow.
  uint8_t fixed[kQuandraTableStreamFixedHeaderSize];
  std::memcpy(fixed, kSignature, 4);
  PutDouble(fixed + 4, header.Version);
  PutLE(fixed + 12, static_cast<uint64_t>(header.RecordCount), 8);
  PutLE(fixed + 20, static_cast<uint64_t>(header.UncompressedSize), 8);
  PutLE(fixed + 28, static_cast<uint64_t>(header.Reserved), 8);
  PutLE(fixed + 36, static_cast<uint32_t>(header.Value), 4);
  fixed[40] = static_cast<uint8_t>(header.Algorithm);
  fixed[41] = header.Mode;
  fixed[42] = static_cast<uint8_t>(n);
  CheckedWrite(fixed, kQuandraTableStreamFixedHeaderSize, stream, QuandraErr::TableStreamWriteHeaderFailed);
  CheckedWrite(header.TableName.data(), static_cast<int32_t>(n), stream, QuandraErr::TableStreamWriteTableNameFailed);
  uint8_t objectID[8];
  PutLE(objectID, static_cast<uint64_t>(header.ObjectIDValue), 8);
  CheckedWrite(objectID, 8, stream, QuandraErr::TableStreamWriteObjectIDFailed);
}

TQuandraTableStreamHeader ReadTableStreamHeader(classlib::TStream& stream,
                                                const TQuandraTableStreamVersions& versions) {
  // Stream offsets in error messages are counted from this start.
  const int64_t start = stream.Position();
  uint8_t fixed[kQuandraTableStreamFixedHeaderSize];
  CheckedRead(fixed, kQuandraTableStreamFixedHeaderSize, stream, QuandraErr::TableStreamBadHeader);
  // The bytes found are shown only up to the first zero byte.
  if (std::memcmp(fixed, kSignature, 4) != 0) {
    const auto* text = reinterpret_cast<const char*>(fixed);
    QuandraRaiseFmt(QuandraErr::TableStreamBadSignature, QuandraMsg::SInvalidSignature,
                    {std::string(text, strnlen(text, 4)), std::string(kSignature, 4)});
  }
  TQuandraTableStreamHeader header;
  header.Version = GetDouble(fixed + 4);
  // NaN compares false with everything, so it is refused first.
  if (std::isnan(header.Version) || header.Version > versions.HighestRead)
    QuandraRaiseFmt(QuandraErr::TableStreamVersionTooNew, QuandraMsg::SInvalidVersionNumber,
                    {header.Version, versions.Written});
  // Each range of older versions below the lowest readable one raises its own code, checked from
  // the lowest up.
  if (header.Version < 1.0001)
    QuandraRaiseFmt(QuandraErr::TableStreamVersionBefore10001, QuandraMsg::SInvalidVersionNumber,
                    {header.Version, versions.Written});
  if (header.Version < 1.010001)
    QuandraRaiseFmt(QuandraErr::TableStreamVersionBefore101, QuandraMsg::SInvalidVersionNumber,
                    {header.Version, versions.Written});
  if (header.Version < kQuandraLowestTableStreamVersion)
    QuandraRaiseFmt(QuandraErr::TableStreamVersionBelowLowest, QuandraMsg::SInvalidVersionNumber,
                    {header.Version, versions.Written});

  // The stored count must fit an int32, the range the record manager and RowCount work in.
  header.RecordCount = static_cast<int64_t>(GetLE(fixed + 12, 8));
  if (header.RecordCount < 0 || header.RecordCount > std::numeric_limits<int32_t>::max())
    BadField(QuandraErr::TableStreamBadHeader, "record count", header.RecordCount, start + 12);
  header.UncompressedSize = static_cast<int64_t>(GetLE(fixed + 20, 8));
  header.Reserved = static_cast<int64_t>(GetLE(fixed + 28, 8));
  header.Value = static_cast<int32_t>(GetLE(fixed + 36, 4));
  // A byte beyond the highest known algorithm is refused before the cast, so header.Algorithm
  // never holds an unknown value.
  if (fixed[40] > static_cast<uint8_t>(TQuandraCompressionAlgorithm::Ppm))
    BadField(QuandraErr::TableStreamBadHeader, "compression algorithm", fixed[40], start + 40);
  header.Algorithm = static_cast<TQuandraCompressionAlgorithm>(fixed[40]);
  header.Mode = fixed[41];
  const uint8_t n = fixed[42];
  if (n == 0) BadField(QuandraErr::TableStreamBadTableName, "table name length", n, start + 42);
  header.TableName.resize(n);
  CheckedRead(header.TableName.data(), n, stream, QuandraErr::TableStreamBadTableName);
  uint8_t objectID[8];
  CheckedRead(objectID, 8, stream, QuandraErr::TableStreamBadObjectIDValue);
  header.ObjectIDValue = static_cast<int64_t>(GetLE(objectID, 8));
  // Past the object-ID sequence's maximum the database would start again at
  // 0 and hand out IDs that loaded tables already use.
  if (header.ObjectIDValue > int64_t(std::numeric_limits<uint32_t>::max()))
    BadField(QuandraErr::TableStreamBadObjectIDValue, "object ID value", header.ObjectIDValue,
             start + kQuandraTableStreamFixedHeaderSize + n);
  return header;
}

// ---------------------------------------------------------------------------
// Save and load

void SaveTableStream(classlib::TStream& stream, TQuandraTableStreamTable& table,
                     TQuandraCompressionAlgorithm algorithm, int32_t value, uint8_t mode) {
  // The algorithm is checked before anything is written, so a bad value leaves the stream
  // untouched.
  if (static_cast<uint8_t>(algorithm) > static_cast<uint8_t>(TQuandraCompressionAlgorithm::Ppm))
    BadField(QuandraErr::TableStreamSaveBadAlgorithm, "compression algorithm", static_cast<uint8_t>(algorithm),
             stream.Position());
  TQuandraMemoryRecordManager* records = table.StreamRecords();
  TQuandraTableStreamHeader header;
  header.Version = QuandraTableStreamVersions().Written;
  header.RecordCount = records ? records->GetRecordCount() : 0;
  header.Value = value;
  header.Algorithm = algorithm;
  // Mode 0 is stored as 1, and the compressor is given that stored mode.
  header.Mode = mode == 0 ? 1 : mode;
  header.TableName = table.StreamTableName();
  header.ObjectIDValue = table.StreamObjectIDValue();
  const bool compressed = algorithm != TQuandraCompressionAlgorithm::None;

  const int64_t start = stream.Position();
  int64_t end = start;
  try {
    WriteTableStreamHeader(stream, header);
    if (compressed) {
      // The whole body is built in memory first, because its packed size must be known to write
      // it.
      TQuandraMemoryStream body;
      WriteBody(body, table, records);
      std::vector<uint8_t> packed;
      const auto rawSize = static_cast<int32_t>(body.Size());
      if (!CompressBuffer(algorithm, header.Mode, body.Memory(), rawSize, packed))
        QuandraRaiseFmt(QuandraErr::TableStreamCompressFailed, QuandraMsg::SCompressFailed,
                        {static_cast<int32_t>(algorithm), header.Mode, rawSize, 0});
      header.UncompressedSize = rawSize;
      // For a compressed stream the value field holds the packed size, which LoadTableStream reads
      // back as the number of packed bytes; an uncompressed stream keeps the caller's value.
      header.Value = static_cast<int32_t>(packed.size());
      CheckedWrite(packed.data(), header.Value, stream, QuandraErr::TableStreamWritePackedBodyFailed);
    } else {
      TStagedWriter body(stream);
      WriteBody(body, table, records);
      // TStagedWriter has no destructor that flushes, so without Finish the bytes still staged
      // would be lost when body goes out of scope.
      body.Finish(QuandraErr::TableStreamFlushBodyFailed);
    }
    end = stream.Position();
  } catch (...) {
    // The header at the start is written again whatever became of the body.
    try {
      // Errors while rewriting are swallowed so that the body's own exception is the one rethrown.
      const int64_t reached = stream.Position();
      if (stream.Seek(start, classlib::TSeekOrigin::soBeginning) == start) {
        WriteTableStreamHeader(stream, header);
        stream.Seek(reached, classlib::TSeekOrigin::soBeginning);
      }
    } catch (...) {
    }
    throw;
  }
  // The header is written again with the final sizes, then the stream is put back after the body
  // for the caller.
  CheckedSetPosition(stream, QuandraErr::TableStreamSaveSeekFailed, start);
  WriteTableStreamHeader(stream, header);
  CheckedSetPosition(stream, QuandraErr::TableStreamSaveSeekFailed, end);
}

TQuandraTableStreamHeader LoadTableStream(classlib::TStream& stream, TQuandraTableStreamTable& table) {
  return LoadTableStream(stream, table, QuandraTableStreamVersions());
}

TQuandraTableStreamHeader LoadTableStream(classlib::TStream& stream, TQuandraTableStreamTable& table,
                                          const TQuandraTableStreamVersions& versions) {
  // Passing over the BLOB payloads, the reader reads little beyond each record.
  TStagedReader in(stream, table.StreamKeepsBlobPositions() ? kRowStagingSize : kStagingSize);
  // The header is read through the staged view too, so its fields come from the same read-ahead as
  // the body.
  TQuandraTableStreamHeader header = ReadTableStreamHeader(in, versions);
  table.SetStreamTableName(header.TableName);
  if (header.Algorithm == TQuandraCompressionAlgorithm::None) {
    ReadBody(in, table, header.RecordCount);
  } else {
    const int64_t position = in.Position();
    // Both sizes are checked before any allocation: the packed bytes must still be in the stream,
    // and the decoded size must be positive and within the decompression limit.
    if (header.Value <= 0 || header.Value > Remaining(in))
      BadField(QuandraErr::TableStreamBadPackedBody, "stored body size", header.Value, position);
    if (header.UncompressedSize <= 0 || header.UncompressedSize > QuandraDecompressLimit())
      BadField(QuandraErr::TableStreamBadBodySize, "body size", header.UncompressedSize, position);
    // The packed bytes are decoded where they are staged when they all are.
    std::vector<uint8_t> packed;
    // Take returns null when the packed bytes are not all staged (always true in memory views),
    // and they are then copied out with a checked read.
    const uint8_t* source =
        header.Value <= std::numeric_limits<int32_t>::max() ? in.Take(static_cast<int32_t>(header.Value)) : nullptr;
    if (!source) {
      packed.resize(static_cast<size_t>(header.Value));
      CheckedRead(packed.data(), header.Value, in, QuandraErr::TableStreamBadPackedBody);
      source = packed.data();
    }
    // In: the size the header promises; out: what was decoded. Any difference fails the load.
    auto produced = static_cast<int32_t>(header.UncompressedSize);
    std::vector<uint8_t> raw;
    if (!DecompressBuffer(header.Algorithm, source, header.Value, produced, raw))
      QuandraRaiseFmt(QuandraErr::TableStreamDecompressFailed, QuandraMsg::SDecompressFailed,
                      {static_cast<int32_t>(header.Algorithm), header.Value, header.UncompressedSize});
    if (produced != header.UncompressedSize)
      QuandraRaiseFmt(QuandraErr::TableStreamDecompressSizeMismatch, QuandraMsg::SDecompressSizeMismatch,
                      {produced, header.UncompressedSize});
    // The packed copy is released before the decoded body is read, so both are not held at once.
    packed = {};
    // The decoded body is read where it lies, not copied into a stream.
    TQuandraBytesStream decoded(raw.data(), produced);
    TStagedReader body(decoded);
    ReadBody(body, table, header.RecordCount);
  }
  // The caller's stream ends up right after the bytes this load used, not where read-ahead left
  // it.
  in.Finish();
  // Raised after the body is loaded, so a load that fails leaves the object-ID value unchanged.
  table.RaiseStreamObjectIDValue(header.ObjectIDValue);
  return header;
}

void SaveTableStreamFile(const std::string& fileName, const std::function<void(classlib::TStream&)>& save) {
  classlib::SaveFileAtomically(fileName, [&](int fd) {
    // The stream closes its own descriptor; the saver closes the original.
    const int copy = ::dup(fd);
    // A failed dup raises as though the file could not be created.
    if (copy < 0)
      QuandraRaiseFmt(QuandraErr::TableStreamSaveFileCannotCreate, QuandraMsg::SCannotCreateFile, {fileName});
    TQuandraFileStream file(copy, fileName, false);
    try {
      // The system's reason is added only when the file stream recorded a write error; any other
      // exception passes unchanged.
      save(file);
    } catch (EQuandraException& e) {
      // The stream's own message says where the write stopped; the file and
      // the system's reason (full disk, size limit, I/O error) say why.
      if (file.LastWriteError() != 0)
        e.SetMessage(classlib::Format(QuandraMsg::SCannotWriteFile.Text(),
                                      {fileName, std::string(std::strerror(file.LastWriteError()))}) +
                     " " + e.Message());
      throw;
    }
  });
}

// ---------------------------------------------------------------------------
// Rows of a table stream file

// What a load builds, owned here and never made a table: the records keep
// their BLOB payloads' positions in the file instead of values.
struct TQuandraTableStreamRows::TParts final : TQuandraTableStreamTable,
                                               TQuandraFieldValueWriter,
                                               TQuandraConstraintOwner,
                                               TQuandraRecordOwner {
  // Kept open after loading, because each BLOB is read from the file only when Blob asks for it.
  std::unique_ptr<TQuandraFileStream> File;
  std::string Name;
  TQuandraBaseSequenceManager Sequences{nullptr};
  TQuandraBaseFieldManager Fields{*this, &Sequences};
  TQuandraBaseConstraintManager Constraints{*this};
  TQuandraIndexDefs Indexes;
  TQuandraMemoryPageManager Pages;
  std::unique_ptr<TQuandraMemoryRecordManager> Records;

  // The stored record of the 0-based row.
  const uint8_t* Row(int32_t row) const {
    // A row with no slot, or a slot with no stored record, raises instead of returning null.
    const int32_t slot = Records ? Records->RowToRecordID(row) : -1;
    const uint8_t* record = slot < 0 ? nullptr : Records->StoredRecord(RecordID{slot, 0});
    if (!record) QuandraRaise(QuandraErr::TableStreamRowsNoRecord, QuandraMsg::SNilPointer);
    return record;
  }

  // The table stream's view.
  std::string StreamTableName() const override { return Name; }
  void SetStreamTableName(const std::string& name) override { Name = name; }
  // Loading never touches the database's object IDs: the value reads as 0 and raising it does
  // nothing.
  int64_t StreamObjectIDValue() const override { return 0; }
  void RaiseStreamObjectIDValue(int64_t) override {}
  TQuandraBaseSequenceManager& StreamSequences() override { return Sequences; }
  TQuandraBaseFieldManager& StreamFields() override { return Fields; }
  TQuandraBaseConstraintManager& StreamConstraints() override { return Constraints; }
  // Only loading is supported; a save through these parts raises.
  void SaveStreamIndexes(classlib::TStream&) override {
    QuandraRaise(QuandraErr::TableStreamRowsCannotSaveIndexes, QuandraMsg::SNilPointer);
  }
  // Index definitions and then page data are read so that the stream moves on to the records; Open
  // refuses any file that has indexes.
  void LoadStreamIndexes(classlib::TStream& stream) override {
    Indexes.LoadFromStream(stream);
    Pages.LoadFromStream(stream);
  }
  TQuandraMemoryRecordManager* StreamRecords() override { return Records.get(); }
  TQuandraMemoryRecordManager& CreateStreamRecords() override {
    // Records are laid out with the data layout size, the layout the stream stores.
    Records = std::make_unique<TQuandraMemoryRecordManager>(this, 0, Fields.FieldDefs().DataLayoutSize());
    return *Records;
  }
  // Never reached by a load: StreamKeepsBlobPositions makes ReadPayloadBlock return null, so no
  // block is looked up or adopted.
  const void* StreamBlobBlock(uint32_t, int32_t code) override { QuandraRaise(code, QuandraMsg::SNilPointer); }
  uint32_t AdoptStreamBlobBlock(void* block) override {
    // The block is freed before raising, since nothing else owns it.
    MemoryManager().FreeAndNillMem(block);
    QuandraRaise(QuandraErr::TableStreamRowsCannotAdoptBlob, QuandraMsg::SNilPointer);
  }
  bool StreamKeepsBlobPositions() const override { return true; }

  // Nothing is written to these records: the owners' other duties never come.
  void WriteFieldValue(int32_t, const TQuandraVariant&, void*) override {
    QuandraRaise(QuandraErr::TableStreamRowsNotWritable, QuandraMsg::SNilPointer);
  }
  std::string TableName() const override { return Name; }
  const TQuandraFieldDefs& FieldDefs() const override { return Fields.FieldDefs(); }
  const TQuandraIndexDefs& IndexDefs() const override { return Indexes; }
  int32_t NewObjectID() override { QuandraRaise(QuandraErr::TableStreamRowsNotWritable, QuandraMsg::SNilPointer); }
  int64_t GetTotalRecordCount() override { return Records ? Records->GetRecordCount() : 0; }
  TQuandraValueRef FieldValue(int32_t, const void*) override {
    QuandraRaise(QuandraErr::TableStreamRowsNotWritable, QuandraMsg::SNilPointer);
  }
  // Uniqueness and reference checks belong to writing, which never happens here; they answer false
  // without looking.
  bool IsKeyUnique(int32_t, int32_t, const void*) override { return false; }
  bool CheckUniqueOnUpdate(int32_t, int32_t, const void*, const void*) override { return false; }
  bool ReferencedRowExists(TQuandraCursor*, const TQuandraConstraintDefForeignKey&, const std::vector<int32_t>&,
                           const void*) override {
    return false;
  }
  bool CompareRecordIDsByPageNo() const override { return true; }
  bool CompareRecordIDsAsInt48() const override { return false; }
  // No BLOB columns as far as the records know: theirs hold positions.
  std::span<const TQuandraBlobColumn> BlobColumns() const override { return {}; }
  void FreeBLOB(void*, int32_t) override {}
};

TQuandraTableStreamRows::TQuandraTableStreamRows() = default;
TQuandraTableStreamRows::~TQuandraTableStreamRows() = default;

// The header is read once to refuse a compressed file before anything else is loaded, then the
// stream goes back to the start so LoadTableStream reads the whole file. A table with indexes or
// constraints is refused too; after either refusal parts_ is empty and RowCount is 0.
bool TQuandraTableStreamRows::Open(const std::string& fileName) {
  parts_ = std::make_unique<TParts>();
  parts_->File = std::make_unique<TQuandraFileStream>(fileName, TQuandraFileStream::fmOpenRead | 0x0020);
  TQuandraFileStream& file = *parts_->File;
  const int64_t start = file.Position();
  // A compressed body holds its payloads' positions in the decoded body.
  if (ReadTableStreamHeader(file, QuandraTableStreamVersions()).Algorithm != TQuandraCompressionAlgorithm::None) {
    parts_.reset();
    return false;
  }
  CheckedSetPosition(file, QuandraErr::TableStreamLoadSeekFailed, start);
  // Loads through TParts, so each BLOB area keeps the absolute file position of its payload.
  LoadTableStream(file, *parts_);
  if (parts_->Indexes.GetCount() > 0 || parts_->Constraints.Definitions().GetCount() > 0) {
    parts_.reset();
    return false;
  }
  return true;
}

int32_t TQuandraTableStreamRows::RowCount() const {
  // 0 when nothing is open or no records were created.
  return parts_ && parts_->Records ? static_cast<int32_t>(parts_->Records->GetRecordCount()) : 0;
}

const TQuandraFieldDefs& TQuandraTableStreamRows::FieldDefs() const {
  // Text and Blob call this first, so they raise on an unopened reader before they touch parts_.
  if (!parts_) QuandraRaise(QuandraErr::TableStreamRowsNotOpen, QuandraMsg::SNilPointer);
  return parts_->Fields.FieldDefs();
}

std::string TQuandraTableStreamRows::Text(int32_t row, int32_t fieldNo) const {
  const TQuandraFieldDef& def = FieldDefs().GetItem(fieldNo);
  const uint8_t* record = parts_->Row(row);
  // The buffer has the field's full data size; text stops at the first zero byte.
  std::string text(static_cast<size_t>(std::max(def.DataSize(), 0)), '\0');
  // When GetRecordFieldData returns false the result is an empty string.
  if (!GetRecordFieldData(fieldNo, &FieldDefs(), text.data(), record)) return {};
  text.resize(strnlen(text.data(), text.size()));
  return text;
}

std::string TQuandraTableStreamRows::Blob(int32_t row, int32_t fieldNo) const {
  const TQuandraFieldDef& def = FieldDefs().GetItem(fieldNo);
  if (!IsBLOBFieldType(def.FieldType()))
    QuandraRaiseFmt(QuandraErr::TableStreamRowsNotBlobField, QuandraMsg::SInvalidFieldNumber, {fieldNo, 0});
  const uint8_t* record = parts_->Row(row);
  std::string out;
  // A null BLOB has no payload to read, so QuandraReadBlobValue gets a null block.
  if (IsRecordFieldNull(record, fieldNo)) {
    QuandraReadBlobValue(FieldDefs(), fieldNo, nullptr, out);
    return out;
  }
  TQuandraFileStream& file = *parts_->File;
  // The area holds the payload's absolute file position as stored by the load; the file is seeked
  // there and the payload is read whole into a new block.
  const auto position = static_cast<int64_t>(GetLE(record + def.DataOffset(), 8));
  CheckedSetPosition(file, QuandraErr::TableStreamBadBlobPosition, position);
  void* block = ReadPayloadBlock(file, position, false);
  // The block is freed whether the conversion succeeds or throws.
  try {
    QuandraReadBlobValue(FieldDefs(), fieldNo, block, out);
  } catch (...) {
    MemoryManager().FreeAndNillMem(block);
    throw;
  }
  MemoryManager().FreeAndNillMem(block);
  return out;
}
