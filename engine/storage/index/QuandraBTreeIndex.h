// The B-tree index: keys built from record buffers, kept in B-tree pages of
// the table's page manager; navigation in index order, exact lookup of a
// row's entry, range scans, row numbers, count estimates and uniqueness tests.
// Each session's last position is cached so a move from the current row does
// not start again at the root.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/index/QuandraBTreePages.h"
#include "engine/storage/index/QuandraIndex.h"

// At most one cached path per session.
class TQuandraKeyPathCache {
 public:
  // Forgets the path of a session, or of all sessions for -1.
  void Clear(int32_t sessionID);
  // A copy of the session's path; the cached path is emptied first when reset
  // is set or it belongs to another row. A new session gets an empty entry.
  std::unique_ptr<TQuandraKeyPath> Take(int32_t sessionID, const RecordID& id, bool reset);
  // The session's cached path itself, emptied as by Take, for a move made in
  // place; valid until the cache changes.
  TQuandraKeyPath& Hold(int32_t sessionID, const RecordID& id, bool reset);
  // Raises when the session has no entry. In line: a scan stores its path on
  // every row.
  void Store(int32_t sessionID, const RecordID& id, const TQuandraKeyPath& path) {
    Entry* e = Find(sessionID);
    if (!e) RaiseNoEntry(sessionID, id);
    e->ID = id;
    if (&e->Path != &path) e->Path = path;
  }
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // Whether the session's cached path is that of the row.
  bool Has(int32_t sessionID, const RecordID& id) { return PathOf(sessionID, id) != nullptr; }
  // The session's cached path when it is that of the row, else null.
  TQuandraKeyPath* PathOf(int32_t sessionID, const RecordID& id) {
    Entry* e = Find(sessionID);
    return e && e->ID == id && !e->Path.IsEmpty() ? &e->Path : nullptr;
  }

 private:
  struct Entry {
    int32_t SessionID;
    RecordID ID;
    TQuandraKeyPath Path;
  };
  [[noreturn]] void RaiseNoEntry(int32_t sessionID, const RecordID& id) const;
  Entry* Find(int32_t sessionID) {
    if (last_ && last_->SessionID == sessionID) return last_;
    for (Entry& e : entries_)
      if (e.SessionID == sessionID) return last_ = &e;
    return nullptr;
  }
  std::vector<Entry> entries_;
  // The entry found last (a scan asks for one session's entry several times
  // per row); null whenever entries_ changes.
  Entry* last_ = nullptr;
};

class TQuandraBTreeIndex : public TQuandraIndex {
 public:
  explicit TQuandraBTreeIndex(TQuandraIndexHost& host);

  void ClearKeyPaths(int32_t sessionID) override;
  bool HasKeyPath(int32_t sessionID, const RecordID& id) override { return cache_.Has(sessionID, id); }
  bool NextInLeaf(int32_t sessionID, const RecordID& id, RecordID& next) override;
  void CreateIndex(int32_t sessionID, TQuandraIndexDef& def) override;
  void DropIndex(int32_t sessionID) override;
  void OpenIndex(const TQuandraIndexDef& def) override;
  void GetRecord(int32_t sessionID, TQuandraIndexRecordRequest& request) override;
  std::unique_ptr<TQuandraKeyPath> CreatePosition() override;
  void FreePosition(std::unique_ptr<TQuandraKeyPath>& position) override;
  bool FindRecord(int32_t sessionID, const RecordID& id, TQuandraKeyPath& position, const uint8_t* buffer) override;
  int ComparePositions(const TQuandraKeyPath* a, const TQuandraKeyPath* b) override;
  int64_t GetRecNo(int32_t sessionID, const RecordID& id, TQuandraIndexRecordFilter* filter,
                   const uint8_t* buffer) override;
  void GetRecordByRecNo(int32_t sessionID, TQuandraIndexRecordFilter* filter, RecordID& id,
                        int64_t position) override;
  void RemoveDuplicates(int32_t sessionID, TQuandraIndexRecordFilter& filter) override;
  std::unique_ptr<TQuandraIndexScan> CreateScan() override;
  void FreeScan(std::unique_ptr<TQuandraIndexScan>& scan) override;
  bool ScanNext(int32_t sessionID, bool restart, TQuandraIndexScan* scan, RecordID& id, const uint8_t* buffer,
                const TQuandraScanSearchCondition* endCondition, const TQuandraScanSearchCondition* startCondition,
                uint8_t direction) override;
  // The rest of the current leaf from its copy, under the single step's checks.
  int32_t ScanNextRun(int32_t sessionID, TQuandraIndexScan* scan, RecordID* ids, int32_t capacity) override;
  bool FindFirstEqual(int32_t sessionID, const TQuandraScanSearchCondition& condition, RecordID& id) override;
  int CompareRecordKeys(const uint8_t* a, const uint8_t* b, int32_t columnCount) override;
  int ConditionSide(const TQuandraScanSearchCondition* condition) override;
  int64_t EstimateRecordCount(int32_t sessionID, const TQuandraScanSearchCondition* a,
                              const TQuandraScanSearchCondition* b, int64_t total) override;
  bool IsKeyUnique(int32_t sessionID, const uint8_t* buffer) override;
  bool CheckUniqueOnUpdate(int32_t sessionID, const uint8_t* oldBuffer, const uint8_t* newBuffer) override;
  void InsertRecord(const TQuandraIndexRow& row) override;
  void DeleteRecord(const TQuandraIndexRow& row) override;
  void UpdateRecord(const TQuandraIndexRow& row) override;

