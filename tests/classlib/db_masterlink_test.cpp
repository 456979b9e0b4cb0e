#include <gtest/gtest.h>

#include "tests/classlib/db_testdataset.h"

using namespace dbtest;

namespace {

// A dataset that follows a master source, as a detail table would.
class DetailDataSet : public VectorDataSet {
 public:
  DetailDataSet() : VectorDataSet({{"Owner", ftInteger}, {"Item", ftString, 20}}) {}
  TDataSource* master = nullptr;
  TDataSource* GetMasterSource() const override { return master; }
};

std::unique_ptr<VectorDataSet> MakeMaster(const std::string& name) {
  auto ds = std::make_unique<VectorDataSet>(
      std::vector<Column>{{"Id", ftInteger}, {"Title", ftString, 20}, {"Note", ftString, 20}});
  ds->SetName(name);
  for (int i = 1; i <= 3; ++i) ds->AddRow({Variant(i), Variant("t" + std::to_string(i)), Variant("n")});
  return ds;
}

// The link of a detail dataset, logging what it asks the detail to do
// together with the master's key at that moment.
struct Linked {
  Linked() {
    source.SetDataSet(master.get());
    link.OnMasterChange = [this] { log.push_back("change " + link.Fields()[0]->AsString()); };
    link.OnMasterDisable = [this] { log.push_back("disable"); };
    link.SetDataSource(&source);
  }
  std::unique_ptr<VectorDataSet> master = MakeMaster("Master");
  TDataSource source;
  DetailDataSet detail;
  TMasterDataLink link{&detail};
  std::vector<std::string> log;
};

}  // namespace

