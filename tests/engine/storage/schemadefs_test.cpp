// Schema definitions: column sizes and the record layout, sequences, the
// auto-increment bounds, names that could not be written back, collections
// and their lookups.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/Lists.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using FT = TQuandraFieldType;
using DT = TQuandraDataType;

TEST(FieldDef, SizesByType) {
  struct Case {
    FT type;
    int32_t size;
    DT base;
    int32_t dataSize, memorySize;
  };
  // Fixed types keep the same size on disk and in memory, while Varchar, WideVarchar, BLOB and
  // WideMemo take 6 bytes in memory whatever they take on disk.
  const Case cases[] = {
      {FT::Varchar, 20, DT::Varchar, 21, 6},    {FT::WideChar, 10, DT::WideChar, 22, 22},
      {FT::Integer, 0, DT::Integer, 4, 4},      {FT::Char, 5, DT::Char, 6, 6},
      {FT::WideVarchar, 3, DT::WideVarchar, 8, 6}, {FT::AutoIncByte, 0, DT::Byte, 1, 1},
      {FT::TimeStamp, 0, DT::DateTime, 8, 8},   {FT::Extended, 0, DT::Extended, 10, 10},
      {FT::BLOB, 0, DT::BLOB, 8, 6},            {FT::WideMemo, 0, DT::WideMemo, 8, 6},
      {FT::Bytes, 7, DT::Bytes, 7, 7},          {FT::VarBytes, 9, DT::VarBytes, 9, 9},
  };
  for (const Case& c : cases) {
    TQuandraFieldDef f;
    f.SetFieldType(c.type, c.size);
    EXPECT_EQ(f.DataType(), c.base) << int(c.type);
    EXPECT_EQ(f.DataSize(), c.dataSize) << int(c.type);
    EXPECT_EQ(f.MemoryDataSize(), c.memorySize) << int(c.type);
  }
}

TEST(FieldDef, RefusesTypesWithoutBaseAndBadSizes) {
  TQuandraFieldDef f;
  f.SetName("F");
  // A number with no type behind it is refused with its own code.
  EXPECT_EQ(EngineErrorCode([&] { f.SetFieldType(static_cast<FT>(99), 0); }), 30007);
  try {
    f.SetFieldType(FT::Unknown, 0);
    FAIL();
  } catch (const EQuandraException& e) {
    // The message names the refused type.
    EXPECT_NE(std::string(e.what()).find("Unsuported data type 'Unknown'"), std::string::npos) << e.what();
  }
  // Sized types refuse both -1 and INT32_MAX.
  EXPECT_EQ(EngineErrorCode([&] { f.SetFieldType(FT::Varchar, -1); }), 10239);
  EXPECT_EQ(EngineErrorCode([&] { f.SetFieldType(FT::Bytes, INT32_MAX); }), 10239);
  // A fixed type ignores the size, and the column keeps Integer's 4 bytes after the earlier
  // refusals.
  EXPECT_EQ(EngineErrorCode([&] { f.SetFieldType(FT::Integer, -1); }), 0);  // ignored by fixed types
  EXPECT_EQ(f.DataSize(), 4);
}

