#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraBaseEngine.h"

namespace {

using namespace classlib;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Tables of the process-wide database outlive a test; each test names its own.
std::string Unique(const std::string& base) {
  return base + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The titles of the rows the table shows, from its first row; the table is
// left where it was.
std::vector<std::string> Titles(TQuandraTable& t) {
  std::vector<std::string> out;
  TBookmark mark = t.GetBookmark();
  t.DisableControls();
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("title").AsString());
  if (!mark.empty()) t.GotoBookmark(mark);
  t.EnableControls();
  return out;
}

// Collections (id, name) as master; items (id, collection, kind, title) as
// detail, with indexes by collection and by collection and kind.
class MasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuandraStartEngine();
    collections.SetTableName(Unique("Collections"));
    collections.FieldDefs().Add("id", ftInteger, 0, true);
    collections.FieldDefs().Add("name", ftString, 20);
    collections.IndexDefs().Add("pk", "id", TIndexOptions{ixPrimary});
    collections.CreateTable();
    collections.Open();
    for (auto [id, name] : {std::pair{1, "Coins"}, {2, "Stamps"}, {3, "Empty"}}) {
      collections.Append();
      collections.FieldByName("id").SetAsInteger(id);
      collections.FieldByName("name").SetAsString(name);
      collections.Post();
    }
    collections.First();

    items.SetTableName(Unique("Items"));
    items.FieldDefs().Add("id", ftInteger, 0, true);
    items.FieldDefs().Add("collection", ftInteger);
    items.FieldDefs().Add("kind", ftString, 10);
    items.FieldDefs().Add("title", ftString, 20);
    items.IndexDefs().Add("pk", "id", TIndexOptions{ixPrimary});
    items.IndexDefs().Add("bycollection", "collection", {});
    items.IndexDefs().Add("bykind", "collection;kind", {});
    items.IndexDefs().Add("bytitle", "collection;kind;title", {});
    items.CreateTable();
    items.Open();
    struct Item {
      int collection;
      const char* kind;
      const char* title;
    };
    const Item rows[] = {{1, "gold", "Ducat"},  {2, "air", "Zeppelin"}, {1, "silver", "Thaler"},
                         {2, "air", "Jenny"},   {1, "gold", "Florin"},  {2, "sea", "Ship"},
                         {1, "gold", "Aureus"}};
    int id = 1;
    for (const Item& r : rows) {
      items.Append();
      items.FieldByName("id").SetAsInteger(id++);
      items.FieldByName("collection").SetAsInteger(r.collection);
      items.FieldByName("kind").SetAsString(r.kind);
      items.FieldByName("title").SetAsString(r.title);
      items.Post();
    }
    items.Close();
    source.SetDataSet(&collections);
  }

  // items follows collections by id, in collection order.
  void Link() {
    items.SetIndexName("bycollection");
    items.SetMasterSource(&source);
    items.SetMasterFields("id");
  }

  TQuandraTable collections, items;
  TDataSource source;
};

TEST_F(MasterDetailTest, MovingTheMasterShowsItsItemsFromTheFirst) {
  Link();
  EXPECT_EQ(items.GetMasterSource(), &source);
  EXPECT_EQ(items.MasterFields(), "id");
  // Opened under an open master, the detail starts restricted.
  items.Open();
  EXPECT_THAT(Titles(items), UnorderedElementsAre("Ducat", "Thaler", "Florin", "Aureus"));

  items.Next();
  items.Next();
  collections.Next();
  EXPECT_TRUE(items.Bof());
  const std::string current = items.FieldByName("title").AsString();
  EXPECT_THAT(Titles(items), UnorderedElementsAre("Zeppelin", "Jenny", "Ship"));
  EXPECT_EQ(current, Titles(items).front());

  // A collection without items leaves the detail empty.
  collections.Next();
  EXPECT_EQ(collections.FieldByName("name").AsString(), "Empty");
  EXPECT_TRUE(items.IsEmpty());
  EXPECT_TRUE(Titles(items).empty());

  collections.First();
  EXPECT_THAT(Titles(items), UnorderedElementsAre("Ducat", "Thaler", "Florin", "Aureus"));
}

