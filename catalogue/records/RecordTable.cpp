/*
 * Holds a database's records in one in-memory engine table, created empty or loaded from a saved
 * file and saved back whole. On load, the stored column and index definitions are checked against
 * the program's own. Each index is then walked to prove that it reaches every record once, in
 * order. When a check fails, the records are copied into a freshly defined table and loaded back
 * into the same component. The main component keeps the user's position and sort order, while
 * column scans read through a second component over the same table name, so they never move it.
 */
#include "catalogue/records/RecordTable.h"

#include <climits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "catalogue/formats/ProgramFile.h"
#include "catalogue/formats/TableFile.h"
#include "classlib/DB.h"
#include "classlib/Text.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/common/QuandraStreams.h"

using namespace classlib;

namespace {

// Each component made here names the same "MEMORY" table, so the scans' reader sees the rows of
// data_.
std::unique_ptr<TQuandraTable> NewComponent() {
  auto t = std::make_unique<TQuandraTable>();
  t->SetDatabaseName("MEMORY");
  t->SetTableName(TRecordTable::kTableName);
  return t;
}

}  // namespace

std::string TRecordTable::FieldColumn(int n) {
  // Fields 1 to 20 map to "field_n" and 21 to 26 to "other_1".."other_6"; for example, 23 gives
  // "other_3".
  return n <= 20 ? "field_" + std::to_string(n) : "other_" + std::to_string(n - 20);
}

std::string TRecordTable::SortIndexName(int entry) {
  if (entry == 0) return "recordid_key";
  if (entry == 1) return "recordname_key";
  // Entry 2 gives "field_1_key" and entry 21 gives "field_20_key", matching the indexes
  // DefineRecordTable puts on fields 1 to 20.
  return "field_" + std::to_string(entry - 1) + "_key";
}

TRecordTable::TRecordTable() {
  QuandraStartEngine();
  data_ = NewComponent();
}

TRecordTable::~TRecordTable() { DropTable(); }

// The component is closed before the table is deleted, and every failure is swallowed because the
// destructor calls this.
void TRecordTable::DropTable() noexcept {
  try {
    data_->Close();
    if (data_->Exists()) data_->DeleteTable();
  } catch (...) {
  }
}

namespace {

// The program's own columns and indexes.
void DefineRecordTable(TQuandraTable& table) {
  using T = TRecordTable;
  auto& defs = table.FieldDefs();
  defs.Clear();
  defs.Add(T::kRecordName, ftString, T::kStringSize);
  defs.Add(T::kRecordID, ftLargeint);
  defs.Add(T::kWebID, ftString, T::kStringSize);
  for (int n = 1; n <= T::kFieldCount; ++n) defs.Add(T::FieldColumn(n), ftString, T::kStringSize);
  defs.Add(T::kNotes, ftBlob, 255);
  defs.Add(T::kExtra1, ftString, T::kStringSize);
  defs.Add(T::kExtra2, ftMemo, 1000);
  defs.Add(T::kExternalFile, ftString, T::kStringSize);
  defs.Add(T::kGrid1, ftBlob, 10000);
  defs.Add(T::kGrid2, ftBlob, 10000);
  defs.Add(T::kChecklist, ftBlob, 10000);
  defs.Add(T::kImageTable, ftString, T::kStringSize);
  auto& indexes = table.IndexDefs();
  indexes.Clear();
  indexes.Add("recordid_key", T::kRecordID, TIndexOptions{ixPrimary});
  indexes.Add("recordname_key", T::kRecordName, TIndexOptions{});
  // Only fields 1 to 20 are indexed, each under SortIndexName(n + 1), which makes 22 indexes with
  // the two above: one per sort order.
  for (int n = 1; n <= 20; ++n) indexes.Add(T::SortIndexName(n + 1), T::FieldColumn(n), TIndexOptions{});
}

}  // namespace

void TRecordTable::Create() {
  // Dropping first replaces any table of the same name left in "MEMORY".
  DropTable();
  DefineRecordTable(*data_);
  data_->CreateTable();
  sortOrder_ = 0;
  data_->SetIndexName(SortIndexName(0));
  data_->Open();
}

