/*
 * Implements the table component: a dataset bound by name to one table of a local database, opened
 * through a local cursor that carries the component's exclusive, read-only, in-memory, temporary
 * and allocation settings. Structural operations (create, delete, empty, rename, constraints,
 * stream load and save) run under TableOperation on a short-lived exclusive cursor, while index
 * changes go through IndexOperation on the open cursor or a temporary one. Field, index and
 * constraint definitions are read from the engine into several parallel sets, with Restructure
 * copies that RestructureTable builds a replacement table from. Key buffers hold lookup keys and
 * range bounds, and a master link fills them from master fields so the detail rows are limited to
 * the master's current row.
 */
#include "engine/dataset/QuandraTable.h"

#include <functional>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "classlib/FileUtils.h"
#include "classlib/SysUtils.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/dataset/QuandraTableCopy.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/common/QuandraStreams.h"
#include "engine/storage/QuandraTableStream.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/storage/QuandraCursors.h"

using classlib::TField;
using classlib::TFieldDefs;

namespace {

// ASCII-only upper-casing, used to compare field and index names without regard to case; e.g.
// "Id_no" becomes "ID_NO", and bytes outside a-z pass through unchanged.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Rethrows the captured exception only to read its text; anything not derived from std::exception
// reports a fixed text instead.
std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// Substitutes the argument for the first %s only; a message without %s comes back unchanged, and
// any later %s stays literal.
std::string Format(const TQuandraMessage& message, const std::string& arg) {
  std::string text = message.Text();
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}

// Fills successive %s markers in order, resuming the search after the inserted text so a %s inside
// an argument is not replaced again. Surplus arguments are dropped and surplus markers stay
// literal; e.g. "%s of %s" with {"copy", "T1"} gives "copy of T1".
std::string Format(const TQuandraMessage& message, const std::vector<std::string>& args) {
  std::string text = message.Text();
  size_t from = 0;
  for (const std::string& arg : args) {
    const size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, arg);
    from = at + arg.size();
  }
  return text;
}

// Maps the algorithm byte that SaveToStream takes onto the compression enum; any value outside 1
// to 3, 0 included, means no compression.
TQuandraCompressionAlgorithm AlgorithmOf(uint8_t value) {
  switch (value) {
    case 1: return TQuandraCompressionAlgorithm::Zlib;
    case 2: return TQuandraCompressionAlgorithm::Bzip;
    case 3: return TQuandraCompressionAlgorithm::Ppm;
    default: return TQuandraCompressionAlgorithm::None;
  }
}

// A master field's value into a detail field; 64-bit values go around the
// variant path so no digits are lost.
void CopyMasterValue(TField& target, const TField& master) {
  if (master.DataType() != classlib::ftLargeint) {
    target.Assign(master);
  } else if (master.IsNull()) {
    // A null master leaves the key field null instead of reading AsLargeInt from it.
    target.Clear();
  } else {
    target.SetAsLargeInt(master.AsLargeInt());
  }
}

}  // namespace

// Starts with a generated unique name and the cursor's default allocation step. The master link's
// callbacks capture this, and the link is owned through masterLink_, so it is destroyed together
// with the table.
TQuandraTable::TQuandraTable()
    : tableName_(MakeUniqueName("Table")),
      allocBy_(TQuandraCursor::kDefaultAllocBy),
      masterLink_(std::make_unique<classlib::TMasterDataLink>(this)) {
  masterLink_->OnMasterChange = [this] { MasterChanged(); };
  masterLink_->OnMasterDisable = [this] { MasterDisabled(); };
}

// Closes here because a virtual call made from the base destructor would no longer reach this
// class's overrides.
TQuandraTable::~TQuandraTable() { CloseOnDestroy(); }

// An unchanged name returns at once, even while open; a different name needs the dataset closed
// and then raises a property-change data event.
void TQuandraTable::SetTableName(std::string name) {
  if (name == tableName_) return;
  CheckInactive();
  tableName_ = std::move(name);
  DataEvent(classlib::dePropertyChange);
}

// Turning it on also moves the component to the database named TEMP; turning it off leaves the
// database name as it is.
void TQuandraTable::SetTemporary(bool value) {
  CheckInactive();
  temporary_ = value;
  if (value) SetDatabaseName("TEMP");
}

// CreateHandle, InitFieldDefs and CreateTable call this first, so an unnamed table fails with the
// component's name in the message.
void TQuandraTable::RequireTableName() const {
  if (tableName_.empty()) classlib::DatabaseError("Missing TableName property", Name());
}

// Uses the attached database component when there is one; otherwise it opens the named database in
// its session only for the check and closes it again. A missing session, a database that fails to
// open, or a failing query all count as not existing rather than raising.
bool TQuandraTable::Exists() {
  if (Database()) return Database()->TableExists(tableName_);
  TQuandraSession* session = QuandraSessions().FindSession(SessionName());
  if (!session) return false;
  TQuandraDatabase* db = nullptr;
  try {
    db = session->DoOpenDatabase(DatabaseName());
  } catch (...) {
    return false;
  }
  if (!db) return false;
  bool result = false;
  try {
    result = db->TableExists(tableName_);
  } catch (...) {
  }
  session->CloseDatabase(db);
  return result;
}

// ---- cursors

void TQuandraTable::TableOperation(int32_t code, bool checkReadOnly,
                                   const std::function<void(TQuandraLocalCursor&)>& run) {
  // Runs one structural operation on a fresh cursor over the component's database, raising with
  // the caller's code so each operation reports its own refusal. The read-only check runs before
  // the flag is set and again inside the try once the database is known to be non-null.
  // kFlagTableOperation is set for the call and cleared on both the normal and the throwing path.
  CheckInactive();
  if (checkReadOnly && Database() && Database()->ReadOnly) QuandraRaise(code, QuandraMsg::SDatabaseReadOnly);
  SetDBFlag(kFlagTableOperation, true);
  try {
    TQuandraDatabase* db = Database();
    if (!db) QuandraRaise(QuandraErr::TableOperationNoDatabase, QuandraMsg::SNilPointer);
    if (checkReadOnly && db->ReadOnly) QuandraRaise(code, QuandraMsg::SDatabaseReadOnly);
    if (!db->LocalDatabase) QuandraRaise(code, QuandraMsg::SCannotCreateCursor);
    // On the stack: it lives for this operation only.
    TQuandraLocalCursor cursor;
    cursor.Session = db->Handle();
    cursor.TableName = tableName_;
    cursor.Temporary = temporary_;
    cursor.InMemory = InMemory();
    cursor.ReadOnly = false;
    // Forced to exclusive and writable, whatever the component's own settings are.
    cursor.Exclusive = true;
    run(cursor);
  } catch (...) {
    SetDBFlag(kFlagTableOperation, false);
    throw;
  }
  SetDBFlag(kFlagTableOperation, false);
}

