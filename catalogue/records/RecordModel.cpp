#include "catalogue/records/RecordModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "catalogue/config/TemplateState.h"
#include "classlib/DB.h"
#include "classlib/FileUtils.h"
#include "classlib/Text.h"
#include "engine/dataset/QuandraTable.h"

using namespace classlib;

namespace {

constexpr const char* kDataFile = TRecordTable::kTableName;
constexpr const char* kPictureExtension = ".img";
constexpr const char* kUserDefined = "User Defined";
constexpr std::string_view kWebIDCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The change log is folded into "data.dat" once it is larger than both this
// and "data.dat" itself, so a fold's cost spread over the saves that filled
// the log stays that of writing each saved row once more.
constexpr uint64_t kMinimumFold = 16u << 20;

// A record ID text as a number; nothing when it is not a plain decimal number.
std::optional<int64_t> ParseID(std::string_view text) {
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool SearchLess(const std::string& a, const std::string& b) { return CollateCompare(a, b, true) < 0; }

// The files a database folder holds: the record table, its state file and
// the pictures "<record ID>.img".
bool IsDatabaseFileName(std::string_view name) {
  if (name == kDataFile || name == std::string(kDataFile) + ".nex") return true;
  const std::string_view ext = kPictureExtension;
  return name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext &&
         ParseID(name.substr(0, name.size() - ext.size())).has_value();
}

constexpr size_t kBuildingSuffixLength = 6;

// "." + the database's name + "." + 6 of "A".."Z", "0".."9".
bool IsBuildingFolderName(const std::string& name, const std::string& database) {
  const std::string prefix = "." + database + ".";
  return name.size() == prefix.size() + kBuildingSuffixLength && name.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return kWebIDCharacters.find(c) != std::string_view::npos; });
}

// Removes what a creation of this database left when it was killed: folders
// of its building name that hold nothing but a new database's files.
void RemoveAbandonedBuildingFolders(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::string database = folder.filename().string();
  for (std::filesystem::directory_iterator it(folder.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsBuildingFolderName(it->path().filename().string(), database)) continue;
    std::error_code inner;
    if (!it->is_directory(inner) || it->is_symlink(inner)) continue;
    // One another program is making now is not abandoned.
    if (TDatabaseLock::Held(it->path())) continue;
    bool ours = true;
    for (std::filesystem::directory_iterator f(it->path(), inner); ours && !inner && f != end; f.increment(inner)) {
      const std::string name = f->path().filename().string();
      ours = name == kDataFile || name == std::string(kDataFile) + ".nex" || name == TDatabaseLock::kFileName ||
             name == TRecordJournal::kFileName ||
             (name.size() > 8 && name[0] == '.' && name.compare(1, std::strlen(kDataFile), kDataFile) == 0);
    }
    if (ours && !inner) std::filesystem::remove_all(it->path(), inner);
  }
}

// A new empty folder beside folder, under a hidden name of its own.
std::filesystem::path MakeBuildingFolder(const std::filesystem::path& folder) {
  RemoveAbandonedBuildingFolders(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint8_t bytes[kBuildingSuffixLength];
    SystemRandomBytes()(bytes, sizeof bytes);
    std::string suffix;
    for (uint8_t b : bytes) suffix.push_back(kWebIDCharacters[b % 36]);
    const std::filesystem::path building = folder.parent_path() / ("." + folder.filename().string() + "." + suffix);
    if (::mkdir(building.c_str(), 0777) == 0) return building;
    if (errno != EEXIST) break;
  }
  throw Exception("Cannot create a folder beside \"" + folder.string() + "\": " + std::strerror(errno));
}

}  // namespace

// ---- search list

bool TSearchList::Contains(const std::string& recordID) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), recordID, SearchLess);
  return it != items_.end() && !SearchLess(recordID, *it);
}

void TSearchList::Add(const std::string& recordID) {
  auto it = std::lower_bound(items_.begin(), items_.end(), recordID, SearchLess);
  if (it == items_.end() || SearchLess(recordID, *it)) items_.insert(it, recordID);
}

