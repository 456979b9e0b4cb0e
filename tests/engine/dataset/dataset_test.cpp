/*
 * Exercises the dataset and database components over the engine's in-memory storage: engine
 * start-up and shutdown, lookup of sessions and databases by name, how long the temporary memory
 * database lives under KeepConnections, and record navigation, editing, bookmarks and delete
 * vetoes. TestDataSet supplies the cursor each dataset test opens through. The tests share the
 * engine's global session and database lists, so each restores what it changes (KeepConnections,
 * event handlers, a started engine) for the ones after it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "classlib/Text.h"
#include "engine/dataset/QuandraDataSet.h"
#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraException.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using FT = TQuandraFieldType;

// A dataset over an in-memory table of the "MEMORY" database.
class TestDataSet : public TQuandraDataSet {
 public:
  // The column definitions are fixed here so every instance has the id and name columns that
  // AddRows and the tests fill and read by name.
  explicit TestDataSet(std::string table) : table_(std::move(table)) {
    auto& id = defs_.Add();
    id.SetName("id");
    id.SetFieldType(FT::Integer, 0);
    auto& name = defs_.Add();
    name.SetName("name");
    name.SetFieldType(FT::Varchar, 20);
  }
  // The derived destructor body runs while table_ and defs_ are still alive, so the dataset is
  // closed before the definitions its cursor was opened over are destroyed.
  ~TestDataSet() override { CloseOnDestroy(); }
  using TQuandraDataSet::Cursor;

 protected:
  // Returns the cursor the dataset works through: an in-memory local cursor on table_, tied to the
  // handle of the dataset's database and opened over defs_ with the other two arguments null.
  // Database() must therefore resolve when this is called.
  std::unique_ptr<TQuandraCursor> CreateHandle() override {
    auto cursor = std::make_unique<TQuandraLocalCursor>();
    cursor->TableName = table_;
    cursor->InMemory = true;
    cursor->Session = Database()->Handle();
    cursor->OpenTable(&defs_, nullptr, nullptr);
    return cursor;
  }

 private:
  std::string table_;
  TQuandraFieldDefs defs_;
};

// Each row is posted before the next Append, giving ids 1..count and names n1..n<count>. A count
// of 0 adds nothing.
void AddRows(TQuandraDataSet& ds, int count) {
  for (int i = 1; i <= count; ++i) {
    ds.Append();
    ds.FieldByName("id").SetAsInteger(i);
    ds.FieldByName("name").SetAsString("n" + std::to_string(i));
    ds.Post();
  }
}

// Starting the engine registers the MEMORY and temp databases and the Default session. Session
// lookup ignores case and an empty name finds the default session. GetSession of an unknown name
// raises engine error 20002, session names must differ in more than case, and a database created
// without a name gets one beginning with QuandraTableDB_.
TEST(DBComponents, StartUpListsAndDefaultSession) {
  QuandraStartEngine();
  EXPECT_NE(QuandraDatabases().Find("MEMORY"), nullptr);
  EXPECT_NE(QuandraDatabases().Find("temp"), nullptr);
  EXPECT_EQ(QuandraSessions().FindSession("")->SessionName(), "Default");
  EXPECT_EQ(QuandraSessions().FindSession("default"), &QuandraDefaultSession());
  EXPECT_EQ(EngineErrorCode([] { QuandraSessions().GetSession("nope"); }), 20002);
  EXPECT_TRUE(QuandraIsMemoryDatabaseName("memory"));
  TQuandraSession main;
  main.SetSessionName("Main");
  TQuandraSession other;
  EXPECT_THROW(other.SetSessionName("main"), classlib::EDatabaseError);
  TQuandraDatabase db;
  // rfind starting at position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(db.DatabaseName().rfind("QuandraTableDB_", 0), 0u);
}

// FindDatabase matches whole names as the collation does. Case differences, including in the
// multibyte letters, still match; a prefix, a trailing space or a different ASCII spelling does
// not.
TEST(DBComponents, DatabasesAreFoundByNameAsTheCollationComparesThem) {
  TQuandraSession session;
  session.SetSessionName("Names");
  TQuandraDatabase photos(&session);
  photos.SetDatabaseName("Photos2");
  TQuandraDatabase greetings(&session);
  greetings.SetDatabaseName("Gr\xC3\xBC\xC3\x9F" "e");
  const struct {
    const char* name;
    TQuandraDatabase* found;
  } cases[] = {{"Photos2", &photos},
               {"PHOTOS2", &photos},
               {"photos", nullptr},
               {"Photos2 ", nullptr},
               {"GR\xC3\x9C\xC3\x9F" "E", &greetings},
               {"Grusse", nullptr}};
  for (const auto& c : cases) EXPECT_EQ(session.FindDatabase(c.name), c.found) << c.name;
}

// The memory database's name is told without the collation for printable
// ASCII: the answer must be the collation's, either way.
TEST(DBComponents, MemoryDatabaseNameAsTheCollationComparesIt) {
  // Mixes exact and case variants with near misses (surrounding spaces, punctuation, control
  // characters, one letter short or extra, the empty string) and non-ASCII inputs, so the result
  // is compared against AnsiSameText on both sides of the ASCII shortcut.
  const char* names[] = {"MEMORY", "memory", "MeMoRy", "Memory ", " Memory", "Mem-ory", "Memor", "Memoryy", "",
                         "Mem\tory", "Memory\x01", "MEM\xC3\x96RY", "Memory\xE2\x80\x8B", "\xEF\xBC\xAD\x45MORY"};
  for (const char* name : names)
    EXPECT_EQ(QuandraIsMemoryDatabaseName(name), classlib::AnsiSameText(name, "MEMORY")) << name;
  EXPECT_TRUE(QuandraIsMemoryDatabaseName("Memory"));
  EXPECT_FALSE(QuandraIsMemoryDatabaseName("Memory "));
}

// Opening a dataset that names the memory database creates it in the session. After Close it stays
// in the session, still connected, only on the pass where KeepConnections is true.
TEST(DBComponents, TemporaryDatabaseFollowsKeepConnections) {
  TQuandraSession& session = QuandraDefaultSession();
  for (bool keep : {false, true}) {
    session.KeepConnections = keep;
    TestDataSet ds(keep ? "tkeep" : "tfree");
    ds.SetDatabaseName("memory");
    EXPECT_TRUE(ds.InMemory());
    ds.Open();
    ASSERT_NE(session.FindDatabase("MEMORY"), nullptr);
    ds.Close();
    TQuandraDatabase* db = session.FindDatabase("MEMORY");
    EXPECT_EQ(db != nullptr, keep);
    if (db) {
      EXPECT_TRUE(db->Connected());
    }
  }
  session.SetActive(false);  // frees the temporary database kept connected
  EXPECT_EQ(session.FindDatabase("MEMORY"), nullptr);
  // Leaves KeepConnections true for the tests that follow.
  session.KeepConnections = true;
}

// An open empty dataset reports RecNo -1. Bookmarks compare by row order, and comparing with an
// empty bookmark gives -1. A bookmark of a deleted row is no longer valid but still compares
// before the current row. SetRecNo(0) raises 11622.
TEST(DataSet, NavigationEditingAndBookmarks) {
  QuandraDefaultSession().KeepConnections = false;
  TestDataSet ds("nav");
  ds.Open();
  EXPECT_EQ(ds.RecNo(), -1);
  AddRows(ds, 4);
  EXPECT_EQ(ds.RecordCount(), 4);
  ds.First();
  EXPECT_EQ(ds.FieldByName("id").AsInteger(), 1);
  ds.Next();
  EXPECT_EQ(ds.RecNo(), 2);
  auto second = ds.GetBookmark();
  EXPECT_EQ(second.size(), 7u);
  ds.Last();
  EXPECT_EQ(ds.FieldByName("name").AsString(), "n4");
  EXPECT_EQ(ds.CompareBookmarks(second, ds.GetBookmark()), -1);
  EXPECT_EQ(ds.CompareBookmarks(second, {}), -1);
  ds.GotoBookmark(second);
  EXPECT_EQ(ds.FieldByName("id").AsInteger(), 2);
  ds.Edit();
  ds.FieldByName("name").SetAsString("two");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("name").AsString(), "two");
  ds.Delete();
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_FALSE(ds.BookmarkValid(second));
  EXPECT_EQ(ds.CompareBookmarks(second, ds.GetBookmark()), -1);
  EXPECT_EQ(EngineErrorCode([&] { ds.SetRecNo(0); }), 11622);
  ds.Close();
}

// A BeforeDeleteRecord handler that sets abort turns Delete into an EDatabaseError and leaves both
// rows in place. The handler receives the row's two column values. It is cleared before closing so
// it does not stay attached to the database.
TEST(DataSet, RecordEventVetoKeepsTheRow) {
  TestDataSet ds("veto");
  ds.Open();
  AddRows(ds, 2);
  ds.Database()->BeforeDeleteRecord = [](TQuandraDataSet&, const std::string&, TQuandraArrayOfTQuandraVariant& v,
                                         bool& abort) {
    EXPECT_EQ(v.size(), 2u);
    abort = true;
  };
  ds.First();
  EXPECT_THROW(ds.Delete(), classlib::EDatabaseError);
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.Database()->BeforeDeleteRecord = nullptr;
  ds.Close();
}

// The dataset is on the heap so it can be deleted after the engine is shut down. Shutdown
// deactivates it, and restarting brings the MEMORY database back for any later test.
TEST(DBComponents, ShutDownWithATableOpenIsClean) {
  auto* ds = new TestDataSet("open_at_exit");
  ds->Open();
  AddRows(*ds, 1);
  QuandraShutdownEngine();
  EXPECT_FALSE(ds->Active());
  delete ds;
  QuandraStartEngine();
  EXPECT_NE(QuandraDatabases().Find("MEMORY"), nullptr);
}

}  // namespace