TEST(FieldDefs, LayoutOffsetsAndFlags) {
  TQuandraFieldDefs defs;
  // With no columns the layout is empty.
  defs.CalculateLayout();
  EXPECT_EQ(defs.DataLayoutSize(), 0);
  defs.Add().SetFieldType(FT::Integer, 0);
  defs.Add().SetFieldType(FT::Varchar, 20);
  defs.Add().SetFieldType(FT::Double, 0);
  defs.CalculateLayout();
  // Three columns fit in one null-bitmap byte, so offsets start at 1.
  EXPECT_EQ(defs.NullBitmapSize(), 1);
  // Memory: Integer at 1 (4 bytes), Varchar at 5 (6), Double at 11 (8), total 19; disk: Varchar
  // takes 21, so Double sits at 26 and the total is 34.
  const int32_t memory[] = {1, 5, 11}, data[] = {1, 5, 26};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(defs.GetItem(i).MemoryOffset(), memory[i]) << i;
    EXPECT_EQ(defs.GetItem(i).DataOffset(), data[i]) << i;
  }
  EXPECT_EQ(defs.MemoryLayoutSize(), 19);
  EXPECT_EQ(defs.DataLayoutSize(), 34);
  EXPECT_TRUE(defs.HasVarSizeFields());
  EXPECT_FALSE(defs.HasAutoIncFields());
  EXPECT_FALSE(defs.HasDefaultValues());

  // Nine columns need two bitmap bytes; the flags follow the columns.
  for (int i = 0; i < 5; ++i) defs.Add().SetFieldType(FT::SmallInt, 0);
  defs.Add().SetFieldType(FT::AutoInc, 0);
  // Position 3 is the first SmallInt; its default makes HasDefaultValues true.
  defs.GetItem(3).DefaultValue().SetAsSmallInt(7);
  // Removing the Varchar leaves eight columns and no variable-size one, and moves Double to
  // position 1.
  defs.Delete(1);
  defs.CalculateLayout();
  EXPECT_EQ(defs.NullBitmapSize(), 1);  // eight columns again
  // Double now follows the Integer directly: 1 + 4.
  EXPECT_EQ(defs.GetItem(1).DataOffset(), 5);
  EXPECT_FALSE(defs.HasVarSizeFields());
  EXPECT_TRUE(defs.HasAutoIncFields());
  EXPECT_TRUE(defs.HasDefaultValues());
  defs.Add().SetFieldType(FT::Byte, 0);
  defs.CalculateLayout();
  // The ninth column needs a second bitmap byte, which pushes the first offset to 2.
  EXPECT_EQ(defs.GetItem(0).DataOffset(), 2);
}

TEST(FieldDefs, LayoutBeyond32BitsRaises) {
  TQuandraFieldDefs defs;
  for (int i = 0; i < 3; ++i) defs.Add().SetFieldType(FT::Bytes, 1000000000);
  // Three columns of 1000000000 bytes need 3000000000, more than INT32_MAX.
  EXPECT_EQ(EngineErrorCode([&] { defs.CalculateLayout(); }), 10682);
}

std::vector<int64_t> Draw(TQuandraSequenceDef& s, int n) {
  std::vector<int64_t> out;
  for (int i = 0; i < n; ++i) out.push_back(s.NextValue());
  return out;
}

TEST(SequenceDef, CyclesOrRaisesAtItsBounds) {
  TQuandraSequenceDef s;
  // NextValue is the current value plus the increment, 0 + 1.
  EXPECT_EQ(s.NextValue(), 1);  // defaults: current 0, increment 1
  EXPECT_EQ(s.Maximum(), 4294967295LL);
  EXPECT_TRUE(s.Cycled());

  s.SetName("S");
  s.SetCurrentValue(0);
  s.SetMaximum(3);
  // Cycled with maximum 3: after 3 the sequence restarts at the minimum 0.
  EXPECT_EQ(Draw(s, 5), (std::vector<int64_t>{1, 2, 3, 0, 1}));

  s.SetCurrentValue(0);
  s.SetCycled(false);
  EXPECT_EQ(Draw(s, 3), (std::vector<int64_t>{1, 2, 3}));
  try {
    s.NextValue();
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 30009);
    // The message names the sequence.
    EXPECT_NE(std::string(e.what()).find("Sequence 'S' overflow"), std::string::npos);
  }
  EXPECT_EQ(s.CurrentValue(), 3);  // a refused step changes nothing

  // Going down: below the minimum restarts at the maximum when cycled.
  TQuandraSequenceDef d;
  d.SetMinimum(-2);
  d.SetMaximum(1);
  d.SetCurrentValue(1);
  d.SetIncrement(-1);
  // With increment -1 the sequence runs down to the minimum -2 and, when cycled, restarts at the
  // maximum 1.
  EXPECT_EQ(Draw(d, 5), (std::vector<int64_t>{0, -1, -2, 1, 0}));
  d.SetCycled(false);
  d.SetCurrentValue(-2);
  // Not cycled, the step below -2 is refused.
  EXPECT_EQ(EngineErrorCode([&] { d.NextValue(); }), 30009);
}

