/*
 * Keeps a table's index definitions and the index objects opened from them, and carries every row
 * change into all of them. Definitions live in defs_, while open_ caches index objects by ID:
 * GetIndex opens them on demand, and they are dropped whenever the definitions are replaced or an
 * index is cleared. Maintain applies one change to each index in definition order and, if one
 * throws, undoes it in reverse on the indexes already changed. Root page moves are copied back
 * into the stored definitions and reported to the owner. Temporary index pages are committed at
 * once unless the session is inside a transaction.
 */
#include "engine/storage/index/QuandraIndexManager.h"

#include <algorithm>

#include "engine/storage/index/QuandraBTreeIndex.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

TQuandraBaseIndexManager::TQuandraBaseIndexManager(TQuandraIndexOwner& owner) : owner_(owner) {
  // New definitions, perhaps where a freed manager's were.
  owner_.DefinitionsChanged();
}

TQuandraBaseIndexManager::~TQuandraBaseIndexManager() {
  try {
    // Errors from dropping the temporary indexes are swallowed, so the destructor cannot throw and
    // CloseAll still destroys the open index objects.
    DropTemporaryIndexes(-2);
  } catch (...) {
  }
  CloseAll();
}

std::unique_ptr<TQuandraIndex> TQuandraBaseIndexManager::MakeIndex() {
  return std::make_unique<TQuandraBTreeIndex>(*this);
}

TQuandraPageManager* TQuandraBaseIndexManager::GetPageManager(bool temporary) {
  return temporary ? GetTemporaryPageManager() : owner_.GetPageManager();
}

TQuandraPageManager* TQuandraBaseIndexManager::GetTemporaryPageManager() {
  // Created on the first request and kept for the manager's lifetime, so every temporary index
  // shares one page manager.
  if (!temporaryPages_) temporaryPages_ = std::make_unique<TQuandraTemporaryPageManager>();
  return temporaryPages_.get();
}

// Destroys the open index objects only; the definitions in defs_ stay, and the next GetIndex opens
// fresh objects from them.
void TQuandraBaseIndexManager::CloseAll() { open_.clear(); }

void TQuandraBaseIndexManager::LoadFromStream(classlib::TStream& stream) {
  // Open objects hold copies of the old definitions, so they go first. The read order, definitions
  // then table pages, must match SaveToStream.
  CloseAll();
  owner_.DefinitionsChanged();
  defs_.LoadFromStream(stream);
  owner_.GetPageManager()->LoadFromStream(stream);
}

void TQuandraBaseIndexManager::SaveToStream(classlib::TStream& stream) {
  defs_.SaveToStream(stream);
  owner_.GetPageManager()->SaveToStream(stream);
}

void TQuandraBaseIndexManager::SetIndexDefs(const TQuandraIndexDefs& defs) {
  // Closing the open objects makes the next GetIndex open from the new definitions; no index pages
  // are touched here.
  CloseAll();
  owner_.DefinitionsChanged();
  defs_.Assign(defs);
}

int32_t TQuandraBaseIndexManager::AddIndex(int32_t sessionID, TQuandraIndexDef& def) {
  owner_.DefinitionsChanged();
  // The ID comes from the owner, and root page -1 marks a definition with no tree yet.
  def.SetObjectID(owner_.NewObjectID());
  def.SetRootPage(-1);
  // A copy goes into defs_ before the build; after CreateIndex sets the root page it is assigned
  // again, so the stored copy carries the built root.
  TQuandraIndexDef& stored = defs_.Add();
  stored.Assign(def);
  const int32_t id = def.ObjectID();
  // The building object is never put in open_. It is destroyed on return, and GetIndex later opens
  // a fresh one from the stored definition.
  std::unique_ptr<TQuandraIndex> index = MakeIndex();
  try {
    index->CreateIndex(sessionID, def);
    stored.Assign(def);
    if (def.Temporary()) CommitTemporary(sessionID);
  } catch (...) {
    // Whatever the build left of the tree goes with the definition.
    try {
      // Only a build that got as far as setting a root page has pages to drop; a drop failure is
      // swallowed so the original error is the one rethrown.
      if (index->Definition().RootPage() != -1) index->DropIndex(sessionID);
    } catch (...) {
    }
    def.SetRootPage(-1);
    // The stored copy is found again by its ID, and removed only if it is still there.
    const int32_t at = defs_.IndexOfID(id);
    if (at >= 0) defs_.Delete(at);
    throw;
  }
  return id;
}

// Raises for an unknown ID. The new object is appended without checking open_ for the same ID,
// because GetIndex calls this only after its own search found none.
TQuandraIndex& TQuandraBaseIndexManager::OpenIndexByID(int32_t id) {
  auto* def = static_cast<TQuandraIndexDef*>(defs_.FindByID(id));
  if (!def) QuandraRaise(QuandraErr::IndexGetIndexNotFound, QuandraMsg::SIndexNotFound);
  std::unique_ptr<TQuandraIndex> index = MakeIndex();
  index->OpenIndex(*def);
  open_.push_back({id, std::move(index)});
  return *open_.back().Index;
}