// Adds a field definition for each persistent fkData field not yet described, matching names
// without regard to case; fields of any other kind are skipped. E.g. a field "amount" is not added
// again when FieldDefs already holds "AMOUNT".
void TQuandraTable::AddPersistentFieldDefs() {
  TFieldDefs& defs = FieldDefs();
  for (int i = 0; i < Fields().Count(); ++i) {
    classlib::TField& field = Fields()[i];
    if (field.FieldKind() != classlib::fkData) continue;
    bool known = false;
    for (int d = 0; d < defs.Count() && !known; ++d) known = Upper(defs[d].Name()) == Upper(field.FieldName());
    if (!known) defs.Add(field.FieldName(), field.DataType(), field.Size(), field.Required());
  }
}

// Opens a cursor with the component's current settings, its field definitions (persistent fields
// included) and, when index definitions exist, their engine form. Afterwards the component's
// ReadOnly is taken from the cursor, so it reports the value the cursor ended up with after
// opening.
std::unique_ptr<TQuandraLocalCursor> TQuandraTable::OpenTableCursor() {
  TQuandraDatabase* db = Database();
  if (!db || !db->LocalDatabase)
    QuandraRaise(QuandraErr::TableOpenCursorNoLocalDatabase, QuandraMsg::SCannotCreateCursor);
  auto cursor = std::make_unique<TQuandraLocalCursor>();
  cursor->Session = db->Handle();
  cursor->TableName = tableName_;
  cursor->Exclusive = exclusive_;
  cursor->ReadOnly = ReadOnly();
  cursor->InMemory = InMemory();
  cursor->AllocBy = allocBy_;
  cursor->Temporary = temporary_;
  AddPersistentFieldDefs();
  TQuandraFieldDefs fieldDefs;
  if (FieldDefs().Count() > 0) FieldDefsToEngineFieldDefs(FieldDefs(), fieldDefs);
  if (IndexDefs().Count() > 0) {
    TQuandraAdvFieldDefs adv;
    FieldDefsToAdvFieldDefs(FieldDefs(), adv);
    IndexDefsToEngineIndexDefs(IndexDefs(), EngineIndexDefs(), FieldDefs(), adv);
  }
  cursor->OpenTable(&fieldDefs, &EngineIndexDefs(), nullptr);
  SetReadOnly(cursor->ReadOnly);
  return cursor;
}

// Builds the cursor the dataset opens on. Index definitions are marked stale so they are reread,
// and the cursor is parked in cursor_ because UpdateIndexDefs falls back to cursor_ before the
// base class holds a cursor. A selected index missing from the cursor's definitions raises; on any
// failure cursor_ is reset, and on success ownership leaves cursor_ through the return.
std::unique_ptr<TQuandraCursor> TQuandraTable::CreateHandle() {
  RequireTableName();
  IndexDefs().SetUpdated(false);
  std::unique_ptr<TQuandraLocalCursor> cursor = OpenTableCursor();
  // Resolving the selector reads the index definitions through this cursor.
  cursor_ = std::move(cursor);
  try {
    UpdateIndexDefs();
    const std::string index = ResolveSelector();
    if (!index.empty()) {
      if (!cursor_->GetIndexDefs().FindIndexDef(index))
        QuandraRaiseFmt(QuandraErr::DataSetIndexNotFound, QuandraMsg::SCannotFindIndexName, {index});
      cursor_->SetIndexName(index);
    }
  } catch (...) {
    cursor_.reset();
    throw;
  }
  return std::move(cursor_);
}

// ---- definitions

void TQuandraTable::InitFieldDefs() {
  // With a cursor or an open dataset the base class reads the definitions. Otherwise a temporary
  // cursor reads the stored table and fills every set: engine, component, advanced, foreign keys,
  // and the restructure copies that RestructureTable later builds from. The temporary cursor is
  // freed when the try block ends, and kFlagFieldList is cleared on failure as well.
  if (Cursor() || Active()) {
    TQuandraDataSet::InitFieldDefs();
    return;
  }
  SetDBFlag(kFlagFieldList, true);
  try {
    RequireTableName();
    std::unique_ptr<TQuandraLocalCursor> cursor = OpenTableCursor();
    cursor->InitFieldDefs();
    EngineFieldDefs().Assign(cursor->FieldDefs());
    EngineFieldDefsToFieldDefs(cursor->FieldDefs(), cursor->ConstraintDefs(), FieldDefs());
    EngineDefsToAdvFieldDefs(cursor->FieldDefs(), cursor->FieldDefs(), cursor->ConstraintDefs(), AdvFieldDefs());
    ConstraintsToForeignKeyDefs(cursor->ConstraintDefs(), ForeignKeyDefs());
    RestructureAdvFieldDefs().Assign(AdvFieldDefs());
    RestructureForeignKeyDefs().Assign(ForeignKeyDefs());
  } catch (...) {
    SetDBFlag(kFlagFieldList, false);
    throw;
  }
  SetDBFlag(kFlagFieldList, false);
}

