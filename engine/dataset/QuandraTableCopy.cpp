/*
 * Copies every row of a source dataset into a destination by inserting one destination row per
 * source record, matching fields by name and turning each field or row failure into a line of the
 * log instead of an exception. Progress goes to the chosen Quandra dataset, and a reported abort
 * stops the loop. For import, restructure and repair into a Quandra table it also tracks the
 * extreme auto-increment value written to each advanced field, then stores those values as the
 * cursor's last auto-increment values. The source's bookmark is taken before the copy and restored
 * after it.
 */
#include "engine/dataset/QuandraTableCopy.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraTypes.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/storage/QuandraCursors.h"

using namespace classlib;

namespace {

// True for the auto-increment field types, which must lie in one contiguous range of the
// enumeration from AutoInc to AutoIncCardinal.
bool IsAutoIncType(uint8_t type) {
  return type >= static_cast<uint8_t>(TQuandraFieldType::AutoInc) &&
         type <= static_cast<uint8_t>(TQuandraFieldType::AutoIncCardinal);
}

// Find locates the definition, then the loop compares addresses to recover its position; -1 when
// Find returns null or the item is not among the Count entries.
int32_t AdvIndexOf(const TQuandraAdvFieldDefs& defs, const std::string& name) {
  const TQuandraAdvFieldDef* found = defs.Find(name);
  for (int32_t i = 0; found && i < defs.Count(); ++i)
    if (&defs.Items(i) == found) return i;
  return -1;
}

// Text of a captured exception for the log; anything not derived from std::exception becomes
// "Unknown error".
std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// One field's value into the other. Bytes go across raw: their text form
// is the bytes themselves, nothing is re-encoded.
void CopyField(const TField& from, TField& to) {
  // A large-integer destination takes the source's 64-bit value directly.
  if (to.DataType() == ftLargeint) {
    to.SetAsLargeInt(from.AsLargeInt());
  } else if (to.DataType() == ftBytes || to.DataType() == ftVarBytes) {
    const Variant v = from.Value();
    // A null source value is passed on as it is; a bytes source keeps its bytes, and any other
    // type is written as the bytes of its string form.
    to.SetValue(v.IsNull() ? v : Variant::FromBytes(from.DataType() == ftBytes || from.DataType() == ftVarBytes
                                                        ? v.AsBytes()
                                                        : from.AsString()));
  } else {
    // Every other type is left to the field's own Assign.
    to.Assign(from);
  }
}

}  // namespace

