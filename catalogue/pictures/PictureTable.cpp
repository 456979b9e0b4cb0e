/*
 * Keeps a record's pictures in an in-memory engine table and handles the helpers around it: file
 * paths, extension checks and fitting a picture to a display. TPictureTable builds its table from
 * kPictureTableColumns on construction and drops it on destruction. Its rows are read and written
 * by moving the engine cursor to a 1-based record number. Every row change and every load raises
 * changes_, so callers can tell whether the rows differ from the last file read or written.
 */
#include "catalogue/pictures/PictureTable.h"

#include <atomic>
#include <cmath>
#include <system_error>

#include "catalogue/formats/ProgramFile.h"
#include "catalogue/formats/TableFile.h"
#include "classlib/DB.h"
#include "classlib/SysUtils.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"

namespace {

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

std::filesystem::path ImageFilePath(const std::filesystem::path& databaseFolder, std::string_view recordID) {
  return databaseFolder / (std::string(recordID) + std::string(kPictureFileExtension));
}

bool IsImageExtension(std::string_view extension) {
  // The length limits allow a dot plus 1 to 10 characters, and only ASCII letters and digits are
  // accepted after the dot.
  if (extension.size() < 2 || extension.size() > 11 || extension[0] != '.') return false;
  for (char c : extension.substr(1)) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

std::optional<TPictureSize> FitToDisplay(TPictureSize picture, TPictureSize display) {
  if (picture.Width <= 0 || picture.Height <= 0 || display.Width <= 0 || display.Height <= 0) return std::nullopt;
  // r is height over width. A tall picture (r >= 1) first tries the full display height; a wide
  // one first tries the full display width.
  const double r = static_cast<double>(picture.Height) / picture.Width;
  const int w = display.Width;
  const int h = display.Height;
  TPictureSize out;
  if (r >= 1) {
    int b = RoundHalfAway(h / r);
    // Example: a 100×200 picture (r = 2) in a 300×300 display gives b = 150, which fits, so the
    // result is 150×300. If b exceeds the display width, the width is used instead. Pictures are
    // scaled up as well as down.
    out = b > w ? TPictureSize{w, RoundHalfAway(r * w)} : TPictureSize{b, h};
  } else {
    int a = RoundHalfAway(r * w);
    // Example: a 200×100 picture (r = 0.5) in a 300×300 display gives a = 150, so the result is
    // 300×150.
    out = a > h ? TPictureSize{RoundHalfAway(h / r), h} : TPictureSize{w, a};
  }
  // A sliver still shows as one pixel.
  out.Width = std::max(out.Width, 1);
  out.Height = std::max(out.Height, 1);
  return out;
}

std::string UniquePictureTableName() {
  static std::atomic<uint64_t> next{1};
  // The atomic counter starts at 1 and is shared by all calls in the process, so the names run
  // kPictureTableName plus "_1", "_2", and so on, even across threads.
  return std::string(kPictureTableName) + "_" + std::to_string(next++);
}

TPictureTable::TPictureTable() : TPictureTable(std::string(kPictureTableName)) {}

TPictureTable::TPictureTable(std::string tableName)
    : table_(std::make_unique<TQuandraTable>()), name_(std::move(tableName)) {
  // The engine is started before any table call; the table then lives in the engine's "MEMORY"
  // database.
  QuandraStartEngine();
  table_->SetDatabaseName("MEMORY");
  table_->SetMemoryTableAllocBy(1000);
  Create();
}

TPictureTable::~TPictureTable() { Drop(); }

// Also used to rebuild an empty table after a failed load: any open table is closed and the field
// definitions are rebuilt from kPictureTableColumns.
void TPictureTable::Create() {
  table_->Close();
  table_->SetTableName(name_);
  table_->FieldDefs().Clear();
  for (const TPictureColumn& column : kPictureTableColumns)
    table_->FieldDefs().Add(std::string(column.Name), PictureColumnFieldType(column.Kind), column.Size, false);
  table_->CreateTable();
  try {
    table_->Open();
  } catch (...) {
    // If Open fails, the created table is dropped so that its name is freed, and the error is
    // passed on.
    Drop();
    throw;
  }
}

// Swallows every error, because it runs from the destructor and from error paths that already
// rethrow.
void TPictureTable::Drop() noexcept {
  try {
    table_->Close();
    table_->DeleteTable();
  } catch (...) {
  }
}

int TPictureTable::Count() { return table_->RecordCount(); }

TPictureRow TPictureTable::Row(int index) {
  // The engine numbers records from 1. Reading a row moves the table's cursor, so Row is not free
  // of side effects.
  table_->SetRecNo(index + 1);
  TPictureRow row;
  row.Date = table_->FieldByName("imagedate").AsString();
  row.Title = table_->FieldByName("imagetitle").AsString();
  row.Type = table_->FieldByName("imagetype").AsString();
  row.Extension = table_->FieldByName("imageextention").AsString();
  row.Size = table_->FieldByName("imagesize").AsString();
  row.AutoSize = table_->FieldByName("autosize").AsBoolean();
  row.Data = table_->FieldByName("imagedata").AsString();
  return row;
}

namespace {
void WriteRow(TQuandraTable& t, const TPictureRow& row) {
  t.FieldByName("imagedate").SetAsString(row.Date);
  t.FieldByName("imagetitle").SetAsString(row.Title);
  t.FieldByName("imagetype").SetAsString(row.Type);
  t.FieldByName("imageextention").SetAsString(row.Extension);
  t.FieldByName("imagesize").SetAsString(row.Size);
  t.FieldByName("autosize").SetAsBoolean(row.AutoSize);
  t.FieldByName("imagedata").Clear();
  t.FieldByName("imagedata").SetAsString(row.Data);
}
}  // namespace

// changes_ is raised before the write. A failed append still counts as a change, after the pending
// record is cancelled.
void TPictureTable::Append(const TPictureRow& row) {
  ++changes_;
  table_->Append();
  try {
    WriteRow(*table_, row);
    table_->Post();
  } catch (...) {
    table_->Cancel();
    throw;
  }
}

void TPictureTable::Replace(int index, const TPictureRow& row) {
  ++changes_;
  table_->SetRecNo(index + 1);
  table_->Edit();
  try {
    WriteRow(*table_, row);
    table_->Post();
  } catch (...) {
    table_->Cancel();
    throw;
  }
}

void TPictureTable::Remove(int index) {
  ++changes_;
  table_->SetRecNo(index + 1);
  table_->Delete();
}

void TPictureTable::Swap(int a, int b) {
  if (a == b) return;
  // Both rows are copied out before either is replaced, because writing b first would lose the
  // value a needs. The two Replace calls raise changes_ by 2.
  TPictureRow bufferA = Row(a);
  TPictureRow bufferB = Row(b);
  Replace(b, bufferA);
  Replace(a, bufferB);
}

void TPictureTable::Clear() {
  ++changes_;
  table_->Close();
  table_->EmptyTable();
  table_->Open();
}

void TPictureTable::SaveToFile(const std::filesystem::path& file) {
  // Only the table named kPictureTableName may be written.
  if (name_ != kPictureTableName)
    throw classlib::Exception("Picture table '" + name_ + "' is read only; only '" + std::string(kPictureTableName) +
                              "' is saved to files");
  // The table is closed while it is saved and reopened on both the failure path and the success
  // path.
  table_->Close();
  try {
    table_->SaveToFile(file.string());
  } catch (...) {
    table_->Open();
    throw;
  }
  table_->Open();
}

void TPictureTable::LoadFromFile(const std::filesystem::path& file) {
  ++changes_;
  table_->Close();
  table_->EmptyTable();
  try {
    // LoadTableFile with TQuandraLoadName::Own keeps this table's name. A false result falls
    // through to the Open below with the table already emptied, leaving no rows.
    if (LoadTableFile(*table_, file, kPictureFileLimits, TQuandraLoadName::Own)) {
      table_->Open();
      // Rows are read by these names and types: a file without them is no
      // picture file, and must fail here rather than when a row is shown.
      for (const TPictureColumn& column : kPictureTableColumns) {
        const std::string name(column.Name);
        const classlib::TField* field = table_->FindField(name);
        if (!field || field->DataType() != PictureColumnFieldType(column.Kind))
          throw EProgramFileError(ProgramFileMessage(file, "it has no picture column \"" + name + "\""));
      }
      return;
    }
  } catch (...) {
    // A damaged file leaves the table as it was made: the record's pictures are none.
    Drop();
    // Drop followed by Create gives an empty table under the same name before the error is
    // rethrown.
    Create();
    throw;
  }
  table_->Open();
}
