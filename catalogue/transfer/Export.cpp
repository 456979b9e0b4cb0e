/*
 * Writes the export file. WebConvert saves the window's record, makes sure the database has a
 * title and a file code, and opens its own cursor on the in-memory record table in the window's
 * sort order. Inside SaveFileAtomically it writes Header and then one RecordItem per record. Each
 * part is built as a tagged value stream in a string and written with WriteAll. The write order is
 * the file layout: fixed counts of placeholders, fields and slots keep every value at its
 * position. Picture titles come from a TExportPictureReader, whose private table is reloaded for
 * each record and deleted when the reader is destroyed.
 */
#include "catalogue/transfer/Export.h"

#include "catalogue/checklist/Checklist.h"
#include "catalogue/formats/ComponentStream.h"
#include "catalogue/formats/FormatError.h"
#include "catalogue/formats/TaggedStream.h"
#include "catalogue/main/ProgramFolder.h"
#include "catalogue/pictures/PictureTable.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/records/RecordTable.h"
#include "catalogue/transfer/TreeViewStream.h"
#include "classlib/DB.h"
#include "classlib/FileUtils.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"

namespace {

// Placeholder values that keep the later values at their positions.
void WriteEmptyStrings(TTaggedWriter& w, int count) {
  for (int i = 0; i < count; ++i) w.WriteString("");
}

// The count comes first, so an empty list writes only 0.
void WriteCountedLines(TTaggedWriter& w, const std::vector<std::string>& lines) {
  w.WriteInteger(static_cast<int64_t>(lines.size()));
  for (const auto& line : lines) w.WriteString(line);
}

// A BLOB as its length and one one-byte string per byte.
void WriteByteStrings(TTaggedWriter& w, const std::string& bytes) {
  // A 3-byte value writes 3 and then three strings; an empty or null column writes only 0.
  w.WriteInteger(static_cast<int64_t>(bytes.size()));
  for (char c : bytes) w.WriteString(std::string_view(&c, 1));
}

// A list of one item when the text is not empty.
void WriteOptionalList(TTaggedWriter& w, const std::string& text) {
  w.WriteListBegin();
  // An empty text gives an empty list.
  if (!text.empty()) w.WriteString(text);
  w.WriteListEnd();
}

std::string Column(TQuandraTable& t, const std::string& name) {
  classlib::TField& f = t.FieldByName(name);
  // Null and empty columns export alike, as an empty string.
  return f.IsNull() ? std::string() : f.AsString();
}

std::string Header(const TExportSource& source, const TDatabaseState& db, int recordCount) {
  const TTemplateState& tpl = *source.Template;
  std::string out;
  TTaggedWriter w(out);
  w.WriteString("");
  w.WriteString(source.TemplateName + ".tem");
  WriteEmptyStrings(w, 2);
  WriteEmptyStrings(w, 10);
  w.WriteListBegin();
  w.WriteListEnd();
  w.WriteString("");  // barcode type name
  w.WriteString("");  // barcode checksum method
  w.WriteBoolean(false);
  w.WriteString("");
  w.WriteString(kExportDateFormat);
  w.WriteString(db.Title);
  w.WriteString(db.Type);
  w.WriteString(db.Author);
  w.WriteString(db.Description);
  w.WriteString(db.DateCreated);
  w.WriteString(db.DateUpdated);
  // The record count is written here as text and again as an integer at the end of the header.
  w.WriteString(std::to_string(recordCount));
  w.WriteString(db.FileCode);
  WriteEmptyStrings(w, 10);
  WriteCountedLines(w, db.TopBanner);
  WriteCountedLines(w, db.BottomBanner);
  WriteCountedLines(w, db.ThirdList);
  w.WriteBoolean(db.Agree);
  WriteEmptyStrings(w, 31);
  // Names of fields 1 to 26 but types of fields 11 to 26 only, so FieldNames and FieldTypes need
  // at least 26 entries, and ChoiceTrees needs at least 10.
  for (int n = 1; n <= 26; ++n) w.WriteString(tpl.FieldNames[n - 1]);
  for (int n = 11; n <= 26; ++n) w.WriteString(tpl.FieldTypes[n - 1]);
  WriteEmptyStrings(w, 100);
  for (const auto& attribute : tpl.Attributes) w.WriteString(attribute.Value);
  for (const auto& grid : tpl.Grids) w.WriteInteger(grid.ColCount);
  for (const auto& grid : tpl.Grids)
    for (const auto& column : grid.Columns) {
      w.WriteString(column.Name);
      w.WriteString(column.DataType);
    }
  for (int n = 1; n <= kExportChoiceTrees; ++n) WriteComponent(w, TreeViewComponent(tpl.ChoiceTrees[n - 1]));
  w.WriteInteger(recordCount);
  return out;
}

std::string RecordItem(TQuandraTable& t, const std::filesystem::path& folder, TExportPictureReader& pictures) {
  std::string out;
  TTaggedWriter w(out);
  w.WriteBoolean(false);
  w.WriteString(Column(t, TRecordTable::kRecordName));
  const std::string id = Column(t, TRecordTable::kRecordID);
  // Only the first 8 characters of the ID are written; shorter IDs are written whole.
  w.WriteString(id.substr(0, 8));
  // Fields go in the order 11 to 20, 1 to 10, then 21 to 26.
  for (int n = 11; n <= 20; ++n) w.WriteString(Column(t, TRecordTable::FieldColumn(n)));
  for (int n = 1; n <= 10; ++n) w.WriteString(Column(t, TRecordTable::FieldColumn(n)));
  for (int n = 21; n <= 26; ++n) w.WriteString(Column(t, TRecordTable::FieldColumn(n)));
  // A 0 comes before each grid's byte strings.
  w.WriteInteger(0);
  WriteByteStrings(w, Column(t, TRecordTable::kGrid1));
  w.WriteInteger(0);
  WriteByteStrings(w, Column(t, TRecordTable::kGrid2));
  WriteOptionalList(w, Column(t, TRecordTable::kExtra1));
  WriteOptionalList(w, Column(t, TRecordTable::kExtra2));
  WriteOptionalList(w, Column(t, TRecordTable::kExternalFile));
  w.WriteListBegin();
  w.WriteListEnd();
  w.WriteListBegin();
  w.WriteListEnd();

  const std::string webID = Column(t, TRecordTable::kWebID);
  // A record without an ID reads no pictures, and all its slots are written empty.
  const auto titles = id.empty() ? std::vector<std::string>{}
                                 : pictures.Titles(ImageFilePath(folder, id), kExportPictureSlots);
  for (int slot = 1; slot <= kExportPictureSlots; ++slot) {
    // With 2 titles, slots 1 and 2 write "<web ID>-1" and "<web ID>-2", their titles and true,
    // while slots 3 to 6 write two empty strings and false.
    if (static_cast<size_t>(slot) <= titles.size()) {
      w.WriteString(webID + "-" + std::to_string(slot));
      w.WriteString(titles[static_cast<size_t>(slot - 1)]);
      w.WriteBoolean(true);
    } else {
      w.WriteString("");
      w.WriteString("");
      w.WriteBoolean(false);
    }
  }
  w.WriteString("");
  for (int i = 0; i < 3; ++i) w.WriteBoolean(false);

  // As the checklist page would show it: a damaged value as a fresh list.
  std::vector<TChecklistItem> items;
  const std::string checklist = Column(t, TRecordTable::kChecklist);
  if (!checklist.empty()) {
    try {
      items = ReadChecklist(checklist);
    } catch (const ECatalogueFormatError&) {
      items.clear();
    }
  }
  for (size_t i = 0; i < static_cast<size_t>(kExportChecklistItems); ++i) {
    // Always 100 entries: missing ones are written as default items, and items past 100 are
    // dropped.
    const TChecklistItem item = i < items.size() ? items[i] : TChecklistItem{};
    w.WriteBoolean(item.Ticked);
    w.WriteString(item.SubItem(0));
    w.WriteString(item.SubItem(1));
  }
  WriteByteStrings(w, Column(t, TRecordTable::kNotes));
  return out;
}

}  // namespace