TEST(SequenceDef, SumsPast64BitsNeverWrap) {
  struct Case {
    int64_t current, increment, minimum, maximum;
    bool cycled;
    int64_t expected;  // or 0 with raises
    bool raises;
  };
  // The bounds are checked on the true sum: INT64_MAX - 3 + 10 would wrap negative in 64 bits but
  // is refused; INT64_MIN + 1 - 5 cycles to the maximum 0; INT64_MAX + 1 cycles to the minimum 5.
  const Case cases[] = {
      {INT64_MAX - 1, 1, 0, INT64_MAX, false, INT64_MAX, false},
      {INT64_MAX, 1, 0, INT64_MAX, false, 0, true},
      {INT64_MAX, 1, 5, INT64_MAX, true, 5, false},
      {INT64_MAX - 3, 10, 0, INT64_MAX, false, 0, true},
      {INT64_MIN + 1, -5, INT64_MIN, 0, false, 0, true},
      {INT64_MIN + 1, -5, INT64_MIN, 0, true, 0, false},
      // A restart that cannot land inside the bounds is refused, not repeated.
      {10, 1, 20, 10, true, 0, true},
  };
  for (const Case& c : cases) {
    TQuandraSequenceDef s;
    s.SetCurrentValue(c.current);
    s.SetIncrement(c.increment);
    s.SetMinimum(c.minimum);
    s.SetMaximum(c.maximum);
    s.SetCycled(c.cycled);
    if (c.raises) {
      EXPECT_EQ(EngineErrorCode([&] { s.NextValue(); }), 30009) << c.current << " + " << c.increment;
      // A refused step leaves the current value as it was.
      EXPECT_EQ(s.CurrentValue(), c.current);
    } else {
      EXPECT_EQ(s.NextValue(), c.expected) << c.current << " + " << c.increment;
    }
  }
}

TEST(FieldDef, AutoIncBoundsNarrowToTheColumnWidth) {
  struct Case {
    FT type;
    int64_t lowest, highest;
  };
  const Case cases[] = {
      {FT::AutoIncByte, 0, 255},           {FT::AutoIncShortInt, -128, 127},
      {FT::AutoIncSmallInt, -32768, 32767}, {FT::AutoIncWord, 0, 65535},
      {FT::AutoInc, INT32_MIN, INT32_MAX},  {FT::AutoIncInteger, INT32_MIN, INT32_MAX},
      {FT::AutoIncCardinal, 0, 4294967295LL}, {FT::AutoIncLargeInt, INT64_MIN, INT64_MAX},
  };
  for (const Case& c : cases) {
    TQuandraFieldDef f;
    f.SetFieldType(c.type, 0);
    // Each type clamps the stored INT64_MAX to its width, while the stored maximum itself is kept.
    EXPECT_EQ(f.AutoIncMaximum(), c.highest) << int(c.type);  // from the default INT64_MAX
    EXPECT_EQ(f.StoredAutoIncMaximum(), INT64_MAX);
    // INT64_MIN is narrowed in the same way to the column's lowest value.
    f.SetAutoIncMinimum(INT64_MIN);
    EXPECT_EQ(f.AutoIncMinimum(), c.lowest) << int(c.type);
    // Values inside the column's range are returned as set.
    f.SetAutoIncMaximum(100);
    f.SetAutoIncMinimum(3);
    EXPECT_EQ(f.AutoIncMaximum(), 100);
    EXPECT_EQ(f.AutoIncMinimum(), 3);
  }
  // A sequence made from a 1-byte column stops at 255 instead of wrapping to 0.
  TQuandraFieldDef f;
  f.SetFieldType(FT::AutoIncByte, 0);
  TQuandraSequenceDef s;
  s.SetMinimum(f.AutoIncMinimum());
  s.SetMaximum(f.AutoIncMaximum());
  // The column's cycled setting is off here, so the sequence refuses the step past 255.
  s.SetCycled(f.AutoIncCycled());
  s.SetCurrentValue(254);
  EXPECT_EQ(s.NextValue(), 255);
  EXPECT_EQ(EngineErrorCode([&] { s.NextValue(); }), 30009);
  // Not an auto-increment type: the bounds stay as given.
  TQuandraFieldDef g;
  g.SetFieldType(FT::Byte, 0);
  // Byte is not an auto-increment type, so no narrowing happens.
  EXPECT_EQ(g.AutoIncMaximum(), INT64_MAX);
}