// Rereads index definitions only when they are marked stale. It prefers the base class's cursor,
// then the one CreateHandle parked in cursor_, and only then opens a temporary one. The engine
// definitions are converted, mirrored into the engine and restructure copies, and marked up to
// date; a failure leaves them stale, so the next call tries again.
void TQuandraTable::UpdateIndexDefs() {
  if (IndexDefs().Updated()) return;
  SetDBFlag(kFlagIndexList, true);
  try {
    std::unique_ptr<TQuandraLocalCursor> temporaryCursor;
    TQuandraCursor* cursor = Cursor() ? Cursor() : cursor_.get();
    if (!cursor) {
      temporaryCursor = OpenTableCursor();
      cursor = temporaryCursor.get();
    }
    cursor->UpdateDefs();
    EngineIndexDefsToIndexDefs(cursor->GetIndexDefs(), IndexDefs());
    EngineIndexDefs().Assign(cursor->GetIndexDefs());
    RestructureIndexDefs().Assign(IndexDefs());
    IndexDefs().SetUpdated(true);
  } catch (...) {
    SetDBFlag(kFlagIndexList, false);
    throw;
  }
  SetDBFlag(kFlagIndexList, false);
}

// ---- index selection

std::string TQuandraTable::ResolveSelector() {
  // Turns the selector into an index name: an empty selector gives the empty string, a name is
  // returned as given, and a field list is matched against the index definitions. The definitions
  // are reread first in both non-empty cases.
  if (selector_.empty()) return {};
  IndexDefs().SetUpdated(false);
  UpdateIndexDefs();
  if (!selectorIsFields_) return selector_;
  return IndexDefs().FindIndexForFields(selector_).Name();
}

// While closed, the selector is only stored, for CreateHandle to resolve on open. While open, the
// new selector is resolved first and the old one put back if that raises, so the cursor is not
// touched on that failure. An unchanged selector returns early, but only after browse mode is
// checked.
void TQuandraTable::SelectIndex(const std::string& text, bool fields) {
  if (Active()) CheckBrowseMode();
  if (text == selector_ && fields == selectorIsFields_) return;
  if (!Active()) {
    selector_ = text;
    selectorIsFields_ = fields;
    return;
  }
  const std::string oldText = selector_;
  const bool oldFields = selectorIsFields_;
  selector_ = text;
  selectorIsFields_ = fields;
  std::string index;
  try {
    index = ResolveSelector();
  } catch (...) {
    selector_ = oldText;
    selectorIsFields_ = oldFields;
    throw;
  }
  // Kept so that a master range that does not fit the new index can fall back to it.
  const std::string oldIndex = cursor_->IndexName;
  SwitchToIndex(index);
  // The switch dropped the range; the master's applies to the new index.
  try {
    ApplyMasterRange();
  } catch (...) {
    // An index the master's fields do not fit: keep showing the master's
    // rows in the old order rather than every row.
    selector_ = oldText;
    selectorIsFields_ = oldFields;
    try {
      SwitchToIndex(oldIndex);
      ApplyMasterRange();
      Resync({});
    } catch (...) {
    }
    throw;
  }
  Resync({});
}

// Needs an open cursor. Builds parallel lists with one direction and one case entry for each
// requested field and asks the cursor for a matching index; names in descFields or caseInsFields
// that are not in fields have no effect. E.g. for fields A and B with only "b" in descFields, the
// lists are ASC, DESC and CASE, CASE, because matching ignores case.
std::string TQuandraTable::FindIndexForFields(const std::string& fields, const std::string& descFields,
                                              const std::string& caseInsFields) {
  if (!cursor_) QuandraRaise(QuandraErr::TableFindIndexForFieldsNoCursor, QuandraMsg::SNilPointer);
  classlib::TStringList names, directions, cases;
  SplitFieldList(names, fields);
  // One direction and one case setting per field.
  const std::vector<std::string> desc = SplitFieldList(descFields);
  const std::vector<std::string> caseIns = SplitFieldList(caseInsFields);
  auto listed = [](const std::vector<std::string>& list, const std::string& name) {
    for (const std::string& item : list)
      if (Upper(item) == Upper(name)) return true;
    return false;
  };
  for (int i = 0; i < names.Count(); ++i) {
    directions.Add(listed(desc, names[i]) ? "DESC" : "ASC");
    cases.Add(listed(caseIns, names[i]) ? "NO_CASE" : "CASE");
  }
  std::string result;
  cursor_->FindIndexByFields(&names, &directions, &cases, result);
  return result;
}

// ---- table operations

void TQuandraTable::CreateTable() {
  // Builds the engine definitions from the component's: persistent fields are added, plain and
  // advanced field definitions are reconciled, index definitions are converted and copied for
  // restructure, and foreign keys become constraints. DropOnLastClose is turned off, so the new
  // table is kept when its last cursor closes.
  CheckInactive();
  RequireTableName();
  TableOperation(QuandraErr::TableCreateTableRefused, true, [&](TQuandraLocalCursor& cursor) {
    cursor.AllocBy = allocBy_;
    cursor.DropOnLastClose = false;
    AddPersistentFieldDefs();
    // With no advanced definitions they are derived from the plain ones; otherwise the advanced
    // ones win and overwrite the plain ones.
    if (AdvFieldDefs().Count() == 0)
      FieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
    else
      AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    if (IndexDefs().Count() > 0) {
      IndexDefsToEngineIndexDefs(IndexDefs(), EngineIndexDefs(), FieldDefs(), AdvFieldDefs());
      RestructureIndexDefs().Assign(IndexDefs());
    }
    TQuandraFieldDefs fieldDefs;
    TQuandraConstraintDefs constraintDefs;
    AdvFieldDefsToEngineDefs(AdvFieldDefs(), fieldDefs, EngineIndexDefs(), temporary_, constraintDefs);
    ForeignKeyDefsToConstraints(ForeignKeyDefs(), constraintDefs);
    // Set only by RestructureTable: each unnamed NOT NULL or CHECK constraint of the references
    // kind is named "$kind$table$target", e.g. a check on QTY for ORDERS becomes
    // $C_Check$ORDERS$QTY. Named constraints and other kinds keep their names.
    if (!constraintTableName_.empty()) {
      for (int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        auto* def = dynamic_cast<TQuandraConstraintDefReferences*>(&constraintDefs.GetItem(i));
        if (!def || !def->Name().empty()) continue;
        const bool notNull = def->Kind() == TQuandraConstraintKind::NotNull;
        if (!notNull && def->Kind() != TQuandraConstraintKind::Check) continue;
        def->SetName("$" + std::string(notNull ? "C_NotNull" : "C_Check") + "$" + constraintTableName_ + "$" +
                     def->TargetName());
      }
    }
    cursor.CreateTable(fieldDefs, EngineIndexDefs(), constraintDefs);
  });
}