void TQuandraBaseIndexManager::CloseIndex(int32_t id) {
  // Erases every entry with the ID; an ID that is not open changes nothing.
  open_.erase(std::remove_if(open_.begin(), open_.end(), [id](const OpenIndex& o) { return o.ID == id; }),
              open_.end());
}

void TQuandraBaseIndexManager::ClearIndex(int32_t sessionID, int32_t id) {
  // GetIndex raises for an unknown ID before any pages are dropped. The object is closed after the
  // root is reset, so the next open reads root -1.
  owner_.DefinitionsChanged();
  GetIndex(id).DropIndex(sessionID);
  auto* def = static_cast<TQuandraIndexDef*>(defs_.FindByID(id));
  if (def) def->SetRootPage(-1);
  CloseIndex(id);
  // No table operation commits the temporary pages; the drop does.
  if (def && def->Temporary()) CommitTemporary(sessionID);
}

void TQuandraBaseIndexManager::DeleteIndex(int32_t sessionID, int32_t id) {
  // The pages go first through ClearIndex, then the definition is removed by ID.
  ClearIndex(sessionID, id);
  const int32_t at = defs_.IndexOfID(id);
  if (at >= 0) defs_.Delete(at);
}

// Each deletion shifts the list, so item 0 is always the next one; an error from DeleteIndex ends
// the loop with the remaining definitions kept.
void TQuandraBaseIndexManager::DeleteAllIndexes(int32_t sessionID) {
  while (defs_.GetCount() > 0) DeleteIndex(sessionID, defs_.GetItem(0).ObjectID());
}

void TQuandraBaseIndexManager::DropTemporaryIndexes(int32_t sessionID) {
  // Walking from the end means deleting item i leaves the positions of the items still to visit
  // unchanged.
  for (int32_t i = defs_.GetCount() - 1; i >= 0; --i)
    if (i < defs_.GetCount() && defs_.GetItem(i).Temporary()) DeleteIndex(sessionID, defs_.GetItem(i).ObjectID());
}

void TQuandraBaseIndexManager::ClearAllIndexes(int32_t sessionID) {
  // A forward walk is fine here, because ClearIndex keeps every definition in place.
  for (int32_t i = 0; i < defs_.GetCount(); ++i) ClearIndex(sessionID, defs_.GetItem(i).ObjectID());
}

void TQuandraBaseIndexManager::ReleaseSession(int32_t sessionID) {
  for (OpenIndex& o : open_) o.Index->ClearKeyPaths(sessionID);
}

void TQuandraBaseIndexManager::SearchIndex(int32_t sessionID, TQuandraRecordFetchRequest& request) {
  // Without a caller buffer, a scratch buffer of the row layout's size is used, at least one byte,
  // so the index always gets a usable pointer, even for a table with no field definitions.
  std::vector<uint8_t> scratch;
  void* buffer = request.Buffer;
  if (!buffer) {
    const TQuandraFieldDefs* fields = owner_.GetFieldDefs();
    scratch.resize(static_cast<size_t>(std::max(fields ? fields->DataLayoutSize() : 0, 1)));
    buffer = scratch.data();
  }
  TQuandraIndex& index = GetIndex(request.IndexID);
  // The row is read only to find its key; a cached path already knows its
  // place (every change to the index or the rows drops the cached paths).
  if (!request.AtStart && !request.AtEnd && !index.HasKeyPath(sessionID, request.ID) &&
      !owner_.FetchRecord(sessionID, request.ID, buffer)) {
    // The current row is gone, so the request is answered NotFound without moving the index.
    request.Result = TQuandraFetchResult::NotFound;
    return;
  }
  // Fields are copied into the index's request and back. Both the direction and the result are
  // cast numerically, so TQuandraFetchResult must keep the 0 to 3 codes of
  // TQuandraIndexRecordRequest.
  TQuandraIndexRecordRequest moved;
  moved.Direction = static_cast<uint8_t>(request.Direction);
  moved.ID = request.ID;
  moved.Buffer = buffer;
  moved.AtStart = request.AtStart;
  moved.AtEnd = request.AtEnd;
  index.GetRecord(sessionID, moved);
  request.ID = moved.ID;
  request.AtStart = moved.AtStart;
  request.AtEnd = moved.AtEnd;
  request.Result = static_cast<TQuandraFetchResult>(moved.Result);
}

