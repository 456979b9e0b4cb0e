#include "engine/sql/operators/QuandraAO.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/sql/operators/QuandraAOValues.h"
#include "engine/sql/operators/QuandraRowHashing.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

using namespace QuandraOperators;

namespace {

// The result writer's copy of a kept column: at most this many bytes, and
// the state of each row's slot.
constexpr size_t kPackedLimit = size_t{1} << 20;
constexpr uint8_t kPackUnset = 0, kPackNull = 1, kPackValue = 2;

}  // namespace

// ---------------------------------------------------------------------------
// Result writer: the result's layout, its table, then its rows.

std::unique_ptr<TQuandraCursor> TQuandraAO::TakeResultCursor(bool /*live*/) {
  live_ = false;
  // An INTO table is made only once every row is there, so that a failing
  // row leaves no table behind.
  bool streaming = !opened_ && CanStream() && !intoSet_;
  // Text columns need their size before the first row is written. A kept
  // streamed layout passed that test, and its columns stay as they were.
  if (streaming && !resultLayout_)
    for (int32_t col : ResultColumns()) {
      const TQuandraFieldType type = PlainType(columns_[static_cast<size_t>(col)].DataType);
      if ((IsStringFieldType(type) || IsBytesFieldType(type)) && !ColumnSizeKnown(col)) streaming = false;
    }
  if (!streaming) Open();
  return WriteResultTable(streaming);
}

std::unique_ptr<TQuandraCursor> TQuandraAO::WriteResultTable(bool streaming) {
  // A streamed layout is made in place, a rows' one on the heap: an empty
  // optional of it on the stack had its 176 bytes cleared at every call.
  std::unique_ptr<ResultLayout> madeLayout;
  const ResultLayout& layout = MakeResultLayout(streaming, madeLayout);
  std::unique_ptr<TQuandraCursor> cursor = OpenResultTable(layout);
  WriteResultRows(*cursor, layout, streaming);
  cursor->SetToBegin();
  return cursor;
}

const TQuandraAO::ResultLayout& TQuandraAO::MakeResultLayout(bool streaming,
                                                             std::unique_ptr<ResultLayout>& madeLayout) {
  // A streamed result's columns follow from the operator's alone, which stay
  // as they are while a plan is kept to run again: worked out once.
  if (!streaming || !resultLayout_) {
    ResultLayout& made = streaming ? resultLayout_.emplace() : *(madeLayout = std::make_unique<ResultLayout>());
    // A layout left half made would be taken for a whole one next time.
    struct Unmade {
      std::optional<ResultLayout>* Layout;
      ~Unmade() {
        if (Layout) Layout->reset();
      }
    } unmade{streaming ? &resultLayout_ : nullptr};
    made.Columns = ResultColumns();
    made.Names = ResultNames();
    made.Specs.reserve(made.Columns.size());
    for (const int32_t col : made.Columns) {
      const TQuandraFieldLink& c = columns_[static_cast<size_t>(col)];
      TQuandraFieldType type = PlainType(c.DataType);
      if (type == TQuandraFieldType::Unknown) type = TQuandraFieldType::Integer;
      int32_t size = c.Size;
      const TQuandraDataType dt = FieldTypeToDataType(type);
      if (IsStringFieldType(type) || IsBytesFieldType(type)) {
        // Computed texts report no size before rows exist: fit the longest.
        int32_t longest = 0;
        if (!streaming && !ColumnSizeKnown(col))
          for (const TQuandraAORow& row : rows_) {
            const TQuandraVariant& v = row[static_cast<size_t>(col)];
            if (v.IsNull()) continue;
            const int32_t n = IsWideFieldType(type) ? static_cast<int32_t>(v.GetAsWideString().size())
                              : IsBytesFieldType(type) ? v.DataSize()
                                                       : static_cast<int32_t>(v.GetAsString().size());
            longest = std::max(longest, n);
          }
        size = std::max({size, longest, 1});
      } else if (!IsBLOBDataType(dt)) {
        size = 0;
      }
      made.Specs.push_back({type, size, IsBLOBDataType(dt), c.CompressionAlgorithm, c.CompressionMode,
                            c.BlobBlockSize > 0 ? c.BlobBlockSize : TQuandraFieldDef::kDefaultBlobBlockSize});
    }
    unmade.Layout = nullptr;
  }
  // A plan that may run again takes its next result's cursor back, when its
  // caller has let go of this one.
  if (streaming && !resultLayout_->Return && !intoSet_ && CanRunAgain())
    resultLayout_->Return = std::make_shared<TQuandraResultReturn>();
  return streaming ? *resultLayout_ : *madeLayout;
}

