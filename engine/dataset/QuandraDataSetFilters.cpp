// Filters (text and OnFilterRecord) and the searches that use them: FindRecord,
// Locate and Lookup.
#include "engine/dataset/QuandraDataSet.h"

#include <algorithm>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraVariant.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraCursors.h"

using namespace classlib;

// ---- filters ----

void TQuandraDataSet::ActivateFilters() {
  // Without a cursor there is nothing to attach the filter to, so this raises before any setting
  // is read.
  if (!cursor_) QuandraRaise(QuandraErr::DataSetActivateFiltersNoCursor, QuandraMsg::SNilPointer);
  const TFilterOptions options = FilterOptions();
  // An empty text cancels the cursor's text filter. Otherwise foCaseInsensitive is passed as the
  // case flag and the inverse of foNoPartialCompare as the partial-compare flag.
  if (!Filter().empty())
    cursor_->SetFilter(Filter(), options.Contains(foCaseInsensitive), !options.Contains(foNoPartialCompare));
  else
    cursor_->CancelFilter();
  // The lambda captures this, so the cursor sends each candidate buffer through RecordFilter.
  // Clearing it when no handler is set leaves only the text filter in force.
  if (OnFilterRecord())
    cursor_->FilterRecordCallback = [this](const uint8_t* buffer) { return RecordFilter(buffer); };
  else
    cursor_->FilterRecordCallback = nullptr;
}

void TQuandraDataSet::DeactivateFilters() {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetDeactivateFiltersNoCursor, QuandraMsg::SNilPointer);
  // Only the text filter is cancelled; an installed callback stays on the cursor, and RecordFilter
  // accepts every row once Filtered() is false.
  cursor_->CancelFilter();
}

bool TQuandraDataSet::RecordFilter(const uint8_t* buffer) {
  // An unfiltered dataset, or one without a handler, accepts every row, so a callback left on the
  // cursor lets all rows through.
  if (!Filtered() || !OnFilterRecord()) return true;
  // dsFilter makes GetStateRecordBuffer hand out filterBuffer_, so field reads inside the handler
  // see the candidate row. The previous pointer is saved and put back afterwards.
  const TDataSetState saved = SetTempState(dsFilter);
  uint8_t* savedBuffer = filterBuffer_;
  // The handler reads the candidate through the fields; it never writes it.
  filterBuffer_ = const_cast<uint8_t*>(buffer);
  // accept starts true, so a handler that never sets it lets the row through.
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    // A throwing handler is reported, not propagated, so the cursor's scan goes on; accept keeps
    // whatever the handler set before it threw.
    InternalHandleException();
  }
  filterBuffer_ = savedBuffer;
  RestoreState(saved);
  return accept;
}

void TQuandraDataSet::SetFiltered(bool value) {
  // While inactive, only the stored flag changes and the cursor is not touched.
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (!cursor_) QuandraRaise(QuandraErr::DataSetSetFilteredNoCursor, QuandraMsg::SNilPointer);
  // Only a real change reconfigures the cursor; setting the same value still moves to First.
  const bool changed = value != Filtered();
  if (changed) {
    if (value) ActivateFilters();
    else DeactivateFilters();
  }
  // The flag is stored before First, so RecordFilter's Filtered() check already sees the new value
  // while First reads the rows.
  TDataSet::SetFiltered(value);
  try {
    First();
  } catch (...) {
    // A filter that fails on the rows is taken back.
    if (changed) RevertFilter([&] { TDataSet::SetFiltered(!value); });
    throw;
  }
}

// noexcept, and every failure inside is swallowed, so the caller's rethrow carries the first
// error. The old settings are stored, the cursor is reconfigured from them and it goes back to
// First.
void TQuandraDataSet::RevertFilter(const std::function<void()>& restoreSettings) noexcept {
  try {
    restoreSettings();
    if (Filtered()) ActivateFilters();
    else DeactivateFilters();
    First();
  } catch (...) {
  }
}

void TQuandraDataSet::SetFilterText(std::string value) { SetFilterData(std::move(value), FilterOptions()); }

void TQuandraDataSet::SetFilterOptions(TFilterOptions value) { SetFilterData(Filter(), value); }

void TQuandraDataSet::SetFilterData(std::string text, TFilterOptions options) {
  if (Active()) {
    CheckBrowseMode();
    if (!cursor_) QuandraRaise(QuandraErr::DataSetSetFilterDataNoCursor, QuandraMsg::SNilPointer);
  }
  // The change is judged against the current values, before they are overwritten.
  const bool changed = text != Filter() || !(options == FilterOptions());
  std::string oldText = Filter();
  const TFilterOptions oldOptions = FilterOptions();
  TDataSet::SetFilterText(std::move(text));
  TDataSet::SetFilterOptions(options);
  // When inactive or unfiltered, only the stored text and options change; ActivateFilters reads
  // them when filtering is switched on.
  if (!Active() || !Filtered()) return;
  try {
    // Unchanged text and options skip reconfiguring the cursor but still go to First.
    if (changed) ActivateFilters();
    First();
  } catch (...) {
    // A text the cursor refused, or one that fails on the rows, leaves the
    // filter that was in force.
    if (changed)
      RevertFilter([&] {
        // Moving is enough: RevertFilter runs its callback once.
        TDataSet::SetFilterText(std::move(oldText));
        TDataSet::SetFilterOptions(oldOptions);
      });
    throw;
  }
}

void TQuandraDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  if (!cursor_) QuandraRaise(QuandraErr::DataSetSetOnFilterRecordNoCursor, QuandraMsg::SNilPointer);
  CheckBrowseMode();
  // Only a handler appearing or disappearing counts. Swapping one handler for another keeps the
  // callback, which calls through OnFilterRecord() and so reaches the new one.
  const bool switched = static_cast<bool>(handler) != static_cast<bool>(OnFilterRecord());
  TFilterRecordEvent old = OnFilterRecord();
  // Stored first, so that the cursor's callback follows the new handler.
  TDataSet::SetOnFilterRecord(std::move(handler));
  try {
    if (switched) {
      if (Filtered()) ActivateFilters();
      else DeactivateFilters();
    }
    // An unfiltered dataset's rows do not depend on the handler, so it does not move.
    if (Filtered()) First();
  } catch (...) {
    // Reverting here also reconfigures the cursor and returns to First, under the old handler.
    if (switched) RevertFilter([&] { TDataSet::SetOnFilterRecord(std::move(old)); });
    throw;
  }
}

// ---- searches ----

void TQuandraDataSet::RealignCursor(uint8_t* recordBuffer) {
  // The buffer goes back on the cursor, then CursorPosChanged and UpdateCursorPos put the cursor
  // back on the dataset's active row.
  if (!cursor_) return;
  cursor_->RecordBuffer = recordBuffer;
  CursorPosChanged();
  UpdateCursorPos();
}

bool TQuandraDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetFindRecordNoCursor, QuandraMsg::SNilPointer);
  // From the row the user sees.
  CursorPosChanged();
  UpdateCursorPos();
  CursorPosChanged();
  // The search continues from the shown row only when not restarting, when rows exist and when the
  // active buffer holds a fetched row rather than an inserted one.
  const bool fromRow = !restart && !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
  const RecordID from = cursor_->CurrentRecordID;
  uint8_t* savedBuffer = cursor_->RecordBuffer;
  // An unfiltered dataset searches by the filter text alone: the record test
  // accepts every row while the dataset is not filtered.
  const bool temporary = !Filtered();
  // A callback is saved only for a temporary filter, so that dropFilter can put back the one
  // ActivateFilters replaces.
  TQuandraFilterRecordCallback savedCallback = temporary ? cursor_->FilterRecordCallback : nullptr;
  bool filterOn = false;
  uint8_t* scratch = nullptr;
  // filterOn guards the teardown, so it runs once, whether the walk branch calls it first or
  // cleanUp does.
  const auto dropFilter = [&] {
    if (!temporary || !filterOn) return;
    filterOn = false;
    DeactivateFilters();
    cursor_->FilterRecordCallback = savedCallback;
  };
  // The cursor's buffer pointer is restored before scratch is freed, so the cursor never points at
  // freed memory.
  const auto cleanUp = [&] {
    cursor_->RecordBuffer = savedBuffer;
    if (scratch) cursor_->FreeRecordBuffer(scratch);
    dropFilter();
  };
  const TQuandraGetRecordMode step = goForward ? TQuandraGetRecordMode::Next : TQuandraGetRecordMode::Prior;
  bool hit = false;
  try {
    if (temporary) {
      filterOn = true;
      ActivateFilters();
    }
    // Rows read during the search land in scratch, leaving the dataset's buffers untouched.
    scratch = cursor_->AllocRecordBuffer();
    cursor_->RecordBuffer = scratch;
    // Collecting the matching rows puts the cursor before the first one.
    cursor_->GetRecordCount();
    // On a restart or with no shown row, the cursor starts at the beginning, or at the end when
    // searching back, and one step reaches the first match.
    if (!fromRow) {
      if (goForward) cursor_->SetToBegin();
      else cursor_->SetToEnd();
      hit = cursor_->GetRecord(step) == TQuandraGetRecordResult::OK;
    } else if (!cursor_->RecordBitmap || !cursor_->RecordBitmap->Active() ||
               cursor_->RecordBitmap->PositionOf(from) > 0) {
      // The shown row counts as a match when no bitmap is active or PositionOf gives it a position
      // above zero; stepping from it reaches the next match.
      cursor_->CurrentRecordID = from;
      cursor_->BOF = cursor_->EOF_ = false;
      hit = cursor_->GetRecord(step) == TQuandraGetRecordResult::OK;
    } else if (temporary) {
      // The row the user sees does not match: walk the rows from it and
      // stop at the first that does.
      const TQuandraRecordIDArray& items = cursor_->RecordBitmap->Items();
      // Only a temporary filter takes this walk; an active dataset filter whose shown row fails it
      // ends with no hit.
      std::vector<RecordID> matches;
      matches.reserve(static_cast<size_t>(items.Count()));
      for (int32_t i = 0; i < items.Count(); ++i) matches.push_back(items[i]);
      // Sorted so that each row visited costs one binary search: m rows against n matches take
      // about m log n compares.
      std::sort(matches.begin(), matches.end());
      // With the filter dropped, GetRecord visits every row from the shown one, and the hits are
      // tested against the saved match list.
      dropFilter();
      cursor_->CurrentRecordID = from;
      cursor_->BOF = cursor_->EOF_ = false;
      while (cursor_->GetRecord(step) == TQuandraGetRecordResult::OK) {
        if (std::binary_search(matches.begin(), matches.end(), cursor_->CurrentRecordID)) {
          hit = true;
          break;
        }
      }
    }
  } catch (...) {
    // A failing cleanUp is swallowed so the original exception is rethrown; RealignCursor then
    // returns the cursor to the dataset's row.
    try {
      cleanUp();
    } catch (...) {
    }
    RealignCursor(savedBuffer);
    throw;
  }
  cleanUp();
  if (hit) {
    // A hit is shown by Resync around the cursor's new position; a miss puts the cursor back and
    // the dataset stays where it was.
    Resync(TResyncMode{rmExact, rmCenter});
    SetFound(true);
  } else {
    RealignCursor(savedBuffer);
  }
  if (Found()) DoAfterScroll();
  return Found();
}