  // Runs the integrity check over the whole tree.
  void CheckIntegrity(int32_t sessionID);
  // Moves a path one entry on or back; false at the end.
  bool MoveNext(int32_t sessionID, TQuandraKeyPath& path);
  bool MovePrior(int32_t sessionID, TQuandraKeyPath& path);
  bool FirstPosition(int32_t sessionID, TQuandraKeyPath& path);
  bool LastPosition(int32_t sessionID, TQuandraKeyPath& path);
  // The RecordID of the leaf entry a path points at.
  RecordID RecordAt(int32_t sessionID, const TQuandraKeyPath& path);
  // Where a path lies in the index, from 0 to below 1, assuming evenly filled pages.
  static double RelativePosition(const TQuandraKeyPath& path);

  int32_t RootPageNo() const { return def_.RootPage(); }
  const TQuandraBTreeKeyRef& KeyRef() const { return keyRef_; }

 private:
  void BuildKeyRef();
  TQuandraBTreeAccess& Access();
  // Positions a path at the first entry meeting a condition in a direction;
  // leafID, when given, receives that entry's RecordID.
  bool PositionFor(int32_t sessionID, TQuandraKeyPath& path, uint8_t direction,
                   const TQuandraScanSearchCondition* condition, RecordID* leafID = nullptr);
  // PositionFor an equality through the copied inner nodes: 1 positioned, 0
  // no entry, -1 when the copies cannot tell (the whole descent runs then).
  int PositionEqualThroughCopies(TQuandraBTreeOperation& op, uint8_t direction, const uint8_t* key);
  // FindFirstEqual for a key compared on one 32-bit integer column, read
  // straight from the condition's record: inner nodes from their copies (kept
  // as PositionEqualThroughCopies keeps them), other pages in place under the
  // page manager's lock, no path kept. 1 found, 0 no entry, -1 when the
  // general descent must answer.
  int FindIntegerEqual(int32_t sessionID, const TQuandraBTreeKeyColumn& column, const uint8_t* record, RecordID& id);
  // Positions the scan's end path at the far end of the bound; false when no
  // entry meets it.
  bool FindEndPath(int32_t sessionID, TQuandraIndexScan& scan, uint8_t direction,
                   const TQuandraScanSearchCondition* bound);
  // The scan's next entry when it lies in the leaf RecordAt copied and no
  // end check is due (the leaf is not the end's); false: take the full step.
  bool StepInCopiedLeaf(int32_t sessionID, TQuandraIndexScan& scan, RecordID& id);
  // The leaf copy still shows the scan's current leaf as SESSIONID sees it,
  // and the scan's end lies beyond that leaf.
  bool CopiedLeafServes(int32_t sessionID, const TQuandraIndexScan& scan, const TQuandraKeyPathLevel& leaf) const;
  RecordID CopiedLeafID(int32_t i) const;
  // Walks the leaf chain from a page; visit returns false to stop.
  template <class Visit>
  void WalkLeaves(int32_t sessionID, int32_t pageNo, bool rightwards, Visit&& visit);

