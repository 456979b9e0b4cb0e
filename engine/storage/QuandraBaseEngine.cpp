/*
 * Keeps a table's data in memory behind one object, TQuandraTableData, which owns its field,
 * index, constraint, record and sequence managers and a registry of BLOB blocks keyed by 32-bit
 * handles. Field definitions must be set first: record size, null bitmap and BLOB column offsets
 * all come from them. Cursors register with the table and are moved by MoveCursor, which chooses a
 * fast in-leaf step, a filtered record set, an index search or a plain fetch. Bulk deletes and
 * updates first work out every row, then write, and undo index pages and rows already written when
 * a step fails. A record buffer refers to a BLOB value by a handle plus a marker: values attached
 * during an edit carry the edit marker until StoreUpdatedRecord writes the row. Most public
 * methods take the table lock for their whole run, and several of them clear managerReleasesBlobs_
 * around record writes.
 */
#include "engine/storage/QuandraBaseEngine.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "classlib/LittleEndian.h"
#include "engine/storage/QuandraLocalBlobStream.h"
#include "engine/common/QuandraArrays.h"
#include "engine/storage/QuandraBlobBlocks.h"
#include "engine/common/QuandraConvert.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/storage/QuandraTableSearch.h"

namespace {

// Holds the table lock for a scope.
using TableLock = TQuandraScopedLock<TQuandraTableData>;

// Copies the cursor's position into a fetch request: its index, current record and BOF/EOF flags,
// so the managers continue from where the cursor stands. MoveCursor builds it twice, the second
// time after a filtered set has moved the cursor to its start.
TQuandraRecordFetchRequest RequestFor(const TQuandraCursor* cursor, int32_t sessionID, TQuandraFetchDirection direction,
                                      void* buffer) {
  TQuandraRecordFetchRequest request;
  request.SessionID = sessionID;
  request.Direction = direction;
  request.IndexID = cursor->CurrentIndexID;
  request.ID = cursor->CurrentRecordID;
  request.Buffer = buffer;
  request.AtStart = cursor->BOF;
  request.AtEnd = cursor->EOF_;
  return request;
}

}  // namespace

// ---------------------------------------------------------------------------
// TQuandraBlobRegistry

TQuandraBlobRegistry::~TQuandraBlobRegistry() { FreeAll(); }

// Finds HANDLE's slot by linear probing from its home slot and returns the slot number, or -1 when
// it is absent. Handle 0 marks an empty slot, so it is never found. The mask needs a power-of-two
// slot count; Grow, Reserve and Rehash only produce sizes of 64 doubled some number of times.
// Because every entry is kept no further from home than the entries it passed, the probe can stop
// early.
int64_t TQuandraBlobRegistry::SlotOf(uint32_t handle) const {
  if (handle == 0 || slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(handle), distance = 0;; i = (i + 1) & mask, ++distance) {
    if (slots_[i].Handle == handle) return static_cast<int64_t>(i);
    // Past an empty slot or an entry nearer its home the handle cannot be.
    if (slots_[i].Handle == 0 || Distance(i) < distance) return -1;
  }
}

// Inserts ENTRY by linear probing, and an entry that has travelled further from home takes the
// slot of one nearer its own home, which then moves on in its place. For example, an entry four
// steps from home that meets one only one step from home swaps with it and carries that one on
// from a distance of one. With UNIQUE false it returns false, changing nothing, when the handle is
// met on the way. It needs at least one empty slot, which the load limit keeps.
bool TQuandraBlobRegistry::Place(Slot entry, bool unique) {
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(entry.Handle), distance = 0;; i = (i + 1) & mask, ++distance) {
    if (slots_[i].Handle == 0) {
      slots_[i] = entry;
      return true;
    }
    if (!unique && slots_[i].Handle == entry.Handle) return false;
    const size_t theirs = Distance(i);
    if (theirs < distance) {
      // The handle is not further on; the entries moved along are distinct.
      std::swap(entry, slots_[i]);
      // The displaced entry continues from its own distance; the loop then counts up from there.
      distance = theirs;
      unique = true;
    }
  }
}

// The first table gets 64 slots; each later growth doubles the count.
void TQuandraBlobRegistry::Grow() { Rehash(std::max<size_t>(64, slots_.size() * 2)); }

// Installs SIZE empty slots and places every old entry again by its handle; count_ stays as it
// was, since no entry is added or lost.
void TQuandraBlobRegistry::Rehash(size_t size) {
  std::vector<Slot> old(size);
  old.swap(slots_);
  for (const Slot& s : old)
    if (s.Handle != 0) Place(s, true);
}

// Grows once, before a run of COUNT registrations, to the size Register would reach step by step.
// For example, with 50 entries in 64 slots and COUNT 10, 60 entries times 8 is 480, above 64 times
// 7 (448), so the table doubles to 128 slots, where 480 is below 896.
void TQuandraBlobRegistry::Reserve(int64_t count) {
  if (count <= 0) return;
  // The size Register's growth would reach, taken in one step.
  const auto wanted = static_cast<size_t>(count_ + count);
  size_t size = std::max<size_t>(64, slots_.size());
  while (wanted * 8 > size * 7) size *= 2;
  if (size > slots_.size()) Rehash(size);
}

// Numbers this registry's handles on from OUTER's counter, and Register skips any handle OUTER
// still holds, so the two registries never give out the same handle while OUTER lives.
void TQuandraBlobRegistry::FollowOn(const TQuandraBlobRegistry& outer) {
  outer_ = &outer;
  next_ = outer.next_;
}

// Merges OTHER's entries into this registry and leaves OTHER empty and detached from any outer
// registry. When OTHER holds entries, this registry's entries are placed into OTHER's slots and
// the arrays are then swapped, so the grown array ends up here.
void TQuandraBlobRegistry::Absorb(TQuandraBlobRegistry& other) {
  // The handles other gave out stay used, even when their values are gone.
  next_ = other.next_;
  if (other.count_ > 0) {
    // Room for both before anything moves: a failure leaves both as they
    // were. The handles are distinct, as other skipped ours.
    other.Reserve(count_);
    for (const Slot& s : slots_) {
      if (s.Handle == 0) continue;
      other.Place(s, true);
      ++other.count_;
    }
    slots_.swap(other.slots_);
    count_ = other.count_;
  }
  // Swapping with an empty vector releases OTHER's slot memory, which clear alone would keep.
  std::vector<Slot>().swap(other.slots_);
  other.count_ = 0;
  other.outer_ = nullptr;
}

// Hands out a new nonzero handle for BLOCK and records it. Growth comes first, when one more entry
// would pass seven eighths of the slots: at 64 slots, a 57th entry gives 456, above 448, so the
// table doubles to 128.
uint32_t TQuandraBlobRegistry::Register(void* block) {
  // At most seven eighths full: handles come in sequence, so most sit in
  // their home slot and probes stay short even so.
  if (size_t(count_ + 1) * 8 > slots_.size() * 7) Grow();
  // Skip 0 and any handle still in use after the counter wrapped.
  for (;;) {
    // The counter wraps past its largest value to 0; 0, handles the outer registry holds and
    // handles already placed here are all passed over, and the loop tries the next one.
    const uint32_t handle = next_++;
    if (handle != 0 && (!outer_ || outer_->SlotOf(handle) < 0) && Place(Slot{handle, block}, false)) {
      ++count_;
      return handle;
    }
  }
}

// Null for handle 0 and for a handle not registered here; the outer registry is not searched.
void* TQuandraBlobRegistry::Find(uint32_t handle) const {
  const int64_t at = SlotOf(handle);
  return at < 0 ? nullptr : slots_[static_cast<size_t>(at)].Block;
}

// Removes HANDLE and frees its block through the memory manager; false, with nothing freed, when
// the handle is not here. No removed-entry markers are left, so SlotOf's early stops stay correct
// after removals.
bool TQuandraBlobRegistry::Free(uint32_t handle) {
  const int64_t at = SlotOf(handle);
  if (at < 0) return false;
  void* block = slots_[static_cast<size_t>(at)].Block;
  // Close the gap: the entries behind it that are away from home move one back.
  const size_t mask = slots_.size() - 1;
  size_t gap = static_cast<size_t>(at);
  // The shift stops at an empty slot or at an entry already in its home slot, since moving that
  // one back would place it before its home.
  for (size_t i = (gap + 1) & mask; slots_[i].Handle != 0 && Distance(i) > 0; i = (i + 1) & mask) {
    slots_[gap] = slots_[i];
    gap = i;
  }
  slots_[gap] = Slot{};
  --count_;
  MemoryManager().FreeAndNillMem(block);
  return true;
}

// Frees each handle in turn, as Free does, passing over handles not registered here. For each one,
// the block eight places further on, when that block is found, has the byte before its start and
// its first byte prefetched.
void TQuandraBlobRegistry::FreeMany(const std::vector<uint32_t>& handles) {
  // The blocks are cold: their headers are fetched a few frees ahead, so the
  // misses overlap instead of stalling each release in turn.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < handles.size(); ++i) {
    if (i + kAhead < handles.size()) {
      if (const void* ahead = Find(handles[i + kAhead])) {
        __builtin_prefetch(static_cast<const char*>(ahead) - 1);
        __builtin_prefetch(ahead);
      }
    }
    Free(handles[i]);
  }
}

// Frees every block still registered and empties the registry. A block whose release throws is
// passed over, so one damaged block does not keep the others allocated. The counter next_ is not
// reset, so later handles keep counting on from where it stood.
void TQuandraBlobRegistry::FreeAll() {
  for (Slot& s : slots_) {
    if (s.Handle == 0) continue;
    try {
      MemoryManager().FreeAndNillMem(s.Block);
    } catch (...) {
      // A damaged block is dropped; the rest are still freed.
    }
  }
  std::vector<Slot>().swap(slots_);
  count_ = 0;
}

// ---------------------------------------------------------------------------
// TQuandraTableData: life cycle and what the managers ask of it

TQuandraTableData::TQuandraTableData(TQuandraDatabaseData* database, std::string name)
    : database_(database), name_(std::move(name)) {}

// Each cursor still registered is told its table data is going, and its errors are ignored so the
// destructor goes on. The managers are then released in this order, and the BLOB blocks are freed
// last, after the record manager that holds their handles.
TQuandraTableData::~TQuandraTableData() {
  for (TQuandraCursor* cursor : cursors_) {
    try {
      cursor->TableDataDestroyed();
    } catch (...) {
    }
  }
  cursors_.clear();
  indexManager_.reset();
  constraintManager_.reset();
  recordManager_.reset();
  fieldManager_.reset();
  sequenceManager_.reset();
  blobs_.FreeAll();
}

