#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using FT = TQuandraFieldType;

struct Table {
  Table() {
    auto& a = defs.Add();
    a.SetName("a");
    a.SetFieldType(FT::Char, 3);
    auto& b = defs.Add();
    b.SetName("b");
    b.SetFieldType(FT::SmallInt, 0);
    auto& c = defs.Add();
    c.SetName("c");
    c.SetFieldType(FT::BLOB, 0);
    defs.CalculateLayout();
    buffer.assign(static_cast<size_t>(defs.DataLayoutSize()), 0xAA);
  }
  TQuandraFieldDefs defs;
  std::vector<uint8_t> buffer;
};

TEST(RecordBuffer, ColumnsAreCopiedAtTheirOffsets) {
  Table t;
  const int16_t v = -2;
  SetRecordFieldData(1, &t.defs, &v, t.buffer.data());
  EXPECT_FALSE(IsRecordFieldNull(t.buffer.data(), 1));
  int16_t back = 0;
  EXPECT_TRUE(GetRecordFieldData(1, &t.defs, &back, t.buffer.data()));
  EXPECT_EQ(back, -2);
  EXPECT_EQ(std::memcmp(t.buffer.data() + t.defs.GetItem(1).DataOffset(), &v, 2), 0);

  // A text is cut to the column less its terminator and the rest zeroed.
  SetRecordFieldData(0, &t.defs, "abcdef", t.buffer.data());
  const uint8_t stored[] = {'a', 'b', 'c', 0};
  EXPECT_EQ(std::memcmp(t.buffer.data() + 1, stored, 4), 0);
  char text[4] = {};
  EXPECT_TRUE(GetRecordFieldData(0, &t.defs, text, t.buffer.data()));
  EXPECT_STREQ(text, "abc");

  // A stored text whose terminator was overwritten is still read terminated.
  std::memset(t.buffer.data() + 1, 'x', 4);
  EXPECT_TRUE(GetRecordFieldData(0, &t.defs, text, t.buffer.data()));
  EXPECT_STREQ(text, "xxx");

  // Null data sets the null bit; a NULL column reads as false.
  SetRecordFieldData(1, &t.defs, nullptr, t.buffer.data());
  EXPECT_FALSE(GetRecordFieldData(1, &t.defs, &back, t.buffer.data()));
  // BLOB columns and missing destinations only answer the null test.
  SetRecordFieldNull(t.buffer.data(), 2, false);
  EXPECT_TRUE(GetRecordFieldData(2, &t.defs, &back, t.buffer.data()));
  EXPECT_TRUE(GetRecordFieldData(0, &t.defs, nullptr, t.buffer.data()));
}

TEST(RecordBuffer, BadArgumentsRaise) {
  Table t;
  int32_t v = 0;
  EXPECT_EQ(EngineErrorCode([&] { GetRecordFieldData(3, &t.defs, &v, t.buffer.data()); }), 10000);
  EXPECT_EQ(EngineErrorCode([&] { GetRecordFieldData(0, nullptr, &v, t.buffer.data()); }), 10001);
  EXPECT_EQ(EngineErrorCode([&] { GetRecordFieldData(0, &t.defs, &v, nullptr); }), 10003);
  EXPECT_EQ(EngineErrorCode([&] { SetRecordFieldData(-1, &t.defs, &v, t.buffer.data()); }), 10004);
}

}  // namespace
