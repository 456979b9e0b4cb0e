#include "catalogue/records/RecordTable.h"

#include "catalogue/formats/ProgramFile.h"
#include "catalogue/formats/TableFile.h"
#include "classlib/DB.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"

using namespace classlib;

namespace {

std::unique_ptr<TQuandraTable> NewComponent() {
  auto t = std::make_unique<TQuandraTable>();
  t->SetDatabaseName("MEMORY");
  t->SetTableName(TRecordTable::kTableName);
  return t;
}

}  // namespace

std::string TRecordTable::FieldColumn(int n) {
  return n <= 20 ? "field_" + std::to_string(n) : "other_" + std::to_string(n - 20);
}

std::string TRecordTable::SortIndexName(int entry) {
  if (entry == 0) return "recordid_key";
  if (entry == 1) return "recordname_key";
  return "field_" + std::to_string(entry - 1) + "_key";
}

TRecordTable::TRecordTable() {
  QuandraStartEngine();
  data_ = NewComponent();
}

TRecordTable::~TRecordTable() { DropTable(); }

void TRecordTable::DropTable() noexcept {
  try {
    data_->Close();
    if (data_->Exists()) data_->DeleteTable();
  } catch (...) {
  }
}

void TRecordTable::Create() {
  DropTable();
  auto& defs = data_->FieldDefs();
  defs.Clear();
  defs.Add(kRecordName, ftString, kStringSize);
  defs.Add(kRecordID, ftLargeint);
  defs.Add(kWebID, ftString, kStringSize);
  for (int n = 1; n <= kFieldCount; ++n) defs.Add(FieldColumn(n), ftString, kStringSize);
  defs.Add(kNotes, ftBlob, 255);
  defs.Add(kExtra1, ftString, kStringSize);
  defs.Add(kExtra2, ftMemo, 1000);
  defs.Add(kExternalFile, ftString, kStringSize);
  defs.Add(kGrid1, ftBlob, 10000);
  defs.Add(kGrid2, ftBlob, 10000);
  defs.Add(kChecklist, ftBlob, 10000);
  defs.Add(kImageTable, ftString, kStringSize);
  auto& indexes = data_->IndexDefs();
  indexes.Clear();
  indexes.Add("recordid_key", kRecordID, TIndexOptions{ixPrimary});
  indexes.Add("recordname_key", kRecordName, TIndexOptions{});
  for (int n = 1; n <= 20; ++n) indexes.Add(SortIndexName(n + 1), FieldColumn(n), TIndexOptions{});
  data_->CreateTable();
  sortOrder_ = 0;
  data_->SetIndexName(SortIndexName(0));
  data_->Open();
}

void TRecordTable::Load(const std::filesystem::path& file) {
  data_->Close();
  data_->SetIndexName(std::string());
  if (!LoadTableFile(*data_, file, kRecordTableFileLimits))
    throw EProgramFileError(ProgramFileMessage(file, "it does not exist"));
  sortOrder_ = 0;
  data_->SetIndexName(SortIndexName(0));
  data_->Open();
  data_->First();
}

void TRecordTable::Save(const std::filesystem::path& file) {
  TBookmark mark;
  if (data_->Active()) {
    if (IsWriteState(data_->State())) data_->Post();
    if (!data_->IsEmpty()) mark = data_->GetBookmark();
  }
  data_->Close();
  // Open again whatever the save did: after a failed save the records are
  // still only here, and a later save must find them.
  auto reopen = [&] {
    data_->Open();
    if (!mark.empty() && data_->BookmarkValid(mark)) data_->GotoBookmark(mark);
  };
  try {
    data_->SaveToFile(file.string());
  } catch (...) {
    reopen();
    throw;
  }
  reopen();
}

bool TRecordTable::Active() const { return data_->Active(); }

int TRecordTable::RecordCount() { return data_->Active() ? data_->RecordCount() : 0; }

void TRecordTable::SetSortOrder(int entry) {
  if (entry < 0 || entry >= kSortOrderCount) throw Exception("Sort order " + std::to_string(entry) + " does not exist");
  data_->SetIndexName(SortIndexName(entry));
  sortOrder_ = entry;
}

template <class Visit>
void TRecordTable::ScanColumn(const char* column, Visit&& visit) {
  auto reader = NewComponent();
  reader->Open();
  TField& field = reader->FieldByName(column);
  for (reader->First(); !reader->Eof(); reader->Next())
    if (!field.IsNull() && !visit(field)) break;
  reader->Close();
}

int64_t TRecordTable::HighestRecordID() {
  int64_t highest = 0;
  ScanColumn(kRecordID, [&](TField& f) {
    highest = std::max(highest, f.AsLargeInt());
    return true;
  });
  return highest;
}

bool TRecordTable::WebIDInUse(const std::string& webID) {
  bool found = false;
  ScanColumn(kWebID, [&](TField& f) {
    found = f.AsString() == webID;
    return !found;
  });
  return found;
}

std::unordered_set<std::string> TRecordTable::WebIDs() {
  std::unordered_set<std::string> ids;
  ScanColumn(kWebID, [&](TField& f) {
    ids.insert(f.AsString());
    return true;
  });
  return ids;
}
