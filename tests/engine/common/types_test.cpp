/*
 * Checks the engine's type tables and value helpers: mappings among field types, base data types
 * and dataset types; membership predicates over every code from 0 to 255; value sizes; copying
 * values into manager-allocated blocks; hex and base64 blob literals; date and time encodings; and
 * LIKE matching. Two tests compare results with an external oracle, Python's calendar or SQLite,
 * by running a script through RunPython, and they skip when it produces no output. CodeOf reduces
 * an engine exception to its native code and returns 0 when nothing was thrown. D and F cast raw
 * integers so tests can probe codes that have no enumerator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "engine/common/QuandraEncodings.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/common/QuandraTypes.h"
#include "tests/support/TempDir.h"

using DT = TQuandraDataType;
using FT = TQuandraFieldType;
using classlib::TFieldType;

namespace {

// Only EQuandraException is caught. Any other exception escapes and fails the test.
int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuandraException& e) {
    return e.NativeError();
  }
  return 0;
}

DT D(int c) { return static_cast<DT>(c); }
FT F(int c) { return static_cast<FT>(c); }

// Runs a python3 script and returns its standard output; empty when python3
// is missing or fails.
std::string RunPython(const std::string& script) {
  // Checked through the shell, so a missing python3 yields an empty result instead of a failed
  // system call.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) return {};
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir / "s.py", script);
  std::string cmd = "python3 '" + (dir / "s.py").string() + "' > '" + (dir / "out.txt").string() + "'";
  // A non-zero exit from the script also yields empty output, which the callers treat as a skip.
  // The script and its output live only as long as dir.
  if (std::system(cmd.c_str()) != 0) return {};
  return testsupport::ReadFileBytes(dir / "out.txt");
}

}  // namespace

TEST(TypeTables, LookupsTakeTheFirstMatchingRow) {
  // Several field types collapse onto one base type, such as TimeStamp onto DateTime and AutoInc
  // onto Integer. The reverse lookup returns a single canonical field type for each base.
  EXPECT_EQ(FieldTypeToDataType(FT::Currency), DT::Currency);
  EXPECT_EQ(FieldTypeToDataType(FT::TimeStamp), DT::DateTime);
  EXPECT_EQ(FieldTypeToDataType(FT::AutoInc), DT::Integer);
  EXPECT_EQ(FieldTypeToDataType(FT::Graphic), DT::BLOB);
  EXPECT_EQ(FieldTypeToDataType(F(99)), DT::Unknown);
  EXPECT_EQ(DataTypeToFieldType(DT::Boolean), FT::Boolean);
  EXPECT_EQ(DataTypeToFieldType(DT::BLOB), FT::BLOB);
  EXPECT_EQ(DataTypeToFieldType(DT::Double), FT::Double);
  EXPECT_EQ(DataTypeToFieldType(DT::DateTime), FT::DateTime);
  EXPECT_EQ(DataTypeToFieldType(D(0)), FT::Unknown);
  EXPECT_EQ(FieldTypeSQLName(FT::Memo), "MEMO");
  EXPECT_EQ(FieldTypeSQLName(F(0)), "Unknown");
  EXPECT_EQ(FieldTypeToDatasetType(FT::Cardinal), TFieldType::ftLargeint);
  EXPECT_EQ(FieldTypeToDatasetType(FT::AutoIncLargeInt), TFieldType::ftLargeint);
  EXPECT_EQ(FieldTypeToDatasetType(F(40)), TFieldType::ftUnknown);

  // The index is the data type code, from 0 to 24. Any code past the table, such as 25, is named
  // "Unknown".
  const char* names[25] = {"Unknown",  "CHAR",       "WIDECHAR",    "STRING",      "WIDESTRING",
                           "SIGNEDINT8", "SIGNEDINT16", "SIGNEDINT32", "SIGNEDINT64", "UNSIGNEDINT8",
                           "UNSIGNEDINT16", "UNSIGNEDINT32", "SINGLE", "FLOAT", "EXTENDED",
                           "DATE", "TIME", "DATETIME", "BLOB", "MEMO",
                           "WIDEMEMO", "LOGICAL", "CURRENCY", "BYTES", "VARBYTES"};
  for (int t = 0; t <= 24; ++t) EXPECT_EQ(DataTypeSQLName(D(t)), names[t]) << t;
  EXPECT_EQ(DataTypeSQLName(D(25)), "Unknown");

  // Every advanced type maps to a base type and back to a canonical row of the same base type.
  for (const auto& desc : QuandraFieldTypeDescs) {
    // Every row of QuandraFieldTypeDescs must have a known base type, and base → field → base must
    // be the identity.
    DT base = FieldTypeToDataType(desc.Code);
    ASSERT_NE(base, DT::Unknown) << desc.Name;
    EXPECT_EQ(FieldTypeToDataType(DataTypeToFieldType(base)), base) << desc.Name;
  }
}

TEST(TypeTables, DatasetTypes) {
  struct Case {
    TFieldType ft;
    FT expected;
  };
  const Case cases[] = {
      {TFieldType::ftString, FT::Varchar},      {TFieldType::ftSmallint, FT::SmallInt},
      {TFieldType::ftWord, FT::Word},           {TFieldType::ftFloat, FT::Double},
      {TFieldType::ftAutoInc, FT::AutoInc},     {TFieldType::ftBlob, FT::BLOB},
      {TFieldType::ftParadoxOle, FT::BLOB},     {TFieldType::ftDBaseOle, FT::BLOB},
      {TFieldType::ftTypedBinary, FT::BLOB},    {TFieldType::ftLargeint, FT::LargeInt},
      {TFieldType::ftFixedChar, FT::Char},      {TFieldType::ftWideString, FT::WideChar},
      {TFieldType::ftMemo, FT::Memo},           {TFieldType::ftTimeStamp, FT::TimeStamp},
  };
  for (const auto& c : cases) EXPECT_EQ(DatasetTypeToFieldType(c.ft), c.expected) << static_cast<int>(c.ft);
  for (TFieldType bad : {TFieldType::ftBCD, TFieldType::ftCursor, TFieldType::ftVariant, TFieldType::ftFMTBcd,
                         TFieldType::ftUnknown, TFieldType::ftADT}) {
    // Every unsupported dataset type raises 30289, and the message quotes the numeric enum value,
    // not a name.
    try {
      DatasetTypeToFieldType(bad);
      ADD_FAILURE() << static_cast<int>(bad);
    } catch (const EQuandraException& e) {
      EXPECT_EQ(e.NativeError(), 30289);
      EXPECT_NE(e.Message().find("Unknown DataType: '" + std::to_string(static_cast<int>(bad)) + "'"),
                std::string::npos);
    }
  }
}

TEST(TypeTables, Predicates) {
  struct Pred {
    const char* name;
    std::function<bool(int)> f;
    std::set<int> codes;
  };
  const std::vector<Pred> base = {
      {"text", [](int c) { return IsTextDataType(D(c)); }, {1, 2, 3, 4, 19, 20}},
      {"wide", [](int c) { return IsWideTextDataType(D(c)); }, {2, 4, 20}},
      {"vartext", [](int c) { return IsVarTextDataType(D(c)); }, {3, 4}},
      {"blob", [](int c) { return IsBLOBDataType(D(c)); }, {18, 19, 20}},
      {"numeric", [](int c) { return IsNumericDataType(D(c)); }, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}},
      {"datetime", [](int c) { return IsDateTimeDataType(D(c)); }, {15, 16, 17}},
      {"string", [](int c) { return IsStringFieldType(F(c)); }, {1, 2, 3, 4}},
      {"varstring", [](int c) { return IsVarStringFieldType(F(c)); }, {2, 4}},
      {"widefield", [](int c) { return IsWideFieldType(F(c)); }, {3, 4, 35}},
      {"autoinc", [](int c) { return IsAutoIncFieldType(F(c)); }, {12, 13, 14, 15, 16, 17, 18, 19}},
      {"bytes", [](int c) { return IsBytesFieldType(F(c)); }, {29, 30}},
      {"blobfield", [](int c) { return IsBLOBFieldType(F(c)); }, {31, 32, 33, 34, 35}},
  };
  // Each predicate is tried on all 256 codes and must be true exactly for its listed set. Data
  // type predicates take D codes and field type predicates take F codes, which are separate
  // numberings. For example, data codes 19 and 20 (MEMO, WIDEMEMO) count as both text and blob.
  for (const auto& p : base)
    for (int c = 0; c < 256; ++c) EXPECT_EQ(p.f(c), p.codes.count(c) == 1) << p.name << " " << c;
  for (int c = 0; c < 256; ++c) EXPECT_EQ(IsScalarFieldType(F(c)), c >= 1 && c <= 28) << c;
}

TEST(TypeTables, ValueSizes) {
  struct Case {
    int type, length, size;
  };
  // One-byte text types take length + 1 (10 → 11), and wide ones take 2 × (length + 1) (10 → 22).
  // BYTES and VARBYTES take exactly the length. All other types ignore the length, for example
  // EXTENDED (14) at 10 bytes.
  const Case cases[] = {{1, 10, 11}, {3, 10, 11}, {2, 10, 22}, {4, 10, 22}, {5, 0, 1},  {9, 0, 1},
                        {6, 0, 2},   {10, 0, 2},  {21, 0, 2},  {7, 0, 4},   {11, 0, 4}, {12, 0, 4},
                        {15, 0, 4},  {16, 0, 4},  {8, 0, 8},   {13, 0, 8},  {17, 0, 8}, {18, 0, 8},
                        {19, 0, 8},  {20, 0, 8},  {22, 0, 8},  {14, 0, 10}, {23, 7, 7}, {24, 7, 7}};
  for (const auto& c : cases) EXPECT_EQ(GetValueSize(D(c.type), c.length), c.size) << c.type;
  // Codes 0, 25 and 200 all raise 30050.
  for (int bad : {0, 25, 200}) EXPECT_EQ(CodeOf([&] { GetValueSize(D(bad), 1); }), 30050) << bad;
  try {
    GetValueSize(D(0), 1);
  } catch (const EQuandraException& e) {
    // This message names the type by its SQL name, unlike the dataset error above, which uses the
    // number.
    EXPECT_EQ(e.Message().rfind("Unknown DataType: 'Unknown'", 0), 0u);
  }
}

TEST(TypeTables, CopyValueToNewMemoryAndTextLength) {
  // The non-null pointer and size -1 are preset so that the results show both outputs were
  // overwritten: an empty Varchar gives no block and size 0.
  void* block = reinterpret_cast<void*>(1);
  int32_t size = -1;
  CopyValueToNewMemory(DT::Varchar, "", block, size);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(size, 0);

  CopyValueToNewMemory(DT::Varchar, "abc", block, size);
  ASSERT_NE(block, nullptr);
  // The copy includes the terminating NUL: "abc" takes 4 bytes, and u"ab" takes 3 UTF-16 units, or
  // 6 bytes.
  EXPECT_EQ(size, 4);
  EXPECT_EQ(std::string(static_cast<char*>(block), 4), std::string("abc\0", 4));
  MemoryManager().FreeAndNillMem(block);

  CopyValueToNewMemory(DT::WideChar, u"ab", block, size);
  EXPECT_EQ(size, 6);
  MemoryManager().FreeAndNillMem(block);

  int32_t v = 0x12345678;
  CopyValueToNewMemory(DT::Integer, &v, block, size);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(*static_cast<int32_t*>(block), v);
  MemoryManager().FreeAndNillMem(block);

  // Code 30 is not a data type and raises 30050.
  EXPECT_EQ(CodeOf([&] { CopyValueToNewMemory(D(30), &v, block, size); }), 30050);
  EXPECT_EQ(block, nullptr);

  // Counting stops at the first NUL and is in bytes, so "ab" in UTF-16 is 4 and u"abc" is 6.
  EXPECT_EQ(TextByteLength("abc\0def", FT::Varchar), 3);
  EXPECT_EQ(TextByteLength(u"ab\0c", FT::WideVarchar), 4);
  EXPECT_EQ(TextByteLength(u"abc", FT::WideMemo), 6);
}

TEST(TypeTables, BlobLiteralTexts) {
  auto blockText = [](void* block, int32_t size) { return std::string(static_cast<const char*>(block), size_t(size)); };
  void* block = nullptr;
  int32_t size = 0;

  // "Man" → "TWFu" is the standard base64 example. A count of 0 encodes to empty, and all 256 byte
  // values survive the round trip.
  EXPECT_EQ(EncodeMime64Text("Man", 3), "TWFu");
  EXPECT_EQ(EncodeMime64Text("Man", 0), "");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  DecodeMime64Text(EncodeMime64Text(all.data(), int32_t(all.size())), block, size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(blockText(block, size), all);
  MemoryManager().FreeAndNillMem(block);

  // A 0x prefix and whitespace are accepted, so "0x00ff 41" decodes to bytes 00 FF 41.
  DecodeHexText("0x00ff 41", block, size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(blockText(block, size), std::string("\0\xff" "A", 3));
  MemoryManager().FreeAndNillMem(block);

  // Nothing decoded: no block at all.
  for (auto decode : {&DecodeHexText, &DecodeMime64Text}) {
    // Both decoders share one signature. Empty input must clear the preset pointer and size rather
    // than leave them.
    block = reinterpret_cast<void*>(1);
    size = -1;
    decode("", block, size);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0);
  }
  // Format errors come through as they are, leaving no block.
  block = reinterpret_cast<void*>(1);
  // The EStringFormat raised by the decoder is not wrapped, and no block is left behind.
  EXPECT_THROW(DecodeHexText("41G2", block, size), EStringFormat);
  EXPECT_EQ(block, nullptr);
  EXPECT_THROW(DecodeMime64Text("QU!D", block, size), EStringFormat);
}

TEST(TypeTables, DateEncodingsAgainstOrdinalOracle) {
  // Day numbers: 1 January of year 1 is day 1, as Python's date.toordinal().
  std::string out = RunPython(R"(
import datetime, random
random.seed(7)
days = [1, 2, 59, 60, 365, 366, 577736, 693594, 693595, 693596, 693654, 693655, 730179, 730180, 3652059]
days += [random.randint(1, 3652059) for _ in range(3000)]
for n in days:
    d = datetime.date.fromordinal(n)
    print(d.year, d.month, d.day, n, d.isoweekday() % 7 + 1)
)");
  if (out.empty()) GTEST_SKIP() << "python3 not available";
  std::istringstream in(out);
  int y, m, d, n, dow, count = 0;
  while (in >> y >> m >> d >> n >> dow) {
    ++count;
    classlib::TDateTime t = classlib::EncodeDate(y, m, d);
    ASSERT_EQ(DateTimeToDateValue(t), n) << y << "-" << m << "-" << d;
    int yy, mm, dd;
    classlib::DecodeDate(DateValueToDateTime(n), yy, mm, dd);
    ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d) << n;
    ASSERT_EQ(classlib::DayOfWeek(t), dow) << n;
  }
  // 15 fixed days plus 3000 random ones: the count shows that the whole output parsed.
  EXPECT_GT(count, 3000);
}

TEST(TypeTables, DateEncodingMarkersAndRanges) {
  EXPECT_EQ(DateTimeToDateValue(0), 693594);
  EXPECT_EQ(DateValueToDateTime(QuandraNoDate), 0);
  EXPECT_EQ(TimeValueToDateTime(QuandraNoTime), 0);
  // Time values are milliseconds from midnight, so 0.5 of a day is 43200000. For -1.25, the
  // fraction 0.25 gives 6 hours, or 21600000.
  EXPECT_EQ(DateTimeToTimeValue(0.5), 43200000);
  EXPECT_EQ(DateTimeToTimeValue(-1.25), 21600000);  // the fraction counts from midnight
  // Values too large for a day number, and NaN, raise ERangeError instead of wrapping.
  EXPECT_THROW(DateTimeToDateValue(3e9), classlib::ERangeError);
  EXPECT_THROW(DateTimeToDateValue(std::nan("")), classlib::ERangeError);

  // Date and time round trip through the pair, before and after 1899.
  for (double v : {0.0, 1.5, -1.25, 38710.75, -693593.0, 2958465.5}) {
    TQuandraDateTimeValue p = DateTimeToTimeStampValue(v);
    // The comparison is exact, so splitting into a day and milliseconds must lose nothing, even
    // for negative values.
    EXPECT_EQ(TimeStampValueToDateTime(p), v) << v;
  }
  // QuandraNoTime counts as midnight, so day 693595, one past the day of TDateTime 0, gives 1.0.
  // QuandraNoDate with noon gives 0.5.
  EXPECT_EQ(TimeStampValueToDateTime({693595, QuandraNoTime}), 1.0);
  EXPECT_EQ(TimeStampValueToDateTime({QuandraNoDate, 43200000}), 0.5);
}

TEST(MatchLike, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    bool cs, ci;
  };
  const Case cases[] = {
      {"abc", "a%", true, true},     {"abc", "%c", true, true},     {"abc", "a_c", true, true},
      {"abc", "ab", false, false},   {"", "%", true, true},         {"ABC", "abc", false, true},
      {"abc", "abc%%", true, true},  {"abc", "%%abc%%", true, true}, {"abc", "a%%c", true, true},
      {"abc", "____", false, false}, {"abc", "%_%_%_%", true, true}, {"abc", "%b", false, false},
      {"a%c", "a%c", true, true},    {"", "", true, true},          {"", "_", false, false},
      {"x", "", false, false},       {"mississippi", "%iss%ppi", true, true},
      {"mississippi", "m%s%s%s%s%s%", false, false},
      {"\xC3\xA9t\xC3\xA9", "_t_", true, true},              // "_" takes one code point
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", false, true},  // folding beyond ASCII
      {"\xEF\xBC\xA1" "b", "a_", false, true},              // a full-width letter is a width variant
      {"\xC3\xA9t\xC3\xA9", "et_", false, false},              // accents count even without case
      {"\xE9t\xE9", "\xC3\xA9t%", true, true},                 // Windows-1252 text
  };
  // The third argument false is the case-sensitive LIKE (column cs), and true is the
  // case-insensitive ILIKE (column ci). "%" matches any run, including an empty one, and "_"
  // matches exactly one character. An empty pattern matches only empty text.
  for (const auto& c : cases) {
    EXPECT_EQ(MatchLike(c.text, c.pattern, false), c.cs) << c.text << " LIKE " << c.pattern;
    EXPECT_EQ(MatchLike(c.text, c.pattern, true), c.ci) << c.text << " ILIKE " << c.pattern;
  }
  // The wide variant follows the same rules and the same case flag.
  EXPECT_TRUE(MatchLikeWide(u"\U0001F600x", u"_x", false));  // a surrogate pair is one character
  EXPECT_TRUE(MatchLikeWide(u"ABC", u"a%", true));
  EXPECT_FALSE(MatchLikeWide(u"ABC", u"a%", false));
  EXPECT_TRUE(MatchLikeWide(u"abc", u"abc%%", false));
}

TEST(MatchLike, LongTextsNeitherRecurseNorExplode) {
  std::string memo(2000000, 'a');
  // A 2,000,000-character text must match without deep recursion.
  EXPECT_TRUE(MatchLike(memo, "%a", false));
  EXPECT_FALSE(MatchLike(memo, "%b%", false));
  std::string some(3000, 'a');
  // Ten "%" signs in front of a final "b" over 3000 letters would blow up a matcher that retries
  // every split. Both results are expected quickly.
  EXPECT_FALSE(MatchLike(some, "%a%a%a%a%a%a%a%a%a%a%b", false));
  EXPECT_TRUE(MatchLike(some + "b", "%a%a%a%a%a%a%a%a%a%a%b", false));
}

TEST(MatchLike, AgreesWithSqliteOnAscii) {
  std::string out = RunPython(R"(
import random, sqlite3
random.seed(19)
con = sqlite3.connect(':memory:')
def like(t, p, cs):
    con.execute('PRAGMA case_sensitive_like=' + ('ON' if cs else 'OFF'))
    return con.execute('SELECT ? LIKE ?', (t, p)).fetchone()[0]
alpha_t = 'abAB'
alpha_p = 'abAB%_'
for _ in range(4000):
    t = ''.join(random.choice(alpha_t) for _ in range(random.randint(0, 7)))
    p = ''.join(random.choice(alpha_p) for _ in range(random.randint(0, 6)))
    print('[%s][%s] %d %d' % (t, p, like(t, p, True), like(t, p, False)))
)");
  if (out.empty()) GTEST_SKIP() << "python3 with sqlite3 not available";
  std::istringstream in(out);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    // Each line reads "[text][pattern] cs ci". The alphabets contain no brackets, so the first
    // "][" and the following "] " split the line unambiguously, and the two flags sit at end + 2
    // and end + 4.
    size_t mid = line.find("][");
    size_t end = line.find("] ", mid + 2);
    std::string text = line.substr(1, mid - 1), pattern = line.substr(mid + 2, end - mid - 2);
    bool cs = line[end + 2] == '1', ci = line[end + 4] == '1';
    ASSERT_EQ(MatchLike(text, pattern, false), cs) << "'" << text << "' LIKE '" << pattern << "'";
    ASSERT_EQ(MatchLike(text, pattern, true), ci) << "'" << text << "' ILIKE '" << pattern << "'";
    ++count;
  }
  // Exactly one line per generated case, so every line must have parsed.
  EXPECT_EQ(count, 4000);
}
