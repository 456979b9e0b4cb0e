/*
 * Tests TTaggedWriter and TTaggedReader, which write and read values that each start with a
 * one-byte tag. The kinds are integers in the smallest of four widths, short and long strings,
 * booleans, lists, idents, sets, binary blocks and ten-byte extended floats. Each write is checked
 * as exact bytes through Hex and then read back until AtEnd. The reader must raise
 * ECatalogueFormatError on cut or mistyped data and on list nesting past kMaxValueNesting, and the
 * writer must refuse values whose bytes could not be read back.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "catalogue/formats/TaggedStream.h"

namespace {

// Uppercase hex pairs separated by spaces, so a failed comparison shows the byte layout.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(TaggedStream, IntegersTakeTheSmallestTagAndReadBack) {
  struct Case {
    int64_t value;
    const char* bytes;
  };
  // The tag follows the narrowest signed width that holds the value: one byte for -128 to 127, two
  // up to the 16-bit range, four up to the 32-bit range, else eight. The payload is little-endian,
  // as 300 written as "2C 01" shows.
  const Case cases[] = {
      {-129, "03 7F FF"},
      {-128, "02 80"},
      {-1, "02 FF"},
      {0, "02 00"},
      {127, "02 7F"},
      {128, "03 80 00"},
      {300, "03 2C 01"},
      {-32768, "03 00 80"},
      {-32769, "04 FF 7F FF FF"},
      {32767, "03 FF 7F"},
      {32768, "04 00 80 00 00"},
      {70000, "04 70 11 01 00"},
      {INT32_MAX, "04 FF FF FF 7F"},
      {INT32_MIN, "04 00 00 00 80"},
      {int64_t{INT32_MAX} + 1, "13 00 00 00 80 00 00 00 00"},
      {int64_t{INT32_MIN} - 1, "13 FF FF FF 7F FF FF FF FF"},
      {INT64_MIN, "13 00 00 00 00 00 00 00 80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string out;
    TTaggedWriter(out).WriteInteger(c.value);
    EXPECT_EQ(Hex(out), c.bytes);
    TTaggedReader r(out);
    EXPECT_EQ(r.ReadInt64(), c.value);
    EXPECT_TRUE(r.AtEnd());
    TTaggedReader r32(out);
    // ReadInteger refuses an eight-byte value, and Position stays at 0, so a failed read consumes
    // nothing.
    if (c.value >= INT32_MIN && c.value <= INT32_MAX) {
      EXPECT_EQ(r32.ReadInteger(), c.value);
    } else {
      EXPECT_THROW(r32.ReadInteger(), ECatalogueFormatError);
      EXPECT_EQ(r32.Position(), 0u);
    }
  }
}

TEST(TaggedStream, StringsSwitchToTheLongTagAbove255Bytes) {
  std::string out;
  TTaggedWriter w(out);
  w.WriteString("");
  w.WriteString(std::string(255, 'x'));
  w.WriteString(std::string(256, 'y'));
  w.WriteString("\xC3\xA9t\xC3\xA9");  // "été": sizes count bytes
  // Offsets: 2 bytes for the empty string plus 2 + 255 puts the 256-byte string at 259. Its
  // five-byte header and data then put the last string at 259 + 5 + 256 = 520, where the length 5
  // counts bytes, not its 3 characters.
  ASSERT_EQ(out.size(), 2u + 2 + 255 + 5 + 256 + 2 + 5);
  EXPECT_EQ(Hex(out.substr(0, 2)), "06 00");
  EXPECT_EQ(Hex(out.substr(2, 2)), "06 FF");
  EXPECT_EQ(Hex(out.substr(259, 5)), "0C 00 01 00 00");
  EXPECT_EQ(Hex(out.substr(520, 2)), "06 05");

  TTaggedReader r(out);
  EXPECT_EQ(r.ReadString(), "");
  EXPECT_EQ(r.ReadString(), std::string(255, 'x'));
  EXPECT_EQ(r.ReadString(), std::string(256, 'y'));
  EXPECT_EQ(r.ReadString(), "\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(r.AtEnd());
}

TEST(TaggedStream, BooleansListsIdentsSetsAndBinary) {
  std::string out;
  TTaggedWriter w(out);
  w.WriteBoolean(true);
  w.WriteBoolean(false);
  w.WriteListBegin();
  w.WriteString("a");
  w.WriteListBegin();
  w.WriteListEnd();
  w.WriteListEnd();
  w.WriteIdent("clRed");
  w.WriteIdent("true");  // the filer's own idents get their tags
  w.WriteIdent("nil");
  w.WriteSet({"fsBold", "fsItalic"});
  w.WriteSet({});
  w.WriteBinary(std::string("\0\1\2", 3));
  EXPECT_EQ(Hex(out.substr(0, 9)), "09 08 01 06 01 61 01 00 00");
  EXPECT_EQ(Hex(out.substr(9, 7)), "07 05 63 6C 52 65 64");
  EXPECT_EQ(Hex(out.substr(16, 2)), "09 0D");
  EXPECT_EQ(Hex(out.substr(18)),
            "0B 06 66 73 42 6F 6C 64 08 66 73 49 74 61 6C 69 63 00 0B 00 0A 03 00 00 00 00 01 02");

  TTaggedReader r(out);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  r.ReadListBegin();
  EXPECT_FALSE(r.EndOfList());
  EXPECT_EQ(r.ReadString(), "a");
  // SkipValue passes over the whole inner empty list, leaving the outer list at its end.
  r.SkipValue();
  EXPECT_TRUE(r.EndOfList());
  r.ReadListEnd();
  EXPECT_EQ(r.ReadIdent(), "clRed");
  // The ident "true" has its own tag, and reading gives it back as "True".
  EXPECT_EQ(r.ReadIdent(), "True");
  EXPECT_EQ(r.ReadIdent(), "nil");
  EXPECT_EQ(r.ReadSet(), (std::vector<std::string>{"fsBold", "fsItalic"}));
  EXPECT_TRUE(r.ReadSet().empty());
  EXPECT_EQ(r.ReadBinary(), std::string("\0\1\2", 3));
  EXPECT_TRUE(r.AtEnd());
}

TEST(TaggedStream, BooleanReadConsumesAnyTag) {
  // The filer takes every tag but 9 as false, without its payload.
  std::string out;
  TTaggedWriter w(out);
  w.WriteInteger(5);
  TTaggedReader r(out);
  EXPECT_FALSE(r.ReadBoolean());
  // Position 1 shows that only the tag byte was consumed and the integer's payload was left.
  EXPECT_EQ(r.Position(), 1u);
}

TEST(TaggedStream, ExtendedFloatsKeepTheTenByteForm) {
  struct Case {
    long double value;
    const char* bytes;
  };
  const Case exact[] = {
      {0.0L, "05 00 00 00 00 00 00 00 00 00 00"},
      {1.0L, "05 00 00 00 00 00 00 00 80 FF 3F"},
      {2.5L, "05 00 00 00 00 00 00 00 A0 00 40"},
      {-2.5L, "05 00 00 00 00 00 00 00 A0 00 C0"},
      {0.2L, "05 CD CC CC CC CC CC CC CC FC 3F"},
      {std::numeric_limits<long double>::infinity(), "05 00 00 00 00 00 00 00 80 FF 7F"},
  };
  for (const auto& c : exact) {
    SCOPED_TRACE(c.bytes);
    std::string out;
    TTaggedWriter(out).WriteFloat(c.value);
    EXPECT_EQ(Hex(out), c.bytes);
    TTaggedReader r(out);
    EXPECT_EQ(r.ReadFloat(), c.value);
  }
  // Negative zero must keep its sign, and the smallest subnormal, the largest value and -1e4000
  // must survive in the ten-byte form.
  const long double roundTrip[] = {-0.0L, 1e-300L, -1e4000L, LDBL_MIN, LDBL_MAX, LDBL_TRUE_MIN, 3.14159265358979323846L};
  for (long double v : roundTrip) {
    SCOPED_TRACE(static_cast<double>(v));
    std::string out;
    TTaggedWriter(out).WriteFloat(v);
    TTaggedReader r(out);
    long double back = r.ReadFloat();
    EXPECT_EQ(back, v);
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
  std::string nan;
  TTaggedWriter(nan).WriteFloat(std::numeric_limits<long double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(TTaggedReader(nan).ReadFloat()));
  // An integer where a float is expected is taken as its value.
  std::string i;
  TTaggedWriter(i).WriteInteger(-7);
  // An integer tag is accepted where a float is read, and it yields its value.
  EXPECT_EQ(TTaggedReader(i).ReadFloat(), -7.0L);
}

TEST(TaggedStream, ANaNIsStoredAsTheDefaultQuietNaNOfItsSign) {
  // A payload read from a file is not carried into what is written again.
  const std::string payload("\x05\x34\x12\x00\x00\x00\x00\x00\xC0\xFF\xFF", 11);
  // The payload's sign is kept when the value is written again, while its other bits are not.
  const long double read = TTaggedReader(payload).ReadFloat();
  ASSERT_TRUE(std::isnan(read));
  std::string out;
  TTaggedWriter(out).WriteFloat(read);
  EXPECT_EQ(Hex(out), "05 00 00 00 00 00 00 00 C0 FF FF");
  out.clear();
  TTaggedWriter(out).WriteFloat(std::numeric_limits<long double>::quiet_NaN());
  EXPECT_EQ(Hex(out), "05 00 00 00 00 00 00 00 C0 FF 7F");
}

TEST(TaggedStream, DamagedInputRaisesInsteadOfOverreading) {
  struct Case {
    const char* name;
    std::string bytes;
    int kind;  // 0 integer, 1 string, 2 float, 3 skip, 4 binary, 5 set, 6 list end
  };
  const Case cases[] = {
      {"empty for integer", "", 0},
      {"empty for string", "", 1},
      {"short int16", std::string("\x03\x01", 2), 0},
      {"short int32", std::string("\x04\x01\x02\x03", 4), 0},
      {"short int64", std::string("\x13\x01\x02\x03\x04\x05\x06\x07", 8), 0},
      {"string tag for integer", std::string("\x06\x00", 2), 0},
      {"unknown tag for integer", std::string("\x63", 1), 0},
      {"integer tag for string", std::string("\x02\x00", 2), 1},
      {"short string length missing", std::string("\x06", 1), 1},
      {"short string cut", std::string("\x06\x05" "abc", 5), 1},
      {"long string length beyond data", std::string("\x0C\xFF\xFF\xFF\x7F" "abc", 8), 1},
      {"long string negative length", std::string("\x0C\xFF\xFF\xFF\xFF" "abc", 8), 1},
      {"long string length cut", std::string("\x0C\x01\x00", 3), 1},
      {"float cut", std::string("\x05\x00\x00\x00", 4), 2},
      {"list never closed", std::string("\x01\x02\x01", 3), 3},
      {"unknown tag in list", std::string("\x01\x0E\x00", 3), 3},
      {"binary beyond data", std::string("\x0A\x10\x00\x00\x00" "ab", 7), 4},
      {"binary negative length", std::string("\x0A\xFF\xFF\xFF\xFF", 5), 4},
      {"set never closed", std::string("\x0B\x02" "ab", 4), 5},
      {"set element cut", std::string("\x0B\x09" "ab", 4), 5},
      {"list end expected", std::string("\x02\x00", 2), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTaggedReader r(c.bytes);
    // Kind selects the reader call, from 0 for ReadInteger through 6 for ReadListEnd. Lengths
    // beyond the remaining bytes and negative lengths must raise like plain truncation.
    switch (c.kind) {
      case 0: EXPECT_THROW(r.ReadInteger(), ECatalogueFormatError); break;
      case 1: EXPECT_THROW(r.ReadString(), ECatalogueFormatError); break;
      case 2: EXPECT_THROW(r.ReadFloat(), ECatalogueFormatError); break;
      case 3: EXPECT_THROW(r.SkipValue(), ECatalogueFormatError); break;
      case 4: EXPECT_THROW(r.ReadBinary(), ECatalogueFormatError); break;
      case 5: EXPECT_THROW(r.ReadSet(), ECatalogueFormatError); break;
      case 6: EXPECT_THROW(r.ReadListEnd(), ECatalogueFormatError); break;
    }
  }
  TTaggedReader atEnd("");
  // An empty stream has no tag at all, so even ReadBoolean, which takes any tag, must raise.
  EXPECT_THROW(atEnd.ReadBoolean(), ECatalogueFormatError);
}

TEST(TaggedStream, DeepListNestingIsRefused) {
  // nested(depth) opens depth lists and then closes them all, so kMaxValueNesting levels is the
  // deepest input accepted.
  auto nested = [](int depth) {
    std::string s(static_cast<size_t>(depth), '\x01');
    s.append(static_cast<size_t>(depth), '\x00');
    return s;
  };
  std::string ok = nested(kMaxValueNesting);
  TTaggedReader r(ok);
  r.SkipValue();
  EXPECT_TRUE(r.AtEnd());
  // Far deeper than any stored file: must fail cleanly, not exhaust the stack.
  std::string deep = nested(200000);
  TTaggedReader d(deep);
  EXPECT_THROW(d.SkipValue(), ECatalogueFormatError);
}

TEST(TaggedStream, WriterRefusesWhatCannotBeReadBack) {
  std::string out;
  TTaggedWriter w(out);
  // WriteStr refuses 256 bytes even though WriteString takes them through its long form. WriteSet
  // refuses an empty element, which could not be read back as a set member.
  EXPECT_THROW(w.WriteStr(std::string(256, 'n')), ECatalogueFormatError);
  EXPECT_THROW(w.WriteSet({"a", ""}), ECatalogueFormatError);
}

}  // namespace
