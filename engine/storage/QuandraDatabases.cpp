// Database data and the process-wide list of open databases.
#include <algorithm>

#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

namespace {

using DatabaseLock = TQuandraScopedLock<TQuandraDatabaseData>;

}  // namespace

// Creates the database's object-ID sequence with a current value of 0, a step of 1, a bounded
// range and cycling turned on.
TQuandraDatabaseData::TQuandraDatabaseData(std::string name) : name_(std::move(name)) {
  // Object IDs: 1, 2, ... as signed 32-bit values.
  objectIDs_.SetCurrentValue(0);
  objectIDs_.SetIncrement(1);
  objectIDs_.SetMinimum(0);
  objectIDs_.SetMaximum(4294967295LL);
  objectIDs_.SetCycled(true);
}

TQuandraDatabaseData::~TQuandraDatabaseData() {
  // Freed last first would let a table outlive the ones its keys name; the
  // order does not matter once every table goes without checks.
  std::vector<std::unique_ptr<TQuandraTableData>> tables;
  {
    // The list is swapped out under the lock and emptied after the guard is released, so each
    // table's destructor runs without `lock_` held.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    tables.swap(tables_);
  }
  tables.clear();
}

// The raw pointer is stored without a duplicate check, so a session added twice stays listed until
// it has been removed twice.
void TQuandraDatabaseData::AddSession(TQuandraBaseSession* session) {
  DatabaseLock lock(*this);
  sessions_.push_back(session);
}

void TQuandraDatabaseData::RemoveSession(TQuandraBaseSession* session) {
  DatabaseLock lock(*this);
  // Only the first matching entry is erased, and a session that is not listed is ignored.
  auto it = std::find(sessions_.begin(), sessions_.end(), session);
  if (it != sessions_.end()) sessions_.erase(it);
  // A cursor still open through the session (a statement's, kept by its
  // processor) would name it after it is gone: it lets go of its table now,
  // as when the table goes.
  for (const auto& table : tables_) {
    if (!table) continue;
    // Matching cursors are collected first and detached in a second pass, so the scan does not
    // walk a list that `RemoveCursor` may change.
    std::vector<TQuandraCursor*> leaving;
    for (TQuandraCursor* cursor : table->Cursors())
      if (cursor && cursor->Session == session) leaving.push_back(cursor);
    for (TQuandraCursor* cursor : leaving) {
      // A failing `RemoveCursor` is swallowed so that `TableDataDestroyed` still runs and the
      // remaining cursors are still detached.
      try {
        table->RemoveCursor(cursor);
      } catch (...) {
      }
      cursor->TableDataDestroyed();
    }
  }
}

// Names are appended to whatever `names` already holds, and empty slots are skipped.
void TQuandraDatabaseData::GetTableNames(classlib::TStringList& names) {
  DatabaseLock lock(*this);
  for (const auto& table : tables_)
    if (table) names.Add(table->Name());
}

bool TQuandraDatabaseData::TableExists(const std::string& name) {
  classlib::TStringList names;
  GetTableNames(names);
  // The match here follows `TStringList::IndexOf`, not the `QuandraSameName` rule that
  // `FindTableData` uses.
  return names.IndexOf(name) >= 0;
}

TQuandraTableData* TQuandraDatabaseData::FindTableData(TQuandraCursor* cursor) {
  DatabaseLock lock(*this);
  // A null cursor finds nothing. Otherwise the first table whose name matches the cursor's
  // `TableName` is returned.
  if (!cursor) return nullptr;
  for (const auto& table : tables_)
    if (table && QuandraSameName(table->Name(), cursor->TableName)) return table.get();
  return nullptr;
}

TQuandraTableData* TQuandraDatabaseData::OpenTableData(TQuandraCursor* cursor) {
  DatabaseLock lock(*this);
  // The lock is held across both the lookup and the creation, so no other thread can add the same
  // table in between.
  if (TQuandraTableData* found = FindTableData(cursor)) return found;
  return CreateTableData(cursor);
}

int32_t TQuandraDatabaseData::NextObjectID() {
  DatabaseLock lock(*this);
  const int64_t value = objectIDs_.NextValue();
  // Any value outside 0..INT32_MAX raises an error instead of wrapping. For example, 2147483648
  // raises rather than turning negative in the cast below.
  if (value < 0 || value > INT32_MAX)
    QuandraRaiseFmt(QuandraErr::DatabaseNextObjectIDOverflow, QuandraMsg::SSequenceOverflow, {"ObjectID"});
  return static_cast<int32_t>(value);
}

