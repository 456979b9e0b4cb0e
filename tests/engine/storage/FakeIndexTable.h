// A small table for index tests: fixed-layout rows (null bitmap, then the
// columns) kept by RecordID, index pages in a memory page manager.
#pragma once

#include <cstring>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/QuandraArrays.h"
#include "engine/storage/index/QuandraBTreeIndex.h"
#include "engine/storage/index/QuandraPages.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

namespace testsupport {

enum : uint8_t { kChar = 1, kWideChar = 2, kVarchar = 3, kInteger = 7, kLargeInt = 8, kDouble = 13 };

// Serves the index host callbacks from an ordered map of raw rows keyed by RecordID, with field
// defs built from the column list so the index reads keys at the same offsets the Set helpers
// write.
class FakeIndexTable : public TQuandraIndexHost {
 public:
  // DataSize is the column's byte size inside the record, not its declared SQL size; the
  // constructor converts back with SizeOf and checks the round trip.
  struct Column {
    std::string Name;
    uint8_t Type;
    int32_t DataSize;
  };
  using Row = std::vector<uint8_t>;

  // Throws logic_error when the defs give a different data size, e.g. Varchar with DataSize 11
  // declares size 10 and must lay out to 11 bytes.
  explicit FakeIndexTable(std::vector<Column> columns) : columns_(std::move(columns)) {
    for (const Column& c : columns_) {
      TQuandraFieldDef& f = Fields.Add();
      f.SetName(c.Name);
      f.SetFieldType(FieldTypeOf(c.Type), SizeOf(c));
      if (f.DataSize() != c.DataSize) throw std::logic_error("column size");
    }
    Fields.CalculateLayout();
    // Offsets are cached so the Set helpers need no lookup in Fields.
    for (int32_t i = 0; i < Fields.GetCount(); ++i) offsets_.push_back(Fields.GetItem(i).DataOffset());
    recordSize_ = Fields.DataLayoutSize();
  }

  // ---- host interface
  TQuandraPageManager* GetPageManager(bool temporary) override {
    // Persistent pages are the member Pages; a temporary manager is made on first request and then
    // reused.
    if (!temporary) return &Pages;
    if (!TempPages) TempPages = std::make_unique<TQuandraTemporaryPageManager>(2);
    return TempPages.get();
  }
  bool HasFieldManager() const override { return true; }
  const TQuandraFieldDefs* GetFieldDefs() const override { return columns_.empty() ? nullptr : &Fields; }
  // An unknown id gives false; a null buffer only tests that the row exists; otherwise the whole
  // row is copied.
  bool FetchRecord(int32_t, const RecordID& id, void* buffer) override {
    auto it = rows_.find(id);
    if (it == rows_.end()) return false;
    if (buffer) std::memcpy(buffer, it->second.data(), it->second.size());
    return true;
  }
  void ForEachRow(int32_t, const std::function<void(const uint8_t*, const RecordID&)>& visit) override {
    // Rows are visited in the map's RecordID order, not insertion order.
    for (auto& [id, row] : rows_) visit(row.data(), id);
  }

  // ---- rows
  Row NewRow() const {
    // All data bytes are zero and every column starts null.
    Row r(static_cast<size_t>(recordSize_), 0);
    for (size_t i = 0; i < columns_.size(); ++i) SetBit(true, static_cast<int32_t>(i), r.data());
    return r;
  }
  void SetNull(Row& r, int col) const { SetBit(true, col, r.data()); }
  void SetInt(Row& r, int col, int64_t v) const {
    SetBit(false, col, r.data());
    // Little-endian over the column's DataSize bytes, truncating: -1 into a 4-byte Integer gives
    // FF FF FF FF.
    for (int32_t i = 0; i < columns_[size_t(col)].DataSize; ++i)
      r[size_t(offsets_[size_t(col)] + i)] = static_cast<uint8_t>(uint64_t(v) >> (8 * i));
  }
  void SetDouble(Row& r, int col, double v) const {
    SetBit(false, col, r.data());
    // Eight bytes in host order; the column must be a Double.
    std::memcpy(r.data() + offsets_[size_t(col)], &v, 8);
  }
  // UTF-8 text with its terminator; the rest of the column is left as it is.
  void SetText(Row& r, int col, std::string_view s) const {
    SetBit(false, col, r.data());
    std::memcpy(r.data() + offsets_[size_t(col)], s.data(), s.size());
    // Writes s.size()+1 bytes, so the text must stay shorter than the column's DataSize.
    r[size_t(offsets_[size_t(col)]) + s.size()] = 0;
  }
  void SetWide(Row& r, int col, std::u16string_view s) const {
    SetBit(false, col, r.data());
    uint8_t* p = r.data() + offsets_[size_t(col)];
    // One extra pass writes the zero terminator, so n characters take 2*(n+1) bytes, each unit low
    // byte first.
    for (size_t i = 0; i <= s.size(); ++i) {
      const char16_t c = i < s.size() ? s[i] : 0;
      p[2 * i] = static_cast<uint8_t>(c);
      p[2 * i + 1] = static_cast<uint8_t>(c >> 8);
    }
  }
  // Only column 0 is set; the others stay null.
  Row IntRow(int64_t v) const {
    Row r = NewRow();
    SetInt(r, 0, v);
    return r;
  }

