/*
 * Tests the converters between the engine's field, index, constraint and foreign-key definitions,
 * the advanced field definitions, and the class library's TFieldDefs and TIndexDefs. FillAllTypes
 * builds one definition per field type, and these are carried round each conversion path. The
 * checks cover settings, Required flags, and min/max values that travel as constraints keyed by
 * column ID. Index conversions are checked in both directions, including how a refresh replaces
 * existing class-library definitions. The error codes for bad names, columns, constraints and
 * foreign keys are pinned.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/Text.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/common/QuandraException.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using FT = TQuandraFieldType;
using classlib::TIndexOption;

// Only the character and byte types get a nonzero size; all other types get 0.
int32_t SizeFor(FT type) {
  switch (type) {
    case FT::Char:
    case FT::Varchar:
    case FT::WideChar:
    case FT::WideVarchar:
      return 12;
    case FT::Bytes:
    case FT::VarBytes:
      return 7;
    default:
      return 0;
  }
}

// One advanced definition of every type, with settings that differ from the
// defaults where the type carries them.
void FillAllTypes(TQuandraAdvFieldDefs& defs) {
  // Creates one definition per entry of QuandraFieldTypeDescs, in that order, so item indexes
  // follow the description table. Auto-increment types get a decreasing, cycling sequence (step -2
  // from 40 within 3..90) and BLOB types a compression setting and a 4096 block size. These values
  // differ from the defaults checked in NewItemDefaultsAndListOperations.
  for (const auto& desc : QuandraFieldTypeDescs) {
    auto& def = defs.Add();
    def.Name = std::string("c_") + desc.Name;
    def.FieldType = static_cast<uint8_t>(desc.Code);
    def.Size = SizeFor(desc.Code);
    if (IsAutoIncFieldType(desc.Code)) {
      def.Increment = -2;
      def.InitialValue = 40;
      def.MinSequenceValue = 3;
      def.MaxSequenceValue = 90;
      def.Cycled = true;
    }
    if (IsBLOBFieldType(desc.Code)) {
      def.BlobCompressionAlgorithm = 1;
      def.BlobCompressionMode = 6;
      def.BlobBlockSize = 4096;
    }
  }
}

// A new definition starts with increment 1, sequence range 0..INT64_MAX, block size 102400 and a
// null default. Find and Delete ignore case but do not treat one letter as equal to two. Assign
// replaces the target's items with independent copies, so a later change to the source default
// does not reach the copy. Delete of an unknown name raises 30349.
TEST(AdvFieldDefs, NewItemDefaultsAndListOperations) {
  TQuandraAdvFieldDefs defs;
  auto& def = defs.Add();
  EXPECT_EQ(def.Increment, 1);
  EXPECT_EQ(def.InitialValue, 0);
  EXPECT_EQ(def.MinSequenceValue, 0);
  EXPECT_EQ(def.MaxSequenceValue, INT64_MAX);
  EXPECT_EQ(def.BlobBlockSize, 102400);
  EXPECT_TRUE(def.DefaultValue.IsNull());
  def.Name = "Straße";
  def.FieldType = static_cast<uint8_t>(FT::WideVarchar);
  def.DefaultValue.SetAsString("x");
  EXPECT_EQ(defs.Find("STRASSE"), nullptr);  // different strings, not a case variant
  EXPECT_EQ(defs.Find("straße"), &def);
  // A WideVarchar column counts as a varchar field; once it is deleted the list has none.
  EXPECT_TRUE(defs.HasVarcharFields());

  TQuandraAdvFieldDefs copy;
  copy.Add().Name = "old";
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Items(0).Name, "Straße");
  EXPECT_EQ(copy.Items(0).DefaultValue.GetAsString(), "x");
  def.DefaultValue.SetAsString("changed");
  EXPECT_EQ(copy.Items(0).DefaultValue.GetAsString(), "x");

  EXPECT_EQ(EngineErrorCode([&] { defs.Delete("nope"); }), 30349);
  defs.Delete("STRAßE");
  EXPECT_EQ(defs.Count(), 0);
  EXPECT_FALSE(defs.HasVarcharFields());
}

// IndexOf ignores case and returns -1 when the name is absent, and Items returns null outside
// 0..Count-1. Assign replaces the placeholder item.
TEST(ForeignKeyDefs, LookupAssignAndRename) {
  TQuandraForeignKeyDefs defs;
  auto& fk = defs.Add();
  fk.Name = "fk_owner";
  fk.ReferenceTableName = "owners";
  EXPECT_EQ(defs.IndexOf("FK_OWNER"), 0);
  EXPECT_EQ(defs.IndexOf("other"), -1);
  EXPECT_EQ(defs.Items(1), nullptr);
  EXPECT_EQ(defs.Items(-1), nullptr);
  TQuandraForeignKeyDefs copy;
  copy.Add();
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Find("fk_owner")->ReferenceTableName, "owners");
  // The old table name is matched ignoring case, and only the list passed in is changed, as the
  // check on defs shows.
  RenameForeignKeyReferences("OWNERS", "people", copy);
  EXPECT_EQ(copy.Items(0)->ReferenceTableName, "people");
  EXPECT_EQ(defs.Items(0)->ReferenceTableName, "owners");
}

// Commas and semicolons both separate, the space in "a; b" is dropped, an empty entry between two
// separators is kept, and an empty string yields no entries.
TEST(SplitFieldList, CommasAndSemicolonsSeparate) {
  EXPECT_EQ(SplitFieldList("a,b;c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitFieldList("a; b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitFieldList("a;;b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitFieldList("").empty());
}

// Advanced -> engine -> advanced keeps every setting of every type.
TEST(DefConverters, AllAdvancedTypesRoundTripThroughEngineDefs) {
  TQuandraAdvFieldDefs adv;
  FillAllTypes(adv);
  // 35 is one definition per type description; item 6 is c_Integer.
  ASSERT_EQ(adv.Count(), 35);
  adv.Items(6).Required = true;  // Integer
  adv.Items(6).MinValue.SetAsInteger(1);
  adv.Items(6).MaxValue.SetAsInteger(9);
  adv.Items(1).DefaultValue.SetAsString("dflt");

  TQuandraFieldDefs fields;
  TQuandraIndexDefs indexes;
  TQuandraConstraintDefs constraints;
  // The false flag marks a table that is not temporary, so constraints are produced. The Required
  // flag and the min/max range on c_Integer give the two constraints; the default on item 1 adds
  // none.
  AdvFieldDefsToEngineDefs(adv, fields, indexes, false, constraints);
  ASSERT_EQ(fields.GetCount(), 35);
  ASSERT_EQ(constraints.GetCount(), 2);
  // The engine resolves column IDs when it takes the definitions; here the
  // position stands in for it.
  for (int32_t i = 0; i < fields.GetCount(); ++i) fields.GetItem(i).SetObjectID(100 + i);
  // Constraints come out naming their target column only. Each is given the ID of the field it
  // names, because EngineDefsToAdvFieldDefs matches constraints to columns by ID and raises on an
  // ID that matches none, as a later test shows.
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    auto& ref = static_cast<TQuandraConstraintDefReferences&>(constraints.GetItem(i));
    EXPECT_EQ(ref.TargetName(), "c_Integer");
    ref.SetTargetID(fields.FindFieldDef(ref.TargetName())->ObjectID());
  }

  TQuandraAdvFieldDefs back;
  // Passing the same list as both the shown fields and the table means no projection, so each
  // constraint lands on the column it targets.
  EngineDefsToAdvFieldDefs(fields, fields, constraints, back);
  ASSERT_EQ(back.Count(), 35);
  for (int32_t i = 0; i < 35; ++i) {
    const auto& a = adv.Items(i);
    const auto& b = back.Items(i);
    SCOPED_TRACE(a.Name);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.FieldType, a.FieldType);
    EXPECT_EQ(b.Size, a.Size);
    EXPECT_EQ(b.Required, a.Required);
    EXPECT_EQ(b.Increment, a.Increment);
    EXPECT_EQ(b.InitialValue, a.InitialValue);
    EXPECT_EQ(b.MinSequenceValue, a.MinSequenceValue);
    EXPECT_EQ(b.MaxSequenceValue, a.MaxSequenceValue);
    EXPECT_EQ(b.Cycled, a.Cycled);
    EXPECT_EQ(b.BlobCompressionAlgorithm, a.BlobCompressionAlgorithm);
    EXPECT_EQ(b.BlobCompressionMode, a.BlobCompressionMode);
    EXPECT_EQ(b.BlobBlockSize, a.BlobBlockSize);
    EXPECT_EQ(b.DefaultValue.IsNull(), a.DefaultValue.IsNull());
    EXPECT_EQ(b.MinValue.IsNull(), a.MinValue.IsNull());
  }
  EXPECT_EQ(back.Items(1).DefaultValue.GetAsString(), "dflt");
  EXPECT_EQ(back.Items(6).MinValue.GetAsInteger(), 1);
  EXPECT_EQ(back.Items(6).MaxValue.GetAsInteger(), 9);

  // Through the class library's definitions every type keeps its dataset
  // type, and the dataset type maps back to an advanced type of the same
  // storage family.
  classlib::TFieldDefs fieldDefs;
  // Only c_Integer, the one definition given Required, comes out required here.
  EngineFieldDefsToFieldDefs(fields, constraints, fieldDefs);
  ASSERT_EQ(fieldDefs.Count(), 35);
  for (int i = 0; i < 35; ++i) {
    const auto type = static_cast<FT>(adv.Items(i).FieldType);
    SCOPED_TRACE(adv.Items(i).Name);
    EXPECT_EQ(fieldDefs[i].DataType(), FieldTypeToDatasetType(type));
    EXPECT_NE(fieldDefs[i].DataType(), classlib::ftUnknown);
    EXPECT_EQ(fieldDefs[i].Size(), adv.Items(i).Size);
    EXPECT_EQ(fieldDefs[i].Required(), i == 6);
  }
  TQuandraAdvFieldDefs fromDataset;
  // Dataset types are coarser than engine types, so converting back can pick a different type. The
  // checks accept whatever DatasetTypeToFieldType gives and require only the same BLOB and string
  // families.
  FieldDefsToAdvFieldDefs(fieldDefs, fromDataset);
  TQuandraFieldDefs engineAgain;
  FieldDefsToEngineFieldDefs(fieldDefs, engineAgain);
  ASSERT_EQ(engineAgain.GetCount(), 35);
  for (int i = 0; i < 35; ++i) {
    const auto type = static_cast<FT>(adv.Items(i).FieldType);
    SCOPED_TRACE(adv.Items(i).Name);
    EXPECT_EQ(static_cast<FT>(fromDataset.Items(i).FieldType), DatasetTypeToFieldType(FieldTypeToDatasetType(type)));
    EXPECT_EQ(IsBLOBFieldType(engineAgain.GetItem(i).FieldType()), IsBLOBFieldType(type));
    EXPECT_EQ(IsStringFieldType(engineAgain.GetItem(i).FieldType()), IsStringFieldType(type));
  }
  classlib::TFieldDefs viaAdv;
  AdvFieldDefsToFieldDefs(back, viaAdv);
  ASSERT_EQ(viaAdv.Count(), 35);
  EXPECT_TRUE(viaAdv[6].Required());
  // A WideMemo column maps to ftMemo, one case of that coarsening.
  EXPECT_EQ(viaAdv.Find("c_WideMemo").DataType(), classlib::ftMemo);
}

// With the temporary flag set, no constraints are produced, even for a Required column and a
// primary index. An unrecognised compression algorithm number becomes None. Without the flag, the
// same input yields two constraints, the second being the primary key.
TEST(DefConverters, TemporaryTablesGetNoConstraintsAndUnknownAlgorithmsAreDropped) {
  TQuandraAdvFieldDefs adv;
  auto& def = adv.Add();
  def.Name = "b";
  def.FieldType = static_cast<uint8_t>(FT::BLOB);
  def.Required = true;
  def.BlobCompressionAlgorithm = 7;
  TQuandraIndexDefs indexes;
  indexes.Add().SetName("pk");
  indexes.GetItem(0).SetPrimary(true);
  indexes.GetItem(0).AddColumn("b");
  TQuandraFieldDefs fields;
  TQuandraConstraintDefs constraints;
  AdvFieldDefsToEngineDefs(adv, fields, indexes, true, constraints);
  EXPECT_EQ(constraints.GetCount(), 0);
  EXPECT_EQ(fields.GetItem(0).CompressionAlgorithm(), TQuandraCompressionAlgorithm::None);
  AdvFieldDefsToEngineDefs(adv, fields, indexes, false, constraints);
  ASSERT_EQ(constraints.GetCount(), 2);
  EXPECT_EQ(constraints.GetItem(1).Kind(), TQuandraConstraintKind::PrimaryKey);
}

// Constraints are matched to columns by object ID. A not-null constraint whose ID matches no
// column raises 30032 and a check constraint raises 30031. Unique and foreign-key constraints are
// accepted with no column target.
TEST(DefConverters, ConstraintOfAnUnknownColumnIDRaises) {
  TQuandraFieldDefs fields;
  fields.Add().SetName("a");
  fields.GetItem(0).SetFieldType(FT::Integer, 0);
  fields.GetItem(0).SetObjectID(1);
  TQuandraConstraintDefs constraints;
  constraints.AddNotNull().SetTargetID(5);
  TQuandraAdvFieldDefs adv;
  EXPECT_EQ(EngineErrorCode([&] { EngineDefsToAdvFieldDefs(fields, fields, constraints, adv); }), 30032);
  constraints.Clear();
  constraints.AddCheck().SetTargetID(5);
  EXPECT_EQ(EngineErrorCode([&] { EngineDefsToAdvFieldDefs(fields, fields, constraints, adv); }), 30031);
  // Unique, primary and foreign-key constraints say nothing about a column.
  constraints.Clear();
  constraints.AddUnique();
  constraints.AddForeignKey();
  EXPECT_EQ(EngineErrorCode([&] { EngineDefsToAdvFieldDefs(fields, fields, constraints, adv); }), 0);
}

// A projection shows the table's columns in another order and under other
// names: constraints follow the column, not its position in the table.
TEST(DefConverters, ConstraintsFollowTheSourceColumnOfAProjection) {
  // Columns a, b and c get IDs 10, 11 and 12. The not-null constraint targets c and the check,
  // with minimum 3, targets a.
  TQuandraFieldDefs table;
  const char* names[] = {"a", "b", "c"};
  for (int32_t i = 0; i < 3; ++i) {
    auto& d = table.Add();
    d.SetName(names[i]);
    d.SetFieldType(TQuandraFieldType::Integer, 0);
    d.SetObjectID(10 + i);
  }
  TQuandraConstraintDefs constraints;
  constraints.AddNotNull().SetTargetID(12);  // c
  auto& check = constraints.AddCheck();
  check.SetTargetID(10);  // a
  check.Minimum().SetAsInteger(3);
  // Shown: c as "x", then a.
  TQuandraFieldDefs shown;
  // Assign carries the object ID along, which is what lets the renamed x still pick up c's
  // not-null constraint.
  shown.Add().Assign(table.GetItem(2));
  shown.GetItem(0).SetName("x");
  shown.Add().Assign(table.GetItem(0));

  TQuandraAdvFieldDefs adv;
  // The first list gives the order and names of the result; the second is the table whose IDs the
  // constraints are resolved against.
  EngineDefsToAdvFieldDefs(shown, table, constraints, adv);
  ASSERT_EQ(adv.Count(), 2);
  EXPECT_TRUE(adv.Items(0).Required);
  EXPECT_TRUE(adv.Items(0).MinValue.IsNull());
  EXPECT_FALSE(adv.Items(1).Required);
  EXPECT_EQ(adv.Items(1).MinValue.GetAsInteger(), 3);
}

// Index field lists are matched ignoring case against either the TFieldDefs or the advanced
// definitions: Name is in one, Age in the other. DescFields and CaseInsFields flag individual
// columns, while ixDescending makes the pk's column descending.
TEST(DefConverters, IndexDefinitionsBothWays) {
  classlib::TFieldDefs fieldDefs;
  fieldDefs.Add("Name", classlib::ftString, 20);
  TQuandraAdvFieldDefs adv;
  adv.Add().Name = "Age";
  classlib::TIndexDefs indexes;
  auto& ix = indexes.Add("ix", "name,AGE", classlib::TIndexOptions{TIndexOption::ixUnique});
  ix.SetDescFields("age");
  ix.SetCaseInsFields("NAME");
  indexes.Add("pk", "Age", classlib::TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixDescending});

  TQuandraIndexDefs engine;
  IndexDefsToEngineIndexDefs(indexes, engine, fieldDefs, adv);
  ASSERT_EQ(engine.GetCount(), 2);
  const auto& e0 = engine.GetItem(0);
  EXPECT_TRUE(e0.Unique());
  EXPECT_FALSE(e0.Primary());
  ASSERT_EQ(e0.GetColumnCount(), 2);
  EXPECT_TRUE(e0.GetColumn(0).CaseInsensitive());
  EXPECT_FALSE(e0.GetColumn(0).Descending());
  EXPECT_TRUE(e0.GetColumn(1).Descending());
  EXPECT_TRUE(engine.GetItem(1).GetColumn(0).Descending());

  classlib::TIndexDefs back;
  EngineIndexDefsToIndexDefs(engine, back);
  ASSERT_EQ(back.Count(), 2);
  // Converting back joins fields with semicolons in the spelling of the original field list (name,
  // AGE). The descending and case-insensitive lists use that same spelling, not the one they were
  // set with.
  EXPECT_EQ(back[0].Fields(), "name;AGE");
  EXPECT_EQ(back[0].DescFields(), "AGE");
  EXPECT_EQ(back[0].CaseInsFields(), "name");
  EXPECT_TRUE(back[0].Options().Contains(TIndexOption::ixUnique));
  EXPECT_TRUE(back[1].Options().Contains(TIndexOption::ixPrimary));

  // Each list keeps the index's column order; a refresh replaces the old
  // definitions.
  TQuandraIndexDefs three;
  auto& wide = three.Add();
  wide.SetName("wide");
  // The second argument marks a column descending and the third case-insensitive, as the expected
  // lists a;b and b;c show.
  wide.AddColumn("a", true);
  wide.AddColumn("b", true, true);
  wide.AddColumn("c", false, true);
  wide.AddColumn("d");
  EngineIndexDefsToIndexDefs(three, back);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back[0].Fields(), "a;b;c;d");
  EXPECT_EQ(back[0].DescFields(), "a;b");
  EXPECT_EQ(back[0].CaseInsFields(), "b;c");
  // Converted again: what differs from the engine's is replaced, whatever
  // part it is.
  back[0].SetOptions(classlib::TIndexOptions{TIndexOption::ixDescending});
  // Options set on the class-library side are reset to the engine's, which are none for this
  // index.
  EngineIndexDefsToIndexDefs(three, back);
  EXPECT_TRUE(back[0].Options() == classlib::TIndexOptions{});
  // A change to one column's direction on the engine side shows up at the next refresh.
  wide.GetColumn(3).SetDescending(true);
  EngineIndexDefsToIndexDefs(three, back);
  EXPECT_EQ(back[0].DescFields(), "a;b;d");
  back.Add("extra", "a", {});
  three.Add().SetName("other");
  three.GetItem(1).AddColumn("x");
  // The extra class-library index the engine lacks is dropped and the engine's new index is added,
  // leaving exactly the engine's two.
  EngineIndexDefsToIndexDefs(three, back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back[1].Name(), "other");
  EXPECT_EQ(back[1].Fields(), "x");
  // Already the engine's definitions, but two of them named alike (which
  // only AddIndexDef lets in): refused as a fresh conversion refuses them.
  three.GetItem(1).SetName("Wide");
  // twice holds exactly the engine's indexes, so only the two names that differ just in case can
  // cause the refusal.
  classlib::TIndexDefs twice;
  twice.AddIndexDef().Assign(back[0]);
  twice.AddIndexDef().Assign(back[1]);
  twice[1].SetName("Wide");
  EXPECT_THROW(EngineIndexDefsToIndexDefs(three, twice), classlib::EDatabaseError);

  TQuandraConstraintDefs constraints;
  // A unique index yields a unique constraint over its two columns. A plain index yields null and
  // adds nothing, hence the count of 1.
  EXPECT_NE(IndexDefToConstraint(engine.GetItem(0), constraints), nullptr);
  TQuandraIndexDef plain;
  plain.SetName("plain");
  EXPECT_EQ(IndexDefToConstraint(plain, constraints), nullptr);
  ASSERT_EQ(constraints.GetCount(), 1);
  const auto& unique = static_cast<const TQuandraConstraintDefUnique&>(constraints.GetItem(0));
  EXPECT_EQ(unique.Kind(), TQuandraConstraintKind::Unique);
  EXPECT_EQ(unique.Columns().Count(), 2);
}

TEST(DefConverters, IndexDefinitionErrors) {
  classlib::TFieldDefs fieldDefs;
  fieldDefs.Add("a", classlib::ftInteger);
  TQuandraAdvFieldDefs adv;
  TQuandraIndexDef def;
  const classlib::TIndexOptions none;
  // BuildEngineIndexDef raises 20048 for an empty index name and 20049 for an empty field list. A
  // field found in neither the class-library nor the advanced definitions raises 20050, with the
  // field's name in the message.
  EXPECT_EQ(EngineErrorCode([&] { BuildEngineIndexDef(def, "", "a", adv, fieldDefs, "", "", none); }), 20048);
  EXPECT_EQ(EngineErrorCode([&] { BuildEngineIndexDef(def, "ix", "", adv, fieldDefs, "", "", none); }), 20049);
  try {
    BuildEngineIndexDef(def, "ix", "a;ghost", adv, fieldDefs, "", "", none);
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 20050);
    EXPECT_NE(std::string(e.what()).find("ghost"), std::string::npos);
  }
}

TEST(DefConverters, ForeignKeysBothWays) {
  TQuandraForeignKeyDefs defs;
  auto& fk = defs.Add();
  fk.Name = "fk1";
  fk.ReferenceTableName = "parent";
  fk.MatchType = 1;
  fk.DeleteAction = 2;
  fk.UpdateAction = 1;
  fk.Columns = "a,b";
  TQuandraConstraintDefs constraints;
  constraints.AddNotNull().SetTargetName("a");
  // The comma-separated column list becomes constraint columns with ID -1, and the referenced
  // table's ID is also -1 until resolved. The foreign key is appended after the existing not-null
  // constraint.
  ForeignKeyDefsToConstraints(defs, constraints);
  ASSERT_EQ(constraints.GetCount(), 2);
  const auto& c = static_cast<const TQuandraConstraintDefForeignKey&>(constraints.GetItem(1));
  EXPECT_EQ(c.OtherTableID(), -1);
  ASSERT_EQ(c.Columns().Count(), 2);
  EXPECT_EQ(c.Columns().Get(1).Name, "b");
  EXPECT_EQ(c.Columns().Get(1).ObjectID, -1);

  TQuandraForeignKeyDefs back;
  back.Add();
  // The placeholder item is replaced and the not-null constraint is skipped, leaving one key whose
  // columns are joined with semicolons and whose actions and match type are kept.
  ConstraintsToForeignKeyDefs(constraints, back);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Items(0)->Columns, "a;b");
  EXPECT_EQ(back.Items(0)->ReferenceTableName, "parent");
  EXPECT_EQ(back.Items(0)->DeleteAction, 2);
  EXPECT_EQ(back.Items(0)->UpdateAction, 1);
  EXPECT_EQ(back.Items(0)->MatchType, 1);

  fk.Columns.clear();
  try {
    // A key with no columns raises 11418, with the key name and referenced table in the message.
    ForeignKeyDefsToConstraints(defs, constraints);
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 11418);
    const std::string text = e.what();
    EXPECT_NE(text.find("key name = fk1"), std::string::npos);
    EXPECT_NE(text.find("reference table name = parent"), std::string::npos);
  }
  EXPECT_EQ(constraints.GetCount(), 2);  // the refused key added nothing
}

TEST(DefConverters, LongNamesAreCutOnACharacter) {
  classlib::TFieldDefs fieldDefs;
  // The engine name keeps only the 254 x's. The cut falls before the two-byte character rather
  // than through it, and the tail is lost as well.
  std::string name(254, 'x');
  name += "é";  // bytes 254 and 255
  name += "tail";
  fieldDefs.Add(name, classlib::ftInteger);
  TQuandraFieldDefs engine;
  FieldDefsToEngineFieldDefs(fieldDefs, engine);
  EXPECT_EQ(engine.GetItem(0).Name(), std::string(254, 'x'));
  // The full original name, upper-cased, is still found among the class-library definitions, so
  // this lookup ignores case.
  EXPECT_TRUE(FieldDefsHasName(fieldDefs, classlib::AnsiUpperCase(name)));
}

}  // namespace