// Raises CODE with the null-pointer message when no record manager is set; callers pass their own
// error code.
void TQuandraTableData::RequireRecordManager(int32_t code) const {
  if (!recordManager_) QuandraRaise(code, QuandraMsg::SNilPointer);
}

// A table without a field manager gives an empty list, so callers see zero fields rather than a
// null reference.
const TQuandraFieldDefs& TQuandraTableData::FieldDefs() const {
  static const TQuandraFieldDefs empty;
  return fieldManager_ ? fieldManager_->FieldDefs() : empty;
}

const TQuandraFieldDefs* TQuandraTableData::GetFieldDefs() const {
  return fieldManager_ ? &fieldManager_->FieldDefs() : nullptr;
}

// Hands out read-only definitions that outlive later definition changes: a copy made under the
// table lock and kept until DefinitionsChanged drops it, so callers share it. Index and constraint
// copies are only made when there are some, so callers get null otherwise. A null argument asks
// for nothing of that kind.
void TQuandraTableData::TakeSharedDefinitions(std::shared_ptr<const TQuandraFieldDefs>* fields,
                                              std::shared_ptr<const TQuandraIndexDefs>* indexes,
                                              std::shared_ptr<const TQuandraConstraintDefs>* constraints) {
  // Only its own cursor reaches an unshared table, and goes before it;
  // nothing changes the columns after they were set.
  if (fields && unshared_) {
    *fields = std::shared_ptr<const TQuandraFieldDefs>(std::shared_ptr<const void>(), &FieldDefs());
    fields = nullptr;
  }
  TableLock lock(*this);
  if (fields) {
    if (!sharedFields_) {
      auto copy = std::make_shared<TQuandraFieldDefs>();
      copy->Assign(FieldDefs());
      copy->CalculateLayout();
      sharedFields_ = std::move(copy);
    }
    *fields = sharedFields_;
  }
  if (indexes) {
    if (!sharedIndexes_ && IndexDefs().GetCount() > 0) {
      auto copy = std::make_shared<TQuandraIndexDefs>();
      copy->Assign(IndexDefs());
      sharedIndexes_ = std::move(copy);
    }
    *indexes = sharedIndexes_;
  }
  if (constraints) {
    if (!sharedConstraints_ && constraintManager_ && constraintManager_->Definitions().GetCount() > 0) {
      auto copy = std::make_shared<TQuandraConstraintDefs>();
      copy->Assign(constraintManager_->Definitions());
      sharedConstraints_ = std::move(copy);
    }
    *constraints = sharedConstraints_;
  }
}

// Null when the table has no index definitions.
std::shared_ptr<const TQuandraIndexDefs> TQuandraTableData::SharedIndexDefs() {
  std::shared_ptr<const TQuandraIndexDefs> defs;
  TakeSharedDefinitions(nullptr, &defs, nullptr);
  return defs;
}

// One process-wide count, starting at 1, so no two tables share a version number: if table A takes
// 5, table B's next change takes 6. Only uniqueness is needed, hence relaxed ordering.
uint64_t TQuandraTableData::NewDefinitionsVersion() noexcept {
  // One count for every table, so a version read tells the table too.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The new version is stored with release ordering for readers that load it; the cached shared
// copies are dropped, so the next TakeSharedDefinitions copies the new definitions.
void TQuandraTableData::DefinitionsChanged() noexcept {
  definitionsVersion_.store(NewDefinitionsVersion(), std::memory_order_release);
  sharedFields_.reset();
  sharedIndexes_.reset();
  sharedConstraints_.reset();
}

// Raises for a table with no columns, since such a table has no record layout.
int32_t TQuandraTableData::RecordSize() const {
  const TQuandraFieldDefs& defs = FieldDefs();
  if (defs.GetCount() == 0) QuandraRaise(QuandraErr::EngineRecordSizeNoFields, QuandraMsg::SNoFieldsSpecified);
  return defs.DataLayoutSize();
}

// The data of the first column starts after the null bitmap.
void TQuandraTableData::GetRecordBufferInfo(int32_t& firstFieldOffset, int32_t& recordSize) {
  firstFieldOffset = FieldDefs().NullBitmapSize();
  recordSize = RecordSize();
}

// Empty while managerReleasesBlobs_ is false, which StoreUpdatedRecord and UpdateAllRecords set
// around their record writes, so the record manager finds no BLOB columns to release and the table
// frees replaced values itself.
std::span<const TQuandraBlobColumn> TQuandraTableData::BlobColumns() const {
  if (!managerReleasesBlobs_) return {};
  return blobColumns_;
}

// Lists each BLOB-family column with its number and data offset, and sets hasBlobs_, which lets
// FreeBLOB return at once for tables without such columns.
void TQuandraTableData::RecomputeBlobColumns() {
  blobColumns_.clear();
  const TQuandraFieldDefs& defs = FieldDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (IsBLOBDataType(defs.GetItem(i).DataType())) blobColumns_.push_back({i, defs.GetItem(i).DataOffset()});
  hasBlobs_ = !blobColumns_.empty();
}

// Writes VALUE into column FIELDNO of BUFFER. NULL only sets the null bit, and a non-null value
// for a BLOB column raises, so BLOB values only arrive through the BLOB methods below. A value of
// the column's own type is copied as it is; any other is converted into temporary memory, which is
// freed whether or not the write succeeds.
void TQuandraTableData::WriteFieldValue(int32_t fieldNo, const TQuandraVariant& value, void* buffer) {
  const TQuandraFieldDefs& defs = FieldDefs();
  if (fieldNo < 0 || fieldNo >= defs.GetCount())
    QuandraRaiseFmt(QuandraErr::EngineWriteFieldValueBadFieldNo, QuandraMsg::SInvalidFieldNumber,
                    {fieldNo, defs.GetCount()});
  const TQuandraFieldDef& def = defs.GetItem(fieldNo);
  if (value.IsNull()) {
    SetRecordFieldNull(buffer, fieldNo, true);
    return;
  }
  if (IsBLOBDataType(def.DataType()))
    QuandraRaiseFmt(QuandraErr::EngineWriteFieldValueBlob, QuandraMsg::SSettingBlobValueNotAllowed, {fieldNo, name_});
  if (value.DataType() == def.DataType()) {
    SetRecordFieldData(fieldNo, &defs, value.Data(), buffer, value.DataSize());
    return;
  }
  void* converted = nullptr;
  int32_t size = 0;
  ConvertValue(value.Data(), value.DataSize(), value.DataType(), def.DataType(), converted, size);
  try {
    SetRecordFieldData(fieldNo, &defs, converted, buffer, size);
  } catch (...) {
    MemoryManager().FreeAndNillMem(converted);
    throw;
  }
  MemoryManager().FreeAndNillMem(converted);
}

// A view into BUFFER, not a copy: it stays valid only while BUFFER does. The field number is not
// range-checked here.
TQuandraValueRef TQuandraTableData::FieldValue(int32_t fieldNo, const void* buffer) {
  const TQuandraFieldDef& def = FieldDefs().GetItem(fieldNo);
  TQuandraValueRef ref;
  ref.Data = static_cast<const uint8_t*>(buffer) + def.DataOffset();
  ref.Size = def.DataSize();
  ref.Type = def.DataType();
  ref.IsNull = IsRecordFieldNull(buffer, fieldNo);
  return ref;
}

// Asks the index whether BUFFER's key is free in it, for the given session.
bool TQuandraTableData::IsKeyUnique(int32_t sessionID, int32_t indexID, const void* buffer) {
  return GetIndex(indexID).IsKeyUnique(sessionID, static_cast<const uint8_t*>(buffer));
}

bool TQuandraTableData::CheckUniqueOnUpdate(int32_t sessionID, int32_t indexID, const void* oldBuffer,
                                            const void* newBuffer) {
  return GetIndex(indexID).CheckUniqueOnUpdate(sessionID, static_cast<const uint8_t*>(oldBuffer),
                                               static_cast<const uint8_t*>(newBuffer));
}


// Reads record ID into BUFFER with the session MoveCursor last stored in CurrentSessionID and the
// table's FetchContext; false without a record manager or when the record is not found.
bool TQuandraTableData::ReadRecord(const RecordID& id, void* buffer) {
  if (!recordManager_) return false;
  TQuandraRecordFetchRequest request;
  request.SessionID = CurrentSessionID;
  request.Direction = TQuandraFetchDirection::Current;
  request.ID = id;
  request.Buffer = buffer;
  recordManager_->FetchContext = FetchContext;
  recordManager_->FetchRecord(request);
  return request.Result == TQuandraFetchResult::Found;
}

// The session argument is not used; ReadRecord's session applies.
bool TQuandraTableData::FetchRecord(int32_t, const RecordID& id, void* buffer) { return ReadRecord(id, buffer); }

// Calls VISIT for each record in the record manager's own order, starting from the beginning. One
// buffer is reused for every row, so VISIT must copy anything it keeps. The session argument is
// not used.
void TQuandraTableData::ForEachRow(int32_t,
                                   const std::function<void(const uint8_t* buffer, const RecordID& id)>& visit) {
  if (!recordManager_ || recordManager_->GetRecordCount() == 0) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(RecordSize()));
  TQuandraRecordFetchRequest request;
  request.Direction = TQuandraFetchDirection::Next;
  request.AtStart = true;
  request.Buffer = buffer.data();
  for (;;) {
    recordManager_->FetchRecord(request);
    if (request.Result != TQuandraFetchResult::Found) break;
    visit(buffer.data(), request.ID);
  }
}

// Object IDs come from the owning database; a table created without one raises.
int32_t TQuandraTableData::NewObjectID() {
  if (!database_) QuandraRaise(QuandraErr::EngineNewObjectIDNoDatabase, QuandraMsg::SNilPointer);
  return database_->NextObjectID();
}

// ---------------------------------------------------------------------------
// Definitions

