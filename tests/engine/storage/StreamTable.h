// An in-memory table for the table stream tests, the fuzz target and the
// bench: the real column, sequence, constraint and record managers, index
// definitions over a memory page manager, and a table of BLOB blocks.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/QuandraBlobBlocks.h"
#include "engine/storage/QuandraBlobStream.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/index/QuandraPages.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/common/QuandraStreams.h"
#include "engine/storage/QuandraTableStream.h"

// Insert and Delete use records_, which exists only after Layout or a stream load calls
// CreateStreamRecords; Rows returns nothing until then.
class StreamTable : public TQuandraTableStreamTable,
                    public TQuandraRecordOwner,
                    public TQuandraConstraintOwner,
                    public TQuandraFieldValueWriter {
 public:
  // sequences_ is declared before fields_, so the field manager gets the address of an already
  // built sequence manager.
  explicit StreamTable(std::string name = "T1", int32_t growStep = 0)
      : name_(std::move(name)), growStep_(growStep), sequences_(nullptr), fields_(*this, &sequences_),
        constraints_(*this) {}

  // ---- Building a table ----
  TQuandraFieldDef& AddField(const std::string& name, TQuandraFieldType type, int32_t size = 0) {
    TQuandraFieldDef& def = fields_.FieldDefs().Add();
    def.SetName(name);
    def.SetFieldType(type, size);
    // Each column takes the next object ID, which advances ObjectIDs.
    def.SetObjectID(NewObjectID());
    return def;
  }
  // An auto-increment column's sequence, named after it.
  TQuandraSequenceDef& AddSequence(TQuandraFieldDef& column) {
    TQuandraSequenceDef& seq = sequences_.Sequences().Add();
    // For table T1 and column N this gives "$S_Autoinc$T1$N"; the column is linked to the sequence
    // by its object ID.
    seq.SetName("$S_Autoinc$" + name_ + "$" + column.Name());
    seq.SetObjectID(NewObjectID());
    column.SetSequenceID(seq.ObjectID());
    return seq;
  }
  // Computes the layout and makes the record manager.
  void Layout() {
    // Call after every AddField: the record manager is replaced, so any rows already inserted are
    // dropped.
    fields_.FieldDefs().CalculateLayout();
    CreateStreamRecords();
  }

  std::vector<uint8_t> NewRow() const {
    std::vector<uint8_t> row(static_cast<size_t>(fields_.FieldDefs().DataLayoutSize()), 0);
    // A new row has zeroed data and every field null.
    for (int32_t i = 0; i < fields_.FieldDefs().GetCount(); ++i) SetRecordFieldNull(row.data(), i, true);
    return row;
  }
  void Set(std::vector<uint8_t>& row, int32_t fieldNo, const void* data, int32_t size = -1) {
    SetRecordFieldData(fieldNo, &fields_.FieldDefs(), data, row.data(), size);
  }
  template <class T>
  void SetValue(std::vector<uint8_t>& row, int32_t fieldNo, T value) {
    // Copies sizeof(T) bytes, so T must match the column's width.
    Set(row, fieldNo, &value, sizeof(T));
  }
  void SetText(std::vector<uint8_t>& row, int32_t fieldNo, const std::string& text) {
    Set(row, fieldNo, text.c_str());
  }
  // Stores bytes as the column's BLOB value (compressed as the column says).
  void SetBlob(std::vector<uint8_t>& row, int32_t fieldNo, const std::string& bytes) {
    // The bytes are written through a compressed BLOB stream into a memory stream, using the
    // column's block size, algorithm and mode. The stored bytes then go into a new block with its
    // block count and sizes; the block's reference is written into the row and the field is made
    // non-null.
    const TQuandraFieldDef& def = fields_.FieldDefs().GetItem(fieldNo);
    TQuandraMemoryStream backing;
    BlobDescriptor d;
    d.BlockSize = def.BlobBlockSize();
    d.Algorithm = static_cast<uint8_t>(def.CompressionAlgorithm());
    d.Mode = def.CompressionMode();
    TQuandraCompressedBLOBStream blob(backing, true, d);
    // Empty input writes nothing yet still gives a non-null value with an empty block.
    if (!bytes.empty()) blob.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    void* block = QuandraNewBlobBlock(static_cast<int32_t>(blob.Descriptor().BlockCount),
                                      blob.Descriptor().UncompressedSize, backing.Size());
    if (backing.Size() > 0)
      std::memcpy(QuandraBlobStoredBytes(block), backing.Memory(), static_cast<size_t>(backing.Size()));
    // The first adopted block gets reference 1.
    const uint32_t reference = AdoptStreamBlobBlock(block);
    SetBlobReference(row.data(), Column(fieldNo), reference, kBlobStoredMarker);
    SetRecordFieldNull(row.data(), fieldNo, false);
  }
  int32_t Insert(const std::vector<uint8_t>& row) {
    RecordID id;
    if (!records_->InsertRecord(row.data(), id, -1)) throw std::runtime_error("insert failed");
    // The slot returned is the RecordID's PageNo.
    return id.PageNo;
  }
  bool Delete(int32_t slot) {
    std::vector<uint8_t> row(static_cast<size_t>(records_->RecordSize()));
    TQuandraRecordFetchRequest r;
    r.ID = RecordID{slot, 0};
    r.Buffer = row.data();
    // The record is fetched first so each non-null BLOB block is freed before the record goes;
    // otherwise the block stays counted in BlobCount.
    records_->FetchRecord(r);
    for (const TQuandraBlobColumn& c : blobColumns_)
      if (!IsRecordFieldNull(row.data(), c.FieldNo)) FreeBlob(GetBlobReference(row.data(), c));
    RecordID id{slot, 0};
    return records_->DeleteRecord(id, -1);
  }

  // ---- Reading a table ----
  // Live records in slot order with their slots.
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> Rows() {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> rows;
    if (!records_) return rows;
    std::vector<uint8_t> row(static_cast<size_t>(records_->RecordSize()));
    TQuandraRecordFetchRequest r;
    r.Direction = TQuandraFetchDirection::Next;
    r.AtStart = true;
    r.Buffer = row.data();
    // AtStart makes the first fetch start at the beginning; the loop stops at the first result
    // other than Found.
    for (records_->FetchRecord(r); r.Result == TQuandraFetchResult::Found; records_->FetchRecord(r))
      rows.emplace_back(r.ID.PageNo, row);
    return rows;
  }
  std::optional<std::string> Text(const std::vector<uint8_t>& row, int32_t fieldNo) const {
    // Two zero bytes beyond DataSize keep the string terminated; a false return from
    // GetRecordFieldData gives nullopt.
    std::vector<char> data(static_cast<size_t>(fields_.FieldDefs().GetItem(fieldNo).DataSize()) + 2, 0);
    if (!GetRecordFieldData(fieldNo, &fields_.FieldDefs(), data.data(), row.data())) return std::nullopt;
    return std::string(data.data());
  }
  template <class T>
  std::optional<T> Value(const std::vector<uint8_t>& row, int32_t fieldNo) const {
    if (IsRecordFieldNull(row.data(), fieldNo)) return std::nullopt;
    T v;
    // Raw bytes at the field's offset, with no type check.
    std::memcpy(&v, row.data() + fields_.FieldDefs().GetItem(fieldNo).DataOffset(), sizeof(T));
    return v;
  }
  // The raw bytes of a BLOB value, read back through the BLOB stream.
  std::optional<std::string> Blob(const std::vector<uint8_t>& row, int32_t fieldNo) const {
    if (IsRecordFieldNull(row.data(), fieldNo)) return std::nullopt;
    const TQuandraFieldDef& def = fields_.FieldDefs().GetItem(fieldNo);
    // Throws when the reference is unknown or its block is gone.
    const void* block = blobs_.Find(GetBlobReference(row.data(), Column(fieldNo)));
    if (!block) throw std::runtime_error("no BLOB block");
    TQuandraMemoryStream backing;
    const int64_t stored = QuandraBlobStoredSize(block);
    if (stored > 0) backing.WriteBuffer(QuandraBlobStoredBytes(block), static_cast<int32_t>(stored));
    BlobDescriptor d;
    // The descriptor is rebuilt from the block's header sizes plus the column's compression
    // settings, as in SetBlob.
    d.BlockSize = def.BlobBlockSize();
    d.BlockCount = QuandraBlobBlockCount(block);
    d.UncompressedSize = QuandraBlobRawSize(block);
    d.Algorithm = static_cast<uint8_t>(def.CompressionAlgorithm());
    d.Mode = def.CompressionMode();
    TQuandraCompressedBLOBStream blob(backing, false, d);
    std::string bytes(static_cast<size_t>(blob.Size()), '\0');
    if (!bytes.empty()) blob.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  TQuandraFieldDefs& Fields() { return fields_.FieldDefs(); }
  TQuandraSequenceDefs& Sequences() { return sequences_.Sequences(); }
  TQuandraConstraintDefs& Constraints() { return constraints_.Definitions(); }
  TQuandraIndexDefs& Indexes() { return indexes_; }
  TQuandraMemoryPageManager& Pages() { return pages_; }
  // Live counts adopted blocks minus freed ones.
  int32_t BlobCount() const { return blobs_.Live; }
  TQuandraMemoryRecordManager* Records() { return records_.get(); }
  // ObjectIDs holds the last ID issued; NewObjectID pre-increments it, so the first ID is 1.
  int64_t ObjectIDs = 0;

  // ---- TQuandraTableStreamTable ----
  std::string StreamTableName() const override { return name_; }
  void SetStreamTableName(const std::string& name) override { name_ = name; }
  int64_t StreamObjectIDValue() const override { return ObjectIDs; }
  // Only raises the value and never lowers it.
  void RaiseStreamObjectIDValue(int64_t value) override { ObjectIDs = std::max(ObjectIDs, value); }
  TQuandraBaseSequenceManager& StreamSequences() override { return sequences_; }
  TQuandraBaseFieldManager& StreamFields() override { return fields_; }
  TQuandraBaseConstraintManager& StreamConstraints() override { return constraints_; }
  void SaveStreamIndexes(classlib::TStream& stream) override {
    // Indexes come before pages; LoadStreamIndexes reads in the same order.
    indexes_.SaveToStream(stream);
    pages_.SaveToStream(stream);
  }
  void LoadStreamIndexes(classlib::TStream& stream) override {
    indexes_.LoadFromStream(stream);
    pages_.LoadFromStream(stream);
  }
  TQuandraMemoryRecordManager* StreamRecords() override { return records_.get(); }
  TQuandraMemoryRecordManager& CreateStreamRecords() override {
    // The BLOB column list is recomputed from the current defs, so Delete and BlobColumns match
    // the new layout.
    blobColumns_ = QuandraBlobColumns(fields_.FieldDefs());
    records_.reset();
    records_ = std::make_unique<TQuandraMemoryRecordManager>(this, growStep_, fields_.FieldDefs().DataLayoutSize());
    return *records_;
  }
  const void* StreamBlobBlock(uint32_t reference, int32_t code) override {
    const void* block = blobs_.Find(reference);
    // Raises with the caller's code when the reference has no block.
    if (!block) QuandraRaise(code, QuandraMsg::SNilPointer);
    return block;
  }
  uint32_t AdoptStreamBlobBlock(void* block) override {
    blobs_.Blocks.push_back(block);
    ++blobs_.Live;
    // The reference is the new block count, so it is never 0, which Find rejects.
    return static_cast<uint32_t>(blobs_.Blocks.size());
  }

  // ---- TQuandraRecordOwner ----
  int64_t GetTotalRecordCount() override { return records_ ? records_->GetRecordCount() : 0; }
  bool CompareRecordIDsByPageNo() const override { return true; }
  bool CompareRecordIDsAsInt48() const override { return false; }
  std::span<const TQuandraBlobColumn> BlobColumns() const override { return blobColumns_; }
  void FreeBLOB(void* buffer, int32_t fieldNo) override {
    // A null field is skipped; after freeing, the field is set null so a second call frees
    // nothing.
    if (IsRecordFieldNull(buffer, fieldNo)) return;
    FreeBlob(GetBlobReference(buffer, Column(fieldNo)));
    SetRecordFieldNull(buffer, fieldNo, true);
  }

  // ---- TQuandraConstraintOwner ----
  std::string TableName() const override { return name_; }
  const TQuandraFieldDefs& FieldDefs() const override { return fields_.FieldDefs(); }
  const TQuandraIndexDefs& IndexDefs() const override { return indexes_; }
  int32_t NewObjectID() override { return static_cast<int32_t>(++ObjectIDs); }
  // Constraint checks are stubbed: lookups return empty values and every uniqueness and reference
  // test passes.
  TQuandraValueRef FieldValue(int32_t, const void*) override { return {}; }
  bool IsKeyUnique(int32_t, int32_t, const void*) override { return true; }
  bool CheckUniqueOnUpdate(int32_t, int32_t, const void*, const void*) override { return true; }
  bool ReferencedRowExists(TQuandraCursor*, const TQuandraConstraintDefForeignKey&, const std::vector<int32_t>&,
                           const void*) override {
    return true;
  }

  // ---- TQuandraFieldValueWriter ----
  void WriteFieldValue(int32_t, const TQuandraVariant&, void*) override {}

 private:
  void FreeBlob(uint32_t reference) {
    // Throws for an unknown reference before freeing and decrementing Live.
    if (!blobs_.Find(reference)) throw std::runtime_error("no BLOB block");
    MemoryManager().FreeAndNillMem(blobs_.Blocks[reference - 1]);
    --blobs_.Live;
  }
  // Reference r is Blocks[r - 1]; references are not reused. The blocks are
  // the table's and freed with it.
  struct BlockTable {
    // Index r - 1 holds reference r; references are never reused.
    std::vector<void*> Blocks;
    int32_t Live = 0;
    void* Find(uint32_t reference) const {
      return reference >= 1 && reference <= Blocks.size() ? Blocks[reference - 1] : nullptr;
    }
    // Frees each block still present; exceptions are swallowed so destruction completes.
    ~BlockTable() {
      for (void*& block : Blocks) {
        try {
          if (block) MemoryManager().FreeAndNillMem(block);
        } catch (...) {
        }
      }
    }
  };

  // The field number together with the data offset where the row keeps its BLOB reference.
  TQuandraBlobColumn Column(int32_t fieldNo) const {
    return {fieldNo, fields_.FieldDefs().GetItem(fieldNo).DataOffset()};
  }

  std::string name_;
  int32_t growStep_;
  TQuandraBaseSequenceManager sequences_;
  TQuandraBaseFieldManager fields_;
  TQuandraBaseConstraintManager constraints_;
  TQuandraIndexDefs indexes_;
  TQuandraMemoryPageManager pages_;
  BlockTable blobs_;
  std::vector<TQuandraBlobColumn> blobColumns_;
  // records_ is declared last, so it is destroyed before the BLOB blocks are freed.
  std::unique_ptr<TQuandraMemoryRecordManager> records_;
};