  TQuandraBTreeKeyRef keyRef_;
  TQuandraBTreeAccess access_;
  TQuandraKeyPathCache cache_;
  // Where the key IsKeyUnique found free would go, as one session saw it while
  // the page manager (Serial) stood at change count Changes: the insert of
  // the same key that follows the check goes straight to that leaf.
  struct InsertPlace {
    bool Valid = false;
    int32_t SessionID = 0;
    int32_t Root = -1;
    uint64_t Serial = 0;
    uint64_t Changes = 0;
    TQuandraKeyPathLevel Leaf;
    std::array<uint8_t, 64> Key{};
  };
  InsertPlace insertPlace_;
  // The leaf RecordAt read last, as one session saw it while the page
  // manager's change count stood at Changes. A scan reads each leaf once per
  // row; its entries are copied on the second read of the same unchanged
  // leaf, so look-ups that land on a leaf once copy nothing.
  struct LeafCopy {
    uint64_t Serial = 0;
    uint64_t Changes = 0;
    int32_t SessionID = 0;
    int32_t PageNo = -1;
    int32_t Count = 0;
    int32_t EntrySize = 0;
    int32_t KeySize = 0;
    bool Filled = false;
    std::vector<uint8_t> Entries;
  } leaf_;
  std::unique_ptr<TQuandraIndexScan> spareScan_;
  // FindFirstEqual's path, kept so a look-up clears no path of its own.
  TQuandraKeyPath lookupPath_;
  // The inner nodes equality descents went through, copied as one session
  // saw them while the page manager's change count stood at Changes: a
  // look-up then takes only its leaf from the page manager. Copies are made
  // from the second descent on the same unchanged tree, so a tree that
  // changes between look-ups copies nothing.
  struct NodeCopies {
    static constexpr int32_t kMax = 8;
    // Whether the copies stand for this tree as the session sees it now;
    // when not, they are dropped and follow it from here.
    bool Stand(const TQuandraPageManager& pages, int32_t sessionID, int32_t root) {
      const uint64_t changes = pages.ChangeCount();
      if (Serial == pages.Serial() && Changes == changes && SessionID == sessionID && Root == root) return true;
      Serial = pages.Serial();
      Changes = changes;
      SessionID = sessionID;
      Root = root;
      Count = 0;
      return false;
    }
    // The copy of page PAGENO, or -1.
    int32_t Find(int32_t pageNo) const {
      for (int32_t i = 0; i < Count; ++i)
        if (PageNo[static_cast<size_t>(i)] == pageNo) return i;
      return -1;
    }
    // Copies a page's SIZE bytes while there is room; the copy, or null.
    const uint8_t* Add(int32_t pageNo, const uint8_t* bytes, size_t size) {
      if (Count >= kMax) return nullptr;
      const auto k = static_cast<size_t>(Count++);
      Bytes[k].assign(bytes, bytes + size);
      Orders[k].clear();
      PageNo[k] = pageNo;
      return Bytes[k].data();
    }
    uint64_t Serial = 0;
    uint64_t Changes = 0;
    int32_t SessionID = 0;
    int32_t Root = -1;
    int32_t Count = 0;
    std::array<int32_t, kMax> PageNo{};
    std::array<std::vector<uint8_t>, kMax> Bytes;
    // FindIntegerEqual's sort orders of a copy's entries, made on its first
    // use; emptied with the copy.
    std::array<std::vector<int64_t>, kMax> Orders;
  } nodes_;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SCannotFindIndexField{"SCannotFindIndexField", "Cannot find index field '%s'"};
inline constexpr TQuandraMessage SIndexEntryNotFound{"SIndexEntryNotFound",
                                                     "Index error: cannot delete entry. Entry not found"};
inline constexpr TQuandraMessage SInvalidKeyPath{"SInvalidKeyPath", "Invalid index key path"};
inline constexpr TQuandraMessage SInvalidGetRecordMode{"SInvalidGetRecordMode",
                                                       "Invalid get record mode for index: grmCurrent"};
inline constexpr TQuandraMessage SIndexInvalidPosition{"SIndexInvalidPosition", "Index error: invalid position"};
inline constexpr TQuandraMessage SIndexInvalidPageNumber{"SIndexInvalidPageNumber",
                                                         "Index error: invalid page number"};
inline constexpr TQuandraMessage SEmptyIndexRecord{"SEmptyIndexRecord", "Cannot retreive record from empty index"};
inline constexpr TQuandraMessage SRecNoTooLarge{"SRecNoTooLarge", "Cannot set RecNo greater than RecordCount"};
inline constexpr TQuandraMessage SIndexInvalidParams{"SIndexInvalidParams", "Index error: invalid params"};
inline constexpr TQuandraMessage SKeyPathNotFound{
    "SKeyPathNotFound",
    "Index error - cannot find the key path: SessionID = %d, RecordID.PageNo = %d, RecordID.PageItemNo = %d, "
    "Items.Count = %d"};
inline constexpr TQuandraMessage SUniqueIndexDuplicate{"SUniqueIndexDuplicate",
                                                       "Cannot create unique index '%s'. Duplicate key found"};
}  // namespace QuandraMsg
