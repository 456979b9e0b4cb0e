// A small table stream assembled byte by byte from the file layout, not by
// the writer: table "T1" with columns ID Integer, NAME Varchar(5), PIC BLOB
// (stored raw) and N AutoIncInteger; a NOT NULL constraint on ID; no index;
// four slots of which slot 1 is deleted; rows in slots 0, 2 and 3.
//
//   slot 0: ID 1, NAME "ab",    PIC "HELLO", N 1
//   slot 2: ID 3, NAME NULL,    PIC NULL,    N 2
//   slot 3: ID 4, NAME "cdefg", PIC "XYZ",   N 3
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct StreamBytes {
  std::string s;

  void u8(uint8_t v) { s.push_back(static_cast<char>(v)); }
  void le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i16(int16_t v) { le(static_cast<uint16_t>(v), 2); }
  void i32(int32_t v) { le(static_cast<uint32_t>(v), 4); }
  void i64(int64_t v) { le(static_cast<uint64_t>(v), 8); }
  void f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    le(bits, 8);
  }
  void raw(const std::string& bytes) { s += bytes; }
  // A name behind a length byte.
  void name(const std::string& n) {
    u8(static_cast<uint8_t>(n.size()));
    raw(n);
  }
  void patch64(size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
  }
  size_t size() const { return s.size(); }
};

// Offsets inside a fixture record of 23 bytes: null bitmap, then the columns.
struct FixtureLayout {
  static constexpr int kRecordSize = 23;
  static constexpr int kId = 1, kName = 5, kPic = 11, kN = 19;
};

inline void FixtureRecord(StreamBytes& b, uint8_t nulls, int32_t id, const std::string& name,
                          const std::string& pic, int32_t n) {
  const size_t at = b.size();
  b.u8(nulls);
  b.i32(id);
  std::string text = name;
  text.resize(6, '\0');  // Varchar(5): the text and its terminator
  b.raw(text);
  b.i64(0);  // PIC: the payload position, patched below
  b.i32(n);
  if (!(nulls & 0x04)) {
    b.patch64(at + FixtureLayout::kPic, static_cast<int64_t>(b.size()));
    b.i32(0);                                           // raw value: no compressed blocks
    b.i64(static_cast<int64_t>(pic.size()));            // raw size
    b.i64(static_cast<int64_t>(pic.size()));            // stored size
    b.raw(pic);
  }
}

// The whole stream; version and offset 36 may be varied.
inline std::string FixtureStream(double version = 3.1, int32_t value = 0) {
  StreamBytes b;
  b.raw("ACS1");
  b.f64(version);
  b.i64(3);   // records
  b.i64(0);   // uncompressed body size
  b.i64(0);   // reserved
  b.i32(value);
  b.u8(0);    // no compression
  b.u8(1);    // mode
  b.name("T1");
  b.i64(7);   // object-ID sequence value

  // Sequences: one, for column N.
  b.i32(1);
  b.name("$S_Autoinc$T1$N");
  b.i32(5);
  b.u8(7);              // data type
  b.i64(0);             // minimum
  b.i64(4294967295LL);  // maximum
  b.i64(3);             // current value
  b.i64(1);             // increment
  b.u8(1);              // cycled

  // Columns.
  b.i32(4);
  b.name("ID");
  b.i32(1);
  b.u8(7);  // Integer
  b.u8(7);
  b.i32(0);
  b.u8(0);  // default: NULL
  b.u8(255);
  b.name("NAME");
  b.i32(2);
  b.u8(3);  // Varchar
  b.u8(2);
  b.i32(5);
  b.u8(0);
  b.u8(255);
  b.name("PIC");
  b.i32(3);
  b.u8(18);  // BLOB
  b.u8(31);
  b.i32(0);
  b.u8(0);  // compression algorithm NONE
  b.u8(0);  // mode
  b.i32(102400);
  b.u8(0);
  b.u8(255);
  b.name("N");
  b.i32(4);
  b.u8(7);   // Integer
  b.u8(15);  // AutoIncInteger
  b.i32(0);
  b.i32(5);  // sequence ID
  b.i64(1);  // increment
  b.i64(0);  // initial value
  b.i64(0);  // minimum
  b.i64(INT64_MAX);
  b.u8(0);   // not cycled

  // Constraints: NOT NULL on ID.
  b.i32(1);
  b.u8(3);
  b.name("$C_NotNull$T1$ID");
  b.i32(7);
  b.i32(-1);  // table, partner, target IDs
  b.i32(-1);
  b.i32(1);
  b.u8(3);  // "T1" with its length byte
  b.name("T1");
  b.u8(1);  // empty partner
  b.name("");
  b.u8(3);
  b.name("ID");

  // Indexes: none, and an empty page manager.
  b.i32(0);
  b.i32(0);   // capacity
  b.i32(-1);  // highest page
  b.i32(50);  // growth step
  b.i16(4096);
  b.i16(0);
  b.i32(0);  // allocated pages
  b.i32(0);  // allocation bitmap: no bits
  b.i32(0);

  // Record manager: four slots, slot 1 deleted.
  b.i32(4);
  b.u8(0);  // there were deletions
  b.i32(0);
  b.i32(3);
  b.u8(0x02);

  FixtureRecord(b, 0x00, 1, "ab", "HELLO", 1);
  FixtureRecord(b, 0x06, 3, "", "", 2);
  FixtureRecord(b, 0x00, 4, "cdefg", "XYZ", 3);
  return b.s;
}