// cascade is passed straight to the cursor; RestructureTable deletes with cascade only after
// re-creating the referencing keys.
void TQuandraTable::DeleteTable(bool cascade) {
  TableOperation(QuandraErr::TableDeleteTableRefused, true,
                 [&](TQuandraLocalCursor& cursor) { cursor.DeleteTable(cascade); });
}

// Removes all rows under the same rules as the other table operations: a closed component and a
// writable database.
void TQuandraTable::EmptyTable() {
  TableOperation(QuandraErr::TableEmptyTableRefused, true, [&](TQuandraLocalCursor& cursor) { cursor.EmptyTable(); });
}

// The component's table name follows only after the cursor's rename succeeds; a raise leaves it
// unchanged.
void TQuandraTable::RenameTable(const std::string& newName) {
  if (Database() && Database()->ReadOnly)
    QuandraRaise(QuandraErr::TableRenameTableRefused, QuandraMsg::SDatabaseReadOnly);
  TableOperation(QuandraErr::TableRenameTableRefused, true,
                 [&](TQuandraLocalCursor& cursor) { cursor.RenameTable(newName); });
  tableName_ = newName;
}

void TQuandraTable::RenameField(const std::string& oldName, const std::string& newName) {
  TableOperation(QuandraErr::TableRenameFieldRefused, true,
                 [&](TQuandraLocalCursor& cursor) { cursor.RenameField(oldName, newName); });
}

// Raises a "does not exist" error naming the table when Exists reports false. There is no
// read-only check; the cursor is opened and its field definitions read before the key is converted
// and added.
void TQuandraTable::AddForeignKey(const TQuandraForeignKeyDef& def) {
  CheckInactive();
  if (!Exists()) classlib::DatabaseErrorFmt("Table '%s' does not exist", {tableName_}, Name());
  TableOperation(QuandraErr::TableAddForeignKeyRefused, false, [&](TQuandraLocalCursor& cursor) {
    cursor.OpenTable(nullptr, nullptr, nullptr);
    cursor.InitFieldDefs();
    TQuandraConstraintDefForeignKey constraint;
    ForeignKeyDefToConstraint(def, constraint);
    cursor.AddForeignKey(constraint);
  });
}

// Like AddForeignKey, but the cursor is opened without reading field definitions; force passes
// through, and the middle argument is always false.
void TQuandraTable::DropConstraint(const std::string& name, bool force) {
  CheckInactive();
  if (!Exists()) classlib::DatabaseErrorFmt("Table '%s' does not exist", {tableName_}, Name());
  TableOperation(QuandraErr::TableDropConstraintRefused, false, [&](TQuandraLocalCursor& cursor) {
    cursor.OpenTable(nullptr, nullptr, nullptr);
    cursor.DropConstraint(name, false, force);
  });
}