std::unique_ptr<TQuandraCursor> TQuandraAO::OpenResultTable(const ResultLayout& layout) {
  const std::vector<std::string>& names = layout.Names;
  const std::vector<ResultSpec>& specs = layout.Specs;
  auto make = [&](TQuandraFieldDefs& defs) {
    for (size_t k = 0; k < specs.size(); ++k) {
      const ResultSpec& spec = specs[k];
      TQuandraFieldDef& def = defs.Add();
      def.SetName(names[k]);
      def.SetFieldType(spec.Type, spec.Size);
      if (spec.Blob) {
        def.SetCompressionAlgorithm(spec.Algorithm);
        def.SetCompressionMode(spec.Mode);
        def.SetBlobBlockSize(spec.BlockSize);
      }
    }
  };
  TQuandraSQLTableServices& services = RequireQuandraSQLTableServices();
  std::unique_ptr<TQuandraCursor> cursor;
  if (intoSet_) {
    if (services.TableExists(intoContext_, intoTable_))
      QuandraRaiseFmt(QuandraErr::WriterResultTableExists, QuandraMsg::STableAlreadyExists, {intoTable_});
    TQuandraFieldDefs defs;
    make(defs);
    TQuandraIndexDefs noIndexes;
    return services.CreateTable(intoContext_, intoTable_, false, defs, noIndexes);
  }
  // A table kept from an earlier result serves when its columns are these
  // (names as written, types, sizes, stream settings).
  auto matches = [&](const TQuandraFieldDefs& defs) {
    if (defs.GetCount() != static_cast<int32_t>(specs.size())) return false;
    for (size_t k = 0; k < specs.size(); ++k) {
      const TQuandraFieldDef& def = defs.GetItem(static_cast<int32_t>(k));
      const ResultSpec& spec = specs[k];
      if (def.FieldType() != spec.Type || def.Size() != spec.Size || def.Name() != names[k]) return false;
      if (spec.Blob && (def.CompressionAlgorithm() != spec.Algorithm || def.CompressionMode() != spec.Mode ||
                        def.BlobBlockSize() != spec.BlockSize))
        return false;
    }
    return true;
  };
  // The waiting cursor first: no functions to make for the common case.
  if (layout.Return) cursor = services.TakeReturnedResult(layout.Return);
  if (!cursor)
    cursor = layout.Return ? services.CreateResultTable(matches, make, layout.Return)
                           : services.CreateResultTable(matches, make);
  return cursor;
}

// Fills the result table's record buffer column by column, each row from the
// same cleared record, and posts it.
struct TQuandraAO::ResultRowWriter {
  TQuandraCursor& Cursor;
  uint8_t* Buffer;
  const uint8_t* Blank;
  size_t ClearSize;
  bool Append;  // the table takes the rows as they are, checked once for all
  const TQuandraFieldDefs& ResultFields;

  template <class Write>
  void Post(Write&& write) {
    std::memcpy(Buffer, Blank, ClearSize);
    Cursor.BeginInsert();
    write();
    if (!Append || !Cursor.AppendResultRow()) Cursor.PostRecord(true);
    if (Cursor.LastErrorCode != 0)
      QuandraRaiseFmt(QuandraErr::WriterPostImportFailed, QuandraMsg::SErrorImportingTable,
                      {Cursor.LastErrorText.empty() ? std::string("Error adding record") : Cursor.LastErrorText});
  }

  void SetValue(int32_t k, const ResultTarget& t, const TQuandraVariant& v) {
    if (t.ViaStream) {
      QuandraAssignValueToField(Cursor, k, &v, Buffer);
    } else if (v.IsNull()) {
      // The cleared record has every column NULL.
    } else if (v.DataType() != t.Def->DataType()) {
      Cursor.SetFieldValue(k, v, true, Buffer);
    } else if (const TQuandraDataType type = v.DataType();
               (type < TQuandraDataType::Char || type > TQuandraDataType::WideVarchar) &&
               v.DataSize() == t.Def->DataSize()) {
      // A number or date of the column's own type and size: its bytes.
      uint8_t* to = Buffer + t.Def->DataOffset();
      if (v.DataSize() == 4)
        std::memcpy(to, v.Data(), 4);
      else if (v.DataSize() == 8)
        std::memcpy(to, v.Data(), 8);
      else
        std::memmove(to, v.Data(), static_cast<size_t>(v.DataSize()));
      SetRecordFieldNull(Buffer, k, false);
    } else {
      // What SetFieldValue does for a value of the column's own type.
      SetRecordFieldData(k, &ResultFields, v.Data(), Buffer, v.DataSize());
    }
  }

