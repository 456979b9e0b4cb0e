#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/index/QuandraBTreeIndex.h"
#include "engine/storage/index/QuandraIndexManager.h"
#include "engine/common/QuandraStreams.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/engine/storage/FakeIndexTable.h"

namespace {

using testsupport::FakeIndexTable;

// A table of (ID integer, NAME char) rows whose index manager is under test.
struct Owner : TQuandraIndexOwner {
  FakeIndexTable Table{{{"ID", testsupport::kInteger, 4}, {"NAME", testsupport::kChar, 200}}};
  int32_t nextID = 500;

  TQuandraPageManager* GetPageManager() override { return &Table.Pages; }
  bool HasFieldManager() const override { return true; }
  const TQuandraFieldDefs* GetFieldDefs() const override { return Table.GetFieldDefs(); }
  bool FetchRecord(int32_t s, const RecordID& id, void* buffer) override { return Table.FetchRecord(s, id, buffer); }
  void ForEachRow(int32_t s, const std::function<void(const uint8_t*, const RecordID&)>& visit) override {
    Table.ForEachRow(s, visit);
  }
  int32_t NewObjectID() override { return nextID++; }
  bool InTransaction(int32_t) override { return false; }

  FakeIndexTable::Row Make(int32_t id, const std::string& name) const {
    FakeIndexTable::Row r = Table.NewRow();
    Table.SetInt(r, 0, id);
    Table.SetText(r, 1, name);
    return r;
  }
  int32_t IdOf(const RecordID& rid) const {
    int32_t v;
    std::memcpy(&v, Table.Get(rid).data() + Table.Offset(0), 4);
    return v;
  }
};

// A B-tree index that can be told to fail its next insert.
struct Flaky : TQuandraBTreeIndex {
  using TQuandraBTreeIndex::TQuandraBTreeIndex;
  static inline std::string failing;
  void InsertRecord(const TQuandraIndexRow& row) override {
    if (Definition().Name() == failing) QuandraRaise(20099, QuandraMsg::SNilPointer);
    TQuandraBTreeIndex::InsertRecord(row);
  }
};

struct Manager : TQuandraBaseIndexManager {
  using TQuandraBaseIndexManager::TQuandraBaseIndexManager;
  std::unique_ptr<TQuandraIndex> MakeIndex() override { return std::make_unique<Flaky>(*this); }
};

void Def(TQuandraIndexDef& d, const char* name, const char* column, bool unique = false, bool temporary = false) {
  d.SetName(name);
  d.AddColumn(column);
  d.SetUnique(unique);
  d.SetTemporary(temporary);
}

// IDs in the index's order, through the manager's SearchIndex.
std::vector<int32_t> Walk(Owner& o, TQuandraBaseIndexManager& m, int32_t indexID) {
  std::vector<int32_t> ids;
  std::vector<uint8_t> buffer(static_cast<size_t>(o.Table.RecordSize()));
  TQuandraRecordFetchRequest r;
  r.IndexID = indexID;
  r.Buffer = buffer.data();
  r.AtStart = true;
  r.Direction = TQuandraFetchDirection::Next;
  for (;;) {
    m.SearchIndex(0, r);
    if (r.Result != TQuandraFetchResult::Found) break;
    ids.push_back(o.IdOf(r.ID));
  }
  return ids;
}

TEST(IndexManager, IndexesFollowInsertsUpdatesAndDeletesAndSurviveSaveAndLoad) {
  Owner o;
  const std::vector<std::string> names{"pear", "apple", "fig", "kiwi", "date", "lime", "plum", "cherry"};
  std::vector<RecordID> rids;
  for (size_t i = 0; i < names.size(); ++i) rids.push_back(o.Table.Add(o.Make(int32_t(i), names[i])));
  Manager m(o);
  TQuandraIndexDef byName;
  Def(byName, "BY_NAME", "NAME");
  const int32_t nameID = m.AddIndex(0, byName);
  EXPECT_EQ(nameID, 500);
  EXPECT_EQ(byName.ObjectID(), 500);
  TQuandraIndexDef byID;
  Def(byID, "BY_ID", "ID", true);
  const int32_t idID = m.AddIndex(0, byID);
  o.Table.Pages.CommitSessionPages(0);
  EXPECT_EQ(Walk(o, m, nameID), (std::vector<int32_t>{1, 7, 4, 2, 3, 5, 0, 6}));

  // Many more rows make the trees deeper; then most go again.
  for (int32_t i = 8; i < 300; ++i) {
    const FakeIndexTable::Row row = o.Make(i, "n" + std::to_string(1000 - i));
    const RecordID rid = o.Table.Add(row);
    rids.push_back(rid);
    m.InsertIntoIndexes(TQuandraIndexRow{0, row.data(), nullptr, rid});
    o.Table.Pages.CommitSessionPages(0);
  }
  FakeIndexTable::Row renamed = o.Make(3, "zebra");
  const FakeIndexTable::Row before = o.Table.Get(rids[3]);
  m.UpdateInIndexes(TQuandraIndexRow{0, renamed.data(), before.data(), rids[3]});
  o.Table.Put(rids[3], renamed);
  for (int32_t i = 8; i < 295; ++i) {
    m.DeleteFromIndexes(0, rids[size_t(i)]);
    o.Table.Erase(rids[size_t(i)]);
    o.Table.Pages.CommitSessionPages(0);
  }
  m.DeleteFromIndexes(0, RecordID{9999, 0});  // gone already: nothing to do
  const std::vector<int32_t> expected{1, 7, 4, 2, 5, 299, 298, 297, 296, 295, 0, 6, 3};
  EXPECT_EQ(Walk(o, m, nameID), expected);
  for (int32_t i = 0; i < m.IndexDefs().GetCount(); ++i)
    EXPECT_EQ(m.IndexDefs().GetItem(i).RootPage(), m.GetIndex(m.IndexDefs().GetItem(i).ObjectID()).Definition().RootPage());

  // The stored definitions carry the current roots.
  TQuandraMemoryStream stream;
  m.SaveToStream(stream);
  stream.SetPosition(0);
  Owner copy;
  for (const RecordID& rid : rids)
    if (o.Table.FetchRecord(0, rid, nullptr)) copy.Table.Put(rid, o.Table.Get(rid));
  Manager loaded(copy);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(Walk(copy, loaded, nameID), expected);
  EXPECT_EQ(Walk(copy, loaded, idID).size(), expected.size());

  // Key comparison over one or all columns; an index opened for it is closed again.
  EXPECT_EQ(loaded.OpenIndexCount(), 2);
  loaded.CloseIndex(idID);
  const FakeIndexTable::Row a = o.Make(1, "same"), b = o.Make(2, "same");
  EXPECT_EQ(loaded.CompareIndexKeys(nameID, a.data(), 0, b.data()), 0);
  EXPECT_LT(loaded.CompareIndexKeys(idID, a.data(), 0, b.data()), 0);
  EXPECT_EQ(loaded.OpenIndexCount(), 1);
  EXPECT_EQ(EngineErrorCode([&] { loaded.CompareIndexKeys(12345, a.data(), 0, b.data()); }), 11497);
  EXPECT_EQ(EngineErrorCode([&] { loaded.GetIndex(12345); }), 20018);
}

TEST(IndexManager, FailedBuildLeavesNoDefinitionAndNoPages) {
  Owner o;
  for (int32_t i = 0; i < 200; ++i) o.Table.Add(o.Make(i % 150, "row" + std::to_string(i)));
  Manager m(o);
  TQuandraIndexDef byName;
  Def(byName, "BY_NAME", "NAME");
  m.AddIndex(0, byName);
  o.Table.Pages.CommitSessionPages(0);
  const int32_t pages = o.Table.Pages.GetPageCount();

  TQuandraIndexDef dup;
  Def(dup, "BY_ID", "ID", true);  // IDs repeat
  EXPECT_NE(EngineErrorCode([&] { m.AddIndex(0, dup); }), 0);
  o.Table.Pages.CommitSessionPages(0);
  EXPECT_EQ(m.IndexDefs().GetCount(), 1);
  EXPECT_EQ(o.Table.Pages.GetPageCount(), pages);

  // Deleting an index frees its pages too.
  m.DeleteIndex(0, byName.ObjectID());
  o.Table.Pages.CommitSessionPages(0);
  EXPECT_EQ(m.IndexDefs().GetCount(), 0);
  EXPECT_EQ(o.Table.Pages.GetPageCount(), 0);
}

TEST(IndexManager, AFailingIndexPutsTheOthersBack) {
  Owner o;
  Manager m(o);
  TQuandraIndexDef first;
  Def(first, "FIRST", "NAME");
  TQuandraIndexDef second;
  Def(second, "SECOND", "ID");
  m.AddIndex(0, first);
  m.AddIndex(0, second);
  const FakeIndexTable::Row row = o.Make(1, "one");
  const RecordID rid = o.Table.Add(row);
  m.InsertIntoIndexes(TQuandraIndexRow{0, row.data(), nullptr, rid});

  Flaky::failing = "SECOND";
  const FakeIndexTable::Row other = o.Make(2, "two");
  const RecordID rid2 = o.Table.Add(other);
  EXPECT_EQ(EngineErrorCode([&] { m.InsertIntoIndexes(TQuandraIndexRow{0, other.data(), nullptr, rid2}); }), 20099);
  Flaky::failing.clear();
  o.Table.Erase(rid2);
  EXPECT_EQ(Walk(o, m, first.ObjectID()), (std::vector<int32_t>{1}));
  o.Table.Pages.CommitSessionPages(0);
}

TEST(IndexManager, TemporaryIndexesLiveInTheirOwnPagesAndGoFirst) {
  Owner o;
  for (int32_t i = 0; i < 50; ++i) o.Table.Add(o.Make(i, "t" + std::to_string(i)));
  Manager m(o);
  TQuandraIndexDef kept;
  Def(kept, "KEPT", "ID");
  TQuandraIndexDef scratch;
  Def(scratch, "SCRATCH", "NAME", false, true);
  m.AddIndex(0, kept);
  m.AddIndex(0, scratch);
  o.Table.Pages.CommitSessionPages(0);
  EXPECT_GT(m.GetTemporaryPageManager()->GetPageCount(), 0);
  EXPECT_EQ(Walk(o, m, scratch.ObjectID()).size(), 50u);

  // Saved definitions leave the temporary one out.
  TQuandraMemoryStream stream;
  m.SaveToStream(stream);
  stream.SetPosition(0);
  TQuandraIndexDefs readBack;
  readBack.LoadFromStream(stream);
  EXPECT_EQ(readBack.GetCount(), 1);

  m.DropTemporaryIndexes(0);
  EXPECT_EQ(m.IndexDefs().GetCount(), 1);
  EXPECT_EQ(m.GetTemporaryPageManager()->GetPageCount(), 0);
  EXPECT_EQ(Walk(o, m, kept.ObjectID()).size(), 50u);

  // A row that no longer exists is not found in index order either.
  TQuandraRecordFetchRequest r;
  r.IndexID = kept.ObjectID();
  r.ID = RecordID{777, 0};
  r.Direction = TQuandraFetchDirection::Next;
  m.SearchIndex(0, r);
  EXPECT_EQ(r.Result, TQuandraFetchResult::NotFound);
  m.DeleteAllIndexes(0);
  o.Table.Pages.CommitSessionPages(0);
  EXPECT_EQ(o.Table.Pages.GetPageCount(), 0);
}

// Six rows, ids 0-5, named from `first` in steps of `stride`, under one
// committed index by name; Step moves a session one row on from r.
struct ByNameIndex {
  Owner o;
  std::vector<RecordID> rids;
  Manager m;
  int32_t nameID = -1;
  std::vector<uint8_t> buffer;