std::optional<std::string> TRecordTable::Load(const std::filesystem::path& file) {
  data_->Close();
  // With no index selected, the checks in IndexProblem first open the loaded records in their
  // stored order.
  data_->SetIndexName(std::string());
  if (!LoadTableFile(*data_, file, kRecordTableFileLimits))
    throw EProgramFileError(ProgramFileMessage(file, "it does not exist"));
  std::optional<std::string> rebuilt;
  try {
    if (std::string problem = IndexProblem(); !problem.empty()) {
      RebuildIndexes();
      rebuilt = "The indexes of the file \"" + file.string() + "\" are damaged (" + problem + ").";
    }
  } catch (const EProgramFileError& e) {
    // An EProgramFileError from the checks carries the reason alone, so it is wrapped with the
    // file name here; in both cases the half-loaded table is dropped, leaving nothing held.
    DropTable();
    throw EProgramFileError(ProgramFileMessage(file, e.what()));
  } catch (const std::exception& e) {
    DropTable();
    throw EProgramFileError(ProgramFileMessage(file, std::string("its indexes are damaged and cannot be rebuilt (") +
                                                         e.what() + ")"));
  }
  sortOrder_ = 0;
  data_->SetIndexName(SortIndexName(0));
  data_->Open();
  data_->First();
  return rebuilt;
}

std::string TRecordTable::IndexProblem() {
  // The definitions must be the program's own: records are found, sorted
  // and kept unique through them.
  TQuandraTable expected;
  DefineRecordTable(expected);
  data_->Open();
  // Records are rebuilt column by column: a file whose columns are not the
  // program's own is refused rather than losing a column's values.
  const TFieldDefs& ownFields = expected.FieldDefs();
  for (int i = 0; i < ownFields.Count(); ++i)
    if (!data_->FindField(ownFields[i].Name())) throw EProgramFileError("it has no column " + ownFields[i].Name());
  TIndexDefs& loaded = data_->IndexDefs();
  loaded.SetUpdated(false);
  // Clearing the updated flag makes Update read the definitions again from the table just opened.
  loaded.Update();
  const TIndexDefs& own = expected.IndexDefs();
  // A count that differs is reported before names are compared, so an extra index is caught even
  // when all of the program's own are present.
  if (loaded.Count() != own.Count()) return std::to_string(loaded.Count()) + " index definitions";
  for (int i = 0; i < own.Count(); ++i) {
    const int at = loaded.IndexOf(own[i].Name());
    if (at < 0) return "no index " + own[i].Name();
    const TIndexDef& def = loaded[at];
    if (!SameText(def.Fields(), own[i].Fields()) || !def.DescFields().empty() || !def.CaseInsFields().empty() ||
        def.Options().Contains(ixPrimary) != own[i].Options().Contains(ixPrimary) ||
        def.Options().Contains(ixExpression))
      return "index " + own[i].Name() + " over \"" + def.Fields() + "\"";
  }
  // Every index must lead to every record once, in order.
  const int records = data_->RecordCount();
  for (int i = 0; i < own.Count(); ++i) {
    data_->SetIndexName(own[i].Name());
    TField& id = data_->FieldByName(kRecordID);
    TField& key = data_->FieldByName(own[i].Fields());
    std::unordered_set<int64_t> seen;
    std::optional<std::string> previous;  // nothing: NULL, which sorts first
    int64_t previousID = INT64_MIN;
    int walked = 0;
    for (data_->First(); !data_->Eof(); data_->Next()) {
      // A damaged chain of pages could lead round in a circle.
      if (++walked > records) return "index " + own[i].Name() + " has more entries than records";
      const int64_t recordID = id.AsLargeInt();
      // The set of seen IDs catches an index that leads to the same record twice.
      if (!seen.insert(recordID).second) return "index " + own[i].Name() + " repeats a record";
      // A damaged key puts its record out of the order the index keeps.
      bool ordered = true;
      // The primary index orders by record ID, so IDs are compared as numbers; the other keys are
      // compared as collated text, where NULL (an empty optional) sorts before any text.
      if (&key == &id) {
        ordered = previousID <= recordID;
        previousID = recordID;
      } else {
        std::optional<std::string> text;
        if (!key.IsNull()) text = key.AsString();
        // A NULL after a text key is out of order; a text after a NULL, or the first key, always
        // passes.
        ordered = !previous || (text && CollateCompare(*previous, *text, false) <= 0);
        previous = std::move(text);
      }
      if (!ordered) return "index " + own[i].Name() + " is out of order";
    }
    // Fewer entries than records means the index has lost some of them.
    if (walked != records)
      return "index " + own[i].Name() + " leads to " + std::to_string(walked) + " of " + std::to_string(records) +
             " records";
  }
  data_->SetIndexName(std::string());
  // Closing leaves the table as Load expects it, with no index selected.
  data_->Close();
  return {};
}