  // A result column settled as a copy of a stored column of its own type and
  // size, from where the row lies (a NULL stays as the cleared record has it).
  void CopyStored(const ResultTarget& t, int32_t k) {
    const TQuandraStoredColumn& from = t.From;
    if (IsRecordFieldNull(from.Buffer, from.FieldNo)) return;
    const TQuandraDataType type = t.Def->DataType();
    if (type >= TQuandraDataType::Char && type <= TQuandraDataType::WideVarchar) {
      CopyRecordField(*from.Def, from.FieldNo, from.Buffer, *t.Def, k, Buffer);
      return;
    }
    // Not a text: the bytes as they stand (most are 4 or 8 of them).
    uint8_t* to = Buffer + t.Def->DataOffset();
    const uint8_t* field = from.Buffer + from.Def->DataOffset();
    if (t.Def->DataSize() == 4)
      std::memcpy(to, field, 4);
    else if (t.Def->DataSize() == 8)
      std::memcpy(to, field, 8);
    else
      std::memcpy(to, field, static_cast<size_t>(t.Def->DataSize()));
    SetRecordFieldNull(Buffer, k, false);
  }

  // Result column K of the row flowing from OP: a stored column of the same
  // type is copied byte for byte; a kept one is read from the row that keeps
  // it, its written bytes packed for the rows the probe meets again; any
  // other value as OP gives it. VALUE and STORED are the caller's scratch.
  void WriteFlowing(TQuandraAO& op, ResultTarget& t, int32_t k, TQuandraVariant& value,
                    TQuandraStoredColumn& stored) {
    if (!t.Settled && !t.ViaStream) {
      const bool found = op.StoredColumnRef(t.Column, stored);
      t.Copy = found && stored.Def->DataType() == t.Def->DataType() && stored.Def->DataSize() == t.Def->DataSize();
      if (t.Copy) t.From = stored;
      bool keptStable = true;
      t.Kept = t.Copy ? nullptr : op.KeptColumnRef(t.Column, t.KeptColumn, keptStable);
      t.Settled = stored.Stable && keptStable;
    }
    if (t.Copy) {
      CopyStored(t, k);
      return;
    }
    const TQuandraAO* kept = t.Kept;
    if (!kept || kept->cur_ < 0 || kept->cur_ >= kept->RecordCount()) {
      SetValue(k, t, op.ValueRef(t.Column, value));
      return;
    }
    const size_t size = static_cast<size_t>(t.Def->DataSize());
    if (t.Settled && t.Stride == 0 && !t.ViaStream) {
      // Bounded, so that a large kept side is read as before.
      const size_t stride = size + 1, rows = static_cast<size_t>(kept->RecordCount());
      t.Stride = rows <= kPackedLimit / stride ? stride : SIZE_MAX;
      if (t.Stride == stride) t.Packed.assign(rows * stride, kPackUnset);
    }
    uint8_t* slot =
        t.Stride != SIZE_MAX && !t.Packed.empty() ? t.Packed.data() + static_cast<size_t>(kept->cur_) * t.Stride : nullptr;
    if (slot && *slot == kPackNull) return;  // as the cleared record has it
    if (slot && *slot == kPackValue) {
      std::memcpy(Buffer + t.Def->DataOffset(), slot + 1, size);
      SetRecordFieldNull(Buffer, k, false);
      return;
    }
    const TQuandraVariant& v = kept->KeptValue(t.KeptColumn);
    SetValue(k, t, v);
    // Only what SetValue writes as the column's own bytes and null bit is
    // kept; a converted value goes through SetValue each time.
    if (slot && (v.IsNull() || v.DataType() == t.Def->DataType())) {
      if (IsRecordFieldNull(Buffer, k)) {
        *slot = kPackNull;
      } else {
        *slot = kPackValue;
        std::memcpy(slot + 1, Buffer + t.Def->DataOffset(), size);
      }
    }
  }
};

