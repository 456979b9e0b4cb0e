// The table stream of an in-memory table. A load builds every manager of the
// table apart, with the table as their owner, and swaps them in only when the
// whole stream was read and checked: a damaged stream leaves the table as it
// was, and what the load built is freed once, here.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraMemoryTableStream.h"
#include "engine/storage/QuandraTableStream.h"

namespace {

using TableLock = TQuandraScopedLock<TQuandraTableData>;

// The database before the table.
using DatabaseLock = TQuandraScopedLock<TQuandraDatabaseData>;

// The parts of a table as the table stream sees them. A save hands in the
// table's own managers; a load hands in fresh ones.
class TableParts : public TQuandraTableStreamTable {
 public:
  TQuandraTableData* Owner = nullptr;
  TQuandraBlobRegistry* Blobs = nullptr;
  std::string Name;
  int64_t ObjectIDValue = 0;
  int32_t AllocBy = 0;
  TQuandraBaseSequenceManager* Sequences = nullptr;
  TQuandraBaseFieldManager* Fields = nullptr;
  TQuandraBaseConstraintManager* Constraints = nullptr;
  // A save writes through the table's index manager (none: no indexes); a
  // load reads into definitions and pages of its own.
  TQuandraBaseIndexManager* IndexManager = nullptr;
  TQuandraIndexDefs* Indexes = nullptr;
  TQuandraPageManager* Pages = nullptr;
  std::unique_ptr<TQuandraBaseRecordManager>* Records = nullptr;
  // A load registers into a registry of its own; the table's values stay
  // meanwhile, and count here for the room the two need when joined.
  int64_t KeptBlobs = 0;

  std::string StreamTableName() const override { return Name; }
  void SetStreamTableName(const std::string& name) override { Name = name; }
  int64_t StreamObjectIDValue() const override { return ObjectIDValue; }
  // Kept for the swap: the database's sequence moves only with a load that worked.
  void RaiseStreamObjectIDValue(int64_t value) override { ObjectIDValue = value; }
  TQuandraBaseSequenceManager& StreamSequences() override { return *Sequences; }
  TQuandraBaseFieldManager& StreamFields() override { return *Fields; }
  TQuandraBaseConstraintManager& StreamConstraints() override { return *Constraints; }
  void SaveStreamIndexes(classlib::TStream& stream) override {
    if (IndexManager) {
      IndexManager->SaveToStream(stream);
      return;
    }
    TQuandraIndexDefs().SaveToStream(stream);
    Pages->SaveToStream(stream);
  }
  void LoadStreamIndexes(classlib::TStream& stream) override {
    Indexes->LoadFromStream(stream);
    Pages->LoadFromStream(stream);
  }
  TQuandraMemoryRecordManager* StreamRecords() override {
    return static_cast<TQuandraMemoryRecordManager*>(Records->get());
  }
  TQuandraMemoryRecordManager& CreateStreamRecords() override {
    Records->reset();
    auto records =
        std::make_unique<TQuandraMemoryRecordManager>(Owner, AllocBy, Fields->FieldDefs().DataLayoutSize());
    TQuandraMemoryRecordManager& result = *records;
    *Records = std::move(records);
    return result;
  }
  const void* StreamBlobBlock(uint32_t reference, int32_t code) override {
    const void* block = Blobs->Find(reference);
    if (!block) QuandraRaise(code, QuandraMsg::SNilPointer);
    return block;
  }
  uint32_t AdoptStreamBlobBlock(void* block) override {
    try {
      return Blobs->Register(block);
    } catch (...) {
      MemoryManager().FreeAndNillMem(block);
      throw;
    }
  }
  void ReserveStreamBlobBlocks(int64_t count) override {
    // Sized once for the loaded values and the table's, which join them at
    // the swap: no growth halfway through the load.
    try {
      Blobs->Reserve(count + KeptBlobs);
    } catch (const std::bad_alloc&) {
      // Only a hint: registering grows the table on its own.
    }
  }
};

}  // namespace