TExportPictureReader::TExportPictureReader() : table_(std::make_unique<TQuandraTable>()) {
  // The table lives in the in-memory database under a unique name, so it never clashes with the
  // window's picture table.
  QuandraStartEngine();
  table_->SetDatabaseName("MEMORY");
  table_->SetTableName(UniquePictureTableName());
}

TExportPictureReader::~TExportPictureReader() {
  try {
    table_->Close();
    // Errors are swallowed, since a destructor must not throw.
    if (table_->Exists()) table_->DeleteTable();
  } catch (...) {
  }
}

std::vector<std::string> TExportPictureReader::Titles(const std::filesystem::path& file, int most) {
  std::vector<std::string> titles;
  std::error_code ec;
  // A missing path, a path that is not a regular file, or a filesystem error gives no titles.
  if (!std::filesystem::is_regular_file(file, ec)) return titles;
  // The same table serves every record, so it is closed before each file is loaded into it.
  table_->Close();
  // Under the table's own name: the window's picture table keeps its rows.
  table_->LoadFromFile(file.string(), TQuandraLoadName::Own);
  try {
    table_->Open();
    classlib::TField& title = table_->FieldByName("imagetitle");
    // Stops after `most` rows or at the table's end.
    for (table_->First(); !table_->Eof() && static_cast<int>(titles.size()) < most; table_->Next())
      titles.push_back(title.IsNull() ? std::string() : title.AsString());
    table_->Close();
  } catch (...) {
    // Closes the table on failure, then lets the error pass on.
    table_->Close();
    throw;
  }
  return titles;
}

std::filesystem::path ExportFilePath(const std::filesystem::path& programFolder, const std::string& fileCode) {
  return programFolder / kExportFolder / (fileCode + kExportExtension);
}

std::filesystem::path WebConvert(const std::filesystem::path& programFolder, const TExportSource& source) {
  TRecordModel& model = *source.Records;
  // Throws when no database is open.
  if (!model.IsOpen()) throw classlib::Exception("No database is open");
  model.SaveRecordData();
  TDatabaseState& db = model.Database();
  // Writes through a reference, so the title also stays in the database's values.
  if (db.Title.empty()) db.Title = source.DatabaseName;
  // A file code names the file; a database always has one once its state
  // file was written.
  if (db.FileCode.empty()) model.SaveNextRecID();

  const std::filesystem::path folder = programFolder / kExportFolder;
  // Does nothing when the folder exists and throws if it cannot be made.
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = ExportFilePath(programFolder, db.FileCode);

  TQuandraTable records;
  records.SetDatabaseName("MEMORY");
  records.SetTableName(TRecordTable::kTableName);
  // Uses the model's sort index, so records are written in the window's order.
  records.SetIndexName(TRecordTable::SortIndexName(model.SortOrder()));
  records.Open();
  TExportPictureReader pictures;
  classlib::SaveFileAtomically(file, [&](int fd) {
    // The count is taken before the loop, and the header states the number of items that follow.
    const std::string header = Header(source, db, records.RecordCount());
    classlib::WriteAll(fd, header.data(), header.size());
    for (records.First(); !records.Eof(); records.Next()) {
      const std::string item = RecordItem(records, model.DatabaseFolder(), pictures);
      classlib::WriteAll(fd, item.data(), item.size());
    }
  });
  records.Close();
  return file;
}
