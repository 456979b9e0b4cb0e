// A concrete dataset over a std::vector of rows, for testing the dataset base.
// Every hook call is logged in `calls`; switches make hooks fail on demand.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/DBDataLinks.h"
#include "classlib/DBDataSet.h"
#include "classlib/DBFields.h"
#include "classlib/DBTypes.h"

namespace dbtest {

using namespace classlib;

// A stream over bytes held in memory.
class BytesStream : public TStream {
 public:
  BytesStream() = default;
  // The whole content lives in data; pos is the read and write cursor.
  explicit BytesStream(std::string bytes) : data(std::move(bytes)) {}
  std::string data;
  int64_t pos = 0;

  using TStream::Seek;
  using TStream::SetSize;
  // Growing pads with zero bytes. Shrinking pulls the cursor back to the new end.
  void SetSize(int64_t newSize) override {
    data.resize(static_cast<size_t>(newSize));
    pos = std::min<int64_t>(pos, newSize);
  }
  int32_t Read(void* buffer, int32_t count) override {
    // Copies whichever is smaller, the bytes left or count, and never a negative amount. For
    // example, with 5 bytes, pos 3 and count 10, it copies 2 bytes.
    int64_t n = std::clamp<int64_t>(static_cast<int64_t>(data.size()) - pos, 0, count);
    std::memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
    pos += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    // Writing past the end grows data, and any gap left by an earlier Seek is filled with zeros.
    // Otherwise, bytes are overwritten in place.
    if (static_cast<size_t>(pos) + static_cast<size_t>(count) > data.size())
      data.resize(static_cast<size_t>(pos) + static_cast<size_t>(count));
    std::memcpy(data.data() + pos, buffer, static_cast<size_t>(count));
    pos += count;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos
                                                                                              : static_cast<int64_t>(data.size());
    // A negative target is clamped to 0. Seeking beyond the end is allowed, and a later Write
    // fills the gap.
    pos = std::max<int64_t>(0, base + offset);
    return pos;
  }
};

struct Column {
  std::string name;
  TFieldType type;
  // Used as the size for string and byte field types; zero for fixed-size types.
  int32_t size = 0;
};

// Implements the TDataSet hooks over rows. pos_ is the cursor: -1 means before the first row and
// Size() means after the last.
class VectorDataSet : public TDataSet {
 public:
  struct Row {
    // A stable identity used for bookmarks and record lookup. It is never reused because nextId_
    // only grows.
    int64_t id;
    std::vector<Variant> values;
  };

  // The name "Vec" appears as the prefix of this dataset's error messages.
  explicit VectorDataSet(std::vector<Column> columns) : columns_(std::move(columns)) { SetName("Vec"); }
  // Closing here, in the derived destructor, lets InternalClose and FreeRecordBuffer still run as
  // this class's overrides.
  ~VectorDataSet() override { CloseOnDestroy(); }

  std::vector<Row> rows;
  std::vector<std::string> calls;
  bool readOnly = false;
  bool failOpen = false;
  int failPosts = 0;  // the next n posts raise
  // AllocRecordBuffer raises this and FreeRecordBuffer lowers it, so 0 means every buffer was
  // freed.
  int liveBuffers = 0;

  void AddRow(std::vector<Variant> values) { rows.push_back({nextId_++, std::move(values)}); }
  // Column i of every row, as text.
  std::vector<std::string> ColumnText(size_t i) const {
    std::vector<std::string> out;
    // Null cells show as "<null>" so that they differ from empty text.
    for (const Row& r : rows) out.push_back(r.values[i].IsClear() ? "<null>" : r.values[i].AsString());
    return out;
  }
  // The calls whose name is one of the hook names below.
  int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

  using TDataSet::ActiveRecord;
  using TDataSet::BufferCount;
  using TDataSet::BufferedRecords;

 protected:
  // The content of a record buffer. TRecordBuffer is only an opaque pointer that R casts back to
  // Rec.
  struct Rec {
    int64_t id = -1;
    TBookmarkFlag flag = bfCurrent;
    std::vector<Variant> values;
    std::vector<std::string> blobs;
  };
  static Rec* R(TRecordBuffer b) { return reinterpret_cast<Rec*>(b); }

