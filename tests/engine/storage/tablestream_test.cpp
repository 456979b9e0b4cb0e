/*
 * Tests the table stream format: a fixed header, then a body of field, sequence, index and page
 * definitions, records and BLOB payloads, written plain or compressed. The helpers wrap
 * SaveTableStream and LoadTableStream on memory streams, check that each call writes or reads
 * exactly up to the end, and turn a failed load into the engine error code through
 * EngineErrorCode. Tests check byte-identical round trips, read header fields at fixed offsets
 * with At, and damage single bytes to see which error code each damage gives. Several tests change
 * process-wide limits or version settings and restore the defaults before they end, so later tests
 * rely on that restore.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "classlib/Streams.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraStreams.h"
#include "engine/storage/QuandraTableStream.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/engine/storage/StreamFixture.h"
#include "tests/engine/storage/StreamTable.h"
#include "tests/support/TempDir.h"

namespace {

using FT = TQuandraFieldType;
using Alg = TQuandraCompressionAlgorithm;

// Copies the stream's whole contents from its start, whatever the current position.
std::string Bytes(TQuandraMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// A fresh stream ends with Position equal to Size only if the writer left its position at the end,
// so the check catches a save that stops short of the end.
std::string Save(StreamTable& t, Alg algorithm = Alg::None, int32_t value = 0, uint8_t mode = 1) {
  TQuandraMemoryStream s;
  SaveTableStream(s, t, algorithm, value, mode);
  EXPECT_EQ(s.Position(), s.Size());
  return Bytes(s);
}

// Loads a whole stream; the table stream must take all of it.
void Load(const std::string& bytes, StreamTable& t,
          const TQuandraTableStreamVersions& versions = kQuandraCatalogueTableStreams, bool whole = true) {
  TQuandraMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // WriteBuffer leaves the position at the end, so the load must first seek back to the start.
  s.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
  LoadTableStream(s, t, versions);
  // The corruption sweep passes false: damaged bytes may leave a readable table followed by
  // leftover bytes.
  if (whole) {
    EXPECT_EQ(s.Position(), s.Size());
  }
}

// Each call loads into its own fresh, unnamed table, and the result compares to 0 when the load
// succeeds.
int32_t LoadError(const std::string& bytes,
                  const TQuandraTableStreamVersions& versions = kQuandraCatalogueTableStreams) {
  return EngineErrorCode([&] {
    StreamTable t("");
    Load(bytes, t, versions);
  });
}

// memcpy avoids unaligned reads and takes the host byte order, which the little-endian helpers in
// the damage tests match.
template <class T>
T At(const std::string& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof(T));
  return v;
}

// ---------------------------------------------------------------------------

TEST(TableStream, FixtureLoadsWithRowsAndRecordIDsAndSavesBackIdentically) {
  const std::string fixture = FixtureStream();
  // The table starts as "OTHER" so the check below shows that the name comes from the stream.
  StreamTable t("OTHER");
  Load(fixture, t);

  EXPECT_EQ(t.StreamTableName(), "T1");
  EXPECT_EQ(t.ObjectIDs, 7);
  ASSERT_EQ(t.Fields().GetCount(), 4);
  EXPECT_EQ(t.Fields().GetItem(2).Name(), "PIC");
  EXPECT_EQ(t.Sequences().GetCount(), 1);
  EXPECT_EQ(t.Sequences().GetItem(0).CurrentValue(), 3);
  EXPECT_EQ(t.Constraints().GetCount(), 1);
  EXPECT_EQ(t.Records()->GetRecordCount(), 3);
  EXPECT_EQ(t.BlobCount(), 2);

  // Rows pairs each live slot number with its record, so slot 1, which is deleted in the fixture,
  // is skipped: 0, 2, 3.
  auto rows = t.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first, 0);
  EXPECT_EQ(rows[1].first, 2);
  EXPECT_EQ(rows[2].first, 3);
  EXPECT_EQ(t.Value<int32_t>(rows[0].second, 0), 1);
  EXPECT_EQ(t.Text(rows[0].second, 1), "ab");
  EXPECT_EQ(t.Blob(rows[0].second, 2), "HELLO");
  EXPECT_EQ(t.Value<int32_t>(rows[0].second, 3), 1);
  EXPECT_EQ(t.Value<int32_t>(rows[1].second, 0), 3);
  EXPECT_EQ(t.Text(rows[1].second, 1), std::nullopt);
  EXPECT_EQ(t.Blob(rows[1].second, 2), std::nullopt);
  EXPECT_EQ(t.Text(rows[2].second, 1), "cdefg");
  EXPECT_EQ(t.Blob(rows[2].second, 2), "XYZ");
  EXPECT_EQ(t.Value<int32_t>(rows[2].second, 3), 3);
  // The deleted slot stays deleted: a later insert does not fill it.
  EXPECT_TRUE(t.Records()->IsSlotDeleted(1));

  // Byte-identical output means the loader keeps the deleted slot, the object-ID value and every
  // definition exactly as read.
  EXPECT_EQ(Save(t), fixture);
}

// An engine memory stream is read in place, any other source through a
// staged copy: both read the same rows, stop at the same position and refuse
// the same damage, also behind a prefix.
TEST(TableStream, InPlaceAndStagedSourcesReadAlike) {
  StreamTable t;
  Load(FixtureStream(), t);
  // Seven bytes, so any position that counts from the start of the whole stream is off by 7 if the
  // table stream is read anywhere else.
  const std::string prefix = "0123456";
  // Uncompressed BLOB positions count from the start of the whole stream.
  TQuandraMemoryStream saved;
  saved.WriteBuffer(prefix.data(), static_cast<int32_t>(prefix.size()));
  SaveTableStream(saved, t, Alg::None, 0, 1);
  // Only the table stream's own bytes are kept; each case puts them back after the same 7-byte
  // prefix, where their positions hold.
  const std::string plain = Bytes(saved).substr(prefix.size());
  // The compressed form is saved alone because its positions count from its body, not from the
  // outer stream.
  const std::string packed = Save(t, Alg::Zlib, 0, 1);
  struct Case {
    std::string bytes;
    bool loads;
  };
  // Both truncated cases must fail: the compressed one loses its last 9 bytes and the plain one is
  // cut in half.
  const Case cases[] = {{plain, true},
                        {packed, true},
                        {packed.substr(0, packed.size() - 9), false},
                        {plain.substr(0, plain.size() / 2), false}};
  for (const Case& c : cases) {
    // The trailing "tail" checks that the loader stops at the end of the table stream instead of
    // reading to the end of the source.
    const std::string whole = prefix + c.bytes + "tail";
    // Returns the error, the end position (or -1 on failure) and the BLOB of column 2 for each
    // row, with "-" standing for NULL, so the two sources can be compared as one tuple.
    auto load = [&](classlib::TStream& source) {
      source.Seek(int64_t(prefix.size()), classlib::TSeekOrigin::soBeginning);
      StreamTable back("");
      const int32_t error = EngineErrorCode([&] { LoadTableStream(source, back, kQuandraCatalogueTableStreams); });
      std::string rows;
      if (error == 0)
        for (const auto& row : back.Rows()) rows += back.Blob(row.second, 2).value_or("-") + ";";
      return std::make_tuple(error, error == 0 ? source.Position() : int64_t(-1), rows);
    };
    TQuandraMemoryStream inPlace;
    inPlace.WriteBuffer(whole.data(), static_cast<int32_t>(whole.size()));
    // A string stream is not an engine memory stream, so it goes through the staged copy path.
    classlib::TStringStream staged(whole);
    const auto a = load(inPlace);
    const auto b = load(staged);
    EXPECT_EQ(std::get<0>(a) == 0, c.loads) << std::get<0>(a);
    // The whole tuple must match, so on damage both paths must also give the same error code.
    EXPECT_EQ(a, b);
    if (c.loads) {
      EXPECT_EQ(std::get<1>(a), int64_t(prefix.size() + c.bytes.size()));
      EXPECT_EQ(std::get<2>(a), "HELLO;-;XYZ;");
    }
  }
}

TEST(TableStream, HeaderFields) {
  StreamTable t;
  t.AddField("ID", FT::Integer);
  t.Layout();
  auto row = t.NewRow();
  t.SetValue<int32_t>(row, 0, 5);
  t.Insert(row);
  // This value is written as the int64 at offset 45, right after the two-byte name.
  t.ObjectIDs = 41;

  // Uncompressed, the caller's value 1234 is stored as the int32 at offset 36.
  const std::string plain = Save(t, Alg::None, 1234, 0);
  EXPECT_EQ(plain.substr(0, 4), "ACS1");
  EXPECT_EQ(At<double>(plain, 4), 3.1);
  // Offset 12 holds the record count; offsets 20 and 28 stay zero when nothing is compressed.
  EXPECT_EQ(At<int64_t>(plain, 12), 1);
  EXPECT_EQ(At<int64_t>(plain, 20), 0);
  EXPECT_EQ(At<int64_t>(plain, 28), 0);
  EXPECT_EQ(At<int32_t>(plain, 36), 1234);
  EXPECT_EQ(plain[40], 0);
  EXPECT_EQ(plain[41], 1);  // mode 0 is written as 1
  // The name length is the single byte at 42 and the default name "T1" follows it, so the body
  // starts at 43 + 2 + 8 = 53.
  EXPECT_EQ(plain[42], 2);
  EXPECT_EQ(plain.substr(43, 2), "T1");
  EXPECT_EQ(At<int64_t>(plain, 45), 41);

  // With compression the algorithm byte is 1 and the mode is kept as given (6).
  const std::string packed = Save(t, Alg::Zlib, 1234, 6);
  const std::string body = plain.substr(53);
  EXPECT_EQ(packed[40], 1);
  EXPECT_EQ(packed[41], 6);
  // Offset 20 holds the uncompressed body size, and offset 36 holds the compressed size instead of
  // the caller's value.
  EXPECT_EQ(At<int64_t>(packed, 20), static_cast<int64_t>(body.size()));
  EXPECT_EQ(At<int32_t>(packed, 36), static_cast<int32_t>(packed.size() - 53));
  std::vector<uint8_t> raw;
  int32_t size = static_cast<int32_t>(body.size());
  // Decompressing the packed body must give exactly the plain body, so the body content does not
  // depend on the algorithm.
  ASSERT_TRUE(DecompressBuffer(Alg::Zlib, packed.data() + 53, At<int32_t>(packed, 36), size, raw));
  EXPECT_EQ(std::string(raw.begin(), raw.end()), body);

  // A name the header cannot hold is refused before anything is written.
  StreamTable unnamed("");
  unnamed.AddField("ID", FT::Integer);
  unnamed.Layout();
  TQuandraMemoryStream s;
  // An empty name and a 256-character name, one more than a single length byte can count, give the
  // same code.
  EXPECT_EQ(EngineErrorCode([&] { SaveTableStream(s, unnamed, Alg::None, 0, 1); }), 10157);
  StreamTable longName(std::string(256, 'N'));
  longName.AddField("ID", FT::Integer);
  longName.Layout();
  EXPECT_EQ(EngineErrorCode([&] { SaveTableStream(s, longName, Alg::None, 0, 1); }), 10157);
}

// Every column type, NULL and with a value, through every body form.
TEST(TableStream, EveryColumnTypeRoundTrips) {
  StreamTable t("ALLTYPES", 2);
  // One column of each field type in QuandraFieldTypeDescs; string and byte types get size 12, and
  // every other type gets 0.
  for (const auto& desc : QuandraFieldTypeDescs) {
    int32_t size = IsStringFieldType(desc.Code) || IsBytesFieldType(desc.Code) ? 12 : 0;
    TQuandraFieldDef& def = t.AddField(desc.Name, desc.Code, size);
    // Every auto-increment column gets its own sequence starting at 100; the check below expects 8
    // of them.
    if (IsAutoIncFieldType(desc.Code)) t.AddSequence(def).SetCurrentValue(100);
    // Memo and Graphic columns get non-default BLOB settings, so the round trip also carries
    // compression, mode and block size.
    if (desc.Code == FT::Memo) def.SetCompressionAlgorithm(Alg::Zlib);
    if (desc.Code == FT::Graphic) {
      def.SetCompressionAlgorithm(Alg::Bzip);
      def.SetCompressionMode(9);
      def.SetBlobBlockSize(1000);
    }
    // The default value is checked after loading at field index 6.
    if (desc.Code == FT::Integer) def.DefaultValue().SetAsInteger(42);
  }
  t.Layout();
  const int32_t n = t.Fields().GetCount();
  ASSERT_EQ(n, 35);

  std::string big;
  // 5000 bytes in a repeating pattern, long enough to cover more than one BLOB block of the
  // Graphic column.
  for (int i = 0; i < 5000; ++i) big += static_cast<char>('a' + (i * 7) % 26);
  auto full = [&] {
    auto row = t.NewRow();
    for (int32_t i = 0; i < n; ++i) {
      const TQuandraFieldDef& def = t.Fields().GetItem(i);
      if (IsBLOBFieldType(def.FieldType())) {
        // Odd-numbered BLOB columns get the long value; even ones get a 7-byte value with embedded
        // NULs, so its length is given explicitly.
        t.SetBlob(row, i, i % 2 ? big : std::string("\0\1\2blob", 7));
      } else if (IsStringFieldType(def.FieldType())) {
        if (IsWideFieldType(def.FieldType())) {
          const char16_t text[] = u"w\u00e9de";
          t.Set(row, i, text);
        } else {
          t.SetText(row, i, "text" + std::to_string(i));
        }
      } else {
        // Each byte of a fixed-size column gets i * 31 + b + 1, so every column and every byte
        // holds a different value.
        std::vector<uint8_t> bytes(static_cast<size_t>(def.DataSize()));
        for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<uint8_t>(i * 31 + b + 1);
        t.Set(row, i, bytes.data(), static_cast<int32_t>(bytes.size()));
      }
    }
    return row;
  };
  // Slot 0 full, slot 1 all NULL, slot 2 full; after slot 0 is deleted the next insert takes slot
  // 3.
  t.Insert(full());
  t.Insert(t.NewRow());  // all NULL
  t.Insert(full());
  t.Delete(0);
  t.Insert(full());  // slot 3; slot 0 stays free

  for (Alg algorithm : {Alg::None, Alg::Zlib, Alg::Bzip, Alg::Ppm}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    // Mode 5 is used for every algorithm, including None.
    const std::string saved = Save(t, algorithm, 0, 5);
    StreamTable back("");
    Load(saved, back);
    EXPECT_EQ(back.StreamTableName(), "ALLTYPES");
    ASSERT_EQ(back.Fields().GetCount(), n);
    EXPECT_EQ(back.Fields().GetItem(6).DefaultValue().GetAsInteger(), 42);
    // The last column had no algorithm set and must read back as None.
    EXPECT_EQ(back.Fields().GetItem(34).CompressionAlgorithm(), Alg::None);
    EXPECT_EQ(back.Sequences().GetCount(), 8);

    auto before = t.Rows();
    auto after = back.Rows();
    ASSERT_EQ(after.size(), before.size());
    for (size_t r = 0; r < before.size(); ++r) {
      EXPECT_EQ(after[r].first, before[r].first);
      for (int32_t i = 0; i < n; ++i) {
        const TQuandraFieldDef& def = t.Fields().GetItem(i);
        if (IsBLOBFieldType(def.FieldType())) {
          EXPECT_EQ(back.Blob(after[r].second, i), t.Blob(before[r].second, i)) << def.Name();
        } else {
          // NULL columns are also compared byte for byte, so the save must keep the bytes under a
          // NULL flag as well.
          const auto* a = before[r].second.data() + def.DataOffset();
          const auto* b = after[r].second.data() + def.DataOffset();
          EXPECT_EQ(IsRecordFieldNull(after[r].second.data(), i), IsRecordFieldNull(before[r].second.data(), i));
          EXPECT_EQ(std::memcmp(a, b, static_cast<size_t>(def.DataSize())), 0) << def.Name();
        }
      }
    }
    // Saving the reloaded table with the same settings must reproduce the same bytes for every
    // algorithm.
    EXPECT_EQ(Save(back, algorithm, 0, 5), saved);
  }
}

TEST(TableStream, EmptyTableWritesNoRecordSection) {
  StreamTable t;
  t.AddField("ID", FT::Integer);
  t.Layout();
  const std::string empty = Save(t);

  auto row = t.NewRow();
  t.Insert(row);
  const std::string one = Save(t);
  // The record section (13 bytes for up to 8 slots... here the grow step) and one record of 5 bytes.
  EXPECT_GT(one.size(), empty.size());

  StreamTable back("");
  Load(empty, back);
  // Even without records, the loader creates a record store, but gives it no capacity.
  ASSERT_NE(back.Records(), nullptr);
  EXPECT_EQ(back.Records()->GetRecordCount(), 0);
  EXPECT_EQ(back.Records()->Capacity(), 0);
  EXPECT_EQ(Save(back), empty);

  // Emptied by deletes: the same stream as never filled.
  t.Delete(0);
  // Once its only row is deleted, the table saves the same bytes as a table that never had rows,
  // so no deleted slots are kept then.
  EXPECT_EQ(Save(t), empty);
}

TEST(TableStream, SlotsSurviveDeletesAndReloads) {
  StreamTable t("T", 3);
  t.AddField("ID", FT::Integer);
  t.Layout();
  for (int32_t i = 0; i < 10; ++i) {
    auto row = t.NewRow();
    t.SetValue(row, 0, i);
    t.Insert(row);
  }
  // Deleted slots 0, 4, 5 and 9 include the first and the last, so gaps at both ends must survive.
  for (int32_t slot : {0, 4, 5, 9}) ASSERT_TRUE(t.Delete(slot));

  StreamTable back("");
  Load(Save(t), back);
  std::vector<int32_t> slots, ids;
  for (auto& [slot, row] : back.Rows()) {
    slots.push_back(slot);
    ids.push_back(*back.Value<int32_t>(row, 0));
  }
  EXPECT_EQ(slots, (std::vector<int32_t>{1, 2, 3, 6, 7, 8}));
  // Each ID was inserted into the slot of the same number, so matching lists show every row kept
  // its slot.
  EXPECT_EQ(ids, slots);
}

TEST(TableStream, SharedSequenceIsCountedOnce) {
  StreamTable t;
  TQuandraFieldDef& a = t.AddField("A", FT::AutoIncInteger);
  TQuandraFieldDef& b = t.AddField("B", FT::AutoIncLargeInt);
  t.AddSequence(a);
  // B uses A's sequence, so three auto-increment columns need only two sequence definitions.
  b.SetSequenceID(a.SequenceID());
  t.AddField("C", FT::AutoInc);
  t.AddSequence(t.Fields().GetItem(2));
  t.Layout();

  const std::string saved = Save(t);
  // The int32 at the start of the body (offset 53) counts sequence definitions.
  EXPECT_EQ(At<int32_t>(saved, 53), 2);
  StreamTable back("");
  Load(saved, back);
  EXPECT_EQ(back.Sequences().GetCount(), 2);
  EXPECT_EQ(Save(back), saved);

  // A column whose sequence is missing cannot be loaded, nor saved.
  std::string missing = FixtureStream();
  // The fixture's count of 1 becomes 0 while its column still refers to the sequence.
  missing[53] = 0;  // no sequence definitions; the column still names #5
  const std::string seq = "\x0f$S_Autoinc$T1$N";
  // Removes the only sequence definition, which starts after the 4-byte count at 57, so the rest
  // of the stream stays well formed.
  missing.erase(57, seq.size() + 4 + 1 + 32 + 1);
  EXPECT_EQ(LoadError(missing), 10218);
  // Removing C's sequence leaves C referring to nothing, so the save fails too.
  t.Sequences().Delete(1);
  TQuandraMemoryStream s;
  EXPECT_EQ(EngineErrorCode([&] { SaveTableStream(s, t, Alg::None, 0, 1); }), 30013);
}

TEST(TableStream, IndexDefinitionsAndPagesRoundTrip) {
  StreamTable t;
  t.AddField("ID", FT::Integer);
  TQuandraIndexDef& index = t.Indexes().Add();
  index.SetName("PK");
  index.SetObjectID(9);
  index.SetPrimary(true);
  index.SetUnique(true);
  index.AddColumn("ID");
  // A temporary index is not written; only "PK" reads back.
  TQuandraIndexDef& temporary = t.Indexes().Add();
  temporary.SetName("TMP");
  temporary.AddColumn("ID");
  temporary.SetTemporary(true);
  TQuandraPage* page = t.Pages().AddPage(0);
  std::memcpy(page->Buffer, "root page", 9);
  index.SetRootPage(page->PageNo);
  t.Pages().ReleasePage(page);
  // The page is released and committed so that it counts as stored and is written with the table.
  t.Pages().CommitSessionPages(0);
  t.Layout();

  const std::string saved = Save(t, Alg::Bzip, 0, 9);
  StreamTable back("");
  Load(saved, back);
  ASSERT_EQ(back.Indexes().GetCount(), 1);
  EXPECT_EQ(back.Indexes().GetItem(0).Name(), "PK");
  // The root page number of "PK" and the page contents both survive the round trip.
  EXPECT_EQ(back.Indexes().GetItem(0).RootPage(), 0);
  EXPECT_TRUE(back.Pages().IsAllocated(0));
  EXPECT_EQ(std::memcmp(back.Pages().StoredBuffer(0), "root page", 9), 0);
  EXPECT_EQ(Save(back, Alg::Bzip, 0, 9), saved);
}

// Without compression the BLOB positions are those of the destination, so a
// table stream inside a larger stream reads back only at the same place.
TEST(TableStream, UncompressedBlobPositionsInsideALargerStream) {
  StreamTable t;
  Load(FixtureStream(), t);
  TQuandraMemoryStream outer;
  outer.WriteBuffer("0123456789", 10);
  SaveTableStream(outer, t, Alg::None, 0, 1);
  const int64_t end = outer.Position();
  outer.WriteBuffer("tail", 4);
  const std::string bytes = Bytes(outer);
  // The same bytes without the 10-byte prefix; their stored BLOB positions still count that
  // prefix.
  const std::string alone = bytes.substr(10, static_cast<size_t>(end - 10));
  // The first payload follows the first record.
  const size_t firstPayload = FixtureStream().find("HELLO") - 20;
  // The first record's 23 bytes end where the first payload starts, and the int64 at 11 bytes into
  // that record holds the payload position, shifted by the 10-byte prefix.
  EXPECT_EQ(At<int64_t>(alone, firstPayload - 23 + 11), int64_t(firstPayload) + 10);

  outer.Seek(int64_t(10), classlib::TSeekOrigin::soBeginning);
  StreamTable back("");
  LoadTableStream(outer, back, kQuandraCatalogueTableStreams);
  // Reading from offset 10 ends exactly where the save ended, leaving "tail" unread.
  EXPECT_EQ(outer.Position(), end);
  EXPECT_EQ(back.Blob(back.Rows()[2].second, 2), "XYZ");

  // At position 0 the stored positions are 10 bytes off, which gives the same code as a misplaced
  // first payload.
  EXPECT_EQ(LoadError(alone), 10202);

  // Compressed, the positions are those of the body and hold anywhere.
  TQuandraMemoryStream packed;
  packed.WriteBuffer("01234", 5);
  SaveTableStream(packed, t, Alg::Zlib, 0, 1);
  StreamTable fromPacked("");
  // Dropping the 5-byte prefix does not matter because compressed positions count from the body.
  Load(Bytes(packed).substr(5), fromPacked);
  EXPECT_EQ(fromPacked.Blob(fromPacked.Rows()[0].second, 2), "HELLO");
}

TEST(TableStream, VersionAcceptance) {
  struct Case {
    double version;
    TQuandraTableStreamVersions engine;
    int32_t code;
  };
  const auto catalogue = kQuandraCatalogueTableStreams;
  const auto server = kQuandraPictureServerTableStreams;
  const double inf = std::numeric_limits<double>::infinity();
  // FixtureStream(version) writes that double into the header. The catalogue setting accepts 3.1
  // up to 3.1001 and the server setting accepts 3.3 but not 3.3002. Too-new versions, NaN and +inf
  // share one code; 1.0, 0.0 and -inf share another.
  const Case cases[] = {
      {3.1, catalogue, 0},        {3.1, server, 0},          {3.3, catalogue, 10162},  {3.3, server, 0},
      {3.1001, catalogue, 0},     {3.1002, catalogue, 10162}, {3.3002, server, 10162}, {1.020001, catalogue, 0},
      {1.02, catalogue, 10455},   {1.01, catalogue, 10454},  {1.0, server, 10443},     {0.0, catalogue, 10443},
      {std::nan(""), server, 10162}, {inf, server, 10162},   {-inf, catalogue, 10443},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(LoadError(FixtureStream(c.version), c.engine), c.code);
  }

  std::string unsigned_ = FixtureStream();
  // Changes only the fourth byte of the "ACS1" tag, which gets its own code.
  unsigned_[3] = '2';
  EXPECT_EQ(LoadError(unsigned_), 10161);
  try {
    StreamTable t("");
    Load(FixtureStream(3.3), t);
    FAIL();
  } catch (const EQuandraException& e) {
    // The error message must name the rejected version.
    EXPECT_NE(std::string(e.what()).find("Invalid version number = 3.3"), std::string::npos) << e.what();
  }
}

TEST(TableStream, VersionSettingOfTheBuild) {
  StreamTable t;
  Load(FixtureStream(), t);
  EXPECT_EQ(QuandraTableStreamVersions().Written, 3.1);
  // The build setting decides the version written by the save and accepted by the load below.
  SetQuandraTableStreamVersions(kQuandraPictureServerTableStreams);
  const std::string server = Save(t);
  StreamTable back("");
  const int32_t serverReads = EngineErrorCode([&] {
    TQuandraMemoryStream s;
    s.WriteBuffer(server.data(), static_cast<int32_t>(server.size()));
    s.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
    LoadTableStream(s, back);
  });
  // Restored before the checks, so the server setting cannot outlive this test.
  SetQuandraTableStreamVersions(kQuandraCatalogueTableStreams);
  // Saved under the server setting, the stream carries 3.3, which the catalogue setting then
  // refuses.
  EXPECT_EQ(At<double>(server, 4), 3.3);
  EXPECT_EQ(serverReads, 0);
  EXPECT_EQ(LoadError(server), 10162);

  // The setter refuses every one of these pairs, and the check after the loop shows the current
  // setting was left as it was.
  for (TQuandraTableStreamVersions bad : {TQuandraTableStreamVersions{3.3, 3.1001}, {3.4, 3.4001}, {1.0, 3.1001},
                                          {std::nan(""), 3.3001}})
    EXPECT_EQ(EngineErrorCode([&] { SetQuandraTableStreamVersions(bad); }), 10162);
  EXPECT_EQ(QuandraTableStreamVersions().Written, 3.1);
}

TEST(TableStream, DamagedHeadersAndSections) {
  const std::string good = FixtureStream();
  const size_t body = 53;
  // FixtureLayout::kName is the offset of the name text within a record, so this finds the first
  // record's start.
  const size_t records = good.find("ab") - FixtureLayout::kName;  // the first record
  struct Case {
    const char* what;
    size_t offset;
    std::string bytes;
    int32_t code;
  };
  auto le64 = [](int64_t v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
  };
  auto le32 = [](int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
  };
  // The record count at 12 must fit 32 bits and equal the number of live slots: 4 and 2 both fail
  // for the fixture's 3 rows.
  const Case cases[] = {
      {"negative record count", 12, le64(-1), 10160},
      {"record count beyond 32 bits", 12, le64(int64_t(1) << 32), 10160},
      {"more records than stored", 12, le64(4), 10201},
      {"fewer records than live slots", 12, le64(2), 10201},
      {"unknown algorithm", 40, "\x04", 10160},
      {"empty table name", 42, std::string(1, '\0'), 10163},
      {"object ID value beyond the sequence", 45, le64(int64_t(1) << 32), 10417},
      {"sequence count beyond the stream", body, le32(1000000), 10218},
      {"negative sequence count", body, le32(-1), 10218},
      {"first payload misplaced", records + 11, le64(5), 10202},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    bad.replace(c.offset, c.bytes.size(), c.bytes);
    EXPECT_EQ(LoadError(bad), c.code);
  }

  // A compressed body whose sizes disagree with the header.
  StreamTable t;
  Load(good, t);
  const std::string packed = Save(t, Alg::Zlib, 0, 1);
  std::string bad = packed;
  // A raw size one too big gives one code, a raw size of 0 gives the same code as going past the
  // decompression limit, and a wrong compressed size gives a third.
  bad.replace(20, 8, le64(At<int64_t>(packed, 20) + 1));
  EXPECT_EQ(LoadError(bad), 10435);
  bad = packed;
  bad.replace(20, 8, le64(0));
  EXPECT_EQ(LoadError(bad), 10431);
  bad = packed;
  bad.replace(36, 4, le32(At<int32_t>(packed, 36) + 1));
  EXPECT_EQ(LoadError(bad), 10429);
  bad = packed;
  // Changing a byte inside the compressed data must fail, but the code is left open.
  bad[60] = static_cast<char>(bad[60] ^ 0x55);
  EXPECT_NE(LoadError(bad), 0);
}

// The slots a stream announces are checked against the limit before any is reserved.
TEST(TableStream, RecordSlotLimit) {
  const std::string fixture = FixtureStream();  // 4 slots of 23 bytes
  // The fixture's 4 slots of 23 bytes need 92 bytes: a limit of 91 refuses the stream and 92 takes
  // it, so the limit is inclusive.
  SetQuandraTableStreamSlotLimit(4 * 23 - 1);
  const int32_t refused = LoadError(fixture);
  // Every result is collected first and the default restored before any check, so a failed check
  // cannot leave the limit lowered.
  SetQuandraTableStreamSlotLimit(4 * 23);
  const int32_t taken = LoadError(fixture);
  SetQuandraTableStreamSlotLimit(kQuandraTableStreamMaxSlotBytes);
  EXPECT_EQ(refused, 10449);
  EXPECT_EQ(taken, 0);
}

// A record layout too large for the limits is refused even when the table
// has no records: opening the table would make buffers of that size.
TEST(TableStream, RecordLayoutIsCheckedWithoutRecords) {
  StreamTable t("ImageTable");
  t.AddField("imagedate", FT::Varchar, 80);
  // One column alone is 1073741822 bytes, so the record layout exceeds it even though no row is
  // ever stored.
  t.AddField("imagetitle", FT::Varchar, 1073741822);
  t.Layout();
  const std::string empty = Save(t);
  ASSERT_LT(empty.size(), 400u);
  const int64_t record = t.Fields().DataLayoutSize();
  ASSERT_GT(record, 1073741822);

  struct Case {
    const char* what;
    int64_t slots, records;
    int32_t code;
  };
  // Both limits are inclusive: one byte below the record size in either limit refuses the stream,
  // and exactly the size passes.
  const Case cases[] = {
      {"within both limits", kQuandraTableStreamMaxSlotBytes, kQuandraTableStreamMaxRecordBytes, 0},
      {"one slot past the slot limit", record - 1, kQuandraTableStreamMaxRecordBytes, 10449},
      {"past the record limit", kQuandraTableStreamMaxSlotBytes, record - 1, 10449},
      {"exactly at both", record, record, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetQuandraTableStreamSlotLimit(c.slots);
    SetQuandraTableStreamRecordLimit(c.records);
    EXPECT_EQ(LoadError(empty), c.code);
  }
  // Restores both defaults for the tests that follow.
  SetQuandraTableStreamSlotLimit(kQuandraTableStreamMaxSlotBytes);
  SetQuandraTableStreamRecordLimit(kQuandraTableStreamMaxRecordBytes);
}

// A compressed body announcing more than the decompression limit is refused
// before anything is decoded; within it, the body loads.
TEST(TableStream, CompressedBodyWithinTheDecompressionLimit) {
  StreamTable t;
  Load(FixtureStream(), t);
  for (Alg alg : {Alg::Zlib, Alg::Bzip, Alg::Ppm}) {
    SCOPED_TRACE(int(alg));
    const std::string packed = Save(t, alg, 0, 1);
    // The raw body size announced at offset 20 is the exact amount the limit is compared against.
    const int64_t raw = At<int64_t>(packed, 20);
    SetQuandraDecompressLimit(raw - 1);
    // One byte below the announced size is refused; exactly the size is allowed.
    EXPECT_EQ(LoadError(packed), 10431);
    SetQuandraDecompressLimit(raw);
    EXPECT_EQ(LoadError(packed), 0);
    SetQuandraDecompressLimit(kQuandraMaxDecompressedBytes);
    // The largest size a header can announce: decoding finds the real size
    // without first making room for the announced one.
    std::string bad = packed;
    bad.replace(20, 8, std::string("\xFF\xFF\xFF\x7F\0\0\0\0", 8));
    // The loader reports the same code as for a size that disagrees with the header.
    EXPECT_EQ(LoadError(bad), 10435);
  }
}

// Loading happens into a fresh table; the database's object-ID sequence moves
// only when the whole stream was read.
TEST(TableStream, FailedLoadRaisesNoObjectIDs) {
  std::string bad = FixtureStream();
  // Dropping the last byte gives a stream that looks whole up to its end.
  bad.resize(bad.size() - 1);
  StreamTable t("");
  t.ObjectIDs = 3;
  EXPECT_EQ(EngineErrorCode([&] { Load(bad, t); }), 10204);
  // The fixture carries 7, but a failed load leaves the target table's counter at 3.
  EXPECT_EQ(t.ObjectIDs, 3);
}

// Every byte flipped and every truncation: the engine's error or a table that
// can be saved again, never anything else.
TEST(TableStream, CorruptionSweep) {
  StreamTable source;
  Load(FixtureStream(), source);
  for (Alg algorithm : {Alg::None, Alg::Zlib}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    const std::string good = Save(source, algorithm, 0, 1);
    // Returns false when the load throws the engine's exception. After a load that succeeds, every
    // BLOB is read and the table is saved again. Engine exceptions there are tolerated, but any
    // other exception escapes and fails the test.
    auto attempt = [](const std::string& bytes) {
      StreamTable t("");
      try {
        // Damage may leave bytes behind a table that reads well.
        Load(bytes, t, kQuandraCatalogueTableStreams, false);
      } catch (const EQuandraException&) {
        return false;
      }
      // What loads is a whole table: every row and BLOB reads, and it saves.
      for (auto& [slot, row] : t.Rows())
        for (int32_t i = 0; i < t.Fields().GetCount(); ++i)
          if (IsBLOBDataType(t.Fields().GetItem(i).DataType())) {
            try {
              t.Blob(row, i);
            } catch (const EQuandraException&) {
            }
          }
      TQuandraMemoryStream out;
      try {
        SaveTableStream(out, t, TQuandraCompressionAlgorithm::None, 0, 1);
      } catch (const EQuandraException&) {
      }
      return true;
    };
    // Every shorter prefix of a good stream, down to zero bytes, must be refused.
    for (size_t length = 0; length < good.size(); ++length) EXPECT_FALSE(attempt(good.substr(0, length))) << length;
    for (size_t i = 0; i < good.size(); ++i) {
      // Flipped bytes may load or not; the test only requires that nothing but an engine exception
      // comes out.
      for (uint8_t mask : {0xFF, 0x01}) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ mask);
        attempt(bad);
      }
    }
  }
}

// A stream that takes no more than a given number of bytes.
class ShortStream : public TQuandraMemoryStream {
 public:
  // The limit is an absolute position: writes past it store nothing.
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int32_t Write(const void* buffer, int32_t count) override {
    // Room is clamped at zero, so a write starting past the limit stores no bytes and returns 0
    // instead of a negative count.
    const int64_t room = std::max<int64_t>(limit_ - Position(), 0);
    return TQuandraMemoryStream::Write(buffer, static_cast<int32_t>(std::min<int64_t>(count, room)));
  }

 private:
  int64_t limit_;
};

// A save that fails on the way still leaves the header at the start.
TEST(TableStream, FailedSaveRewritesTheHeader) {
  StreamTable t;
  Load(FixtureStream(), t);
  const std::string good = Save(t);
  for (Alg algorithm : {Alg::None, Alg::Zlib}) {
    // 100 bytes hold the 53-byte header and only part of the body, so both algorithms fail partway
    // through.
    ShortStream s(100);
    EXPECT_NE(EngineErrorCode([&] { SaveTableStream(s, t, algorithm, 0, 1); }), 0);
    const std::string written = Bytes(s);
    ASSERT_GE(written.size(), 53u);
    // The tag and version, and the record count of 3, must be present in the header even though
    // the save failed.
    EXPECT_EQ(written.substr(0, 12), good.substr(0, 12));
    EXPECT_EQ(At<int64_t>(written, 12), 3);
  }
}

// Records and payloads that straddle the loader's read-ahead, and a payload
// larger than it, read back whole; a stream cut anywhere there is refused.
TEST(TableStream, RowsAcrossTheReadAheadRoundTrip) {
  StreamTable t("BIG");
  t.AddField("N", FT::Integer);
  t.AddField("A", FT::BLOB);
  t.AddField("B", FT::BLOB);
  t.Layout();
  std::vector<std::string> values;
  for (int32_t i = 0; i < 400; ++i) {
    // Sizes range from 1000 to 9999 bytes through (i * 977) % 9000, and the byte pattern depends
    // on both row and position.
    std::string a(static_cast<size_t>(1000 + (i * 977) % 9000), '\0');
    for (size_t j = 0; j < a.size(); ++j) a[j] = static_cast<char>((i * 31 + j * 7) & 0xFF);
    // Row 150 grows by 3 << 19 bytes, making one payload larger than any read-ahead of the loader.
    if (i == 150) a.append(size_t(3) << 19, 'x');  // 1.5 MiB
    auto row = t.NewRow();
    t.SetValue<int32_t>(row, 0, i);
    t.SetBlob(row, 1, a);
    // Every third row also gets a 777-byte second BLOB; the others leave it NULL.
    if (i % 3 == 0) t.SetBlob(row, 2, a.substr(0, 777));
    t.Insert(row);
    values.push_back(a);
  }
  const std::string saved = Save(t);
  ASSERT_GT(saved.size(), size_t(3) << 20);

  testsupport::TempDir dir;
  const std::string file = (dir / "big.dat").string();
  // The same table is written to a file so the file stream source is tested as well.
  SaveTableStreamFile(file, [&](classlib::TStream& s) { SaveTableStream(s, t, Alg::None, 0, 1); });
  for (bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile);
    StreamTable back("");
    if (fromFile) {
      TQuandraFileStream in(file, TQuandraFileStream::fmOpenRead);
      LoadTableStream(in, back);
      EXPECT_EQ(in.Position(), in.Size());
    } else {
      Load(saved, back);
    }
    const auto rows = back.Rows();
    ASSERT_EQ(rows.size(), values.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(back.Value<int32_t>(rows[r].second, 0), static_cast<int32_t>(r));
      EXPECT_EQ(back.Blob(rows[r].second, 1), values[r]);
      EXPECT_EQ(back.Blob(rows[r].second, 2),
                r % 3 == 0 ? std::optional<std::string>(values[r].substr(0, 777)) : std::nullopt);
    }
    // Both sources must reproduce the original bytes when saved again.
    EXPECT_EQ(Save(back), saved);
  }
  // Cuts near the 1 MiB and 2 MiB marks and one byte short of the end all fail.
  for (size_t cut : {size_t(1) << 20, (size_t(1) << 20) + 13, (size_t(2) << 20) + 5, saved.size() - 1})
    EXPECT_NE(LoadError(saved.substr(0, cut)), 0) << cut;
}

// A file read a row at a time gives each live row's text and whole BLOB
// (deleted slots skipped, values across many BLOB blocks); forms whose BLOB
// positions or definitions it does not serve are left to the whole load.
TEST(TableStream, RowsReadOneAtATime) {
  StreamTable t("Pictures", 4);
  t.AddField("kind", FT::Varchar, 20);
  t.AddField("data", FT::BLOB);
  t.Layout();
  const std::vector<std::pair<std::string, std::string>> values = {
      {"a", std::string(300000, 'x') + "end"}, {"gone", "y"}, {"", ""}, {"c", "short"}};
  for (const auto& [kind, data] : values) {
    auto row = t.NewRow();
    if (!kind.empty()) t.SetText(row, 0, kind);
    if (!data.empty()) t.SetBlob(row, 1, data);
    t.Insert(row);
  }
  ASSERT_TRUE(t.Delete(1));
  testsupport::TempDir dir;
  auto write = [&](const std::string& name, Alg algorithm) {
    const std::string file = (dir / name).string();
    SaveTableStreamFile(file, [&](classlib::TStream& s) { SaveTableStream(s, t, algorithm, 0, 1); });
    return file;
  };

  TQuandraTableStreamRows rows;
  ASSERT_TRUE(rows.Open(write("plain.dat", Alg::None)));
  // Only the 3 live rows are counted, and row numbers 0..2 map to slots 0, 2 and 3 through
  // expected.
  ASSERT_EQ(rows.RowCount(), 3);
  const size_t expected[] = {0, 2, 3};
  // Rows are read out of order to show each row can be reached directly.
  for (int32_t r : {2, 0, 1}) {
    EXPECT_EQ(rows.Text(r, 0), values[expected[r]].first) << r;
    EXPECT_EQ(rows.Blob(r, 1), values[expected[r]].second) << r;
  }
  // Row 3 is past the last live row and gives the same code as a bad record count.
  EXPECT_EQ(EngineErrorCode([&] { rows.Text(3, 0); }), 10201);
  EXPECT_NE(EngineErrorCode([&] { rows.Blob(0, 0); }), 0);  // not a BLOB column

  // Open refuses a compressed stream and one with an index, returning false instead of throwing.
  EXPECT_FALSE(TQuandraTableStreamRows().Open(write("packed.dat", Alg::Zlib)));
  TQuandraIndexDef& index = t.Indexes().Add();
  index.SetName("kind");
  index.AddColumn("kind");
  EXPECT_FALSE(TQuandraTableStreamRows().Open(write("indexed.dat", Alg::None)));
}

TEST(TableStream, SavingAFileReplacesItWhole) {
  testsupport::TempDir dir;
  const std::string file = (dir / "data.dat").string();
  StreamTable t;
  Load(FixtureStream(), t);
  SaveTableStreamFile(file, [&](classlib::TStream& s) { SaveTableStream(s, t, Alg::None, 0, 1); });
  // The file holds exactly the stream a memory save gives.
  EXPECT_EQ(testsupport::ReadFileBytes(file), FixtureStream());

  // A save that fails halfway leaves the old file as it was.
  StreamTable broken;
  // An auto-increment column with no sequence fails the save, as in SharedSequenceIsCountedOnce.
  broken.AddField("A", FT::AutoIncInteger);
  broken.Layout();
  EXPECT_EQ(EngineErrorCode([&] {
              SaveTableStreamFile(file, [&](classlib::TStream& s) { SaveTableStream(s, broken, Alg::None, 0, 1); });
            }),
            30013);
  EXPECT_EQ(testsupport::ReadFileBytes(file), FixtureStream());
  // Exactly one entry remains in the directory, so the failed save left no extra file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  TQuandraFileStream in(file, TQuandraFileStream::fmOpenRead);
  StreamTable back("");
  LoadTableStream(in, back);
  // The file is read to its exact end and its first BLOB comes back whole.
  EXPECT_EQ(in.Position(), in.Size());
  EXPECT_EQ(back.Blob(back.Rows()[0].second, 2), "HELLO");
}

}  // namespace
