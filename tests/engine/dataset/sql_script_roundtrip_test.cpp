// Tables built through SQL, written out as the local cursor's table script,
// and rebuilt from that script in a fresh engine, come back the same: fields,
// indexes, constraints, sequences, every row, and their table stream files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classlib/Streams.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"

namespace {

// Uses a new processor for each statement, constructed with nullptr, so no state carries from one
// statement to the next. Any failure leaves Execute as an exception, which the test's
// ASSERT_NO_THROW reports together with the statement text.
void RunSQL(const std::string& sql) {
  TQuandraLocalSQLProcessor processor(nullptr);
  processor.SetSQL(sql);
  processor.Execute();
}

// Gives the text only when the flag is set, so a false flag adds nothing to the image line;
// Flags(true, " unique") yields " unique" and Flags(false, " unique") yields "".
std::string Flags(bool value, const char* text) { return value ? text : ""; }

// Everything the table holds, as text: definitions first, then the rows.
struct TTableImage {
  // Text from GetTableScript; it is replayed in the fresh engine and must also come back identical
  // when regenerated from the rebuilt table.
  std::string Script;
  // One line per field, index and constraint, with enumerations written as integers so any change
  // of kind shows as a text difference.
  std::string Definitions;
  // One line per row, tab-separated, in the order the table's cursor walks.
  std::string Rows;
  // Raw bytes from SaveToStream, compared byte for byte.
  std::string Stream;
};

// Opens the named table and needs its cursor to be a local cursor. If it is not, EXPECT_NE records
// the failure and an image of empty strings comes back. The script is taken first, then the
// definitions and rows from the open table, and the stream last, after Close.
TTableImage Capture(const std::string& name) {
  TTableImage image;
  TQuandraTable t;
  t.SetTableName(name);
  t.Open();
  auto* cursor = dynamic_cast<TQuandraLocalCursor*>(t.Cursor());
  EXPECT_NE(cursor, nullptr);
  if (!cursor) return image;
  // Turns every script option on (drop and create for both table and indexes, row inserts with
  // blob values, quoted names), so replaying the script alone in an empty engine can rebuild the
  // whole table.
  image.Script = cursor->GetTableScript({.CreateTable = true,
                                         .DropTable = true,
                                         .CreateIndexes = true,
                                         .DropIndexes = true,
                                         .InsertRows = true,
                                         .BlobValues = true,
                                         .QuoteNames = true});

  std::string& d = image.Definitions;
  for (int32_t i = 0; i < cursor->FieldDefs().GetCount(); ++i) {
    const TQuandraFieldDef& f = cursor->FieldDefs().GetItem(i);
    // Puts the four sequence numbers side by side as initial/increment/minimum/maximum. "/cycled"
    // is added only when the flag is set, and a null default prints as NULL.
    d += "field " + f.Name() + " type " + std::to_string(int(f.FieldType())) + " size " + std::to_string(f.Size()) +
         " seq " + std::to_string(f.AutoIncInitialValue()) + "/" + std::to_string(f.AutoIncIncrement()) + "/" +
         std::to_string(f.StoredAutoIncMinimum()) + "/" + std::to_string(f.StoredAutoIncMaximum()) +
         Flags(f.AutoIncCycled(), "/cycled") + " blob " + std::to_string(f.BlobBlockSize()) + "/" +
         std::to_string(int(f.CompressionAlgorithm())) + "/" + std::to_string(int(f.CompressionMode())) +
         " default " + (f.DefaultValue().IsNull() ? "NULL" : f.DefaultValue().GetAsString()) + "\n";
    // Only auto-increment fields record the table's last issued value, so the replayed inserts
    // must leave each sequence where the original one stood.
    if (IsAutoIncFieldType(f.FieldType()))
      d += "last " + f.Name() + " " + std::to_string(t.GetLastAutoIncValue(f.Name())) + "\n";
  }
  for (int32_t i = 0; i < cursor->IndexDefs().GetCount(); ++i) {
    const TQuandraIndexDef& x = cursor->IndexDefs().GetItem(i);
    // Each column is followed by a comma, the last one included, so an index over code NOCASE ends
    // in "(code nocase,)".
    d += "index " + x.Name() + Flags(x.Primary(), " primary") + Flags(x.Unique(), " unique") + " (";
    for (int32_t c = 0; c < x.GetColumnCount(); ++c)
      d += x.GetColumn(c).Name() + Flags(x.GetColumn(c).Descending(), " desc") +
           Flags(x.GetColumn(c).CaseInsensitive(), " nocase") + ",";
    d += ")\n";
  }
  for (int32_t i = 0; i < cursor->ConstraintDefs().GetCount(); ++i) {
    const TQuandraConstraintDef& c = cursor->ConstraintDefs().GetItem(i);
    d += "constraint " + c.Name() + " kind " + std::to_string(int(c.Kind()));
    if (c.Kind() == TQuandraConstraintKind::Check) {
      // The downcast is valid only because Kind() was checked as Check just above; the same holds
      // for the foreign-key cast below.
      const auto& check = static_cast<const TQuandraConstraintDefCheck&>(c);
      // An unset bound prints as NULL, so a one-sided range still gives a comparable line such as
      // "NULL..x".
      d += " " + (check.Minimum().IsNull() ? std::string("NULL") : check.Minimum().GetAsString()) + ".." +
           (check.Maximum().IsNull() ? std::string("NULL") : check.Maximum().GetAsString());
    }
    if (c.Kind() == TQuandraConstraintKind::ForeignKey) {
      const auto& key = static_cast<const TQuandraConstraintDefForeignKey&>(c);
      // Writes the referenced table, then match type and the delete/update actions as integers.
      d += " -> " + key.OtherTableName() + " match " + std::to_string(int(key.MatchType())) + " on " +
           std::to_string(int(key.OnDelete())) + "/" + std::to_string(int(key.OnUpdate()));
    }
    d += "\n";
  }
  for (t.First(); !t.Eof(); t.Next()) {
    for (int i = 0; i < t.Fields().Count(); ++i) {
      classlib::TField& field = t.Fields()[i];
      // Non-null values are wrapped in quotes, so a stored text 'NULL' stays distinct from a real
      // NULL.
      image.Rows += field.IsNull() ? std::string("NULL") : "'" + field.AsString() + "'";
      // A tab goes between values and a newline after the last, so rows of different widths cannot
      // run together.
      image.Rows += i + 1 < t.Fields().Count() ? "\t" : "\n";
    }
  }
  // Closed before the save, so SaveToStream runs on the closed table once all reads are done.
  t.Close();
  classlib::TMemoryStream stream;
  t.SaveToStream(stream);
  // Copies exactly GetSize bytes from the buffer, so zero bytes inside the stream are kept in the
  // string.
  image.Stream.assign(stream.Memory(), static_cast<size_t>(stream.GetSize()));
  return image;
}

// The statements that build the tables, in the order a script replays them:
// each table's CREATE TABLE, its indexes, then its rows.
const char* const kBuild[] = {
    "CREATE TABLE rt_parent (id INTEGER NOT NULL, code VARCHAR(10), "
    "seq AUTOINC(LARGEINT, INCREMENT -3, INITIALVALUE 100, MINVALUE -1000, MAXVALUE 1000, CYCLED), "
    "PRIMARY KEY pk_parent (id DESC))",
    "CREATE UNIQUE INDEX rt_parent_code ON rt_parent (code NOCASE)",
    "INSERT INTO rt_parent (id, code) VALUES (1, 'one')",
    "INSERT INTO rt_parent (id, code) VALUES (2, 'Two')",
    "INSERT INTO rt_parent (id) VALUES (3)",

    "CREATE TABLE rt_all (c_char CHAR(4), c_varchar VARCHAR(12) MINVALUE 'a' MAXVALUE 'zz' DEFAULT 'b''c', "
    "c_widechar WIDECHAR(4), c_widevarchar WIDEVARCHAR(8), c_shortint SHORTINT, c_smallint SMALLINT DEFAULT -7, "
    "c_integer INTEGER, c_largeint LARGEINT, c_byte BYTE, c_word WORD, c_cardinal CARDINAL, "
    "c_autoinc AUTOINC, c_single SINGLE, c_double FLOAT MINVALUE -1.5 MAXVALUE 1000000 DEFAULT 0.25, "
    "c_extended EXTENDED, c_boolean BOOLEAN, c_currency CURRENCY, "
    "c_date DATE MINVALUE TODATE('1/2/2000','M/D/YYYY') MAXVALUE TODATE('12/31/2030','M/D/YYYY'), "
    "c_time TIME, c_datetime DATETIME DEFAULT TODATE('3/4/2005 6:7:8','M/D/YYYY H24:N:S'), c_timestamp TIMESTAMP, "
    "c_bytes BYTES(4), c_varbytes VARBYTES(6), "
    "c_blob BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6, c_graphic GRAPHIC, "
    "c_memo MEMO, c_fmtmemo FORMATTEDMEMO BLOBCOMPRESSIONALGORITHM BZIP, c_widememo WIDEMEMO)",
    "CREATE INDEX rt_all_text ON rt_all (c_varchar DESC, c_integer)",
    "CREATE UNIQUE INDEX rt_all_int ON rt_all (c_largeint DESC)",
    "INSERT INTO rt_all (c_char, c_varchar, c_widechar, c_widevarchar, c_shortint, c_smallint, c_integer, "
    "c_largeint, c_byte, c_word, c_cardinal, c_single, c_double, c_extended, c_boolean, c_currency, c_date, "
    "c_time, c_datetime, c_timestamp, c_bytes, c_varbytes, c_blob, c_graphic, c_memo, c_fmtmemo, c_widememo) "
    "VALUES ('ab', 'O''Hara', 'wx', 'wide', -5, 300, -70000, 9007199254740993, 200, 60000, 4000000000, "
    "0.5, -1.25, 2.5, TRUE, 12.34, TODATE('2/29/2024','M/D/YYYY'), TODATE('1/1/2000 13:14:15','M/D/YYYY H24:N:S'), "
    "TODATE('12/31/2023 23:59:58','M/D/YYYY H24:N:S'), TODATE('1/15/2020 1:2:3','M/D/YYYY H24:N:S'), "
    "'byte', 'vbytes', TOBLOB('AAECAwQFBgcICQ==',MIME64), TOBLOB('R0lGODlh',MIME64), 'memo text', "
    "'{\\rtf1 x}', 'wide memo')",
    "INSERT INTO rt_all (c_largeint) VALUES (NULL)",
    "INSERT INTO rt_all (c_varchar, c_largeint, c_boolean) VALUES ('zz', -1, FALSE)",

    "CREATE TABLE rt_child (id AUTOINC(INTEGER, INCREMENT -1, INITIALVALUE -5, MINVALUE -100), pid INTEGER, "
    "note VARCHAR(20) NOT NULL, PRIMARY KEY (id), "
    "FOREIGN KEY fk_rt_child (pid) REFERENCES rt_parent MATCH FULL ON DELETE SET NULL ON UPDATE CASCADE)",
    "CREATE INDEX rt_child_pid ON rt_child (pid, note NOCASE DESC)",
    "INSERT INTO rt_child (pid, note) VALUES (1, 'first')",
    "INSERT INTO rt_child (pid, note) VALUES (NULL, 'orphan')",
    "INSERT INTO rt_child (pid, note) VALUES (2, 'second')",
};

// Same table order as kBuild, and index i here pairs with before[i] in the test; rt_parent comes
// before rt_child, whose foreign key refers to it.
const char* const kTables[] = {"rt_parent", "rt_all", "rt_child"};

TEST(SqlScriptRoundTrip, TablesComeBackFromTheirScripts) {
  // Restarting before the build gives the originals the same fresh start as the replay below.
  QuandraShutdownEngine();
  QuandraStartEngine();
  // "<< sql" adds the failing statement to the assertion message.
  for (const char* sql : kBuild) ASSERT_NO_THROW(RunSQL(sql)) << sql;
  std::vector<TTableImage> before;
  for (const char* name : kTables) before.push_back(Capture(name));

  // A fresh engine: object numbers start again, as they did for the
  // originals.
  QuandraShutdownEngine();
  QuandraStartEngine();
  // Scripts replay in capture order, so rt_parent exists again before rt_child's foreign key names
  // it.
  for (const TTableImage& image : before) ASSERT_NO_THROW(RunSQL(image.Script)) << image.Script;

  for (size_t i = 0; i < before.size(); ++i) {
    const TTableImage after = Capture(kTables[i]);
    EXPECT_EQ(after.Definitions, before[i].Definitions) << kTables[i];
    EXPECT_EQ(after.Rows, before[i].Rows) << kTables[i];
    EXPECT_EQ(after.Script, before[i].Script) << kTables[i];
    // EXPECT_TRUE on == keeps a mismatch from printing both binary streams.
    EXPECT_TRUE(after.Stream == before[i].Stream) << kTables[i];
  }
  // Ends with one more restart, so the process goes on with a newly started engine.
  QuandraShutdownEngine();
  QuandraStartEngine();
}

}  // namespace