void TSearchList::Remove(const std::string& recordID) {
  auto it = std::lower_bound(items_.begin(), items_.end(), recordID, SearchLess);
  if (it != items_.end() && !SearchLess(recordID, *it)) items_.erase(it);
}

// ---- free functions

std::string DataQueryText(const TTemplateState& state, const std::string& tableName) {
  std::string sql = "SELECT recordid,recordname";
  for (int n = 1; n <= 20; ++n)
    if (state.FieldNames[n - 1] != kUserDefined) sql += ",field_" + std::to_string(n);
  for (int n = 1; n <= 6; ++n)
    if (state.FieldNames[20 + n - 1] != kUserDefined) sql += ",other_" + std::to_string(n);
  sql += "\r\nFROM \"" + tableName + "\"";
  return sql;
}

std::string NewWebIDCandidate(IRandom& random) {
  std::string id;
  // "Z" never comes first.
  id.push_back(kWebIDCharacters[random.Next(25)]);
  for (int i = 1; i < 8; ++i) id.push_back(kWebIDCharacters[random.Next(36)]);
  return id;
}

// ---- model

TRecordModel::TRecordModel(TRecordModelPorts ports) : ports_(std::move(ports)) {}

TRecordModel::~TRecordModel() = default;

std::filesystem::path TRecordModel::StateFile() const { return StateFilePath(folder_, TRecordTable::kTableName); }

void TRecordModel::CreateNewTable(const std::filesystem::path& folder) {
  ++changes_;
  cutPictures_.clear();
  journal_.reset();
  lock_.reset();
  table_.Create();
  folder_ = folder;
  state_.LastRecordID = "0";
  state_.FileCode = ComputeFileID(ports_.RandomBytes);
  unfolded_ = true;
  CreateNewRecord();
}

void TRecordModel::CreateDatabase(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::exists(folder, ec)) throw Exception("The folder \"" + folder.string() + "\" exists");
  const std::filesystem::path building = MakeBuildingFolder(folder);
  std::unique_ptr<TDatabaseLock> lock;
  try {
    // Held from the start: the lock file moves with the folder.
    lock = std::make_unique<TDatabaseLock>(building);
    CreateNewTable(building);
    SaveFile();
    // Never over a folder made meanwhile.
    if (::renameat2(AT_FDCWD, building.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0)
      throw Exception("Cannot create \"" + folder.string() + "\": " + std::strerror(errno));
  } catch (...) {
    folder_.clear();
    table_.Data().Close();
    lock.reset();
    lock_.reset();
    std::filesystem::remove_all(building, ec);
    throw;
  }
  folder_ = folder;
  lock->Moved(folder);
  lock_ = std::move(lock);
  try {
    journal_ = std::make_unique<TRecordJournal>(folder_, state_.FileCode);
    foldAt_ = kMinimumFold;
  } catch (...) {
    folder_.clear();
    table_.Data().Close();
    lock_.reset();
    throw;
  }
}

