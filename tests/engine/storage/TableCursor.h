// A cursor bound to one table of a database, doing what the local cursor
// does for the record, BLOB and index operations the table-data tests drive.
// It owns its record buffer.
#pragma once

#include <string>

#include "engine/storage/QuandraLocalBlobStream.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "tests/engine/storage/StubCursor.h"

class TableCursor : public StubCursor {
 public:
  // Binds to the database by reference, so the database must outlive the cursor; the table itself
  // is looked up only in OpenTable.
  TableCursor(TQuandraDatabaseData& database, TQuandraBaseSession& session, std::string table)
      : database_(database) {
    Session = &session;
    TableName = std::move(table);
    InMemory = true;
  }
  ~TableCursor() override {
    try {
      CloseTable();
    } catch (...) {
    }
  }

  // Creates the table (replacing one of that name) and opens it.
  void Create(const TQuandraFieldDefs& fields, const TQuandraIndexDefs& indexes,
              const TQuandraConstraintDefs& constraints) {
    // Detaches this cursor first, so the old table data is deleted with no cursor of ours still
    // registered on it.
    CloseTable();
    if (TQuandraTableData* old = database_.FindTableData(this)) old->DeleteTable(nullptr, true, false);
    TQuandraTableData* table = database_.OpenTableData(this);
    try {
      table->CreateTable(this, fields, constraints, indexes);
    } catch (...) {
      table->DeleteTable(nullptr, true, true);
      throw;
    }
    OpenTable(nullptr, nullptr, nullptr);
  }
  void OpenTable(const TQuandraFieldDefs*, const TQuandraIndexDefs*, const TQuandraConstraintDefs*) override {
    // Opening twice is a no-op; when the database has no table data for this cursor, 10028 is
    // raised with the table name.
    if (IsOpen) return;
    table_ = database_.FindTableData(this);
    if (!table_) QuandraRaiseFmt(10028, QuandraMsg::STableNotFoundByName, {TableName});
    table_->AddCursor(this);
    SetToBegin();
    // The cursor works from its own copies of the index and constraint definitions, refreshed
    // again after AddIndex and DeleteIndex.
    EditIndexDefs().Assign(table_->IndexDefs());
    EditConstraintDefs().Assign(table_->ConstraintManager()->Definitions());
    RecordBitmap = std::make_unique<TQuandraRecordBitmap>(table_);
    IsOpen = true;
    InitFieldDefs();
    // The buffer is allocated only after InitFieldDefs has set the record layout, and CloseTable
    // frees it.
    own_ = AllocRecordBuffer();
    RecordBuffer = own_;
    InitRecord(RecordBuffer, false);
  }
  void InitFieldDefs() override {
    EditFieldDefs().Assign(table_->FieldDefs());
    StubCursor::InitFieldDefs();
  }
  void CloseTable() override {
    if (table_) {
      // Blobs are closed while table_ is still set, so writable streams are handed to CloseBLOB;
      // once table_ is null, CloseStreams would only drop them.
      CloseAllBlobs(false);
      TQuandraTableData* table = table_;
      table_ = nullptr;
      table->RemoveCursor(this);
    }
    RecordBitmap.reset();
    if (own_) MemoryManager().FreeAndNil(own_);
    RecordBuffer = nullptr;
    IsOpen = false;
  }
  // The table data is gone, so open streams are dropped without CloseBLOB; the buffer in own_
  // stays until CloseTable frees it.
  void TableDataDestroyed() override {
    table_ = nullptr;
    RecordBitmap.reset();
    BLOBStreams.clear();
    IsOpen = false;
  }