void TQuandraDatabaseData::RaiseObjectIDTo(int64_t value) {
  DatabaseLock lock(*this);
  // The sequence only moves forward. With a current value of 10, passing 5 does nothing and
  // passing 20 sets it to 20.
  if (value > objectIDs_.CurrentValue()) objectIDs_.SetCurrentValue(value);
}

void TQuandraDatabaseData::Close() {
  DatabaseLock lock(*this);
  // Each pass deletes the front table until the list is empty. An empty slot raises an error,
  // because the loop could not make progress past it.
  while (!tables_.empty()) {
    TQuandraTableData* table = tables_.front().get();
    if (!table) QuandraRaise(QuandraErr::DatabaseCloseNoTable, QuandraMsg::SNilPointer);
    // The size is recorded so the loop can tell whether `DeleteTable` removed the entry. Without
    // the fallback below, the loop would retry the same table forever.
    const size_t before = tables_.size();
    table->DeleteTable(nullptr, true, false);
    // A kind whose DeleteTable does not free the object still leaves the list.
    if (tables_.size() == before && !tables_.empty() && tables_.front().get() == table) FreeTableData(table);
  }
}

TQuandraTableData* TQuandraDatabaseData::AdoptTableData(std::unique_ptr<TQuandraTableData> table) {
  DatabaseLock lock(*this);
  // The list takes ownership. The returned pointer stays valid only until `FreeTableData`, `Close`
  // or the destructor removes the table.
  tables_.push_back(std::move(table));
  return tables_.back().get();
}

void TQuandraDatabaseData::FreeTableData(TQuandraTableData* table) {
  std::unique_ptr<TQuandraTableData> gone;
  {
    DatabaseLock lock(*this);
    auto it = std::find_if(tables_.begin(), tables_.end(), [&](const auto& t) { return t.get() == table; });
    // A pointer that is not in the list is ignored.
    if (it == tables_.end()) return;
    // Ownership moves to `gone`, so the table is destroyed when the function returns, after the
    // lock scope has closed.
    gone = std::move(*it);
    tables_.erase(it);
  }
}

void TQuandraMemoryDatabaseData::AddSession(TQuandraBaseSession* session) {
  // Every session of a memory database gets `SessionID` 0 before it is registered.
  if (session) session->SessionID = 0;
  TQuandraDatabaseData::AddSession(session);
}

TQuandraTableData* TQuandraMemoryDatabaseData::CreateTableData(TQuandraCursor* cursor) {
  if (!cursor) QuandraRaise(QuandraErr::DatabaseMemoryCreateTableNoCursor, QuandraMsg::SNilPointer);
  // The new memory table takes its name and `AllocBy` from the cursor and is owned by this
  // database's table list.
  return AdoptTableData(std::make_unique<TQuandraMemoryTableData>(this, cursor->TableName, cursor->AllocBy));
}

// ---------------------------------------------------------------------------
// The process-wide list

TQuandraDatabaseList::~TQuandraDatabaseList() { FreeAll(); }

TQuandraDatabaseData* TQuandraDatabaseList::Add(std::unique_ptr<TQuandraDatabaseData> database) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // No name check is made, so two databases with the same name can be listed, and `Find` returns
  // the first one.
  items_.push_back(std::move(database));
  return items_.back().get();
}

TQuandraDatabaseData* TQuandraDatabaseList::Find(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& item : items_)
    if (item && QuandraSameName(item->Name(), name)) return item.get();
  return nullptr;
}

int32_t TQuandraDatabaseList::Count() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_cast<int32_t>(items_.size());
}

TQuandraDatabaseData* TQuandraDatabaseList::Item(int32_t index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // An out-of-range index returns null instead of raising an error.
  return index >= 0 && index < static_cast<int32_t>(items_.size()) ? items_[static_cast<size_t>(index)].get()
                                                                    : nullptr;
}

// Ownership passes back to the caller. A database that is not listed yields null.
std::unique_ptr<TQuandraDatabaseData> TQuandraDatabaseList::Remove(TQuandraDatabaseData* database) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& d) { return d.get() == database; });
  if (it == items_.end()) return nullptr;
  std::unique_ptr<TQuandraDatabaseData> taken = std::move(*it);
  items_.erase(it);
  return taken;
}

void TQuandraDatabaseList::FreeAll() {
  std::vector<std::unique_ptr<TQuandraDatabaseData>> items;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The databases are destroyed after the guard is released, so their destructors run without
    // the list lock held.
    items.swap(items_);
  }
  for (auto& item : items) item.reset();
}

TQuandraDatabaseList& QuandraDatabases() {
  // A function-local static is built on the first call, with thread-safe initialization, and its
  // destructor runs `FreeAll` at program exit.
  static TQuandraDatabaseList list;
  return list;
}