void TQuandraTableData::SetFieldDefs(const TQuandraFieldDefs& defs) {
  // Builds the new field manager completely before it replaces the old one. Each column gets a new
  // object ID, then the layout is worked out, and a BLOB column whose block size is zero or less
  // raises, which leaves the previous manager in place. The BLOB column list is rebuilt only after
  // the swap, from the new definitions.
  DefinitionChange change(*this);
  auto manager = std::make_unique<TQuandraBaseFieldManager>(*this, sequenceManager_.get());
  TQuandraFieldDefs& target = manager->FieldDefs();
  target.Assign(defs);
  for (int32_t i = 0; i < target.GetCount(); ++i) target.GetItem(i).SetObjectID(NewObjectID());
  target.CalculateLayout();
  for (int32_t i = 0; i < target.GetCount(); ++i) {
    const TQuandraFieldDef& def = target.GetItem(i);
    if (IsBLOBDataType(def.DataType()) && def.BlobBlockSize() <= 0)
      QuandraRaiseFmt(QuandraErr::EngineSetFieldDefsBlobBlockSizeZero, QuandraMsg::SBlobBlockSizeZeroField,
                      {def.Name()});
  }
  fieldManager_ = std::move(manager);
  RecomputeBlobColumns();
}

// Like SetFieldDefs: a new index manager takes the definitions, each index gets a new object ID,
// and only then does it replace the old manager.
void TQuandraTableData::SetIndexDefs(const TQuandraIndexDefs& defs) {
  DefinitionChange change(*this);
  auto manager = std::make_unique<TQuandraBaseIndexManager>(*this);
  manager->SetIndexDefs(defs);
  TQuandraIndexDefs& stored = manager->IndexDefs();
  for (int32_t i = 0; i < stored.GetCount(); ++i) stored.GetItem(i).SetObjectID(NewObjectID());
  indexManager_ = std::move(manager);
}

// No index manager reads as a table without indexes.
const TQuandraIndexDefs& TQuandraTableData::IndexDefs() const {
  static const TQuandraIndexDefs empty;
  return indexManager_ ? indexManager_->IndexDefs() : empty;
}

// The first cursor found belonging to SESSIONID answers for its session; with no such cursor the
// answer is false.
bool TQuandraTableData::InTransaction(int32_t sessionID) {
  for (TQuandraCursor* cursor : cursors_)
    if (cursor->Session && cursor->Session->SessionID == sessionID) return cursor->Session->InTransaction();
  return false;
}

// Replaces the constraint manager with one holding DEFS.
void TQuandraTableData::SetConstraintDefs(const TQuandraConstraintDefs& defs) {
  DefinitionChange change(*this);
  auto manager = std::make_unique<TQuandraBaseConstraintManager>(*this);
  manager->SetDefinitions(defs);
  constraintManager_ = std::move(manager);
}

// For each auto-increment column, adds a sequence named from the table and column, with a new
// object ID and the column's minimum, maximum, start, step and cycling, and links the column to it
// by the sequence's ID. Without a field or sequence manager nothing happens.
void TQuandraTableData::MakeSequences() {
  if (!fieldManager_ || !sequenceManager_) return;
  DefinitionChange change(*this);
  TQuandraFieldDefs& defs = fieldManager_->FieldDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    TQuandraFieldDef& def = defs.GetItem(i);
    if (!IsAutoIncFieldType(def.FieldType())) continue;
    TQuandraSequenceDef& sequence = sequenceManager_->Sequences().Add();
    sequence.SetName(sequenceManager_->MakeAutoIncName(name_, def.Name()));
    sequence.SetObjectID(NewObjectID());
    sequence.SetDataType(static_cast<uint8_t>(def.FieldType()));
    sequence.SetMinimum(def.AutoIncMinimum());
    sequence.SetMaximum(def.AutoIncMaximum());
    sequence.SetCurrentValue(def.AutoIncInitialValue());
    sequence.SetIncrement(def.AutoIncIncrement());
    sequence.SetCycled(def.AutoIncCycled());
    def.SetSequenceID(sequence.ObjectID());
  }
}

// ---------------------------------------------------------------------------
// Indexes

TQuandraIndex& TQuandraTableData::GetIndex(int32_t indexID) {
  // Raises when the table has no index manager, and otherwise asks the manager for the index with
  // this ID.
  if (!indexManager_) QuandraRaise(QuandraErr::EngineIndexNotFound, QuandraMsg::SIndexNotFoundPlain);
  return indexManager_->GetIndex(indexID);
}

// Closes every index object by its definition's ID; the definitions themselves stay.
void TQuandraTableData::FreeAllIndexObjects() {
  if (!indexManager_) return;
  const TQuandraIndexDefs& defs = indexManager_->IndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) indexManager_->CloseIndex(defs.GetItem(i).ObjectID());
}

// Commits SESSIONID's index pages when the table has a page manager; without one, nothing is done.
void TQuandraTableData::CommitPages(int32_t sessionID) {
  if (TQuandraPageManager* pages = GetPageManager()) pages->CommitSessionPages(sessionID);
}

// The root page of each index in definition order, taken before a bulk change so that
// UndoIndexChanges can put them back.
std::vector<int32_t> TQuandraTableData::IndexRoots() const {
  std::vector<int32_t> roots;
  const TQuandraIndexDefs& defs = IndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) roots.push_back(defs.GetItem(i).RootPage());
  return roots;
}

// Puts a session's index pages back as they were: its page changes are rolled back, ignoring
// errors, and each index gets the root page it had, matched by position up to the shorter of the
// two lists. Closing the index objects afterwards drops the objects still built on the replaced
// roots.
void TQuandraTableData::UndoIndexChanges(int32_t sessionID, std::span<const int32_t> roots) noexcept {
  if (!indexManager_) return;
  DefinitionChange change(*this);
  try {
    if (TQuandraPageManager* pages = GetPageManager()) pages->RollbackSessionPages(sessionID);
  } catch (...) {
  }
  TQuandraIndexDefs& defs = indexManager_->IndexDefs();
  for (int32_t i = 0; i < defs.GetCount() && i < static_cast<int32_t>(roots.size()); ++i)
    defs.GetItem(i).SetRootPage(roots[static_cast<size_t>(i)]);
  FreeAllIndexObjects();
}

void TQuandraTableData::InsertIntoIndexes(int32_t sessionID, const uint8_t* buffer, const RecordID& id) {
  // The index row carries the new buffer, no old buffer and the record ID.
  if (indexManager_) indexManager_->InsertIntoIndexes(TQuandraIndexRow{sessionID, buffer, nullptr, id});
}

void TQuandraTableData::DeleteFromIndexes(int32_t sessionID, const RecordID& id) {
  if (indexManager_) indexManager_->DeleteFromIndexes(sessionID, id);
}

void TQuandraTableData::UpdateInIndexes(int32_t sessionID, const uint8_t* oldBuffer, const uint8_t* newBuffer,
                                        const RecordID& id) {
  // The new buffer goes first and the old second in the index row; the order differs from this
  // method's parameters.
  if (indexManager_) indexManager_->UpdateInIndexes(TQuandraIndexRow{sessionID, newBuffer, oldBuffer, id});
}

// Adds an index under the table lock. The cursor's position is saved first and put back afterwards
// on success and on failure alike, so the cursor stands where it stood; the saved position is
// freed on both paths. Only a non-temporary index is reported to the constraint manager.
void TQuandraTableData::AddIndex(const TQuandraIndexDef& def, TQuandraCursor* cursor) {
  TableLock lock(*this);
  DefinitionChange change(*this);
  if (!indexManager_) indexManager_ = std::make_unique<TQuandraBaseIndexManager>(*this);
  const int32_t sessionID = SessionOf(cursor);
  void* position = cursor ? cursor->GetPosition() : nullptr;
  try {
    TQuandraIndexDef built;
    built.Assign(def);
    const int32_t id = indexManager_->AddIndex(sessionID, built);
    const auto* added = static_cast<const TQuandraIndexDef*>(indexManager_->IndexDefs().FindByID(id));
    if (added && !def.Temporary() && constraintManager_) constraintManager_->OnIndexAdded(*added);
  } catch (...) {
    if (cursor) {
      cursor->SetPosition(position);
      TQuandraCursor::FreePosition(position);
    }
    throw;
  }
  if (cursor) {
    cursor->SetPosition(position);
    TQuandraCursor::FreePosition(position);
  }
}

// Raises for an unknown index. The constraint manager hears of the drop only when a cursor is
// given and the index is not temporary; the session's pages are committed afterwards.
void TQuandraTableData::DeleteIndex(int32_t indexID, TQuandraCursor* cursor) {
  TableLock lock(*this);
  DefinitionChange change(*this);
  const int32_t sessionID = SessionOf(cursor);
  const auto* def = static_cast<const TQuandraIndexDef*>(IndexDefs().FindByID(indexID));
  if (!def) QuandraRaise(QuandraErr::EngineIndexNotFound, QuandraMsg::SIndexNotFoundPlain);
  if (cursor && !def->Temporary() && constraintManager_) constraintManager_->OnIndexDropped(indexID);
  indexManager_->DeleteIndex(sessionID, indexID);
  CommitPages(sessionID);
}

// Raises without an index manager, and otherwise clears the index for SESSIONID.
void TQuandraTableData::ClearIndex(int32_t indexID, int32_t sessionID) {
  TableLock lock(*this);
  DefinitionChange change(*this);
  if (!indexManager_) QuandraRaise(QuandraErr::EngineIndexNotFound, QuandraMsg::SIndexNotFoundPlain);
  indexManager_->ClearIndex(sessionID, indexID);
}

// Deletes the first index again and again until the count of definitions reaches zero.
void TQuandraTableData::DeleteAllIndexes(TQuandraCursor* cursor) {
  while (IndexDefs().GetCount() > 0) DeleteIndex(IndexDefs().GetItem(0).ObjectID(), cursor);
}

void TQuandraTableData::ClearAllIndexes(int32_t sessionID) {
  TableLock lock(*this);
  DefinitionChange change(*this);
  if (indexManager_) indexManager_->ClearAllIndexes(sessionID);
}

// Empty string when no index matches the fields, directions and case settings; raises when an
// index ID is found but has no definition.
std::string TQuandraTableData::IndexNameForFields(TQuandraCursor*, const classlib::TStringList* fieldNames,
                                                  const classlib::TStringList* directions,
                                                  const classlib::TStringList* caseSettings) {
  TableLock lock(*this);
  const int32_t id = IndexDefs().FindIndexByFields(fieldNames, directions, caseSettings);
  if (id == -1) return {};
  const auto* def = static_cast<const TQuandraIndexDef*>(IndexDefs().FindByID(id));
  if (!def) QuandraRaiseFmt(QuandraErr::EngineIndexNameForFieldsIDNotFound, QuandraMsg::SCannotFindIndexByID, {id});
  return def->Name();
}

