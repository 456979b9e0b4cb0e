// Data access of the class library stand-in: the dataset base with its
// states, record buffer ring, bookmarks, navigation and editing; fields and
// their typed access; field, index and parameter definitions; data sources and
// data links. Errors are the class library's EDatabaseError (SysUtils.h),
// prefixed with the dataset's name where a dataset raises them.
//
// A concrete dataset implements the protected hooks of TDataSet (records,
// bookmarks, field values, BLOB streams). Fields never touch record buffers:
// they exchange typed values (Variant) with the dataset through GetFieldData /
// SetFieldData, in the kind their class holds (see TField).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/FieldTypes.h"
#include "classlib/SysUtils.h"
#include "classlib/Variant.h"

namespace classlib {

class TDataSet;
class TDataSource;
class TDataLink;
class TField;
class TBlobField;
class TFieldDefs;
class TIndexDefs;
class TParams;

// ---- messages ---------------------------------------------------------------

namespace dbmsg {
inline constexpr std::string_view SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr std::string_view SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view SNotEditing = "Dataset not in edit or insert mode";
inline constexpr std::string_view SRecordNotFound = "Record not found";
inline constexpr std::string_view SFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr std::string_view SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr std::string_view SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr std::string_view SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr std::string_view SInvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr std::string_view SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr std::string_view SInvalidDateTime = "'%s' is not a valid date and time";
inline constexpr std::string_view SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr std::string_view SDataSetMissing = "Field '%s' has no dataset";
inline constexpr std::string_view SFieldIndexError = "Field index out of range";
inline constexpr std::string_view SIndexNotFound = "Index '%s' not found";
inline constexpr std::string_view SNoIndexForFields = "No index for fields '%s'";
inline constexpr std::string_view SDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr std::string_view SParameterNotFound = "Parameter '%s' not found";
inline constexpr std::string_view SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr std::string_view SCannotOpenFile = "Cannot open file \"%s\"";
}  // namespace dbmsg

// ---- small sets -------------------------------------------------------------

template <typename E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) bits_ |= Bit(e);
  }
  constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr TSet& Include(E e) {
    bits_ |= Bit(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) {
    bits_ &= ~Bit(e);
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint32_t Bits() const { return bits_; }
  friend constexpr bool operator==(TSet a, TSet b) { return a.bits_ == b.bits_; }

 private:
  static constexpr uint32_t Bit(E e) { return uint32_t(1) << static_cast<unsigned>(e); }
  uint32_t bits_ = 0;
};

// ---- enumerations (the class library's order) ---------------------------------

// "String", "Integer", ... as error messages name the field types
// (TFieldType is in FieldTypes.h).
const char* FieldTypeName(TFieldType type);

enum TDataSetState : uint8_t {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};
// States in which field values may be written.
bool IsWriteState(TDataSetState state);

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TResyncModeItem : uint8_t { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeItem>;
enum TDataAction : uint8_t { daFail, daAbort, daRetry };
enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;
enum TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum TIndexOption : uint8_t {
  ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained
};
using TIndexOptions = TSet<TIndexOption>;
enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
enum TDataEvent : uint8_t {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
  deFocusControl
};

using TRecordBuffer = uint8_t*;
// A bookmark's bytes; empty means no bookmark.
using TBookmark = std::vector<uint8_t>;

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;
using TFieldNotifyEvent = std::function<void(TField&)>;

// ---- field definitions ------------------------------------------------------------

class TFieldDef {
 public:
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type) { dataType_ = type; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t size) { size_ = size; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t precision) { precision_ = precision; }
  // 1-based position in its list.
  int FieldNo() const;
  TFieldDefs* Collection() const { return owner_; }

  // A new field of the class for DataType, named and sized after this
  // definition and added to the dataset's fields; raises for a type without
  // a field class.
  TField* CreateField(TDataSet& dataSet) const;
  void Assign(const TFieldDef& source);

 private:
  friend class TFieldDefs;
  TFieldDefs* owner_ = nullptr;
  std::string name_;
  TFieldType dataType_ = ftUnknown;
  int32_t size_ = 0;
  bool required_ = false;
  int32_t precision_ = 0;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef& Items(int index) const;
  TFieldDef& operator[](int index) const { return Items(index); }

  // A name already in the list (ignoring case) raises "Duplicate field name".
  TFieldDef& Add(std::string name, TFieldType type, int32_t size = 0, bool required = false);
  TFieldDef& AddFieldDef();
  void Delete(int index);
  void Clear();
  // Room for count definitions in all, so that adding them moves the list once.
  void Reserve(int count) { items_.reserve(static_cast<size_t>(std::max(count, 0))); }
  // Ignoring case; -1 when absent.
  int IndexOf(std::string_view name) const;
  // Raises "Field '%s' not found" when absent.
  TFieldDef& Find(std::string_view name) const;
  void Assign(const TFieldDefs& source);

  // Out-of-date definitions are re-read from the dataset by Update.
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  void Update();

 private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TFieldDef>> items_;
  bool updated_ = false;
};

// ---- index definitions ------------------------------------------------------------

class TIndexDef {
 public:
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // Field names separated by ";".
  const std::string& Fields() const { return fields_; }
  void SetFields(std::string fields) { fields_ = std::move(fields); }
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions options) { options_ = options; }
  const std::string& DescFields() const { return descFields_; }
  void SetDescFields(std::string fields) { descFields_ = std::move(fields); }
  const std::string& CaseInsFields() const { return caseInsFields_; }
  void SetCaseInsFields(std::string fields) { caseInsFields_ = std::move(fields); }
  TIndexDefs* Collection() const { return owner_; }
  void Assign(const TIndexDef& source);

 private:
  friend class TIndexDefs;
  TIndexDefs* owner_ = nullptr;
  std::string name_, fields_, descFields_, caseInsFields_;
  TIndexOptions options_;
};