TEST(Names, ThatCouldNotBeWrittenBackAreRefusedWhenSet) {
  const std::string n255(255, 'n'), n256(256, 'n'), n254(254, 'n');
  TQuandraFieldDef f;
  f.SetName(n255);
  // 256 bytes are refused and the earlier name stays.
  EXPECT_EQ(EngineErrorCode([&] { f.SetName(n256); }), 10173);
  EXPECT_EQ(f.Name(), n255);

  TQuandraIndexDef i;
  // Empty and over-long column names are refused, and nothing is added.
  EXPECT_EQ(EngineErrorCode([&] { i.AddColumn(""); }), 10174);
  EXPECT_EQ(EngineErrorCode([&] { i.AddColumn(n256); }), 10174);
  EXPECT_EQ(i.GetColumnCount(), 0);
  i.AddColumn(n255);
  // Growing the count adds an unnamed column, which CheckWritable refuses until it has a name.
  i.SetColumnCount(2);  // a placeholder column without a name yet
  EXPECT_EQ(EngineErrorCode([&] { i.GetColumn(1).SetName(""); }), 10174);
  EXPECT_EQ(EngineErrorCode([&] { i.CheckWritable(); }), 10196);
  i.GetColumn(1).SetName("B");
  EXPECT_EQ(EngineErrorCode([&] { i.CheckWritable(); }), 0);
  // Position 2 is past the two columns.
  EXPECT_EQ(EngineErrorCode([&] { i.GetColumn(2); }), 10697);

  // NOT NULL and CHECK count the length byte in one byte: 254 at most there.
  TQuandraConstraintDefNotNull nn;
  TQuandraConstraintDefCheck ck;
  TQuandraConstraintDefUnique un;
  nn.SetTargetName(n254);
  // 255 characters plus the length byte would make a count of 256, which does not fit in one byte.
  EXPECT_EQ(EngineErrorCode([&] { nn.SetTargetName(n255); }), 10190);
  EXPECT_EQ(EngineErrorCode([&] { ck.SetTableName(n255); }), 10190);
  // UNIQUE uses a four-byte count, so 255 is accepted there.
  un.SetTableName(n255);
  EXPECT_EQ(EngineErrorCode([&] { un.SetPartnerName(n256); }), 10190);
  // The 255-character table name cannot move into a NOT NULL.
  EXPECT_EQ(EngineErrorCode([&] { nn.Assign(un); }), 10190);  // such a name cannot move there
  // Column names over 255 get their own code.
  EXPECT_EQ(EngineErrorCode([&] { un.Columns().Add(n256); }), 10191);
  TQuandraConstraintDefForeignKey fk;
  fk.SetOtherTableName(n255);
  EXPECT_EQ(EngineErrorCode([&] { fk.SetPartnerName(n256); }), 10190);
  EXPECT_EQ(EngineErrorCode([&] { fk.Columns().Add(n256); }), 10191);
}

TEST(Collections, LookupsByNameAndID) {
  TQuandraFieldDefs defs;
  const char* names[] = {"Id", "Name", "Größe"};
  for (int i = 0; i < 3; ++i) {
    TQuandraFieldDef& f = defs.Add();
    f.SetName(names[i]);
    f.SetObjectID(100 + i);
    f.SetFieldType(FT::Integer, 0);
  }
  EXPECT_EQ(defs.IndexOfName("NAME"), 1);
  EXPECT_EQ(defs.IndexOfName("name"), 1);
  // Lookups ignore case beyond ASCII as well: GRÖSSE finds Größe, with ß matching SS.
  EXPECT_EQ(defs.IndexOfName("GRÖSSE"), 2);
  // A prefix does not match.
  EXPECT_EQ(defs.IndexOfName("Nam"), -1);
  EXPECT_EQ(defs.FindFieldDef("id"), &defs.GetItem(0));
  EXPECT_EQ(defs.FindByName("x"), nullptr);
  EXPECT_EQ(defs.IndexOfID(102), 2);
  EXPECT_EQ(defs.FindByID(101), &defs.GetItem(1));
  EXPECT_EQ(defs.FindByID(-1), nullptr);
  // Both the count and -1 are out of range.
  EXPECT_EQ(EngineErrorCode([&] { defs.GetItem(3); }), 10340);
  EXPECT_EQ(EngineErrorCode([&] { defs.GetItem(-1); }), 10340);

  // Moving position 2 to 0 shifts the rest down: Größe, Id, Name.
  defs.Move(2, 0);
  EXPECT_EQ(defs.GetItem(0).Name(), "Größe");
  EXPECT_EQ(defs.GetItem(2).Name(), "Name");
  // Inserting at the count appends.
  defs.Insert(3, std::make_unique<TQuandraFieldDef>());
  EXPECT_EQ(defs.GetCount(), 4);
  // A field list takes only field definitions; index and sequence definitions are refused.
  EXPECT_EQ(EngineErrorCode([&] { defs.Insert(0, std::make_unique<TQuandraIndexDef>()); }), 10681);
  EXPECT_EQ(EngineErrorCode([&] { defs.AddItem(std::make_unique<TQuandraSequenceDef>()); }), 10681);
  EXPECT_EQ(EngineErrorCode([&] { defs.Delete(4); }), 10683);
  // Moving to position 4 with four items is out of range.
  EXPECT_EQ(EngineErrorCode([&] { defs.Move(0, 4); }), 10695);
  defs.Clear();
  EXPECT_EQ(defs.GetCount(), 0);
}