bool TQuandraDataSet::LocateRecord(std::string_view keyFields, const Variant& keyValues, bool partialKey,
                                   bool caseInsensitive) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetLocateRecordNoCursor, QuandraMsg::SNilPointer);
  CheckBrowseMode();
  CursorPosChanged();
  // A single value becomes a one-element list; an array is passed item by item.
  const std::vector<Variant> values = keyValues.IsArray() ? keyValues.AsArray() : std::vector<Variant>{keyValues};
  uint8_t* savedBuffer = cursor_->RecordBuffer;
  // Locate reads its candidates into TempBuffer. dsFilter with filterBuffer_ pointing there lets
  // field reads made during the search see the candidate.
  TRecordBuffer temp = TempBuffer();
  uint8_t* savedFilter = filterBuffer_;
  const TDataSetState saved = SetTempState(dsFilter);
  filterBuffer_ = temp;
  cursor_->RecordBuffer = temp;
  bool found = false;
  try {
    // The cursor's Locate takes the case flag before the partial-key flag.
    found = cursor_->Locate(keyFields, values, caseInsensitive, partialKey);
  } catch (...) {
    filterBuffer_ = savedFilter;
    RestoreState(saved);
    RealignCursor(savedBuffer);
    throw;
  }
  filterBuffer_ = savedFilter;
  RestoreState(saved);
  // On success the cursor stays on the found row, with its buffer at the temp buffer, for Locate's
  // Resync or Lookup's read; only a miss is realigned.
  if (!found) RealignCursor(savedBuffer);
  return found;
}

bool TQuandraDataSet::Locate(std::string_view keyFields, const Variant& keyValues, TLocateOptions options) {
  // BeforeScroll fires even when nothing is found; AfterScroll fires only on a hit.
  DoBeforeScroll();
  const bool found =
      LocateRecord(keyFields, keyValues, options.Contains(loPartialKey), options.Contains(loCaseInsensitive));
  if (found) {
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

Variant TQuandraDataSet::Lookup(std::string_view keyFields, const Variant& keyValues, std::string_view resultFields) {
  Variant result = Variant::Null();
  // Saved before LocateRecord moves the cursor's buffer to the temp one, so that restore can put
  // it back.
  uint8_t* savedBuffer = cursor_ ? cursor_->RecordBuffer : nullptr;
  // Exact, case-sensitive key match only; a miss gives Null.
  if (!LocateRecord(keyFields, keyValues, false, false)) return result;
  // The found row sits in the spare buffer; read it there and leave the
  // cursor where the dataset stands.
  TRecordBuffer temp = TempBuffer();
  TRecordBuffer oldCalc = CalcBuffer();
  // With the state set to dsCalcFields and the calc buffer on the temp buffer, calculated fields
  // are computed for the found row and field values are read from it.
  const TDataSetState saved = SetTempState(dsCalcFields);
  const auto restore = [&] {
    SetCalcBuffer(oldCalc);
    RestoreState(saved);
    RealignCursor(savedBuffer);
  };
  try {
    SetCalcBuffer(temp);
    ClearCalcFields(temp);
    GetCalcFields(temp);
    std::vector<TField*> fields;
    GetFieldList(fields, resultFields);
    // One result field gives its value directly; any other count gives an array of the values in
    // list order.
    if (fields.size() == 1) {
      result = fields[0]->Value();
    } else {
      std::vector<Variant> items;
      for (TField* field : fields) items.push_back(field->Value());
      result = Variant::Array(std::move(items));
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return result;
}