class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef& Items(int index) const;
  TIndexDef& operator[](int index) const { return Items(index); }

  // A name already in the list (ignoring case) raises "Duplicate index name".
  TIndexDef& Add(std::string name, std::string fields, TIndexOptions options);
  TIndexDef& AddIndexDef();
  void Delete(int index);
  void Clear();
  void Reserve(int count) { items_.reserve(static_cast<size_t>(std::max(count, 0))); }
  int IndexOf(std::string_view name) const;
  // Raises "Index '%s' not found".
  TIndexDef& Find(std::string_view name) const;
  // The first index over exactly these fields (ignoring case), else the first
  // whose fields begin with them; expression indexes never match, and with
  // caseInsensitive only case-insensitive ones do. nullptr when none.
  TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive) const;
  // The same, raising "No index for fields '%s'" when none.
  TIndexDef& FindIndexForFields(std::string_view fields) const;
  void Assign(const TIndexDefs& source);

  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  // Out-of-date definitions are re-read through the dataset's UpdateIndexDefs.
  void Update();

 private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TIndexDef>> items_;
  bool updated_ = false;
};

// ---- fields -------------------------------------------------------------------------

// One column of a dataset. The value lives in the dataset's current record;
// reads and writes go through TDataSet::GetFieldData / SetFieldData as a
// Variant of the kind the field class holds (FieldVarType):
//   TStringField varString (UTF-8)        TWideStringField varOleStr
//   TSmallintField varSmallint            TIntegerField, TAutoIncField varInteger
//   TWordField varWord                    TLargeintField varInt64
//   TFloatField varDouble                 TCurrencyField varCurrency
//   TBooleanField varBoolean              date/time fields varDate (TDateTime)
//   TBytesField, TVarBytesField varArray | varByte
// A dataset may hand back any whole-number kind for an integer field.
// BLOB fields go through TDataSet::CreateBlobStream instead; their
// GetFieldData is asked only whether a value is present.
class TField {
 public:
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  const std::string& FieldName() const { return fieldName_; }
  // Raises "Duplicate field name" when the dataset has another field of
  // that name.
  void SetFieldName(std::string name);
  const std::string& DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(std::string label) { displayLabel_ = std::move(label); }
  // The display label, or the field name when no label is set.
  const std::string& DisplayName() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind) { fieldKind_ = kind; }
  bool Calculated() const { return fieldKind_ == fkCalculated || fieldKind_ == fkLookup; }
  // 1-based column number while bound; calculated fields count -1, -2, ...
  int FieldNo() const { return fieldNo_; }
  // Position among the dataset's fields, -1 without a dataset.
  int Index() const;
  int32_t Size() const { return size_; }
  virtual void SetSize(int32_t size);
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool CanModify() const;
  bool IsIndexField() const;
  virtual bool IsBlob() const { return false; }

  virtual bool IsNull() const;
  virtual void Clear();

  // Typed access; a conversion the class does not offer raises "Cannot access
  // field '%s' as type %s". A null value reads as "", 0, false or 0.0.
  virtual std::string AsString() const;
  virtual void SetAsString(std::string_view value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual double AsDateTime() const;
  virtual void SetAsDateTime(double value);
  virtual double AsCurrency() const;
  virtual void SetAsCurrency(double value);
  // Null for a null field; writing Null or Empty clears it.
  virtual Variant Value() const;
  void SetValue(const Variant& value);
  // Text shown and edited (no display formats): the same as AsString.
  std::string Text() const { return GetText(false); }
  void SetText(std::string_view text) { SetAsString(text); }
  std::string DisplayText() const { return GetText(true); }
  // Takes the source field's value (null included).
  void Assign(const TField& source);

  // Runs OnValidate with value as the field's value (nullptr: null); the
  // dataset's SetFieldData calls it before storing.
  void Validate(const Variant* value);
  // Runs OnChange; the dataset signals it after a stored change.
  void Change();

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;

 protected:
  TField(TFieldType type, int32_t size);
  // The value from the dataset; false when null (value untouched).
  bool GetData(Variant& value) const;
  // Stores the value (nullptr: null) through the dataset.
  void SetData(const Variant* value);
  void SetDataType(TFieldType type) { dataType_ = type; }
  virtual std::string GetText(bool display) const;
  virtual void SetVarValue(const Variant& value);
  [[noreturn]] void AccessError(const char* typeName) const;

 private:
  friend class TDataSet;
  friend class TFields;
  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  std::string displayLabel_;
  TFieldType dataType_;
  TFieldKind fieldKind_ = fkData;
  int fieldNo_ = 0;
  int calcIndex_ = -1;
  int32_t size_;
  bool required_ = false;
  bool readOnly_ = false;
  bool validating_ = false;
  const Variant* validatingValue_ = nullptr;
};

