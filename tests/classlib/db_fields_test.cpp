/*
 * Tests how dataset fields convert values on write and on read. The fixture opens a VectorDataSet
 * with one column per field type and appends one record, so every field starts null and can be
 * written. The table tests push each case through a setter or getter, then compare the field's
 * text or the kind of error raised; Expect turns a Fails value into the matching gtest exception
 * check. Other tests cover reading null fields, the Variant kind a field reports, how Assign
 * copies values, the order of OnValidate and OnChange, read-only refusal, display labels in error
 * messages and field indexes.
 */
#include <gtest/gtest.h>

#include "tests/classlib/db_testdataset.h"

using namespace dbtest;

namespace {

// Which exception an operation must raise: none, EDatabaseError or EConvertError.
enum class Fails { No, Database, Convert };

class FieldConversions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sizes bound the length of stored values: S keeps 10 characters, W keeps 3, and BY and VB
    // keep 4 bytes. The setter table depends on these limits.
    ds = std::make_unique<VectorDataSet>(std::vector<Column>{
        {"S", ftString, 10},       {"W", ftWideString, 3}, {"I", ftInteger},     {"SI", ftSmallint},
        {"WD", ftWord},           {"L", ftLargeint},      {"F", ftFloat},       {"C", ftCurrency},
        {"B", ftBoolean},         {"D", ftDate},          {"T", ftTime},        {"DT", ftDateTime},
        {"TS", ftTimeStamp},      {"BY", ftBytes, 4},     {"VB", ftVarBytes, 4}, {"M", ftMemo, 100},
        {"A", ftAutoInc}});
    // Append must follow Open: it puts the dataset in insert state with a blank record.
    // SetFieldData raises unless the dataset is in a write state.
    ds->Open();
    ds->Append();
  }
  TField& F(const char* name) { return ds->FieldByName(name); }

  // Runs op, checking the failure kind.
  static void Expect(Fails fails, const std::function<void()>& op) {
    switch (fails) {
      case Fails::No: EXPECT_NO_THROW(op()); break;
      case Fails::Database: EXPECT_THROW(op(), EDatabaseError); break;
      case Fails::Convert: EXPECT_THROW(op(), EConvertError); break;
    }
  }

  // Rebuilt by SetUp for every test, so each test starts from a fresh null record.
  std::unique_ptr<VectorDataSet> ds;
};

}  // namespace