// ---------------------------------------------------------------------------
// Cursors

void TQuandraTableData::AddCursor(TQuandraCursor* cursor) {
  // The list is kept under the table lock, as other methods iterate over it.
  TableLock lock(*this);
  cursors_.push_back(cursor);
}

// The cursor is taken off the list before the check, so a cursor without a session is removed and
// only then raises. When it was the last cursor of its session, the index manager releases that
// session: with two cursors of session 3, the first removal releases nothing and the second does.
void TQuandraTableData::RemoveCursor(TQuandraCursor* cursor) {
  TableLock lock(*this);
  auto it = std::find(cursors_.begin(), cursors_.end(), cursor);
  if (it != cursors_.end()) cursors_.erase(it);
  if (!cursor || !cursor->Session) QuandraRaise(QuandraErr::EngineRemoveCursorNoSession, QuandraMsg::SNilPointer);
  const int32_t sessionID = cursor->Session->SessionID;
  if (HasIndexes() &&
      std::none_of(cursors_.begin(), cursors_.end(),
                   [&](const TQuandraCursor* c) { return c->Session && c->Session->SessionID == sessionID; }))
    indexManager_->ReleaseSession(sessionID);
}

// Asks the record manager whether the cursor's current record is still valid for the cursor's
// session.
bool TQuandraTableData::IsRecordValid(TQuandraCursor* cursor) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::EngineIsRecordValidNoRecordManager);
  return recordManager_->IsRecordValid(cursor->CurrentRecordID, SessionOf(cursor));
}

// ---------------------------------------------------------------------------
// Navigation

bool TQuandraTableData::IsConditioned(const TQuandraCursor* cursor) {
  return cursor->IsFiltered() || cursor->HasRange() || cursor->HasSearchKey();
}

// Each of these delegates builds a search helper over this table for the one call.
bool TQuandraTableData::RecordSatisfiesCursor(TQuandraCursor* cursor, const uint8_t* buffer) {
  return TQuandraTableSearch(*this).RecordSatisfiesCursor(cursor, buffer);
}

void TQuandraTableData::BuildFilteredSet(TQuandraCursor* cursor) { TQuandraTableSearch(*this).BuildFilteredSet(cursor); }

bool TQuandraTableData::Search(TQuandraCursor* cursor, TQuandraConditionExpression* expression, bool anyMatch,
                               TQuandraRecordBitmap* bitmap, RecordID& found, bool forward, bool fromEdge,
                               const TQuandraScanSearchCondition* extra) {
  return TQuandraTableSearch(*this).Search(cursor, expression, anyMatch, bitmap, found, forward, fromEdge, extra);
}

bool TQuandraTableData::LocateByExpression(TQuandraCursor* cursor, TQuandraConditionExpression* expression) {
  return TQuandraTableSearch(*this).LocateByExpression(cursor, expression);
}

bool TQuandraTableData::GotoKey(TQuandraCursor* cursor, TQuandraScanKind kind) {
  return TQuandraTableSearch(*this).GotoKey(cursor, kind);
}

// Adds record ID to the cursor's set. A set without index order, a cursor without an active index
// or a table without an index manager just appends it. Otherwise the walk goes back through the
// index from ID, passing over ID itself, rows the cursor would not show and rows not in the set,
// and inserts ID after the first row that passes; reaching the start of the index puts it first.
void TQuandraTableData::InsertIntoSet(TQuandraCursor* cursor, const RecordID& id) {
  TQuandraRecordBitmap& set = *cursor->RecordBitmap;
  if (!set.IndexOrdered() || !cursor->IsIndexActive() || !indexManager_) {
    set.Add(id);
    return;
  }
  // Walk back in the cursor's index order to the nearest record the cursor
  // shows; the new one goes right after it, or first when there is none.
  std::vector<uint8_t> scratch(static_cast<size_t>(std::max(RecordSize() + 7, cursor->RecordSize)));
  TQuandraRecordFetchRequest request;
  request.SessionID = SessionOf(cursor);
  request.Direction = TQuandraFetchDirection::Prior;
  request.IndexID = cursor->CurrentIndexID;
  request.ID = id;
  request.Buffer = scratch.data();
  for (;;) {
    indexManager_->SearchIndex(request.SessionID, request);
    if (request.Result != TQuandraFetchResult::Found) {
      set.InsertAt(id, id, false, true);
      return;
    }
    if (request.ID != id && RecordSatisfiesCursor(cursor, scratch.data()) && set.PositionOf(request.ID) > 0) {
      set.InsertAt(id, request.ID, false, false);
      return;
    }
    request.Direction = TQuandraFetchDirection::Prior;
    // After the first step the walk continues from the row just found, not from an edge.
    request.AtStart = request.AtEnd = false;
  }
}

// In line in MoveCursor, its only caller, once for every row a scan reads.
[[gnu::always_inline]] inline bool TQuandraTableData::StepInLeaf(TQuandraCursor& cursor, int32_t sessionID,
                                                                 TQuandraFetchResult& result) {
  if (!recordManager_ || !recordManager_->RecordsInPlace()) return false;
  TQuandraIndex& index = indexManager_->GetIndex(cursor.CurrentIndexID);
  RecordID next;
  if (!index.NextInLeaf(sessionID, cursor.CurrentRecordID, next)) return false;
  const auto& records = static_cast<const TQuandraMemoryRecordManager&>(*recordManager_);
  const uint8_t* stored = records.StoredRecord(next);
  if (!stored) {
    // As the general move ends on a row it cannot read: no kept place.
    index.ClearKeyPaths(sessionID);
    result = TQuandraFetchResult::NotFound;
    return true;
  }
  std::memcpy(cursor.RecordBuffer, stored, static_cast<size_t>(records.RecordSize()));
  cursor.CurrentRecordID = next;
  result = TQuandraFetchResult::Found;
  return true;
}

// Moves CURSOR one step in DIRECTION, under the table lock, and returns the fetch result. An empty
// table ends at EOF_ at once. A Next on an index may take the in-leaf step; a restricted cursor
// reads its filtered set and then the record by its ID; an active index answers the other
// non-Current moves; everything else goes to the record manager. The final switch moves the cursor
// to the record found, to its start, or to its end.
TQuandraGetRecordResult TQuandraTableData::MoveCursor(TQuandraCursor* cursor, TQuandraGetRecordMode direction) {
  TableLock lock(*this);
  // Runs for every row a scan reads: the small helpers are spelt out here.
  const int32_t sessionID = cursor && cursor->Session ? cursor->Session->SessionID : QuandraAllSessions;
  // Later reads through ReadRecord, including those of the search helpers, use this session.
  CurrentSessionID = sessionID;
  // The table lock is held already; the count's own lock is only needed
  // for its error without a record manager.
  if ((recordManager_ ? recordManager_->GetRecordCount() : GetTotalRecordCount()) == 0) {
    // A Current move on an empty table leaves the cursor's flags as they are.
    if (direction != TQuandraGetRecordMode::Current) cursor->SetToEnd();
    return TQuandraGetRecordResult::EOF_;
  }
  // The move mode is converted to a fetch direction by its value.
  const auto dir = static_cast<TQuandraFetchDirection>(direction);
  // Only a Next from a real row, unrestricted, with a buffer and an index manager, may step inside
  // the leaf.
  if (dir == TQuandraFetchDirection::Next && cursor->IsIndexActive() && !cursor->BOF && !cursor->EOF_ &&
      !cursor->IsRestricted() && cursor->RecordBuffer && indexManager_) {
    TQuandraFetchResult stepped;
    if (StepInLeaf(*cursor, sessionID, stepped)) {
      if (stepped == TQuandraFetchResult::Found) cursor->BOF = cursor->EOF_ = false;
      return static_cast<TQuandraGetRecordResult>(stepped);
    }
  }
  TQuandraRecordFetchRequest request = RequestFor(cursor, sessionID, dir, cursor->RecordBuffer);
  if (cursor->IsRestricted()) {
    if (!cursor->RecordBitmap || !cursor->RecordBitmap->Active()) {
      // A reader of every record may take them as the search finds them,
      // without the set.
      const TQuandraRecordSink* sink = dir == TQuandraFetchDirection::Next ? cursor->RecordSink : nullptr;
      // With a sink, only for Next, the search may hand the rows to the sink as it finds them;
      // when the build returns true the move ends at EOF_.
      if (TQuandraTableSearch(*this).BuildFilteredSet(cursor, sink)) return TQuandraGetRecordResult::EOF_;
      // Building puts the cursor at its start.
      request = RequestFor(cursor, sessionID, dir, cursor->RecordBuffer);
    }
    // The set first tries to step forward from the current position; when it cannot, it fetches by
    // the request.
    if (!cursor->RecordBitmap->StepForward(request)) cursor->RecordBitmap->Fetch(request);
    // A record stored in place is copied from where it lies; a missing stored record turns Found
    // into NotFound.
    if (request.Result == TQuandraFetchResult::Found && recordManager_ && recordManager_->RecordsInPlace()) {
      // An in-memory record copied from where it lies.
      const auto& records = static_cast<const TQuandraMemoryRecordManager&>(*recordManager_);
      const uint8_t* stored = records.StoredRecord(request.ID);
      if (!stored)
        request.Result = TQuandraFetchResult::NotFound;
      else if (cursor->RecordBuffer)
        std::memcpy(cursor->RecordBuffer, stored, static_cast<size_t>(recordManager_->RecordSize()));
    } else if (request.Result == TQuandraFetchResult::Found) {
      // ReadRecord, spelt out: the set's record read by its id.
      TQuandraRecordFetchRequest read;
      read.SessionID = sessionID;
      read.Direction = TQuandraFetchDirection::Current;
      read.ID = request.ID;
      read.Buffer = cursor->RecordBuffer;
      if (recordManager_) {
        recordManager_->FetchContext = FetchContext;
        recordManager_->FetchRecord(read);
      }
      // A row in the set that can no longer be read reports NotFound.
      if (read.Result != TQuandraFetchResult::Found) request.Result = TQuandraFetchResult::NotFound;
    }
  } else if (cursor->IsIndexActive() && dir != TQuandraFetchDirection::Current) {
    if (!cursor->RecordBuffer) QuandraRaise(QuandraErr::EngineMoveCursorNoRecordBuffer, QuandraMsg::SNilPointer);
    RequireRecordManager(QuandraErr::EngineMoveCursorNoRecordManager);
    if (!indexManager_) QuandraRaise(QuandraErr::EngineMoveCursorNoIndexManager, QuandraMsg::SNilPointer);
    indexManager_->SearchIndex(sessionID, request);
  } else {
    if (!cursor->RecordBuffer) QuandraRaise(QuandraErr::EngineMoveCursorNoRecordBuffer, QuandraMsg::SNilPointer);
    if (!recordManager_) RequireRecordManager(QuandraErr::EngineMoveCursorNoRecordManager);
    recordManager_->FetchContext = FetchContext;
    recordManager_->FetchRecord(request);
  }
  switch (request.Result) {
    case TQuandraFetchResult::Found:
      cursor->CurrentRecordID = request.ID;
      cursor->BOF = cursor->EOF_ = false;
      break;
    case TQuandraFetchResult::StartReached:
      cursor->SetToBegin();
      break;
    case TQuandraFetchResult::EndReached:
      cursor->SetToEnd();
      break;
    // NotFound leaves the cursor's position and flags as they were.
    case TQuandraFetchResult::NotFound:
      break;
  }
  // The fetch result is handed back converted by value.
  return static_cast<TQuandraGetRecordResult>(request.Result);
}