class TStringField : public TField {
 public:
  TStringField() : TStringField(ftString, 20) {}
  // Sizes count bytes; a longer value is cut on a code point.
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  // True when the text starts with T or Y (either case); stores "T" / "F".
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;
  double AsCurrency() const override { return AsFloat(); }
  void SetAsCurrency(double value) override { SetAsFloat(value); }
  Variant Value() const override;

 protected:
  TStringField(TFieldType type, int32_t size) : TField(type, size) {}
  void SetVarValue(const Variant& value) override { SetAsString(value.AsString()); }
};

class TFixedCharField : public TStringField {
 public:
  TFixedCharField() : TStringField(ftFixedChar, 20) {}
};

class TWideStringField : public TStringField {
 public:
  TWideStringField() : TStringField(ftWideString, 20) {}
  // Sizes count UTF-16 units; a longer value is cut on a character.
  std::u16string AsWideString() const;
  void SetAsWideString(std::u16string_view value);
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  Variant Value() const override;

 protected:
  void SetVarValue(const Variant& value) override;
};

class TNumericField : public TField {
 protected:
  using TField::TField;
};

// Whole numbers within [min, max]; a value outside raises the range error.
class TIntegerField : public TNumericField {
 public:
  TIntegerField() : TIntegerField(ftInteger, INT32_MIN, INT32_MAX) {}
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  // Rounds half to even.
  void SetAsFloat(double value) override;
  double AsCurrency() const override { return AsFloat(); }
  void SetAsCurrency(double value) override { SetAsFloat(value); }
  Variant Value() const override;
  int64_t MinValue() const { return min_; }
  int64_t MaxValue() const { return max_; }

 protected:
  TIntegerField(TFieldType type, int64_t min, int64_t max) : TNumericField(type, 0), min_(min), max_(max) {}
  void SetVarValue(const Variant& value) override { SetAsLargeInt(value.AsInt64()); }

 private:
  int64_t min_, max_;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint, INT16_MIN, INT16_MAX) {}
};

class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(ftWord, 0, UINT16_MAX) {}
};

class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(ftAutoInc, INT32_MIN, INT32_MAX) {}
};

class TLargeintField : public TIntegerField {
 public:
  TLargeintField() : TIntegerField(ftLargeint, INT64_MIN, INT64_MAX) {}
};

class TFloatField : public TNumericField {
 public:
  TFloatField() : TFloatField(ftFloat) {}
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  double AsCurrency() const override { return AsFloat(); }
  void SetAsCurrency(double value) override { SetAsFloat(value); }
  Variant Value() const override;

 protected:
  explicit TFloatField(TFieldType type) : TNumericField(type, 0) {}
  void SetVarValue(const Variant& value) override { SetAsFloat(value.AsDouble()); }
};

// An amount rounded to four decimals (half to even), exchanged as varCurrency;
// an amount outside the currency range raises EInvalidOp.
class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(ftCurrency) {}
  void SetAsFloat(double value) override;
  Variant Value() const override;
};

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}
  // "True" / "False"; setting text accepts a leading part of either word
  // (either case), "False" tried first; "" clears.
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Variant Value() const override;

 protected:
  void SetVarValue(const Variant& value) override { SetAsBoolean(value.AsBoolean()); }
};

