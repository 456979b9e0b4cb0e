// The local cursor's SQL script of its table: the statements that create the
// table, its indexes and its rows again (see TQuandraTableScriptOptions).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/DateTime.h"
#include "classlib/Text.h"
#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraCompression.h"
#include "engine/common/QuandraEncodings.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/storage/QuandraLocalBlobStream.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/common/QuandraTypes.h"

namespace {

constexpr const char* kCRLF = "\r\n";

// Single-quoted SQL literal with each embedded quote doubled: it's becomes 'it''s'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  return out + "'";
}

// The one literal form of the script: DEFAULT, CHECK bounds and INSERT values
// all read back the same, whatever the locale.
std::string Literal(const TQuandraVariant& value) {
  if (value.IsNull()) return "NULL";
  if (value.IsDateTime()) {
    // A part the type lacks keeps its default: a Time value is written with date 1/1/1, and a Date
    // value with time 0:0:0:0.
    int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0, msec = 0;
    const classlib::TDateTime when = value.GetAsDateTime();
    if (value.DataType() != TQuandraDataType::Time) classlib::DecodeDate(when, year, month, day);
    if (value.DataType() != TQuandraDataType::Date) classlib::DecodeTime(when, hour, minute, second, msec);
    // The year is read back as exactly four characters: a time value's year 1
    // and any year before 1000 are padded.
    std::string yearText = std::to_string(year);
    if (yearText.size() < 4) yearText.insert(0, 4 - yearText.size(), '0');
    // Every part except the year is written unpadded, as the M/D/YYYY H24:N:S:Z mask reads it: a
    // minute of 5 is written as 5.
    return "TODATE('" + std::to_string(month) + "/" + std::to_string(day) + "/" + yearText + " " +
           std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) + ":" +
           std::to_string(msec) + "','M/D/YYYY H24:N:S:Z')";
  }
  // Text values become quoted string literals.
  if (value.IsText()) return Quoted(value.GetAsString());
  // Bytes have no text form; written like a BLOB they read back byte for byte.
  if (value.DataType() == TQuandraDataType::Bytes || value.DataType() == TQuandraDataType::VarBytes)
    return "TOBLOB ('" +
           TStringFormat_MIME64::Class().Encode(
               std::string(static_cast<const char*>(value.Data()), static_cast<size_t>(value.DataSize()))) +
           "',MIME64)";
  // Any other type falls back to its own string form.
  return value.GetAsString();
}

// SQL text of a foreign-key action code; any other code, 0 included, gives null and the clause is
// left out.
const char* ActionText(uint8_t action) {
  switch (action) {
    case 1: return " CASCADE";
    case 2: return " SET NULL";
    case 3: return " SET DEFAULT";
    case 4: return " NO ACTION";
    default: return nullptr;
  }
}

}  // namespace

