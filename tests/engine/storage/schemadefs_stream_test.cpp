// Stream forms of the schema definitions: byte-exact fixtures assembled here
// field by field, round trips, and damaged streams that must end in the
// engine's error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/storage/schema/QuandraSchemaDefs.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/engine/common/MemStream.h"

namespace {

using FT = TQuandraFieldType;

// Little-endian byte assembly with named positions.
struct Bytes {
  // s holds the bytes written so far; marks maps a name to the offset of the next byte written
  // after mark(), so the damage test can overwrite that field in place.
  std::string s;
  std::map<std::string, size_t> marks;

  Bytes& u8(int v) {
    s.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& i32(int64_t v) {
    // Writes the low four bytes, lowest first; going through uint64_t keeps the shift defined for
    // negatives, so -1 gives FF FF FF FF.
    for (int i = 0; i < 4; ++i) u8(static_cast<int>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& i64(int64_t v) {
    // Same as i32 with eight bytes, as used for the 64-bit bounds and sequence values.
    for (int i = 0; i < 8; ++i) u8(static_cast<int>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& raw(std::string_view t) {
    s += t;
    return *this;
  }
  Bytes& mark(const std::string& name) {
    // Records the position of the next byte, not of the last one written.
    marks[name] = s.size();
    return *this;
  }
  // Definition header: name length, name, object ID.
  Bytes& header(std::string_view name, int32_t id) { return u8(static_cast<int>(name.size())).raw(name).i32(id); }
  // A null value is its type byte and 255 with no length or data; value() writes the type, 0, a
  // four-byte length and the bytes.
  Bytes& nullValue(int type) { return u8(type).u8(255); }
  Bytes& value(int type, std::string_view data) { return u8(type).u8(0).i32(static_cast<int64_t>(data.size())).raw(data); }
};

std::string Saved(const std::function<void(classlib::TStream&)>& save) {
  // Runs the save callback into a fresh memory stream and returns exactly what it wrote.
  TestMemStream out;
  save(out);
  return out.bytes();
}

// Two uppercase hex digits and a space per byte, so a mismatch shows as a readable dump; the byte
// 10 becomes "0A ".
std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
    h += ' ';
  }
  return h;
}

// ---------------------------------------------------------------------------
// Columns: one of every advanced type.

int BaseOf(int advanced) {
  // Indexed by the advanced type number; the table has 36 entries, so arguments run from 0 to 35,
  // and the fixtures use 1 to 35.
  static const int base[] = {0,  1,  3,  2,  4,  5,  6,  7,  8,  9,  10, 11, 7,  5,  6,  7,  8, 9,
                             10, 11, 12, 13, 14, 21, 22, 15, 16, 17, 17, 23, 24, 18, 18, 19, 19, 20};
  return base[advanced];
}

int SizeOf(int advanced) {
  // The size FieldsFixture writes and BuildFields passes to SetFieldType; every other type gets 0.
  switch (advanced) {
    case 1: return 10;
    case 2: return 20;
    case 3: return 5;
    case 4: return 6;
    case 29: return 4;
    case 30: return 8;
    default: return 0;
  }
}

std::string DoubleBytes(double v) {
  std::string b(8, '\0');
  // Copies the double's bytes as they lie in memory.
  std::memcpy(b.data(), &v, 8);  // little-endian hosts only, as the engine
  return b;
}

Bytes FieldsFixture() {
  Bytes b;
  // The count of 35 is marked so the damage test can replace it.
  b.mark("count").i32(35);
  // One column F<t> per advanced type t from 1 to 35, with object ID 100 + t, in the order
  // BuildFields adds them.
  for (int t = 1; t <= 35; ++t) {
    const std::string name = "F" + std::to_string(t);
    const int base = BaseOf(t);
    b.mark(name + ".namelen").header(name, 100 + t);
    b.mark(name + ".base").u8(base).mark(name + ".adv").u8(t).mark(name + ".size").i32(SizeOf(t));
    // The compression algorithm, mode and block size are written only when the base type byte is
    // 18 to 20.
    if (base >= 18 && base <= 20) b.mark(name + ".alg").u8(1).mark(name + ".mode").u8(6).mark(name + ".block").i32(4096);
    // Types 12 to 19 carry the auto-increment block: sequence ID 500 + t, then the four 64-bit
    // values and the cycled flag in the order BuildFields sets them, with no default value after
    // it.
    if (t >= 12 && t <= 19) {
      b.i32(500 + t).i64(2).i64(10).i64(1).i64(1000).u8(1);
    } else if (t == 7) {
      // Column 7's default is the integer 42 as four bytes.
      b.value(7, std::string("\x2A\0\0\0", 4));
    } else if (t == 2) {
      // The string default "ab" is stored with its terminating zero, three bytes in all.
      b.mark(name + ".default").value(3, std::string("ab\0", 3));
    } else if (t == 21) {
      b.value(13, DoubleBytes(1.5));
    } else {
      // Every other column has a null default of type 0.
      b.nullValue(0);
    }
  }
  return b;
}

// Every column gets compression and auto-increment settings, but the fixture shows they are saved
// only for the types that carry them, so the rest must be dropped on save.
void BuildFields(TQuandraFieldDefs& defs) {
  for (int t = 1; t <= 35; ++t) {
    TQuandraFieldDef& f = defs.Add();
    f.SetName("F" + std::to_string(t));
    f.SetObjectID(100 + t);
    f.SetFieldType(static_cast<FT>(t), SizeOf(t));
    f.SetCompressionAlgorithm(TQuandraCompressionAlgorithm::Zlib);
    f.SetCompressionMode(6);
    f.SetBlobBlockSize(4096);
    f.SetSequenceID(500 + t);
    f.SetAutoIncIncrement(2);
    f.SetAutoIncInitialValue(10);
    f.SetAutoIncMinimum(1);
    f.SetAutoIncMaximum(1000);
    f.SetAutoIncCycled(true);
    if (t == 7) f.DefaultValue().SetAsInteger(42);
    if (t == 2) f.DefaultValue().SetAsString("ab");
    if (t == 21) f.DefaultValue().SetAsDouble(1.5);
  }
}

TEST(SchemaStream, FieldDefsMatchTheFixtureAndRoundTrip) {
  const Bytes fixture = FieldsFixture();
  TQuandraFieldDefs built;
  BuildFields(built);
  // The hex comparison makes a failure point at the differing byte.
  const std::string written = Saved([&](classlib::TStream& s) { built.SaveToStream(s); });
  EXPECT_EQ(Hex(written), Hex(fixture.s));

  TQuandraFieldDefs loaded;
  TestMemStream in(fixture.s);
  loaded.LoadFromStream(in);
  ASSERT_EQ(loaded.GetCount(), 35);
  // Loading must consume the stream exactly, leaving no unread bytes.
  EXPECT_EQ(in.Position(), static_cast<int64_t>(fixture.s.size()));
  EXPECT_EQ(Saved([&](classlib::TStream& s) { loaded.SaveToStream(s); }), fixture.s);

  const TQuandraFieldDef& varchar = loaded.GetItem(1);
  EXPECT_EQ(varchar.Name(), "F2");
  EXPECT_EQ(varchar.ObjectID(), 102);
  // Varchar 20 was written with size 20; the stored 21 and the in-memory 6 come from the type, not
  // from the stream.
  EXPECT_EQ(varchar.DataSize(), 21);  // sizes are recomputed on load
  EXPECT_EQ(varchar.MemoryDataSize(), 6);
  EXPECT_EQ(varchar.DefaultValue().GetAsString(), "ab");
  // Position 16 is F17; its stored maximum of 1000 is narrowed to 255 when read, and its default
  // was never written, so it loads as NULL.
  const TQuandraFieldDef& autoInc = loaded.GetItem(16);  // AutoIncByte
  EXPECT_EQ(autoInc.SequenceID(), 517);
  EXPECT_EQ(autoInc.StoredAutoIncMaximum(), 1000);
  EXPECT_EQ(autoInc.AutoIncMaximum(), 255);
  EXPECT_TRUE(autoInc.DefaultValue().IsNull());
  const TQuandraFieldDef& graphic = loaded.GetItem(31);
  EXPECT_EQ(graphic.CompressionAlgorithm(), TQuandraCompressionAlgorithm::Zlib);
  EXPECT_EQ(graphic.BlobBlockSize(), 4096);
  // The has-flags are read after recomputing the layout, as in the layout tests.
  loaded.CalculateLayout();
  EXPECT_TRUE(loaded.HasAutoIncFields());
  EXPECT_TRUE(loaded.HasDefaultValues());
}

TEST(SchemaStream, AutoIncColumnKeepsItsDefaultNull) {
  // A column loaded over one that had a default: loading starts from NULL.
  TQuandraFieldDef source;
  // The source has no default; saving an AutoInc column writes none.
  source.SetName("A");
  source.SetFieldType(FT::AutoInc, 0);
  TQuandraFieldDef target;
  target.SetFieldType(FT::Integer, 0);
  target.DefaultValue().SetAsInteger(9);
  TestMemStream s(Saved([&](classlib::TStream& o) { source.SaveToStream(o); }));
  // Loading replaces the type and starts the default from NULL, so the target's earlier default of
  // 9 does not survive.
  target.LoadFromStream(s);
  EXPECT_TRUE(target.DefaultValue().IsNull());
  EXPECT_EQ(target.FieldType(), FT::AutoInc);
}

// ---------------------------------------------------------------------------
// Indexes

Bytes IndexFixture() {
  Bytes b;
  // One index only: the temporary index in IndexDefsSkipTemporaryOnes is not written and not
  // counted.
  b.mark("count").i32(1);
  b.mark("ix.namelen").header("IX_NAME", 12);
  b.u8(0).u8(1).u8(0);  // kind, unique, primary
  // The column count and root page -1 are marked so the damage test can corrupt them.
  b.mark("ix.colcount").i32(2).mark("ix.root").i32(-1);
  // Per column: a length byte, the name, then the descending and case-insensitive flags as
  // AddColumn's second and third arguments set them.
  b.mark("ix.col0.len").u8(4).raw("Name").u8(1).u8(1);
  b.mark("ix.col1.len").u8(2).raw("Id").u8(0).u8(0);
  return b;
}

TEST(SchemaStream, IndexDefsSkipTemporaryOnes) {
  TQuandraIndexDefs defs;
  TQuandraIndexDef& tmp = defs.Add();
  tmp.SetName("TMP");
  tmp.SetTemporary(true);
  // An unnamed column would fail CheckWritable, but the temporary index is skipped before any
  // check.
  tmp.SetColumnCount(1);  // unnamed, but never written
  TQuandraIndexDef& ix = defs.Add();
  ix.SetName("IX_NAME");
  ix.SetObjectID(12);
  ix.SetUnique(true);
  ix.AddColumn("Name", true, true);
  ix.AddColumn("Id");
  const Bytes fixture = IndexFixture();
  EXPECT_EQ(Hex(Saved([&](classlib::TStream& s) { defs.SaveToStream(s); })), Hex(fixture.s));

  TQuandraIndexDefs loaded;
  // Loading replaces existing entries, so the stale one is gone afterwards.
  loaded.Add().SetName("stale");
  TestMemStream in(fixture.s);
  loaded.LoadFromStream(in);
  ASSERT_EQ(loaded.GetCount(), 1);
  const TQuandraIndexDef& l = loaded.GetItem(0);
  EXPECT_EQ(l.Name(), "IX_NAME");
  EXPECT_TRUE(l.Unique());
  EXPECT_FALSE(l.Primary());
  EXPECT_FALSE(l.Temporary());
  EXPECT_EQ(l.RootPage(), -1);
  ASSERT_EQ(l.GetColumnCount(), 2);
  EXPECT_TRUE(l.GetColumn(0).Descending());
  EXPECT_TRUE(l.GetColumn(0).CaseInsensitive());
  EXPECT_FALSE(l.GetColumn(1).Descending());
  EXPECT_EQ(Saved([&](classlib::TStream& s) { loaded.SaveToStream(s); }), fixture.s);
}

TEST(SchemaStream, UnwritableIndexIsRefusedBeforeAnyByte) {
  TQuandraIndexDefs defs;
  // The first index is writable; the second has an unnamed placeholder column.
  defs.Add().AddColumn("A");
  TQuandraIndexDef& bad = defs.Add();
  bad.SetName("BAD");
  bad.SetColumnCount(1);
  TestMemStream out;
  // Every index is checked before writing starts, so the valid first index is not written either.
  EXPECT_EQ(EngineErrorCode([&] { defs.SaveToStream(out); }), 10196);
  EXPECT_TRUE(out.bytes().empty());
}

TEST(SchemaStream, LoadedFlagBytesAreBooleans) {
  Bytes b = IndexFixture();
  // Two bytes before the column count is the unique flag, after kind and before primary; any
  // nonzero byte loads as true.
  b.s[b.marks["ix.colcount"] - 2] = 7;  // unique flag stored as 7
  TQuandraIndexDefs loaded;
  TestMemStream in(b.s);
  loaded.LoadFromStream(in);
  EXPECT_TRUE(loaded.GetItem(0).Unique());
}

// ---------------------------------------------------------------------------
// Constraints: one of each kind.

Bytes ConstraintsFixture() {
  Bytes b;
  // Six constraints, one of each kind, in the order BuildConstraints adds them.
  b.mark("count").i32(6);
  // NOT NULL "C" on table T, column X.
  b.mark("nn.kind").u8(3).header("C", 5).i32(1).i32(-1).i32(2);
  // Each of the three names is a count byte that includes the length byte, then the length byte
  // and the characters: T is 2, 1, T and the empty middle name is 1, 0.
  b.mark("nn.tablecount").u8(2).mark("nn.tableinner").u8(1).raw("T").u8(1).u8(0).u8(2).u8(1).raw("X");
  // CHECK "CK": minimum 1, no maximum.
  b.mark("ck.kind").u8(4).header("CK", 6).i32(1).i32(-1).i32(2);
  b.u8(2).u8(1).raw("T").u8(1).u8(0).u8(2).u8(1).raw("X");
  // The minimum 1 is a four-byte integer with its length marked; the maximum is null of the same
  // type.
  b.u8(7).u8(0).mark("ck.minsize").i32(4).raw(std::string("\x01\0\0\0", 4)).nullValue(7);
  // UNIQUE "UQ" on index IX, columns X and Y.
  b.mark("uq.kind").u8(2).header("UQ", 7).i32(1).i32(-1).i32(9);
  // UNIQUE and PRIMARY KEY use four-byte counts that still include the one-byte length, so T is 2,
  // 1, T.
  b.mark("uq.tablecount").i32(2).u8(1).raw("T").i32(1).u8(0).i32(3).u8(2).raw("IX");
  // After the column count, each column is its object ID, a four-byte count, a length byte and the
  // name: X is 2, 2, 1, X.
  b.mark("uq.colcount").i32(2).i32(2).mark("uq.col0.count").i32(2).u8(1).raw("X").i32(3).i32(2).u8(1).raw("Y");
  // PRIMARY KEY "PK" on index PKI, column X.
  b.mark("pk.kind").u8(0).header("PK", 8).i32(1).i32(-1).i32(10);
  b.i32(2).u8(1).raw("T").i32(1).u8(0).i32(4).u8(3).raw("PKI");
  b.i32(1).i32(2).i32(2).u8(1).raw("X");
  // FOREIGN KEY "FK" to table P, partner FK_Action.
  b.mark("fk.kind").u8(1).header("FK", 11).mark("fk.tablelen").i32(1).raw("P").i32(20);
  b.mark("fk.partnerlen").i32(9).raw("FK_Action").i32(21);
  b.u8(1).u8(4).u8(1);  // on delete CASCADE, on update NO ACTION, FULL
  // One column: the count, object ID 2, length 1 and the name.
  b.mark("fk.colcount").i32(1).i32(2).i32(1).raw("X");
  // FOREIGN KEY ACTION "FA" for table Child's key FK2.
  b.mark("fa.kind").u8(5).header("FA", 12).mark("fa.tablelen").i32(5).raw("Child").i32(30);
  b.i32(3).raw("FK2").i32(31);
  // On delete 2, on update 0, match 0.
  b.u8(2).u8(0).u8(0);
  // Two columns, each written as its ID, a four-byte length and the name.
  b.mark("fa.colcount").i32(2).i32(40).mark("fa.col0.len").i32(1).raw("A").i32(41).i32(1).raw("B");
  return b;
}

void BuildConstraints(TQuandraConstraintDefs& c) {
  TQuandraConstraintDefNotNull& nn = c.AddNotNull();
  nn.SetName("C");
  nn.SetObjectID(5);
  nn.SetTableName("T");
  nn.SetTableID(1);
  nn.SetTargetName("X");
  nn.SetTargetID(2);
  TQuandraConstraintDefCheck& ck = c.AddCheck();
  ck.SetName("CK");
  ck.SetObjectID(6);
  ck.SetTableName("T");
  ck.SetTableID(1);
  ck.SetTargetName("X");
  ck.SetTargetID(2);
  ck.Minimum().SetAsInteger(1);
  ck.Maximum().Clear(TQuandraDataType::Integer);
  TQuandraConstraintDefUnique& uq = c.AddUnique();
  uq.SetName("UQ");
  uq.SetObjectID(7);
  uq.SetTableName("T");
  uq.SetTableID(1);
  uq.SetTargetName("IX");
  uq.SetTargetID(9);
  uq.Columns().Add("X", 2);
  uq.Columns().Add("Y", 3);
  TQuandraConstraintDefPrimary& pk = c.AddPrimary();
  pk.SetName("PK");
  pk.SetObjectID(8);
  pk.SetTableName("T");
  pk.SetTableID(1);
  pk.SetTargetName("PKI");
  pk.SetTargetID(10);
  pk.Columns().Add("X", 2);
  TQuandraConstraintDefForeignKey& fk = c.AddForeignKey();
  fk.SetName("FK");
  fk.SetObjectID(11);
  fk.SetOtherTableName("P");
  fk.SetOtherTableID(20);
  fk.SetPartnerName("FK_Action");
  fk.SetPartnerID(21);
  fk.SetOnDelete(1);
  fk.SetOnUpdate(4);
  fk.SetMatchType(1);
  fk.Columns().Add("X", 2);
  TQuandraConstraintDefForeignKeyAction& fa = c.AddForeignKeyAction();
  fa.SetName("FA");
  fa.SetObjectID(12);
  fa.SetOtherTableName("Child");
  fa.SetOtherTableID(30);
  fa.SetPartnerName("FK2");
  fa.SetPartnerID(31);
  fa.SetOnDelete(2);
  fa.Columns().Add("A", 40);
  fa.Columns().Add("B", 41);
}

TEST(SchemaStream, ConstraintDefsMatchTheFixtureAndRoundTrip) {
  const Bytes fixture = ConstraintsFixture();
  TQuandraConstraintDefs built;
  BuildConstraints(built);
  EXPECT_EQ(Hex(Saved([&](classlib::TStream& s) { built.SaveToStream(s); })), Hex(fixture.s));

  TQuandraConstraintDefs loaded;
  TestMemStream in(fixture.s);
  loaded.LoadFromStream(in);
  ASSERT_EQ(loaded.GetCount(), 6);
  EXPECT_TRUE(loaded.HasForeignKeys());
  EXPECT_TRUE(loaded.IsReferenced());
  EXPECT_TRUE(loaded.HasDeleteActions());
  // HasDeleteActions follows from the action's on-delete value of 2.
  EXPECT_TRUE(loaded.HasUpdateActions());  // the action's on-update 0 is not NO ACTION
  const TQuandraConstraintKind kinds[] = {
      TQuandraConstraintKind::NotNull,    TQuandraConstraintKind::Check,      TQuandraConstraintKind::Unique,
      TQuandraConstraintKind::PrimaryKey, TQuandraConstraintKind::ForeignKey, TQuandraConstraintKind::ForeignKeyAction};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(loaded.GetItem(i).Kind(), kinds[i]) << i;
  auto& nn = dynamic_cast<TQuandraConstraintDefNotNull&>(loaded.GetItem(0));
  EXPECT_EQ(nn.TableName(), "T");
  // The partner name was not set for NOT NULL and loads as empty.
  EXPECT_EQ(nn.PartnerName(), "");
  EXPECT_EQ(nn.TargetID(), 2);
  auto& ck = dynamic_cast<TQuandraConstraintDefCheck&>(loaded.GetItem(1));
  EXPECT_EQ(ck.Minimum().GetAsInteger(), 1);
  EXPECT_TRUE(ck.Maximum().IsNull());
  auto& uq = dynamic_cast<TQuandraConstraintDefUnique&>(loaded.GetItem(2));
  EXPECT_EQ(uq.Columns().Get(1).Name, "Y");
  EXPECT_EQ(uq.Columns().Get(1).ObjectID, 3);
  auto& fa = dynamic_cast<TQuandraConstraintDefForeignKeyAction&>(loaded.GetItem(5));
  EXPECT_EQ(fa.OtherTableName(), "Child");
  EXPECT_EQ(fa.PartnerID(), 31);
  EXPECT_EQ(fa.OnDelete(), 2);
  EXPECT_EQ(Saved([&](classlib::TStream& s) { loaded.SaveToStream(s); }), fixture.s);
}

TEST(SchemaStream, NotNullNameBytes) {
  TQuandraConstraintDefNotNull nn;
  nn.SetName("C");
  nn.SetTableName("T");
  nn.SetTargetName("X");
  const std::string bytes = Saved([&](classlib::TStream& s) { nn.SaveToStream(s); });
  // 2 + 4 + 12 skips the name with its length byte, the object ID and three four-byte IDs; the
  // kind byte is not there because the collection writes it.
  EXPECT_EQ(bytes.substr(2 + 4 + 12), std::string("\x02\x01T\x01\x00\x02\x01X", 8));
}

TEST(SchemaStream, LongestNamesRoundTrip) {
  // 255 is the longest name a one-byte length holds; 254 is the limit where the count byte must
  // also cover the length byte.
  const std::string n255(255, 'z'), n254(254, 'y');
  TQuandraConstraintDefs c;
  TQuandraConstraintDefNotNull& nn = c.AddNotNull();
  nn.SetName(n255);
  nn.SetTableName(n254);
  nn.SetPartnerName(n254);
  nn.SetTargetName(n254);
  TQuandraConstraintDefUnique& uq = c.AddUnique();
  uq.SetTableName(n255);
  uq.Columns().Add(n255);
  TQuandraConstraintDefForeignKey& fk = c.AddForeignKey();
  fk.SetOtherTableName(n255);
  fk.Columns().Add(n255);
  const std::string bytes = Saved([&](classlib::TStream& s) { c.SaveToStream(s); });
  TQuandraConstraintDefs loaded;
  TestMemStream in(bytes);
  loaded.LoadFromStream(in);
  EXPECT_EQ(loaded.GetItem(0).Name(), n255);
  EXPECT_EQ(dynamic_cast<TQuandraConstraintDefNotNull&>(loaded.GetItem(0)).TargetName(), n254);
  EXPECT_EQ(dynamic_cast<TQuandraConstraintDefUnique&>(loaded.GetItem(1)).Columns().Get(0).Name, n255);
  EXPECT_EQ(dynamic_cast<TQuandraConstraintDefForeignKey&>(loaded.GetItem(2)).OtherTableName(), n255);
  EXPECT_EQ(Saved([&](classlib::TStream& s) { loaded.SaveToStream(s); }), bytes);
}

TEST(SchemaStream, FailedLoadKeepsTheCompleteItems) {
  Bytes b = ConstraintsFixture();
  // Ten bytes past the kind are the kind byte, the name with its length byte (3), the object ID
  // (4) and two bytes into the four-byte table name length.
  const std::string cut = b.s.substr(0, b.marks["fk.kind"] + 10);  // inside the foreign key
  TQuandraConstraintDefs loaded;
  // The collection starts out full so the test shows what loading leaves behind.
  BuildConstraints(loaded);
  TestMemStream in(cut);
  EXPECT_NE(EngineErrorCode([&] { loaded.LoadFromStream(in); }), 0);
  // The four complete constraints before the foreign key remain; the earlier contents are gone.
  EXPECT_EQ(loaded.GetCount(), 4);
  // Neither foreign key kind was loaded, so both flags are off.
  EXPECT_FALSE(loaded.HasForeignKeys());
  EXPECT_FALSE(loaded.IsReferenced());
}

// ---------------------------------------------------------------------------
// Sequences

Bytes SequenceFixture() {
  Bytes b;
  // The type byte and the flag surround four 64-bit values;
  // SequenceDefMatchesTheFixtureAndRoundTrips sets current 3 and maximum 255 and leaves the rest
  // at their defaults.
  b.header("$S_Autoinc$T$N", 40).u8(17).i64(0).i64(255).i64(3).i64(1).u8(0);
  return b;
}

TEST(SchemaStream, SequenceDefMatchesTheFixtureAndRoundTrips) {
  TQuandraSequenceDef s;
  s.SetName("$S_Autoinc$T$N");
  s.SetObjectID(40);
  s.SetDataType(17);
  s.SetMaximum(255);
  s.SetCurrentValue(3);
  s.SetCycled(false);
  const Bytes fixture = SequenceFixture();
  EXPECT_EQ(Hex(Saved([&](classlib::TStream& o) { s.SaveToStream(o); })), Hex(fixture.s));
  TQuandraSequenceDef l;
  TestMemStream in(fixture.s);
  l.LoadFromStream(in);
  EXPECT_EQ(l.Name(), "$S_Autoinc$T$N");
  EXPECT_EQ(l.DataType(), 17);
  EXPECT_FALSE(l.Cycled());
  // 4 is the loaded current value 3 plus the default increment 1.
  EXPECT_EQ(l.NextValue(), 4);

  // The collection writes its count; the sequence manager writes the items.
  TQuandraSequenceDefs defs;
  defs.Add();
  defs.Add();
  // Only the four-byte count 2 is written, with no item bytes.
  EXPECT_EQ(Saved([&](classlib::TStream& o) { defs.SaveToStream(o); }), Bytes().i32(2).s);
}

// ---------------------------------------------------------------------------
// Damaged streams

struct Loader {
  // Name used by the damage table to find its loader.
  const char* name;
  std::function<Bytes()> fixture;
  // Loads into a fresh collection, so no state carries over between cases.
  std::function<void(classlib::TStream&)> load;
};

const Loader kLoaders[] = {
    {"fields", FieldsFixture, [](classlib::TStream& s) { TQuandraFieldDefs().LoadFromStream(s); }},
    {"indexes", IndexFixture, [](classlib::TStream& s) { TQuandraIndexDefs().LoadFromStream(s); }},
    {"constraints", ConstraintsFixture, [](classlib::TStream& s) { TQuandraConstraintDefs().LoadFromStream(s); }},
    {"sequence", SequenceFixture, [](classlib::TStream& s) { TQuandraSequenceDef().LoadFromStream(s); }},
};

TEST(SchemaStream, TruncatedAnywhereRaisesTheEngineError) {
  for (const Loader& l : kLoaders) {
    const std::string full = l.fixture().s;
    // Every proper prefix, from the empty stream up to one byte short, must fail with a nonzero
    // engine error, even a cut that falls between two items.
    for (size_t n = 0; n < full.size(); ++n) {
      TestMemStream in(full.substr(0, n));
      EXPECT_NE(EngineErrorCode([&] { l.load(in); }), 0) << l.name << " cut at " << n;
    }
  }
}

TEST(SchemaStream, OutOfLimitValuesRaiseTheFieldsReadCode) {
  struct Damage {
    const char* loader;
    const char* mark;
    int width;  // 1 or 4 bytes
    int64_t value;
    int32_t code;
  };
  // Each entry names the loader, the marked field, its width, the value written there and the
  // expected engine code.
  const Damage damages[] = {
      {"fields", "count", 4, 0x7FFFFFFF, 10159},
      {"fields", "count", 4, -1, 10159},
      {"fields", "F1.base", 1, 0, 10187},
      {"fields", "F1.base", 1, 25, 10187},
      {"fields", "F1.adv", 1, 2, 10188},  // Varchar over a Char base
      {"fields", "F1.adv", 1, 36, 10188},
      {"fields", "F2.size", 4, -1, 10189},
      {"fields", "F2.size", 4, 0x7FFFFFFF, 10189},
      {"fields", "F2.default", 1, 0, 10185},  // an untyped default cannot hold bytes
      {"fields", "F31.alg", 1, 4, 10192},
      {"fields", "F31.mode", 1, 10, 10193},
      {"fields", "F31.block", 4, 0, 10194},
      {"fields", "F31.block", 4, -4096, 10194},
      {"indexes", "count", 4, 0x01000000, 10159},
      {"indexes", "ix.namelen", 1, 200, 10167},
      {"indexes", "ix.colcount", 4, 0x10000000, 10352},
      {"indexes", "ix.colcount", 4, -1, 10352},
      {"indexes", "ix.root", 4, -2, 10353},
      {"indexes", "ix.col0.len", 1, 0, 10358},
      {"indexes", "ix.col1.len", 1, 250, 10359},
      {"constraints", "count", 4, 0x7FFFFFFF, 10159},
      {"constraints", "nn.kind", 1, 6, 30316},
      {"constraints", "nn.tablecount", 1, 0, 10252},
      {"constraints", "nn.tablecount", 1, 1, 10253},  // room for the length byte only
      {"constraints", "nn.tableinner", 1, 2, 10253},  // the name would run past its count
      {"constraints", "ck.minsize", 4, 5, 10185},  // an Integer is 4 bytes
      {"constraints", "ck.minsize", 4, 0x7FFFFFF0, 10185},
      {"constraints", "uq.tablecount", 4, 0, 30305},
      {"constraints", "uq.tablecount", 4, 257, 30305},
      {"constraints", "uq.tablecount", 4, 0x7FFFFFFF, 30305},
      {"constraints", "uq.colcount", 4, 0x7FFFFFFF, 30309},
      {"constraints", "uq.col0.count", 4, 200, 30312},
      {"constraints", "fk.tablelen", 4, 256, 11398},
      {"constraints", "fk.tablelen", 4, -1, 11398},
      {"constraints", "fk.partnerlen", 4, 0x7FFFFFFF, 11439},
      {"constraints", "fk.colcount", 4, 0x7FFFFFFF, 11404},
      {"constraints", "fa.tablelen", 4, 200, 11399},
      {"constraints", "fa.col0.len", 4, 255, 11407},
  };
  for (const Damage& d : damages) {
    const Loader* loader = nullptr;
    for (const Loader& l : kLoaders)
      if (std::string_view(l.name) == d.loader) loader = &l;
    ASSERT_NE(loader, nullptr);
    Bytes b = loader->fixture();
    ASSERT_TRUE(b.marks.count(d.mark)) << d.mark;
    const size_t at = b.marks[d.mark];
    // The value is written lowest byte first over the marked bytes, so -1 at width 4 becomes FF FF
    // FF FF; the rest of the fixture is unchanged.
    for (int i = 0; i < d.width; ++i) b.s[at + i] = static_cast<char>((static_cast<uint64_t>(d.value) >> (8 * i)) & 0xFF);
    TestMemStream in(b.s);
    EXPECT_EQ(EngineErrorCode([&] { loader->load(in); }), d.code) << d.loader << " " << d.mark << " = " << d.value;
  }
}

}  // namespace