// Date-time values (TDateTime: days since 30 December 1899, time of day as
// fraction), kept to the millisecond.
class TDateTimeField : public TField {
 public:
  TDateTimeField() : TDateTimeField(ftDateTime) {}
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;
  Variant Value() const override;

 protected:
  explicit TDateTimeField(TFieldType type) : TField(type, 0) {}
  void SetVarValue(const Variant& value) override { SetAsDateTime(value.AsDateTime()); }
};

// Whole days only.
class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
};

// Time of day only.
class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}
};

class TSQLTimeStampField : public TDateTimeField {
 public:
  TSQLTimeStampField() : TDateTimeField(ftTimeStamp) {}
};

// Raw bytes; AsString gives and takes them unchanged, cut to Size.
class TBinaryField : public TField {
 public:
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  Variant Value() const override;

 protected:
  TBinaryField(TFieldType type, int32_t size) : TField(type, size) {}
  void SetVarValue(const Variant& value) override { SetAsString(value.AsBytes()); }
};

class TBytesField : public TBinaryField {
 public:
  TBytesField() : TBinaryField(ftBytes, 16) {}
};

class TVarBytesField : public TBinaryField {
 public:
  TVarBytesField() : TBinaryField(ftVarBytes, 16) {}
};

// A BLOB column: the content goes through the dataset's CreateBlobStream.
class TBlobField : public TField {
 public:
  TBlobField() : TBlobField(ftBlob) {}
  bool IsBlob() const override { return true; }
  // Size here is the column's declared size; BlobSize is the content's.
  int64_t BlobSize() const;
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  // Text for memos, bytes for the others.
  Variant Value() const override;
  // Replaces the content with all of stream (from its start).
  void LoadFromStream(TStream& stream);
  // Writes the content at stream's position.
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& fileName);
  // Set by a BLOB stream that changed the content.
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  // BLOB kinds other than ftBlob (OLE, typed binary, ...).
  explicit TBlobField(TFieldType type) : TField(type, 0) {}

 protected:
  void SetVarValue(const Variant& value) override { SetAsString(value.AsBytes()); }

 private:
  std::unique_ptr<TStream> OpenBlob(TBlobStreamMode mode) const;
  bool modified_ = false;
};

class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(ftMemo) {}
  explicit TMemoField(TFieldType type) : TBlobField(type) {}
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

// The Variant kind fields of this type exchange with GetFieldData /
// SetFieldData; varEmpty for BLOB kinds (streams) and types without fields.
uint16_t FieldVarType(TFieldType type);

// A new field of the class the type maps to (string kinds, integer kinds,
// float, currency, boolean, dates, bytes, BLOBs and memos); nullptr for types
// without a field class (BCD, cursors, objects).
std::unique_ptr<TField> NewFieldOfType(TFieldType type);

// The fields of a dataset, in column order; owns them.
class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;
  ~TFields();

  int Count() const { return static_cast<int>(items_.size()); }
  // "Field index out of range" outside 0 .. Count - 1.
  TField& Fields(int index) const;
  TField& operator[](int index) const { return Fields(index); }
  // Adds a field to a closed dataset and returns it.
  TField* Add(std::unique_ptr<TField> field);
  std::unique_ptr<TField> Remove(TField* field);
  void Clear();
  // Room for count fields in all, so that adding them moves the list once.
  void Reserve(int count);
  int IndexOf(const TField* field) const;
  // Ignoring case; nullptr when absent.
  TField* FindField(std::string_view name) const;
  // Raises "Field '%s' not found".
  TField& FieldByName(std::string_view name) const;

 private:
  friend class TField;
  // The fields' names side by side, for look-ups by name; rebuilt after the
  // list changes or a field is renamed.
  struct NameEntry {
    std::string name;
    bool ascii;
    TField* field;
  };
  void NamesChanged() { namesValid_ = false; }

  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TField>> items_;
  mutable std::vector<NameEntry> names_;
  mutable bool namesValid_ = false;
};

// ---- dataset ----------------------------------------------------------------------------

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
  void CheckBrowseMode();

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
  bool ControlsDisabled() const { return disableCount_ != 0; }
  virtual void DataEvent(TDataEvent event, TField* field = nullptr, int info = 0);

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
  TRecordBuffer ActiveBuffer() const;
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
  int CalcFieldCount() const { return calcFieldCount_; }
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

// ---- data sources and links ------------------------------------------------------------------

