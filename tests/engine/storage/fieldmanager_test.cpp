/*
 * Tests a sequence manager that hands out next and last values from named sequences for each
 * session, and a field manager that fills a new record buffer with column defaults and, when
 * asked, with values drawn from those sequences. Session keeps each session's last value per
 * sequence name in memory. Writer copies integer defaults into the buffer at each column's data
 * offset and records which field numbers it wrote. The field defs must have their layout
 * calculated before InitRecord runs, and Writer.defs must point at the manager's defs before any
 * write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/common/QuandraArrays.h"
#include "engine/storage/QuandraFieldManager.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using FT = TQuandraFieldType;

// For a name never set, FindSequenceValue returns false and leaves value untouched.
struct Session : TQuandraSequenceValueStore {
  std::map<std::string, int64_t> values;
  bool FindSequenceValue(const std::string& name, int64_t& value) const override {
    auto it = values.find(name);
    if (it == values.end()) return false;
    value = it->second;
    return true;
  }
  void SetSequenceValue(const std::string& name, int64_t value) override { values[name] = value; }
};

// Writes integer defaults the way a fixed-size column holds them.
struct Writer : TQuandraFieldValueWriter {
  const TQuandraFieldDefs* defs = nullptr;
  std::vector<int32_t> written;
  // Only DataSize bytes of the 32-bit v are copied, so a 1-byte column gets v's first byte in
  // memory; a column wider than 4 bytes would read past v.
  void WriteFieldValue(int32_t fieldNo, const TQuandraVariant& value, void* buffer) override {
    written.push_back(fieldNo);
    const int32_t v = value.GetAsInteger();
    std::memcpy(static_cast<unsigned char*>(buffer) + defs->GetItem(fieldNo).DataOffset(), &v,
                static_cast<size_t>(defs->GetItem(fieldNo).DataSize()));
  }
};

// The object ID is the key that NextValue, LastValue and GetSequence look the sequence up by.
TQuandraSequenceDef& AddSequence(TQuandraBaseSequenceManager& m, const char* name, int32_t id) {
  TQuandraSequenceDef& s = m.Sequences().Add();
  s.SetName(name);
  s.SetObjectID(id);
  return s;
}

TEST(SequenceManager, NextAndLastValuesPerSession) {
  TQuandraBaseSequenceManager m(nullptr);
  TQuandraSequenceDef& s = AddSequence(m, "$S_Autoinc$T$ID", 5);
  // With maximum 3, the counter shared by all sessions hands out 1, 2 and 3, and the fourth
  // request fails.
  s.SetMaximum(3);
  s.SetCycled(false);
  Session a, b;
  EXPECT_EQ(EngineErrorCode([&] { m.LastValue(&a, 5); }), 30012);
  EXPECT_EQ(m.NextValue(&a, 5), 1);
  EXPECT_EQ(m.NextValue(&b, 5), 2);
  EXPECT_EQ(m.LastValue(&a, 5), 1);  // each session keeps its own
  EXPECT_EQ(m.LastValue(&b, 5), 2);
  // A null session still advances the shared counter but stores no last value, so b's last value
  // stays 2.
  EXPECT_EQ(m.NextValue(nullptr, 5), 3);
  EXPECT_EQ(m.LastValue(&b, 5), 2);
  EXPECT_EQ(EngineErrorCode([&] { m.NextValue(&a, 5); }), 30009);  // at the maximum, not cycling
  s.SetCycled(true);
  // With cycling on, the value after the maximum wraps to 0, so the minimum here is 0.
  EXPECT_EQ(m.NextValue(&a, 5), 0);  // restarts at the minimum
  EXPECT_EQ(m.LastValue(&a, 5), 0);

  // ID 6 was never added, and each lookup path raises its own code for it.
  EXPECT_EQ(EngineErrorCode([&] { m.NextValue(&a, 6); }), 30010);
  EXPECT_EQ(EngineErrorCode([&] { m.LastValue(&a, 6); }), 30011);
  EXPECT_EQ(EngineErrorCode([&] { m.GetSequence(6); }), 30013);
  EXPECT_EQ(&m.GetSequence(5), &s);

  // The name joins the prefix, the table name and the column name with '$'.
  EXPECT_EQ(m.MakeAutoIncName("Items", "No"), "$S_Autoinc$Items$No");
  // A sequence already has this name, so the result keeps the name as a prefix and adds characters
  // to it.
  const std::string taken = m.MakeAutoIncName("T", "ID");
  EXPECT_EQ(taken.substr(0, 15), "$S_Autoinc$T$ID");
  EXPECT_GT(taken.size(), 15u);
}

// Byte 0 of a record is a null bitmap with bit i for field i, and the columns follow it in layout
// order.
TEST(FieldManager, InitRecordFillsDefaultsAndAutoIncrements) {
  TQuandraBaseSequenceManager sequences(nullptr);
  TQuandraSequenceDef& wide = AddSequence(sequences, "S1", 11);
  wide.SetMaximum(INT64_MAX);
  // A value above 32 bits shows that only the low bytes reach a 4-byte column.
  wide.SetCurrentValue(0x100000004LL);
  TQuandraSequenceDef& small = AddSequence(sequences, "S2", 12);
  // The next value, 0x200, has a low byte of 0, so a 1-byte column stores 0x00.
  small.SetCurrentValue(0x1FF);

  Writer writer;
  TQuandraBaseFieldManager m(writer, &sequences);
  writer.defs = &m.FieldDefs();
  auto add = [&](const char* name, FT type) -> TQuandraFieldDef& {
    TQuandraFieldDef& f = m.FieldDefs().Add();
    f.SetName(name);
    f.SetFieldType(type, 0);
    return f;
  };
  add("PLAIN", FT::Integer);
  add("WITH_DEFAULT", FT::Integer).DefaultValue().SetAsInteger(7);
  TQuandraFieldDef& id = add("ID", FT::AutoIncInteger);
  id.SetSequenceID(11);
  id.DefaultValue().SetAsInteger(99);  // the sequence wins when values are assigned
  add("B", FT::AutoIncByte).SetSequenceID(12);
  m.FieldDefs().CalculateLayout();
  const int32_t size = m.FieldDefs().DataLayoutSize();
  // One bitmap byte, three 4-byte integer columns and the 1-byte AutoIncByte column give 14 bytes.
  ASSERT_EQ(size, 1 + 4 + 4 + 4 + 1);

  Session session;
  auto fresh = [&] {
    std::vector<unsigned char> r(static_cast<size_t>(size), 0);
    r[0] = 0x0F;  // every column NULL
    return r;
  };
  auto int32At = [](const std::vector<unsigned char>& r, int32_t offset) {
    int32_t v;
    std::memcpy(&v, r.data() + offset, 4);
    return v;
  };

  std::vector<unsigned char> r = fresh();
  // Without assigned values, only fields 1 and 2, which have defaults, are written and their null
  // bits cleared: 0x0F becomes 0x09.
  m.InitRecord(&session, r.data(), false);
  EXPECT_EQ(writer.written, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(r[0], 0x09);  // PLAIN and B stay NULL
  EXPECT_EQ(int32At(r, m.FieldDefs().GetItem(1).DataOffset()), 7);
  EXPECT_EQ(int32At(r, id.DataOffset()), 99);
  EXPECT_EQ(wide.CurrentValue(), 0x100000004LL);  // no value handed out

  r = fresh();
  // With values assigned, ID and B also leave NULL and only PLAIN's bit 0 stays set, while each
  // session's store keeps the full 64-bit value.
  m.InitRecord(&session, r.data(), true);
  EXPECT_EQ(r[0], 0x01);
  EXPECT_EQ(int32At(r, id.DataOffset()), 5);  // the low 4 bytes of 0x100000005
  EXPECT_EQ(r[static_cast<size_t>(m.FieldDefs().GetItem(3).DataOffset())], 0x00);  // low byte of 0x200
  EXPECT_EQ(session.values.at("S1"), 0x100000005LL);
  EXPECT_EQ(session.values.at("S2"), 0x200);

  // A column whose sequence is missing stops the fill.
  id.SetSequenceID(77);
  r = fresh();
  // The missing sequence raises the same code NextValue gives for an unknown ID.
  EXPECT_EQ(EngineErrorCode([&] { m.InitRecord(&session, r.data(), true); }), 30010);
}

}  // namespace