// The IDs of every record CURSOR can see. A conditioned cursor's set is built when inactive and
// read from position 1 to its count. Otherwise every stored record is listed in the record
// manager's order; when fewer are read than the manager counts, FETCHERRORCODE is raised with the
// last ID tried. Without a record manager the list is empty.
std::vector<RecordID> TQuandraTableData::VisibleRecords(TQuandraCursor* cursor, int32_t fetchErrorCode) {
  std::vector<RecordID> ids;
  if (cursor && IsConditioned(cursor)) {
    if (!cursor->RecordBitmap || !cursor->RecordBitmap->Active()) BuildFilteredSet(cursor);
    const TQuandraRecordBitmap& set = *cursor->RecordBitmap;
    for (int32_t i = 1; i <= set.Count(); ++i) ids.push_back(set.ItemAt(i));
    return ids;
  }
  if (!recordManager_) return ids;
  TQuandraRecordFetchRequest request;
  request.Direction = TQuandraFetchDirection::Next;
  request.AtStart = true;
  const int64_t total = recordManager_->GetRecordCount();
  ids.reserve(static_cast<size_t>(total));
  for (;;) {
    recordManager_->FetchRecord(request);
    if (request.Result != TQuandraFetchResult::Found) break;
    ids.push_back(request.ID);
  }
  if (static_cast<int64_t>(ids.size()) != total)
    QuandraRaiseFmt(fetchErrorCode, QuandraMsg::SCannotLoadRecord, {request.ID.PageNo, request.ID.PageItemNo, name_});
  return ids;
}

// ---------------------------------------------------------------------------
// Counts and numbers

int64_t TQuandraTableData::GetCursorRecordCount(TQuandraCursor* cursor) {
  TableLock lock(*this);
  if (!IsConditioned(cursor)) return GetTotalRecordCount();
  if (!cursor->RecordBitmap || !cursor->RecordBitmap->Active()) BuildFilteredSet(cursor);
  return cursor->RecordBitmap->Count();
}

// Moves the cursor to record number RECNO, counted from 1 and clamped to the visible count: with
// 10 records, 0 becomes 1 and 25 becomes 10. An empty view leaves the cursor unchanged. The record
// is taken from the set, from the index by number, or from the storage order, in that order of
// preference.
void TQuandraTableData::SetRecNo(TQuandraCursor* cursor, int64_t recNo) {
  TableLock lock(*this);
  const int64_t count = GetCursorRecordCount(cursor);
  if (count == 0) return;
  recNo = std::clamp<int64_t>(recNo, 1, count);
  cursor->BOF = cursor->EOF_ = false;
  if (IsConditioned(cursor)) {
    cursor->CurrentRecordID = cursor->RecordBitmap->ItemAt(static_cast<int32_t>(recNo));
  } else if (cursor->IsIndexActive()) {
    RecordID id;
    GetIndex(cursor->CurrentIndexID).GetRecordByRecNo(SessionOf(cursor), nullptr, id, recNo);
    cursor->CurrentRecordID = id;
  } else {
    SetRowNumber(cursor, recNo);
  }
}

// The cursor's record number from 1, or -1 at BOF or EOF, in an empty view, or when its current
// record on an index cannot be read.
int64_t TQuandraTableData::GetRecNo(TQuandraCursor* cursor) {
  TableLock lock(*this);
  if (cursor->BOF || cursor->EOF_) return -1;
  if (GetCursorRecordCount(cursor) == 0) return -1;
  if (IsConditioned(cursor)) return cursor->RecordBitmap->PositionOf(cursor->CurrentRecordID);
  if (cursor->IsIndexActive()) {
    std::vector<uint8_t> buffer(static_cast<size_t>(RecordSize()));
    if (!ReadRecord(cursor->CurrentRecordID, buffer.data())) return -1;
    return GetIndex(cursor->CurrentIndexID).GetRecNo(SessionOf(cursor), cursor->CurrentRecordID, nullptr,
                                                     buffer.data());
  }
  return GetRowNumber(cursor);
}

// The use count ignores the session argument.
void TQuandraTableData::IncUseCount(int32_t) { ++useCount_; }
void TQuandraTableData::DecUseCount(int32_t) { --useCount_; }

// ---------------------------------------------------------------------------
// Records

void TQuandraTableData::CheckConstraints(TQuandraCursor* cursor, int32_t sessionID, bool skipForeignKeys,
                                         const RecordID& id, bool insert, const uint8_t* oldBuffer,
                                         const uint8_t* newBuffer) {
  TableLock lock(*this);
  // Nothing to check (a result table, most tables without keys): no row to read.
  if (!constraintManager_ || constraintManager_->Definitions().GetCount() == 0) return;
  // An update without the old values is checked against the stored row.
  std::vector<uint8_t> stored;
  // When the stored row cannot be read, the check runs with no old row.
  if (!insert && !oldBuffer && recordManager_) {
    stored.resize(static_cast<size_t>(RecordSize()));
    if (ReadRecord(id, stored.data())) oldBuffer = stored.data();
  }
  constraintManager_->Check(cursor, sessionID, skipForeignKeys, id, insert, oldBuffer, newBuffer);
}

// Fills BUFFER with the new record's defaults through the field manager, and assigns
// auto-increment values when asked; raises without a field manager.
void TQuandraTableData::InitRecord(TQuandraCursor* cursor, uint8_t* buffer, bool assignAutoInc) {
  TableLock lock(*this);
  if (!fieldManager_) QuandraRaise(QuandraErr::EngineInitRecordNoFieldManager, QuandraMsg::SNilPointer);
  fieldManager_->InitRecord(cursor ? cursor->Session : nullptr, buffer, assignAutoInc);
}

// A BLOB column's data holds a 4-byte little-endian handle at the column's offset and a 2-byte
// little-endian marker right after it.
uint32_t TQuandraTableData::BlobHandle(const uint8_t* buffer, int32_t offset) {
  return classlib::GetLE32(buffer + offset);
}

uint16_t TQuandraTableData::BlobMarker(const uint8_t* buffer, int32_t offset) {
  return classlib::GetLE16(buffer + offset + 4);
}

// Writes both parts of a BLOB reference; handle 0 with marker 0 is the cleared form used when the
// field becomes NULL.
void TQuandraTableData::SetBlobReference(uint8_t* buffer, int32_t offset, uint32_t handle, uint16_t marker) {
  classlib::PutLE32(buffer + offset, handle);
  classlib::PutLE16(buffer + offset + 4, marker);
}

// Gives every non-null BLOB column of BUFFER MARKER; null columns are not touched.
void TQuandraTableData::ResetBlobMarkers(uint8_t* buffer, uint16_t marker) {
  for (const TQuandraBlobColumn& column : blobColumns_)
    if (!IsRecordFieldNull(buffer, column.FieldNo)) classlib::PutLE16(buffer + column.Offset + 4, marker);
}

// Frees the value of one BLOB column of BUFFER and sets the column to NULL. Tables without BLOB
// columns and null columns are left alone; handle 0 or a handle the registry does not hold raises,
// as the comment below says, before anything changes.
void TQuandraTableData::FreeBLOB(void* buffer, int32_t fieldNo) {
  if (!hasBlobs_) return;
  auto* p = static_cast<uint8_t*>(buffer);
  if (IsRecordFieldNull(p, fieldNo)) return;
  const int32_t offset = FieldDefs().GetItem(fieldNo).DataOffset();
  const uint32_t handle = BlobHandle(p, offset);
  // A handle of a value already freed is never followed.
  if (handle == 0 || !blobs_.Free(handle)) QuandraRaise(QuandraErr::EngineFreeBLOBBadHandle, QuandraMsg::SNilPointer);
  SetBlobReference(p, offset, 0, 0);
  SetRecordFieldNull(p, fieldNo, true);
}

// Frees every BLOB value of BUFFER's non-null BLOB columns.
void TQuandraTableData::FreeRecordBlobs(uint8_t* buffer) {
  for (const TQuandraBlobColumn& column : blobColumns_) FreeBLOB(buffer, column.FieldNo);
}

// Frees only the values attached during this edit, marked with the edit marker; stored values
// stay, as the stored row still refers to them.
void TQuandraTableData::CancelRecord(TQuandraCursor* cursor) {
  TableLock lock(*this);
  uint8_t* buffer = cursor ? cursor->RecordBuffer : nullptr;
  if (!buffer) return;
  for (const TQuandraBlobColumn& column : blobColumns_)
    if (!IsRecordFieldNull(buffer, column.FieldNo) && BlobMarker(buffer, column.Offset) == kBlobEditMarker)
      FreeBLOB(buffer, column.FieldNo);
}