TEST_F(FieldConversions, SettersTable) {
  struct Case {
    const char* field;
    std::function<void(TField&)> set;
    Fails fails;
    const char* text;  // AsString afterwards (when it did not fail)
  };
  // Worked cases: "$10" is read as hexadecimal, 0x10 = 16. 2147483648 is one past the 32-bit
  // maximum, so it is refused. Currency keeps four decimals: 1.23456 becomes 1.2346, and -0.00005
  // rounds to 0. Day 0 is 1899-12-30, so 45000.75 is 2023-03-15 at 18:00. For -1.25 the day part
  // is -1, and the .25 fraction gives 06:00 on 1899-12-29.
  const Case cases[] = {
      {"S", [](TField& f) { f.SetAsString("abc"); }, Fails::No, "abc"},
      {"S", [](TField& f) { f.SetAsString("abcdefghijkl"); }, Fails::No, "abcdefghij"},
      {"S", [](TField& f) { f.SetAsString("aaaaaaaaa\xc3\xa9"); }, Fails::No, "aaaaaaaaa"},  // no half character
      {"S", [](TField& f) { f.SetAsInteger(-42); }, Fails::No, "-42"},
      {"S", [](TField& f) { f.SetAsFloat(1.5); }, Fails::No, "1.5"},
      {"S", [](TField& f) { f.SetAsBoolean(true); }, Fails::No, "T"},
      {"S", [](TField& f) { f.SetValue(Variant(12)); }, Fails::No, "12"},
      {"W", [](TField& f) { f.SetAsString("h\xc3\xa9llo"); }, Fails::No, "h\xc3\xa9l"},
      {"W", [](TField& f) { f.SetAsString("ab\xf0\x9f\x98\x80"); }, Fails::No, "ab"},  // pair kept whole
      {"I", [](TField& f) { f.SetAsString("123"); }, Fails::No, "123"},
      {"I", [](TField& f) { f.SetAsString(" -7"); }, Fails::No, "-7"},
      {"I", [](TField& f) { f.SetAsString("$10"); }, Fails::No, "16"},
      {"I", [](TField& f) { f.SetAsString("12x"); }, Fails::Database, nullptr},
      {"I", [](TField& f) { f.SetAsString("1.5"); }, Fails::Database, nullptr},
      {"I", [](TField& f) { f.SetAsFloat(2.5); }, Fails::No, "2"},  // half to even
      {"I", [](TField& f) { f.SetAsFloat(3.5); }, Fails::No, "4"},
      {"I", [](TField& f) { f.SetAsLargeInt(2147483648LL); }, Fails::Database, nullptr},
      {"I", [](TField& f) { f.SetAsBoolean(true); }, Fails::Database, nullptr},
      {"I", [](TField& f) { f.SetValue(Variant("77")); }, Fails::No, "77"},
      {"I", [](TField& f) { f.SetValue(Variant(true)); }, Fails::No, "-1"},
      {"SI", [](TField& f) { f.SetAsInteger(-32768); }, Fails::No, "-32768"},
      {"SI", [](TField& f) { f.SetAsInteger(40000); }, Fails::Database, nullptr},
      {"WD", [](TField& f) { f.SetAsInteger(65535); }, Fails::No, "65535"},
      {"WD", [](TField& f) { f.SetAsInteger(-1); }, Fails::Database, nullptr},
      {"L", [](TField& f) { f.SetAsLargeInt(1LL << 40); }, Fails::No, "1099511627776"},
      {"L", [](TField& f) { f.SetAsString("-9223372036854775808"); }, Fails::No, "-9223372036854775808"},
      {"L", [](TField& f) { f.SetAsString("9223372036854775808"); }, Fails::Database, nullptr},
      {"A", [](TField& f) { f.SetAsInteger(5); }, Fails::No, "5"},
      {"F", [](TField& f) { f.SetAsString("1.25"); }, Fails::No, "1.25"},
      {"F", [](TField& f) { f.SetAsString(" 1e20 "); }, Fails::No, "1E20"},
      {"F", [](TField& f) { f.SetAsFloat(0.1 + 0.2); }, Fails::No, "0.3"},
      {"F", [](TField& f) { f.SetAsFloat(1.5e-7); }, Fails::No, "1.5E-7"},
      {"F", [](TField& f) { f.SetAsString("1,5"); }, Fails::Database, nullptr},
      {"F", [](TField& f) { f.SetAsDateTime(1); }, Fails::Database, nullptr},
      {"C", [](TField& f) { f.SetAsFloat(1.23456); }, Fails::No, "1.2346"},
      {"C", [](TField& f) { f.SetAsString("-0.00005"); }, Fails::No, "0"},
      {"B", [](TField& f) { f.SetAsString("t"); }, Fails::No, "True"},
      {"B", [](TField& f) { f.SetAsString("FA"); }, Fails::No, "False"},
      {"B", [](TField& f) { f.SetAsString("maybe"); }, Fails::Database, nullptr},
      {"B", [](TField& f) { f.SetValue(Variant(0)); }, Fails::No, "False"},
      {"B", [](TField& f) { f.SetAsInteger(1); }, Fails::Database, nullptr},
      {"D", [](TField& f) { f.SetAsString("2024-02-29"); }, Fails::No, "2024-02-29"},
      {"D", [](TField& f) { f.SetAsString("2023-02-29"); }, Fails::Convert, nullptr},
      {"D", [](TField& f) { f.SetAsDateTime(45000.75); }, Fails::No, "2023-03-15"},
      {"T", [](TField& f) { f.SetAsDateTime(45000.75); }, Fails::No, "18:00:00"},
      {"T", [](TField& f) { f.SetAsString("7:05"); }, Fails::No, "07:05:00"},
      {"DT", [](TField& f) { f.SetAsDateTime(45000.75); }, Fails::No, "2023-03-15 18:00:00"},
      {"DT", [](TField& f) { f.SetAsDateTime(-1.25); }, Fails::No, "1899-12-29 06:00:00"},
      {"DT", [](TField& f) { f.SetAsString("2024-02-29 23:59:59.999"); }, Fails::No, "2024-02-29 23:59:59"},
      {"DT", [](TField& f) { f.SetAsInteger(1); }, Fails::Database, nullptr},
      {"TS", [](TField& f) { f.SetAsFloat(0); }, Fails::No, "1899-12-30"},
      {"BY", [](TField& f) { f.SetAsString(std::string("\0\1xyz", 5)); }, Fails::No, "\0\1xy"},
      {"VB", [](TField& f) { f.SetValue(Variant::FromBytes("ab")); }, Fails::No, "ab"},
      {"M", [](TField& f) { f.SetValue(Variant("memo")); }, Fails::No, "memo"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the field and the expected outcome, because one test covers every
    // case.
    SCOPED_TRACE(std::string(c.field) + " -> " + (c.text ? c.text : "error"));
    TField& f = F(c.field);
    // Resetting to null first makes the IsNull check after a refused value meaningful, so a value
    // left by an earlier case cannot mask a failure.
    f.Clear();
    Expect(c.fails, [&] { c.set(f); });
    if (c.fails == Fails::No) {
      std::string expected = c.text;
      // The expected literal holds an embedded zero byte, so building a std::string from the char
      // pointer would stop at it. For the fixed 4-byte field, the 4 bytes are taken explicitly,
      // which gives "\0\1xy".
      if (f.DataType() == ftBytes) expected = std::string(c.text, 4);
      EXPECT_EQ(f.AsString(), expected);
      EXPECT_FALSE(f.IsNull());
    } else {
      EXPECT_TRUE(f.IsNull());  // a refused value leaves the field alone
    }
  }
}

TEST_F(FieldConversions, GettersTable) {
  struct Case {
    const char* field;
    const char* stored;  // set with SetAsString
    std::function<std::string(TField&)> get;
    Fails fails;
    std::string expected;
  };
  // Wraps each getter result in a Variant, so numbers, booleans and dates are compared in
  // Variant's text form. For example, a boolean prints as "True" and a date prints as its day
  // number.
  auto str = [](auto v) { return Variant(v).AsString(); };
  const Case cases[] = {
      {"S", "12", [&](TField& f) { return str(f.AsInteger()); }, Fails::No, "12"},
      {"S", "1.5", [&](TField& f) { return str(f.AsFloat()); }, Fails::No, "1.5"},
      {"S", "abc", [&](TField& f) { return str(f.AsInteger()); }, Fails::Convert, ""},
      {"S", "abc", [&](TField& f) { return str(f.AsFloat()); }, Fails::Convert, ""},
      {"S", "yes", [&](TField& f) { return str(f.AsBoolean()); }, Fails::No, "True"},
      {"S", "no", [&](TField& f) { return str(f.AsBoolean()); }, Fails::No, "False"},
      {"S", "2024-2-9", [&](TField& f) { return str(f.AsDateTime()); }, Fails::No, "45331"},
      {"I", "7", [&](TField& f) { return str(f.AsFloat()); }, Fails::No, "7"},
      {"I", "7", [&](TField& f) { return str(f.AsBoolean()); }, Fails::Database, ""},
      {"L", "1099511627776", [&](TField& f) { return str(f.AsInteger()); }, Fails::Database, ""},
      {"L", "1099511627776", [&](TField& f) { return str(f.AsFloat()); }, Fails::No, "1099511627776"},
      {"F", "2.5", [&](TField& f) { return str(f.AsInteger()); }, Fails::No, "2"},
      {"F", "2.5", [&](TField& f) { return str(f.AsCurrency()); }, Fails::No, "2.5"},
      {"F", "1e30", [&](TField& f) { return str(f.AsInteger()); }, Fails::Database, ""},
      {"B", "true", [&](TField& f) { return str(f.AsBoolean()); }, Fails::No, "True"},
      {"B", "true", [&](TField& f) { return str(f.AsInteger()); }, Fails::Database, ""},
      {"D", "1899-12-30", [&](TField& f) { return str(f.AsDateTime()); }, Fails::No, "0"},
      {"DT", "2023-03-15 18:00", [&](TField& f) { return str(f.AsFloat()); }, Fails::No, "45000.75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.stored);
    TField& f = F(c.field);
    // Each case overwrites the stored value, so no Clear is needed between cases.
    f.SetAsString(c.stored);
    std::string got;
    // The result is compared only on success; on an expected error, got stays empty. For example,
    // "2024-2-9" is 331 days after 2023-03-15, which is day 45000, so it reads as 45331.
    Expect(c.fails, [&] { got = c.get(f); });
    if (c.fails == Fails::No) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// The freshly appended record has every field null. Typed getters then return zero or false
// instead of raising.
TEST_F(FieldConversions, NullReadsAsEmpty) {
  for (int i = 0; i < ds->FieldCount(); ++i) {
    TField& f = ds->Fields()[i];
    SCOPED_TRACE(f.FieldName());
    EXPECT_TRUE(f.IsNull());
    EXPECT_EQ(f.AsString(), "");
    EXPECT_TRUE(f.Value().IsNull());
  }
  EXPECT_EQ(F("I").AsInteger(), 0);
  EXPECT_EQ(F("F").AsFloat(), 0.0);
  EXPECT_FALSE(F("B").AsBoolean());
  EXPECT_EQ(F("DT").AsDateTime(), 0.0);
  F("I").SetAsInteger(3);
  F("I").SetAsString("");  // empty text clears a number
  EXPECT_TRUE(F("I").IsNull());
  F("S").SetValue(Variant::Null());
  EXPECT_TRUE(F("S").IsNull());
}

TEST_F(FieldConversions, ValuesCarryTheFieldsKind) {
  F("S").SetAsString("x");
  F("W").SetAsString("y");
  F("I").SetAsInteger(1);
  F("SI").SetAsInteger(1);
  F("WD").SetAsInteger(1);
  F("L").SetAsInteger(1);
  F("F").SetAsFloat(1);
  F("C").SetAsFloat(1);
  F("B").SetAsBoolean(true);
  // A Date field written from a number still reports the date kind.
  F("D").SetAsFloat(2);
  F("BY").SetAsString("z");
  F("M").SetAsString("m");
  const std::pair<const char*, uint16_t> kinds[] = {
      {"S", varString},   {"W", varOleStr},   {"I", varInteger},          {"SI", varSmallint},
      {"WD", varWord},    {"L", varInt64},    {"F", varDouble},           {"C", varCurrency},
      {"B", varBoolean},  {"D", varDate},     {"BY", varArray | varByte}, {"M", varString}};
  for (auto [name, kind] : kinds) {
    SCOPED_TRACE(name);
    EXPECT_EQ(F(name).Value().VarType(), kind);
    // The static type mapping is checked only for non-BLOB fields; BLOB fields are checked only
    // through their value.
    if (!F(name).IsBlob()) {
      EXPECT_EQ(FieldVarType(F(name).DataType()), kind);
    }
  }
  // Assign copies through the value, null included.
  F("L").Clear();
  // L is cleared first, so reading 1 proves that Assign copied the value.
  F("L").Assign(F("I"));
  EXPECT_EQ(F("L").AsLargeInt(), 1);
  F("S").SetAsString("77");
  // Assign converts through the value: the string "77" becomes the integer 77.
  F("I").Assign(F("S"));
  EXPECT_EQ(F("I").AsInteger(), 77);
  F("I").Assign(F("T"));
  EXPECT_TRUE(F("I").IsNull());
}

TEST_F(FieldConversions, ReadOnlyValidateAndChange) {
  TField& s = F("S");
  s.SetReadOnly(true);
  EXPECT_FALSE(s.CanModify());
  try {
    s.SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    // The message is prefixed with the dataset name "Vec", which the VectorDataSet constructor
    // sets.
    EXPECT_EQ(e.Message(), "Vec: Field 'S' cannot be modified");
  }
  s.SetReadOnly(false);
  EXPECT_TRUE(s.CanModify());

  std::vector<std::string> seen;
  s.OnValidate = [&](TField& f) {
    seen.push_back(f.IsNull() ? "<null>" : f.AsString());
    // Raising inside OnValidate refuses the value: it is not stored and no change event follows.
    if (f.AsString() == "bad") throw EDatabaseError("refused");
  };
  s.OnChange = [&](TField& f) { seen.push_back("changed to " + f.AsString()); };
  s.SetAsString("ok");
  EXPECT_THROW(s.SetAsString("bad"), EDatabaseError);
  s.Clear();
  // Validation sees the incoming value before the change event. "bad" is validated but produces no
  // change. Clear is validated as null and then reported as a change to empty text.
  EXPECT_EQ(seen, (std::vector<std::string>{"ok", "changed to ok", "bad", "<null>", "changed to "}));
  EXPECT_TRUE(s.IsNull());
}

TEST_F(FieldConversions, NamesAndAccessErrors) {
  TField& i = F("I");
  EXPECT_EQ(i.DisplayName(), "I");
  i.SetDisplayLabel("Quantity");
  // From here on, the display label replaces the field name in error messages.
  EXPECT_EQ(i.DisplayName(), "Quantity");
  try {
    i.AsDateTime();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot access field 'Quantity' as type DateTime");
  }
  // Index is zero-based: M is the sixteenth column, so its index is 15.
  EXPECT_EQ(F("M").Index(), 15);
  // Resizing a field is refused while the dataset is open.
  EXPECT_THROW(F("S").SetSize(10), EDatabaseError);  // not while open
}