TEST_F(MasterDetailTest, DetailOpenedFirstFollowsWhenTheMasterOpens) {
  collections.Close();
  Link();
  items.Open();
  EXPECT_EQ(Titles(items).size(), 7u);
  collections.Open();
  collections.Next();
  EXPECT_THAT(Titles(items), UnorderedElementsAre("Zeppelin", "Jenny", "Ship"));
}

TEST_F(MasterDetailTest, InsertedItemTakesTheMastersKey) {
  Link();
  items.Open();
  collections.Next();
  items.Append();
  EXPECT_EQ(items.FieldByName("collection").AsInteger(), 2);
  items.FieldByName("id").SetAsInteger(50);
  items.FieldByName("title").SetAsString("Penny Black");
  items.Post();
  EXPECT_THAT(Titles(items), UnorderedElementsAre("Zeppelin", "Jenny", "Ship", "Penny Black"));

  // The new row belongs to the second collection only.
  collections.First();
  EXPECT_EQ(Titles(items).size(), 4u);
  collections.Next();
  EXPECT_EQ(Titles(items).size(), 4u);

  // Without a master the field starts empty.
  items.SetMasterSource(nullptr);
  items.Append();
  EXPECT_TRUE(items.FieldByName("collection").IsNull());
  items.Cancel();
}

// An item moved to another collection leaves the detail's range: the detail
// shows the item after it (or before it, for the last) and moves on from there.
TEST_F(MasterDetailTest, ItemMovedToAnotherCollectionLeavesTheDetail) {
  items.SetIndexName("bytitle");
  items.SetMasterSource(&source);
  items.SetMasterFields("id");
  items.Open();
  ASSERT_THAT(Titles(items), ElementsAre("Aureus", "Ducat", "Florin", "Thaler"));
  auto moveToStamps = [&] {
    items.Edit();
    items.FieldByName("collection").SetAsInteger(2);
    items.Post();
  };
  auto title = [&] { return items.FieldByName("title").AsString(); };

  items.First();
  items.Next();
  moveToStamps();
  EXPECT_EQ(title(), "Florin");
  items.Next();
  EXPECT_EQ(title(), "Thaler");
  items.Prior();
  items.Prior();
  EXPECT_EQ(title(), "Aureus");
  EXPECT_THAT(Titles(items), ElementsAre("Aureus", "Florin", "Thaler"));

  items.Last();
  moveToStamps();
  EXPECT_EQ(title(), "Florin");
  items.Next();
  EXPECT_TRUE(items.Eof());
  EXPECT_EQ(title(), "Florin");
  EXPECT_EQ(items.RecordCount(), 2);

  // The moved items now show under the other collection.
  collections.Next();
  EXPECT_THAT(Titles(items), ElementsAre("Jenny", "Zeppelin", "Ducat", "Ship", "Thaler"));
}

TEST_F(MasterDetailTest, ClosingTheMasterCancelsTheRange) {
  Link();
  items.Open();
  collections.Next();
  ASSERT_EQ(Titles(items).size(), 3u);
  collections.Close();
  EXPECT_EQ(Titles(items).size(), 7u);
  // Reopened, the master's first row rules again.
  collections.Open();
  EXPECT_EQ(Titles(items).size(), 4u);
  // Dropping the link's fields lets every row show as well.
  items.SetMasterFields("");
  EXPECT_EQ(Titles(items).size(), 7u);
}

TEST_F(MasterDetailTest, CircularLinksAreRefused) {
  TDataSource itemsSource;
  itemsSource.SetDataSet(&items);
  EXPECT_THROW(items.SetMasterSource(&itemsSource), EDatabaseError);

  Link();
  try {
    collections.SetMasterSource(&itemsSource);
    FAIL() << "accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.Message(), HasSubstr("Circular datalinks are not allowed"));
  }
  EXPECT_EQ(collections.MasterSource(), nullptr);
}