std::string TQuandraLocalCursor::GetTableScript(const TQuandraTableScriptOptions& options) {
  TQuandraTableData& table = Table(QuandraErr::LocalCursorGetTableScriptNoTable);
  // With QuoteNames set, wraps identifiers in brackets and doubles any ']' inside: a]b becomes
  // [a]]b].
  auto name = [&](const std::string& n) {
    if (!options.QuoteNames) return n;
    std::string out = "[";
    for (char ch : n) {
      out += ch;
      if (ch == ']') out += ']';
    }
    return out + "]";
  };
  // An in-memory table is named with the MEMORY prefix in every statement.
  const std::string tableRef = (InMemory ? "MEMORY " : "") + name(TableName);
  // Lists an index's columns with their DESC and NOCASE flags between the given separators.
  auto indexColumns = [&](const TQuandraIndexDef& index, const char* separator) {
    std::string out;
    for (int32_t i = 0; i < index.GetColumnCount(); ++i) {
      const TQuandraIndexColumn& col = index.GetColumn(i);
      if (i > 0) out += separator;
      // Only the CREATE INDEX separator starts with a comma and a carriage return, so only its
      // columns are indented with a tab; the ", " separator of PRIMARY KEY adds none.
      if (separator[0] == ',' && separator[1] == '\r') out += "\t";
      out += name(col.Name());
      if (col.Descending()) out += " DESC";
      if (col.CaseInsensitive()) out += " NOCASE";
    }
    return out;
  };
  std::string out;
  // DROP TABLE is written only together with CREATE TABLE.
  if (options.CreateTable && options.DropTable) out += "DROP TABLE " + tableRef + " CASCADE;" + kCRLF;
  if (options.CreateTable) {
    out += "CREATE TABLE " + tableRef + " (" + kCRLF;
    for (int32_t i = 0; i < FieldDefs().GetCount(); ++i) {
      const TQuandraFieldDef& f = FieldDefs().GetItem(i);
      // The separator goes before every column but the first; each key clause below adds its own
      // leading comma.
      if (i > 0) out += std::string(",") + kCRLF;
      out += "\t" + name(f.Name());
      const std::string type = FieldTypeSQLName(f.FieldType());
      // An auto-increment column is written as an AUTOINC clause with its type inside; a stored
      // minimum of 0 is written as NOMINVALUE, and a maximum of INT64_MAX as NOMAXVALUE.
      if (IsAutoIncFieldType(f.FieldType())) {
        out += "  AUTOINC (" + type + " INITIALVALUE " + std::to_string(f.AutoIncInitialValue()) + " INCREMENT " +
               std::to_string(f.AutoIncIncrement()) + " " +
               (f.StoredAutoIncMinimum() == 0 ? std::string("NOMINVALUE")
                                              : "MINVALUE " + std::to_string(f.StoredAutoIncMinimum())) +
               " " +
               (f.StoredAutoIncMaximum() == INT64_MAX ? std::string("NOMAXVALUE")
                                                      : "MAXVALUE " + std::to_string(f.StoredAutoIncMaximum())) +
               " " + (f.AutoIncCycled() ? "CYCLED" : "NOCYCLED") + ")";
      } else {
        out += " " + type;
        // Only string and bytes types carry a size.
        if (IsStringFieldType(f.FieldType()) || IsBytesFieldType(f.FieldType()))
          out += " (" + std::to_string(f.Size()) + ")";
      }
      // BLOB columns add their block size and compression settings after the type.
      if (IsBLOBFieldType(f.FieldType()))
        out += " BLOBBLOCKSIZE " + std::to_string(f.BlobBlockSize()) + " BLOBCOMPRESSIONALGORITHM " +
               CompressionAlgorithmName(static_cast<uint8_t>(f.CompressionAlgorithm())) + " BLOBCOMPRESSIONMODE " +
               std::to_string(f.CompressionMode());
      if (!f.DefaultValue().IsNull()) out += " DEFAULT " + Literal(f.DefaultValue());
      // Constraints are matched to this column by target name, letter case ignored, and written
      // after its type and default.
      for (int32_t k = 0; k < ConstraintDefs().GetCount(); ++k) {
        const TQuandraConstraintDef& c = ConstraintDefs().GetItem(k);
        if (c.Kind() == TQuandraConstraintKind::NotNull &&
            classlib::SameText(static_cast<const TQuandraConstraintDefReferences&>(c).TargetName(), f.Name()))
          out += " NOT NULL";
        if (c.Kind() == TQuandraConstraintKind::Check) {
          const auto& check = static_cast<const TQuandraConstraintDefCheck&>(c);
          if (!classlib::SameText(check.TargetName(), f.Name())) continue;
          // CHECK bounds go through Literal, so they read back like DEFAULT values.
          if (!check.Minimum().IsNull()) out += " MINVALUE " + Literal(check.Minimum());
          if (!check.Maximum().IsNull()) out += " MAXVALUE " + Literal(check.Maximum());
        }
      }
    }
    // Primary-key indexes are written inside CREATE TABLE; the other indexes follow as separate
    // CREATE INDEX statements.
    for (int32_t i = 0; i < IndexDefs().GetCount(); ++i) {
      const TQuandraIndexDef& index = IndexDefs().GetItem(i);
      if (index.Primary())
        out += std::string(",") + kCRLF + "PRIMARY KEY " + name(index.Name()) + " (" + indexColumns(index, ", ") + ")";
    }
    for (int32_t k = 0; k < ConstraintDefs().GetCount(); ++k) {
      const TQuandraConstraintDef& c = ConstraintDefs().GetItem(k);
      if (c.Kind() != TQuandraConstraintKind::ForeignKey) continue;
      const auto& fk = static_cast<const TQuandraConstraintDefForeignKey&>(c);
      std::string columns;
      // Foreign-key columns are joined with ", ".
      for (int32_t j = 0; j < fk.Columns().Count(); ++j) columns += (j ? ", " : "") + name(fk.Columns().Get(j).Name);
      out += std::string(",") + kCRLF + "FOREIGN KEY " + name(fk.Name()) + " (" + columns + ") REFERENCES " +
             name(fk.OtherTableName()) + " ";
      if (fk.MatchType() == TQuandraConstraintDefForeignKeyAction::kMatchFull) out += "MATCH FULL";
      if (fk.MatchType() == TQuandraConstraintDefForeignKeyAction::kMatchPartial) out += "MATCH PARTIAL";
      if (const char* a = ActionText(fk.OnDelete())) out += std::string(" ON DELETE") + a;
      if (const char* a = ActionText(fk.OnUpdate())) out += std::string(" ON UPDATE") + a;
    }
    out += std::string(kCRLF) + ");" + kCRLF;
  }
  // Index statements do not depend on CreateTable, so a script may hold only indexes.
  if (options.CreateIndexes)
    for (int32_t i = 0; i < IndexDefs().GetCount(); ++i) {
      const TQuandraIndexDef& index = IndexDefs().GetItem(i);
      if (index.Primary()) continue;
      // DROP INDEX names the index through its table.
      if (options.DropIndexes) out += "DROP INDEX IF EXISTS " + tableRef + "." + name(index.Name()) + ";" + kCRLF;
      out += std::string("CREATE ") + (index.Unique() ? "UNIQUE " : "") + "INDEX " + name(index.Name()) + " ON " +
             tableRef + " (" + kCRLF + indexColumns(index, ",\r\n") + kCRLF + ");" + kCRLF;
    }
  if (options.InsertRows) {
    CloseAllBlobs(false);
    bool hasBlobs = false;
    std::string columnList;
    std::vector<int32_t> written;
    // Gathers the columns that INSERT writes: a BLOB column is left out unless BlobValues is set.
    for (int32_t i = 0; i < FieldDefs().GetCount(); ++i) {
      if (IsBLOBFieldType(FieldDefs().GetItem(i).FieldType())) {
        hasBlobs = true;
        if (!options.BlobValues) continue;
      }
      written.push_back(i);
      columnList += (columnList.empty() ? "" : ", ") + name(FieldDefs().GetItem(i).Name());
    }
    // A column list is written only when BLOB columns are left out; when every column is written,
    // VALUES follows the table's column order.
    columnList = hasBlobs && !options.BlobValues ? "(" + columnList + ") " : "";
    // Position and record buffer come back as they were, also on failure.
    uint8_t* own = AllocRecordBuffer();
    // On scope exit it puts the saved buffer and position back, frees the position copy after
    // applying it, and frees the private buffer last, once RecordBuffer no longer points to it.
    struct Restore {
      TQuandraLocalCursor& c;
      uint8_t* saved;
      uint8_t* own;
      void* position;
      ~Restore() {
        c.RecordBuffer = saved;
        c.SetPosition(position);
        TQuandraCursor::FreePosition(position);
        c.FreeRecordBuffer(own);
      }
    } restore{*this, RecordBuffer, own, GetPosition()};
    // Rows are read into the private buffer, so the cursor's current record buffer is not
    // overwritten.
    RecordBuffer = own;
    // Scanning starts before the first record; each Next that returns OK yields one INSERT
    // statement.
    SetToBegin();
    while (GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
      out += "INSERT INTO " + tableRef + " " + columnList + "VALUES (" + kCRLF;
      for (size_t j = 0; j < written.size(); ++j) {
        const int32_t column = written[j];
        if (j > 0) out += std::string(",") + kCRLF;
        out += "\t";
        if (IsBLOBFieldType(FieldDefs().GetItem(column).FieldType())) {
          std::string bytes;
          // A null BLOB and an empty BLOB are both written as NULL.
          if (!IsRecordFieldNull(RecordBuffer, column)) {
            std::unique_ptr<TQuandraLocalBLOBStream> stream =
                table.OpenBLOB(this, TQuandraBlobOpenMode::Read, column);
            // The whole BLOB is read in one call, sized by its stream.
            bytes.resize(static_cast<size_t>(stream->GetSize()));
            if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
          }
          out += bytes.empty() ? std::string("NULL")
                               : "TOBLOB ('" + TStringFormat_MIME64::Class().Encode(bytes) + "',MIME64)";
        } else {
          TQuandraVariant value;
          GetFieldValue(column, value, true);
          // Non-BLOB values use the same literal form as DEFAULT and CHECK.
          out += Literal(value);
        }
      }
      out += std::string(kCRLF) + ");" + kCRLF;
    }
  }
  return out;
}