// Index lists of the same length are assigned in place: the result is the
// fresh copy's, and a repeated name is refused as by a fresh copy.
TEST(Collections, IndexDefinitionsAssignedAgain) {
  TQuandraIndexDefs a;
  TQuandraIndexDef& first = a.Add();
  first.SetName("ix");
  first.AddColumn("A", true);
  first.SetRootPage(4);
  TQuandraIndexDef& second = a.Add();
  second.SetName("pk");
  second.AddColumn("B");
  second.SetPrimary(true);

  TQuandraIndexDefs b;
  // The first assignment builds the copy; the second, with equal lengths, updates the same
  // objects.
  b.Assign(a);
  const TQuandraIndexDef* kept = &b.GetItem(0);
  first.AddColumn("C", false, true);
  first.SetUnique(true);
  first.SetTemporary(true);
  first.SetObjectID(9);
  second.SetName("renamed");
  b.Assign(a);
  ASSERT_EQ(b.GetCount(), 2);
  // The item object is kept; only its contents change.
  EXPECT_EQ(&b.GetItem(0), kept);
  const TQuandraIndexDef& ix = b.GetItem(0);
  ASSERT_EQ(ix.GetColumnCount(), 2);
  EXPECT_TRUE(ix.GetColumn(0).Descending());
  EXPECT_EQ(ix.GetColumn(1).Name(), "C");
  EXPECT_TRUE(ix.GetColumn(1).CaseInsensitive());
  EXPECT_TRUE(ix.Unique());
  EXPECT_TRUE(ix.Temporary());
  EXPECT_EQ(ix.RootPage(), 4);
  EXPECT_EQ(ix.ObjectID(), 9);
  EXPECT_EQ(b.GetItem(1).Name(), "renamed");
  EXPECT_TRUE(b.GetItem(1).Primary());

  // IX differs from ix only in case, so the names count as repeated.
  second.SetName("IX");
  EXPECT_EQ(EngineErrorCode([&] { b.Assign(a); }), 10424);
  // The copy stops at the repeated name and keeps the one item before it.
  EXPECT_EQ(b.GetCount(), 1);  // as a fresh copy leaves it
}

TEST(Collections, AssignCopiesAndRefusesRepeatedNames) {
  TQuandraFieldDefs a;
  TQuandraFieldDef& v = a.Add();
  v.SetName("V");
  v.SetFieldType(FT::Varchar, 30);
  v.DefaultValue().SetAsString("dflt");
  v.SetCompressionMode(4);
  TQuandraFieldDef& n = a.Add();
  n.SetName("N");
  n.SetFieldType(FT::AutoIncWord, 0);
  n.SetAutoIncMaximum(900);
  a.CalculateLayout();

  TQuandraFieldDefs b;
  b.Add().SetName("old");
  // Assign replaces the existing "old" column.
  b.Assign(a);
  ASSERT_EQ(b.GetCount(), 2);
  EXPECT_EQ(b.GetItem(0).DefaultValue().GetAsString(), "dflt");
  // The default's data lies in separate storage in the copy.
  EXPECT_NE(b.GetItem(0).DefaultValue().Data(), a.GetItem(0).DefaultValue().Data());  // an owned copy
  EXPECT_EQ(b.GetItem(0).CompressionMode(), 4);
  // Layout offsets come across with the columns, with no CalculateLayout on b.
  EXPECT_EQ(b.GetItem(1).DataOffset(), a.GetItem(1).DataOffset());
  EXPECT_EQ(b.GetItem(1).AutoIncMaximum(), 900);

  // V and v differ only in case, which is enough to be refused.
  a.GetItem(1).SetName("v");
  try {
    b.Assign(a);
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 10424);
    EXPECT_NE(std::string(e.what()).find("Duplicate field name v"), std::string::npos);
  }

  TQuandraConstraintDefs c;
  try {
    // Plain Add is refused; constraints are added through the kind-specific methods.
    c.Add();
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 30339);
    EXPECT_NE(std::string(e.what()).find("The method 'InternalAddCreated' not overrided in class "
                                         "'TQuandraConstraintDefs'"),
              std::string::npos);
  }
}