  ByNameIndex(char first, int stride) : rids(AddRows(o, first, stride)), m(o) {
    TQuandraIndexDef byName;
    Def(byName, "BY_NAME", "NAME");
    nameID = m.AddIndex(0, byName);
    o.Table.Pages.CommitSessionPages(0);
    buffer.resize(static_cast<size_t>(o.Table.RecordSize()));
  }
  static std::vector<RecordID> AddRows(Owner& o, char first, int stride) {
    std::vector<RecordID> rids;
    for (int32_t i = 0; i < 6; ++i) rids.push_back(o.Table.Add(o.Make(i, std::string(1, char(first + stride * i)))));
    return rids;
  }
  // The id of the row reached, -1 when none.
  int32_t Step(int32_t session, TQuandraRecordFetchRequest& r) {
    r.IndexID = nameID;
    r.Buffer = buffer.data();
    r.Direction = TQuandraFetchDirection::Next;
    m.SearchIndex(session, r);
    return r.Result == TQuandraFetchResult::Found ? o.IdOf(r.ID) : -1;
  }
};

// A move from the row reached last uses the cached place, never read again;
// a change to the rows in between must still be seen.
TEST(IndexManager, MoveFromReachedRowSeesChangesMadeSinceByAnySession) {
  ByNameIndex f('a', 1);
  Owner& o = f.o;
  std::vector<RecordID>& rids = f.rids;
  Manager& m = f.m;
  auto step = [&](int32_t session, TQuandraRecordFetchRequest& r) { f.Step(session, r); };
  auto reach = [&](int32_t session, int32_t id) {
    TQuandraRecordFetchRequest r;
    r.AtStart = true;
    for (step(session, r); r.Result == TQuandraFetchResult::Found && o.IdOf(r.ID) != id; step(session, r)) {
    }
    EXPECT_EQ(r.Result, TQuandraFetchResult::Found);
    return r;
  };

  // Session 0 stands on "b"; session 1 renames "b" to "z": the next row from
  // "b" is now none.
  TQuandraRecordFetchRequest r = reach(0, 1);
  reach(1, 3);
  FakeIndexTable::Row renamed = o.Make(1, "z");
  const FakeIndexTable::Row before = o.Table.Get(rids[1]);
  m.UpdateInIndexes(TQuandraIndexRow{1, renamed.data(), before.data(), rids[1]});
  o.Table.Put(rids[1], renamed);
  o.Table.Pages.CommitSessionPages(1);
  step(0, r);
  EXPECT_EQ(r.Result, TQuandraFetchResult::EndReached);

  // Session 0 stands on "c"; the row goes: a move from it finds nothing.
  r = reach(0, 2);
  m.DeleteFromIndexes(1, rids[2]);
  o.Table.Erase(rids[2]);
  o.Table.Pages.CommitSessionPages(1);
  step(0, r);
  EXPECT_EQ(r.Result, TQuandraFetchResult::NotFound);

  // Untouched, the moves go on from the cached place.
  r = reach(0, 3);
  step(0, r);
  ASSERT_EQ(r.Result, TQuandraFetchResult::Found);
  EXPECT_EQ(o.IdOf(r.ID), 4);

  // A move from another row than the one reached last starts from that row.
  reach(0, 5);
  r = TQuandraRecordFetchRequest{};
  r.ID = rids[0];
  step(0, r);
  ASSERT_EQ(r.Result, TQuandraFetchResult::Found);
  EXPECT_EQ(o.IdOf(r.ID), 3);
}

// A scan keeps what it read of a leaf between moves; a change to that leaf
// made since, by another session or by the scanning one, must be seen.
TEST(IndexManager, ScanSeesLeafChangedBetweenTwoMoves) {
  ByNameIndex f('a', 2);
  Owner& o = f.o;
  std::vector<RecordID>& rids = f.rids;
  Manager& m = f.m;
  auto step = [&](int32_t session, TQuandraRecordFetchRequest& r) { return f.Step(session, r); };
  auto add = [&](int32_t session, int32_t id, const std::string& name) {
    const FakeIndexTable::Row row = o.Make(id, name);
    const RecordID rid = o.Table.Add(row);
    m.InsertIntoIndexes(TQuandraIndexRow{session, row.data(), nullptr, rid});
  };

  // Rows "a" "c" "e" "g" "i" "k". Session 0 reads "a" and "c" (one leaf, read
  // twice); session 1 adds "d" and commits: the next row after "c" is "d".
  TQuandraRecordFetchRequest r;
  r.AtStart = true;
  EXPECT_EQ(step(0, r), 0);
  EXPECT_EQ(step(0, r), 1);
  add(1, 10, "d");
  o.Table.Pages.CommitSessionPages(1);
  EXPECT_EQ(step(0, r), 10);
  EXPECT_EQ(step(0, r), 2);

  // The scanning session's own uncommitted add, then its rollback.
  add(0, 11, "f");
  EXPECT_EQ(step(0, r), 11);
  EXPECT_EQ(step(0, r), 3);
  o.Table.Pages.RollbackSessionPages(0);
  r = TQuandraRecordFetchRequest{};
  r.ID = rids[2];
  EXPECT_EQ(step(0, r), 3);
  EXPECT_EQ(step(0, r), 4);
}

}  // namespace