// Runs an index change on the open cursor while active, otherwise on a temporary cursor opened
// with exclusive_ forced on. An open table must already be exclusive unless it is in memory or
// temporary, else the change is refused. exclusive_ and the index-list flag are restored on every
// path, and after a successful change the index definitions are marked stale.
void TQuandraTable::IndexOperation(int32_t notExclusiveCode, const std::function<void(TQuandraCursor&)>& op) {
  FieldDefs().Update();
  SetDBFlag(kFlagIndexList, true);
  const bool wasExclusive = exclusive_;
  auto restore = [&] {
    exclusive_ = wasExclusive;
    SetDBFlag(kFlagIndexList, false);
  };
  try {
    std::unique_ptr<TQuandraLocalCursor> temporaryCursor;
    TQuandraCursor* cursor = cursor_.get();
    if (Active()) {
      CheckBrowseMode();
      CursorPosChanged();
      if (!InMemory() && !temporary_ && !cursor->Exclusive)
        QuandraRaiseFmt(notExclusiveCode, QuandraMsg::STableNotExclusive, {tableName_});
    } else {
      exclusive_ = true;
      temporaryCursor = OpenTableCursor();
      cursor = temporaryCursor.get();
    }
    op(*cursor);
    IndexDefs().SetUpdated(false);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TQuandraTable::AddIndex(const std::string& name, const std::string& fields, classlib::TIndexOptions options,
                             const std::string& descFields, const std::string& caseInsFields) {
  // An empty name or field list raises before any cursor is opened. The index definition is built
  // against advanced definitions derived from the field definitions, which IndexOperation updates
  // first.
  if (name.empty()) QuandraRaiseFmt(QuandraErr::TableAddIndexNoName, QuandraMsg::SInvalidIndexNameArg, {std::string()});
  if (fields.empty())
    QuandraRaiseFmt(QuandraErr::TableAddIndexNoFields, QuandraMsg::SIndexFieldNotFound, {std::string()});
  IndexOperation(QuandraErr::TableAddIndexNotExclusive, [&](TQuandraCursor& cursor) {
    TQuandraAdvFieldDefs adv;
    FieldDefsToAdvFieldDefs(FieldDefs(), adv);
    TQuandraIndexDefs defs;
    TQuandraIndexDef& def = defs.Add();
    BuildEngineIndexDef(def, name, fields, adv, FieldDefs(), caseInsFields, descFields, options);
    cursor.AddIndex(def);
  });
}

void TQuandraTable::DeleteIndex(const std::string& name) {
  IndexOperation(QuandraErr::TableDeleteIndexNotExclusive, [&](TQuandraCursor& cursor) { cursor.DeleteIndex(name); });
}

// ---- table streams

void TQuandraTable::LoadFromFile(const std::string& fileName, TQuandraLoadName naming) {
  TQuandraFileStream stream(fileName, TQuandraFileStream::fmOpenRead | 0x0020);
  LoadFromStream(stream, naming);
}

// Loads on an exclusive cursor with no read-only check. With naming Own the cursor is told to keep
// its table name; whatever name the cursor ends with becomes the component's, unless it is empty.
void TQuandraTable::LoadFromStream(classlib::TStream& stream, TQuandraLoadName naming) {
  std::string loadedName;
  TableOperation(QuandraErr::TableLoadRefused, false, [&](TQuandraLocalCursor& cursor) {
    cursor.LoadKeepsTableName = naming == TQuandraLoadName::Own;
    cursor.LoadFromStream(stream);
    loadedName = cursor.TableName;
  });
  if (!loadedName.empty()) tableName_ = loadedName;
}

void TQuandraTable::SaveToFile(const std::string& fileName, uint8_t algorithm, int32_t value, uint8_t mode) {
  // Written beside the target and renamed over it only once complete.
  SaveTableStreamFile(fileName, [&](classlib::TStream& stream) { SaveToStream(stream, algorithm, value, mode); });
}

// algorithm is mapped through AlgorithmOf, value passes through, and mode 0 is sent as 1, so 0 and
// 1 write alike.
void TQuandraTable::SaveToStream(classlib::TStream& stream, uint8_t algorithm, int32_t value, uint8_t mode) {
  TableOperation(QuandraErr::TableSaveRefused, false, [&](TQuandraLocalCursor& cursor) {
    cursor.SaveToStream(stream, AlgorithmOf(algorithm), value, mode == 0 ? 1 : mode);
  });
}

// ---- import

bool TQuandraTable::ImportTable(classlib::TDataSet& source, std::string& log) {
  // Replaces all definitions with the source's: a dataset of this engine gives advanced, index and
  // foreign key definitions, any other gives only plain field definitions. The table is then
  // created, opened, filled by CopyTableData and closed. Every failure appends to the log instead
  // of raising, and success means the log is unchanged from its entry value.
  CheckInactive();
  const std::string entry = log;
  IndexDefs().Clear();
  EngineIndexDefs().Clear();
  FieldDefs().Clear();
  AdvFieldDefs().Clear();
  if (auto* quandra = dynamic_cast<TQuandraDataSet*>(&source)) {
    AdvFieldDefs().Assign(quandra->AdvFieldDefs());
    IndexDefs().Assign(quandra->IndexDefs());
    ForeignKeyDefs().Assign(quandra->ForeignKeyDefs());
  } else {
    FieldDefs().Assign(source.FieldDefs());
  }
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    classlib::TFieldDef& def = FieldDefs()[i];
    // Wide strings are sized in bytes here.
    if (def.DataType() == classlib::ftWideString) def.SetSize(def.Size() * 2);
    // Wide-string sizes are doubled first, e.g. 20 becomes 40; Oracle large-object types then
    // become the engine's plain blob and memo types.
    if (def.DataType() == classlib::ftOraBlob) def.SetDataType(classlib::ftBlob);
    if (def.DataType() == classlib::ftOraClob) def.SetDataType(classlib::ftMemo);
  }
  try {
    CreateTable();
  } catch (...) {
    // A failed create ends the import at once, since nothing was opened yet.
    log += Format(QuandraMsg::SImportCreateFailed, MessageOf(std::current_exception()));
    return false;
  }
  try {
    Open();
    if (!cursor_) QuandraRaise(QuandraErr::TableImportNoCursor, QuandraMsg::SNilPointer);
    std::string copyLog;
    CopyTableData(source, *this, false, copyLog, tbopImport);
    if (!copyLog.empty()) log += Format(QuandraMsg::SImportCopyFailed, copyLog);
    // The imported rows outlive this component's cursor.
    if (temporary_) cursor_->DropOnLastClose = false;
    Close();
  } catch (...) {
    log += Format(QuandraMsg::SImportCopyFailed, MessageOf(std::current_exception()));
    try {
      // Closed quietly, so the copy error is the one the log reports.
      Close();
    } catch (...) {
    }
  }
  return log == entry;
}

// Rebuilds the table from the Restructure definition copies. A work table with an unused random
// name is created from them, the rows are copied, keys of other tables that reference this one are
// recreated against it, the original is deleted with cascade, and the work table takes its name.
// Each failure is logged, not raised, and undoes what it can, mostly by dropping the work table;
// exclusive_ is forced on throughout and restored at the end.
bool TQuandraTable::RestructureTable(std::string& log) {
  CheckInactive();
  const bool wasExclusive = exclusive_;
  exclusive_ = true;
  const std::string entry = log;
  const std::string word = "restructure";
  // Log entries carry the word, the table name, optionally the work name and the current
  // exception's text, so fail must be called only inside a catch handler.
  auto fail = [&](const TQuandraMessage& message, bool withNewName, const std::string& newName) {
    std::vector<std::string> args{word, tableName_};
    if (withNewName) args.push_back(newName);
    args.push_back(MessageOf(std::current_exception()));
    log += Format(message, args);
  };
  // Runs a cleanup step and discards its exception, so one failed step does not stop the rest.
  auto quietly = [](const std::function<void()>& run) {
    try {
      run();
    } catch (...) {
    }
  };

  // Follows this table's database, memory and temporary settings; with temporary on, it also moves
  // to TEMP.
  auto work = std::make_unique<TQuandraTable>();
  work->SetDatabaseName(DatabaseName());
  work->SetInMemory(InMemory());
  work->SetTemporary(temporary_);
  std::string newName;
  try {
    std::random_device seed;
    std::mt19937 draw(seed());
    std::uniform_int_distribution<int32_t> number(0, INT32_MAX);
    // Draws names until Exists reports one as free, e.g. ORDERS may get TEMP_TABLE_ORDERS_18342;
    // Exists counts errors as absent, so a failing check also ends the loop.
    do {
      newName = "TEMP_TABLE_" + tableName_ + "_" + std::to_string(number(draw));
      work->SetTableName(newName);
    } while (work->Exists());
    // Its constraints are named after the table it becomes.
    work->constraintTableName_ = tableName_;
    // Cleared so CreateTable derives the plain fields and engine indexes from the copied advanced
    // and index definitions.
    work->FieldDefs().Clear();
    work->EngineIndexDefs().Clear();
    work->AdvFieldDefs().Assign(RestructureAdvFieldDefs());
    work->IndexDefs().Assign(RestructureIndexDefs());
    work->ForeignKeyDefs().Assign(RestructureForeignKeyDefs());
    // A key of this table that references itself must point at the new table.
    RenameForeignKeyReferences(tableName_, newName, work->ForeignKeyDefs());
  } catch (...) {
    fail(QuandraMsg::SRestructureStructure, false, newName);
    exclusive_ = wasExclusive;
    return false;
  }

  // dropNew removes only the work table; closeThisDropNew also closes both components first, for
  // steps after either one was opened.
  auto dropNew = [&] { quietly([&] { work->DeleteTable(); }); };
  auto closeThisDropNew = [&] {
    quietly([&] { Close(); });
    quietly([&] { work->Close(); });
    dropNew();
  };
  bool ok = true;
  try {
    work->CreateTable();
  } catch (...) {
    fail(QuandraMsg::SRestructureCreate, true, newName);
    ok = false;
  }
  if (ok) {
    try {
      work->Open();
    } catch (...) {
      fail(QuandraMsg::SRestructureOpenNew, true, newName);
      dropNew();
      ok = false;
    }
  }
  if (ok) {
    try {
      // Opens exclusive, because exclusive_ was forced on above.
      Open();
    } catch (...) {
      fail(QuandraMsg::SRestructureOpenSource, false, newName);
      closeThisDropNew();
      ok = false;
    }
  }
  if (ok) {
    try {
      std::string copyLog;
      // Any addition to the log, whether from copyLog or from a raise, abandons the work table
      // below.
      CopyTableData(*this, *work, true, copyLog, tbopRestructure);
      if (!copyLog.empty())
        log += Format(QuandraMsg::SRestructureCopyLog, std::vector<std::string>{word, tableName_, copyLog});
    } catch (...) {
      fail(QuandraMsg::SRestructureCopyRaised, false, newName);
    }
    if (log != entry) {
      closeThisDropNew();
      ok = false;
    }
  }
  if (ok) {
    try {
      RecreateReferencingKeys(newName);
    } catch (...) {
      fail(QuandraMsg::SRestructureForeignKeys, false, newName);
      closeThisDropNew();
      ok = false;
    }
  }
  if (ok) {
    try {
      // The copied rows outlive the work component's cursor.
      if (temporary_ && work->cursor_) work->cursor_->DropOnLastClose = false;
      work->Close();
    } catch (...) {
      fail(QuandraMsg::SRestructureCloseNew, false, newName);
      closeThisDropNew();
      ok = false;
    }
  }
  if (ok) {
    // Closed first because DeleteTable's TableOperation needs an inactive component.
    quietly([&] { Close(); });
    try {
      // If this fails both tables still exist, and only the work table is dropped.
      DeleteTable(true);
    } catch (...) {
      fail(QuandraMsg::SRestructureDelete, false, newName);
      dropNew();
      ok = false;
    }
  }
  if (ok) {
    try {
      // A failed rename is logged, but the work table is kept, holding the copied rows under its
      // temporary name.
      work->RenameTable(tableName_);
    } catch (...) {
      fail(QuandraMsg::SRestructureRename, true, newName);
    }
  }
  // The definitions describe the table as it now stands.
  if (log == entry) {
    FieldDefs().Clear();
    AdvFieldDefs().Clear();
    IndexDefs().Clear();
    EngineIndexDefs().Clear();
    IndexDefs().SetUpdated(false);
    // Rereads fields and indexes from the stored table; failures here do not change the result.
    quietly([&] { InitFieldDefs(); });
    quietly([&] { UpdateIndexDefs(); });
  }
  work.reset();
  exclusive_ = wasExclusive;
  return log == entry;
}

// Every key of another table that references this one is added again,
// pointing at the new table, before the cascade delete drops the original.
void TQuandraTable::RecreateReferencingKeys(const std::string& newName) {
  // Each ForeignKeyAction constraint names another table and the partner key there. That table is
  // read through a temporary exclusive component, the key is found by the partner name, and a copy
  // is added that points at newName, with a QuandraFKTNP_ prefix on its name. E.g. FK_LINE on
  // LINES is added again as QuandraFKTNP_FK_LINE, referencing the work table. A partner key that
  // cannot be found raises.
  const TQuandraConstraintDefs& constraints = EngineConstraintDefs();
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TQuandraConstraintDef& constraint = constraints.GetItem(i);
    if (constraint.Kind() != TQuandraConstraintKind::ForeignKeyAction) continue;
    const auto& action = static_cast<const TQuandraConstraintDefForeignKeyAction&>(constraint);
    TQuandraTable other;
    other.SetDatabaseName(DatabaseName());
    other.SetInMemory(InMemory());
    other.SetExclusive(true);
    other.SetTableName(action.OtherTableName());
    other.InitFieldDefs();
    const TQuandraForeignKeyDef* key = other.ForeignKeyDefs().Find(action.PartnerName());
    if (!key)
      QuandraRaiseFmt(QuandraErr::TableRecreateReferencingKeyNotFound, QuandraMsg::SForeignKeyNotFound,
                      {action.PartnerName()});
    TQuandraForeignKeyDef copy = *key;
    copy.ReferenceTableName = newName;
    copy.Name = "QuandraFKTNP_" + key->Name;
    other.AddForeignKey(copy);
  }
}

