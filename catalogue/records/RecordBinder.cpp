/*
 * Copies the record edits' values to and from the current row of a TQuandraTable by column name,
 * and splits memo texts into lines and joins them back. Reads go through Text and writes through
 * SetText, which clears a BLOB column before writing it. TRecordRow gives record parts the same
 * reads and writes on the row it was made with.
 */
#include "catalogue/records/RecordBinder.h"

#include <array>

#include "classlib/DB.h"
#include "engine/dataset/QuandraTable.h"

using namespace classlib;

namespace {

// Every field reads NULL as empty text.
std::string Text(TQuandraTable& data, const std::string& column) { return data.FieldByName(column).AsString(); }

// The names of the record's fields, made once: a record is read and written
// by them whenever it is loaded or saved.
const std::string& FieldColumn(int n) {
  // Built on the first call; index n - 1 holds the column of field n, so n must be 1 to
  // kFieldCount.
  static const auto columns = [] {
    std::array<std::string, TRecordTable::kFieldCount> names;
    for (int i = 1; i <= TRecordTable::kFieldCount; ++i) names[static_cast<size_t>(i - 1)] = TRecordTable::FieldColumn(i);
    return names;
  }();
  return columns[static_cast<size_t>(n - 1)];
}

void SetText(TQuandraTable& data, const std::string& column, const std::string& value) {
  TField& f = data.FieldByName(column);
  if (f.IsBlob()) {
    // A BLOB is emptied first so no tail of a longer old value stays.
    f.Clear();
    // An empty value leaves the BLOB cleared instead of writing an empty string into it.
    if (value.empty()) return;
  }
  f.SetAsString(value);
}

}  // namespace

TRecordValues ReadBoundValues(TQuandraTable& data) {
  TRecordValues v;
  v.RecordName = Text(data, TRecordTable::kRecordName);
  v.RecordID = Text(data, TRecordTable::kRecordID);
  for (int n = 1; n <= TRecordTable::kFieldCount; ++n) v.Fields[n - 1] = Text(data, FieldColumn(n));
  v.Notes = Text(data, TRecordTable::kNotes);
  v.Extra1 = Text(data, TRecordTable::kExtra1);
  v.Extra2 = Text(data, TRecordTable::kExtra2);
  v.ExternalFile = Text(data, TRecordTable::kExternalFile);
  return v;
}

// RecordID is read by ReadBoundValues but never written here, so an ID changed in the view does
// not reach the row.
void WriteBoundValues(const TRecordValues& v, TQuandraTable& data) {
  SetText(data, TRecordTable::kRecordName, v.RecordName);
  for (int n = 1; n <= TRecordTable::kFieldCount; ++n) SetText(data, FieldColumn(n), v.Fields[n - 1]);
  SetText(data, TRecordTable::kNotes, v.Notes);
  SetText(data, TRecordTable::kExtra1, v.Extra1);
  SetText(data, TRecordTable::kExtra2, v.Extra2);
  SetText(data, TRecordTable::kExternalFile, v.ExternalFile);
}

std::string TRecordRow::RecordID() const { return Text(data_, TRecordTable::kRecordID); }

std::string TRecordRow::Get(const std::string& column) const { return Text(data_, column); }

void TRecordRow::Set(const std::string& column, const std::string& value) { SetText(data_, column, value); }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR followed by LF is one line end and skips both bytes; a lone CR or LF skips one. A
    // trailing line end adds no empty line: "a\r\n" gives one line, "a\n\nb" gives three.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    // CR LF goes only between lines, so SplitLines of the result gives the lines back, except a
    // last empty one.
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}