void TRecordModel::OpenDatabase(const std::filesystem::path& folder) {
  std::unique_ptr<TDatabaseLock> lock;
  if (lock_ && lock_->Folder() == folder)
    lock = std::move(lock_);
  else
    lock = std::make_unique<TDatabaseLock>(folder);
  // A save killed while it ran leaves its temporary file, and no later save
  // replaces those of a record that is never saved again.
  RemoveStaleTemporaryFiles(folder, IsDatabaseFileName);
  state_.TopBanner.clear();
  state_.BottomBanner.clear();
  state_.ThirdList.clear();
  state_.Agree = false;
  folder_.clear();
  ++changes_;
  cutPictures_.clear();
  journal_.reset();
  lock_.reset();
  const std::optional<std::string> rebuilt = table_.Load(folder / kDataFile);
  unfolded_ = rebuilt.has_value();
  // The state file first: the log must be of the database it names.
  std::string stateDamage;
  bool codeMade = false;
  const TRandomBytes random = ports_.RandomBytes;
  // A file code is made only when the state file gives none.
  const bool stateRead = LoadStateFile(
      StateFilePath(folder, TRecordTable::kTableName), state_,
      [&](uint8_t* data, size_t size) {
        codeMade = true;
        random(data, size);
      },
      &stateDamage);
  TRecordJournal::TReplay replay;
  try {
    journal_ = std::make_unique<TRecordJournal>(folder, state_.FileCode, codeMade);
    replay = journal_->Replay(table_.Data());
    if (replay.Applied > 0) unfolded_ = true;
  } catch (...) {
    journal_.reset();
    table_.Data().Close();
    throw;
  }
  state_.FileCode = journal_->DatabaseCode();
  // Every record ID the log names was handed out, whether or not the state
  // file was written after it.
  if (replay.HighestID > ParseID(state_.LastRecordID).value_or(0))
    state_.LastRecordID = std::to_string(replay.HighestID);
  folder_ = folder;
  lock_ = std::move(lock);
  // Told before anything writes the files again.
  if (ports_.Prompter) {
    if (rebuilt) ports_.Prompter->Error(*rebuilt + RecordMsg::kIndexesRebuilt);
    if (!stateRead && !stateDamage.empty()) ports_.Prompter->Error(stateDamage + RecordMsg::kStateFileKept);
    if (!replay.Problem.empty()) ports_.Prompter->Error(replay.Problem);
  }
  MovePicturesWithoutRecord();
  std::error_code ec;
  foldAt_ = std::max<uint64_t>(kMinimumFold, std::filesystem::file_size(folder / kDataFile, ec));
  // So that "data.dat", which the picture server reads, holds the records
  // the log brought back; else the log stays until the next fold.
  if (replay.Applied > 0) {
    try {
      Fold();
    } catch (const Exception&) {
    }
  }
  table_.Data().First();
  LoadRecordData();
}

void TRecordModel::MovePicturesWithoutRecord() {
  std::unordered_set<std::string> ids;
  {
    auto& data = table_.Data();
    const TBookmark back = data.IsEmpty() ? TBookmark{} : data.GetBookmark();
    TField& field = data.FieldByName(TRecordTable::kRecordID);
    for (data.First(); !data.Eof(); data.Next())
      if (!field.IsNull()) ids.insert(field.AsString());
    if (!back.empty()) data.GotoBookmark(back);
  }
  const std::filesystem::path aside = folder_ / kPicturesWithoutRecord;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsDatabaseFileName(name) || name.rfind(kDataFile, 0) == 0) continue;
    const std::string id = name.substr(0, name.size() - std::strlen(kPictureExtension));
    if (ids.count(id)) continue;
    std::error_code inner;
    std::filesystem::create_directory(aside, inner);
    // Never over a file put aside before.
    std::filesystem::path target = aside / name;
    for (int n = 1; std::filesystem::exists(target, inner) && n < 1000; ++n)
      target = aside / (name + "." + std::to_string(n));
    ::renameat2(AT_FDCWD, it->path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  }
}

void TRecordModel::RowSaved(bool force) {
  if (!journal_) {
    unfolded_ = true;
    return;
  }
  std::string row = EncodeRecordRow(table_.Data());
  if (!force && row == loadedRow_) {
    // A change whose write failed before is written now.
    if (journal_->Pending() && !batch_) MakeDurable();
    return;
  }
  journal_->AddRow(row);
  unfolded_ = true;
  loadedRow_ = std::move(row);
  if (!batch_) MakeDurable();
}

void TRecordModel::RecordRemoved(int64_t recordID) {
  unfolded_ = true;
  if (!journal_) return;
  journal_->AddRemoval(recordID);
  if (!batch_) MakeDurable();
}

void TRecordModel::MakeDurable() {
  if (!journal_) return;
  journal_->Flush();
  // Cut records' removals are on disk now: their pictures may go.
  RemoveCutPictures();
  if (journal_->Size() <= foldAt_) return;
  try {
    Fold();
  } catch (const Exception&) {
    // The log keeps everything; the next try waits until it has grown as much again.
    foldAt_ = journal_->Size() * 2;
  }
}