// ---- open-table operations

int32_t TQuandraTable::TableFieldNo(int32_t fieldIndex) {
  // The cursor maps the field index to its table field number and is given the error code to use
  // for a bad number.
  if (!cursor_) QuandraRaise(QuandraErr::TableGetLastAutoIncNoCursor, QuandraMsg::SNilPointer);
  return cursor_->TableFieldNoOf(fieldIndex, QuandraErr::TableAutoIncBadFieldNumber);
}

int64_t TQuandraTable::GetLastAutoIncValue(int32_t fieldIndex) {
  return cursor_ ? cursor_->GetLastAutoIncValue(TableFieldNo(fieldIndex))
                 : (QuandraRaise(QuandraErr::TableGetLastAutoIncNoCursor, QuandraMsg::SNilPointer), 0);
}

// FieldNo counts from 1, so a field numbered 3 is passed on as index 2.
int64_t TQuandraTable::GetLastAutoIncValue(const std::string& fieldName) {
  // The field's own number: persistent fields need not stand in table order.
  return GetLastAutoIncValue(FieldByName(fieldName).FieldNo() - 1);
}

void TQuandraTable::SetLastAutoIncValue(int32_t fieldIndex, int64_t value) {
  if (!cursor_) QuandraRaise(QuandraErr::TableSetLastAutoIncNoCursor, QuandraMsg::SNilPointer);
  cursor_->SetLastAutoIncValue(TableFieldNo(fieldIndex), value);
}