void TRecordTable::RebuildIndexes() {
  // The records are copied, in their stored order, into a table made with
  // the program's own definitions; its indexes are built as they go in.
  TQuandraTable fresh;
  fresh.SetDatabaseName("MEMORY");
  static int serial = 0;
  // The serial number keeps each rebuild's scratch name apart from kTableName and from earlier
  // rebuilds.
  fresh.SetTableName(std::string(kTableName) + ".rebuild" + std::to_string(++serial));
  DefineRecordTable(fresh);
  fresh.CreateTable();
  struct TDrop {
    TQuandraTable& table;
    // Deletes the scratch table on every way out of this method, including throws.
    ~TDrop() {
      try {
        table.Close();
        table.DeleteTable();
      } catch (...) {
      }
    }
  } drop{fresh};
  fresh.Open();
  if (!data_->Active()) data_->Open();
  // The records are read in their stored order because the indexes are the part in doubt.
  data_->SetIndexName(std::string());
  // Columns of its own would be lost.
  if (data_->FieldCount() != fresh.FieldCount())
    throw EProgramFileError("it has " + std::to_string(data_->FieldCount()) + " columns");
  std::vector<std::pair<TField*, TField*>> columns;
  for (int i = 0; i < fresh.FieldCount(); ++i) {
    TField& to = fresh.Fields()[i];
    // Columns are paired by name, so a different column order in the loaded file still copies each
    // value to its own column.
    if (TField* from = data_->FindField(to.FieldName())) columns.emplace_back(from, &to);
  }
  for (data_->First(); !data_->Eof(); data_->Next()) {
    fresh.Append();
    for (auto [from, to] : columns)
      if (!from->IsNull()) to->SetAsString(from->AsString());
    fresh.Post();
  }
  fresh.Close();
  TQuandraMemoryStream stream;
  fresh.SaveToStream(stream);
  stream.SetPosition(0);
  data_->Close();
  data_->LoadFromStream(stream, TQuandraLoadName::Own);
  // The component kept the damaged definitions it read, and opens with them.
  data_->IndexDefs().Clear();
  // With the definitions cleared and marked not updated, the next Open takes them from the rebuilt
  // table's data.
  data_->IndexDefs().SetUpdated(false);
}

void TRecordTable::Save(const std::filesystem::path& file) {
  TBookmark mark;
  if (data_->Active()) {
    // An edit still open is posted so that it is part of what is saved.
    if (IsWriteState(data_->State())) data_->Post();
    // A bookmark is taken only when there is a current record to return to.
    if (!data_->IsEmpty()) mark = data_->GetBookmark();
  }
  data_->Close();
  // Open again whatever the save did: after a failed save the records are
  // still only here, and a later save must find them.
  auto reopen = [&] {
    data_->Open();
    // The bookmark is followed only if it is still valid after the reopen; otherwise the table
    // stays at the position Open gives.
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
  // The entry is checked before the index changes, so sortOrder_ always names the index in use.
  if (entry < 0 || entry >= kSortOrderCount) throw Exception("Sort order " + std::to_string(entry) + " does not exist");
  data_->SetIndexName(SortIndexName(entry));
  sortOrder_ = entry;
}

template <class Visit>
void TRecordTable::ScanColumn(const char* column, Visit&& visit) {
  // A separate component over the same table, so Data's position and index are untouched.
  auto reader = NewComponent();
  reader->Open();
  TField& field = reader->FieldByName(column);
  for (reader->First(); !reader->Eof(); reader->Next())
    if (!field.IsNull() && !visit(field)) break;
  reader->Close();
}

int64_t TRecordTable::HighestRecordID() {
  // Starting at 0 makes an empty table, or one with only negative IDs, return 0.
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
    // Returning false at the first match ends the scan early.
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