// Writes an edited row over stored row ID and frees the stored BLOB values it replaces only once
// the write succeeded. A value is replaced when the new column is NULL or holds another handle:
// stored handle 7 with edited handle 12 frees 7, while an unchanged 7 is kept. On failure, thrown
// or returned, the buffer gets its former bytes and markers back and nothing is freed. False when
// the stored row cannot be read.
bool TQuandraTableData::StoreUpdatedRecord(uint8_t* buffer, const RecordID& id, int32_t sessionID) {
  std::vector<uint8_t> stored(static_cast<size_t>(RecordSize()));
  if (!ReadRecord(id, stored.data())) return false;
  // The values this write replaces: freed once it succeeded.
  std::vector<uint32_t> replaced;
  std::vector<uint8_t> markers;
  for (const TQuandraBlobColumn& column : blobColumns_) {
    const bool storedNull = IsRecordFieldNull(stored.data(), column.FieldNo);
    const bool newNull = IsRecordFieldNull(buffer, column.FieldNo);
    const uint32_t oldHandle = storedNull ? 0 : BlobHandle(stored.data(), column.Offset);
    const bool same = !newNull && BlobHandle(buffer, column.Offset) == oldHandle;
    if (oldHandle != 0 && !same) replaced.push_back(oldHandle);
  }
  std::vector<uint8_t> before(buffer, buffer + RecordSize());
  // Before the write every BLOB value in the row counts as stored.
  ResetBlobMarkers(buffer, kBlobStoredMarker);
  // The record manager sees no BLOB columns during the write, so it releases none of them.
  managerReleasesBlobs_ = false;
  bool ok = false;
  try {
    ok = recordManager_->UpdateRecord(buffer, id, sessionID);
  } catch (...) {
    ok = false;
  }
  managerReleasesBlobs_ = true;
  if (!ok) {
    std::memcpy(buffer, before.data(), before.size());
    return false;
  }
  for (uint32_t handle : replaced) blobs_.Free(handle);
  return true;
}

// Deletes every record CURSOR can see, in steps. The referencing actions run first, while every
// row is still stored. Then all index entries are removed, and a failure there puts the index
// pages and roots back. Only then are the rows deleted, and their BLOB values freed after the last
// one. workingRecordCount_ holds the number of rows while the deletion runs and is 0 afterwards.
void TQuandraTableData::DeleteAllRecords(TQuandraCursor* cursor) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::EngineDeleteAllRecordsNoRecordManager);
  cursor->BOF = cursor->EOF_ = false;
  const int32_t sessionID = SessionOf(cursor);
  const std::vector<RecordID> ids = VisibleRecords(cursor, QuandraErr::EngineDeleteAllRecordsCannotLoad);
  workingRecordCount_ = static_cast<int64_t>(ids.size());
  // Each origin carries its stored row, as the referencing actions read keys from it.
  if (constraintManager_ && constraintManager_->Definitions().HasDeleteActions()) {
    // The planner reads each row's key: every origin carries its stored row.
    std::vector<TQuandraCascadeOrigin> origins;
    origins.reserve(ids.size());
    for (const RecordID& id : ids) {
      TQuandraCascadeOrigin origin{id, TQuandraRowImage(static_cast<size_t>(RecordSize())), {}};
      if (!ReadRecord(id, origin.OldRow.data()))
        QuandraRaiseFmt(QuandraErr::EngineDeleteAllRecordsCannotLoad, QuandraMsg::SCannotLoadRecord,
                        {id.PageNo, id.PageItemNo, name_});
      origins.push_back(std::move(origin));
    }
    ApplyReferencingActions(cursor, false, origins);
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(RecordSize()));
  const std::vector<int32_t> roots = IndexRoots();
  std::vector<uint32_t> handles;
  try {
    for (const RecordID& id : ids) {
      if (!ReadRecord(id, buffer.data()))
        QuandraRaiseFmt(QuandraErr::EngineDeleteAllRecordsCannotLoad, QuandraMsg::SCannotLoadRecord,
                        {id.PageNo, id.PageItemNo, name_});
      if (HasIndexes()) DeleteFromIndexes(sessionID, id);
    }
  } catch (...) {
    UndoIndexChanges(sessionID, roots);
    throw;
  }
  // Every index entry is gone: now the rows and their BLOB values.
  for (const RecordID& id : ids) {
    // A row that can no longer be read is passed over in this pass.
    if (!ReadRecord(id, buffer.data())) continue;
    for (const TQuandraBlobColumn& column : blobColumns_)
      if (!IsRecordFieldNull(buffer.data(), column.FieldNo)) handles.push_back(BlobHandle(buffer.data(), column.Offset));
    RecordID gone = id;
    recordManager_->DeleteRecord(gone, sessionID);
  }
  for (uint32_t handle : handles) blobs_.Free(handle);
  // The set lists deleted rows, so it is made inactive; the next move builds it again.
  if (cursor->RecordBitmap && cursor->RecordBitmap->Active()) cursor->RecordBitmap->SetActive(false);
  if (HasIndexes()) CommitPages(sessionID);
  workingRecordCount_ = 0;
  cursor->SetToBegin();
}

// Sets the named columns of every visible record to VALUES, which the new rows take as a whole.
// fieldNames must hold lastIndex + 1 names and VALUES at least as many: lastIndex 2 needs 3 names
// and 3 or more values. Unknown names raise before any row is read. Since WriteFieldValue refuses
// non-null BLOB values, a BLOB column can only be set to NULL here, and its old value is freed at
// the end.
void TQuandraTableData::UpdateAllRecords(TQuandraCursor* cursor, const std::vector<std::string>& fieldNames,
                                         bool skipForeignKeys, int32_t lastIndex,
                                         const std::vector<const TQuandraVariant*>& values) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::EngineUpdateAllRecordsNoRecordManager);
  if (static_cast<int64_t>(fieldNames.size()) != int64_t(lastIndex) + 1 || values.size() < fieldNames.size())
    QuandraRaiseFmt(QuandraErr::EngineUpdateAllRecordsValueCount, QuandraMsg::SInvalidItemNo,
                    {static_cast<int32_t>(fieldNames.size()), lastIndex + 1});
  const TQuandraFieldDefs& defs = FieldDefs();
  std::vector<int32_t> fieldNos;
  for (const std::string& name : fieldNames) {
    const int32_t fieldNo = defs.IndexOfName(name);
    if (fieldNo < 0)
      QuandraRaiseFmt(QuandraErr::EngineUpdateAllRecordsFieldNotFound, QuandraMsg::SCannotFindFieldInTable,
                      {name, name_});
    fieldNos.push_back(fieldNo);
  }
  const int32_t sessionID = SessionOf(cursor);
  const int32_t size = RecordSize();
  // Every visible row, not the first one over and over: the new rows are
  // worked out before any of them is written.
  const std::vector<RecordID> ids = VisibleRecords(cursor, QuandraErr::EngineUpdateAllRecordsCannotLoad);
  std::vector<TQuandraCascadeOrigin> rows;
  rows.reserve(ids.size());
  for (const RecordID& id : ids) {
    TQuandraCascadeOrigin row{id, TQuandraRowImage(static_cast<size_t>(size)), {}};
    if (!ReadRecord(id, row.OldRow.data()))
      QuandraRaiseFmt(QuandraErr::EngineUpdateAllRecordsCannotLoad, QuandraMsg::SCannotLoadRecord,
                      {id.PageNo, id.PageItemNo, name_});
    // The new row starts as the old one, so columns not named keep their values.
    row.NewRow = row.OldRow;
    for (size_t i = 0; i < fieldNos.size(); ++i) WriteFieldValue(fieldNos[i], *values[i], row.NewRow.data());
    rows.push_back(std::move(row));
  }
  std::vector<TQuandraRowImage> toWrite;
  std::optional<TQuandraCascadePlan> plan;
  if (constraintManager_ && constraintManager_->Definitions().HasUpdateActions()) {
    // Planned before any row changes; the other rows change only once every
    // row of this table is written, so a refused row changes none of them.
    plan = PlanReferencingActions(true, rows);
    // The plan's rows may differ from the new rows, where a row follows its own new key by a
    // cascade.
    toWrite = plan->OriginRows;
  } else {
    for (const auto& row : rows) toWrite.push_back(row.NewRow);
  }
  const std::vector<int32_t> roots = IndexRoots();
  size_t written = 0;
  try {
    for (size_t i = 0; i < rows.size(); ++i) {
      // Checked against the rows already written, so two rows cannot take one
      // key. A row that follows its own new key by a CASCADE references a
      // row that exists once it is written.
      const bool followsItself = toWrite[i] != rows[i].NewRow;
      // A row that follows itself skips the foreign key check, since the row it references is only
      // written at this point.
      CheckConstraints(cursor, sessionID, skipForeignKeys || followsItself, rows[i].ID, false, rows[i].OldRow.data(),
                       toWrite[i].data());
      if (HasIndexes()) UpdateInIndexes(sessionID, rows[i].OldRow.data(), toWrite[i].data(), rows[i].ID);
      // The record manager sees no BLOB columns while rows are rewritten, so no value is released
      // by the write itself.
      managerReleasesBlobs_ = false;
      const bool ok = recordManager_->UpdateRecord(toWrite[i].data(), rows[i].ID, sessionID);
      managerReleasesBlobs_ = true;
      if (!ok)
        QuandraRaiseFmt(QuandraErr::EngineUpdateAllRecordsCannotLoad, QuandraMsg::SCannotLoadRecord,
                        {rows[i].ID.PageNo, rows[i].ID.PageItemNo, name_});
      ++written;
    }
  } catch (...) {
    // Rows already written get their old images back, with errors ignored, and then the index
    // pages and roots are restored.
    managerReleasesBlobs_ = false;
    for (size_t i = 0; i < written; ++i) {
      try {
        recordManager_->UpdateRecord(rows[i].OldRow.data(), rows[i].ID, sessionID);
      } catch (...) {
      }
    }
    managerReleasesBlobs_ = true;
    UndoIndexChanges(sessionID, roots);
    throw;
  }
  if (HasIndexes()) CommitPages(sessionID);
  if (plan) {
    try {
      CarryOutReferencingActions(cursor, *plan);
    } catch (...) {
      // A failed cascade puts back every row of this table, from the last one to the first.
      for (size_t i = rows.size(); i-- > 0;) {
        try {
          RestoreCascadedRow(sessionID, rows[i].ID, toWrite[i], rows[i].OldRow);
        } catch (...) {
        }
      }
      throw;
    }
  }
  // BLOB values whose columns were set to NULL.
  for (size_t i = 0; i < rows.size(); ++i)
    for (const TQuandraBlobColumn& column : blobColumns_)
      if (!IsRecordFieldNull(rows[i].OldRow.data(), column.FieldNo) &&
          IsRecordFieldNull(toWrite[i].data(), column.FieldNo))
        blobs_.Free(BlobHandle(rows[i].OldRow.data(), column.Offset));
}