TEST_F(MasterDetailTest, MasterFieldsNamingAMissingFieldRaise) {
  Link();
  items.Open();
  ASSERT_EQ(Titles(items).size(), 4u);
  try {
    items.SetMasterFields("id;nope");
    FAIL() << "accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.Message(), HasSubstr("Field 'nope' not found"));
  }
  // The range built on the old fields went with them.
  EXPECT_EQ(Titles(items).size(), 7u);
  collections.Close();
  EXPECT_THROW(collections.Open(), EDatabaseError);
}

// Shelves (collection, kind) as a master of two fields.
TEST_F(MasterDetailTest, IndexSwitchReappliesTheRangeOfTwoMasterFields) {
  TQuandraTable shelves;
  shelves.SetTableName(Unique("Shelves"));
  shelves.FieldDefs().Add("collection", ftInteger);
  shelves.FieldDefs().Add("kind", ftString, 10);
  shelves.CreateTable();
  shelves.Open();
  for (auto [collection, kind] : {std::pair{1, "gold"}, {2, "air"}}) {
    shelves.Append();
    shelves.FieldByName("collection").SetAsInteger(collection);
    shelves.FieldByName("kind").SetAsString(kind);
    shelves.Post();
  }
  shelves.First();
  TDataSource shelfSource;
  shelfSource.SetDataSet(&shelves);

  items.SetIndexName("bykind");
  items.SetMasterSource(&shelfSource);
  items.SetMasterFields("collection;kind");
  items.Open();
  EXPECT_THAT(Titles(items), UnorderedElementsAre("Ducat", "Florin", "Aureus"));

  // A longer index over the same leading fields keeps the range and orders
  // by title within it.
  items.SetIndexFieldNames("collection;kind;title");
  EXPECT_EQ(items.IndexName(), "");
  EXPECT_THAT(Titles(items), ElementsAre("Aureus", "Ducat", "Florin"));
  shelves.Next();
  EXPECT_THAT(Titles(items), ElementsAre("Jenny", "Zeppelin"));

  // An index shorter than the master's fields cannot hold the range: the
  // switch is refused and the detail stays as it was.
  EXPECT_THROW(items.SetIndexName("bycollection"), EDatabaseError);
  EXPECT_EQ(items.IndexFieldNames(), "collection;kind;title");
  EXPECT_THAT(Titles(items), ElementsAre("Jenny", "Zeppelin"));
  items.SetIndexName("bykind");
  EXPECT_THAT(Titles(items), UnorderedElementsAre("Jenny", "Zeppelin"));
}

TEST_F(MasterDetailTest, SixtyFourBitKeysKeepEveryDigit) {
  // Values a double cannot tell apart.
  const int64_t big = (int64_t{1} << 53) + 1;
  TQuandraTable owners, things;
  owners.SetTableName(Unique("Owners"));
  owners.FieldDefs().Add("id", ftLargeint, 0, true);
  owners.IndexDefs().Add("pk", "id", TIndexOptions{ixPrimary});
  owners.CreateTable();
  things.SetTableName(Unique("Things"));
  things.FieldDefs().Add("owner", ftLargeint);
  things.FieldDefs().Add("title", ftString, 20);
  things.IndexDefs().Add("byowner", "owner", {});
  things.CreateTable();
  owners.Open();
  for (int64_t id : {big, big + 1}) {
    owners.Append();
    owners.FieldByName("id").SetAsLargeInt(id);
    owners.Post();
  }
  owners.First();

  TDataSource ownerSource;
  ownerSource.SetDataSet(&owners);
  things.SetIndexName("byowner");
  things.SetMasterSource(&ownerSource);
  things.SetMasterFields("id");
  things.Open();
  for (const char* title : {"first", "second"}) {
    things.Append();
    EXPECT_EQ(things.FieldByName("owner").AsLargeInt(), owners.FieldByName("id").AsLargeInt());
    things.FieldByName("title").SetAsString(title);
    things.Post();
    owners.Next();
  }
  owners.First();
  EXPECT_THAT(Titles(things), ElementsAre("first"));
  owners.Next();
  EXPECT_THAT(Titles(things), ElementsAre("second"));
  EXPECT_EQ(things.FieldByName("owner").AsLargeInt(), big + 1);
}

}  // namespace
