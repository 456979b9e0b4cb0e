// The index manager of a table: its index definitions and the open index
// objects, kept in step with every record change. Temporary indexes keep
// their pages in a page manager of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "classlib/Classes.h"
#include "engine/storage/index/QuandraIndex.h"
#include "engine/common/QuandraMessages.h"
#include "engine/storage/index/QuandraPages.h"
#include "engine/storage/schema/QuandraRecordFetch.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

// What the index manager asks of its table. Table data implements it.
class TQuandraIndexOwner {
 public:
  virtual ~TQuandraIndexOwner() = default;
  virtual TQuandraPageManager* GetPageManager() = 0;
  virtual TQuandraPageRefreshHook* GetRefreshHook() { return nullptr; }
  virtual bool HasFieldManager() const = 0;
  virtual const TQuandraFieldDefs* GetFieldDefs() const = 0;
  // The record manager's fetch of one row; false when it does not exist.
  virtual bool FetchRecord(int32_t sessionID, const RecordID& id, void* buffer) = 0;
  virtual void ForEachRow(int32_t sessionID,
                          const std::function<void(const uint8_t* buffer, const RecordID& id)>& visit) = 0;
  // A new object ID from the database.
  virtual int32_t NewObjectID() = 0;
  virtual bool InTransaction(int32_t sessionID) = 0;
  // The index definitions changed (a root page included).
  virtual void DefinitionsChanged() noexcept {}
};

class TQuandraBaseIndexManager : public TQuandraIndexHost {
 public:
  explicit TQuandraBaseIndexManager(TQuandraIndexOwner& owner);
  // Drops the temporary indexes and closes every index; never throws.
  ~TQuandraBaseIndexManager() override;

  // The index's view of its table.
  TQuandraPageManager* GetPageManager(bool temporary) override;
  TQuandraPageRefreshHook* GetRefreshHook() override { return owner_.GetRefreshHook(); }
  bool HasFieldManager() const override { return owner_.HasFieldManager(); }
  const TQuandraFieldDefs* GetFieldDefs() const override { return owner_.GetFieldDefs(); }
  bool FetchRecord(int32_t sessionID, const RecordID& id, void* buffer) override {
    return owner_.FetchRecord(sessionID, id, buffer);
  }
  void ForEachRow(int32_t sessionID,
                  const std::function<void(const uint8_t* buffer, const RecordID& id)>& visit) override {
    owner_.ForEachRow(sessionID, visit);
  }

  // Index definitions, then the table page manager's pages.
  virtual void LoadFromStream(classlib::TStream& stream);
  virtual void SaveToStream(classlib::TStream& stream);
  // Made on first use.
  virtual TQuandraPageManager* GetTemporaryPageManager();
  virtual void SetIndexDefs(const TQuandraIndexDefs& defs);

  int32_t FindIndexByFields(const classlib::TStringList* fieldNames, const classlib::TStringList* directions,
                            const classlib::TStringList* caseSettings) const {
    return defs_.FindIndexByFields(fieldNames, directions, caseSettings);
  }
  // Gives def a new object ID, builds the index over every row and keeps a
  // copy of the built definition; returns the ID. A failed build leaves
  // neither a definition nor pages behind.
  int32_t AddIndex(int32_t sessionID, TQuandraIndexDef& def);
  // The open index object, opened when needed; 20018 for an unknown ID.
  TQuandraIndex& GetIndex(int32_t id) {
    // In line for an open index: a scan asks for it on every row.
    for (const OpenIndex& o : open_)
      if (o.ID == id) return *o.Index;
    return OpenIndexByID(id);
  }
  void CloseIndex(int32_t id);
  // Drops the index's pages and its definition.
  void DeleteIndex(int32_t sessionID, int32_t id);
  void DeleteAllIndexes(int32_t sessionID);
  void DropTemporaryIndexes(int32_t sessionID);
  // Drops the index's pages; the definition stays, without a root page.
  void ClearIndex(int32_t sessionID, int32_t id);
  void ClearAllIndexes(int32_t sessionID);
  // Every open index forgets the session's key paths.
  void ReleaseSession(int32_t sessionID);
  // Moves a fetch request in the order of its index. The request's buffer
  // first receives the current row, whose key locates it.
  void SearchIndex(int32_t sessionID, TQuandraRecordFetchRequest& request);

  // Keep every index in step with a record change. When one index fails,
  // the indexes already changed are put back before the error passes on.
  void InsertIntoIndexes(const TQuandraIndexRow& row);
  void UpdateInIndexes(const TQuandraIndexRow& row);
  // Takes the stored row; nothing when it no longer exists.
  void DeleteFromIndexes(int32_t sessionID, const RecordID& id);

  // Compares two buffers on the index's first count columns (0: all).
  int CompareIndexKeys(int32_t indexID, const uint8_t* a, int32_t count, const uint8_t* b);

  TQuandraIndexDefs& IndexDefs() { return defs_; }
  const TQuandraIndexDefs& IndexDefs() const { return defs_; }
  int32_t OpenIndexCount() const { return static_cast<int32_t>(open_.size()); }

 protected:
  // The index object behind a definition: a B-tree index.
  virtual std::unique_ptr<TQuandraIndex> MakeIndex();

 private:
  // Opens the index of the definition with the id; raises when there is none.
  TQuandraIndex& OpenIndexByID(int32_t id);
  struct OpenIndex {
    int32_t ID;
    std::unique_ptr<TQuandraIndex> Index;
  };
  enum class Change { Insert, Update, Delete };
  void Maintain(const TQuandraIndexRow& row, Change change);
  // The stored definition takes the index object's root page.
  void FollowRoot(TQuandraIndexDef& def, const TQuandraIndex& index) noexcept;
  void CommitTemporary(int32_t sessionID);
  void CloseAll();

  TQuandraIndexOwner& owner_;
  TQuandraIndexDefs defs_;
  std::vector<OpenIndex> open_;
  std::unique_ptr<TQuandraPageManager> temporaryPages_;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SIndexNotFound{"SIndexNotFound", "Index not found"};
inline constexpr TQuandraMessage SIndexIDNotFound{"SIndexIDNotFound", "Cannot find index by ID = %d"};
}  // namespace QuandraMsg