  // A linear scan by id; returns -1 when no row has that id.
  int IndexOfId(int64_t id) const {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].id == id) return static_cast<int>(i);
    return -1;
  }
  int Size() const { return static_cast<int>(rows.size()); }

  TRecordBuffer AllocRecordBuffer() override {
    ++liveBuffers;
    auto* r = new Rec;
    // Every value slot starts null, one per column, so FieldNo - 1 always indexes a valid slot.
    r->values.assign(columns_.size(), Variant::Null());
    return reinterpret_cast<TRecordBuffer>(r);
  }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    --liveBuffers;
    delete R(buffer);
    buffer = nullptr;
  }

  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
    switch (mode) {
      case gmNext:
        // Moving stops at the far edge. For example, with 3 rows, pos_ goes from 2 to 3, which
        // reports grEOF and leaves the cursor after the last row. gmPrior mirrors this at -1.
        if (pos_ < Size()) ++pos_;
        if (pos_ >= Size()) return grEOF;
        break;
      case gmPrior:
        if (pos_ >= 0) --pos_;
        if (pos_ < 0) return grBOF;
        break;
      case gmCurrent:
        if (pos_ < 0 || pos_ >= Size()) {
          // Raises only when the caller asked for a check; otherwise it only reports grError.
          if (doCheck) DatabaseError("No current record", Name());
          return grError;
        }
        break;
    }
    Rec* r = R(buffer);
    r->id = rows[static_cast<size_t>(pos_)].id;
    r->flag = bfCurrent;
    r->values = rows[static_cast<size_t>(pos_)].values;
    // Calculated fields are cleared before they are recomputed, so no value carries over from the
    // record this buffer held before.
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    return grOK;
  }

  void InternalOpen() override {
    // Logged before the failOpen check, so a failed open still counts as an "open" call.
    calls.push_back("open");
    if (failOpen) DatabaseError("cannot open", Name());
    open_ = true;
    // 8 bytes, the size of a row id, which is the whole bookmark.
    SetBookmarkSize(8);
    // Marking the definitions stale forces Update to rebuild them from columns_ on every open.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    // Fields are created only when none are persistent, and they are bound only after the
    // definitions exist.
    if (DefaultFields()) CreateFields();
    BindFields(true);
  }
  void InternalClose() override {
    calls.push_back("close");
    // Undoes InternalOpen in reverse order: unbind fields, then destroy any default fields.
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const Column& c : columns_) FieldDefs().Add(c.name, c.type, c.size);
  }
  // First and Last put the cursor on the crack, so the next gmNext or gmPrior lands on the first
  // or last row.
  void InternalFirst() override { pos_ = -1; }
  void InternalLast() override { pos_ = Size(); }
  void InternalInitRecord(TRecordBuffer buffer) override {
    R(buffer)->id = -1;
    R(buffer)->values.assign(columns_.size(), Variant::Null());
  }
  void InternalSetToRecord(TRecordBuffer buffer) override {
    int i = IndexOfId(R(buffer)->id);
    // An id that is no longer present leaves the cursor where it was.
    if (i >= 0) pos_ = i;
  }
  void InternalGotoBookmark(const uint8_t* bookmark) override {
    int64_t id;
    std::memcpy(&id, bookmark, sizeof id);
    int i = IndexOfId(id);
    // An unknown bookmark parks the cursor after the last row.
    pos_ = i >= 0 ? i : Size();
  }
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override {
    std::memcpy(data, &R(buffer)->id, sizeof(int64_t));
  }
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override {
    std::memcpy(&R(buffer)->id, data, sizeof(int64_t));
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override { return R(buffer)->flag; }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override { R(buffer)->flag = flag; }

  bool GetFieldData(const TField* field, Variant* value) override {
    TRecordBuffer b = GetStateRecordBuffer();
    if (!b) return false;
    // FieldNo is one-based, while the value slots are zero-based.
    const Variant& v = R(b)->values[static_cast<size_t>(field->FieldNo() - 1)];
    if (v.IsClear()) return false;
    // A null value pointer only asks whether the field holds data.
    if (value) *value = v;
    return true;
  }
  void SetFieldData(TField* field, const Variant* value) override {
    if (!IsWriteState(State())) DatabaseError(dbmsg::SNotEditing, Name());
    TRecordBuffer b = GetStateRecordBuffer();
    if (!b) DatabaseError(dbmsg::SNotEditing, Name());
    // Validation runs before the value is stored, so a validator that raises leaves the old value
    // in place. The field-change event comes after the store.
    field->Validate(value);
    R(b)->values[static_cast<size_t>(field->FieldNo() - 1)] = value ? *value : Variant::Null();
    DataEvent(deFieldChange, field);
  }

  void InternalPost() override {
    calls.push_back("post");
    if (failPosts > 0) {
      --failPosts;
      DatabaseError("post refused", Name());
    }
    Rec* r = R(ActiveBuffer());
    if (State() == dsInsert) {
      int at = Size();
      // An insert buffer flagged bfInserted goes before the row with its id; otherwise it is
      // appended. Either way, it gets a fresh id.
      if (r->flag == bfInserted) {
        int i = IndexOfId(r->id);
        if (i >= 0) at = i;
      }
      rows.insert(rows.begin() + at, Row{nextId_++, r->values});
      pos_ = at;
    } else {
      // An edit replaces the values of the row that the buffer's id names.
      int at = IndexOfId(r->id);
      rows[static_cast<size_t>(at)].values = r->values;
      pos_ = at;
    }
  }
  void InternalDelete() override {
    calls.push_back("delete");
    int at = IndexOfId(R(ActiveBuffer())->id);
    rows.erase(rows.begin() + at);
    // The cursor keeps the same index, which now holds the row that followed the deleted one.
    pos_ = at;
  }
  void InternalEdit() override { calls.push_back("edit"); }
  void InternalInsert() override { calls.push_back("insert"); }
  void InternalCancel() override { calls.push_back("cancel"); }
  bool GetCanModify() const override { return !readOnly; }
  int GetRecordCount() override { return Size(); }
  int GetRecNo() override {
    // Returns 1-based positions. A record being inserted, or no current buffer, gives -1.
    if (State() == dsInsert) return -1;
    TRecordBuffer b = GetStateRecordBuffer();
    if (!b) return -1;
    int i = IndexOfId(R(b)->id);
    return i < 0 ? -1 : i + 1;
  }
  void SetRecNoValue(int value) override {
    CheckBrowseMode();
    // Out-of-range numbers are ignored without scrolling or events.
    if (value < 1 || value > Size()) return;
    DoBeforeScroll();
    pos_ = value - 1;
    Resync({rmCenter});
    DoAfterScroll();
  }
 public:
  bool BookmarkValid(const TBookmark& bookmark) override {
    // A bookmark is valid only if it is 8 bytes and its row still exists.
    if (bookmark.size() != sizeof(int64_t)) return false;
    int64_t id;
    std::memcpy(&id, bookmark.data(), sizeof id);
    return IndexOfId(id) >= 0;
  }
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    auto position = [&](const TBookmark& m) {
      if (!BookmarkValid(m)) return -1;
      int64_t id;
      std::memcpy(&id, m.data(), sizeof id);
      return IndexOfId(id);
    };
    int pa = position(a), pb = position(b);
    // Invalid bookmarks count as position -1, so two invalid bookmarks compare equal, and an
    // invalid one sorts before any valid one.
    return pa == pb ? 0 : pa > pb ? 1 : -1;
  }

 protected:

  // BLOB content lives in the record's value as bytes; a write stream puts
  // it back when it goes.
  class BlobStream : public BytesStream {
   public:
    BlobStream(VectorDataSet& ds, TField& field, TRecordBuffer buffer, std::string content, bool write)
        : BytesStream(std::move(content)), ds_(ds), field_(field), buffer_(buffer), write_(write) {}
    ~BlobStream() override {
      // Only write streams store their data back, and they do so when destroyed.
      if (!write_) return;
      try {
        R(buffer_)->values[static_cast<size_t>(field_.FieldNo() - 1)] =
            data.empty() ? Variant::Null() : Variant::FromBytes(data);
        if (auto* blob = dynamic_cast<TBlobField*>(&field_)) blob->SetModified(true);
        // The write-back runs in a destructor, so any exception from here is swallowed instead of
        // escaping.
        ds_.DataEvent(deFieldChange, &field_);
      } catch (...) {
      }
    }

   private:
    VectorDataSet& ds_;
    TField& field_;
    TRecordBuffer buffer_;
    bool write_;
  };

 public:
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override {
    // Only write modes need an editing state. bmWrite starts from empty content, while the other
    // modes start from the stored bytes.
    if (mode != bmRead && !IsWriteState(State())) DatabaseError(dbmsg::SNotEditing, Name());
    TRecordBuffer b = GetStateRecordBuffer();
    std::string content;
    if (b) {
      const Variant& v = R(b)->values[static_cast<size_t>(field->FieldNo() - 1)];
      if (!v.IsClear() && mode != bmWrite) content = v.AsBytes();
    }
    return std::make_unique<BlobStream>(*this, *field, b, std::move(content), mode != bmRead);
  }

 private:
  std::vector<Column> columns_;
  bool open_ = false;
  // -1 is the crack before the first row; Size() is the crack after the last.
  int pos_ = -1;
  int64_t nextId_ = 1;
};

// A data link that records what it hears.
class RecordingLink : public TDataLink {
 public:
  // Every notification is logged in arrival order, so tests can compare whole sequences.
  std::vector<std::string> heard;
  // Optional; runs after "updatedata" is logged, so a test can write fields or raise during an
  // update.
  std::function<void()> onUpdateData;

 protected:
  void ActiveChanged() override { heard.push_back(Active() ? "active" : "inactive"); }
  void CheckBrowseMode() override { heard.push_back("checkbrowse"); }
  void DataSetChanged() override { heard.push_back("changed"); }
  void DataSetScrolled(int distance) override { heard.push_back("scrolled " + std::to_string(distance)); }
  void EditingChanged() override { heard.push_back(Editing() ? "editing" : "not editing"); }
  void RecordChanged(TField* field) override {
    // A null field means the whole record changed.
    heard.push_back(field ? "record " + field->FieldName() : "record");
  }
  void UpdateData() override {
    heard.push_back("updatedata");
    if (onUpdateData) onUpdateData();
  }
};

}  // namespace dbtest
