/*
 * Tests TQuandraBaseConstraintManager against Owner, a table stub whose integer columns, indexes,
 * object IDs, stored keys and parent rows live in plain fields and sets. Row builds record buffers
 * in the layout Owner computes, and AddDefinitions installs five constraints that most tests start
 * from. SetDefinitions resolves each definition's names to the owner's object IDs and fills in
 * missing names. Check then tests one record buffer, calling back into Owner for uniqueness and
 * referenced-row questions, and Owner counts the referenced-row look-ups. Failures are compared as
 * native error codes through EngineErrorCode.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/common/QuandraArrays.h"
#include "engine/storage/QuandraConstraints.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using FT = TQuandraFieldType;
using V = std::optional<int32_t>;

// Table T(ID, NAME_NO, QTY, REF), integers; PK_T on ID, UQ_NAME on NAME_NO.
// Keys already stored and the rows of the referenced table are sets.
struct Owner : TQuandraConstraintOwner {
  // Four integer columns, given object IDs 101 to 104 in the order ID, NAME_NO, QTY, REF by the
  // constructor.
  TQuandraFieldDefs fields;
  TQuandraIndexDefs indexes;
  // NewObjectID hands this out and then increments it, so the first definition resolved gets 1000,
  // the next 1001, and so on.
  int32_t nextID = 1000;
  // Nonzero so that Check runs its uniqueness tests; CheckEachKind sets it to 0 to show that an
  // empty table skips them.
  int64_t total = 1;
  // storedIDs answers for index 201 (PK_T), storedNames for any other index, and parentKeys plays
  // the rows of the referenced table.
  std::set<int32_t> storedIDs, storedNames, parentKeys;
  // Counts ReferencedRowExists calls, so a test can prove that a foreign key was decided without a
  // look-up.
  int lookUps = 0;

  Owner() {
    int32_t id = 101;
    for (const char* name : {"ID", "NAME_NO", "QTY", "REF"}) {
      TQuandraFieldDef& f = fields.Add();
      f.SetName(name);
      f.SetFieldType(FT::Integer, 0);
      f.SetObjectID(id++);
    }
    // Must run before Row, At or FieldValue, which all rely on DataLayoutSize or DataOffset.
    fields.CalculateLayout();
    // The indexes get IDs 201 (primary, on ID) and 202 (unique, on NAME_NO), the numbers that
    // IsKeyUnique switches on.
    TQuandraIndexDef& pk = indexes.Add();
    pk.SetName("PK_T");
    pk.SetObjectID(201);
    pk.SetPrimary(true);
    pk.SetUnique(true);
    pk.AddColumn("ID");
    TQuandraIndexDef& uq = indexes.Add();
    uq.SetName("UQ_NAME");
    uq.SetObjectID(202);
    uq.SetUnique(true);
    uq.AddColumn("NAME_NO");
  }
  // Reads the 4 raw bytes at the field's offset and ignores the null bit, so a NULL column reads
  // as the 0 that Row wrote there.
  int32_t At(const void* buffer, int32_t fieldNo) const {
    int32_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(buffer) + fields.GetItem(fieldNo).DataOffset(), 4);
    return v;
  }

  std::string TableName() const override { return "T"; }
  const TQuandraFieldDefs& FieldDefs() const override { return fields; }
  const TQuandraIndexDefs& IndexDefs() const override { return indexes; }
  int32_t NewObjectID() override { return nextID++; }
  int64_t GetTotalRecordCount() override { return total; }
  // Pairs the field's 4 bytes with the null bit that GetBit reads from the same buffer, the bit
  // Row sets for a missing value.
  TQuandraValueRef FieldValue(int32_t fieldNo, const void* buffer) override {
    return {static_cast<const unsigned char*>(buffer) + fields.GetItem(fieldNo).DataOffset(), 4,
            TQuandraDataType::Integer, GetBit(fieldNo, buffer)};
  }
  // Index 201 is tested against storedIDs by ID, and every other index against storedNames by
  // NAME_NO; the first argument is ignored.
  bool IsKeyUnique(int32_t, int32_t indexID, const void* buffer) override {
    return indexID == 201 ? !storedIDs.count(At(buffer, 0)) : !storedNames.count(At(buffer, 1));
  }
  // A key that did not change passes without a look-up, so an update from ID 2 to ID 2 passes even
  // though 2 is in storedIDs.
  bool CheckUniqueOnUpdate(int32_t, int32_t indexID, const void* oldBuffer, const void* newBuffer) override {
    const int32_t field = indexID == 201 ? 0 : 1;
    return At(oldBuffer, field) == At(newBuffer, field) || IsKeyUnique(0, indexID, newBuffer);
  }
  bool ReferencedRowExists(TQuandraCursor*, const TQuandraConstraintDefForeignKey&, const std::vector<int32_t>& fieldNos,
                           const void* buffer) override {
    ++lookUps;
    // Only the first foreign key column is looked up, which is enough for the one-column keys used
    // here.
    return parentKeys.count(At(buffer, fieldNos.at(0))) > 0;
  }
};

// Each missing value sets its column's null bit and still writes 0 into the data bytes, so the
// buffer has no uninitialised bytes.
std::vector<unsigned char> Row(const Owner& o, V id, V name, V qty, V ref) {
  std::vector<unsigned char> r(static_cast<size_t>(o.fields.DataLayoutSize()), 0);
  const V values[] = {id, name, qty, ref};
  for (int32_t i = 0; i < 4; ++i) {
    SetBit(!values[i], i, r.data());
    const int32_t v = values[i].value_or(0);
    std::memcpy(r.data() + o.fields.GetItem(i).DataOffset(), &v, 4);
  }
  return r;
}

// PK, UNIQUE, NOT NULL on QTY, CHECK 0 <= QTY <= 100, FOREIGN KEY REF (simple match).
void AddDefinitions(TQuandraConstraintDefs& defs) {
  TQuandraConstraintDefPrimary& pk = defs.AddPrimary();
  pk.SetName("PK");
  pk.SetTargetName("PK_T");
  pk.Columns().Add("ID");
  TQuandraConstraintDefUnique& uq = defs.AddUnique();
  uq.SetName("UQ");
  uq.SetTargetName("UQ_NAME");
  uq.Columns().Add("NAME_NO");
  // NOT NULL and CHECK are left unnamed, so SetDefinitions gives them stem names such as
  // "$C_NotNull$T$QTY".
  defs.AddNotNull().SetTargetName("QTY");
  TQuandraConstraintDefCheck& check = defs.AddCheck();
  check.SetTargetName("QTY");
  check.Minimum().SetAsInteger(0);
  check.Maximum().SetAsInteger(100);
  // No match type is set here, and the row cases show that a NULL REF passes. "P" is only a name,
  // because every look-up goes through Owner.
  TQuandraConstraintDefForeignKey& fk = defs.AddForeignKey();
  fk.SetName("FK_REF");
  fk.SetOtherTableName("P");
  fk.Columns().Add("REF");
}

void SetDefinitions(TQuandraBaseConstraintManager& m) {
  TQuandraConstraintDefs defs;
  AddDefinitions(defs);
  m.SetDefinitions(defs);
}

// Each definition gets IDs from Owner in order (1000 to 1004), and each index or column name is
// replaced by that object's ID, e.g. PK_T becomes 201 and QTY becomes 103.
TEST(ConstraintManager, DefinitionsAreIdentifiedResolvedAndNamed) {
  Owner owner;
  TQuandraBaseConstraintManager m(owner);
  SetDefinitions(m);
  const TQuandraConstraintDefs& d = m.Definitions();
  ASSERT_EQ(d.GetCount(), 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(d.GetItem(i).ObjectID(), 1000 + i);
  const auto& pk = static_cast<const TQuandraConstraintDefPrimary&>(d.GetItem(0));
  EXPECT_EQ(pk.TableName(), "T");
  EXPECT_EQ(pk.TargetID(), 201);
  EXPECT_EQ(pk.Columns().Get(0).ObjectID, 101);
  const auto& notNull = static_cast<const TQuandraConstraintDefNotNull&>(d.GetItem(2));
  EXPECT_EQ(notNull.Name(), "$C_NotNull$T$QTY");
  EXPECT_EQ(notNull.TargetID(), 103);
  EXPECT_EQ(d.GetItem(3).Name(), "$C_Check$T$QTY");
  EXPECT_EQ(static_cast<const TQuandraConstraintDefForeignKey&>(d.GetItem(4)).Columns().Get(0).ObjectID, 104);

  // A second NOT NULL on the same column gets a suffix; an unnamed key a made-up name.
  TQuandraConstraintDefs more;
  more.AddNotNull().SetTargetName("QTY");
  more.AddNotNull().SetTargetName("QTY");
  more.AddForeignKey().Columns().Add("REF");
  // The new set replaces the old one, because position 0 is now the first NOT NULL and no longer
  // the primary key.
  m.SetDefinitions(more);
  EXPECT_EQ(m.Definitions().GetItem(0).Name(), "$C_NotNull$T$QTY");
  EXPECT_NE(m.Definitions().GetItem(1).Name(), "$C_NotNull$T$QTY");
  // The duplicate keeps the 16-character stem and has a suffix added, so it cannot collide with
  // the first.
  EXPECT_EQ(m.Definitions().GetItem(1).Name().substr(0, 16), "$C_NotNull$T$QTY");
  EXPECT_EQ(m.Definitions().GetItem(2).Name().substr(0, 12), "FOREIGN_KEY_");

  // What cannot be resolved.
  struct Case {
    const char* name;
    std::function<void(TQuandraConstraintDefs&)> add;
    int32_t code;
  };
  // Each case goes to a fresh manager, so a definition that failed earlier cannot affect the next
  // case.
  const Case cases[] = {
      {"primary on a missing index", [](auto& d) { d.AddPrimary().SetTargetName("NOPE"); }, 30325},
      {"unique on a missing index", [](auto& d) { d.AddUnique().SetTargetName("NOPE"); }, 30326},
      {"primary on a missing column",
       [](auto& d) {
         auto& p = d.AddPrimary();
         p.SetTargetName("PK_T");
         p.Columns().Add("NOPE");
       },
       30331},
      {"unique on a missing column",
       [](auto& d) {
         auto& u = d.AddUnique();
         u.SetTargetName("UQ_NAME");
         u.Columns().Add("NOPE");
       },
       30332},
      {"foreign key on a missing column", [](auto& d) { d.AddForeignKey().Columns().Add("NOPE"); }, 11419},
      {"check on a missing column", [](auto& d) { d.AddCheck().SetTargetName("NOPE"); }, 30027},
      {"unnamed primary key",
       [](auto& d) {
         // The target index resolves, but a primary key given no name is refused, whereas NOT NULL
         // and foreign keys get made-up names.
         auto& p = d.AddPrimary();
         p.SetTargetName("PK_T");
       },
       30038},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQuandraConstraintDefs defs;
    c.add(defs);
    TQuandraBaseConstraintManager fresh(owner);
    EXPECT_EQ(EngineErrorCode([&] { fresh.SetDefinitions(defs); }), c.code);
  }
}

// The valid row (3, 11, 5, 7) avoids every stored ID {1, 2}, the stored name {10}, and points at
// the parent key 7; each case changes one column of it.
TEST(ConstraintManager, CheckEachKind) {
  Owner owner;
  owner.storedIDs = {1, 2};
  owner.storedNames = {10};
  owner.parentKeys = {7};
  TQuandraBaseConstraintManager m(owner);
  SetDefinitions(m);
  struct Case {
    const char* name;
    V id, nameNo, qty, ref;
    bool insert;
    int32_t code;
  };
  const Case cases[] = {
      {"valid", 3, 11, 5, 7, true, 0},
      {"primary key NULL", V(), 11, 5, 7, true, 30330},
      {"primary key duplicate", 2, 11, 5, 7, true, 30319},
      {"update keeping its own key", 2, 11, 5, 7, false, 0},
      {"unique duplicate", 3, 10, 5, 7, true, 30320},
      {"unique NULL is left to the index", 3, V(), 5, 7, true, 0},
      {"NOT NULL", 3, 11, V(), 7, true, 30026},
      {"CHECK at the minimum", 3, 11, 0, 7, true, 0},
      {"CHECK at the maximum", 3, 11, 100, 7, true, 0},
      {"CHECK below", 3, 11, -1, 7, true, 30029},
      {"CHECK above", 3, 11, 101, 7, true, 30030},
      {"foreign key to no row", 3, 11, 5, 8, true, 11420},
      {"foreign key NULL, simple match", 3, 11, 5, V(), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // oldRow (2, 10, 5, 7) is used only for updates. The update case keeps ID 2, so only NAME_NO
    // changes, from 10 to 11, which is not stored.
    const auto oldRow = Row(owner, 2, 10, 5, 7);
    const auto row = Row(owner, c.id, c.nameNo, c.qty, c.ref);
    EXPECT_EQ(EngineErrorCode([&] {
                // The buffer of the old row is passed only on update, matching
                // CheckUniqueOnUpdate's comparison of old and new keys.
                m.Check(nullptr, 0, false, RecordID{}, c.insert, c.insert ? nullptr : oldRow.data(), row.data());
              }),
              c.code);
  }
  // Skipping foreign keys skips the look-up; an empty table needs no uniqueness test.
  owner.lookUps = 0;
  const auto dangling = Row(owner, 3, 11, 5, 8);
  // REF 8 has no parent, yet the row passes when the third argument is true, and lookUps stays 0.
  EXPECT_EQ(EngineErrorCode([&] { m.Check(nullptr, 0, true, RecordID{}, true, nullptr, dangling.data()); }), 0);
  EXPECT_EQ(owner.lookUps, 0);
  // With no records, ID 1 and NAME_NO 10 pass although both are in the stored sets, so uniqueness
  // is not asked at all.
  owner.total = 0;
  const auto duplicate = Row(owner, 1, 10, 5, 7);
  EXPECT_EQ(EngineErrorCode([&] { m.Check(nullptr, 0, false, RecordID{}, true, nullptr, duplicate.data()); }), 0);

  // A column that went away after resolving.
  owner.fields.GetItem(2).SetObjectID(999);
  const auto row = Row(owner, 3, 11, 5, 7);
  EXPECT_EQ(EngineErrorCode([&] { m.Check(nullptr, 0, false, RecordID{}, true, nullptr, row.data()); }), 30024);
}

// Full match over QTY and REF: one NULL out of two fails with 11420 before any look-up, and two
// NULLs pass.
TEST(ConstraintManager, FullMatchWithOneNullViolatesWithoutLookUp) {
  Owner owner;
  TQuandraBaseConstraintManager m(owner);
  TQuandraConstraintDefs defs;
  TQuandraConstraintDefForeignKey& fk = defs.AddForeignKey();
  fk.SetName("FK2");
  fk.SetMatchType(TQuandraConstraintDefForeignKeyAction::kMatchFull);
  fk.Columns().Add("QTY");
  fk.Columns().Add("REF");
  m.SetDefinitions(defs);
  // QTY is NULL and REF is 7. The row would find its parent, so the failure can only come from the
  // NULL rule.
  const auto half = Row(owner, 1, 1, V(), 7);
  EXPECT_EQ(EngineErrorCode([&] { m.Check(nullptr, 0, false, RecordID{}, true, nullptr, half.data()); }), 11420);
  EXPECT_EQ(owner.lookUps, 0);
  const auto none = Row(owner, 1, 1, V(), V());
  EXPECT_EQ(EngineErrorCode([&] { m.Check(nullptr, 0, false, RecordID{}, true, nullptr, none.data()); }), 0);
}

TEST(ConstraintManager, IndexesPartnersAndRenames) {
  Owner owner;
  TQuandraBaseConstraintManager m(owner);
  SetDefinitions(m);

  // Re-adding the index re-resolves its constraint; dropping it removes the first one on it.
  owner.indexes.GetItem(0).SetObjectID(301);
  m.OnIndexAdded(owner.indexes.GetItem(0));
  EXPECT_EQ(static_cast<const TQuandraConstraintDefPrimary&>(m.Definitions().GetItem(0)).TargetID(), 301);
  // Dropping index 301 removes the primary key. The count goes from 5 to 4, and UQ moves to
  // position 0, which puts the foreign key at position 3.
  m.OnIndexDropped(301);
  EXPECT_EQ(m.Definitions().GetCount(), 4);
  EXPECT_EQ(m.Definitions().GetItem(0).Name(), "UQ");

  // The referenced side of a key: P's manager gets the partner.
  Owner parent;
  TQuandraBaseConstraintManager p(parent);
  auto& fk = static_cast<TQuandraConstraintDefForeignKey&>(m.Definitions().GetItem(3));
  fk.SetOnDelete(TQuandraConstraintDefForeignKeyAction::kActionCascade);
  // Adds to P's definitions an action named after the key plus "_Action", copying the on-delete
  // rule and the columns. It also writes the action's name and ID back into fk, so each side names
  // the other.
  TQuandraConstraintDefForeignKeyAction& action = p.CreateActionFor(fk, "T");
  EXPECT_EQ(action.Name(), "FK_REF_Action");
  EXPECT_EQ(action.OtherTableName(), "T");
  EXPECT_EQ(action.PartnerName(), "FK_REF");
  EXPECT_EQ(action.PartnerID(), fk.ObjectID());
  EXPECT_EQ(action.OnDelete(), TQuandraConstraintDefForeignKeyAction::kActionCascade);
  EXPECT_EQ(action.Columns().Get(0).ObjectID, 104);
  EXPECT_EQ(fk.PartnerName(), "FK_REF_Action");
  EXPECT_EQ(fk.PartnerID(), action.ObjectID());
  EXPECT_TRUE(p.Definitions().IsReferenced());
  // The first action name is already taken in P's definitions, so the second call gets a suffix,
  // and P now holds two links.
  EXPECT_EQ(p.CreateActionFor(fk, "T").Name().substr(0, 14), "FK_REF_Action_");
  const std::vector<TQuandraForeignKeyLink> links = p.ForeignKeyLinks();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].ForeignKeyName, "FK_REF");
  EXPECT_EQ(links[0].ReferencingTable, "T");
  EXPECT_EQ(links[0].OnDelete, 1);
  EXPECT_EQ(links[1].Tag, 1);

  // Renames follow the table and drop the temporary prefix from both names.
  fk.SetName("QuandraFKTNP_FK_REF");
  fk.SetPartnerName("QuandraFKTNP_FK_REF_Action");
  // The old name "p" matches the key's "P" regardless of case. The key then points at PARENT, and
  // both names lose the prefix.
  m.RenameReferencedTable("p", "PARENT");
  EXPECT_EQ(fk.OtherTableName(), "PARENT");
  EXPECT_EQ(fk.Name(), "FK_REF");
  EXPECT_EQ(fk.PartnerName(), "FK_REF_Action");

  // An unknown name fails with 11482, while "fk_ref" finds FK_REF regardless of case, leaving 3
  // definitions and no foreign keys.
  EXPECT_EQ(EngineErrorCode([&] { m.RemoveConstraint("nope"); }), 11482);
  m.RemoveConstraint("fk_ref");
  EXPECT_EQ(m.Definitions().GetCount(), 3);
  EXPECT_FALSE(m.Definitions().HasForeignKeys());
}

// The parent is also an Owner, so its primary index PK_T on the integer ID is what REF is checked
// against, unless a case changes it first.
TEST(ConstraintManager, ValidateForeignKeyAgainstThePrimaryIndex) {
  struct Case {
    const char* name;
    std::vector<std::string> columns;
    std::function<void(Owner&)> change;
    int32_t code;
  };
  const Case cases[] = {
      {"valid", {"REF"}, [](Owner&) {}, 0},
      {"count differs", {"REF", "QTY"}, [](Owner&) {}, 11443},
      {"missing column here", {"NOPE"}, [](Owner&) {}, 11444},
      {"missing key column there", {"REF"}, [](Owner& p) { p.indexes.GetItem(0).GetColumn(0).SetName("GONE"); }, 11445},
      {"incompatible types", {"REF"}, [](Owner& p) { p.fields.GetItem(0).SetFieldType(FT::BLOB, 0); }, 11446},
      {"no primary index", {"REF"}, [](Owner& p) { p.indexes.GetItem(0).SetPrimary(false); }, 11442},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Owner child, parent;
    // Each case changes only the parent, before validation, and builds a new child and key, so one
    // case cannot affect the next.
    c.change(parent);
    TQuandraConstraintDefs defs;
    TQuandraConstraintDefForeignKey& fk = defs.AddForeignKey();
    fk.SetName("FK");
    for (const std::string& col : c.columns) fk.Columns().Add(col);
    EXPECT_EQ(EngineErrorCode([&] {
                ValidateForeignKey(fk, "T", child.fields, "P", parent.fields, parent.indexes);
              }),
              c.code);
  }
}

}  // namespace