  void InitRecord(uint8_t* buffer, bool applyDefaults) override {
    StubCursor::InitRecord(buffer, applyDefaults);
    // Every column is set NULL first; table defaults are written over that only when applyDefaults
    // is true.
    if (applyDefaults) table_->InitRecord(this, buffer, true);
  }
  int64_t GetRecordCount() override { return table_->GetCursorRecordCount(this); }
  TQuandraGetRecordResult GetRecord(TQuandraGetRecordMode mode) override {
    const auto result = table_->MoveCursor(this, mode);
    // On a successful move the buffer is stamped with CurrentRecordID, which update and delete
    // later read back.
    if (result == TQuandraGetRecordResult::OK) SetBufferRecordID(RecordBuffer, CurrentRecordID);
    return result;
  }
  bool IsCurrentRecordValid() override { return table_->IsRecordValid(this); }
  void SetRecNo(int64_t n) override { table_->SetRecNo(this, n); }
  int64_t GetRecNo() override { return table_->GetRecNo(this); }
  void CancelRecord(bool) override {
    LastErrorCode = 0;
    CloseAllBlobs(true);
    table_->CancelRecord(this);
  }
  void PostRecord(bool insert) override {
    LastErrorText.clear();
    // A constraint violation sets LastErrorCode -8 with the exception text and returns before any
    // blob is closed or row written.
    try {
      table_->CheckConstraints(this, Session->SessionID, false, CurrentRecordID, insert, OldRecordBuffer,
                               RecordBuffer);
    } catch (const std::exception& e) {
      LastErrorCode = -8;
      LastErrorText = e.what();
      return;
    }
    CloseAllBlobs(true);
    // Insert: LastErrorCode is 0 on success and -1 otherwise; the buffer is then stamped with
    // CurrentRecordID and marked inserted.
    if (insert) {
      LastErrorCode = table_->InsertRecord(this) ? 0 : -1;
      SetBufferRecordID(RecordBuffer, CurrentRecordID);
      SetRecordState(RecordBuffer, kStateInserted);
      return;
    }
    // Update: the row to change comes from the ID stamped in the buffer; a false result or an
    // exception gives -2.
    CurrentRecordID = GetBufferRecordID(RecordBuffer);
    LastErrorCode = 0;
    try {
      if (!table_->UpdateRecord(this)) LastErrorCode = -2;
    } catch (const std::exception& e) {
      LastErrorCode = -2;
      LastErrorText = std::string("Error updating record: ") + e.what();
    }
  }
  void DeleteRecord() override {
    // Same scheme as update, with -3 on failure.
    CurrentRecordID = GetBufferRecordID(RecordBuffer);
    LastErrorCode = 0;
    try {
      if (!table_->DeleteRecord(this)) LastErrorCode = -3;
    } catch (const std::exception& e) {
      LastErrorCode = -3;
      LastErrorText = e.what();
    }
  }
  void DeleteAllRecords() override { table_->DeleteAllRecords(this); }
  void UpdateAllRecords(const std::vector<std::string>& names, const std::vector<const TQuandraVariant*>& values,
                        bool skipForeignKeys) override {
    // Passes the last index into names, so an empty names list gives -1.
    table_->UpdateAllRecords(this, names, skipForeignKeys, static_cast<int32_t>(names.size()) - 1, values);
  }
  void InvalidateRecordSet() override {
    if (RecordBitmap) RecordBitmap->SetActive(false);
  }
  void AddIndex(const TQuandraIndexDef& def) override {
    table_->AddIndex(def, this);
    EditIndexDefs().Assign(table_->IndexDefs());
    EditConstraintDefs().Assign(table_->ConstraintManager()->Definitions());
  }
  void DeleteIndex(const std::string& name) override {
    const TQuandraIndexDef* def = IndexDefs().FindIndexDef(name);
    // The name is looked up in the cursor's own copy of the index definitions; a miss raises
    // 20021.
    if (!def) QuandraRaiseFmt(20021, QuandraMsg::SIndexNotFoundPlain, {});
    table_->DeleteIndex(def->ObjectID(), this);
    EditIndexDefs().Assign(table_->IndexDefs());
    EditConstraintDefs().Assign(table_->ConstraintManager()->Definitions());
  }
  TQuandraStream* OpenBlob(bool, int32_t fieldNo, TQuandraBlobOpenMode mode) override {
    const int32_t column = TableFieldNoOf(fieldNo, 10110);
    // For a write, a second writable stream on the same table column raises 10115; read streams
    // can be opened freely.
    if (mode != TQuandraBlobOpenMode::Read)
      for (const auto& s : BLOBStreams) {
        auto& open = static_cast<TQuandraLocalBLOBStream&>(*s);
        if (open.FieldNo() == column && open.Writable()) QuandraRaise(10115, QuandraMsg::SNilPointer);
      }
    BLOBStreams.push_back(table_->OpenBLOB(this, mode, column));
    return BLOBStreams.back().get();
  }
  void CloseBlob(int32_t fieldNo) override { CloseStreams(TableFieldNoOf(fieldNo, 10118), false); }
  void CloseAllBlobs(bool onlyWritable) override { CloseStreams(-1, onlyWritable); }
  int64_t GetLastAutoIncValue(int32_t fieldNo) override { return table_->GetLastAutoIncValue(fieldNo, Session); }

  TQuandraTableData* Table() const { return table_; }

 private:
  void CloseStreams(int32_t column, bool onlyWritable) {
    // column -1 matches every stream. The index moves on only after a skip, since erase shifts the
    // next stream into slot i.
    for (size_t i = 0; i < BLOBStreams.size();) {
      auto& stream = static_cast<TQuandraLocalBLOBStream&>(*BLOBStreams[i]);
      if ((column >= 0 && stream.FieldNo() != column) || (onlyWritable && !stream.Writable())) {
        ++i;
        continue;
      }
      // Only writable streams are handed back to the table, and only while it still exists; read
      // streams are simply dropped.
      if (stream.Writable() && table_) table_->CloseBLOB(this, stream.FieldNo(), stream);
      BLOBStreams.erase(BLOBStreams.begin() + static_cast<ptrdiff_t>(i));
    }
  }

  TQuandraDatabaseData& database_;
  TQuandraTableData* table_ = nullptr;
  uint8_t* own_ = nullptr;
};