void TQuandraAO::WriteResultRows(TQuandraCursor& cursor, const ResultLayout& layout, bool streaming) {
  const std::vector<int32_t>& cols = layout.Columns;
  // A plan that may run again keeps its record buffer and cleared record
  // from run to run: every result table of it has its columns.
  ResultLayout* kept = layout.Return ? &*resultLayout_ : nullptr;
  const size_t recordSize = static_cast<size_t>(cursor.RecordSize);
  uint8_t* buffer = nullptr;
  if (kept) {
    // Each row copies the cleared record over all but the state byte, which
    // the table does not store: no need to clear the buffer here.
    if (kept->Record.size() != recordSize) kept->Record.assign(recordSize, 0);
    buffer = kept->Record.data();
  } else {
    buffer = cursor.AllocRecordBuffer();
  }
  struct Release {
    TQuandraCursor& c;
    uint8_t*& b;
    bool owned;
    ~Release() {
      c.RecordBuffer = nullptr;
      if (owned) c.FreeRecordBuffer(b);
    }
  } release{cursor, buffer, kept == nullptr};
  cursor.RecordBuffer = buffer;
  // Per result column (a plan that runs again keeps the list).
  std::vector<ResultTarget> madeTargets;
  std::vector<ResultTarget>& targets = kept ? kept->Targets : madeTargets;
  // Run again into the table of its last result, a plan's columns that were
  // each settled as a stored copy hold as they were: the table cursor they
  // are copied from is the one it had then, its columns unchanged (the run
  // again checks that), and so are the result's.
  // AllCopies says the list, made from these columns, ended its last run
  // with each one so settled; the table's definitions may still be others.
  bool reuse = kept && kept->AllCopies && targets.size() == cols.size();
  for (size_t k = 0; reuse && k < cols.size(); ++k)
    reuse = targets[k].Def == &cursor.FieldDefs().GetItem(static_cast<int32_t>(k));
  bool anyViaStream = false;
  if (!reuse) {
    if (kept) kept->AllCopies = false;
    targets.clear();
    targets.reserve(cols.size());
    for (size_t k = 0; k < cols.size(); ++k) {
      const TQuandraFieldDef& def = cursor.FieldDefs().GetItem(static_cast<int32_t>(k));
      targets.push_back({cols[k], &def, IsBLOBDataType(def.DataType()), TQuandraStoredColumn{}});
      anyViaStream = anyViaStream || targets.back().ViaStream;
    }
  }
  // Every row starts from the same cleared record.
  std::vector<uint8_t> madeBlank;
  const uint8_t* blank = kept && kept->Blank.size() == recordSize ? kept->Blank.data() : nullptr;
  if (!blank) {
    std::vector<uint8_t>& made = kept ? kept->Blank : madeBlank;
    made.assign(recordSize, 0);
    cursor.ClearRecordBuffer(made.data());
    blank = made.data();
  }
  // A result table without BLOB columns takes the rows as they are, checked
  // once for all of them.
  const bool append = !anyViaStream && cursor.BeginResultRows();
  struct EndRows {
    TQuandraCursor& c;
    ~EndRows() { c.EndResultRows(); }
  } endRows{cursor};
  ResultRowWriter writer{cursor, buffer, blank, static_cast<size_t>(cursor.KeyBufferSize), append,
                         cursor.FieldDefs()};
  // Streamed rows into a private table may be handed on by the table search.
  struct PrivateRows {
    bool& flag;
    ~PrivateRows() { flag = false; }
  } privateRows{rowsToPrivateTable_};
  rowsToPrivateTable_ = streaming && append && !intoSet_;
  if (streaming && reuse) {
    // Run again with every column a settled stored copy: nothing to settle,
    // look up or convert on the way.
    const ResultTarget* const first = targets.data();
    const int32_t count = static_cast<int32_t>(targets.size());
    Stream([&] {
      writer.Post([&] {
        for (int32_t k = 0; k < count; ++k) writer.CopyStored(first[k], k);
      });
    });
  } else if (streaming) {
    TQuandraVariant value;
    TQuandraStoredColumn stored;
    Stream([&] {
      writer.Post([&] {
        for (int32_t k = 0; k < static_cast<int32_t>(targets.size()); ++k)
          writer.WriteFlowing(*this, targets[static_cast<size_t>(k)], k, value, stored);
      });
    });
    if (kept)
      kept->AllCopies = std::all_of(targets.begin(), targets.end(), [](const ResultTarget& t) {
        return t.Settled && t.Copy && !t.ViaStream && !t.Kept;
      });
  } else {
    for (const TQuandraAORow& row : rows_)
      writer.Post([&] {
        for (int32_t k = 0; k < static_cast<int32_t>(targets.size()); ++k) {
          const ResultTarget& t = targets[static_cast<size_t>(k)];
          writer.SetValue(k, t, row[static_cast<size_t>(t.Column)]);
        }
      });
  }
}