void TQuandraTable::DoProgress(double progress, TQuandraTableOperation operation, bool& abort) {
  if (OnProgress) OnProgress(*this, progress, operation, abort);
}

// ---- keys and ranges

TField& TQuandraTable::IndexField(int32_t i) {
  // Maps the i-th field of the active index to the component field with the same field number;
  // e.g. with the map {3, 1}, IndexField(0) is the field whose FieldNo is 3. A position outside
  // the map raises the field-index error; a mapped number with no component field raises, naming
  // the definition when one exists and an empty name otherwise.
  const std::vector<int32_t>& map = IndexFieldMap();
  if (i < 0 || static_cast<size_t>(i) >= map.size()) classlib::DatabaseError(classlib::dbmsg::SFieldIndexError, Name());
  const int32_t fieldNo = map[static_cast<size_t>(i)];
  for (int f = 0; f < Fields().Count(); ++f)
    if (Fields()[f].FieldNo() == fieldNo) return Fields()[f];
  std::string name;
  if (fieldNo > 0 && fieldNo <= FieldDefs().Count()) name = FieldDefs()[fieldNo - 1].Name();
  classlib::DatabaseErrorFmt("Cannot access index field '%s'", {name}, Name());
}

// Makes current again whichever key buffer has the saved address, so callers can restore it
// knowing only the pointer; an address matching none leaves the current buffer as it is.
void TQuandraTable::RestoreKeyBuffer(uint8_t* previous) {
  for (int k = 0; k < kKeyBufferCount; ++k)
    if (KeyBuffer(static_cast<TQuandraKeyIndex>(k)) == previous) SetCurrentKeyBuffer(static_cast<TQuandraKeyIndex>(k));
}

// The chosen buffer becomes current and its bytes are saved into the Save buffer, for
// LeaveKeyEntry to restore on cancel. The buffer is then reinitialised, and the dataset enters
// dsSetKey with Modified taken from the key's flag.
void TQuandraTable::EnterKeyEntry(TQuandraKeyIndex kind) {
  if (!cursor_) QuandraRaise(QuandraErr::TableEnterKeyEntryNoCursor, QuandraMsg::SNilPointer);
  CheckBrowseMode();
  SetCurrentKeyBuffer(kind);
  uint8_t* key = CurrentKeyBuffer();
  std::memcpy(KeyBuffer(TQuandraKeyIndex::Save), key, static_cast<size_t>(cursor_->KeyBufferSize));
  InitKeyBuffer(key);
  SetState(classlib::dsSetKey);
  SetModified(KeyModified(key));
  DataEvent(classlib::deDataSetChange);
}

// Commit keeps the edited key and records in it whether it changed; cancel copies the saved bytes
// back. Either way the state returns to browse.
void TQuandraTable::LeaveKeyEntry(bool commit) {
  DataEvent(classlib::deCheckBrowseMode);
  if (!cursor_) QuandraRaise(QuandraErr::TableLeaveKeyEntryNoCursor, QuandraMsg::SNilPointer);
  uint8_t* key = CurrentKeyBuffer();
  if (commit)
    SetKeyModified(key, Modified());
  else
    std::memcpy(key, KeyBuffer(TQuandraKeyIndex::Save), static_cast<size_t>(cursor_->KeyBufferSize));
  SetState(classlib::dsBrowse);
  DataEvent(classlib::deDataSetChange);
}

// Any property change marks the index definitions stale before the base class handles it.
void TQuandraTable::PropertyChanged() {
  IndexDefs().SetUpdated(false);
  TQuandraDataSet::PropertyChanged();
}

// After the base post, a dataset still in key entry commits its key, so Post also ends key entry.
void TQuandraTable::Post() {
  TQuandraDataSet::Post();
  if (State() == classlib::dsSetKey) LeaveKeyEntry(true);
}

// Fills a key buffer from values in index-field order under a temporary dsSetKey state. Fewer
// values than index fields make a partial key, whose count is stored for searches and ranges; more
// values raise through IndexField. The previous state and current buffer come back on every path.
void TQuandraTable::SetKeyFields(TQuandraKeyIndex kind, const std::vector<classlib::Variant>& values) {
  if (!cursor_) QuandraRaise(QuandraErr::TableSetKeyFieldsNoCursor, QuandraMsg::SNilPointer);
  if (!cursor_->IsIndexActive()) classlib::DatabaseError("No index currently active", Name());
  uint8_t* const previous = CurrentKeyBuffer();
  const bool wasModified = Modified();
  const classlib::TDataSetState saved = SetTempState(classlib::dsSetKey);
  try {
    SetCurrentKeyBuffer(kind);
    uint8_t* key = CurrentKeyBuffer();
    InitKeyBuffer(key);
    for (size_t i = 0; i < values.size(); ++i) IndexField(static_cast<int32_t>(i)).SetValue(values[i]);
    SetKeyFieldCount(key, static_cast<int32_t>(values.size()));
    SetKeyModified(key, Modified());
  } catch (...) {
    RestoreState(saved);
    RestoreKeyBuffer(previous);
    throw;
  }
  RestoreState(saved);
  RestoreKeyBuffer(previous);
  // The key writes must not leave the row looking edited.
  SetModified(wasModified);
}

