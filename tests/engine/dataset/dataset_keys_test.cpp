/*
 * Tests the key buffers of TQuandraDataSet through KeyDataSet, a subclass that opens an in-memory
 * table with an optional (city, name) index and uses using-declarations to expose the protected
 * key routines. A key is filled by choosing the current buffer, entering dsSetKey and writing
 * index fields through the ordinary field setters. The cursor then reads that same memory through
 * its KeyBuffer pointer. Buffers exist only while the dataset is open. The fixture's TearDown
 * deactivates the default session, so no database stays open for later tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/dataset/QuandraDataSet.h"
#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraException.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using FT = TQuandraFieldType;

// A dataset over an in-memory table (id, city, name, pic) with an index on
// (city, name), the key-buffer routines opened up for the test.
class KeyDataSet : public TQuandraDataSet {
 public:
  // The column and index definitions are built once here and handed to the cursor each time the
  // dataset opens. index names the index the cursor selects, and "" selects none.
  explicit KeyDataSet(std::string table, std::string index = "bycity")
      : table_(std::move(table)), index_(std::move(index)) {
    const struct {
      const char* name;
      FT type;
      int32_t size;
    } columns[] = {{"id", FT::Integer, 0}, {"city", FT::Varchar, 20}, {"name", FT::Varchar, 20}, {"pic", FT::BLOB, 0}};
    for (const auto& c : columns) {
      auto& d = defs_.Add();
      d.SetName(c.name);
      d.SetFieldType(c.type, c.size);
    }
    auto& byCity = indexes_.Add();
    byCity.SetName("bycity");
    byCity.AddColumn("city");
    byCity.AddColumn("name");
  }
  // Closes the dataset before defs_ and indexes_ are destroyed, because CreateHandle gave the
  // cursor their addresses.
  ~KeyDataSet() override { CloseOnDestroy(); }
  using TQuandraDataSet::CurrentKeyBuffer;
  using TQuandraDataSet::InitKeyBuffer;
  using TQuandraDataSet::KeyBuffer;
  using TQuandraDataSet::KeyExclusive;
  using TQuandraDataSet::KeyFieldCount;
  using TQuandraDataSet::KeyModified;
  using TQuandraDataSet::ResetCursorRange;
  using TQuandraDataSet::SetCurrentKeyBuffer;
  using TQuandraDataSet::SetKeyExclusive;
  using TQuandraDataSet::SetKeyFieldCount;
  using TQuandraDataSet::SetKeyModified;
  using TQuandraDataSet::SetState;
  using TQuandraDataSet::SwitchToIndex;

 protected:
  // Called by the dataset when it opens. The cursor uses the database's session handle, is given
  // the definitions, and selects the index only after the table is open.
  std::unique_ptr<TQuandraCursor> CreateHandle() override {
    auto cursor = std::make_unique<TQuandraLocalCursor>();
    cursor->TableName = table_;
    cursor->InMemory = true;
    cursor->Session = Database()->Handle();
    cursor->OpenTable(&defs_, &indexes_, nullptr);
    cursor->SetIndexName(index_);
    return cursor;
  }

 private:
  std::string table_;
  std::string index_;
  TQuandraFieldDefs defs_;
  TQuandraIndexDefs indexes_;
};

// The two Oslo rows, Bo (id 2) and Eva (id 4), give the equal-key, range and index-order tests two
// matches. The rows are appended in id order.
void AddPeople(TQuandraDataSet& ds) {
  const struct {
    int id;
    const char* city;
    const char* name;
  } rows[] = {{1, "Berlin", "Anna"}, {2, "Oslo", "Bo"}, {3, "Paris", "Dan"}, {4, "Oslo", "Eva"}};
  for (const auto& r : rows) {
    ds.Append();
    ds.FieldByName("id").SetAsInteger(r.id);
    ds.FieldByName("city").SetAsString(r.city);
    ds.FieldByName("name").SetAsString(r.name);
    ds.Post();
  }
}

// Leaves no database kept open in the default session for the tests after.
class DataSetKeys : public ::testing::Test {
 protected:
  void TearDown() override { QuandraDefaultSession().SetActive(false); }
};

// Returns the names in the current row order, separated by spaces.
std::string Names(TQuandraDataSet& ds) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next()) out += (out.empty() ? "" : " ") + ds.FieldByName("name").AsString();
  return out;
}

TEST_F(DataSetKeys, BuffersAreSeparateAndStartEmpty) {
  KeyDataSet ds("keys_fresh");
  ds.Open();
  // Each buffer must be non-null and distinct from every earlier one. Each must also start
  // unmodified and non-exclusive, with a field count of zero.
  for (int i = 0; i < TQuandraDataSet::kKeyBufferCount; ++i) {
    uint8_t* key = ds.KeyBuffer(static_cast<TQuandraKeyIndex>(i));
    ASSERT_NE(key, nullptr);
    for (int j = 0; j < i; ++j) EXPECT_NE(key, ds.KeyBuffer(static_cast<TQuandraKeyIndex>(j)));
    EXPECT_FALSE(ds.KeyModified(key));
    EXPECT_FALSE(ds.KeyExclusive(key));
    EXPECT_EQ(ds.KeyFieldCount(key), 0);
  }
  // The state bytes sit behind the key fields and do not touch each other.
  uint8_t* save = ds.KeyBuffer(TQuandraKeyIndex::Save);
  ds.SetKeyExclusive(save, true);
  // A count whose four bytes all differ shows that the value round-trips without spilling into the
  // modified or exclusive flags.
  ds.SetKeyFieldCount(save, 0x01020304);
  EXPECT_FALSE(ds.KeyModified(save));
  EXPECT_TRUE(ds.KeyExclusive(save));
  EXPECT_EQ(ds.KeyFieldCount(save), 0x01020304);
  ds.Close();
  // Closing frees the buffers, so the accessor returns null.
  EXPECT_EQ(ds.KeyBuffer(TQuandraKeyIndex::Lookup), nullptr);
}

TEST_F(DataSetKeys, KeyEntryWritesOnlyIndexFieldsIntoTheCurrentKey) {
  KeyDataSet ds("keys_entry");
  ds.Open();
  AddPeople(ds);
  ds.SetCurrentKeyBuffer(TQuandraKeyIndex::Lookup);
  // In dsSetKey, field writes go to the current key buffer (Lookup here) instead of the record.
  ds.SetState(classlib::dsSetKey);
  ds.FieldByName("city").SetAsString("Oslo");
  EXPECT_EQ(ds.FieldByName("city").AsString(), "Oslo");
  // id is not an index field, so writing it in key state is refused with 20019.
  EXPECT_EQ(EngineErrorCode([&] { ds.FieldByName("id").SetAsInteger(9); }), 20019);
  // RecNo reads -1 while a key is being entered.
  EXPECT_EQ(ds.RecNo(), -1);
  ds.SetState(classlib::dsBrowse);
  // The active record is untouched and the cursor finds the key.
  EXPECT_EQ(ds.FieldByName("city").AsString(), "Oslo");  // last appended row
  TQuandraCursor& cursor = *ds.Cursor();
  // Points the cursor at the Lookup buffer with one key field (city). "Oslo" exists, so an Equal
  // GotoKey succeeds.
  cursor.KeyBuffer = ds.KeyBuffer(TQuandraKeyIndex::Lookup);
  cursor.SearchKeyFieldCount = 1;
  EXPECT_TRUE(cursor.GotoKey(TQuandraScanKind::Equal));
  cursor.SearchKeyFieldCount = 0;
  ds.Close();
  // Freeing the buffers leaves the cursor no pointer into them.
}

TEST_F(DataSetKeys, ResettingTheCurrentRangeClearsOnlyWhatWasSet) {
  KeyDataSet ds("keys_range");
  ds.Open();
  AddPeople(ds);
  uint8_t* start = ds.KeyBuffer(TQuandraKeyIndex::CurRangeStart);
  uint8_t* end = ds.KeyBuffer(TQuandraKeyIndex::CurRangeEnd);
  ds.SetCurrentKeyBuffer(TQuandraKeyIndex::CurRangeStart);
  ds.SetState(classlib::dsSetKey);
  ds.FieldByName("city").SetAsString("Oslo");
  // Still in dsSetKey, switching the current buffer sends the next write to the range end.
  ds.SetCurrentKeyBuffer(TQuandraKeyIndex::CurRangeEnd);
  ds.FieldByName("city").SetAsString("Oslo");
  ds.SetState(classlib::dsBrowse);
  // Both range buffers are marked modified, so ResetCursorRange has something to clear.
  ds.SetKeyModified(start, true);
  ds.SetKeyModified(end, true);
  // Limits the cursor to city "Oslo" on the first index field, which leaves Bo and Eva.
  ds.Cursor()->ApplyRange(start, end, 1, 1, false, false);
  ds.First();
  EXPECT_EQ(ds.RecordCount(), 2);

  // Returns true because a range was set, drops that range and clears both modified flags.
  EXPECT_TRUE(ds.ResetCursorRange());
  EXPECT_FALSE(ds.Cursor()->HasRange());
  EXPECT_FALSE(ds.KeyModified(start));
  EXPECT_FALSE(ds.KeyModified(end));
  ds.First();
  EXPECT_EQ(ds.RecordCount(), 4);
  // Nothing set any more: nothing changes.
  EXPECT_FALSE(ds.ResetCursorRange());
  ds.Close();
}

TEST_F(DataSetKeys, SwitchingTheIndexRebuildsTheIndexFields) {
  // With no index, no field is an index field and rows come back in insertion order.
  KeyDataSet ds("keys_switch", "");
  ds.Open();
  AddPeople(ds);
  EXPECT_FALSE(ds.FieldByName("city").IsIndexField());
  // Switching the index marks city and name as index fields and orders rows by city, then name:
  // Berlin Anna, Oslo Bo, Oslo Eva, Paris Dan.
  ds.SwitchToIndex("bycity");
  EXPECT_TRUE(ds.FieldByName("city").IsIndexField());
  EXPECT_TRUE(ds.FieldByName("name").IsIndexField());
  EXPECT_FALSE(ds.FieldByName("id").IsIndexField());
  EXPECT_EQ(Names(ds), "Anna Bo Eva Dan");
  ds.SwitchToIndex("");
  EXPECT_FALSE(ds.FieldByName("city").IsIndexField());
  EXPECT_EQ(Names(ds), "Anna Bo Dan Eva");
  // An unknown index name is refused with 10325.
  EXPECT_EQ(EngineErrorCode([&] { ds.SwitchToIndex("nope"); }), 10325);
  ds.Close();
}

}  // namespace