void TQuandraBaseIndexManager::Maintain(const TQuandraIndexRow& row, Change change) {
  // Indexes 0 .. done - 1 took the change; their index objects stay open
  // meanwhile, so the undo finds them again by position.
  int32_t done = 0;
  bool temporary = false;
  try {
    for (int32_t i = 0; i < defs_.GetCount(); ++i) {
      TQuandraIndexDef& def = defs_.GetItem(i);
      TQuandraIndex& index = GetIndex(def.ObjectID());
      switch (change) {
        case Change::Insert: index.InsertRecord(row); break;
        case Change::Update: index.UpdateRecord(row); break;
        case Change::Delete: index.DeleteRecord(row); break;
      }
      // done is advanced only after the change succeeded, so the undo never touches the index that
      // threw.
      done = i + 1;
      // Each successful change drops the cached key paths, which SearchIndex relies on to skip
      // reading the row.
      index.ClearKeyPaths(-1);
      // Any change may move the root; the stored definition must follow it.
      FollowRoot(def, index);
      // Temporary pages are committed once, after every index took the change.
      temporary = temporary || def.Temporary();
    }
  } catch (...) {
    // Swapping the buffers makes the new values the old ones, so UpdateRecord with back reverses
    // the update. An insert is undone by deleting the same row, and a delete by inserting it.
    const TQuandraIndexRow back{row.SessionID, row.OldBuffer, row.Buffer, row.ID};
    for (int32_t i = done - 1; i >= 0; --i) {
      // Undo failures are swallowed so that the remaining indexes are still put back and the
      // original error passes on.
      try {
        TQuandraIndexDef& def = defs_.GetItem(i);
        TQuandraIndex& index = GetIndex(def.ObjectID());
        switch (change) {
          case Change::Insert: index.DeleteRecord(row); break;
          case Change::Update: index.UpdateRecord(back); break;
          case Change::Delete: index.InsertRecord(row); break;
        }
        index.ClearKeyPaths(-1);
        FollowRoot(def, index);
      } catch (...) {
      }
    }
    throw;
  }
  if (temporary) CommitTemporary(row.SessionID);
}

void TQuandraBaseIndexManager::FollowRoot(TQuandraIndexDef& def, const TQuandraIndex& index) noexcept {
  // Being noexcept, this can run inside the undo loop. The owner is told only when the root page
  // actually changed.
  const int32_t root = index.Definition().RootPage();
  if (def.RootPage() == root) return;
  def.SetRootPage(root);
  owner_.DefinitionsChanged();
}

void TQuandraBaseIndexManager::CommitTemporary(int32_t sessionID) {
  // Inside a transaction the temporary pages stay session pages here and are not committed.
  if (!owner_.InTransaction(sessionID)) GetTemporaryPageManager()->CommitSessionPages(sessionID);
}

void TQuandraBaseIndexManager::InsertIntoIndexes(const TQuandraIndexRow& row) { Maintain(row, Change::Insert); }

void TQuandraBaseIndexManager::UpdateInIndexes(const TQuandraIndexRow& row) { Maintain(row, Change::Update); }

void TQuandraBaseIndexManager::DeleteFromIndexes(int32_t sessionID, const RecordID& id) {
  // With no indexes, the row is not read at all. A row that no longer exists is skipped without
  // error, and the keys removed are those of the stored row, not of any caller's buffer.
  if (defs_.GetCount() == 0) return;
  const TQuandraFieldDefs* fields = owner_.GetFieldDefs();
  std::vector<uint8_t> stored(static_cast<size_t>(std::max(fields ? fields->DataLayoutSize() : 0, 1)));
  if (!owner_.FetchRecord(sessionID, id, stored.data())) return;
  Maintain(TQuandraIndexRow{sessionID, stored.data(), nullptr, id}, Change::Delete);
}

int TQuandraBaseIndexManager::CompareIndexKeys(int32_t indexID, const uint8_t* a, int32_t count, const uint8_t* b) {
  const auto* def = static_cast<const TQuandraIndexDef*>(defs_.FindByID(indexID));
  if (!def) QuandraRaiseFmt(QuandraErr::IndexCompareKeysIDNotFound, QuandraMsg::SIndexIDNotFound, {indexID});
  // Count 0 compares on every column of the index; an unknown ID raises before any index is
  // opened.
  if (count == 0) count = def->GetColumnCount();
  // An index opened only for this comparison is closed again; one already
  // open stays, as others may hold it.
  const bool wasOpen = std::any_of(open_.begin(), open_.end(), [&](const OpenIndex& o) { return o.ID == indexID; });
  // The index is closed again on both the normal path and the error path when it was opened only
  // for this comparison.
  try {
    const int result = GetIndex(indexID).CompareRecordKeys(a, b, count);
    if (!wasOpen) CloseIndex(indexID);
    return result;
  } catch (...) {
    if (!wasOpen) CloseIndex(indexID);
    throw;
  }
}