TEST(MasterDataLink, FollowsTheMasterWhileTheDetailIsOpen) {
  Linked l;
  l.link.SetFieldNames("Id; Title");
  EXPECT_EQ(l.link.GetDetailDataSet(), &l.detail);

  // Fields resolve when the master opens, in the order named; a closed
  // detail is not asked to do anything.
  l.master->Open();
  ASSERT_EQ(l.link.Fields().size(), 2u);
  EXPECT_EQ(l.link.Fields()[0], &l.master->FieldByName("Id"));
  EXPECT_EQ(l.link.Fields()[1], &l.master->FieldByName("Title"));
  l.master->Next();
  EXPECT_TRUE(l.log.empty());

  l.detail.Open();
  struct Step {
    const char* what;
    std::function<void(VectorDataSet&)> op;
    std::vector<std::string> heard;
  };
  const Step steps[] = {
      {"scroll", [](VectorDataSet& m) { m.Next(); }, {"change 3"}},
      {"first", [](VectorDataSet& m) { m.First(); }, {"change 1"}},
      {"edit", [](VectorDataSet& m) { m.Edit(); }, {"change 1"}},
      {"set a field not linked", [](VectorDataSet& m) { m.FieldByName("Note").SetAsString("x"); }, {}},
      {"edit a linked field", [](VectorDataSet& m) { m.FieldByName("Id").SetAsInteger(7); }, {"change 7"}},
      {"cancel", [](VectorDataSet& m) { m.Cancel(); }, {"change 1"}},
      {"close", [](VectorDataSet& m) { m.Close(); }, {"disable"}},
      {"reopen", [](VectorDataSet& m) { m.Open(); }, {"change 1"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    l.log.clear();
    s.op(*l.master);
    EXPECT_EQ(l.log, s.heard);
  }
  EXPECT_TRUE(l.link.Active());

  // Naming no fields ends the master's hold; naming them again resumes it.
  l.log.clear();
  l.link.SetFieldNames("");
  EXPECT_TRUE(l.link.Fields().empty());
  l.master->Next();
  l.link.SetFieldNames("Id");
  EXPECT_EQ(l.log, (std::vector<std::string>{"disable", "change 2"}));
}

TEST(MasterDataLink, MissingFieldRaisesAndDropsTheFields) {
  Linked l;
  l.detail.Open();
  l.link.SetFieldNames("Id");
  l.master->Open();
  ASSERT_EQ(l.link.Fields().size(), 1u);

  l.log.clear();
  try {
    l.link.SetFieldNames("Id;Missing");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Master: Field 'Missing' not found");
  }
  // The old fields are gone, so the detail's hold on them ends too.
  EXPECT_TRUE(l.link.Fields().empty());
  EXPECT_EQ(l.log, (std::vector<std::string>{"disable"}));
  EXPECT_EQ(l.link.FieldNames(), "Id;Missing");

  // Named while the master is closed, the error comes when it opens.
  l.master->Close();
  EXPECT_THROW(l.master->Open(), EDatabaseError);
  EXPECT_TRUE(l.link.Fields().empty());
}

TEST(MasterDataLink, NeverKeepsFieldsOfAMasterItLeft) {
  Linked l;
  auto other = MakeMaster("Other");
  other->rows[0].values[0] = Variant(40);
  other->Open();
  l.master->Open();
  l.detail.Open();
  l.link.SetFieldNames("Id");

  // Both datasets open: moving the link, or its source, still re-resolves.
  auto second = std::make_unique<TDataSource>();
  second->SetDataSet(other.get());
  l.log.clear();
  l.link.SetDataSource(second.get());
  EXPECT_EQ(l.link.Fields()[0], &other->FieldByName("Id"));
  EXPECT_EQ(l.log, (std::vector<std::string>{"disable", "change 40"}));

  l.link.SetDataSource(&l.source);
  l.log.clear();
  l.source.SetDataSet(other.get());
  EXPECT_EQ(l.link.Fields()[0], &other->FieldByName("Id"));
  EXPECT_EQ(l.log, (std::vector<std::string>{"disable", "change 40"}));

  // The source going away ends the link, and a handler that raises then
  // does not escape the destructor.
  l.link.SetDataSource(second.get());
  l.log.clear();
  l.link.OnMasterDisable = [&] {
    l.log.push_back("disable");
    throw EDatabaseError("detail refused");
  };
  second.reset();
  EXPECT_FALSE(l.link.Active());
  EXPECT_EQ(l.link.DataSource(), nullptr);
  EXPECT_TRUE(l.link.Fields().empty());
  EXPECT_EQ(l.log, (std::vector<std::string>{"disable"}));
}

TEST(MasterDataLink, CircularLinksAreRefused) {
  // a follows nothing, b follows a, c follows b.
  DetailDataSet a, b, c;
  a.SetName("A");
  TDataSource sa, sb, sc, empty;
  sa.SetDataSet(&a);
  sb.SetDataSet(&b);
  sc.SetDataSet(&c);
  b.master = &sa;
  c.master = &sb;

  struct Case {
    const char* what;
    const TDataSource* source;
    bool refused;
  };
  const Case cases[] = {
      {"its own source", &sa, true},
      {"a detail of its own", &sb, true},
      {"a detail two steps down", &sc, true},
      {"no source", nullptr, false},
      {"a source without dataset", &empty, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.refused) {
      try {
        a.CheckMasterSource(k.source);
        FAIL() << "accepted";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "A: Circular datalinks are not allowed");
      }
    } else {
      EXPECT_NO_THROW(a.CheckMasterSource(k.source));
    }
  }
  // Following the end of a chain is fine; a loop that bypassed the check
  // and does not pass through the dataset ends the walk.
  EXPECT_NO_THROW(c.CheckMasterSource(&sb));
  a.master = &sb;
  DetailDataSet d;
  EXPECT_NO_THROW(d.CheckMasterSource(&sc));
}

TEST(MasterDataLink, AMasterClosesEvenWhenItsDetailRefuses) {
  Linked l;
  l.detail.Open();
  l.link.SetFieldNames("Id");
  l.master->Open();
  l.link.OnMasterDisable = [] { throw EDatabaseError("detail refused"); };
  EXPECT_THROW(l.master->Close(), EDatabaseError);
  EXPECT_FALSE(l.master->Active());
  EXPECT_EQ(l.master->Count("close"), 1);
  EXPECT_EQ(l.master->liveBuffers, 0);

  l.link.OnMasterDisable = nullptr;
  l.master->Open();
  EXPECT_EQ(l.master->Count("open"), 2);
  EXPECT_EQ(l.link.Fields().size(), 1u);
}
