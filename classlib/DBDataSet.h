// The dataset base with its states, record buffer ring, bookmarks,
// navigation and editing. Errors are EDatabaseError (SysUtils.h), prefixed
// with the dataset's name.
//
// A concrete dataset implements the protected hooks of TDataSet (records,
// bookmarks, field values, BLOB streams).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/DBFieldDefs.h"
#include "classlib/DBFields.h"
#include "classlib/DBTypes.h"
#include "classlib/Variant.h"

namespace classlib {

class TDataSource;
class TDataLink;

class TDataSet {
 public:
  TDataSet();
  // Descendants close the dataset in their own destructor (CloseOnDestroy):
  // the hooks that free record buffers are gone by the time this one runs.
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // Component name; data-access errors of the dataset are prefixed with it.
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // ---- open and close
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  virtual void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }

  // ---- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to distance rows (negative: backwards); returns the rows moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return activeRecord_ >= recordCount_; }
  int RecordCount() { return GetRecordCount(); }
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoValue(value); }
  void Refresh();
  void Resync(TResyncMode mode);
  // In line: every move of a scan starts here.
  void CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode);
    if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) EndEditing();
  }

  // ---- editing
  // Edit on an empty dataset inserts.
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  void Cancel();
  void Delete();
  // Lets data links write their pending values into the record.
  void UpdateRecord();
  bool CanModify() const { return GetCanModify(); }

  // ---- bookmarks
  int BookmarkSize() const { return bookmarkSize_; }
  bool BookmarkAvailable();
  // Empty when no row is current.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // ---- fields and definitions
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(std::string_view name) const { return fields_.FindField(name); }
  TField& FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
  // The fields named in fieldNames (";"-separated, blanks around names
  // ignored) in that order; raises "Field '%s' not found" for a missing one.
  void GetFieldList(std::vector<TField*>& list, std::string_view fieldNames) const;
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  const TFieldDefs& FieldDefs() const { return fieldDefs_; }
  // Reads the field definitions, opening the cursor for the call when needed.
  virtual void InitFieldDefs();
  // Re-reads index definitions; datasets with indexes override it.
  virtual void UpdateIndexDefs() {}
  bool DefaultFields() const { return defaultFields_; }
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }

  // The field value path: calculated fields are kept here per record
  // buffer, data fields go to the GetFieldData / SetFieldData hooks.
  bool ReadFieldValue(const TField* field, Variant* value);
  // A data field's value as a double without a Variant, where the dataset
  // gives it so (GetFieldDouble): 1 read, 0 NULL, -1 not given (read it
  // through ReadFieldValue).
  int ReadFieldDouble(const TField* field, double& value) {
    if (state_ == dsInactive || field->calcIndex_ >= 0) return -1;
    return GetFieldDouble(field, value);
  }
  void WriteFieldValue(TField* field, const Variant* value);
  // A stream over a BLOB field of the record for the current state; nullptr
  // from datasets without BLOBs.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // Replaces a BLOB field's whole value, as a write stream written and
  // closed would; false (nothing done) sends the value through a stream.
  virtual bool WriteBlobValue(TBlobField&, std::string_view) { return false; }
  // A BLOB field's whole value, as a read stream read to its end would give
  // it; false (nothing done) sends the read through a stream.
  virtual bool ReadBlobContent(const TBlobField&, std::string&) { return false; }

  // ---- searching and filtering (filters and searches are the descendants')
  virtual bool Locate(std::string_view keyFields, const Variant& keyValues, TLocateOptions options);
  virtual Variant Lookup(std::string_view keyFields, const Variant& keyValues, std::string_view resultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }
  const std::string& Filter() const { return filterText_; }
  virtual void SetFilterText(std::string value) { filterText_ = std::move(value); }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) { onFilterRecord_ = std::move(handler); }

  // ---- data sources
  // While disabled, data sources hear nothing; enabling reports one change.
  void DisableControls();
  void EnableControls();
  // In line: every row a scan moves to sends two events, mostly heard by
  // nobody. A descendant reacts to a property change in PropertyChanged.
  void DataEvent(TDataEvent event, TField* field = nullptr, int info = 0) {
    if (event == deFieldChange || event == dePropertyChange || disableCount_ != 0 || !dataSources_.empty())
      HandleDataEvent(event, field, info);
  }

  // ---- master and detail
  // The data source a detail dataset follows; none by default.
  virtual TDataSource* GetMasterSource() const { return nullptr; }
  // Raises "Circular datalinks are not allowed" when following source would
  // lead back to this dataset: source's dataset is this one, or this one is
  // among that dataset's masters.
  void CheckMasterSource(const TDataSource* source) const;

  // ---- events (a Before event vetoes by raising)
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  // An error handler sets daFail (the error goes on), daRetry (the operation
  // runs again) or daAbort (the operation ends with the silent EAbort).
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;

 protected:
  // ---- hooks a concrete dataset implements
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  // Reads the current, next or prior row into buffer. doCheck: raise on
  // grError instead of returning it.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Before the first / after the last row.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // Positions the cursor on the row held in buffer.
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  // Positions the cursor on the row of BookmarkSize bytes.
  virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  // Field values of the record for the current state (GetStateRecordBuffer).
  // GetFieldData: false when null; value may be nullptr (presence test).
  // SetFieldData: value nullptr stores null; refuses states outside
  // IsWriteState, calls field->Validate, stores, then signals
  // DataEvent(deFieldChange, field).
  virtual bool GetFieldData(const TField* field, Variant* value) = 0;
  // GetFieldData's value as ReadFieldDouble gives it; -1 where the value
  // needs the Variant.
  virtual int GetFieldDouble(const TField* /*field*/, double& /*value*/) { return -1; }
  virtual void SetFieldData(TField* field, const Variant* value) = 0;
  virtual void InternalPost() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  // Hands an exception caught inside a callback to the application.
  virtual void InternalHandleException() {}

  // ---- overridable behaviour
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual bool GetCanModify() const { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNoValue(int) {}
  virtual bool GetIsIndexField(const TField*) const { return false; }
  virtual bool FindRecord(bool restart, bool goForward);
  // Reads the current row into buffer; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer) { return false; }
  // InternalInitRecord, calculated fields cleared, flag bfInserted.
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);
  virtual void DoOnNewRecord();
  // The record field access works on: browse → the active record (none
  // when empty), edit and insert → the active record, calculated fields →
  // the calculation buffer; others none. Descendants add key and filter
  // buffers.
  virtual TRecordBuffer GetStateRecordBuffer() const;
  // A property the definitions depend on changed (dePropertyChange).
  virtual void PropertyChanged() { fieldDefs_.SetUpdated(false); }

  // ---- helpers for descendants
  void SetState(TDataSetState value);
  // Enters a state for a moment (no events reach data sources meanwhile).
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  void SetFound(bool value) { found_ = value; }
  void SetBookmarkSize(int size) { bookmarkSize_ = size; }
  void CheckActive() const;
  void CheckInactive() const;
  void CheckCanModify() const;
  TRecordBuffer ActiveBuffer() const {
    return recordCount_ > 0 ? buffers_[static_cast<size_t>(activeRecord_)] : nullptr;
  }
  // GetStateRecordBuffer's record while browsing.
  TRecordBuffer BrowseRecordBuffer() const { return IsEmpty() ? nullptr : ActiveBuffer(); }
  TRecordBuffer TempBuffer() const;
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  // For reading calculated values of a buffer in a temporary dsCalcFields.
  void SetCalcBuffer(TRecordBuffer buffer) { calcBuffer_ = buffer; }
  TRecordBuffer Buffer(int index) const { return buffers_[static_cast<size_t>(index)]; }
  int BufferCount() const { return bufferCount_; }
  // Rows held in the buffers, the active one among them, and the buffer the
  // cursor stands on (-1 unknown).
  int BufferedRecords() const { return recordCount_; }
  int ActiveRecord() const { return activeRecord_; }
  int CurrentRecord() const { return currentRecord_; }
  void CursorPosChanged() { currentRecord_ = -1; }
  // Puts the cursor on the active record.
  void UpdateCursorPos();
  void ClearBuffers();
  void CreateFields();
  void DestroyFields();
  void BindFields(bool binding);
  void GetCalcFields(TRecordBuffer buffer);
  void DoBeforeScroll();
  void DoAfterScroll();
  // For destructors: closes, swallowing errors.
  void CloseOnDestroy() noexcept;

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  friend class TFields;

  using Operation = void (TDataSet::*)();
  void DoInternalOpen();
  void SetBufferList(int count);
  void UpdateBufferCount();
  void SetCurrentRecord(int index);
  // Out of line: a scan's every row passes the calls that lead here.
  [[gnu::noinline]] void ClearCalcValues(TRecordBuffer buffer);
  // CheckBrowseMode's post or cancel of a pending edit or key.
  [[gnu::noinline]] void EndEditing();
  [[gnu::noinline]] void FieldChanged(TField* field);
  [[gnu::noinline]] void SendToSources(TDataEvent event, TField* field, int info);
  [[gnu::noinline]] void HandleDataEvent(TDataEvent event, TField* field, int info);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void ActivateBuffers();
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckOperation(Operation op, const TDataSetErrorEvent& handler);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void Notify(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }

  std::string name_;
  TDataSetState state_ = dsInactive;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool defaultFields_ = false;
  bool autoCalcFields_ = true;
  bool filtered_ = false;
  std::string filterText_;
  TFilterOptions filterOptions_;
  TFilterRecordEvent onFilterRecord_;
  int bookmarkSize_ = 0;

  // The ring: buffers_[0 .. recordCount_ - 1] hold rows in order;
  // buffers_[recordCount_] is the spare a fetch reads into.
  std::vector<TRecordBuffer> buffers_;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  TRecordBuffer calcBuffer_ = nullptr;

  int calcFieldCount_ = 0;
  std::unordered_map<TRecordBuffer, std::vector<Variant>> calcValues_;

  TFields fields_;
  TFieldDefs fieldDefs_;

  std::vector<TDataSource*> dataSources_;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
};

}  // namespace classlib