void TQuandraMemoryTableData::SaveToStream(classlib::TStream& stream, TQuandraCompressionAlgorithm algorithm,
                                           int32_t value, uint8_t mode) {
  TableLock lock(*this);
  if (!cursors_.empty()) QuandraRaiseFmt(QuandraErr::MemStreamSaveTableOpen, QuandraMsg::SSaveTableOpen, {name_});
  if (!fieldManager_ || !sequenceManager_ || !constraintManager_)
    QuandraRaise(QuandraErr::MemStreamSaveNoFields, QuandraMsg::SNoFieldsSpecified);
  TableParts parts;
  parts.Owner = this;
  parts.Blobs = &blobs_;
  parts.Name = name_;
  parts.ObjectIDValue = database_ ? database_->ObjectIDValue() : 0;
  parts.Sequences = sequenceManager_.get();
  parts.Fields = fieldManager_.get();
  parts.Constraints = constraintManager_.get();
  parts.IndexManager = indexManager_.get();
  parts.Pages = pageManager_.get();
  parts.Records = &recordManager_;
  SaveTableStream(stream, parts, algorithm, value, mode);
}

void TQuandraMemoryTableData::LoadFromStream(TQuandraCursor* cursor, classlib::TStream& stream) {
  if (!cursor) QuandraRaise(QuandraErr::MemStreamLoadNoCursor, QuandraMsg::SNilPointer);
  DatabaseLock databaseLock(database_);
  TableLock lock(*this);
  if (!cursors_.empty()) QuandraRaiseFmt(QuandraErr::MemStreamLoadTableOpen, QuandraMsg::SLoadTableOpen, {name_});
  DefinitionChange change(*this);

  auto sequences = std::make_unique<TQuandraBaseSequenceManager>(database_);
  auto fields = std::make_unique<TQuandraBaseFieldManager>(*this, sequences.get());
  auto constraints = std::make_unique<TQuandraBaseConstraintManager>(*this);
  TQuandraIndexDefs indexes;
  auto pages = std::make_unique<TQuandraMemoryPageManager>();
  std::unique_ptr<TQuandraBaseRecordManager> records;
  std::unique_ptr<TQuandraBaseIndexManager> indexManager;
  TableParts parts;
  // The loaded values; freed with it unless the load goes through.
  TQuandraBlobRegistry loadedBlobs;
  loadedBlobs.FollowOn(blobs_);
  parts.Owner = this;
  parts.Blobs = &loadedBlobs;
  parts.KeptBlobs = blobs_.Count();
  parts.AllocBy = allocBy_;
  parts.Sequences = sequences.get();
  parts.Fields = fields.get();
  parts.Constraints = constraints.get();
  parts.Indexes = &indexes;
  parts.Pages = pages.get();
  parts.Records = &records;
  try {
    LoadTableStream(stream, parts);
    if (cursor->LoadKeepsTableName) parts.Name = name_;
    // A table keeps its name while loading; the stored name must not be
    // another table's.
    TQuandraTableData* other = TableByName(parts.Name);
    if (other && other != this)
      QuandraRaiseFmt(QuandraErr::MemStreamLoadNameTaken, QuandraMsg::SLoadTableNameTaken, {name_, parts.Name});
    // Index names the table could not tell apart are refused before the swap.
    indexManager = std::make_unique<TQuandraBaseIndexManager>(*this);
    indexManager->SetIndexDefs(indexes);
    // Room for the table's values beside the loaded ones, so that joining
    // them after the swap cannot fail.
    loadedBlobs.Reserve(blobs_.Count());
  } catch (...) {
    records.reset();
    loadedBlobs.FreeAll();
    blobs_.Absorb(loadedBlobs);
    throw;
  }

  // The swap: the old rows free their BLOB values, the old indexes go
  // before their pages, and the loaded parts take their places.
  ClearRecords();
  blobs_.Absorb(loadedBlobs);
  indexManager_ = std::move(indexManager);
  try {
    pageManager_->CommitSessionPages(QuandraAllSessions);
  } catch (...) {
  }
  pageManager_ = std::move(pages);
  constraintManager_ = std::move(constraints);
  recordManager_ = std::move(records);
  fieldManager_ = std::move(fields);
  sequenceManager_ = std::move(sequences);
  name_ = parts.Name;
  RecomputeBlobColumns();
  if (database_) database_->RaiseObjectIDTo(parts.ObjectIDValue);
}