void CopyTableData(TDataSet& source, TDataSet& destination, bool progressOnSource, std::string& log,
                   TQuandraTableOperation operation) {
  // The log is cleared first, so an empty log at the end means no field or row failed.
  log.clear();
  // 1-based number of the record being copied, used in log lines and for progress.
  int64_t recordNo = 1;
  source.CheckBrowseMode();
  auto* quandraSource = dynamic_cast<TQuandraDataSet*>(&source);
  // A Quandra source gives its 64-bit count; any other dataset gives RecordCount.
  const int64_t total = quandraSource ? quandraSource->RecordCount64() : source.RecordCount();
  // When the chosen dataset is not a Quandra dataset, no progress is reported and report never
  // aborts.
  auto* reporter = dynamic_cast<TQuandraDataSet*>(progressOnSource ? &source : &destination);
  auto report = [&](double progress) {
    bool abort = false;
    if (reporter) reporter->DoProgress(progress, operation, abort);
    return abort;
  };
  // An abort at 0% returns before the bookmark is taken, and nothing is copied.
  if (report(0)) {
    log = "Operation aborted";
    return;
  }

  const TBookmark position = source.GetBookmark();
  auto* target = dynamic_cast<TQuandraDataSet*>(&destination);
  // Auto-increment tracking needs a Quandra destination and one of the three operations that
  // rebuild a table's rows.
  const bool tracking =
      target && (operation == tbopImport || operation == tbopRestructure || operation == tbopRepair);
  // Per destination advanced field: the extreme auto-increment value seen.
  std::vector<std::optional<int64_t>> extremes;
  // One slot per advanced field definition, at the index AdvIndexOf returns; an empty optional
  // means no value was seen for it.
  if (tracking) extremes.resize(static_cast<size_t>(target->AdvFieldDefs().Count()));

  bool ended = false;
  try {
    // If the first record cannot be reached, the loop is skipped, but the bookmark is still
    // restored.
    source.First();
  } catch (...) {
    log += "Cannot retrieve first record";
    ended = true;
  }
  int64_t lastReported = 0;
  while (!ended && !source.Eof()) {
    try {
      destination.Insert();
      for (int i = 0; i < source.FieldCount(); ++i) {
        const TField& from = source.Fields()[i];
        TField* to = destination.FindField(from.FieldName());
        // Source fields with no same-named destination field are skipped.
        if (!to) continue;
        try {
          if (from.IsNull()) {
            // A null is copied by clearing the field and never reaches the auto-increment
            // tracking.
            to->Clear();
            continue;
          }
          CopyField(from, *to);
        } catch (...) {
          // A field that fails to copy is logged and left null; the row is still posted.
          log += Format("Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s\r\n",
                        {recordNo, from.FieldName(), MessageOf(std::current_exception())});
          try {
            to->Clear();
          } catch (...) {
          }
          continue;
        }
        // Only non-null values in tracked fields are compared.
        if (!tracking || to->IsNull()) continue;
        const int32_t index = AdvIndexOf(target->AdvFieldDefs(), to->FieldName());
        if (index < 0) continue;
        const TQuandraAdvFieldDef* adv = &target->AdvFieldDefs().Items(index);
        if (!IsAutoIncType(adv->FieldType)) continue;
        const int64_t value = to->DataType() == ftLargeint ? to->AsLargeInt() : to->AsInteger();
        auto& extreme = extremes[static_cast<size_t>(index)];
        // A negative increment keeps the smallest value, any other increment the largest: with
        // increment 1 and values 5, 9, 7 the extreme ends at 9.
        if (!extreme || (adv->Increment < 0 ? value < *extreme : value > *extreme)) extreme = value;
      }
      destination.Post();
    } catch (...) {
      // A failure anywhere in the row, Post included, is logged and the row is dropped.
      log += Format("Error copying table. Record #%d was not imported due to error: %s\r\n",
                    {recordNo, MessageOf(std::current_exception())});
      // The failed row must not ride along with the next one.
      try {
        if (destination.State() == dsInsert || destination.State() == dsEdit) destination.Cancel();
      } catch (...) {
      }
    }
    // The record number also advances after a failed row, so the numbers in the log follow source
    // positions.
    ++recordNo;
    // With a total of zero or less, progress reads 100 after each record.
    double progress = 100;
    try {
      source.Next();
      // recordNo already holds the next record's number: after record 1 of 4, progress is 2 * 100
      // / 4 = 50.
      if (total > 0) progress = static_cast<double>(recordNo) * 100 / static_cast<double>(total);
    } catch (...) {
      // A failing Next ends the copy with a line that names the record that could not be reached.
      log += Format("\r\nCannot retieve record #%d, operation aborted. %d records were successfully copied\r\n",
                    {recordNo, recordNo - 1});
      break;
    }
    const auto whole = static_cast<int64_t>(std::floor(progress));
    // Progress is reported only when its whole percent rises, so the loop calls DoProgress at most
    // about 100 times, however many rows there are.
    if (whole > lastReported) {
      lastReported = whole;
      if (report(progress)) {
        log += "\r\nOperation aborted";
        break;
      }
    }
  }

  // Only the sequences whose values were seen move; the others keep theirs
  // (setting them to 0 would hand out IDs the table already holds).
  if (tracking && target->Cursor()) {
    for (size_t i = 0; i < extremes.size(); ++i) {
      if (!extremes[i]) continue;
      // TableFieldNoOf maps the advanced field number, which is the vector index, to the cursor's
      // column number.
      const int32_t column =
          target->Cursor()->TableFieldNoOf(static_cast<int32_t>(i), QuandraErr::TableCopyAutoIncBadField);
      target->Cursor()->SetLastAutoIncValue(column, *extremes[i]);
    }
  }
  // The source returns to the record it was on before the copy.
  source.GotoBookmark(position);
  // A final 100% is reported even after an abort, and its result is ignored.
  report(100);
}