TEST(ConstraintDefs, FlagsFollowTheForeignKeyKinds) {
  TQuandraConstraintDefs c;
  c.AddNotNull();
  EXPECT_FALSE(c.HasForeignKeys());
  TQuandraConstraintDefForeignKeyAction& a = c.AddForeignKeyAction();
  // Only a foreign key action's own on-delete and on-update values set the action flags.
  a.SetOnDelete(TQuandraConstraintDefForeignKeyAction::kActionNoAction);
  a.SetOnUpdate(TQuandraConstraintDefForeignKeyAction::kActionCascade);
  EXPECT_TRUE(c.IsReferenced());
  EXPECT_TRUE(c.HasUpdateActions());
  EXPECT_FALSE(c.HasDeleteActions());
  TQuandraConstraintDefForeignKey& k = c.AddForeignKey();
  k.SetOnDelete(TQuandraConstraintDefForeignKeyAction::kActionCascade);  // a key's own actions do not count
  EXPECT_TRUE(c.HasForeignKeys());
  EXPECT_FALSE(c.HasDeleteActions());

  TQuandraConstraintDefs copy;
  copy.Assign(c);
  ASSERT_EQ(copy.GetCount(), 3);
  EXPECT_TRUE(copy.HasForeignKeys());
  EXPECT_TRUE(copy.IsReferenced());
  EXPECT_EQ(copy.GetItem(1).Kind(), TQuandraConstraintKind::ForeignKeyAction);
  // The copy keeps the cascade value, 1, set on the action.
  EXPECT_EQ(dynamic_cast<TQuandraConstraintDefForeignKeyAction&>(copy.GetItem(1)).OnUpdate(), 1);

  // Deleting the action clears the flags it set, while the foreign key's flag stays.
  c.Delete(1);
  EXPECT_FALSE(c.IsReferenced());
  EXPECT_FALSE(c.HasUpdateActions());
  EXPECT_TRUE(c.HasForeignKeys());
  c.Clear();
  EXPECT_FALSE(c.HasForeignKeys());
}

TEST(ConstraintDefs, AssignCopiesEveryKindsFields) {
  TQuandraConstraintDefs c;
  TQuandraConstraintDefCheck& ck = c.AddCheck();
  ck.SetName("CK");
  ck.SetTableName("T");
  ck.SetTargetName("X");
  ck.SetTargetID(7);
  ck.Minimum().SetAsInteger(1);
  TQuandraConstraintDefPrimary& pk = c.AddPrimary();
  pk.Columns().Add("A", 3);
  pk.Columns().Add("B");
  // Sets the object ID of the second column, which was added without one.
  pk.Columns().SetObjectID(1, 4);
  TQuandraConstraintDefs copy;
  copy.Assign(c);
  auto& ck2 = dynamic_cast<TQuandraConstraintDefCheck&>(copy.GetItem(0));
  EXPECT_EQ(ck2.Name(), "CK");
  EXPECT_EQ(ck2.TargetName(), "X");
  EXPECT_EQ(ck2.TargetID(), 7);
  EXPECT_EQ(ck2.Minimum().GetAsInteger(), 1);
  EXPECT_TRUE(ck2.Maximum().IsNull());
  auto& pk2 = dynamic_cast<TQuandraConstraintDefPrimary&>(copy.GetItem(1));
  EXPECT_EQ(pk2.Kind(), TQuandraConstraintKind::PrimaryKey);
  ASSERT_EQ(pk2.Columns().Count(), 2);
  EXPECT_EQ(pk2.Columns().Get(1).ObjectID, 4);
}

