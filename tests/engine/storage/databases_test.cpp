/*
 * Drives the memory database through TableCursor. The ForeignKeyTest fixture builds owners and
 * pets, where pets.owner references owners with ON DELETE CASCADE. Put and Ids write and read
 * rows, and errors are read from LastErrorCode and LastErrorText. Further tests cover table naming
 * across sessions, the object-ID sequence, closing and freeing the database, and process exit with
 * a table still open. Transactions run over TransactionDatabase, which records lock and unlock
 * calls, can refuse one lock mode, and counts page flushes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraTransactions.h"
#include "tests/engine/storage/StubCursor.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/engine/storage/TableCursor.h"

namespace {

using FT = TQuandraFieldType;
using Mode = TQuandraGetRecordMode;
using Result = TQuandraGetRecordResult;

// Size 0 is the default, used for types that take no size.
void AddColumn(TQuandraFieldDefs& defs, const char* name, FT type, int32_t size = 0) {
  auto& def = defs.Add();
  def.SetName(name);
  def.SetFieldType(type, size);
}

// The constraint names its index "pk" as its target, so both must exist before Create resolves the
// primary key.
void AddPrimary(TQuandraIndexDefs& indexes, TQuandraConstraintDefs& constraints, const char* column) {
  auto& index = indexes.Add();
  index.SetName("pk");
  index.SetPrimary(true);
  index.SetUnique(true);
  index.AddColumn(column);
  auto& pk = constraints.AddPrimary();
  pk.SetName(std::string("pk_") + column);
  pk.SetTargetName("pk");
  pk.Columns().Add(column);
}

// owners(id, name) and pets(id, owner -> owners.id ON DELETE CASCADE).
class ForeignKeyTest : public ::testing::Test {
 protected:
  // owners is created first. Creating pets then places the key's partner action in owners'
  // definitions, as the first test checks.
  void SetUp() override {
    db.AddSession(&session);
    {
      TQuandraFieldDefs fields;
      TQuandraIndexDefs indexes;
      TQuandraConstraintDefs constraints;
      AddColumn(fields, "id", FT::Integer);
      AddColumn(fields, "name", FT::Varchar, 10);
      AddPrimary(indexes, constraints, "id");
      owners.Create(fields, indexes, constraints);
    }
    TQuandraFieldDefs fields;
    TQuandraIndexDefs indexes;
    TQuandraConstraintDefs constraints;
    AddColumn(fields, "id", FT::Integer);
    AddColumn(fields, "owner", FT::Integer);
    AddPrimary(indexes, constraints, "id");
    auto& key = constraints.AddForeignKey();
    key.SetName("pets_owner");
    key.SetOtherTableName("owners");
    key.Columns().Add("owner");
    key.SetOnDelete(TQuandraConstraintDefForeignKeyAction::kActionCascade);
    key.SetOnUpdate(TQuandraConstraintDefForeignKeyAction::kActionNone);
    pets.Create(fields, indexes, constraints);
  }

  // Column 1 is left NULL when secondIsNull is set. The variant is cleared before reuse, and a
  // failed post is reported in LastErrorCode, not thrown.
  static void Put(TableCursor& c, int32_t a, int32_t b, bool secondIsNull = false) {
    c.InitRecord(c.RecordBuffer, true);
    TQuandraVariant v;
    v.SetAsInteger(a);
    c.SetFieldValue(0, v, true);
    if (!secondIsNull) {
      v.Clear(TQuandraDataType::Unknown);
      v.SetAsInteger(b);
      c.SetFieldValue(1, v, true);
    }
    c.PostRecord(true);
  }
  // Rewinds, then collects column 0 of every record in cursor order.
  static std::vector<int32_t> Ids(TableCursor& c) {
    std::vector<int32_t> ids;
    c.SetToBegin();
    TQuandraVariant v;
    while (c.GetRecord(Mode::Next) == Result::OK) {
      c.GetFieldValue(0, v, true);
      ids.push_back(v.GetAsInteger());
    }
    return ids;
  }

  TQuandraMemoryDatabaseData db;
  StubSession session;
  TableCursor owners{db, session, "owners"};
  TableCursor pets{db, session, "pets"};
};

// Pets 10, 12, 13 and 14 are stored, and 11 is refused. Deleting owner 1 cascades to pets 10 and
// 13, leaving 12 (NULL owner) and 14 (owner 2).
TEST_F(ForeignKeyTest, ReferencesAreCheckedAndDeletesCascade) {
  // The referenced table holds the key's partner action.
  EXPECT_TRUE(owners.Table()->ConstraintManager()->Definitions().IsReferenced());
  Put(owners, 1, 0);
  Put(owners, 2, 0);
  Put(pets, 10, 1);
  EXPECT_EQ(pets.LastErrorCode, 0) << pets.LastErrorText;
  Put(pets, 11, 3);  // no owner 3
  // A failed post reports -8 as the cursor code, and the native code 11420 appears in the text.
  EXPECT_EQ(pets.LastErrorCode, -8);
  EXPECT_NE(pets.LastErrorText.find("11420"), std::string::npos) << pets.LastErrorText;
  Put(pets, 12, 0, true);  // a NULL key passes
  EXPECT_EQ(pets.LastErrorCode, 0) << pets.LastErrorText;
  Put(pets, 13, 1);
  Put(pets, 14, 2);

  owners.SetToBegin();
  ASSERT_EQ(owners.GetRecord(Mode::Next), Result::OK);  // owner 1
  owners.DeleteRecord();
  ASSERT_EQ(owners.LastErrorCode, 0) << owners.LastErrorText;
  EXPECT_EQ((std::vector<int32_t>{2}), Ids(owners));
  // The cascade changed pets through owners, so this cursor must drop its cached record set before
  // rereading.
  pets.InvalidateRecordSet();
  EXPECT_EQ((std::vector<int32_t>{12, 14}), Ids(pets));
}

TEST_F(ForeignKeyTest, ReferencedTablesAreDroppedOnlyWithCascade) {
  owners.CloseTable();
  pets.CloseTable();
  TQuandraTableData* table = db.FindTableData(&owners);
  // Without cascade, owners cannot be dropped while pets references it (11481).
  EXPECT_EQ(EngineErrorCode([&] { table->DeleteTable(&session, false, false); }), 11481);
  // A column of a foreign key keeps its name.
  TQuandraTableData* child = db.FindTableData(&pets);
  EXPECT_EQ(EngineErrorCode([&] { child->RenameField(&session, "owner", "master"); }), 11488);

  // With cascade, the table goes, and the referencing key is removed from pets as well.
  table->DeleteTable(&session, true, false);
  EXPECT_FALSE(db.TableExists("owners"));
  // The other side's key went with it.
  EXPECT_FALSE(child->ConstraintManager()->Definitions().HasForeignKeys());
  EXPECT_EQ(child->ConstraintManager()->Definitions().FindByName("pets_owner"), nullptr);
}

TEST_F(ForeignKeyTest, AddingAKeyThatExistingRowsBreakChangesNothing) {
  Put(owners, 1, 0);
  // A second child without a key yet.
  TQuandraFieldDefs fields;
  AddColumn(fields, "id", FT::Integer);
  AddColumn(fields, "owner", FT::Integer);
  TableCursor toys(db, session, "toys");
  toys.Create(fields, TQuandraIndexDefs{}, TQuandraConstraintDefs{});
  Put(toys, 1, 1);
  // Owner 7 does not exist, so the key cannot be added while this row is present.
  Put(toys, 2, 7);
  TQuandraConstraintDefForeignKey key;
  key.SetName("toys_owner");
  key.SetOtherTableName("owners");
  key.Columns().Add("owner");
  const int32_t before = owners.Table()->ConstraintManager()->Definitions().GetCount();
  // The failure leaves both sides as they were: toys has no key, and owners has no new partner
  // action.
  EXPECT_EQ(EngineErrorCode([&] { toys.Table()->AddForeignKey(&toys, key); }), 11586);
  EXPECT_FALSE(toys.Table()->ConstraintManager()->Definitions().HasForeignKeys());
  EXPECT_EQ(owners.Table()->ConstraintManager()->Definitions().GetCount(), before);

  toys.SetToBegin();
  toys.GetRecord(Mode::Next);
  // The second record is the one with owner 7; once it is deleted, the same key is accepted and
  // owners gains exactly one partner action.
  toys.GetRecord(Mode::Next);
  toys.DeleteRecord();
  toys.Table()->AddForeignKey(&toys, key);
  EXPECT_TRUE(toys.Table()->ConstraintManager()->Definitions().HasForeignKeys());
  EXPECT_EQ(owners.Table()->ConstraintManager()->Definitions().GetCount(), before + 1);
}

// ---------------------------------------------------------------------------
// Databases

void MakeTable(TableCursor& cursor) {
  TQuandraFieldDefs fields;
  AddColumn(fields, "a", FT::Integer);
  cursor.Create(fields, TQuandraIndexDefs{}, TQuandraConstraintDefs{});
}

// Both sessions get ID 0. Table names match regardless of case, so both cursors share one table,
// and RemoveSession drops only the session it names.
TEST(Databases, TableNamesIgnoreCaseAndSessionsShareIDZero) {
  TQuandraMemoryDatabaseData db;
  StubSession first, second;
  db.AddSession(&first);
  db.AddSession(&second);
  EXPECT_EQ(first.SessionID, 0);
  EXPECT_EQ(second.SessionID, 0);
  TableCursor one(db, first, "Things");
  MakeTable(one);
  TableCursor two(db, second, "THINGS");
  two.OpenTable(nullptr, nullptr, nullptr);
  EXPECT_EQ(one.Table(), two.Table());
  EXPECT_EQ(db.Tables().size(), 1u);
  EXPECT_TRUE(db.TableExists("things"));
  classlib::TStringList names;
  db.GetTableNames(names);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names[0], "THINGS");  // the table takes the name its latest cursor gives
  db.RemoveSession(&second);
  EXPECT_EQ(db.Sessions().size(), 1u);
}

TEST(Databases, ObjectIDsComeFromOneSequence) {
  TQuandraMemoryDatabaseData db;
  const int32_t a = db.NextObjectID();
  EXPECT_EQ(db.NextObjectID(), a + 1);
  // The sequence jumps to 100, so the next ID is 101. A lower raise is ignored, and the ID after
  // INT32_MAX would overflow, so it fails with 30009.
  db.RaiseObjectIDTo(100);
  EXPECT_EQ(db.NextObjectID(), 101);
  db.RaiseObjectIDTo(50);  // never lowered
  EXPECT_EQ(db.NextObjectID(), 102);
  db.RaiseObjectIDTo(INT32_MAX);
  EXPECT_EQ(EngineErrorCode([&] { db.NextObjectID(); }), 30009);
}

TEST(Databases, CloseRefusesOpenTablesAndFreeingDoesNot) {
  StubSession session;
  auto db = std::make_unique<TQuandraMemoryDatabaseData>();
  db->AddSession(&session);
  TableCursor open(*db, session, "open");
  MakeTable(open);
  TableCursor closed(*db, session, "closed");
  MakeTable(closed);
  closed.CloseTable();
  // One open table makes Close fail with 20017 and leave the tables in place.
  EXPECT_EQ(EngineErrorCode([&] { db->Close(); }), 20017);
  EXPECT_TRUE(db->TableExists("open"));
  // Freed with a cursor still open: the cursor learns that its table is gone.
  db.reset();
  EXPECT_EQ(open.Table(), nullptr);
  EXPECT_FALSE(open.IsOpen);
}

TEST(Databases, ProcessExitWithATableOpenIsClean) {
  // Runs in a child process. The cursor is held in a static that is destroyed during std::exit
  // while its table is still open, and exit code 0 requires the post to have succeeded and the
  // exit to complete without a crash.
  EXPECT_EXIT(
      {
        static StubSession session;
        TQuandraDatabaseData* db = QuandraDatabases().Add(std::make_unique<TQuandraMemoryDatabaseData>());
        db->AddSession(&session);
        static TableCursor* cursor = new TableCursor(*db, session, "left_open");
        static std::unique_ptr<TableCursor> owner(cursor);
        MakeTable(*cursor);
        cursor->InitRecord(cursor->RecordBuffer, false);
        cursor->PostRecord(true);
        std::exit(cursor->LastErrorCode == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Transactions

class CountingPages : public TQuandraMemoryPageManager {
 public:
  // Counts Flush calls.
  void Flush() override { ++Flushes; }
  int Flushes = 0;
};

// Held is returned as the session's table locks. Each LockTable call is recorded as "NAME:mode"
// and is refused only for RefusedMode, where -1 refuses none.
class TransactionDatabase : public TQuandraMemoryDatabaseData {
 public:
  TQuandraPageManager* GetPageManager() override { return &Pages; }
  void GetSessionTableLocks(TQuandraBaseSession*, std::vector<TQuandraTableLockRecord>& list) override {
    list = Held;
  }
  bool LockTable(const std::string& name, TQuandraBaseSession*, TQuandraTableLockState&, int32_t mode) override {
    Calls.push_back(name + ":" + std::to_string(mode));
    return mode != RefusedMode;
  }
  bool UnlockTable(const std::string& name, TQuandraBaseSession*, TQuandraTableLockState&) override {
    Calls.push_back(name + ":unlock");
    return true;
  }

  CountingPages Pages;
  std::vector<TQuandraTableLockRecord> Held;
  std::vector<std::string> Calls;
  int32_t RefusedMode = -1;
};

// Counts the transaction notifications each open cursor receives.
class NotifiedCursor : public TableCursor {
 public:
  using TableCursor::TableCursor;
  void TransactionStarted() override { ++Started; }
  void TransactionRolledBack() override { ++RolledBack; }
  int Started = 0;
  int RolledBack = 0;
};

TEST(Transactions, StartWithoutTableLocksLocksNothing) {
  TransactionDatabase db;
  StubSession session;
  session.SessionID = 7;
  NotifiedCursor cursor(db, session, "t");
  MakeTable(cursor);
  // No held locks means no lock calls. The cursor on table t is told once when the transaction
  // starts and once on Rollback, and Close after Rollback raises nothing.
  TQuandraTransaction transaction(&session, &db);
  EXPECT_TRUE(db.Calls.empty());
  EXPECT_EQ(cursor.Started, 1);
  transaction.Rollback();
  EXPECT_EQ(cursor.RolledBack, 1);
  transaction.Close();
}

TEST(Transactions, HeldLocksAreTakenOverOrRefuseTheStart) {
  TransactionDatabase db;
  StubSession session;
  TQuandraTableLockRecord shared{"a", {}};
  TQuandraTableLockRecord exclusive{"b", {}};
  // Lock records differ only in their counters. The calls that follow show that names are taken
  // over upper-cased, one lock call for each mode the counters require.
  exclusive.State.Counters[0] = 1;
  db.Held = {shared, exclusive};
  {
    TQuandraTransaction transaction(&session, &db);
    EXPECT_EQ((std::vector<std::string>{"A:0", "A:1", "B:5"}), db.Calls);
    transaction.Commit(false);
    EXPECT_EQ((std::vector<std::string>{"A:0", "A:1", "B:5", "A:unlock", "B:unlock"}), db.Calls);
  }
  TQuandraTableLockRecord blocking{"c", {}};
  // A record with Counters[3] set makes the transaction refuse to start with 10824.
  blocking.State.Counters[3] = 1;
  db.Held = {blocking};
  EXPECT_EQ(EngineErrorCode([&] { TQuandraTransaction t(&session, &db); }), 10824);
}

TEST(Transactions, CommitFlushesAfterCommittingThePages) {
  TransactionDatabase db;
  StubSession session;
  session.SessionID = 3;
  TQuandraTransaction transaction(&session, &db);
  // The page belongs to session 3 until commit. Commit(true) moves it into the shared pages (count
  // 1), clears the session's objects and flushes once.
  TQuandraPage* page = db.Pages.AddPage(3);
  db.Pages.ReleasePage(page);
  EXPECT_GT(db.Pages.SessionPageObjects(3), 0);
  transaction.Commit(true);
  EXPECT_EQ(db.Pages.SessionPageObjects(3), 0);
  EXPECT_EQ(db.Pages.GetPageCount(), 1);
  EXPECT_EQ(db.Pages.Flushes, 1);
  EXPECT_TRUE(transaction.Finished());
}

TEST(Transactions, ARefusedCommitLockRollsBackFirst) {
  TransactionDatabase db;
  StubSession session;
  TQuandraTableLockRecord modified{"m", {}};
  db.Held = {modified};
  TQuandraTransaction transaction(&session, &db);
  // The session changed the table under a lock that commit must take again.
  const_cast<TQuandraTableLockRecord&>(transaction.Locks()[0]).State.Counters[3] = 1;
  TQuandraPage* page = db.Pages.AddPage(session.SessionID);
  db.Pages.ReleasePage(page);
  db.RefusedMode = 3;
  // The refused lock fails the commit with 10826, but the transaction still finishes: the
  // session's pages are discarded and nothing is flushed.
  EXPECT_EQ(EngineErrorCode([&] { transaction.Commit(false); }), 10826);
  EXPECT_TRUE(transaction.Finished());
  EXPECT_EQ(db.Pages.SessionPageObjects(session.SessionID), 0);
  EXPECT_EQ(db.Pages.Flushes, 0);
}

TEST(Transactions, AnUnfinishedTransactionIsReportedByCloseNotByItsDestructor) {
  TransactionDatabase db;
  StubSession session;
  auto transaction = std::make_unique<TQuandraTransaction>(&session, &db);
  TQuandraPage* page = db.Pages.AddPage(session.SessionID);
  db.Pages.ReleasePage(page);
  // Close on a transaction with uncommitted pages fails with 10819, and the destructor then rolls
  // back without raising.
  EXPECT_EQ(EngineErrorCode([&] { transaction->Close(); }), 10819);
  transaction.reset();  // rolls back, raises nothing
  EXPECT_EQ(db.Pages.SessionPageObjects(session.SessionID), 0);
}

}  // namespace
