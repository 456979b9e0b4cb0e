// A cursor whose table operations do nothing: it holds definitions and
// buffers so the base routines and the table layer can be driven without a
// local engine. BLOB streams come from the Blobs map (table column -> bytes).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/QuandraCursors.h"
#include "engine/storage/QuandraRecordBuffer.h"

class StubCursor : public TQuandraCursor {
 public:
  void CreateTable(const TQuandraFieldDefs&, const TQuandraIndexDefs&, const TQuandraConstraintDefs&) override {}
  void DeleteTable(bool) override {}
  void EmptyTable() override {}
  void RenameTable(const std::string&) override {}
  bool RepairTable(std::string&, TQuandraBaseSession*) override { return true; }
  void AddForeignKey(const TQuandraConstraintDefForeignKey&) override {}
  void DropConstraint(const std::string&, bool, bool) override {}
  void LoadFromStream(classlib::TStream&) override {}
  void SaveToStream(classlib::TStream&, TQuandraCompressionAlgorithm, int32_t, uint8_t) override {}
  std::string GetTableScript(const TQuandraTableScriptOptions&) override { return {}; }
  // Takes FieldDefs as they are and shows every column.
  void InitFieldDefs() override {
    // The record layout is set from FieldDefs before the projection is filled; a projection the
    // caller already gave is left as it is.
    SetRecordLayout();
    if (!ProjectionGiven) ProjectedFieldDefs().AssignTableColumns(FieldDefs());
  }
  void OpenTable(const TQuandraFieldDefs*, const TQuandraIndexDefs*, const TQuandraConstraintDefs*) override {}
  void CloseTable() override {}
  // Every column NULL.
  void InitRecord(uint8_t* buffer, bool) override {
    // Marks each of FieldDefs' columns NULL in the given buffer; the defaults flag is ignored
    // here, and TableCursor lays table defaults over this.
    for (int32_t i = 0; i < FieldDefs().GetCount(); ++i) SetRecordFieldNull(buffer, i, true);
  }
  void AddIndex(const TQuandraIndexDef&) override {}
  void DeleteIndex(const std::string&) override {}
  void DeleteAllIndexes() override {}
  void FindIndexByFields(const classlib::TStringList*, const classlib::TStringList*, const classlib::TStringList*,
                         std::string&) override {}
  bool IsCurrentRecordValid() override { return true; }
  int64_t GetRecordCount() override { return 0; }
  // With no rows, every move reports EOF_ and GetRecNo below answers -1, so a scan over this
  // cursor ends at once.
  TQuandraGetRecordResult GetRecord(TQuandraGetRecordMode) override { return TQuandraGetRecordResult::EOF_; }
  void SetRecNo(int64_t) override {}
  int64_t GetRecNo() override { return -1; }
  void BeginEdit() override {}
  void CancelRecord(bool) override {}
  void PostRecord(bool) override {}
  void DeleteRecord() override {}
  void DeleteAllRecords() override {}
  void UpdateAllRecords(const std::vector<std::string>&, const std::vector<const TQuandraVariant*>&, bool) override {}
  void InvalidateRecordSet() override {}
  void SetProjection(const std::vector<std::string>&, const std::vector<std::string>&) override {}
  void SetFilter(const std::string&, bool, bool) override {}
  void CancelFilter() override {}
  bool Locate(std::string_view, const std::vector<classlib::Variant>&, bool, bool) override { return false; }
  bool GotoKey(TQuandraScanKind) override { return false; }
  void CancelRange() override {}
  void ApplyRange(uint8_t*, uint8_t*, int32_t, int32_t, bool, bool) override {}
  // The expression is only kept, in ExternalFilterExpression; no record is ever read here for it
  // to filter.
  void SetFilterExpression(std::unique_ptr<TQuandraConditionExpression> e) override { ExternalFilterExpression = std::move(e); }
  TQuandraStream* OpenBlob(bool, int32_t fieldNo, TQuandraBlobOpenMode) override {
    // Counted before the failure check, so a refused open still raises OpenedBlobs.
    ++OpenedBlobs;
    // With FailOpenBlob set the caller gets a null stream and nothing is added to BLOBStreams.
    if (FailOpenBlob) return nullptr;
    // fieldNo indexes the projected columns while Blobs is keyed by table column, so it is mapped
    // through TableFieldNo first.
    const int32_t column = ProjectedFieldDefs().GetItem(fieldNo).TableFieldNo;
    auto stream = std::make_unique<TQuandraMemoryStream>();
    // std::map::operator[] inserts an empty entry for a column with no bytes, which yields an
    // empty stream.
    const std::string& bytes = Blobs[column];
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // BLOBStreams owns the stream; the raw pointer returned stays valid only until CloseBlob or
    // CloseAllBlobs clears the list.
    BLOBStreams.push_back(std::move(stream));
    return BLOBStreams.back().get();
  }
  void CloseBlob(int32_t) override {
    ++ClosedBlobs;
    // Drops every open stream, not only the one for fieldNo.
    BLOBStreams.clear();
  }
  void CloseAllBlobs(bool) override { BLOBStreams.clear(); }
  int64_t GetLastAutoIncValue(int32_t) override { return 0; }
  void SetLastAutoIncValue(int32_t, int64_t) override {}
  void BeginTableRead() override {}
  void EndTableRead() override {}
  void LockShared(int32_t) override {}
  void UnlockShared(int32_t) override {}
  void LockIRW(int32_t) override {}
  void UnlockIRW(int32_t) override {}
  void LockRW(int32_t) override {}
  void UnlockRW(int32_t) override {}
  // Try-locks and their releases always report success.
  bool TryLockShared() override { return true; }
  bool TryUnlockShared() override { return true; }
  bool TryLockIRW() override { return true; }
  bool TryUnlockIRW() override { return true; }
  bool TryLockRW() override { return true; }
  bool TryUnlockRW() override { return true; }

  // Bytes each OpenBlob stream starts with, keyed by table column number; columns missing here
  // read as empty.
  std::map<int32_t, std::string> Blobs;
  bool FailOpenBlob = false;
  // Counters for tests: OpenBlob bumps OpenedBlobs on every call and CloseBlob bumps ClosedBlobs,
  // while CloseAllBlobs counts nothing.
  int OpenedBlobs = 0;
  int ClosedBlobs = 0;
};

// A session that is connected from the start and has no database behind it.
class StubSession : public TQuandraBaseSession {
 public:
  // Starts connected, since connected_ defaults to true, and reports whatever SetConnected last
  // stored.
  bool IsConnected() override { return connected_; }
  void SetConnected(bool connected) override { connected_ = connected; }
  void DiskHookA() override {}
  double DiskHookB() override { return 0.0; }
  int32_t DiskHookC() override { return 0; }
  int32_t DiskHookD() override { return 0; }
  bool DiskHookE() override { return false; }
  bool DiskHookF() override { return true; }
  bool DiskHookG() override { return true; }
  bool DatabaseFileExists() override { return false; }
  void GetTableNames(classlib::TStringList&) override {}
  bool TableExists(const std::string&) override { return false; }
  void DiskHookH(void*, const std::string&) override {}
  void DiskHookI() override {}
  bool DiskHookJ() override { return false; }
  // Only a flag: StartTransaction sets it, and Commit and Rollback both clear it, with nothing to
  // apply or undo.
  bool InTransaction() override { return inTransaction_; }
  void StartTransaction() override { inTransaction_ = true; }
  void Commit(bool) override { inTransaction_ = false; }
  void Rollback() override { inTransaction_ = false; }

 private:
  bool connected_ = true;
  bool inTransaction_ = false;
};
