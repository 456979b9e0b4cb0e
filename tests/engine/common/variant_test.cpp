/*
 * Checks TQuandraVariant, a typed value that may be NULL, through its public accessors: the text
 * and NULL rules, date scales, raw and extended byte forms, owned versus borrowed storage on both
 * sides of the inline size, conversion, the stream record form and its refusal of bad input,
 * exchange with the runtime's Variant, and tables of arithmetic and negation. Engine failures are
 * compared by native error code, caught through CodeOf or inline try blocks. Range failures of the
 * runtime arrive as classlib::ERangeError and are kept apart from them. The table tests build
 * fresh operands for each row, so no state passes between rows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/QuandraException.h"
#include "engine/common/QuandraVariant.h"
#include "tests/engine/common/MemStream.h"

using DT = TQuandraDataType;

namespace {

// Runs f and returns the native error of an EQuandraException it throws, or 0 when it returns
// normally; any other exception passes through to the test.
int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuandraException& e) {
    return e.NativeError();
  }
  return 0;
}

// Builds a heap value of the given type, Integer unless told, so a temporary can serve as either
// operand of an arithmetic call, as in Int(1)->Divide(*Int(0)).
std::unique_ptr<TQuandraVariant> Int(int32_t v, DT type = DT::Integer) {
  auto p = std::make_unique<TQuandraVariant>(type);
  p->SetAsInteger(v);
  return p;
}

}  // namespace

TEST(Variant, LifeCycleAndTextEdges) {
  TQuandraVariant v(DT::Varchar);
  // A value made with only a type starts NULL.
  EXPECT_TRUE(v.IsNull());
  // Setting an empty text leaves the Varchar NULL rather than holding a zero-length string.
  v.SetAsString("");
  EXPECT_TRUE(v.IsNull());
  // Reading text from a NULL raises instead of giving an empty string, with the same code that
  // CheckNotNull raises.
  EXPECT_EQ(CodeOf([&] { v.GetAsString(); }), 30016);
  EXPECT_EQ(CodeOf([&] { v.CheckNotNull(); }), 30016);

  // An empty text makes any text or BLOB value NULL, whatever width.
  for (DT t : {DT::Char, DT::WideChar, DT::Memo, DT::WideMemo, DT::BLOB}) {
    // Each type is first given "x", so the empty text is seen turning a held value NULL, not
    // merely leaving a fresh one NULL; the narrow and the wide setter must both do it.
    TQuandraVariant e(t);
    e.SetAsString("x");
    e.SetAsString("");
    EXPECT_TRUE(e.IsNull()) << int(t);
    e.SetAsWideString(u"");
    EXPECT_TRUE(e.IsNull()) << int(t);
  }

  TQuandraVariant c(DT::Char);
  // Six bytes are given, the literal's five plus its terminator; text reading stops at the first
  // zero byte, so only "ab" and a length of 2 come back.
  c.SetData("ab\0cd", 6, true, DT::Char);
  EXPECT_EQ(c.GetAsString(), "ab");
  EXPECT_EQ(c.GetTextLength(), 2);
  // Text that is not UTF-8 counts as Windows-1252, one character a byte.
  c.SetAsString("\xC3\xA9t\xE9");
  // The first two bytes alone would decode as one UTF-8 character, but the last byte makes the
  // whole text fail UTF-8, so all four bytes count and the length is 4 rather than 3.
  EXPECT_EQ(c.GetTextLength(), 4);

  // A typed value keeps its type when set through another accessor: the integer is stored as the
  // text "5" plus its terminator, a DataSize of 2, and reads back either way.
  v.SetAsInteger(5);
  EXPECT_EQ(v.DataType(), DT::Varchar);
  EXPECT_EQ(v.DataSize(), 2);
  EXPECT_EQ(v.GetAsInteger(), 5);
  EXPECT_EQ(v.GetAsString(), "5");

  TQuandraVariant u;
  u.SetAsDouble(2.5);  // an untyped value takes the accessor's type
  EXPECT_EQ(u.DataType(), DT::Double);

  TQuandraVariant w(DT::WideVarchar);
  // One plain letter, one accented letter and one character outside the basic plane, which takes a
  // surrogate pair: four UTF-16 units but three characters, so the length counts characters; as
  // UTF-8 they take 1, 2 and 4 bytes.
  w.SetAsWideString(u"h\u00E9\U0001F600");
  EXPECT_EQ(w.GetTextLength(), 3);
  EXPECT_EQ(w.GetAsString(), "h\xC3\xA9\xF0\x9F\x98\x80");

  // SetNull keeps the declared type, and the text length of a NULL is -1.
  v.SetNull();
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), DT::Varchar);
  EXPECT_EQ(v.GetTextLength(), -1);
}

TEST(Variant, DatesThroughAccessors) {
  TQuandraVariant d(DT::Date);
  // The date number of 1899-12-30 is 693594, and that day is 0 on the floating date-time scale,
  // which the next lines rely on.
  d.SetAsDate(classlib::EncodeDate(1899, 12, 30));
  EXPECT_EQ(d.GetAsDateNumber(), 693594);
  // The no-date marker reads back as 0 through the floating accessor.
  d.SetAsDateNumber(QuandraNoDate);
  EXPECT_EQ(d.GetAsDate(), 0);

  TQuandraVariant dt(DT::DateTime);
  // Date number 693596 is two days after 693594, and the no-time marker adds nothing, so the
  // floating form is exactly 2.0.
  dt.SetAsDateTimePair({693596, QuandraNoTime});
  EXPECT_EQ(dt.GetAsDateTime(), 2.0);
  // -1.25 gives date number 693593: the whole part is cut toward zero to -1, not floored to -2,
  // and the value still converts back to -1.25 unchanged.
  dt.SetAsDateTime(-1.25);
  EXPECT_EQ(dt.GetAsDateTimePair().Date, 693593);
  EXPECT_EQ(dt.GetAsDateTime(), -1.25);
  // A day count far beyond the date range raises the runtime's range error, not an engine
  // exception.
  EXPECT_THROW(dt.SetAsDateTime(1e12), classlib::ERangeError);

  TQuandraVariant e(DT::Extended);
  e.SetAsExtended(1.0L / 3);
  // The Extended value takes 10 bytes, and 1/3 reads back exactly equal.
  EXPECT_EQ(e.DataSize(), 10);
  EXPECT_EQ(e.GetAsExtended(), 1.0L / 3);
  // The 10-byte form: 1.0 is mantissa 0x8000000000000000, exponent 0x3FFF.
  e.SetAsExtended(-1.0L);
  unsigned char raw[10];
  // GetData copies the raw 10 bytes and returns true for a non-NULL value.
  ASSERT_TRUE(e.GetData(raw, 10));
  const unsigned char minusOne[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xBF};
  EXPECT_EQ(std::memcmp(raw, minusOne, 10), 0);
}

TEST(Variant, BorrowingAndSelfAssignment) {
  char buffer[4] = {'a', 'b', 'c', '\0'};
  TQuandraVariant a(DT::Varchar);
  a.SetAsString("xyz");
  {
    TQuandraVariant b;
    b.Assign(a, false);  // shares a's block
    EXPECT_TRUE(b.IsBorrowed());
    EXPECT_EQ(b.Data(), a.Data());
    b.SetDataSize(8);  // resizing never touches the borrowed block
    EXPECT_FALSE(b.IsBorrowed());
    EXPECT_NE(b.Data(), a.Data());
    // The first three bytes, copied from a's block when b took a block of its own, survive the
    // resize to 8.
    EXPECT_EQ(std::string(static_cast<const char*>(b.Data()), 3), "xyz");
  }
  EXPECT_EQ(a.GetAsString(), "xyz");  // a's block survived b

  // Self-assignment in either mode leaves the value as it was.
  a.Assign(a, true);
  a.Assign(a, false);
  EXPECT_EQ(a.GetAsString(), "xyz");

  TQuandraVariant borrower;
  // With the copy flag false, SetData keeps a pointer to the caller's buffer instead of copying
  // it.
  borrower.SetData(buffer, 4, false, DT::Varchar);
  EXPECT_TRUE(borrower.IsBorrowed());
  borrower.Assign(borrower, true);  // self-assignment with copy takes ownership
  EXPECT_FALSE(borrower.IsBorrowed());
  // A change to the buffer after the copy no longer shows through, so the bytes were really
  // copied.
  buffer[0] = 'z';
  EXPECT_EQ(borrower.GetAsString(), "abc");

  // A value borrowing b's block, assigned back to b, leaves b's block alone.
  TQuandraVariant b(DT::Varchar), c;
  b.SetAsString("keep");
  c.Assign(b, false);
  b.Assign(c, false);
  EXPECT_FALSE(b.IsBorrowed());
  EXPECT_EQ(b.GetAsString(), "keep");

  // SetData with a part of the value's own block copies before freeing.
  b.SetData(static_cast<const char*>(b.Data()) + 1, 4, false, DT::Varchar);
  // The four bytes from offset 1 of "keep" and its terminator are "eep" and the terminator.
  EXPECT_EQ(b.GetAsString(), "eep");

  char small[2];
  // A destination size of 2, below the 4-byte value, raises rather than copying part of it.
  EXPECT_EQ(CodeOf([&] { b.GetData(small, 2); }), 20056);
  char big[8];
  // A size of -1 is accepted, the 8-byte buffer here holding the 4 bytes.
  EXPECT_TRUE(b.GetData(big, -1));
  TQuandraVariant n(DT::Integer);
  // A NULL value gives false from GetData instead of raising.
  EXPECT_FALSE(n.GetData(big, 8));
}

// Small values are held in the object and larger ones in a block: a value
// keeps its bytes when it grows, shrinks or copies from itself across that
// line.
TEST(Variant, ValuesMoveBetweenSmallAndLargeStorage) {
  const std::string longText(100, 'q');
  // The lengths sit on both sides of the line: 30, 31, 32 and 33 characters make values of 31, 32,
  // 33 and 34 bytes with the terminator, against the 32 bytes held in the object.
  for (const size_t length : {size_t(1), size_t(30), size_t(31), size_t(32), size_t(33), size_t(100)}) {
    SCOPED_TRACE(length);
    const std::string text = longText.substr(0, length);
    TQuandraVariant v(DT::Varchar);
    v.SetAsString(text);
    EXPECT_EQ(v.DataSize(), int32_t(length + 1));
    EXPECT_EQ(v.GetAsString(), text);

    // Grown past and shrunk back under the line, the leading bytes stay.
    v.SetDataSize(200);
    EXPECT_EQ(std::memcmp(v.Data(), text.data(), length), 0);
    v.SetDataSize(static_cast<int32_t>(length));
    EXPECT_EQ(std::memcmp(v.Data(), text.data(), length), 0);
    // Shrinking to length dropped the terminator, and the byte regrown at the end is not relied
    // on, so the test writes the zero itself before reading text.
    v.SetDataSize(static_cast<int32_t>(length) + 1);
    std::memset(static_cast<char*>(const_cast<void*>(v.Data())) + length, 0, 1);
    EXPECT_EQ(v.GetAsString(), text);

    // A copy of a part of its own bytes, of another size than the whole.
    v.SetData(static_cast<const char*>(v.Data()) + length / 2, static_cast<int32_t>(length - length / 2 + 1), true,
              DT::Varchar);
    // For 100 characters this takes 51 bytes from offset 50; for 33 it takes 18 bytes from offset
    // 16, so a 34-byte value held in a block moves under the 32-byte line.
    EXPECT_EQ(v.GetAsString(), text.substr(length / 2));

    // Copies own their bytes; the source may change or go.
    auto source = std::make_unique<TQuandraVariant>(DT::Varchar);
    source->SetAsString(text);
    TQuandraVariant copy;
    copy.Assign(*source, true);
    TQuandraVariant borrower;
    borrower.Assign(*source, false);
    // Before the source goes, borrower turns its borrowed view into a block of its own by copying
    // from itself.
    borrower.Assign(borrower, true);
    source.reset();
    EXPECT_EQ(copy.GetAsString(), text);
    EXPECT_EQ(borrower.GetAsString(), text);
    EXPECT_FALSE(borrower.IsBorrowed());
  }

  // A number after a long text, and a long text after a number.
  TQuandraVariant v(DT::Varchar);
  v.SetAsString(longText);
  // Clear gives the value a new type and drops the long text, so a Double can follow a long text
  // in the same object and a long text can follow the Double.
  v.Clear(DT::Double);
  v.SetAsDouble(2.5);
  EXPECT_EQ(v.GetAsDouble(), 2.5);
  v.Clear(DT::Varchar);
  v.SetAsString(longText);
  EXPECT_EQ(v.GetAsString(), longText);
}

// A copying Assign takes the source's type, size, bytes and null state into a
// block of its own, whatever the target held before: nothing, a small or a
// large value of its own, borrowed bytes; also when the source borrows the
// target's own bytes.
TEST(Variant, ACopyingAssignOwnsExactlyTheSourcesValue) {
  const std::string longText(60, 'L');
  // Six sources: an Integer, a LargeInt, texts of 4, 32 and 33 bytes across the inline line, and a
  // NULL Integer.
  const std::function<void(TQuandraVariant&)> sources[] = {
      [](TQuandraVariant& v) { v.SetAsInteger(-7); },
      [](TQuandraVariant& v) { v.SetAsLargeInt(int64_t(1) << 40); },
      [](TQuandraVariant& v) { v.SetAsString("abc"); },
      [](TQuandraVariant& v) { v.SetAsString(std::string(31, 'x')); },  // 32 bytes: the inline room full
      [](TQuandraVariant& v) { v.SetAsString(std::string(32, 'y')); },  // one byte over
      [](TQuandraVariant& v) { v.Clear(DT::Integer); },
  };
  char borrowed[8] = "bytes";
  // Four targets: untouched, a small Integer, a 61-byte text in a block, and a view borrowing a
  // local buffer.
  const std::function<void(TQuandraVariant&)> targets[] = {
      [](TQuandraVariant&) {},
      [](TQuandraVariant& v) { v.SetAsInteger(99); },
      [&](TQuandraVariant& v) { v.SetAsString(longText); },
      [&](TQuandraVariant& v) { v.SetData(borrowed, 6, false, DT::Varchar); },
  };
  // n numbers the 24 pairs in the trace, so a failure names its pair.
  int n = 0;
  for (const auto& makeSource : sources) {
    for (const auto& makeTarget : targets) {
      SCOPED_TRACE(n++);
      TQuandraVariant source, target;
      makeSource(source);
      makeTarget(target);
      // The source's bytes are saved first, none for a NULL, so the checks after the source is
      // cleared compare against a copy and not against storage that changed.
      const std::vector<char> bytes(static_cast<const char*>(source.Data()),
                                    static_cast<const char*>(source.Data()) + (source.IsNull() ? 0 : source.DataSize()));
      target.Assign(source, true);
      EXPECT_EQ(target.DataType(), source.DataType());
      // The NULL state must match; for a NULL source only the type is compared and the byte checks
      // are skipped.
      ASSERT_EQ(target.IsNull(), source.IsNull());
      if (source.IsNull()) continue;
      EXPECT_FALSE(target.IsBorrowed());
      EXPECT_NE(target.Data(), source.Data());
      ASSERT_EQ(target.DataSize(), source.DataSize());
      EXPECT_EQ(std::memcmp(target.Data(), bytes.data(), bytes.size()), 0);
      source.Clear(DT::Unknown);  // the copy keeps its bytes
      EXPECT_EQ(std::memcmp(target.Data(), bytes.data(), bytes.size()), 0);

      // Copied back from a value that borrows the target's own bytes.
      TQuandraVariant view;
      view.Assign(target, false);
      target.Assign(view, true);
      EXPECT_FALSE(target.IsBorrowed());
      ASSERT_EQ(target.DataSize(), static_cast<int32_t>(bytes.size()));
      EXPECT_EQ(std::memcmp(target.Data(), bytes.data(), bytes.size()), 0);
    }
  }
}

TEST(Variant, SetDataTypeAndConvertTo) {
  TQuandraVariant v(DT::Varchar);
  v.SetAsString("x");
  v.SetDataType(DT::Integer);  // a failed conversion leaves NULL of the new type
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), DT::Integer);
  // A string set into an Integer is parsed, giving 42.
  v.SetAsString("42");
  EXPECT_EQ(v.GetAsInteger(), 42);
  // SetDataType converts the held value, so the integer 42 becomes the wide text "42".
  v.SetDataType(DT::WideChar);
  EXPECT_EQ(v.GetAsWideString(), u"42");
  v.SetAsString("x");
  // ConvertTo raises on text that is not a number and leaves the type WideChar, where SetDataType
  // would have given a NULL of the new type.
  EXPECT_EQ(CodeOf([&] { v.ConvertTo(DT::Double); }), 30051);
  EXPECT_EQ(v.DataType(), DT::WideChar);
}

TEST(Variant, StreamForm) {
  TestMemStream s;
  TQuandraVariant nul(DT::Integer), text(DT::Varchar), num(DT::LargeInt);
  text.SetAsString("ab");
  num.SetAsLargeInt(-2);
  // Three records are written back to back: a NULL Integer, the text "ab" with its terminator, and
  // a LargeInt of -2.
  nul.SaveToStream(s);
  text.SaveToStream(s);
  num.SaveToStream(s);
  // The string constructor is given the length 25, the record sizes 2, 9 and 14 added, so the zero
  // bytes inside the expected form are kept.
  EXPECT_EQ(s.bytes(), std::string("\x07\xFF"
                                   "\x03\x00\x03\x00\x00\x00"
                                   "ab\0"
                                   "\x08\x00\x08\x00\x00\x00\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                                   2 + 9 + 14));
  s.SetPosition(0);
  TQuandraVariant r;
  // Loading replaces a value that held text; the first record gives a NULL of type Integer.
  r.SetAsString("old");
  r.LoadFromStream(s);
  EXPECT_TRUE(r.IsNull());
  EXPECT_EQ(r.DataType(), DT::Integer);
  // Each load reads the next record from where the previous one stopped.
  r.LoadFromStream(s);
  EXPECT_EQ(r.GetAsString(), "ab");
  r.LoadFromStream(s);
  EXPECT_EQ(r.GetAsLargeInt(), -2);
}

TEST(Variant, StreamFormIsUntrusted) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t code;
  };
  // Every malformed record must be refused by an exception with the listed code rather than
  // loaded, whether it ends early, declares a size the stream cannot supply, or declares data its
  // type cannot take.
  const Case cases[] = {
      {"size beyond the stream", std::string("\x03\x00\xFF\xFF\xFF\x7F" "abc", 9), 10185},
      {"negative size", std::string("\x03\x00\xFF\xFF\xFF\xFF" "abc", 9), 10185},
      {"Integer of two bytes", std::string("\x07\x00\x02\x00\x00\x00" "ab", 8), 10185},
      {"unknown type with data", std::string("\x63\x00\x01\x00\x00\x00" "a", 7), 10185},
      {"short data", std::string("\x03\x00\x05\x00\x00\x00" "ab", 8), 10185},
      {"missing flag", std::string("\x03", 1), 10184},
      {"missing size", std::string("\x03\x00\x01", 3), 10185},
      {"empty", std::string(), 10183},
  };
  for (const auto& c : cases) {
    TestMemStream s(c.bytes);
    TQuandraVariant v;
    EXPECT_EQ(CodeOf([&] { v.LoadFromStream(s); }), c.code) << c.what;
  }
  // A zero size of a non-NULL record is a NULL value.
  TestMemStream z(std::string("\x03\x00\x00\x00\x00\x00", 6));
  TQuandraVariant v;
  v.LoadFromStream(z);
  EXPECT_TRUE(v.IsNull());
}

TEST(Variant, RunTimeVariantExchange) {
  using classlib::Variant;
  TQuandraVariant v(DT::Varchar);
  // SetAsVariant replaces the Varchar type with Bytes, taken from the runtime byte array, and
  // holds its 3 bytes with no terminator.
  v.SetAsVariant(Variant::FromBytes(std::string("\x01\x02\x03")));
  EXPECT_EQ(v.DataType(), DT::Bytes);
  EXPECT_EQ(v.DataSize(), 3);
  Variant back = v.GetAsVariant();
  // Bytes come back as a runtime array of bytes.
  EXPECT_EQ(back.VarType(), classlib::varArray | classlib::varByte);
  EXPECT_EQ(back.AsBytes(), "\x01\x02\x03");

  struct Case {
    Variant in;
    DT type;
    uint16_t outType;
  };
  // Each runtime type maps to one engine type and back; Single and Currency come back as double
  // variants, a date as DateTime, and a string with another type code still lands in Varchar and
  // returns as a plain string.
  const Case cases[] = {
      {Variant::FromSmallint(-3), DT::SmallInt, classlib::varSmallint},
      {Variant::FromInteger(7), DT::Integer, classlib::varInteger},
      {Variant::FromInt64(1LL << 40), DT::LargeInt, classlib::varInt64},
      {Variant::FromLongWord(4000000000u), DT::Cardinal, classlib::varLongWord},
      {Variant::FromByte(200), DT::Byte, classlib::varByte},
      {Variant::FromWord(60000), DT::Word, classlib::varWord},
      {Variant::FromShortInt(-100), DT::ShortInt, classlib::varShortInt},
      {Variant::FromDouble(2.5), DT::Double, classlib::varDouble},
      {Variant::FromSingle(0.5f), DT::Single, classlib::varDouble},
      {Variant::FromCurrency(classlib::Currency::FromScaled(12345)), DT::Currency, classlib::varDouble},
      {Variant::FromDate(38710.5), DT::DateTime, classlib::varDate},
      {Variant::FromBoolean(true), DT::Boolean, classlib::varBoolean},
      {Variant::FromOleStr(u"w"), DT::WideVarchar, classlib::varOleStr},
      {Variant::FromString("s"), DT::Varchar, classlib::varString},
      {Variant::FromString("custom", 0x102), DT::Varchar, classlib::varString},
  };
  for (const auto& c : cases) {
    TQuandraVariant x;
    x.SetAsVariant(c.in);
    EXPECT_EQ(x.DataType(), c.type) << c.in.VarType();
    Variant out = x.GetAsVariant();
    EXPECT_EQ(out.VarType(), c.outType) << c.in.VarType();
  }
  TQuandraVariant cur;
  cur.SetAsVariant(Variant::FromCurrency(classlib::Currency::FromScaled(12345)));
  // FromScaled counts ten-thousandths, so 12345 is 1.2345, and the engine value gives that back.
  EXPECT_EQ(cur.GetAsCurrency(), 1.2345);

  TQuandraVariant keep(DT::Integer);
  keep.SetAsInteger(1);
  // A runtime Null makes the value NULL but keeps its Integer type, and it reads back as a Null
  // variant.
  keep.SetAsVariant(Variant::Null());
  EXPECT_TRUE(keep.IsNull());
  EXPECT_EQ(keep.DataType(), DT::Integer);
  EXPECT_TRUE(keep.GetAsVariant().IsNull());

  try {
    keep.SetAsVariant(Variant::OfType(classlib::varDispatch));
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 30113);
    // rfind with position 0 tests that the message begins with this text.
    EXPECT_EQ(e.Message().rfind("Unsupported Variant Type 9", 0), 0u);
  }
  TQuandraVariant memo(DT::Memo), bytesNull(DT::Bytes);
  EXPECT_TRUE(memo.GetAsVariant().IsNull());
  // A NULL Memo reads as a Null variant, but a NULL Bytes value reads as Empty.
  EXPECT_TRUE(bytesNull.GetAsVariant().IsEmpty());
  memo.SetAsString("m");
  try {
    // Once it holds text, a Memo cannot be exchanged and raises, naming the type in the message.
    memo.GetAsVariant();
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 30114);
    EXPECT_EQ(e.Message().rfind("Unsupported Variant Type MEMO", 0), 0u);
  }
}

TEST(VariantArithmetic, Table) {
  enum class Op { Add, Mul, Div };
  using Make = std::function<std::unique_ptr<TQuandraVariant>()>;
  // make captures the type and setter and returns a factory, so each row builds fresh operands
  // when it runs, since Add, Multiply and Divide change the receiver.
  auto make = [](DT t, std::function<void(TQuandraVariant&)> set) -> Make {
    return [t, set] {
      auto v = std::make_unique<TQuandraVariant>(t);
      set(*v);
      return v;
    };
  };
  auto i8 = [&](int8_t x) { return make(DT::ShortInt, [x](auto& v) { v.SetAsShortInt(x); }); };
  auto i16 = [&](int16_t x) { return make(DT::SmallInt, [x](auto& v) { v.SetAsSmallInt(x); }); };
  auto i32 = [&](int32_t x) { return make(DT::Integer, [x](auto& v) { v.SetAsInteger(x); }); };
  auto i64 = [&](int64_t x) { return make(DT::LargeInt, [x](auto& v) { v.SetAsLargeInt(x); }); };
  auto u8 = [&](uint8_t x) { return make(DT::Byte, [x](auto& v) { v.SetAsByte(x); }); };
  auto u32 = [&](uint32_t x) { return make(DT::Cardinal, [x](auto& v) { v.SetAsCardinal(x); }); };
  auto dbl = [&](double x) { return make(DT::Double, [x](auto& v) { v.SetAsDouble(x); }); };
  auto cur = [&](double x) { return make(DT::Currency, [x](auto& v) { v.SetAsCurrency(x); }); };
  auto str = [&](const char* x) { return make(DT::Varchar, [x](auto& v) { v.SetAsString(x); }); };
  auto wstr = [&](const char16_t* x) { return make(DT::WideChar, [x](auto& v) { v.SetAsWideString(x); }); };
  auto date = [&](int32_t x) { return make(DT::Date, [x](auto& v) { v.SetAsDateNumber(x); }); };
  auto time = [&](int32_t x) { return make(DT::Time, [x](auto& v) { v.SetAsTimeNumber(x); }); };
  auto dtm = [&](int32_t d, int32_t t) { return make(DT::DateTime, [d, t](auto& v) { v.SetAsDateTimePair({d, t}); }); };
  auto boo = [&](bool x) { return make(DT::Boolean, [x](auto& v) { v.SetAsBoolean(x); }); };
  auto null = [&](DT t) { return make(t, [](auto&) {}); };
  auto memo = [&](const char* x) { return make(DT::Memo, [x](auto& v) { v.SetAsString(x); }); };

  // result: "E<code>" for an engine error, "RANGE" for the runtime's range
  // error, else the receiver afterwards (type code, then its text or raw parts).
  struct Case {
    const char* what;
    Make a;
    Op op;
    Make b;
    const char* result;
  };
  // Rules shown by the rows: overflow raises the runtime range error; mixed types meet in a common
  // wider type that the receiver takes; integer division cuts toward zero; and the minimum divided
  // by -1 raises the same engine error as division by zero. A NULL receiver of Add takes the
  // operand, while a NULL operand, or a NULL receiver of Multiply, gives NULL. Times are
  // milliseconds in a day of 86400000: 86000000 plus 1000000 carries 600000 into day 12, and 1000
  // minus 2000 borrows, giving day 9 at 86399000.
  const std::vector<Case> cases = {
      {"ShortInt overflow", i8(100), Op::Add, i8(100), "RANGE"},
      {"Integer overflow", i32(2147483647), Op::Add, i32(1), "RANGE"},
      {"Integer underflow", i32(INT32_MIN), Op::Add, i32(-1), "RANGE"},
      {"Integer at its top", i32(2147483646), Op::Add, i32(1), "7:2147483647"},
      {"LargeInt overflow", i64(INT64_MAX), Op::Add, i64(1), "RANGE"},
      {"Cardinal overflow", u32(4294967295u), Op::Add, u32(2), "RANGE"},
      {"Byte overflow", u8(200), Op::Add, u8(100), "RANGE"},
      {"Byte and ShortInt meet in SmallInt", u8(1), Op::Add, i8(-2), "6:-1"},
      {"Integer product overflow", i32(65536), Op::Mul, i32(65536), "RANGE"},
      {"LargeInt product overflow", i64(INT64_MIN), Op::Mul, i64(-1), "RANGE"},
      {"Integer and LargeInt meet in LargeInt", i32(2000000000), Op::Mul, i64(3), "8:6000000000"},
      {"SmallInt product overflow", i16(300), Op::Mul, i16(300), "RANGE"},
      {"Integer division truncates", i32(-7), Op::Div, i32(2), "7:-3"},
      {"Integer min / -1", i32(INT32_MIN), Op::Div, i32(-1), "E30128"},
      {"LargeInt min / -1", i64(INT64_MIN), Op::Div, i64(-1), "E30128"},
      {"ShortInt min / -1", i8(-128), Op::Div, i8(-1), "E30128"},
      {"division by zero", i32(1), Op::Div, i32(0), "E30128"},
      {"float division by zero", dbl(1), Op::Div, dbl(0), "E30128"},
      {"Currency division by zero", cur(1), Op::Div, i32(0), "E30128"},
      {"float sum", dbl(0.5), Op::Add, i32(2), "13:2.5"},
      {"Currency keeps decimals", cur(2.5), Op::Mul, i32(3), "22:7.5"},
      {"integer then Currency", i32(3), Op::Add, cur(0.25), "22:3.25"},
      {"texts concatenate", str("ab"), Op::Add, str("cd"), "3:abcd"},
      {"text and number", str("n="), Op::Add, i32(5), "3:n=5"},
      {"wide concatenation", wstr(u"ab"), Op::Add, str("c"), "2:abc"},
      {"text product", str("2"), Op::Mul, str("3"), "E30126"},
      {"text quotient", str("2"), Op::Div, str("3"), "E30127"},
      {"memo sum", memo("a"), Op::Add, memo("b"), "E30124"},
      {"no common type", i32(1), Op::Add, memo("b"), "E30124"},
      {"NULL + 5", null(DT::Integer), Op::Add, i32(5), "7:5"},
      {"5 + NULL", i32(5), Op::Add, null(DT::Integer), "7:NULL"},
      {"NULL * 5", null(DT::Integer), Op::Mul, i32(5), "7:NULL"},
      {"date plus days", date(732304), Op::Add, i32(8), "15:D732312"},
      {"no date stays no date", date(QuandraNoDate), Op::Add, date(QuandraNoDate), "15:D-2147483648"},
      {"time plus", time(1000), Op::Add, time(QuandraNoTime), "16:T1000"},
      {"datetime plus days keeps its time", dtm(732304, 5000), Op::Add, i32(1), "17:DT732305,5000"},
      {"datetime carry", dtm(10, 86000000), Op::Add, dtm(1, 1000000), "17:DT12,600000"},
      {"datetime negative time borrows", dtm(10, 1000), Op::Add, dtm(0, -2000), "17:DT9,86399000"},
      {"datetime / n keeps its time", dtm(10, 5000), Op::Div, i32(2), "17:DT5,5000"},
      {"datetime / 0", dtm(10, 5000), Op::Div, i32(0), "E30128"},
      {"boolean or", boo(false), Op::Mul, boo(true), "21:B1"},
      {"boolean plus integer", boo(true), Op::Add, i32(2), "7:3"},
  };
  // show prints the type code, then dates and times by number, Booleans as B1 or B0 and everything
  // else as text, so the expected strings need no formatting.
  auto show = [](const TQuandraVariant& v) -> std::string {
    std::string head = std::to_string(static_cast<int>(v.DataType())) + ":";
    if (v.IsNull()) return head + "NULL";
    switch (v.DataType()) {
      case DT::Date: return head + "D" + std::to_string(v.GetAsDateNumber());
      case DT::Time: return head + "T" + std::to_string(v.GetAsTimeNumber());
      case DT::DateTime: {
        auto p = v.GetAsDateTimePair();
        return head + "DT" + std::to_string(p.Date) + "," + std::to_string(p.Time);
      }
      case DT::Boolean: return head + (v.GetAsBoolean() ? "B1" : "B0");
      default: return head + v.GetAsString();
    }
  };
  // Engine errors and runtime range errors become strings to compare; any other exception escapes
  // and fails the test.
  for (const auto& c : cases) {
    auto a = c.a();
    auto b = c.b();
    std::string got;
    try {
      if (c.op == Op::Add) a->Add(*b);
      else if (c.op == Op::Mul) a->Multiply(*b);
      else a->Divide(*b);
      got = show(*a);
    } catch (const EQuandraException& e) {
      got = "E" + std::to_string(e.NativeError());
    } catch (const classlib::ERangeError&) {
      got = "RANGE";
    }
    EXPECT_EQ(got, c.result) << c.what;
  }

  // The message reads as a category, a description and the native code.
  try {
    Int(1)->Divide(*Int(0));
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.Message(), "Division error: Division by zero - Native error: 30128");
  }
  // Adding a value to itself.
  auto self = Int(21);
  self->Add(*self);
  EXPECT_EQ(self->GetAsInteger(), 42);
}

TEST(VariantArithmetic, Negate) {
  struct Case {
    const char* what;
    std::function<void(TQuandraVariant&)> set;
    DT type;
    const char* result;  // type code and text afterwards, "RANGE" or "E<code>"
  };
  // Negating an unsigned type widens it to the next signed type, Byte to SmallInt, Word to Integer
  // and Cardinal to LargeInt, so 255, 65535 and 4294967295 negate without overflow, while the
  // minimum of a signed type raises the range error. A Boolean turns to its opposite, Time and
  // text raise an engine error, and NULL stays NULL.
  const Case cases[] = {
      {"ShortInt", [](auto& v) { v.SetAsShortInt(5); }, DT::ShortInt, "5:-5"},
      {"ShortInt min", [](auto& v) { v.SetAsShortInt(-128); }, DT::ShortInt, "RANGE"},
      {"SmallInt min", [](auto& v) { v.SetAsSmallInt(-32768); }, DT::SmallInt, "RANGE"},
      {"Integer min", [](auto& v) { v.SetAsInteger(INT32_MIN); }, DT::Integer, "RANGE"},
      {"LargeInt", [](auto& v) { v.SetAsLargeInt(7); }, DT::LargeInt, "8:-7"},
      {"LargeInt min", [](auto& v) { v.SetAsLargeInt(INT64_MIN); }, DT::LargeInt, "RANGE"},
      {"Double", [](auto& v) { v.SetAsDouble(1.5); }, DT::Double, "13:-1.5"},
      {"Currency", [](auto& v) { v.SetAsCurrency(2.25); }, DT::Currency, "22:-2.25"},
      {"Boolean", [](auto& v) { v.SetAsBoolean(true); }, DT::Boolean, "21:False"},
      {"Byte zero", [](auto& v) { v.SetAsByte(0); }, DT::Byte, "6:0"},
      {"Byte", [](auto& v) { v.SetAsByte(5); }, DT::Byte, "6:-5"},
      {"Byte top", [](auto& v) { v.SetAsByte(255); }, DT::Byte, "6:-255"},
      {"Word top", [](auto& v) { v.SetAsWord(65535); }, DT::Word, "7:-65535"},
      {"Cardinal", [](auto& v) { v.SetAsCardinal(5); }, DT::Cardinal, "8:-5"},
      {"Cardinal top", [](auto& v) { v.SetAsCardinal(4294967295u); }, DT::Cardinal, "8:-4294967295"},
      {"Time", [](auto& v) { v.SetAsTimeNumber(5); }, DT::Time, "E30123"},
      {"text", [](auto& v) { v.SetAsString("5"); }, DT::Varchar, "E30123"},
      {"NULL", [](auto&) {}, DT::Integer, "NULL"},
  };
  for (const auto& c : cases) {
    TQuandraVariant v(c.type);
    c.set(v);
    std::string got;
    try {
      v.Negate();
      got = v.IsNull() ? "NULL" : std::to_string(static_cast<int>(v.DataType())) + ":" + v.GetAsString();
    } catch (const EQuandraException& e) {
      got = "E" + std::to_string(e.NativeError());
    } catch (const classlib::ERangeError&) {
      got = "RANGE";
    }
    EXPECT_EQ(got, c.result) << c.what;
  }
  // A date number negates to its opposite, unlike a Time, which raises.
  TQuandraVariant d(DT::Date);
  d.SetAsDateNumber(10);
  d.Negate();
  EXPECT_EQ(d.GetAsDateNumber(), -10);
}