// ---------------------------------------------------------------------------
// BLOB values

namespace {

// The checks every BLOB access makes on its column.
const TQuandraFieldDef& BlobFieldDef(const TQuandraFieldDefs& defs, int32_t fieldNo) {
  // Raises for a field number out of range and for a column with block size 0, before any BLOB
  // read or write.
  if (fieldNo < 0 || fieldNo >= defs.GetCount())
    QuandraRaiseFmt(QuandraErr::EngineBlobBadFieldNo, QuandraMsg::SInvalidFieldNumber, {fieldNo, defs.GetCount()});
  const TQuandraFieldDef& def = defs.GetItem(fieldNo);
  if (def.BlobBlockSize() == 0) QuandraRaise(QuandraErr::EngineBlobBlockSizeZero, QuandraMsg::SStreamBlockSizeZero);
  return def;
}

// How DEF stores its values, with the chain and size of the stored BLOCK
// (none: a new value).
BlobDescriptor ColumnBlobDescriptor(const TQuandraFieldDef& def, const uint8_t* block) {
  // BLOCK's header gives the block count and uncompressed size; a new value has only the column's
  // block size and compression settings.
  BlobDescriptor descriptor;
  descriptor.BlockSize = def.BlobBlockSize();
  descriptor.Algorithm = static_cast<uint8_t>(def.CompressionAlgorithm());
  descriptor.Mode = def.CompressionMode();
  if (block) {
    descriptor.BlockCount = QuandraBlobBlockCount(block);
    descriptor.UncompressedSize = QuandraBlobRawSize(block);
  }
  return descriptor;
}

}  // namespace

// Opens a stream over one BLOB column of the cursor's row. A spare stream kept by the cursor is
// reused and bound to this column. A Write stream, a missing buffer or a null column start an
// empty value. Otherwise the stored block is copied into the stream's backing, its header too for
// a stream that may change the value. The stream starts unmodified, so closing an unchanged stream
// stores nothing.
std::unique_ptr<TQuandraLocalBLOBStream> TQuandraTableData::OpenBLOB(TQuandraCursor* cursor, TQuandraBlobOpenMode mode,
                                                                     int32_t fieldNo) {
  TableLock lock(*this);
  const TQuandraFieldDef& def = BlobFieldDef(FieldDefs(), fieldNo);
  std::unique_ptr<TQuandraLocalBLOBStream> stream;
  if (cursor && cursor->SpareBLOBStream) {
    stream.reset(static_cast<TQuandraLocalBLOBStream*>(cursor->SpareBLOBStream.release()));
    stream->Bind(fieldNo, mode, cursor);
  } else {
    stream = std::make_unique<TQuandraLocalBLOBStream>(fieldNo, mode, cursor);
  }
  TQuandraTemporaryStream& backing = stream->Backing();
  BlobDescriptor descriptor = ColumnBlobDescriptor(def, nullptr);
  const uint8_t* buffer = cursor ? cursor->RecordBuffer : nullptr;
  // A stream that may change the value keeps room for the stored block's
  // header in front of the value, so CloseBLOB can take its memory over
  // as the block instead of copying it.
  if (mode != TQuandraBlobOpenMode::Read) descriptor.StartPosition = QuandraBlobHeaderSize;
  if (mode == TQuandraBlobOpenMode::Write || !buffer || IsRecordFieldNull(buffer, fieldNo)) {
    stream->OpenData(true, descriptor);
  } else {
    const auto* block = static_cast<const uint8_t*>(blobs_.Find(BlobHandle(buffer, def.DataOffset())));
    // A non-null field whose handle the registry does not hold raises.
    if (!block) QuandraRaise(QuandraErr::EngineBlobBlockMissing, QuandraMsg::SNilPointer);
    // The value's byte count is the block's allocation size less the header.
    const auto stored = static_cast<int32_t>(MemoryManager().GetMemSize(block)) - QuandraBlobHeaderSize;
    if (descriptor.StartPosition > 0) backing.WriteBuffer(block, QuandraBlobHeaderSize);
    if (stored > 0) backing.WriteBuffer(block + QuandraBlobHeaderSize, stored);
    backing.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
    const BlobDescriptor kept = ColumnBlobDescriptor(def, block);
    descriptor.BlockCount = kept.BlockCount;
    descriptor.UncompressedSize = kept.UncompressedSize;
    stream->OpenData(false, descriptor);
  }
  stream->Data().SetModified(false);
  stream->SetModified(false);
  return stream;
}

// Decompresses a stored block into OUT without copying it first; a null block reads as an empty
// new value.
void QuandraReadBlobValue(const TQuandraFieldDefs& fieldDefs, int32_t fieldNo, const void* storedBlock,
                          std::string& out) {
  // OpenBLOB's reading, over the stored bytes where they lie.
  const TQuandraFieldDef& def = BlobFieldDef(fieldDefs, fieldNo);
  const auto* block = static_cast<const uint8_t*>(storedBlock);
  const BlobDescriptor descriptor = ColumnBlobDescriptor(def, block);
  TQuandraBytesStream backing(block ? block + QuandraBlobHeaderSize : nullptr,
                              block ? std::max<int64_t>(QuandraBlobStoredSize(block), 0) : 0);
  TQuandraCompressedBLOBStream data(backing, !block, descriptor);
  out = data.ReadRest();
}

// Reads the value of the cursor's row through QuandraReadBlobValue; a null column or a missing
// buffer gives an empty value. It returns true whenever it does not raise.
bool TQuandraTableData::ReadBLOB(TQuandraCursor* cursor, int32_t fieldNo, std::string& out) {
  TableLock lock(*this);
  const TQuandraFieldDef& def = BlobFieldDef(FieldDefs(), fieldNo);
  const uint8_t* buffer = cursor ? cursor->RecordBuffer : nullptr;
  const void* block = nullptr;
  if (buffer && !IsRecordFieldNull(buffer, fieldNo)) {
    block = blobs_.Find(BlobHandle(buffer, def.DataOffset()));
    if (!block) QuandraRaise(QuandraErr::EngineBlobBlockMissing, QuandraMsg::SNilPointer);
  }
  QuandraReadBlobValue(FieldDefs(), fieldNo, block, out);
  return true;
}

// Turns a modified stream into a block attached to the cursor's row with the edit marker. An empty
// stream makes the column NULL instead.
void TQuandraTableData::CloseBLOB(TQuandraCursor* cursor, int32_t fieldNo, TQuandraLocalBLOBStream& stream) {
  TableLock lock(*this);
  if (!stream.Modified()) return;
  uint8_t* buffer = cursor ? cursor->RecordBuffer : nullptr;
  if (!buffer) QuandraRaise(QuandraErr::EngineBlobNoRecordBuffer, QuandraMsg::SNilPointer);
  if (stream.GetSize() == 0) {
    AttachEditedBlob(buffer, fieldNo, nullptr);
    stream.SetModified(false);
    return;
  }
  TQuandraTemporaryStream& backing = stream.Backing();
  const BlobDescriptor& descriptor = stream.Data().Descriptor();
  const int64_t start = descriptor.StartPosition;
  const int64_t stored = std::max<int64_t>(backing.GetSize() - start, 0);
  // The stored size plus the header must fit a signed 32-bit size.
  if (stored > INT32_MAX - QuandraBlobHeaderSize)
    QuandraRaise(QuandraErr::EngineBlobValueTooLarge, QuandraMsg::SBufferSizeExceeded);
  uint8_t* block = nullptr;
  // When the backing is one piece of memory that holds exactly the header room and the value, that
  // memory becomes the block, with no copy.
  if (start == QuandraBlobHeaderSize && backing.InMemory() && backing.GetSize() == start + stored)
    block = static_cast<uint8_t*>(backing.ReleaseMemory());
  if (!block) {
    block = static_cast<uint8_t*>(MemoryManager().GetMem(static_cast<uint32_t>(stored + QuandraBlobHeaderSize)));
    backing.Seek(start, classlib::TSeekOrigin::soBeginning);
    const int32_t read = backing.Read(block + QuandraBlobHeaderSize, static_cast<int32_t>(stored));
    // A short read frees the new block and raises with the expected and read byte counts.
    if (read != stored) {
      MemoryManager().FreeAndNil(block);
      const TQuandraFieldDef& def = FieldDefs().GetItem(fieldNo);
      QuandraRaiseFmt(QuandraErr::EngineCloseBLOBReadShort, QuandraMsg::SCannotReadBlobStream,
                      {int64_t(0), stored, def.BlobBlockSize(), read});
    }
  }
  // The header: a 4-byte block count, then an 8-byte uncompressed size from offset 4.
  classlib::PutLE32(block, static_cast<uint32_t>(descriptor.BlockCount));
  classlib::PutLE64(block + 4, uint64_t(descriptor.UncompressedSize));
  AttachEditedBlob(buffer, fieldNo, block);
  stream.SetModified(false);
}

// Stores DATA as the column's value without a stream. It returns false for a column with
// compression, which must go through a stream instead. A size of 0 or less makes the column NULL.
bool TQuandraTableData::StoreBlobValue(TQuandraCursor* cursor, int32_t fieldNo, const void* data, int64_t size) {
  TableLock lock(*this);
  // The checks a write stream's opening makes.
  const TQuandraFieldDef& def = BlobFieldDef(FieldDefs(), fieldNo);
  if (def.CompressionAlgorithm() != TQuandraCompressionAlgorithm::None) return false;
  uint8_t* buffer = cursor ? cursor->RecordBuffer : nullptr;
  if (!buffer) QuandraRaise(QuandraErr::EngineBlobNoRecordBuffer, QuandraMsg::SNilPointer);
  if (size <= 0) {
    AttachEditedBlob(buffer, fieldNo, nullptr);
    return true;
  }
  if (size > INT32_MAX - QuandraBlobHeaderSize)
    QuandraRaise(QuandraErr::EngineBlobValueTooLarge, QuandraMsg::SBufferSizeExceeded);
  // An uncompressed value is stored as it is, after a header of no blocks
  // and its size.
  auto* block = static_cast<uint8_t*>(MemoryManager().GetMem(static_cast<uint32_t>(size + QuandraBlobHeaderSize)));
  classlib::PutLE32(block, 0);
  classlib::PutLE64(block + 4, uint64_t(size));
  std::memcpy(block + QuandraBlobHeaderSize, data, static_cast<size_t>(size));
  AttachEditedBlob(buffer, fieldNo, block);
  return true;
}