classlib::TStringList List(std::initializer_list<const char*> items) {
  classlib::TStringList l;
  for (const char* s : items) l.Add(s);
  return l;
}

TEST(IndexDefs, FindIndexByFieldsAndPrimary) {
  TQuandraIndexDefs defs;
  TQuandraIndexDef& asc = defs.Add();
  asc.SetObjectID(1);
  asc.AddColumn("Name");
  TQuandraIndexDef& desc = defs.Add();
  desc.SetObjectID(2);
  desc.AddColumn("Name", true, true);
  desc.AddColumn("Id");
  EXPECT_EQ(defs.FindPrimaryIndex(), nullptr);
  desc.SetPrimary(true);
  // A primary index is found only once one is marked primary.
  EXPECT_EQ(defs.FindPrimaryIndex(), &desc);

  const auto names = List({"NAME"});
  struct Case {
    const char* direction;
    const char* caseSetting;
    int32_t expected;
  };
  // Directions and case settings match regardless of their own case; an empty case setting finds
  // the ascending index when the direction is empty and the descending one with DESC; 1 is the
  // ascending index, 2 the descending, -1 none.
  const Case cases[] = {
      {"DESC", "NO_CASE", 2}, {"ASC", "CASE", 1},  {"", "", 1},     {"DESC", "", 2},
      {"ASC", "NO_CASE", -1}, {"DESC", "CASE", -1}, {"desc", "no_case", 2},
  };
  for (const Case& c : cases) {
    const auto d = List({c.direction}), k = List({c.caseSetting});
    EXPECT_EQ(defs.FindIndexByFields(&names, &d, &k), c.expected) << c.direction << "/" << c.caseSetting;
  }
  const auto two = List({"name", "ID"}), d2 = List({"DESC", "ASC"}), k2 = List({"NO_CASE", "CASE"});
  // Two names match both columns of the descending index, names compared regardless of case.
  EXPECT_EQ(defs.FindIndexByFields(&two, &d2, &k2), 2);
  const auto three = List({"name", "id", "x"}), d3 = List({"", "", ""});
  EXPECT_EQ(defs.FindIndexByFields(&three, &d3, &d3), -1);  // longer than any index

  const auto one = List({""});
  // Each missing list has its own code, in argument order.
  EXPECT_EQ(EngineErrorCode([&] { defs.FindIndexByFields(nullptr, &one, &one); }), 10389);
  EXPECT_EQ(EngineErrorCode([&] { defs.FindIndexByFields(&one, nullptr, &one); }), 10390);
  EXPECT_EQ(EngineErrorCode([&] { defs.FindIndexByFields(&one, &one, nullptr); }), 10391);
  try {
    defs.FindIndexByFields(&two, &one, &two);
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 10276);
    // Names and directions differ in length; the message gives both lengths.
    EXPECT_NE(std::string(e.what()).find("L1 = 2, L2 = 1"), std::string::npos) << e.what();
  }
  // Names and case settings differing in length get another code.
  EXPECT_EQ(EngineErrorCode([&] { defs.FindIndexByFields(&two, &two, &one); }), 10277);
}

TEST(IndexDefs, ColumnCountAndSetItem) {
  TQuandraIndexDef i;
  i.AddColumn("A", true);
  // Growing keeps the first column and adds unnamed ones; shrinking keeps the first column.
  i.SetColumnCount(3);
  EXPECT_EQ(i.GetColumnCount(), 3);
  EXPECT_TRUE(i.GetColumn(0).Descending());
  EXPECT_EQ(i.GetColumn(2).Name(), "");
  i.SetColumnCount(1);
  EXPECT_EQ(i.GetColumnCount(), 1);
  EXPECT_EQ(i.GetColumn(0).Name(), "A");

  TQuandraIndexDefs defs;
  defs.Add().SetName("first");
  auto replacement = std::make_unique<TQuandraIndexDef>();
  replacement->SetName("second");
  defs.SetItem(0, std::move(replacement));
  EXPECT_EQ(defs.GetItem(0).Name(), "second");
  // SetItem takes only existing positions; 1 equals the count.
  EXPECT_EQ(EngineErrorCode([&] { defs.SetItem(1, std::make_unique<TQuandraIndexDef>()); }), 10696);
}

}  // namespace