void TRecordModel::Fold() {
  table_.Save(folder_ / kDataFile);
  unfolded_ = false;
  SaveNextRecID();
  RemoveCutPictures();
  if (!journal_) return;
  try {
    journal_->Reset();
  } catch (const Exception&) {
    // "data.dat" holds every entry, so a replay of the log changes nothing.
  }
  std::error_code ec;
  foldAt_ = std::max<uint64_t>(kMinimumFold, std::filesystem::file_size(folder_ / kDataFile, ec));
}

void TRecordModel::SaveFile() {
  if (!IsOpen()) return;
  if (HasCurrentRecord()) {
    auto& data = table_.Data();
    if (!IsWriteState(data.State())) data.Edit();
    WriteViewValues(data);
    data.Post();
    std::string row = journal_ ? EncodeRecordRow(data) : std::string();
    if (!journal_) {
      unfolded_ = true;
    } else if (row != loadedRow_) {
      journal_->AddRow(row);
      unfolded_ = true;
      loadedRow_ = std::move(row);
      // On disk even when the fold below cannot write "data.dat".
      try {
        journal_->Flush();
      } catch (const Exception&) {
      }
    }
  }
  // Nothing since the last fold: "data.dat" holds every record as it is.
  if (!unfolded_ && !(journal_ && journal_->Pending())) {
    SaveNextRecID();
    return;
  }
  // The table is saved only while no other cursor is open on it; the
  // read-only query (left open by the reports that read it) is opened again
  // by its next reader.
  if (ports_.Query) ports_.Query->Close();
  Fold();
}

void TRecordModel::RemoveCutPictures() noexcept {
  for (const std::string& id : cutPictures_) {
    std::error_code ec;
    if (ParseID(id)) std::filesystem::remove(folder_ / (id + kPictureExtension), ec);
  }
  cutPictures_.clear();
}

void TRecordModel::SaveNextRecID() { SaveStateFile(StateFile(), state_, ports_.RandomBytes); }

std::optional<std::string> TRecordModel::LoadNextRecID() {
  std::string damage;
  if (LoadStateFile(StateFile(), state_, ports_.RandomBytes, &damage) || damage.empty()) return std::nullopt;
  return damage;
}

int64_t TRecordModel::HighestPictureFileID() const {
  int64_t highest = 0;
  // Pictures put aside still name IDs that were handed out.
  for (const std::filesystem::path& dir : {folder_, folder_ / kPicturesWithoutRecord}) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const size_t dot = name.find(kPictureExtension);
      if (dot == std::string::npos || dot == 0) continue;
      if (auto id = ParseID(std::string_view(name).substr(0, dot))) highest = std::max(highest, *id);
    }
  }
  return highest;
}

int64_t TRecordModel::NextID() {
  int64_t highest = ParseID(state_.LastRecordID).value_or(0);
  highest = std::max(highest, table_.HighestRecordID());
  highest = std::max(highest, HighestPictureFileID());
  if (highest == INT64_MAX) throw Exception("No record ID is left in this database");
  const int64_t next = highest + 1;
  state_.LastRecordID = std::to_string(next);
  return next;
}

std::string TRecordModel::NewWebID() {
  std::string candidate;
  if (batch_) {
    do candidate = NewWebIDCandidate(*ports_.Random);
    while (!batch_->WebIDs.insert(candidate).second);
    return candidate;
  }
  do candidate = NewWebIDCandidate(*ports_.Random);
  while (table_.WebIDInUse(candidate));
  return candidate;
}

bool TRecordModel::HasCurrentRecord() {
  auto& data = table_.Data();
  return data.Active() && (IsWriteState(data.State()) || !data.IsEmpty());
}

std::string TRecordModel::CurrentRecordID() {
  if (!HasCurrentRecord()) return {};
  TField& f = table_.Data().FieldByName(TRecordTable::kRecordID);
  return f.IsNull() ? std::string() : f.AsString();
}

// ---- window and row

void TRecordModel::SaveRecordData() {
  if (!HasCurrentRecord()) return;
  auto& data = table_.Data();
  if (!IsWriteState(data.State())) data.Edit();
  WriteViewValues(data);
  TRecordRow row(data, folder_);
  for (IRecordPart* part : parts_) part->SaveToRow(row);
  const std::string id = row.RecordID();
  if (ports_.View->SearchListTicked())
    searchList_.Add(id);
  else
    searchList_.Remove(id);
  data.Post();
  RowSaved(false);
}

