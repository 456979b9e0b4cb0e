// The abstract index and what an index needs of the layers around it. The
// index manager and the table data implement the host interface; the record
// bitmap implements the filter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/storage/index/QuandraBTreePages.h"
#include "engine/storage/index/QuandraPages.h"
#include "engine/common/QuandraRecordID.h"
#include "engine/storage/schema/QuandraScanConditions.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

// What an index needs of its index manager and table.
class TQuandraIndexHost {
 public:
  virtual ~TQuandraIndexHost() = default;
  // The table's page manager, or the index manager's one for temporary indexes.
  virtual TQuandraPageManager* GetPageManager(bool temporary) = 0;
  virtual TQuandraPageRefreshHook* GetRefreshHook() { return nullptr; }
  virtual bool HasFieldManager() const = 0;
  // The table's column definitions with their layout calculated; nil when
  // the table has none.
  virtual const TQuandraFieldDefs* GetFieldDefs() const = 0;
  // Reads a row by its RecordID into buffer; false when it does not exist.
  virtual bool FetchRecord(int32_t sessionID, const RecordID& id, void* buffer) = 0;
  // Reads every row of the table through a fresh cursor of the session.
  virtual void ForEachRow(int32_t sessionID,
                          const std::function<void(const uint8_t* buffer, const RecordID& id)>& visit) = 0;
};

// A set of rows selected by a filter or range.
class TQuandraIndexRecordFilter {
 public:
  virtual ~TQuandraIndexRecordFilter() = default;
  virtual bool ContainsOrCollect(const RecordID& id) = 0;
  virtual void Remove(const RecordID& id) = 0;
};

// The row an insert, update or delete acts on: the operation's cursor.
struct TQuandraIndexRow {
  int32_t SessionID = 0;
  const uint8_t* Buffer = nullptr;     // the new values
  const uint8_t* OldBuffer = nullptr;  // the values before an update
  RecordID ID;
};

// A navigation call of the table data.
struct TQuandraIndexRecordRequest {
  uint8_t Direction = 1;  // 0 current, 1 next, 2 prior
  RecordID ID;
  void* Buffer = nullptr;
  bool AtStart = false;
  bool AtEnd = false;
  uint8_t Result = 0;  // 0 found, 1 start reached, 2 end reached, 3 not found
};

// What a range scan carries between calls.
struct TQuandraIndexScan {
  uint8_t Direction = 1;  // 1 ascending, 0 descending
  bool Started = false;
  // The end path is still to be found; the first row needed no end check.
  bool EndPending = false;
  std::unique_ptr<TQuandraKeyPath> EndPath;
  TQuandraKeyPath Current;
  // The leaf page on which Current last lay within the end bound (-1: none):
  // a step inside it, when it is not the end's own leaf, stays within.
  int32_t CheckedLeaf = -1;
};

class TQuandraIndex {
 public:
  explicit TQuandraIndex(TQuandraIndexHost& host) : host_(host) {}
  virtual ~TQuandraIndex() = default;
  TQuandraIndex(const TQuandraIndex&) = delete;
  TQuandraIndex& operator=(const TQuandraIndex&) = delete;

  virtual void ClearKeyPaths(int32_t sessionID) = 0;
  // Builds the index over every row; the definition's root page is set.
  virtual void CreateIndex(int32_t /*sessionID*/, TQuandraIndexDef& def) {
    def_.Assign(def);
    temporary_ = def.Temporary();
  }
  virtual void DropIndex(int32_t sessionID) = 0;
  virtual void OpenIndex(const TQuandraIndexDef& def) {
    def_.Assign(def);
    temporary_ = def.Temporary();
  }
  virtual void GetRecord(int32_t sessionID, TQuandraIndexRecordRequest& request) = 0;
  // Whether a move from the row finds its place without reading the row.
  virtual bool HasKeyPath(int32_t /*sessionID*/, const RecordID& /*id*/) { return false; }
  // A scan's step to the row after id within the same unchanged leaf, taken
  // from what the index already holds; false (nothing moved) when the step
  // needs the general move.
  virtual bool NextInLeaf(int32_t /*sessionID*/, const RecordID& /*id*/, RecordID& /*next*/) { return false; }
  virtual std::unique_ptr<TQuandraKeyPath> CreatePosition() = 0;
  virtual void FreePosition(std::unique_ptr<TQuandraKeyPath>& position) = 0;
  virtual bool FindRecord(int32_t sessionID, const RecordID& id, TQuandraKeyPath& position,
                          const uint8_t* buffer) = 0;
  virtual int ComparePositions(const TQuandraKeyPath* a, const TQuandraKeyPath* b) = 0;
  virtual int64_t GetRecNo(int32_t sessionID, const RecordID& id, TQuandraIndexRecordFilter* filter,
                           const uint8_t* buffer) = 0;
  virtual void GetRecordByRecNo(int32_t sessionID, TQuandraIndexRecordFilter* filter, RecordID& id,
                                int64_t position) = 0;
  virtual void RemoveDuplicates(int32_t sessionID, TQuandraIndexRecordFilter& filter) = 0;
  virtual std::unique_ptr<TQuandraIndexScan> CreateScan() = 0;
  virtual void FreeScan(std::unique_ptr<TQuandraIndexScan>& scan) = 0;
  virtual bool ScanNext(int32_t sessionID, bool restart, TQuandraIndexScan* scan, RecordID& id,
                        const uint8_t* buffer, const TQuandraScanSearchCondition* endCondition,
                        const TQuandraScanSearchCondition* startCondition, uint8_t direction) = 0;
  // After ScanNext yielded a row: the rows that follow it in the scan's
  // direction which the index hands out at once (up to capacity into ids),
  // each as ScanNext would have yielded it, the scan moved past them. 0 when
  // ScanNext must take the next step itself.
  virtual int32_t ScanNextRun(int32_t, TQuandraIndexScan*, RecordID*, int32_t) { return 0; }
  // The row a forward scan started at an equality condition yields first,
  // found without a scan; false when no entry has the key.
  virtual bool FindFirstEqual(int32_t sessionID, const TQuandraScanSearchCondition& condition, RecordID& id) = 0;
  virtual int CompareRecordKeys(const uint8_t* a, const uint8_t* b, int32_t columnCount) = 0;
  virtual int ConditionSide(const TQuandraScanSearchCondition* condition) = 0;
  virtual int64_t EstimateRecordCount(int32_t sessionID, const TQuandraScanSearchCondition* a,
                                      const TQuandraScanSearchCondition* b, int64_t total) = 0;
  virtual bool IsKeyUnique(int32_t sessionID, const uint8_t* buffer) = 0;
  virtual bool CheckUniqueOnUpdate(int32_t sessionID, const uint8_t* oldBuffer, const uint8_t* newBuffer) = 0;
  virtual void InsertRecord(const TQuandraIndexRow& row) = 0;
  virtual void DeleteRecord(const TQuandraIndexRow& row) = 0;
  virtual void UpdateRecord(const TQuandraIndexRow& row) = 0;

  const TQuandraIndexDef& Definition() const { return def_; }
  bool Temporary() const { return temporary_; }

 protected:
  TQuandraIndexHost& host_;
  TQuandraIndexDef def_;
  bool temporary_ = false;
};