  RecordID Add(const Row& row) {
    // Slots count up from 0 and are not reused after Erase; the second RecordID part is always 0.
    const RecordID id{nextSlot_++, 0};
    rows_[id] = row;
    return id;
  }
  // Writes at a chosen id without moving nextSlot_, so a later Add can land on the same id.
  void Put(const RecordID& id, const Row& row) { rows_[id] = row; }
  void Erase(const RecordID& id) { rows_.erase(id); }
  // std::map::at throws out_of_range for an id that is absent.
  const Row& Get(const RecordID& id) const { return rows_.at(id); }
  size_t RowCount() const { return rows_.size(); }
  int32_t RecordSize() const { return recordSize_; }
  int32_t Offset(int col) const { return offsets_[size_t(col)]; }

  TQuandraFieldDefs Fields;
  TQuandraMemoryPageManager Pages;
  std::unique_ptr<TQuandraTemporaryPageManager> TempPages;

 private:
  static TQuandraFieldType FieldTypeOf(uint8_t type) {
    switch (type) {
      case kChar: return TQuandraFieldType::Char;
      case kWideChar: return TQuandraFieldType::WideChar;
      case kVarchar: return TQuandraFieldType::Varchar;
      case kInteger: return TQuandraFieldType::Integer;
      case kLargeInt: return TQuandraFieldType::LargeInt;
      default: return TQuandraFieldType::Double;
    }
  }
  // The declared size that gives the column's data size.
  static int32_t SizeOf(const Column& c) {
    // Text data includes its terminator: Char or Varchar DataSize 11 declares 10, WideChar
    // DataSize 22 declares 10 characters; other types return 0 and keep their fixed size.
    if (c.Type == kChar || c.Type == kVarchar) return c.DataSize - 1;
    if (c.Type == kWideChar) return c.DataSize / 2 - 1;
    return 0;
  }

  std::vector<Column> columns_;
  std::vector<int32_t> offsets_;
  int32_t recordSize_ = 0;
  std::map<RecordID, Row> rows_;
  int32_t nextSlot_ = 0;
};

struct KeyColumn {
  std::string Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// An index over a fake table whose rows go through it as the table would send
// them: each change is committed for its session, as a table operation does.
struct IndexedTable {
  // Table is declared before Index, so it is built first and Index receives a live host; the empty
  // index is created and committed in session 0.
  IndexedTable(std::vector<FakeIndexTable::Column> columns, std::vector<KeyColumn> keyColumns, bool unique = false)
      : Table(std::move(columns)), Index(Table) {
    Def.SetName("IDX");
    Def.SetUnique(unique);
    for (const KeyColumn& k : keyColumns) Def.AddColumn(k.Name, k.Descending, k.CaseInsensitive);
    Index.CreateIndex(0, Def);
    Table.Pages.CommitSessionPages(0);
  }
  // Exceptions are swallowed because a destructor must not throw.
  ~IndexedTable() {
    try {
      Index.DropIndex(0);
      Table.Pages.CommitSessionPages(0);
    } catch (...) {
    }
  }

  RecordID Insert(const FakeIndexTable::Row& row, int32_t session = 0, bool commit = true) {
    // The row is stored before the index sees it, so the index can fetch it by id; with commit
    // false the session's pages stay uncommitted.
    const RecordID id = Table.Add(row);
    Index.InsertRecord(TQuandraIndexRow{session, row.data(), nullptr, id});
    if (commit) Table.Pages.CommitSessionPages(session);
    return id;
  }
  void Delete(const RecordID& id, int32_t session = 0) {
    // The row is copied before Erase because the index delete reads its key values; the delete is
    // always committed.
    FakeIndexTable::Row row = Table.Get(id);
    Index.DeleteRecord(TQuandraIndexRow{session, row.data(), nullptr, id});
    Table.Erase(id);
    Table.Pages.CommitSessionPages(session);
  }
  // RecordIDs in index order.
  std::vector<RecordID> Walk(int32_t session = 0, bool backwards = false) {
    std::vector<RecordID> out;
    TQuandraKeyPath path;
    // Starts at the first or last key; on an empty index the result is empty.
    bool more = backwards ? Index.LastPosition(session, path) : Index.FirstPosition(session, path);
    while (more) {
      out.push_back(Index.RecordAt(session, path));
      more = backwards ? Index.MovePrior(session, path) : Index.MoveNext(session, path);
    }
    return out;
  }
  int32_t Depth(int32_t session = 0) {
    TQuandraKeyPath path;
    // An empty index reports depth 0.
    return Index.FirstPosition(session, path) ? path.Depth() : 0;
  }

  FakeIndexTable Table;
  TQuandraBTreeIndex Index;
  TQuandraIndexDef Def;
};

}  // namespace testsupport
