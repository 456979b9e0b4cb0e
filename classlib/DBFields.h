// Fields and their typed access. Fields never touch record buffers: they
// exchange typed values (Variant) with the dataset through GetFieldData /
// SetFieldData, in the kind their class holds (see TField). Errors are
// EDatabaseError, prefixed with the dataset's name where there is one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/DBTypes.h"
#include "classlib/Variant.h"

namespace classlib {

class TDataSet;
class TFieldDefs;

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
  // GetData for a double without a Variant, where the dataset gives it so:
  // 1 read, 0 null, -1 not given (call GetData).
  int GetDataDouble(double& value) const;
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

 private:
  // AsFloat where the dataset does not give the double itself; out of line so
  // that a scan's read of it stays small.
  [[gnu::noinline]] double AsFloatByVariant() const;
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

}  // namespace classlib
