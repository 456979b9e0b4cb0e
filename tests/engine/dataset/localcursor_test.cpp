/*
 * Exercises the local cursor against the in-memory "MEMORY" database: navigation, posting and its
 * result codes, ranges, key search, filters, Locate, blob streams, shared table definitions, table
 * operations, script output and stream save and load. MemoryDatabase makes sure the database is
 * registered, a session connects to it by name, and the Cursor wrapper opens a TQuandraLocalCursor
 * with its own record buffer so that rows can be built, posted and read back by column number.
 * LocalCursorTest starts every test from the same five-row "people" table, built from
 * PeopleSchema. LocalCursorSearchTest fills a forty-row "grid" table and checks each visible set
 * or found row against a plain C++ reading of a copy of those rows. Tables are dropped in TearDown
 * only after the cursors that opened them are gone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/dataset/QuandraLocalSession.h"
#include "engine/sql/expressions/QuandraExpressions.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

namespace {

using FT = TQuandraFieldType;
// Column numbers in the order PeopleSchema adds them (id 0, city 1, name 2, pic 3); the cursor's
// field get and set calls take these positions, not names.
enum { kId, kCity, kName, kPic };

// Turns a thrown EQuandraException into its native error code and a normal return into 0, so a
// test can pin the exact code; any other exception type still escapes into the test.
int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuandraException& e) {
    return e.NativeError();
  }
  return 0;
}

// The process-wide "MEMORY" database for the tests of this file.
struct MemoryDatabase {
  // Reuses a "MEMORY" database that is already registered, and adds one only when none is found;
  // owned records which case happened.
  MemoryDatabase() {
    db = QuandraDatabases().Find("MEMORY");
    if (!db) {
      db = QuandraDatabases().Add(std::make_unique<TQuandraMemoryDatabaseData>());
      owned = true;
    }
  }
  // Only a database this object added is removed, so one found already registered stays for
  // whoever registered it.
  ~MemoryDatabase() {
    if (owned) QuandraDatabases().Remove(db);
  }
  TQuandraDatabaseData* db = nullptr;
  bool owned = false;
};

// Wraps one cursor together with the buffers it needs; Open must run before Set, Int, Text, Insert
// or First, since they all act on the record buffer that Open installs.
class Cursor {
 public:
  // Only names the session and table; nothing is opened here, so create, delete, rename, empty,
  // repair, save and load can all run through a Cursor that was never opened.
  Cursor(TQuandraBaseSession& session, const std::string& table) {
    c.Session = &session;
    c.InMemory = true;
    c.TableName = table;
  }
  // The table is closed before the buffers are freed; each buffer is freed only if it was
  // allocated, so a Cursor that was never opened can still be destroyed.
  ~Cursor() {
    c.CloseTable();
    if (buffer) MemoryManager().FreeAndNil(buffer);
    if (key) MemoryManager().FreeAndNil(key);
  }
  // The record buffer is allocated after the field definitions are read, then becomes the cursor's
  // current record and is initialised as an empty, non-insert record.
  void Open() {
    c.OpenTable(nullptr, nullptr, nullptr);
    c.InitFieldDefs();
    buffer = c.AllocRecordBuffer();
    c.RecordBuffer = buffer;
    c.InitRecord(buffer, false);
  }
  // Writes text into the given column of the cursor's current record; nothing is stored until
  // PostRecord.
  void Set(int32_t column, const std::string& text) {
    TQuandraVariant v;
    v.SetAsString(text);
    c.SetFieldValue(column, v, true);
  }
  void SetInt(int32_t column, int32_t n) {
    TQuandraVariant v;
    v.SetAsInteger(n);
    c.SetFieldValue(column, v, true);
  }
  // A NULL value reads as -1, which the tests also use as their "not found" mark, so a stored -1
  // could not be told from NULL.
  int32_t Int(int32_t column) {
    TQuandraVariant v;
    c.GetFieldValue(column, v, true);
    return v.IsNull() ? -1 : v.GetAsInteger();
  }
  // NULL reads as the marker text "<null>" instead of an empty string, so an empty value and a
  // missing one stay apart.
  std::string Text(int32_t column) {
    TQuandraVariant v;
    c.GetFieldValue(column, v, true);
    return v.IsNull() ? "<null>" : v.GetAsString();
  }
  // Starts a fresh insert record, so no values are left over from the previous row. An empty city
  // or name is left NULL, which is how tests break the NOT NULL rule on name. The error code of
  // the post is returned: 0 on success, and -8 when the rule is broken, as
  // EditPostCancelDeleteResultCodes shows.
  int32_t Insert(int32_t id, const std::string& city, const std::string& name) {
    c.InitRecord(buffer, true);
    SetInt(kId, id);
    if (!city.empty()) Set(kCity, city);
    if (!name.empty()) Set(kName, name);
    c.PostRecord(true);
    return c.LastErrorCode;
  }
  // SetToBegin places the cursor before the first visible row; one Next then lands on that row and
  // loads it into the record buffer.
  void First() {
    c.SetToBegin();
    c.GetRecord(TQuandraGetRecordMode::Next);
  }
  // The key buffer is allocated on the first call and reused after that, and it is cleared every
  // time; the destructor frees it.
  uint8_t* NewKey() {
    if (!key) key = c.AllocKeyBuffer();
    c.ClearRecordBuffer(key);
    return key;
  }

  // Left public so the tests can reach cursor members and flags directly.
  TQuandraLocalCursor c;
  uint8_t* buffer = nullptr;
  uint8_t* key = nullptr;
};

// picNotNull adds a second NOT NULL rule on the blob column; only the "pictures" table uses it.
void PeopleSchema(TQuandraFieldDefs& fields, TQuandraIndexDefs& indexes, TQuandraConstraintDefs& constraints,
                  bool picNotNull) {
  // Sizes apply only to the Varchar columns; 0 is passed for the others.
  const struct {
    const char* name;
    FT type;
    int32_t size;
  } columns[] = {{"id", FT::Integer, 0}, {"city", FT::Varchar, 20}, {"name", FT::Varchar, 20}, {"pic", FT::BLOB, 0}};
  for (const auto& col : columns) {
    auto& d = fields.Add();
    d.SetName(col.name);
    d.SetFieldType(col.type, col.size);
  }
  // The only secondary index: it is not unique and compares city first, then name.
  auto& byCity = indexes.Add();
  byCity.SetName("bycity");
  byCity.AddColumn("city");
  byCity.AddColumn("name");
  // Name is always NOT NULL; inserts in the tests leave it NULL whenever they pass an empty name.
  constraints.AddNotNull().SetTargetName("name");
  if (picNotNull) constraints.AddNotNull().SetTargetName("pic");
}

// Every test starts with five rows in record order 1 to 5 and the fixture's cursor open on
// "people".
class LocalCursorTest : public ::testing::Test {
 protected:
  // The ASSERT inside the loop stops SetUp at the first refused row and reports the cursor's own
  // error text.
  void SetUp() override {
    session.DatabaseName = "MEMORY";
    session.SetConnected(true);
    Create("people", false);
    people = std::make_unique<Cursor>(session, "people");
    people->Open();
    const struct {
      int32_t id;
      const char* city;
      const char* name;
    } rows[] = {{1, "Berlin", "Anna"}, {2, "Berlin", "Carl"}, {3, "Oslo", "Bo"}, {4, "Paris", "Dan"}, {5, "Oslo", "Eva"}};
    for (const auto& r : rows) ASSERT_EQ(people->Insert(r.id, r.city, r.name), 0) << people->c.LastErrorText;
  }
  // The fixture's cursor is released first so that "people" is no longer open when it is dropped.
  // Both table names are tried and any exception is swallowed, since "pictures" exists in only one
  // test and some tests may already have deleted "people".
  void TearDown() override {
    people.reset();
    for (const char* t : {"people", "pictures"}) {
      Cursor drop(session, t);
      try {
        drop.c.DeleteTable(false);
      } catch (...) {
      }
    }
  }
  // The definitions live only for this call; the table is created through a cursor that is never
  // opened and is closed again when the maker goes out of scope.
  void Create(const std::string& name, bool picNotNull) {
    TQuandraFieldDefs f;
    TQuandraIndexDefs i;
    TQuandraConstraintDefs k;
    PeopleSchema(f, i, k, picNotNull);
    Cursor maker(session, name);
    maker.c.CreateTable(f, i, k);
  }
  // Ids of the visible rows in cursor order.
  std::string Ids(Cursor& cur) {
    // Ids are one digit each, so the joined string is unambiguous for ids 1 to 9.
    std::string out;
    cur.c.SetToBegin();
    while (cur.c.GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK)
      out += std::to_string(cur.Int(kId));
    return out;
  }

  // Members are destroyed in reverse order, so the database outlives the session and cursor that
  // use it.
  MemoryDatabase memory;
  TQuandraLocalSession session;
  std::unique_ptr<Cursor> people;
};

// Covers how a session finds its database by name, which session id it gets, and which native
// codes the transaction calls raise.
TEST(LocalSessionTest, DatabaseMatchingSessionIdsAndTransactions) {
  MemoryDatabase memory;
  TQuandraLocalSession exact;
  exact.DatabaseName = "MEMORY";
  exact.SetConnected(true);
  EXPECT_TRUE(exact.IsConnected());
  // A session connected only through DatabaseName keeps session id 0.
  EXPECT_EQ(exact.SessionID, 0);
  // Each transaction call on this session raises; the test pins the native code each one gives
  // without depending on its meaning.
  EXPECT_EQ(CodeOf([&] { exact.StartTransaction(); }), 10831);
  EXPECT_EQ(CodeOf([&] { exact.Commit(false); }), 10816);
  EXPECT_EQ(CodeOf([&] { exact.Rollback(); }), 10818);
  EXPECT_EQ(CodeOf([&] { exact.CreateDatabase(); }), 20092);
  exact.SetConnected(false);
  EXPECT_FALSE(exact.IsConnected());
  // After disconnecting, Commit raises a different code from the one it raised while connected.
  EXPECT_EQ(CodeOf([&] { exact.Commit(false); }), 10815);

  // Only the exact name picks the in-memory database; others go by file name.
  TQuandraLocalSession lower;
  // The lower-case name does not select the in-memory database, so the file name is used;
  // "nowhere.db" fails to connect and the session stays disconnected.
  lower.DatabaseName = "memory";
  lower.DatabaseFileName = "nowhere.db";
  EXPECT_EQ(CodeOf([&] { lower.SetConnected(true); }), 20093);
  EXPECT_FALSE(lower.IsConnected());
  // With the file name "Memory" the session ends up on the very same database object the fixture
  // holds.
  lower.DatabaseFileName = "Memory";
  lower.SetConnected(true);
  EXPECT_EQ(lower.Database, memory.db);

  // Listing tables registers the session, so its ID is the database's.
  TQuandraLocalSession lister;
  // This session is never connected explicitly; the TableExists call alone puts it in the
  // database's session list.
  lister.DatabaseName = "MEMORY";
  lister.ConnectParams.Password = "secret";
  EXPECT_FALSE(lister.TableExists("nothing"));
  EXPECT_EQ(lister.SessionID, 0);
  // A reference to the live list, so the second search sees that disconnecting took the session
  // out of it.
  const auto& sessions = memory.db->Sessions();
  EXPECT_NE(std::find(sessions.begin(), sessions.end(), &lister), sessions.end());
  lister.SetConnected(false);
  EXPECT_EQ(std::find(sessions.begin(), sessions.end(), &lister), sessions.end());
}

// Walks off both ends of the five rows and back, and checks record numbers.
TEST_F(LocalCursorTest, NavigationAtBothEnds) {
  TQuandraLocalCursor& c = people->c;
  struct Step {
    TQuandraGetRecordMode mode;
    TQuandraGetRecordResult result;
    int32_t id;  // -1: not checked
  };
  // From the position before the first row, Prior reports BOF at once, and a Next after any BOF
  // returns row 1 again.
  c.SetToBegin();
  const Step forward[] = {{TQuandraGetRecordMode::Prior, TQuandraGetRecordResult::BOF, -1},
                          {TQuandraGetRecordMode::Next, TQuandraGetRecordResult::OK, 1},
                          {TQuandraGetRecordMode::Next, TQuandraGetRecordResult::OK, 2},
                          {TQuandraGetRecordMode::Prior, TQuandraGetRecordResult::OK, 1},
                          {TQuandraGetRecordMode::Prior, TQuandraGetRecordResult::BOF, -1},
                          {TQuandraGetRecordMode::Next, TQuandraGetRecordResult::OK, 1}};
  for (const auto& s : forward) {
    EXPECT_EQ(c.GetRecord(s.mode), s.result);
    if (s.id >= 0) {
      EXPECT_EQ(people->Int(kId), s.id);
    }
  }
  // After the last step the cursor stands on row 1, so neither end flag is set.
  EXPECT_TRUE(!c.BOF && !c.EOF_);
  // From the end position, Next reports EOF_ and Prior gives the last row, 5.
  c.SetToEnd();
  const Step backward[] = {{TQuandraGetRecordMode::Next, TQuandraGetRecordResult::EOF_, -1},
                           {TQuandraGetRecordMode::Prior, TQuandraGetRecordResult::OK, 5},
                           {TQuandraGetRecordMode::Next, TQuandraGetRecordResult::EOF_, -1}};
  for (const auto& s : backward) {
    EXPECT_EQ(c.GetRecord(s.mode), s.result);
    if (s.id >= 0) {
      EXPECT_EQ(people->Int(kId), s.id);
    }
  }
  EXPECT_TRUE(c.EOF_);
  // The record count does not depend on the position, even with EOF_ set.
  EXPECT_EQ(c.GetRecordCount(), 5);
  // Record numbers count from 1; with no index the order is insert order, so record 3 is id 3.
  c.SetRecNo(3);
  EXPECT_EQ(c.GetRecord(TQuandraGetRecordMode::Current), TQuandraGetRecordResult::OK);
  EXPECT_EQ(people->Int(kId), 3);
  EXPECT_EQ(c.GetRecNo(), 3);
}

// Posting, cancelling and deleting report through LastErrorCode and LastErrorText instead of
// raising.
TEST_F(LocalCursorTest, EditPostCancelDeleteResultCodes) {
  TQuandraLocalCursor& c = people->c;
  // Insert refused by the NOT NULL on name: -8 with the check's message, no row.
  EXPECT_EQ(people->Insert(6, "Rome", ""), -8);
  EXPECT_FALSE(c.LastErrorText.empty());
  EXPECT_EQ(c.GetRecordCount(), 5);

  EXPECT_EQ(people->Insert(6, "Rome", "Fay"), 0);
  EXPECT_TRUE(c.LastErrorText.empty());
  // The buffer just posted is marked as inserted.
  EXPECT_EQ(c.GetRecordState(c.RecordBuffer), TQuandraCursor::kStateInserted);
  EXPECT_EQ(c.GetRecordCount(), 6);

  // Update of the current row, then an update that breaks NOT NULL.
  people->First();
  // Edits the current row (id 1, loaded by First), then reads it back through a fresh First.
  c.BeginEdit();
  EXPECT_EQ(c.LastErrorCode, 0);
  people->Set(kName, "Ann");
  c.PostRecord(false);
  EXPECT_EQ(c.LastErrorCode, 0);
  people->First();
  EXPECT_EQ(people->Text(kName), "Ann");
  // Posting NULL into name is refused with -8; CancelRecord then resets the code to 0, and the
  // stored row still reads "Ann".
  TQuandraVariant null;
  null.SetNull();
  c.SetFieldValue(kName, null, true);
  c.PostRecord(false);
  EXPECT_EQ(c.LastErrorCode, -8);
  c.CancelRecord(false);
  EXPECT_EQ(c.LastErrorCode, 0);
  people->First();
  EXPECT_EQ(people->Text(kName), "Ann");

  // Deletes row 1, the current row, which leaves ids 2 to 6.
  c.DeleteRecord();
  EXPECT_EQ(c.LastErrorCode, 0);
  EXPECT_EQ(Ids(*people), "23456");

  // A cursor on a temporary table refuses edit, delete and cancel by code.
  c.Temporary = true;
  const struct {
    std::function<void()> op;
    int32_t code;
  } refused[] = {{[&] { c.BeginEdit(); }, -9}, {[&] { c.DeleteRecord(); }, -10}, {[&] { c.CancelRecord(false); }, -11}};
  for (const auto& r : refused) {
    r.op();
    EXPECT_EQ(c.LastErrorCode, r.code);
  }
  c.Temporary = false;
  // The count is still 5, so the refused delete removed nothing.
  EXPECT_EQ(c.GetRecordCount(), 5);
}

// Ranges and GotoKey over the two-column bycity index, including keys shorter than the index.
TEST_F(LocalCursorTest, RangesAndKeySearchOnCompoundIndex) {
  TQuandraLocalCursor& c = people->c;
  c.SetIndexName("bycity");
  // SetIndexName has found the index; -1 would mean the cursor is left without one.
  ASSERT_NE(c.CurrentIndexID, -1);
  EXPECT_EQ(Ids(*people), "12354");  // Berlin Anna, Berlin Carl, Oslo Bo, Oslo Eva, Paris Dan

  // Key buffers come from the cursor and are freed through MemoryManager at the end of the test.
  uint8_t* start = c.AllocKeyBuffer();
  uint8_t* end = c.AllocKeyBuffer();
  // Clears the buffer and then fills city, and name only when it is given; key buffers are
  // addressed by the same column numbers as records.
  auto key = [&](uint8_t* buffer, const char* city, const char* name) {
    c.ClearRecordBuffer(buffer);
    TQuandraVariant v;
    v.SetAsString(city);
    c.SetFieldValue(kCity, v, true, buffer);
    if (name) {
      v.SetAsString(name);
      c.SetFieldValue(kName, v, true, buffer);
    }
  };
  // The counts give how many leading index columns each bound compares. For example, Berlin..Oslo
  // on city alone gives 1,2,3,5; an exclusive start drops the Berlin rows (35), and an exclusive
  // end drops the Oslo rows (12). A start of (Berlin, Bz) on two columns drops Anna, because Anna
  // sorts before Bz, and keeps Carl; an exclusive (Oslo, Bo) start with an exclusive Paris end
  // leaves only Eva.
  const struct {
    const char* startCity;
    const char* startName;
    int32_t startCount;
    bool startExclusive;
    const char* endCity;
    int32_t endCount;
    bool endExclusive;
    const char* ids;
  } ranges[] = {
      {"Berlin", nullptr, 1, false, "Oslo", 1, false, "1235"},
      {"Berlin", nullptr, 1, true, "Oslo", 1, false, "35"},
      {"Berlin", nullptr, 1, false, "Oslo", 1, true, "12"},
      {"Berlin", "Bz", 2, false, "Paris", 1, false, "2354"},
      {"Oslo", "Bo", 2, true, "Paris", 1, true, "5"},
  };
  for (const auto& r : ranges) {
    key(start, r.startCity, r.startName);
    key(end, r.endCity, nullptr);
    // Each ApplyRange stands on its own: the expected ids show that no earlier range is still in
    // force.
    c.ApplyRange(start, end, r.startCount, r.endCount, r.startExclusive, r.endExclusive);
    EXPECT_EQ(Ids(*people), r.ids) << r.startCity << " " << (r.startName ? r.startName : "");
    // The record count is the number of rows inside the range, one character of ids per row.
    EXPECT_EQ(c.GetRecordCount(), static_cast<int64_t>(std::strlen(r.ids)));
  }
  c.CancelRange();
  EXPECT_EQ(Ids(*people), "12354");

  // The key buffer belongs to the wrapper, which frees it; the cursor's pointer to it is cleared
  // again once the searches are done.
  c.KeyBuffer = people->NewKey();
  // Traced from Anna: (Oslo, Eva) finds 5; Oslo alone finds the first Oslo row in index order, Bo
  // (3); (Oslo, Zed) Equal misses and the cursor stays on 1; GreaterOrEqual finds the next key,
  // Paris Dan (4); Greater than (Berlin, Carl) gives Oslo Bo (3).
  const struct {
    const char* city;
    const char* name;
    int32_t count;
    TQuandraScanKind kind;
    int32_t id;  // -1: not found
  } keys[] = {{"Oslo", "Eva", 2, TQuandraScanKind::Equal, 5},
              {"Oslo", nullptr, 1, TQuandraScanKind::Equal, 3},
              {"Oslo", "Zed", 2, TQuandraScanKind::Equal, -1},
              {"Oslo", "Zed", 2, TQuandraScanKind::GreaterOrEqual, 4},
              {"Berlin", "Carl", 2, TQuandraScanKind::Greater, 3}};
  for (const auto& k : keys) {
    // Every search starts on Anna, so a miss shows up as the cursor still on id 1.
    people->First();  // on Anna
    key(c.KeyBuffer, k.city, k.name);
    // The key's column count; 0 would mean every column of the index.
    c.SearchKeyFieldCount = k.count;
    // GotoKey reads the key from KeyBuffer and compares SearchKeyFieldCount columns of it; the
    // count is set back to 0 so that later calls use the whole key.
    const bool found = c.GotoKey(k.kind);
    c.SearchKeyFieldCount = 0;
    EXPECT_EQ(found, k.id >= 0) << k.city;
    EXPECT_EQ(people->Int(kId), k.id >= 0 ? k.id : 1) << k.city;
  }
  c.KeyBuffer = nullptr;
  MemoryManager().FreeAndNil(start);
  MemoryManager().FreeAndNil(end);
}

// Text filters, the dataset's filter callback, Locate under a filter, and an outside filter
// expression.
TEST_F(LocalCursorTest, FiltersAndLocate) {
  TQuandraLocalCursor& c = people->c;
  // Only Oslo rows remain visible: ids 3 and 5.
  c.SetFilter("city = 'Oslo'", false, false);
  EXPECT_EQ(Ids(*people), "35");
  // A filter that does not parse raises and leaves the old one in force.
  EXPECT_NE(CodeOf([&] { c.SetFilter("city = = 'Paris'", false, false); }), 0);
  EXPECT_EQ(Ids(*people), "35");
  EXPECT_EQ(c.GetRecordCount(), 2);

  // The dataset's own callback still applies on top of the text filter.
  c.FilterRecordCallback = [&](const uint8_t*) { return true; };
  EXPECT_EQ(Ids(*people), "35");
  c.FilterRecordCallback = nullptr;

  // Locate looks only at visible rows; a miss leaves the cursor in place.
  people->First();
  // First lands on 3, the first Oslo row; Eva is found at 5. Dan lives in Paris, outside the
  // filter, so the second Locate misses and the cursor stays on 5.
  EXPECT_TRUE(c.Locate("name", {classlib::Variant(std::string("Eva"))}, false, false));
  EXPECT_EQ(people->Int(kId), 5);
  EXPECT_FALSE(c.Locate("name", {classlib::Variant(std::string("Dan"))}, false, false));
  EXPECT_EQ(people->Int(kId), 5);

  // Cancelling drops only the text filter: an outside filter expression (a
  // live query's WHERE) stays in force.
  auto outside = std::make_unique<TQuandraExpression>();
  // Parsed against the cursor's own expression cursor, then moved in, so the cursor owns the
  // expression from here on.
  outside->ParseFilter(&c.ExprCursor(), "id > 3", false, false);
  c.SetFilterExpression(std::move(outside));
  // The visible set is rebuilt so that the new expression takes part: Oslo and id > 3 leaves only
  // 5.
  c.InvalidateRecordSet();
  EXPECT_EQ(Ids(*people), "5");
  // Without the text filter only id > 3 is left, which gives 4 and 5.
  c.CancelFilter();
  EXPECT_EQ(Ids(*people), "45");
  // Both filters are now removed, so all five rows are visible again.
  c.SetFilterExpression(nullptr);
  c.CancelFilter();
  EXPECT_EQ(Ids(*people), "12345");
  // Field names are separated by ';' and matched to the values in order; with case-insensitive
  // matching "paris"/"DAN" finds row 4.
  EXPECT_TRUE(c.Locate("city;name", {classlib::Variant(std::string("paris")), classlib::Variant(std::string("DAN"))},
                       true, false));
  EXPECT_EQ(people->Int(kId), 4);
  // Two field names with only one value raise; the test pins that native code.
  EXPECT_EQ(CodeOf([&] { c.Locate("city;name", {classlib::Variant(std::string("Oslo"))}, false, false); }), 30112);
}

// A row edited out of the filter leaves the visible set; the cursor goes on to
// the row after it, or the one before when it was the last, and moves from there.
TEST_F(LocalCursorTest, RowEditedOutOfTheFilterMovesTheCursorOn) {
  // When a filtered row is edited so that it no longer passes, the cursor moves to a neighbouring
  // visible row.
  TQuandraLocalCursor& c = people->c;
  auto moveTo = [&](int32_t id) {
    people->First();
    while (people->Int(kId) != id) ASSERT_EQ(c.GetRecord(TQuandraGetRecordMode::Next), TQuandraGetRecordResult::OK);
  };
  // Moving the row to Rome puts it outside the filter set below.
  auto moveAway = [&](int32_t id) {
    moveTo(id);
    c.BeginEdit();
    people->Set(kCity, "Rome");
    c.PostRecord(false);
    ASSERT_EQ(c.LastErrorCode, 0) << c.LastErrorText;
  };
  c.SetFilter("city <> 'Rome'", false, false);
  EXPECT_EQ(Ids(*people), "12345");
  // Traced: editing 3 moves the cursor to 4, and Next reaches 5. Editing 5, the last visible row,
  // moves it back to 4, and Next finds the end. Editing 2 moves it to 4, because 3 has already
  // left the view, and Prior reaches 1.
  const struct {
    int32_t edited;
    int32_t current;  // the row the cursor stands on after the post
    TQuandraGetRecordMode then;
    int32_t reached;  // -1: the end of the view
    const char* visible;
  } cases[] = {
      {3, 4, TQuandraGetRecordMode::Next, 5, "1245"},
      {5, 4, TQuandraGetRecordMode::Next, -1, "124"},
      {2, 4, TQuandraGetRecordMode::Prior, 1, "14"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.edited);
    moveAway(k.edited);
    // After each post the cursor stands on a row, not at either end.
    EXPECT_FALSE(c.BOF || c.EOF_);
    ASSERT_EQ(c.GetRecord(TQuandraGetRecordMode::Current), TQuandraGetRecordResult::OK);
    EXPECT_EQ(people->Int(kId), k.current);
    if (k.reached < 0) {
      EXPECT_EQ(c.GetRecord(k.then), TQuandraGetRecordResult::EOF_);
    } else {
      ASSERT_EQ(c.GetRecord(k.then), TQuandraGetRecordResult::OK);
      EXPECT_EQ(people->Int(kId), k.reached);
    }
    EXPECT_EQ(Ids(*people), k.visible);
  }
  // The last visible rows leave: the view is empty and the cursor at its start.
  moveAway(1);
  moveAway(4);
  EXPECT_TRUE(c.BOF);
  EXPECT_EQ(c.GetRecord(TQuandraGetRecordMode::Next), TQuandraGetRecordResult::EOF_);
  EXPECT_EQ(c.GetRecordCount(), 0);
}

// With an index, the visible set keeps the index's order: an inserted row
// takes its place in it, and so does an edited row whose key changed.
TEST_F(LocalCursorTest, FilteredSetKeepsIndexOrderThroughInsertsAndEdits) {
  // An indexed, filtered view placed in order step by step, then compared with a view rebuilt from
  // scratch.
  TQuandraLocalCursor& c = people->c;
  c.SetIndexName("bycity");
  c.SetFilter("city <> 'Rome'", false, false);
  EXPECT_EQ(Ids(*people), "12354");
  // Traced in bycity order: Athens Zed goes first; Oslo Cid falls between Bo and Eva; Rome stays
  // hidden; Zagreb goes last. Row 1 renamed to Vienna moves between Paris (4) and Zagreb (9). Row
  // 4 stays the only Paris row, so its place is kept. Row 9 renamed to Aarhus moves ahead of
  // Athens.
  const struct {
    int32_t id;  // a new row, or the row edited
    bool insert;
    const char* city;
    const char* name;
    const char* order;
  } steps[] = {
      {6, true, "Athens", "Zed", "612354"},     // first
      {7, true, "Oslo", "Cid", "6123754"},      // between Oslo Bo and Oslo Eva
      {8, true, "Rome", "Ray", "6123754"},      // outside the filter
      {9, true, "Zagreb", "Ida", "61237549"},   // last
      {1, false, "Vienna", "Anna", "62375419"},  // moves towards the end
      {4, false, "Paris", "Aaron", "62375419"},  // a new key, the same place
      {9, false, "Aarhus", "Ida", "96237541"},   // to the front
  };
  for (const auto& k : steps) {
    SCOPED_TRACE(k.id);
    if (k.insert) {
      ASSERT_EQ(people->Insert(k.id, k.city, k.name), 0) << c.LastErrorText;
    } else {
      people->First();
      while (people->Int(kId) != k.id)
        ASSERT_EQ(c.GetRecord(TQuandraGetRecordMode::Next), TQuandraGetRecordResult::OK);
      c.BeginEdit();
      people->Set(kCity, k.city);
      people->Set(kName, k.name);
      c.PostRecord(false);
      ASSERT_EQ(c.LastErrorCode, 0) << c.LastErrorText;
      // The cursor stays on the row and moves on from its new place.
      ASSERT_EQ(c.GetRecord(TQuandraGetRecordMode::Current), TQuandraGetRecordResult::OK);
      EXPECT_EQ(people->Int(kId), k.id);
      const std::string order = k.order;
      // Finds the edited row's place in the expected order; ids are single digits, so one
      // character stands for one row.
      const size_t at = order.find(char('0' + k.id));
      // Only when the edited row is not last in the view is a Next checked to reach the row that
      // follows it.
      if (at + 1 < order.size()) {
        ASSERT_EQ(c.GetRecord(TQuandraGetRecordMode::Next), TQuandraGetRecordResult::OK);
        EXPECT_EQ(people->Int(kId), order[at + 1] - '0');
      }
    }
    EXPECT_EQ(Ids(*people), k.order);
    // The set kept in step reads as one built anew.
    c.InvalidateRecordSet();
    EXPECT_EQ(Ids(*people), k.order);
  }
}

// Case sensitivity and prefix matching in Locate, with and without an index on the searched
// columns.
TEST_F(LocalCursorTest, LocateWithCaseAndPrefixOnIndexedColumns) {
  TQuandraLocalCursor& c = people->c;
  using V = classlib::Variant;
  // Traced: "Pa" as a prefix finds Paris (4); "pa" needs case-insensitive matching to find it;
  // "Pa" without the prefix option must match the whole value and misses. Prefixes "oslo" and "e"
  // find Eva, because Bo does not start with e; "C" finds Carl (2); "OSLO" finds Bo (3).
  const struct {
    const char* fields;
    std::vector<V> values;
    bool caseInsensitive, partial;
    int32_t id;  // -1: not found
  } cases[] = {
      {"city", {V("Pa")}, false, true, 4},
      {"city", {V("pa")}, false, true, -1},
      {"city", {V("pa")}, true, true, 4},
      {"city", {V("Pa")}, false, false, -1},
      {"city;name", {V("oslo"), V("e")}, true, true, 5},
      {"name", {V("C")}, false, true, 2},
      {"city", {V("OSLO")}, true, false, 3},
  };
  // The same cases pass under both orders, because the first matching row is the same in record
  // order and in bycity order.
  for (const char* index : {"", "bycity"}) {
    c.SetIndexName(index);
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.fields) + " / " + index);
      people->First();
      const bool found = c.Locate(k.fields, k.values, k.caseInsensitive, k.partial);
      EXPECT_EQ(found, k.id >= 0);
      EXPECT_EQ(people->Int(kId), k.id >= 0 ? k.id : 1);
    }
  }
}

// Blob streams: write and read back, mode clashes, bad field numbers, and streams reused on other
// rows.
TEST_F(LocalCursorTest, BlobWriteReadAndStreamRules) {
  TQuandraLocalCursor& c = people->c;
  people->First();
  // 3006 bytes in all; the prefix is built with an explicit length so that its bytes are taken as
  // they stand.
  const std::string bytes = std::string("\x89PNG\r\n", 6) + std::string(3000, 'x');
  // The stream writes into row 1, which First loaded; after the stream is closed,
  // PostRecord(false) stores it as an update.
  TQuandraStream* w = c.OpenBlob(false, kPic, TQuandraBlobOpenMode::Write);
  w->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // While a write stream is open on the field, a second open for read-write raises; the test pins
  // the code.
  EXPECT_EQ(CodeOf([&] { c.OpenBlob(false, kPic, TQuandraBlobOpenMode::ReadWrite); }), 10115);
  c.CloseBlob(kPic);
  c.PostRecord(false);
  ASSERT_EQ(c.LastErrorCode, 0) << c.LastErrorText;

  people->First();
  TQuandraStream* r1 = c.OpenBlob(false, kPic, TQuandraBlobOpenMode::Read);
  // Two read streams on one field may be open at once, but writing through a read stream raises
  // with the same code as above.
  TQuandraStream* r2 = c.OpenBlob(false, kPic, TQuandraBlobOpenMode::Read);  // reading twice is allowed
  std::string back(static_cast<size_t>(r1->GetSize()), '\0');
  r1->ReadBuffer(back.data(), static_cast<int32_t>(back.size()));
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(CodeOf([&] { r2->WriteBuffer("zz", 2); }), 10115);
  // Closing every stream empties the cursor's stream list.
  c.CloseAllBlobs(false);
  EXPECT_TRUE(c.BLOBStreams.empty());
  // The table has only four columns, so field 9 raises a different code.
  EXPECT_EQ(CodeOf([&] { c.OpenBlob(false, 9, TQuandraBlobOpenMode::Read); }), 10110);

  // Closed streams are used again: one that held a value starts empty on a
  // row without one, and each row keeps its own bytes.
  auto pic = [&] {
    TQuandraStream* s = c.OpenBlob(false, kPic, TQuandraBlobOpenMode::Read);
    std::string out(static_cast<size_t>(s->GetSize()), '\0');
    s->ReadBuffer(out.data(), static_cast<int32_t>(out.size()));
    c.CloseBlob(kPic);
    return out;
  };
  ASSERT_EQ(c.GetRecord(TQuandraGetRecordMode::Next), TQuandraGetRecordResult::OK);
  // Row 2 has no picture, so the stream reused here starts at size 0 and does not show row 1's
  // bytes.
  TQuandraStream* e = c.OpenBlob(false, kPic, TQuandraBlobOpenMode::ReadWrite);
  EXPECT_EQ(e->GetSize(), 0);
  e->WriteBuffer("ab", 2);
  c.CloseBlob(kPic);
  c.PostRecord(false);
  ASSERT_EQ(c.LastErrorCode, 0) << c.LastErrorText;
  people->First();
  // After both posts, each row reads back its own bytes: all 3006 on row 1 and "ab" on row 2.
  EXPECT_EQ(pic(), bytes);
  ASSERT_EQ(c.GetRecord(TQuandraGetRecordMode::Next), TQuandraGetRecordResult::OK);
  EXPECT_EQ(pic(), "ab");
}

// With NOT NULL on pic, the rule is satisfied only when the value comes through a stream that is
// still open.
TEST_F(LocalCursorTest, NotNullBlobColumnWrittenThroughStream) {
  Create("pictures", true);
  Cursor pics(session, "pictures");
  pics.Open();
  // Insert never touches pic, so the post fails with -8 and no row is added.
  EXPECT_EQ(pics.Insert(1, "Oslo", "Bo"), -8);
  EXPECT_EQ(pics.c.GetRecordCount(), 0);

  // The insert record is started again on the same buffer, this time with pic written through a
  // stream.
  pics.c.InitRecord(pics.buffer, true);
  pics.SetInt(kId, 1);
  pics.Set(kName, "Bo");
  TQuandraStream* s = pics.c.OpenBlob(false, kPic, TQuandraBlobOpenMode::Write);
  s->WriteBuffer("abc", 3);
  // The value is still in the open stream when the post checks NOT NULL.
  pics.c.PostRecord(true);
  EXPECT_EQ(pics.c.LastErrorCode, 0) << pics.c.LastErrorText;
  EXPECT_EQ(pics.c.GetRecordCount(), 1);
}

// GetFieldData cuts text so that it fits the destination size, terminator included, without
// splitting a multi-byte character.
TEST_F(LocalCursorTest, GetFieldDataCutsTextToTheDestination) {
  TQuandraLocalCursor& c = people->c;
  people->First();
  // The value sits only in the record buffer, and GetFieldData reads it from there; nothing is
  // posted.
  people->Set(kName, "Zo\xC3\xAB");  // "Zoë": the last code point is two bytes
  const struct {
    int32_t size;
    const char* text;
  } cases[] = {{10, "Zo\xC3\xAB"}, {5, "Zo\xC3\xAB"}, {4, "Zo"}, {3, "Zo"}, {1, ""}};
  for (const auto& k : cases) {
    char out[16];
    std::memset(out, '#', sizeof out);
    ASSERT_TRUE(c.GetFieldData(kName, c.RecordBuffer, out, k.size));
    EXPECT_STREQ(out, k.text) << k.size;
    // The byte just past the given size still holds the fill, so nothing was written past the
    // destination.
    EXPECT_EQ(out[k.size], '#') << "wrote past the destination at size " << k.size;
  }
  TQuandraVariant null;
  null.SetNull();
  c.SetFieldValue(kCity, null, true);
  char out[8];
  // A NULL column returns false instead of writing text.
  EXPECT_FALSE(c.GetFieldData(kCity, c.RecordBuffer, out, sizeof out));
}

// Cursors share their table's definitions instead of copying them; what a
// cursor took stays as it was until it asks again, and a cursor opened after
// a change sees the change.
TEST_F(LocalCursorTest, DefinitionsStayAsTakenAndFollowChangesWhenTakenAgain) {
  // The first row gave the index its root: cursors opened since see it.
  TQuandraTableData& table = *people->c.TableData;
  // The fixture's cursor was opened before the first insert, so its definitions still hold the
  // root page from before; the table's copy has the new one.
  const int32_t root = table.IndexDefs().GetItem(0).RootPage();
  ASSERT_NE(root, people->c.IndexDefs().GetItem(0).RootPage());
  Cursor a(session, "people");
  a.Open();
  EXPECT_EQ(a.c.IndexDefs().GetItem(0).RootPage(), root);
  Cursor a2(session, "people");
  a2.Open();
  // Two cursors opened after the change point at the same definition objects, not at copies.
  EXPECT_EQ(&a.c.FieldDefs(), &a2.c.FieldDefs());
  EXPECT_EQ(&a.c.IndexDefs(), &a2.c.IndexDefs());

  TQuandraIndexDef byName;
  byName.SetName("byname");
  byName.AddColumn("name");
  // The cursor that adds the index sees it at once; a2 keeps what it took, b opened afterwards
  // sees the index, and GetIndexDefs makes a2 take the definitions again.
  a.c.AddIndex(byName);
  EXPECT_NE(a.c.IndexDefs().FindIndexDef("byname"), nullptr);
  EXPECT_EQ(a2.c.IndexDefs().FindIndexDef("byname"), nullptr);
  Cursor b(session, "people");
  b.Open();
  EXPECT_NE(b.c.IndexDefs().FindIndexDef("byname"), nullptr);
  EXPECT_NE(a2.c.GetIndexDefs().FindIndexDef("byname"), nullptr);

  // Deleting the index through a leaves b's definitions as b took them.
  a.c.DeleteIndex("byname");
  EXPECT_EQ(a.c.IndexDefs().FindIndexDef("byname"), nullptr);
  EXPECT_NE(b.c.IndexDefs().FindIndexDef("byname"), nullptr);

  // A renamed column: open cursors keep the old name until they read the
  // definitions again.
  Cursor renamer(session, "people");
  // The renaming cursor is never opened; b still reports the old name, a cursor opened later
  // reports the new one, and the layout size does not change.
  renamer.c.RenameField("pic", "photo");
  EXPECT_EQ(b.c.FieldDefs().GetItem(kPic).Name(), "pic");
  Cursor d(session, "people");
  d.Open();
  EXPECT_EQ(d.c.FieldDefs().GetItem(kPic).Name(), "photo");
  EXPECT_EQ(d.c.FieldDefs().DataLayoutSize(), b.c.FieldDefs().DataLayoutSize());
  // UpdateDefs makes b take the table's current definitions, so the new name shows up.
  b.c.UpdateDefs();
  EXPECT_EQ(b.c.FieldDefs().GetItem(kPic).Name(), "photo");

  // A dropped constraint leaves the cursors that had it alone.
  ASSERT_EQ(d.c.ConstraintDefs().GetCount(), 1);
  const std::string notNull = d.c.ConstraintDefs().GetItem(0).Name();
  // After a drops the one constraint, d keeps its copy with one entry, and e, opened afterwards,
  // sees none.
  a.c.Exclusive = true;
  a.c.DropConstraint(notNull, false, false);
  EXPECT_EQ(a.c.ConstraintDefs().GetCount(), 0);
  EXPECT_EQ(d.c.ConstraintDefs().GetCount(), 1);
  Cursor e(session, "people");
  e.Open();
  EXPECT_EQ(e.c.ConstraintDefs().GetCount(), 0);
}

// Deleting, emptying, renaming, opening, creating and repairing tables through cursors, with the
// native codes they raise.
TEST_F(LocalCursorTest, TableOperations) {
  // A table open in another cursor is never deleted under it.
  Cursor other(session, "people");
  EXPECT_NE(CodeOf([&] { other.c.DeleteTable(true); }), 0);
  EXPECT_TRUE(session.TableExists("people"));

  // Each operation on a table that does not exist raises its own code, which the test pins.
  Cursor missing(session, "ghost");
  EXPECT_EQ(CodeOf([&] { missing.c.DeleteTable(false); }), 10027);
  EXPECT_EQ(CodeOf([&] { missing.c.EmptyTable(); }), 10073);
  EXPECT_EQ(CodeOf([&] { missing.c.RenameTable("x"); }), 10151);
  EXPECT_EQ(CodeOf([&] { missing.Open(); }), 10028);

  // A failed create leaves no table behind.
  TQuandraFieldDefs none;
  TQuandraIndexDefs ni;
  TQuandraConstraintDefs nc;
  EXPECT_NE(CodeOf([&] { missing.c.CreateTable(none, ni, nc); }), 0);
  EXPECT_FALSE(session.TableExists("ghost"));

  // Repair succeeds on the in-memory table; the same call from a cursor with InMemory cleared
  // raises a code the test pins.
  std::string log;
  EXPECT_TRUE(people->c.RepairTable(log, nullptr));
  Cursor disk(session, "people");
  disk.c.InMemory = false;
  EXPECT_EQ(CodeOf([&] { disk.c.RepairTable(log, nullptr); }), 11169);

  // Closes the fixture's cursor before the table is emptied and renamed through another cursor.
  people.reset();
  Cursor renamer(session, "people");
  renamer.c.EmptyTable();
  renamer.c.RenameTable("persons");
  // The cursor's TableName follows the rename; the table is renamed back so that TearDown finds
  // "people".
  EXPECT_EQ(renamer.c.TableName, "persons");
  EXPECT_TRUE(session.TableExists("persons"));
  renamer.c.RenameTable("people");
  Cursor reopened(session, "people");
  reopened.Open();
  // The emptied table stays empty across both renames.
  EXPECT_EQ(reopened.c.GetRecordCount(), 0);
}

}  // namespace

namespace {

// Builds a table whose names contain ']' and then compares the scripts GetTableScript writes for
// it, text for text.
TEST(LocalCursorScriptTest, ScriptOfFixtureTable) {
  MemoryDatabase memory;
  TQuandraLocalSession session;
  session.DatabaseName = "MEMORY";
  TQuandraFieldDefs fields;
  const struct {
    const char* name;
    FT type;
    int32_t size;
  } columns[] = {{"pic", FT::BLOB, 0},       {"id", FT::AutoInc, 0}, {"na]me", FT::Varchar, 12},
                 {"qty", FT::Double, 0},     {"day", FT::Date, 0}};
  for (const auto& col : columns) {
    auto& d = fields.Add();
    d.SetName(col.name);
    d.SetFieldType(col.type, col.size);
  }
  fields.GetItem(0).SetBlobBlockSize(4096);
  fields.GetItem(1).SetAutoIncInitialValue(1);
  fields.GetItem(2).DefaultValue().SetAsString("O'Hara");
  fields.GetItem(3).DefaultValue().SetAsDouble(0.25);
  TQuandraIndexDefs indexes;
  auto& pk = indexes.Add();
  pk.SetName("pk");
  pk.SetPrimary(true);
  pk.SetUnique(true);
  pk.AddColumn("id");
  auto& byName = indexes.Add();
  byName.SetName("byname");
  // The expected script below shows these two flags producing DESC NOCASE on this column of
  // byname.
  byName.AddColumn("na]me", true, true);
  byName.AddColumn("day");
  TQuandraConstraintDefs constraints;
  constraints.AddNotNull().SetTargetName("na]me");
  auto& check = constraints.AddCheck();
  check.SetName("qty_range");
  check.SetTargetName("qty");
  check.Minimum().SetAsDouble(0.5);
  check.Maximum().SetAsDouble(1000.75);

  Cursor script(session, "t]1");
  script.c.CreateTable(fields, indexes, constraints);
  script.Open();
  // The AutoInc id is never set; the ids the rows get appear in the expected INSERT statements.
  script.c.InitRecord(script.buffer, true);
  script.Set(2, "O'Hara");
  TQuandraVariant v;
  v.SetAsDouble(1.5);
  script.c.SetFieldValue(3, v, true);
  v.SetAsDate(classlib::EncodeDate(2024, 3, 5));
  script.c.SetFieldValue(4, v, true);
  script.c.PostRecord(true);
  ASSERT_EQ(script.c.LastErrorCode, 0) << script.c.LastErrorText;
  // The second row leaves day NULL and fills pic through a stream; the first row has no pic value.
  script.c.InitRecord(script.buffer, true);
  script.Set(2, "Bo");
  v.SetAsDouble(2);
  script.c.SetFieldValue(3, v, true);
  TQuandraStream* s = script.c.OpenBlob(false, 0, TQuandraBlobOpenMode::Write);
  s->WriteBuffer("hi!", 3);
  script.c.PostRecord(true);
  ASSERT_EQ(script.c.LastErrorCode, 0) << script.c.LastErrorText;

  // Members left out of the designated initializers keep their defaults, so blob values are not
  // written here. In the expected text, the INSERT column lists name every column except pic, and
  // strings double their quote characters.
  const std::string text = script.c.GetTableScript({.CreateTable = true,
                                                     .DropTable = true,
                                                     .CreateIndexes = true,
                                                     .DropIndexes = true,
                                                     .InsertRows = true,
                                                     .QuoteNames = true});
  // With names unquoted and no column list, every column is written in order: the first row's
  // empty blob appears as NULL, and the second row's blob appears as a TOBLOB call.
  const std::string withBlobs = script.c.GetTableScript({.InsertRows = true, .BlobValues = true});
  const std::string expected =
      "DROP TABLE MEMORY [t]]1] CASCADE;\r\n"
      "CREATE TABLE MEMORY [t]]1] (\r\n"
      "\t[pic] BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0,\r\n"
      "\t[id]  AUTOINC (AUTOINC INITIALVALUE 1 INCREMENT 1 NOMINVALUE NOMAXVALUE NOCYCLED),\r\n"
      "\t[na]]me] STRING (12) DEFAULT 'O''Hara' NOT NULL,\r\n"
      "\t[qty] FLOAT DEFAULT 0.25 MINVALUE 0.5 MAXVALUE 1000.75,\r\n"
      "\t[day] DATE,\r\n"
      "PRIMARY KEY [pk] ([id])\r\n"
      ");\r\n"
      "DROP INDEX IF EXISTS MEMORY [t]]1].[byname];\r\n"
      "CREATE INDEX [byname] ON MEMORY [t]]1] (\r\n"
      "\t[na]]me] DESC NOCASE,\r\n"
      "\t[day]\r\n"
      ");\r\n"
      "INSERT INTO MEMORY [t]]1] ([id], [na]]me], [qty], [day]) VALUES (\r\n"
      "\t2,\r\n\t'O''Hara',\r\n\t1.5,\r\n\tTODATE('3/5/2024 0:0:0:0','M/D/YYYY H24:N:S:Z')\r\n"
      ");\r\n"
      "INSERT INTO MEMORY [t]]1] ([id], [na]]me], [qty], [day]) VALUES (\r\n"
      "\t3,\r\n\t'Bo',\r\n\t2,\r\n\tNULL\r\n"
      ");\r\n";
  EXPECT_EQ(text, expected);
  const std::string expectedRows =
      "INSERT INTO MEMORY t]1 VALUES (\r\n"
      "\tNULL,\r\n\t2,\r\n\t'O''Hara',\r\n\t1.5,\r\n\tTODATE('3/5/2024 0:0:0:0','M/D/YYYY H24:N:S:Z')\r\n"
      ");\r\n"
      "INSERT INTO MEMORY t]1 VALUES (\r\n"
      "\tTOBLOB ('aGkh',MIME64),\r\n\t3,\r\n\t'Bo',\r\n\t2,\r\n\tNULL\r\n"
      ");\r\n";
  EXPECT_EQ(withBlobs, expectedRows);
  // The script leaves the cursor where it was.
  EXPECT_EQ(script.Text(2), "Bo");
  const std::string bare = script.c.GetTableScript({.CreateTable = true});
  // rfind with position 0 tests for a prefix: the script starts at CREATE TABLE, and with only
  // that option there is no DROP anywhere in it.
  EXPECT_EQ(bare.rfind("CREATE TABLE MEMORY t]1 (\r\n", 0), 0u);
  EXPECT_EQ(bare.find("DROP"), std::string::npos);
  // The cursor's table is closed before the table is deleted through that same cursor.
  script.c.CloseTable();
  script.c.DeleteTable(false);
}


// ---------------------------------------------------------------------------
// Filters, ranges, Locate and GotoKey against a brute-force reading of the rows

enum { gId, gA, gB, gC, gD };

// The test's own copy of one grid row, against which the engine's visible sets and found rows are
// checked.
struct GridRow {
  int32_t id;
  std::optional<int32_t> a;  // NULL every tenth row
  std::string b, c;
  int32_t d;
};

// Key orders of the grid's indexes; equal keys stand in the index's own order.
bool ByA(const GridRow& x, const GridRow& y) {
  // NULLs sort first, since has_value() is false for them, and otherwise the value of a decides;
  // rows with equal keys keep the index's own order.
  return std::make_tuple(x.a.has_value(), x.a.value_or(0)) < std::make_tuple(y.a.has_value(), y.a.value_or(0));
}
// Orders by b, then by c.
bool ByBC(const GridRow& x, const GridRow& y) { return std::tie(x.b, x.c) < std::tie(y.b, y.c); }

// Forty rows with repeated keys and some NULLs in a, indexed on a and on (b, c).
class LocalCursorSearchTest : public ::testing::Test {
 protected:
  // The definitions live only in this block; the table is created through a cursor that is never
  // opened.
  void SetUp() override {
    session.DatabaseName = "MEMORY";
    session.SetConnected(true);
    {
      TQuandraFieldDefs f;
      TQuandraIndexDefs i;
      TQuandraConstraintDefs k;
      const struct {
        const char* name;
        FT type;
        int32_t size;
      } columns[] = {{"id", FT::Integer, 0}, {"a", FT::Integer, 0}, {"b", FT::Varchar, 4},
                     {"c", FT::Varchar, 4}, {"d", FT::Integer, 0}};
      for (const auto& col : columns) {
        auto& d = f.Add();
        d.SetName(col.name);
        d.SetFieldType(col.type, col.size);
      }
      // The first index added is reached again through GetItem(0) to add its column.
      i.Add().SetName("bya");
      i.GetItem(0).AddColumn("a");
      auto& bc = i.Add();
      bc.SetName("bybc");
      bc.AddColumn("b");
      bc.AddColumn("c");
      Cursor maker(session, "grid");
      maker.c.CreateTable(f, i, k);
    }
    grid = std::make_unique<Cursor>(session, "grid");
    grid->Open();
    static const char* const bs[] = {"w", "x", "y"};
    static const char* const cs[] = {"p", "q", "r", "s"};
    for (int32_t n = 1; n <= 40; ++n) {
      // Values come from the row number. For n = 1: b = bs[5 % 3] = "y", c = cs[7 % 4] = "s", d =
      // 11 % 13 = 11, and a = 7 % 9 = 7; every tenth row leaves a NULL.
      GridRow r{n, std::nullopt, bs[(n * 5) % 3], cs[(n * 7) % 4], (n * 11) % 13};
      if (n % 10 != 0) r.a = (n * 7) % 9;
      rows.push_back(r);
      TQuandraLocalCursor& c = grid->c;
      c.InitRecord(grid->buffer, true);
      grid->SetInt(gId, r.id);
      if (r.a) grid->SetInt(gA, *r.a);
      grid->Set(gB, r.b);
      grid->Set(gC, r.c);
      grid->SetInt(gD, r.d);
      c.PostRecord(true);
      ASSERT_EQ(c.LastErrorCode, 0) << c.LastErrorText;
    }
    // The plain walks (no filter, no range) give the reference orders.
    for (const char* index : {static_cast<const char*>(nullptr), "bya", "bybc"}) {
      SetIndex(index);
      orders[index ? index : ""] = Visible();
    }
    SetIndex(nullptr);
    const auto rowsIn = [&](const char* index) {
      std::vector<GridRow> out;
      // rows holds ids 1 to 40 in order, so id - 1 is a row's position in it.
      for (int32_t id : orders[index]) out.push_back(rows[static_cast<size_t>(id - 1)]);
      return out;
    };
    ASSERT_EQ(orders[""].size(), rows.size());
    const auto all = rowsIn("bya");
    // Confirms that the engine's index orders agree with ByA and ByBC before any other check
    // relies on them.
    ASSERT_TRUE(std::is_sorted(all.begin(), all.end(), ByA));
    const auto allBC = rowsIn("bybc");
    ASSERT_TRUE(std::is_sorted(allBC.begin(), allBC.end(), ByBC));
  }
  void TearDown() override {
    grid.reset();
    Cursor drop(session, "grid");
    try {
      drop.c.DeleteTable(false);
    } catch (...) {
    }
  }
  // Moves the cursor: it ends past the last visible row.
  std::vector<int32_t> Visible() {
    std::vector<int32_t> ids;
    grid->c.SetToBegin();
    while (grid->c.GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK)
      ids.push_back(grid->Int(gId));
    return ids;
  }
  // Ids of the rows passing keep, in the plain order of the index (null: record order).
  std::vector<int32_t> Expected(const std::function<bool(const GridRow&)>& keep, const char* index) {
    // The rows that keep accepts, taken in the plain walk order of the named index.
    std::vector<int32_t> ids;
    for (int32_t id : orders[index ? index : ""])
      if (keep(rows[static_cast<size_t>(id - 1)])) ids.push_back(id);
    return ids;
  }
  // A visible set built under the old index keeps its order; drop it.
  void SetIndex(const char* name) {
    // The empty name selects no index; the assertion checks that only a null name leaves the index
    // id at -1.
    grid->c.SetIndexName(name ? name : "");
    grid->c.InvalidateRecordSet();
    ASSERT_EQ(grid->c.CurrentIndexID == -1, name == nullptr);
  }
  // Writes a text key column into the given buffer; the overload below writes a number.
  void Key(uint8_t* buffer, int32_t column, const std::string& text) {
    TQuandraVariant v;
    v.SetAsString(text);
    grid->c.SetFieldValue(column, v, true, buffer);
  }
  void Key(uint8_t* buffer, int32_t column, int32_t n) {
    TQuandraVariant v;
    v.SetAsInteger(n);
    grid->c.SetFieldValue(column, v, true, buffer);
  }

  MemoryDatabase memory;
  TQuandraLocalSession session;
  std::unique_ptr<Cursor> grid;
  std::vector<GridRow> rows;
  std::map<std::string, std::vector<int32_t>> orders;
};

// Each case sets an index, a filter and a range on one column, then compares the visible ids and
// the count with the brute-force result.
TEST_F(LocalCursorSearchTest, FilterAndRangeMatchBruteForce) {
  TQuandraLocalCursor& c = grid->c;
  // A row whose a is NULL never falls inside a range on a.
  const auto aIn = [](const GridRow& r, int32_t lo, int32_t hi, bool exclusive) {
    return r.a && (exclusive ? *r.a > lo && *r.a < hi : *r.a >= lo && *r.a <= hi);
  };
  const auto bIn = [](const GridRow& r, const char* lo, const char* hi, bool exclusive) {
    // Compares std::string with the bound text, which gives the same byte order as the index on b.
    return exclusive ? r.b > lo && r.b < hi : r.b >= lo && r.b <= hi;
  };
  const auto aGt2Bx = [](const GridRow& r) { return r.a && *r.a > 2 && r.b == "x"; };
  // The case with "a = 4 AND a = 5" can match no row, so its expected set is empty.
  const struct {
    const char* index;  // null: record order, no range
    const char* filter;  // null: none
    int32_t loA, hiA;    // range on a (bya)
    const char *loB, *hiB;  // range on b (bybc)
    bool exclusive;
    std::function<bool(const GridRow&)> keep;
  } cases[] = {
      {nullptr, "a > 2 AND b = 'x'", 0, 0, nullptr, nullptr, false, aGt2Bx},
      {nullptr, "c = 'q' OR d < 4", 0, 0, nullptr, nullptr, false,
       [](const GridRow& r) { return r.c == "q" || r.d < 4; }},
      {"bya", "a > 2 AND b = 'x'", 3, 6, nullptr, nullptr, false,
       [&](const GridRow& r) { return aGt2Bx(r) && aIn(r, 3, 6, false); }},
      {"bya", "b = 'x' AND a > 2", 2, 7, nullptr, nullptr, true,
       [&](const GridRow& r) { return aGt2Bx(r) && aIn(r, 2, 7, true); }},
      {"bya", nullptr, 0, 4, nullptr, nullptr, false, [&](const GridRow& r) { return aIn(r, 0, 4, false); }},
      {"bya", "a = 4 AND a = 5", 0, 8, nullptr, nullptr, false, [](const GridRow&) { return false; }},
      {"bybc", "a > 2 AND b = 'x'", 0, 0, "w", "x", false,
       [&](const GridRow& r) { return aGt2Bx(r) && bIn(r, "w", "x", false); }},
      {"bybc", "c = 'q' OR d < 4", 0, 0, "w", "y", true,
       [&](const GridRow& r) { return (r.c == "q" || r.d < 4) && bIn(r, "w", "y", true); }},
      {"bybc", "d >= 5 AND c <> 'r'", 0, 0, "x", "y", false,
       [&](const GridRow& r) { return r.d >= 5 && r.c != "r" && bIn(r, "x", "y", false); }},
  };
  // One pair of bounds reused for every case and freed at the end.
  uint8_t* lo = c.AllocKeyBuffer();
  uint8_t* hi = c.AllocKeyBuffer();
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.index ? k.index : "-") + " / " + (k.filter ? k.filter : "-"));
    SetIndex(k.index);
    if (k.filter)
      c.SetFilter(k.filter, false, false);
    else
      c.CancelFilter();
    // Both bounds are cleared for each case, so a column set by an earlier case cannot narrow this
    // one.
    c.ClearRecordBuffer(lo);
    c.ClearRecordBuffer(hi);
    // The range is on b when the case gives b bounds, otherwise on a; record order gets no range
    // at all.
    if (k.index && k.loB) {
      Key(lo, gB, k.loB);
      Key(hi, gB, k.hiB);
      c.ApplyRange(lo, hi, 1, 1, k.exclusive, k.exclusive);
    } else if (k.index) {
      Key(lo, gA, k.loA);
      Key(hi, gA, k.hiA);
      c.ApplyRange(lo, hi, 1, 1, k.exclusive, k.exclusive);
    } else {
      c.CancelRange();
    }
    const auto expected = Expected(k.keep, k.index);
    EXPECT_EQ(Visible(), expected);
    EXPECT_EQ(c.GetRecordCount(), static_cast<int64_t>(expected.size()));
    // The range is dropped after each case, so the next SetIndex starts from the plain index.
    c.CancelRange();
  }
  MemoryManager().FreeAndNil(lo);
  MemoryManager().FreeAndNil(hi);
}

// Building the visible set makes the filter expressions read scratch records; afterwards they must
// read the cursor's own record again.
TEST_F(LocalCursorSearchTest, FilterReadsTheCursorsOwnRecordAfterScans) {
  TQuandraLocalCursor& c = grid->c;
  c.SetFilter("a > 2 AND b = 'x'", false, false);
  auto outside = std::make_unique<TQuandraExpression>();
  outside->ParseFilter(&c.ExprCursor(), "d <> 99", false, false);
  c.SetFilterExpression(std::move(outside));
  c.InvalidateRecordSet();
  // Evaluates an expression against whatever record it currently reads.
  auto evaluates = [](const std::unique_ptr<TQuandraConditionExpression>& e) {
    return static_cast<TQuandraExpression&>(*e).EvaluateBoolean();
  };
  const std::vector<int32_t> visible = Visible();
  ASSERT_FALSE(visible.empty());
  // The set was built through scratch buffers; the expressions must read the
  // cursor's record again.
  grid->First();
  EXPECT_TRUE(evaluates(c.FilterExpression));
  EXPECT_TRUE(evaluates(c.ExternalFilterExpression));
  // Changing b and d in the record buffer alone turns both results false, which shows the
  // expressions read that buffer.
  grid->Set(gB, "w");
  grid->SetInt(gD, 99);
  EXPECT_FALSE(evaluates(c.FilterExpression));
  EXPECT_FALSE(evaluates(c.ExternalFilterExpression));
  // A single-record test also gives the expressions back to the cursor.
  grid->First();
  // A copy of the current record is tested; changing the cursor's own buffer afterwards still
  // flips the result, so the single-record test pointed the expression back at the cursor's
  // record.
  std::vector<uint8_t> other(static_cast<size_t>(c.RecordSize));
  std::memcpy(other.data(), c.RecordBuffer, other.size());
  EXPECT_TRUE(c.TableData->RecordSatisfiesCursor(&c, other.data()));
  grid->Set(gB, "w");
  EXPECT_FALSE(evaluates(c.FilterExpression));
}

// Locate finds the first matching visible row in cursor order, even when it lies before the start
// position, and a miss changes nothing.
TEST_F(LocalCursorSearchTest, LocateFindsFirstVisibleInCursorOrder) {
  TQuandraLocalCursor& c = grid->c;
  const struct {
    const char* fields;
    std::vector<classlib::Variant> values;
    std::function<bool(const GridRow&)> match;
  } locates[] = {
      {"d", {classlib::Variant(int32_t{5})}, [](const GridRow& r) { return r.d == 5; }},
      {"a", {classlib::Variant(int32_t{4})}, [](const GridRow& r) { return r.a == 4; }},
      {"b;c", {classlib::Variant(std::string("x")), classlib::Variant(std::string("q"))},
       [](const GridRow& r) { return r.b == "x" && r.c == "q"; }},
      {"a;d", {classlib::Variant(int32_t{1}), classlib::Variant(int32_t{3})},
       [](const GridRow& r) { return r.a == 1 && r.d == 3; }},
      {"d", {classlib::Variant(int32_t{99})}, [](const GridRow&) { return false; }},
  };
  // A byte copy of the record, taken before each Locate, so that a miss can be shown to leave the
  // buffer untouched.
  std::vector<uint8_t> before(static_cast<size_t>(c.RecordSize));
  for (const char* filter : {static_cast<const char*>(nullptr), "b <> 'y'"}) {
    if (filter)
      c.SetFilter(filter, false, false);
    else
      c.CancelFilter();
    // Mirrors the text filter for the brute-force side; the two must match for the comparison to
    // mean anything.
    const auto visibleRow = [&](const GridRow& r) { return !filter || r.b != "y"; };
    for (const char* index : {static_cast<const char*>(nullptr), "bya", "bybc"}) {
      SetIndex(index);
      for (const auto& l : locates) {
        SCOPED_TRACE(std::string(l.fields) + " / " + (index ? index : "-") + " / " + (filter ? filter : "-"));
        // The expected hit is the first visible, matching row in the plain order of the current
        // index.
        const auto expected = Expected([&](const GridRow& r) { return visibleRow(r) && l.match(r); }, index);
        grid->First();
        // The search starts on the second visible row, yet expected.front() may lie before it.
        c.GetRecord(TQuandraGetRecordMode::Next);  // on the second visible row
        const int32_t startId = grid->Int(gId);
        std::memcpy(before.data(), c.RecordBuffer, before.size());
        const bool found = c.Locate(l.fields, l.values, false, false);
        ASSERT_EQ(found, !expected.empty());
        if (found) {
          EXPECT_EQ(grid->Int(gId), expected.front());
          // Navigation goes on from the found record.
          std::vector<int32_t> visible = Visible();
          grid->First();
          const auto it = std::find(visible.begin(), visible.end(), expected.front());
          ASSERT_NE(it, visible.end());
          c.Locate(l.fields, l.values, false, false);
          if (it + 1 != visible.end()) {
            EXPECT_EQ(c.GetRecord(TQuandraGetRecordMode::Next), TQuandraGetRecordResult::OK);
            EXPECT_EQ(grid->Int(gId), *(it + 1));
          }
        } else {
          // On a miss, the row, every byte of the record buffer and the current position all stay
          // as they were.
          EXPECT_EQ(grid->Int(gId), startId);
          EXPECT_EQ(std::memcmp(before.data(), c.RecordBuffer, before.size()), 0);
          EXPECT_EQ(c.GetRecord(TQuandraGetRecordMode::Current), TQuandraGetRecordResult::OK);
          EXPECT_EQ(grid->Int(gId), startId);
        }
      }
    }
  }
}

// GotoKey on the (b, c) index, with one- and two-column keys and every scan kind, plain, filtered,
// and inside a range.
TEST_F(LocalCursorSearchTest, GotoKeyOnCompoundIndexMatchesBruteForce) {
  TQuandraLocalCursor& c = grid->c;
  SetIndex("bybc");
  c.KeyBuffer = grid->NewKey();
  using K = TQuandraScanKind;
  const struct {
    const char* b;
    const char* c;  // null: one-column key
    K kind;
  } keys[] = {{"x", "q", K::Equal},        {"x", "t", K::Equal},   {"x", nullptr, K::Equal},
              {"x", "q", K::Greater},      {"x", nullptr, K::Greater}, {"x", "r", K::GreaterOrEqual},
              {"y", "s", K::Greater},      {"w", "p", K::Less},    {"a", nullptr, K::LessOrEqual},
              {"x", nullptr, K::GreaterOrEqual}, {"w", "q", K::Equal}, {"w", nullptr, K::GreaterOrEqual}};
  // A one-column key compares b only, so every c counts as equal. The expected hit is always the
  // first passing row in index order, for the Less kinds as well.
  const auto passes = [](const GridRow& r, const char* b, const char* cc, K kind) {
    int cmp = r.b.compare(b);
    if (cmp == 0 && cc) cmp = r.c.compare(cc);
    switch (kind) {
      case K::Equal: return cmp == 0;
      case K::Less: return cmp < 0;
      case K::Greater: return cmp > 0;
      case K::LessOrEqual: return cmp <= 0;
      case K::GreaterOrEqual: return cmp >= 0;
      default: return false;
    }
  };
  std::vector<uint8_t> before(static_cast<size_t>(c.RecordSize));
  // Plain, filtered, and within a range of the same index (b from x to y).
  uint8_t* lo = c.AllocKeyBuffer();
  uint8_t* hi = c.AllocKeyBuffer();
  c.ClearRecordBuffer(lo);
  c.ClearRecordBuffer(hi);
  Key(lo, gB, "x");
  Key(hi, gB, "y");
  // "range" marks the pass that applies the range; it is never used as filter text.
  for (const char* filter : {static_cast<const char*>(nullptr), "d < 7", "range"}) {
    const bool ranged = filter && std::string(filter) == "range";
    c.CancelFilter();
    c.CancelRange();
    if (ranged)
      c.ApplyRange(lo, hi, 1, 1, false, false);
    else if (filter)
      c.SetFilter(filter, false, false);
    for (const auto& k : keys) {
      SCOPED_TRACE(std::string(k.b) + "," + (k.c ? k.c : "-") + " kind " + std::to_string(static_cast<int>(k.kind)) +
                   " / " + (filter ? filter : "-"));
      const auto expected = Expected(
          [&](const GridRow& r) {
            // The ranged pass keeps rows with b "x" or "y"; the filtered pass keeps rows with d
            // below 7.
            const bool kept = !filter || (ranged ? r.b == "x" || r.b == "y" : r.d < 7);
            return kept && passes(r, k.b, k.c, k.kind);
          },
          "bybc");
      grid->First();
      const int32_t startId = grid->Int(gId);
      std::memcpy(before.data(), c.RecordBuffer, before.size());
      c.ClearRecordBuffer(c.KeyBuffer);
      Key(c.KeyBuffer, gB, k.b);
      if (k.c) Key(c.KeyBuffer, gC, k.c);
      // One or two key columns are compared, depending on whether the case gives c; the count goes
      // back to 0 after the search.
      c.SearchKeyFieldCount = k.c ? 2 : 1;
      const bool found = c.GotoKey(k.kind);
      c.SearchKeyFieldCount = 0;
      ASSERT_EQ(found, !expected.empty());
      if (found) {
        EXPECT_EQ(grid->Int(gId), expected.front());
      } else {
        EXPECT_EQ(grid->Int(gId), startId);
        EXPECT_EQ(std::memcmp(before.data(), c.RecordBuffer, before.size()), 0);
      }
    }
  }
  c.CancelRange();
  MemoryManager().FreeAndNil(lo);
  MemoryManager().FreeAndNil(hi);
  c.KeyBuffer = nullptr;
}

}  // namespace

namespace {

// Saves "people" to a memory stream, restores it after a change and after the table is dropped,
// and checks that a truncated stream changes nothing.
TEST_F(LocalCursorTest, TableStreamSaveAndLoadThroughTheCursor) {
  people.reset();  // a table saves and loads only while no cursor is open on it
  TQuandraMemoryStream saved;
  {
    Cursor saver(session, "people");
    // The saver is never opened; the stream holds the table as it was in SetUp.
    saver.c.SaveToStream(saved, TQuandraCompressionAlgorithm::Zlib, 0, 6);
  }

  // Change the table, then load the stream back over it.
  {
    Cursor edit(session, "people");
    edit.Open();
    edit.First();
    // Deleting row 1 makes the effect of the later load visible.
    edit.c.DeleteRecord();
    ASSERT_EQ(Ids(edit), "2345");
  }
  // The stream is rewound before every load, since writing or reading left it at the end.
  saved.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
  {
    Cursor loader(session, "people");
    loader.c.LoadFromStream(saved);
    EXPECT_EQ(loader.c.TableName, "people");
  }
  {
    Cursor check(session, "people");
    check.Open();
    EXPECT_EQ(Ids(check), "12345");
  }

  // A damaged stream leaves the table as it was.
  std::string bytes(static_cast<size_t>(saved.Size()), '\0');
  saved.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
  saved.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  TQuandraMemoryStream damaged;
  damaged.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size() / 2));
  damaged.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
  {
    Cursor loader(session, "people");
    // The failed load raises, and the table still reads 1 to 5 afterwards.
    EXPECT_THROW(loader.c.LoadFromStream(damaged), EQuandraException);
  }
  {
    Cursor check(session, "people");
    check.Open();
    EXPECT_EQ(Ids(check), "12345");
  }

  // A table that is missing is made by the load; a failed load makes none.
  {
    // With the table dropped, the damaged load raises and creates nothing, while the full stream
    // brings the table back with all five rows.
    Cursor drop(session, "people");
    drop.c.DeleteTable(false);
  }
  damaged.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
  {
    Cursor loader(session, "people");
    EXPECT_THROW(loader.c.LoadFromStream(damaged), EQuandraException);
    EXPECT_FALSE(session.TableExists("people"));
  }
  saved.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
  {
    Cursor loader(session, "people");
    loader.c.LoadFromStream(saved);
  }
  Cursor check(session, "people");
  check.Open();
  EXPECT_EQ(Ids(check), "12345");

  // Saving needs the table.
  Cursor missing(session, "nosuchtable");
  TQuandraMemoryStream out;
  // Saving a table that does not exist raises; the test pins the code.
  EXPECT_EQ(CodeOf([&] { missing.c.SaveToStream(out, TQuandraCompressionAlgorithm::None, 0, 0); }), 10154);
}

}  // namespace