class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool value) { autoEdit_ = value; }
  // The dataset's state; inactive while disabled or without a dataset.
  TDataSetState State() const;
  // Puts the dataset into edit state when AutoEdit and browsing.
  void Edit();

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, TField* field, int info);
  void NotifyLinksOfState();

  std::string name_;
  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  bool autoEdit_ = true;
  std::vector<TDataLink*> links_;
};

// A control's view of a data source: override the notification hooks.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // The data source is enabled and its dataset open.
  bool Active() const { return active_; }
  // The dataset is editing and the link is not read-only.
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // Rows the control shows; the dataset keeps at least this many buffers.
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int value);
  int ActiveRecord() const;
  int RecordCount() const;
  // Asks the data source for edit state; true when editing.
  bool Edit();
  // Writes the control's pending value (UpdateData).
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSet;
  friend class TDataSource;
  void DataEvent(TDataEvent event, TField* field, int info);
  void UpdateState();
  void Detach();

  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
  int bufferCount_ = 1;
};

// A link through which a dataset follows a master; GetDetailDataSet names
// the dataset that follows.
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

// The link a detail dataset keeps to its master: FieldNames names master
// fields; they are resolved while the link is active. OnMasterChange runs when
// the master moves to another row or a named field changes, OnMasterDisable
// when the link becomes inactive or names no fields; neither runs while the
// detail dataset is closed.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  TDataSet* GetDetailDataSet() const override { return detail_; }
  const std::string& FieldNames() const { return fieldNames_; }
  // Re-resolves at once while active, raising for a field the master lacks.
  void SetFieldNames(std::string value);
  // The master's fields, in FieldNames order; empty while inactive.
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  bool DetailActive() const { return detail_ && detail_->Active(); }
  void MasterChanged();
  void MasterDisabled();

  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

// ---- parameters ---------------------------------------------------------------------------------

class TParam {
 public:
  TParam() = default;
  TParam(std::string name, TFieldType dataType, TParamType paramType)
      : name_(std::move(name)), dataType_(dataType), paramType_(paramType) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type) { dataType_ = type; }
  TParamType ParamType() const { return paramType_; }
  void SetParamType(TParamType type) { paramType_ = type; }
  // Set when a value was given; a query fills unbound parameters from its
  // master.
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }
  bool IsNull() const { return value_.IsClear(); }
  void Clear() { value_ = Variant::Null(); }

  const Variant& Value() const { return value_; }
  // Binds; an unknown data type takes the value's kind.
  void SetValue(const Variant& value);
  // Typed setters set the data type; getters of a null read "", 0, false.
  std::string AsString() const;
  void SetAsString(std::string value);
  std::u16string AsWideString() const;
  void SetAsWideString(std::u16string value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  double AsCurrency() const { return AsFloat(); }
  void SetAsCurrency(double value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  double AsDateTime() const;
  void SetAsDateTime(double value);
  void SetAsDate(double value);
  void SetAsTime(double value);
  // Bytes of a BLOB or the text of a memo.
  std::string AsBlob() const;
  void SetAsBlob(std::string bytes);
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(std::string text);

  // Name, types, value and bound flag.
  void Assign(const TParam& source);
  // Data type and value of the field (null included).
  void AssignField(const TField& field);
  void AssignFieldValue(const TField& field, const Variant& value);

 private:
  void Set(TFieldType type, Variant value);

  std::string name_;
  TFieldType dataType_ = ftUnknown;
  TParamType paramType_ = ptUnknown;
  bool bound_ = false;
  Variant value_;
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises "Field index out of range" outside 0 .. Count - 1.
  TParam& Items(int index) const;
  TParam& operator[](int index) const { return Items(index); }
  TParam& CreateParam(TFieldType type, std::string name, TParamType paramType);
  TParam& AddParam() { return CreateParam(ftUnknown, std::string(), ptUnknown); }
  void Delete(int index);
  void Clear();
  // Ignoring case; nullptr when absent.
  TParam* FindParam(std::string_view name) const;
  // Raises "Parameter '%s' not found".
  TParam& ParamByName(std::string_view name) const;
  // Copies every parameter.
  void Assign(const TParams& source);
  // For each source parameter with a same-named one here: type, value, bound.
  void AssignValues(const TParams& source);
  // Finds ":name" placeholders outside quotes and comments and returns the
  // text with each replaced by "?" ("::" stands for ":"); doCreate adds a
  // parameter per new name, in order. A name is letters, digits, "_", "$",
  // "#" and non-ASCII characters, or any text in double quotes.
  std::string ParseSQL(std::string_view sql, bool doCreate);

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace classlib