void TRecordModel::WriteViewValues(TQuandraTable& data) {
  const TRecordValues before = ReadBoundValues(data);
  WriteBoundValues(ports_.View->ReadValues(), data);
  if (ReadBoundValues(data) != before) ++changes_;
}

void TRecordModel::LoadRecordData() {
  if (!HasCurrentRecord()) {
    ports_.View->ShowValues(TRecordValues{});
    ports_.View->SetSearchListTicked(false);
    return;
  }
  auto& data = table_.Data();
  ports_.View->ShowValues(ReadBoundValues(data));
  TRecordRow row(data, folder_);
  for (IRecordPart* part : parts_) part->LoadFromRow(row);
  ports_.View->SetSearchListTicked(OnSearchList(row.RecordID()));
  if (journal_) loadedRow_ = EncodeRecordRow(data);
}

// ---- the record position

void TRecordModel::MoveRecord(const std::function<void(TQuandraTable&)>& move) {
  SaveRecordData();
  move(table_.Data());
  LoadRecordData();
}

bool TRecordModel::NextRecord() {
  const std::string before = CurrentRecordID();
  MoveRecord([](TQuandraTable& data) { data.Next(); });
  if (CurrentRecordID() != before) return true;
  ports_.Prompter->Information(RecordMsg::kLastRecord);
  return false;
}

bool TRecordModel::PriorRecord() {
  const std::string before = CurrentRecordID();
  MoveRecord([](TQuandraTable& data) { data.Prior(); });
  if (CurrentRecordID() != before) return true;
  ports_.Prompter->Information(RecordMsg::kFirstRecord);
  return false;
}

void TRecordModel::FirstRecord() {
  MoveRecord([](TQuandraTable& data) { data.First(); });
}

bool TRecordModel::GoToRecord(const std::string& recordID) {
  const auto id = ParseID(recordID);
  if (!id) return false;
  bool found = false;
  MoveRecord([&](TQuandraTable& data) {
    if (data.IsEmpty()) return;
    const TBookmark back = data.GetBookmark();
    TField& field = data.FieldByName(TRecordTable::kRecordID);
    for (data.First(); !data.Eof(); data.Next())
      if (!field.IsNull() && field.AsLargeInt() == *id) {
        found = true;
        return;
      }
    data.GotoBookmark(back);
  });
  return found;
}

void TRecordModel::SetSortOrder(int entry) {
  MoveRecord([&](TQuandraTable& data) {
    const bool had = !data.IsEmpty();
    const TBookmark mark = had ? data.GetBookmark() : TBookmark{};
    table_.SetSortOrder(entry);
    // The record shown stays shown in the new order.
    if (had && data.BookmarkValid(mark)) data.GotoBookmark(mark);
  });
}

// ---- new records

bool TRecordModel::AtLimit() {
  if (table_.RecordCount() < TRecordTable::kRecordLimit) return false;
  ports_.Prompter->Information(RecordMsg::kLimitBefore + std::to_string(TRecordTable::kRecordLimit) +
                               RecordMsg::kLimitAfter);
  return true;
}

void TRecordModel::AllocateNewRecord() {
  auto& data = table_.Data();
  int64_t id;
  if (batch_ && batch_->NextID > 0) {
    id = batch_->NextID;
    state_.LastRecordID = std::to_string(id);
  } else {
    id = NextID();
  }
  data.FieldByName(TRecordTable::kRecordID).SetAsLargeInt(id);
  data.FieldByName(TRecordTable::kWebID).SetAsString(NewWebID());
  TRecordRow row(data, folder_);
  for (IRecordPart* part : parts_) part->NewRecord(row);
  // The new last ID is on disk before the record is used (a batch writes it
  // once its records are made: none of them is used before).
  if (batch_)
    batch_->NextID = id + 1;
  else
    SaveNextRecID();
  data.FieldByName(TRecordTable::kRecordName).SetAsString("Untitled " + std::to_string(id));
  ports_.View->SetSearchListTicked(false);
}