// Searches for an exact match of the Lookup key, using only as many leading fields as the key
// holds. Before-scroll runs first, but resync and after-scroll follow only on a hit.
bool TQuandraTable::GotoKey() {
  if (!cursor_) QuandraRaise(QuandraErr::TableGotoKeyNoCursor, QuandraMsg::SNilPointer);
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  uint8_t* key = KeyBuffer(TQuandraKeyIndex::Lookup);
  cursor_->KeyBuffer = key;
  cursor_->SearchKeyFieldCount = KeyFieldCount(key);
  bool found = false;
  try {
    found = cursor_->GotoKey(TQuandraScanKind::Equal);
  } catch (...) {
    cursor_->KeyBuffer = nullptr;
    cursor_->SearchKeyFieldCount = 0;
    throw;
  }
  // The search key is for this call only: left set it would restrict scans.
  cursor_->KeyBuffer = nullptr;
  cursor_->SearchKeyFieldCount = 0;
  if (found) {
    Resync(classlib::TResyncMode{classlib::rmExact, classlib::rmCenter});
    DoAfterScroll();
  }
  return found;
}

// Sets the Lookup key and searches; e.g. FindKey({42}) on an index over ID and NAME matches on ID
// alone.
bool TQuandraTable::FindKey(const std::vector<classlib::Variant>& values) {
  if (Active()) CheckBrowseMode();
  SetKeyFields(TQuandraKeyIndex::Lookup, values);
  return GotoKey();
}

// Reports whether the range changed: the pending bounds are compared byte for byte with the
// current-range copies, and only a difference copies them over and sends them to the cursor. A
// bound with no entered field count covers every index field; e.g. on a three-field index, a count
// of 1 ranges on the first field, while 0 is sent as 3.
bool TQuandraTable::SetCursorRange() {
  if (!cursor_) QuandraRaise(QuandraErr::TableSetCursorRangeNoCursor, QuandraMsg::SNilPointer);
  const size_t size = static_cast<size_t>(cursor_->KeyBufferSize);
  uint8_t* start = KeyBuffer(TQuandraKeyIndex::RangeStart);
  uint8_t* end = KeyBuffer(TQuandraKeyIndex::RangeEnd);
  uint8_t* curStart = KeyBuffer(TQuandraKeyIndex::CurRangeStart);
  uint8_t* curEnd = KeyBuffer(TQuandraKeyIndex::CurRangeEnd);
  if (std::memcmp(start, curStart, size) == 0 && std::memcmp(end, curEnd, size) == 0) return false;
  std::memcpy(curStart, start, size);
  std::memcpy(curEnd, end, size);
  // The cursor keeps the buffers it is given: hand it the current-range
  // copies, which key entry never edits. A bound never entered is no bound.
  const auto all = static_cast<int32_t>(IndexFieldMap().size());
  auto count = [&](const uint8_t* key) { return KeyFieldCount(key) > 0 ? KeyFieldCount(key) : all; };
  cursor_->ApplyRange(KeyModified(curStart) ? curStart : nullptr, KeyModified(curEnd) ? curEnd : nullptr,
                      count(curStart), count(curEnd), KeyExclusive(curStart), KeyExclusive(curEnd));
  return true;
}

// Moves to the first row only when the range actually changed.
void TQuandraTable::ApplyRange() {
  CheckBrowseMode();
  if (SetCursorRange()) First();
}

// Resyncs only when ResetCursorRange reports that there was a range to remove.
void TQuandraTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (ResetCursorRange()) Resync({});
}

// ---- master and detail

void TQuandraTable::SetMasterSource(classlib::TDataSource* source) {
  CheckMasterSource(source);
  masterLink_->SetDataSource(source);
}

// Builds a range that holds exactly the master's values: the start key is filled from the master
// fields in index order and marked modified with that many fields, then copied whole to the end
// key. E.g. a master row with CUSTNO 7 gives start and end both equal to 7, so only that
// customer's rows show. State, current buffer and Modified come back on every path.
void TQuandraTable::SetLinkRanges(const std::vector<TField*>& masterFields) {
  if (!cursor_) QuandraRaise(QuandraErr::TableSetLinkRangesNoCursor, QuandraMsg::SNilPointer);
  uint8_t* const previous = CurrentKeyBuffer();
  const bool wasModified = Modified();
  const classlib::TDataSetState saved = SetTempState(classlib::dsSetKey);
  try {
    SetCurrentKeyBuffer(TQuandraKeyIndex::RangeStart);
    uint8_t* start = CurrentKeyBuffer();
    InitKeyBuffer(start);
    for (size_t i = 0; i < masterFields.size(); ++i) {
      CopyMasterValue(IndexField(static_cast<int32_t>(i)), *masterFields[i]);
    }
    SetKeyModified(start, true);
    SetKeyFieldCount(start, static_cast<int32_t>(masterFields.size()));
    std::memcpy(KeyBuffer(TQuandraKeyIndex::RangeEnd), start, static_cast<size_t>(cursor_->KeyBufferSize));
  } catch (...) {
    RestoreState(saved);
    RestoreKeyBuffer(previous);
    SetModified(wasModified);
    throw;
  }
  RestoreState(saved);
  RestoreKeyBuffer(previous);
  SetModified(wasModified);
}

// Does nothing without an active link that has fields; unlike MasterChanged it does not check
// browse mode or move to the first row. PrepareCursor and SelectIndex call it.
void TQuandraTable::ApplyMasterRange() {
  if (!masterLink_->Active() || masterLink_->Fields().empty()) return;
  SetLinkRanges(masterLink_->Fields());
  SetCursorRange();
}

void TQuandraTable::PrepareCursor() { ApplyMasterRange(); }

// On each master row change the range is rebuilt from the master fields and applied, moving to the
// first detail row when it changed.
void TQuandraTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(masterLink_->Fields());
  ApplyRange();
}

// Removes the range that the master link set.
void TQuandraTable::MasterDisabled() { CancelRange(); }

// A new detail row starts with the master's values in the linked index fields, so it falls inside
// the master's range, before the base class's new-record handling runs.
void TQuandraTable::DoOnNewRecord() {
  if (masterLink_->Active() && !masterLink_->Fields().empty()) {
    const std::vector<TField*>& masterFields = masterLink_->Fields();
    for (size_t i = 0; i < masterFields.size(); ++i) {
      CopyMasterValue(IndexField(static_cast<int32_t>(i)), *masterFields[i]);
    }
  }
  TQuandraDataSet::DoOnNewRecord();
}