// Attaches BLOCK, or NULL when BLOCK is null, to BUFFER's column as this edit's value; the block
// is the registry's from here. A value attached earlier in the same edit is freed, but only after
// the new one is registered, so a failed registration leaves the row as it was and frees BLOCK. A
// stored value is not freed here; StoreUpdatedRecord frees it once the row is written.
void TQuandraTableData::AttachEditedBlob(uint8_t* buffer, int32_t fieldNo, uint8_t* block) {
  const int32_t offset = FieldDefs().GetItem(fieldNo).DataOffset();
  // A value written earlier in this edit is replaced; the stored value stays
  // until the record is written.
  const bool editedBefore = !IsRecordFieldNull(buffer, fieldNo) && BlobMarker(buffer, offset) == kBlobEditMarker;
  const uint32_t previous = editedBefore ? BlobHandle(buffer, offset) : 0;
  if (!block) {
    if (previous) blobs_.Free(previous);
    SetBlobReference(buffer, offset, 0, 0);
    SetRecordFieldNull(buffer, fieldNo, true);
    return;
  }
  uint32_t handle;
  try {
    handle = blobs_.Register(block);
  } catch (...) {
    MemoryManager().FreeAndNil(block);
    throw;
  }
  if (previous) blobs_.Free(previous);
  SetBlobReference(buffer, offset, handle, kBlobEditMarker);
  SetRecordFieldNull(buffer, fieldNo, false);
}
// ---------------------------------------------------------------------------
// Table operations shared by the kinds

void TQuandraTableData::LoadFromStream(TQuandraCursor*, classlib::TStream&) {
  if (!cursors_.empty())
    QuandraRaiseFmt(QuandraErr::EngineLoadFromStreamTableOpen, QuandraMsg::SLoadTableOpen, {name_});
  QuandraRaise(QuandraErr::EngineStreamNotSupported, QuandraMsg::SOperationNotSupported);
}

// Raises for an open table first, then always raises that stream saving is not supported.
void TQuandraTableData::SaveToStream(classlib::TStream&, TQuandraCompressionAlgorithm, int32_t, uint8_t) {
  if (!cursors_.empty()) QuandraRaiseFmt(QuandraErr::EngineSaveToStreamTableOpen, QuandraMsg::SSaveTableOpen, {name_});
  QuandraRaise(QuandraErr::EngineStreamNotSupported, QuandraMsg::SOperationNotSupported);
}

// Refuses while any cursor is open; only the indexes are cleared here.
void TQuandraTableData::EmptyTable(TQuandraCursor* cursor) {
  if (!cursors_.empty()) QuandraRaiseFmt(QuandraErr::EngineEmptyTableOpen, QuandraMsg::STableOpenByAnother, {name_});
  ClearAllIndexes(SessionOf(cursor));
}

// Refused while any cursor is open. Tables referencing or referenced by this one learn the new
// name first, then the table's own primary key, unique, NOT NULL and CHECK constraints that name
// it follow, and the name changes last.
void TQuandraTableData::RenameTable(TQuandraCursor* cursor, const std::string& newName) {
  if (!cursors_.empty()) QuandraRaiseFmt(QuandraErr::EngineRenameTableOpen, QuandraMsg::SRenameTableOpen, {name_});
  DefinitionChange change(*this);
  if (constraintManager_ &&
      (constraintManager_->Definitions().HasForeignKeys() || constraintManager_->Definitions().IsReferenced()))
    RenameInReferencingTables(cursor, name_, newName);
  // The table's own constraints name it.
  if (constraintManager_) {
    TQuandraConstraintDefs& defs = constraintManager_->Definitions();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      TQuandraConstraintDef& def = defs.GetItem(i);
      const TQuandraConstraintKind kind = def.Kind();
      if (kind != TQuandraConstraintKind::PrimaryKey && kind != TQuandraConstraintKind::Unique &&
          kind != TQuandraConstraintKind::NotNull && kind != TQuandraConstraintKind::Check)
        continue;
      auto& own = static_cast<TQuandraConstraintDefReferences&>(def);
      if (QuandraSameName(own.TableName(), name_)) own.SetTableName(newName);
    }
  }
  name_ = newName;
}

// Renames a column after checking, in order, that it exists, that no other column has the new
// name, that no index and no foreign key uses it, and that its NOT NULL and CHECK constraints can
// take the new name. Only after every check does the column take the new name, cut to the longest
// name allowed, and its followers with it.
void TQuandraTableData::RenameField(TQuandraBaseSession*, const std::string& oldName, const std::string& newName) {
  TableLock lock(*this);
  DefinitionChange change(*this);
  if (!fieldManager_)
    QuandraRaiseFmt(QuandraErr::EngineRenameFieldNotFound, QuandraMsg::SRenameFieldNotFound, {oldName});
  TQuandraFieldDefs& defs = fieldManager_->FieldDefs();
  TQuandraFieldDef* def = defs.FindFieldDef(oldName);
  if (!def) QuandraRaiseFmt(QuandraErr::EngineRenameFieldNotFound, QuandraMsg::SRenameFieldNotFound, {oldName});
  // Names compare ignoring case: a change of letter case alone renames.
  TQuandraFieldDef* existing = defs.FindFieldDef(newName);
  if (existing && existing != def)
    QuandraRaiseFmt(QuandraErr::EngineRenameFieldNameTaken, QuandraMsg::SCannotRenameFieldExists, {oldName, newName});
  for (int32_t i = 0; i < IndexDefs().GetCount(); ++i) {
    const TQuandraIndexDef& index = IndexDefs().GetItem(i);
    for (int32_t c = 0; c < index.GetColumnCount(); ++c)
      if (QuandraSameName(index.GetColumn(c).Name(), def->Name()))
        QuandraRaiseFmt(QuandraErr::EngineRenameFieldInIndex, QuandraMsg::SRenameFieldInIndex,
                        {oldName, name_, index.Name()});
  }
  if (constraintManager_) {
    const TQuandraConstraintDefs& constraints = constraintManager_->Definitions();
    // The loop runs only when the table has foreign keys or is referenced; otherwise it runs zero
    // times.
    for (int32_t i = 0; constraints.HasForeignKeys() || constraints.IsReferenced() ? i < constraints.GetCount() : false;
         ++i) {
      const TQuandraConstraintDef& c = constraints.GetItem(i);
      if (c.Kind() != TQuandraConstraintKind::ForeignKey && c.Kind() != TQuandraConstraintKind::ForeignKeyAction)
        continue;
      const auto& fk = static_cast<const TQuandraConstraintDefForeignKeyAction&>(c);
      for (int32_t k = 0; k < fk.Columns().Count(); ++k)
        if (fk.Columns().Get(k).ObjectID == def->ObjectID() ||
            (c.Kind() == TQuandraConstraintKind::ForeignKey && QuandraSameName(fk.Columns().Get(k).Name, def->Name())))
          QuandraRaiseFmt(QuandraErr::EngineRenameFieldInForeignKey, QuandraMsg::SRenameFieldInForeignKey,
                          {oldName, name_, c.Name()});
    }
  }
  // The new name is cut to the longest allowed name length in bytes, at a UTF-8 character
  // boundary.
  const std::string cut(classlib::Utf8TruncateBytes(newName, QuandraMaxNameLength));
  // The column's NOT NULL and CHECK constraints follow it; one whose form
  // cannot hold the name refuses the rename before anything changes.
  std::vector<TQuandraConstraintDefReferences*> followers;
  if (constraintManager_) {
    TQuandraConstraintDefs& constraints = constraintManager_->Definitions();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
      auto* ref = dynamic_cast<TQuandraConstraintDefReferences*>(&constraints.GetItem(i));
      if (!ref) continue;
      if ((ref->Kind() == TQuandraConstraintKind::NotNull || ref->Kind() == TQuandraConstraintKind::Check) &&
          QuandraSameName(ref->TargetName(), def->Name())) {
        // In this first pass SetTargetName is called only on a follower whose limit is below the
        // name's byte length, before the column itself is renamed.
        if (static_cast<int32_t>(cut.size()) > ref->MaxReferenceNameLength()) ref->SetTargetName(cut);
        followers.push_back(ref);
      }
    }
  }
  def->SetName(cut);
  for (auto* ref : followers) ref->SetTargetName(cut);
}

// Tells the cursor where column data starts, how long the data is, and its key and record buffer
// sizes: the key buffer is the data followed by a stored record ID, and the record buffer one byte
// longer. With 40 bytes of data, the key buffer is 40 plus the ID's stored size and the record
// buffer one more.
void TQuandraTableData::SetCursorRecordLayout(TQuandraCursor* cursor) {
  if (!cursor) return;
  int32_t first = 0, size = 0;
  GetRecordBufferInfo(first, size);
  cursor->FirstFieldOffset = first;
  cursor->FieldDataSize = size;
  cursor->KeyBufferSize = size + static_cast<int32_t>(RecordID::kStoredSize);
  cursor->RecordSize = cursor->KeyBufferSize + 1;
}

// Drops every index under the table lock and then frees this table through its database. Index
// damage reported as a classlib exception is kept, not raised at once. With FORCE set and cursors
// still open, the table is not freed: the kept error, if any, is raised then, or the call simply
// returns. In every other case the table is freed and the kept error is dropped, so nothing may
// use this object after the call.
void TQuandraTableData::DropIndexesAndFree(TQuandraBaseSession* session, bool force) {
  const int32_t sessionID = SessionOf(session);
  std::exception_ptr damaged;
  {
    TableLock lock(*this);
    if (HasIndexes()) {
      try {
        indexManager_->DeleteAllIndexes(sessionID);
        CommitPages(sessionID);
      } catch (const classlib::Exception&) {
        // Index pages damaged in a loaded stream cannot be walked; the pages
        // are this table's own and go with it all the same.
        damaged = std::current_exception();
      }
    }
  }
  if (force && !cursors_.empty()) {
    if (damaged) std::rethrow_exception(damaged);
    return;
  }
  // Last statement: this object is gone afterwards.
  if (database_) database_->FreeTableData(this);
}