void TRecordModel::CreateNewRecord() {
  auto& data = table_.Data();
  data.Append();
  FillNewRow([] {});
  LoadRecordData();
}

void TRecordModel::FillNewRow(const std::function<void()>& fill) {
  auto& data = table_.Data();
  ++changes_;
  try {
    AllocateNewRecord();
    fill();
    data.Post();
  } catch (...) {
    // No half-made record stays behind to be posted by the next save.
    data.Cancel();
    throw;
  }
  RowSaved();
}

bool TRecordModel::AddNewRecord() {
  SaveRecordData();
  if (AtLimit()) return false;
  CreateNewRecord();
  return true;
}

int TRecordModel::AppendRecords(size_t count, const std::function<void(size_t, TRecordValues&)>& fill) {
  if (!IsOpen()) return 0;
  SaveRecordData();
  TNewRecordBatch batch;
  batch.WebIDs = table_.WebIDs();
  batch_ = &batch;
  int made = 0;
  // The records made are on disk together at the end, after the last ID
  // they use.
  auto finish = [&] {
    batch_ = nullptr;
    if (made > 0) {
      SaveNextRecID();
      MakeDurable();
    }
    LoadRecordData();
  };
  try {
    auto& data = table_.Data();
    for (size_t i = 0; i < count && table_.RecordCount() < TRecordTable::kRecordLimit; ++i) {
      data.Append();
      FillNewRow([&] {
        TRecordValues values = ReadBoundValues(data);
        fill(i, values);
        WriteBoundValues(values, data);
      });
      ++made;
    }
  } catch (...) {
    try {
      finish();
    } catch (...) {
    }
    throw;
  }
  finish();
  return made;
}

// ---- clipboard

void TRecordModel::CopyRecord() {
  const TRecordValues v = ports_.View->ReadValues();
  TDataRecord r;
  r.Fields = v.Fields;
  r.Notes = v.Notes;
  r.Extra1 = v.Extra1;
  r.Extra2Lines = SplitLines(v.Extra2);
  r.ExternalFile = v.ExternalFile;
  for (IRecordPart* part : parts_) part->CopyTo(r);
  clipboard_ = std::move(r);
}

bool TRecordModel::CutRecord() {
  if (!HasCurrentRecord()) return false;
  if (ports_.Prompter->Confirm(RecordMsg::kConfirmCut) != TPromptAnswer::Yes) return false;
  CopyRecord();
  auto& data = table_.Data();
  if (IsWriteState(data.State())) data.Cancel();
  const TBookmark cut = data.GetBookmark();
  ++changes_;
  if (data.RecordCount() == 1) {
    data.Append();
    FillNewRow([] {});
  }
  data.GotoBookmark(cut);
  const std::string cutID = CurrentRecordID();
  TField& idField = data.FieldByName(TRecordTable::kRecordID);
  const std::optional<int64_t> id = idField.IsNull() ? std::nullopt : std::optional<int64_t>(idField.AsLargeInt());
  data.Delete();
  if (!cutID.empty()) cutPictures_.push_back(cutID);
  if (id) RecordRemoved(*id);
  LoadRecordData();
  return true;
}

bool TRecordModel::InsertRecord() {
  if (!clipboard_) return false;
  SaveRecordData();
  if (AtLimit()) return false;
  auto& data = table_.Data();
  data.Insert();
  FillNewRow([&] {
    const TDataRecord& r = *clipboard_;
    TRecordValues v = ReadBoundValues(data);
    v.Fields = r.Fields;
    v.Notes = r.Notes;
    v.Extra1 = r.Extra1;
    v.Extra2 = JoinLines(r.Extra2Lines);
    v.ExternalFile = r.ExternalFile;
    WriteBoundValues(v, data);
    TRecordRow row(data, folder_);
    for (IRecordPart* part : parts_) part->PasteFrom(r, row);
  });
  LoadRecordData();
  return true;
}

// ---- query

std::string TRecordModel::LoadDataQuery(const TTemplateState& state) {
  std::string sql = DataQueryText(state);
  if (ports_.Query) ports_.Query->Open(sql);
  return sql;
}
