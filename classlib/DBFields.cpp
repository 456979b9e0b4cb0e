// Fields and their typed access, the field classes and the field list.
#include "classlib/DBFields.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "classlib/DBDataSet.h"
#include "classlib/DBFieldDefs.h"
#include "classlib/DBShared.h"
#include "classlib/DBTypes.h"
#include "classlib/DateTime.h"
#include "classlib/NumConv.h"
#include "classlib/Text.h"

namespace classlib {

using dbdetail::DatePart;
using dbdetail::IsAscii;
using dbdetail::NameOf;
using dbdetail::SameName;
using dbdetail::TimePart;

namespace {

// Rounded to the millisecond; a value that is not finite stays as it is.
double RoundToMillisecond(double dt) {
  // NaN and infinities would break trunc and round, so they are returned unchanged.
  if (!std::isfinite(dt)) return dt;
  constexpr double kMSecsPerDay = MSecsPerDay;
  double day = std::trunc(dt);
  // The fraction is measured on its magnitude and the sign is put back at the end. For -1.5, day
  // is -1 and ms is 43200000, which gives -1 - 0.5 = -1.5.
  double ms = std::round(std::fabs(dt - day) * kMSecsPerDay);
  // A fraction that rounds up to a whole day carries into the day. For 1.9999999999, ms rounds to
  // 86400000, so the result is 2.0.
  if (ms >= kMSecsPerDay) {
    ms = 0;
    day += dt < 0 ? -1 : 1;
  }
  double t = ms / kMSecsPerDay;
  return dt < 0 ? day - t : day + t;
}

// The kind an integer field of this type exchanges (FieldVarType); a value
// outside the field's range stays 64 bits wide rather than being cut.
Variant WholeNumber(TFieldType type, int64_t min, int64_t max, int64_t v) {
  // Out-of-range values skip the narrowing casts below, which would otherwise wrap them.
  if (v < min || v > max) return Variant::FromInt64(v);
  switch (type) {
    case ftSmallint: return Variant::FromSmallint(static_cast<int16_t>(v));
    case ftWord: return Variant::FromWord(static_cast<uint16_t>(v));
    case ftLargeint: return Variant::FromInt64(v);
    default: return Variant::FromInteger(static_cast<int32_t>(v));
  }
}

}  // namespace

// ---- TField -----------------------------------------------------------------------

TField::TField(TFieldType type, int32_t size) : dataType_(type), size_(size) {}

TField::~TField() = default;

void TField::SetFieldName(std::string name) {
  if (dataSet_) {
    // FindField ignores case, so a name differing only in case from another field is refused.
    // Renaming a field to its own name is allowed.
    TField* other = dataSet_->FindField(name);
    if (other && other != this) DatabaseErrorFmt(dbmsg::SDuplicateFieldName, {name}, NameOf(dataSet_));
  }
  fieldName_ = std::move(name);
  // The dataset's cached name list is dropped so that later lookups see the new name.
  if (dataSet_) dataSet_->fields_.NamesChanged();
}

int TField::Index() const { return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1; }

void TField::SetSize(int32_t size) {
  // The dataset's CheckInactive runs before the value is tested. Zero is accepted; only a negative
  // size raises.
  if (dataSet_) dataSet_->CheckInactive();
  if (size < 0) DatabaseError("Invalid field size");
  size_ = size;
}

bool TField::CanModify() const {
  // Read-only and lookup fields, and a field with no dataset, can never be modified.
  if (readOnly_ || !dataSet_ || fieldKind_ == fkLookup) return false;
  TDataSetState s = dataSet_->State();
  // Key and filter editing accept values even when the dataset itself would refuse changes.
  if (s == dsSetKey || s == dsFilter) return true;
  return dataSet_->CanModify();
}

bool TField::IsIndexField() const { return dataSet_ && dataSet_->GetIsIndexField(this); }

bool TField::GetData(Variant& value) const {
  // While Validate runs, reads return the proposed value instead of the stored one; a null
  // proposal reads as no data.
  if (validating_) {
    if (!validatingValue_) return false;
    value = *validatingValue_;
    return true;
  }
  if (!dataSet_) DatabaseErrorFmt(dbmsg::SDataSetMissing, {DisplayName()});
  return dataSet_->ReadFieldValue(this, &value);
}

int TField::GetDataDouble(double& value) const {
  // -1 tells the caller that no direct double read happened. It is also given during validation,
  // so the proposed value is then read through GetData.
  if (validating_ || !dataSet_) return -1;
  return dataSet_->ReadFieldDouble(this, value);
}

void TField::SetData(const Variant* value) {
  if (!dataSet_) DatabaseErrorFmt(dbmsg::SDataSetMissing, {DisplayName()});
  TDataSetState s = dataSet_->State();
  // Read-only fields still accept values in the key, filter and calculated-field states.
  if (readOnly_ && s != dsSetKey && s != dsFilter && s != dsCalcFields)
    DatabaseErrorFmt(dbmsg::SFieldReadOnly, {DisplayName()}, NameOf(dataSet_));
  dataSet_->WriteFieldValue(this, value);
}

bool TField::IsNull() const {
  if (validating_) return validatingValue_ == nullptr;
  if (!dataSet_) return true;
  // Passing nullptr only asks whether a value is present, without fetching it.
  return !dataSet_->ReadFieldValue(this, nullptr);
}

void TField::Clear() { SetData(nullptr); }

void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(dbmsg::SFieldAccessError, {DisplayName(), typeName});
}

std::string TField::AsString() const {
  Variant v;
  // A null field gives an empty string; otherwise the Variant's own conversion is used.
  return GetData(v) ? v.AsString() : std::string();
}
// These defaults raise an access error that names the type. Field classes override the conversions
// they support.
void TField::SetAsString(std::string_view) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeInt(int64_t) { AccessError("LargeInt"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
double TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(double) { AccessError("DateTime"); }
double TField::AsCurrency() const { AccessError("Currency"); }
void TField::SetAsCurrency(double) { AccessError("Currency"); }

Variant TField::Value() const {
  Variant v;
  return GetData(v) ? v : Variant::Null();
}

void TField::SetValue(const Variant& value) {
  // A clear Variant means null. Anything else goes to SetVarValue, which raises in this base
  // class.
  if (value.IsClear()) Clear();
  else SetVarValue(value);
}

void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

std::string TField::GetText(bool) const { return AsString(); }

void TField::Assign(const TField& source) {
  // A null source clears the target instead of writing a null Variant.
  if (source.IsNull()) Clear();
  else SetValue(source.Value());
}

void TField::Validate(const Variant* value) {
  if (!OnValidate) return;
  // Validation state is set before the handler runs, so GetData and IsNull inside it see the
  // proposed value.
  validating_ = true;
  validatingValue_ = value;
  try {
    OnValidate(*this);
  } catch (...) {
    // The state is reset before rethrowing, so a failed handler does not leave later reads seeing
    // the stale proposal.
    validating_ = false;
    validatingValue_ = nullptr;
    throw;
  }
  validating_ = false;
  validatingValue_ = nullptr;
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

// ---- strings ---------------------------------------------------------------------

std::string TStringField::AsString() const {
  Variant v;
  return GetData(v) ? v.AsString() : std::string();
}

void TStringField::SetAsString(std::string_view value) {
  // A Size of 0 means no limit. Otherwise the value is cut to Size bytes, measured in UTF-8 bytes.
  if (Size() > 0) value = Utf8TruncateBytes(value, static_cast<size_t>(Size()));
  Variant v{std::string(value)};
  SetData(&v);
}

int64_t TStringField::AsLargeInt() const {
  std::string s = AsString();
  int64_t v;
  // Conversion failures raise EConvertError, not a database error.
  if (!TryStrToInt64(s, v)) throw EConvertError(Format("'%s' is not a valid integer value", {s}));
  return v;
}

int32_t TStringField::AsInteger() const {
  int64_t v = AsLargeInt();
  // The message reads the value again through AsString, so it shows the stored text.
  if (v < INT32_MIN || v > INT32_MAX) throw EConvertError(Format("'%s' is not a valid integer value", {AsString()}));
  return static_cast<int32_t>(v);
}

double TStringField::AsFloat() const {
  std::string s = AsString();
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError(Format("'%s' is not a valid floating point value", {s}));
  return v;
}

bool TStringField::AsBoolean() const {
  std::string s = AsString();
  // Only the first character counts: "Yes" and "true" are true, while "1", an empty string and a
  // null field are false.
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

double TStringField::AsDateTime() const {
  std::string s = AsString();
  double v;
  if (!TryStrToDateTime(s, v)) throw EConvertError(Format(dbmsg::SInvalidDateTime, {s}));
  return v;
}

// Every typed setter goes through SetAsString, so the Size limit applies to numbers and dates as
// well. Booleans are stored as "T" or "F".
void TStringField::SetAsInteger(int32_t value) { SetAsString(IntToStr(value)); }
void TStringField::SetAsLargeInt(int64_t value) { SetAsString(IntToStr(value)); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }
void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }
void TStringField::SetAsDateTime(double value) { SetAsString(DateTimeToStr(value)); }

Variant TStringField::Value() const {
  Variant v;
  // The stored value is always handed out as a string Variant.
  return GetData(v) ? Variant(v.AsString()) : Variant::Null();
}

std::u16string TWideStringField::AsWideString() const {
  Variant v;
  return GetData(v) ? v.AsWideString() : std::u16string();
}

void TWideStringField::SetAsWideString(std::u16string_view value) {
  // Size counts UTF-16 code units here, not bytes.
  if (Size() > 0 && value.size() > static_cast<size_t>(Size())) {
    size_t n = static_cast<size_t>(Size());
    // If the last unit kept is a high surrogate, it is dropped too. With Size 3 and a pair
    // starting at index 2, only 2 units are kept.
    if (value[n - 1] >= 0xD800 && value[n - 1] <= 0xDBFF) --n;  // keep pairs whole
    value = value.substr(0, n);
  }
  Variant v{std::u16string(value)};
  SetData(&v);
}

std::string TWideStringField::AsString() const { return Utf16ToUtf8(AsWideString()); }

void TWideStringField::SetAsString(std::string_view value) { SetAsWideString(Utf8ToUtf16(value)); }

Variant TWideStringField::Value() const {
  Variant v;
  return GetData(v) ? Variant(v.AsWideString()) : Variant::Null();
}

void TWideStringField::SetVarValue(const Variant& value) { SetAsWideString(value.AsWideString()); }

// ---- whole numbers ----------------------------------------------------------------

int64_t TIntegerField::AsLargeInt() const {
  Variant v;
  // A null field reads as 0.
  return GetData(v) ? v.AsInt64() : 0;
}

int32_t TIntegerField::AsInteger() const {
  int64_t v = AsLargeInt();
  // Values are fetched as 64-bit integers, so a stored value outside the 32-bit range raises
  // instead of wrapping.
  if (v < INT32_MIN || v > INT32_MAX)
    DatabaseErrorFmt(dbmsg::SFieldRangeError,
                     {IntToStr(v), DisplayName(), IntToStr(INT32_MIN), IntToStr(INT32_MAX)});
  return static_cast<int32_t>(v);
}

std::string TIntegerField::AsString() const {
  Variant v;
  return GetData(v) ? IntToStr(v.AsInt64()) : std::string();
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  // The range check uses this field's own min_ and max_. Because of it, WholeNumber always
  // receives an in-range value here and narrows it to the field's type.
  if (value < min_ || value > max_)
    DatabaseErrorFmt(dbmsg::SFieldRangeError, {IntToStr(value), DisplayName(), IntToStr(min_), IntToStr(max_)});
  Variant v = WholeNumber(DataType(), min_, max_, value);
  SetData(&v);
}

void TIntegerField::SetAsFloat(double value) {
  int64_t v;
  // A double that RoundToInt64 cannot turn into an integer raises. Otherwise the result still
  // faces the range check in SetAsLargeInt.
  if (!RoundToInt64(value, v))
    DatabaseErrorFmt(dbmsg::SFieldRangeError,
                     {FloatToStr(value), DisplayName(), IntToStr(min_), IntToStr(max_)});
  SetAsLargeInt(v);
}

void TIntegerField::SetAsString(std::string_view value) {
  // An empty string makes the field null rather than raising.
  if (value.empty()) {
    Clear();
    return;
  }
  int64_t v;
  if (!TryStrToInt64(value, v)) DatabaseErrorFmt(dbmsg::SInvalidIntegerValue, {value, DisplayName()});
  SetAsLargeInt(v);
}

Variant TIntegerField::Value() const {
  Variant v;
  // A stored value outside min_..max_ comes out as a 64-bit Variant rather than being cut.
  return GetData(v) ? WholeNumber(DataType(), min_, max_, v.AsInt64()) : Variant::Null();
}

// ---- floats ------------------------------------------------------------------------

double TFloatField::AsFloat() const {
  // A scan reads this per row: no Variant where the dataset spares it.
  double d = 0;
  const int read = GetDataDouble(d);
  // A non-negative result means the direct read was used: a nonzero result means d holds the
  // value, and zero means null, which reads as 0.0.
  if (read >= 0) return read ? d : 0.0;
  return AsFloatByVariant();
}

double TFloatField::AsFloatByVariant() const {
  Variant v;
  return GetData(v) ? v.AsDouble() : 0.0;
}

int64_t TFloatField::AsLargeInt() const {
  double d = AsFloat();
  int64_t v;
  // The range shown in the error is the full 64-bit range, since a float field has no narrower
  // bounds.
  if (!RoundToInt64(d, v))
    DatabaseErrorFmt(dbmsg::SFieldRangeError,
                     {FloatToStr(d), DisplayName(), IntToStr(INT64_MIN), IntToStr(INT64_MAX)});
  return v;
}

int32_t TFloatField::AsInteger() const {
  int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX)
    DatabaseErrorFmt(dbmsg::SFieldRangeError,
                     {IntToStr(v), DisplayName(), IntToStr(INT32_MIN), IntToStr(INT32_MAX)});
  return static_cast<int32_t>(v);
}

std::string TFloatField::AsString() const {
  Variant v;
  return GetData(v) ? FloatToStr(v.AsDouble()) : std::string();
}

void TFloatField::SetAsFloat(double value) {
  // Stored as a double with no range check.
  Variant v{value};
  SetData(&v);
}

void TFloatField::SetAsString(std::string_view value) {
  // An empty string makes the field null.
  if (value.empty()) {
    Clear();
    return;
  }
  double v;
  if (!TryStrToFloat(value, v)) DatabaseErrorFmt(dbmsg::SInvalidFloatValue, {value, DisplayName()});
  SetAsFloat(v);
}

Variant TFloatField::Value() const {
  Variant v;
  return GetData(v) ? Variant(v.AsDouble()) : Variant::Null();
}

void TCurrencyField::SetAsFloat(double value) {
  // Rounded on the double product, so an amount written as a tie (0.00005)
  // rounds as written rather than by the binary value's excess.
  Variant v = Variant::FromCurrency(Currency::FromDouble(std::nearbyint(value * 10000.0) / 10000.0));
  SetData(&v);
}

Variant TCurrencyField::Value() const {
  Variant v;
  return GetData(v) ? Variant::FromCurrency(v.AsCurrency()) : Variant::Null();
}

// ---- booleans ----------------------------------------------------------------------

bool TBooleanField::AsBoolean() const {
  Variant v;
  // A null field reads as false.
  return GetData(v) && v.AsBoolean();
}

std::string TBooleanField::AsString() const {
  Variant v;
  if (!GetData(v)) return std::string();
  return v.AsBoolean() ? "True" : "False";
}

void TBooleanField::SetAsBoolean(bool value) {
  Variant v{value};
  SetData(&v);
}

void TBooleanField::SetAsString(std::string_view value) {
  // The empty test must come first, since an empty string would otherwise match as a prefix of
  // "False".
  if (value.empty()) {
    Clear();
    return;
  }
  static constexpr std::string_view kFalse = "False", kTrue = "True";
  // Any prefix of "False" or "True", ignoring case, is accepted: "f", "FA" and "tru" all work.
  // "yes" or "0" raises.
  if (value.size() <= kFalse.size() && SameName(value, kFalse.substr(0, value.size())))
    SetAsBoolean(false);
  else if (value.size() <= kTrue.size() && SameName(value, kTrue.substr(0, value.size())))
    SetAsBoolean(true);
  else
    DatabaseErrorFmt(dbmsg::SInvalidBoolValue, {value, DisplayName()});
}

Variant TBooleanField::Value() const {
  Variant v;
  return GetData(v) ? Variant(v.AsBoolean()) : Variant::Null();
}

// ---- dates and times ---------------------------------------------------------------

double TDateTimeField::AsDateTime() const {
  Variant v;
  return GetData(v) ? v.AsDateTime() : 0.0;
}

std::string TDateTimeField::AsString() const {
  Variant v;
  if (!GetData(v)) return std::string();
  double d = v.AsDateTime();
  // Date fields print only the date, time fields only the time, and every other type prints both.
  switch (DataType()) {
    case ftDate: return DateToStr(d);
    case ftTime: return TimeToStr(d);
    default: return DateTimeToStr(d);
  }
}

void TDateTimeField::SetAsDateTime(double value) {
  // Rounding to the millisecond happens before the date or time part is taken. Date fields keep
  // only the day part, and time fields keep only the time of day.
  double d = RoundToMillisecond(value);
  if (DataType() == ftDate) d = DatePart(d);
  else if (DataType() == ftTime) d = TimePart(d);
  Variant v = Variant::FromDate(d);
  SetData(&v);
}

void TDateTimeField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  double d;
  if (!TryStrToDateTime(value, d)) {
    // Parse failures raise EConvertError with a message that matches the field's type.
    const char* what = DataType() == ftDate ? "'%s' is not a valid date"
                       : DataType() == ftTime ? "'%s' is not a valid time"
                                              : "'%s' is not a valid date and time";
    throw EConvertError(Format(what, {value}));
  }
  SetAsDateTime(d);
}

Variant TDateTimeField::Value() const {
  Variant v;
  return GetData(v) ? Variant::FromDate(v.AsDateTime()) : Variant::Null();
}

// ---- bytes -------------------------------------------------------------------------

std::string TBinaryField::AsString() const {
  Variant v;
  return GetData(v) ? v.AsBytes() : std::string();
}

void TBinaryField::SetAsString(std::string_view value) {
  // Cut to Size bytes with no regard for character boundaries; a Size of 0 means no limit.
  if (Size() > 0 && value.size() > static_cast<size_t>(Size())) value = value.substr(0, static_cast<size_t>(Size()));
  Variant v = Variant::FromBytes(std::string(value));
  SetData(&v);
}

Variant TBinaryField::Value() const {
  Variant v;
  return GetData(v) ? Variant::FromBytes(v.AsBytes()) : Variant::Null();
}

// ---- BLOBs -------------------------------------------------------------------------

std::unique_ptr<TStream> TBlobField::OpenBlob(TBlobStreamMode mode) const {
  TDataSet* ds = DataSet();
  if (!ds) DatabaseErrorFmt(dbmsg::SDataSetMissing, {DisplayName()});
  // Only write modes are refused for a read-only field; reading is always allowed.
  if (mode != bmRead && ReadOnly()) DatabaseErrorFmt(dbmsg::SFieldReadOnly, {DisplayName()}, ds->Name());
  // const_cast because CreateBlobStream takes a non-const field. A dataset that returns no stream
  // leads to an access error.
  std::unique_ptr<TStream> s = ds->CreateBlobStream(const_cast<TBlobField*>(this), mode);
  if (!s) AccessError("BLOB");
  return s;
}

int64_t TBlobField::BlobSize() const {
  // A null BLOB gives 0 without opening a stream.
  if (IsNull()) return 0;
  return OpenBlob(bmRead)->Size();
}

std::string TBlobField::AsString() const {
  if (IsNull()) return std::string();
  std::string out;
  // Where the dataset hands the value over whole, no stream is made.
  if (TDataSet* ds = DataSet(); ds && ds->ReadBlobContent(*this, out)) return out;
  return OpenBlob(bmRead)->ReadRest();
}

void TBlobField::SetAsString(std::string_view value) {
  // A whole value needs no stream where the dataset can store it at once.
  if (TDataSet* ds = DataSet(); ds && !ReadOnly() && ds->WriteBlobValue(*this, value)) return;
  std::unique_ptr<TStream> s = OpenBlob(bmWrite);
  while (!value.empty()) {
    // WriteBuffer takes an int32_t count, so the value is written in pieces of at most 1 GiB; 3
    // GiB takes three writes. An empty value still opens a write stream but writes nothing.
    int32_t n = static_cast<int32_t>(std::min<size_t>(value.size(), 1 << 30));
    s->WriteBuffer(value.data(), n);
    value.remove_prefix(static_cast<size_t>(n));
  }
}

Variant TBlobField::Value() const {
  if (IsNull()) return Variant::Null();
  std::string content = AsString();
  // Memo types give a string Variant; every other BLOB type gives a byte Variant.
  if (DataType() == ftMemo || DataType() == ftFmtMemo || DataType() == ftOraClob) return Variant(std::move(content));
  return Variant::FromBytes(std::move(content));
}

void TBlobField::LoadFromStream(TStream& stream) {
  std::unique_ptr<TStream> s = OpenBlob(bmWrite);
  s->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream& stream) const {
  // Opened with bmRead, so saving works even for a read-only field.
  std::unique_ptr<TStream> s = OpenBlob(bmRead);
  stream.CopyFrom(*s, 0);
}

void TBlobField::LoadFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  // The file is checked before the BLOB is opened for writing, so a file that cannot be opened
  // leaves the field untouched.
  if (!in) throw EStreamError(Format(dbmsg::SCannotOpenFile, {fileName}));
  std::unique_ptr<TStream> s = OpenBlob(bmWrite);
  char buf[65536];
  while (in) {
    // The last, partial read still reports its byte count through gcount, so it is written before
    // the loop ends.
    in.read(buf, sizeof buf);
    std::streamsize n = in.gcount();
    if (n > 0) s->WriteBuffer(buf, static_cast<int32_t>(n));
  }
  // A read error raises only after the bytes read so far have already been written.
  if (in.bad()) throw EStreamError(Format("Cannot read file \"%s\"", {fileName}));
}

// ---- field classes and the field list -----------------------------------------------

uint16_t FieldVarType(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: return varString;
    case ftWideString: return varOleStr;
    case ftSmallint: return varSmallint;
    case ftInteger: case ftAutoInc: return varInteger;
    case ftWord: return varWord;
    case ftLargeint: return varInt64;
    case ftFloat: return varDouble;
    case ftCurrency: return varCurrency;
    case ftBoolean: return varBoolean;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: return varDate;
    // Byte types exchange an array of bytes; every type not listed gives varEmpty.
    case ftBytes: case ftVarBytes: return varArray | varByte;
    default: return varEmpty;
  }
}

std::unique_ptr<TField> NewFieldOfType(TFieldType type) {
  switch (type) {
    case ftString: return std::make_unique<TStringField>();
    case ftFixedChar: return std::make_unique<TFixedCharField>();
    case ftWideString: return std::make_unique<TWideStringField>();
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftWord: return std::make_unique<TWordField>();
    case ftAutoInc: return std::make_unique<TAutoIncField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftCurrency: return std::make_unique<TCurrencyField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftTimeStamp: return std::make_unique<TSQLTimeStampField>();
    case ftBytes: return std::make_unique<TBytesField>();
    case ftVarBytes: return std::make_unique<TVarBytesField>();
    case ftBlob: return std::make_unique<TBlobField>();
    case ftGraphic: return std::make_unique<TGraphicField>();
    // These types share the BLOB and memo classes and keep their own type through the constructor
    // argument. Any other type gives nullptr, which CreateField turns into an error.
    case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      return std::make_unique<TBlobField>(type);
    case ftMemo: return std::make_unique<TMemoField>();
    case ftFmtMemo: case ftOraClob: return std::make_unique<TMemoField>(type);
    default: return nullptr;
  }
}

TFields::~TFields() = default;

TField& TFields::Fields(int index) const {
  if (index < 0 || index >= Count()) DatabaseError(dbmsg::SFieldIndexError, NameOf(dataSet_));
  return *items_[static_cast<size_t>(index)];
}

TField* TFields::Add(std::unique_ptr<TField> field) {
  // A null field is ignored and yields nullptr.
  if (!field) return nullptr;
  if (dataSet_) dataSet_->CheckInactive();
  // Only non-empty names are checked, so any number of unnamed fields can be added.
  if (!field->FieldName().empty() && FindField(field->FieldName())) DatabaseErrorFmt(dbmsg::SDuplicateFieldName, {field->FieldName()}, NameOf(dataSet_));
  // The field's dataset is set before the field is stored, so lookups through the field work as
  // soon as Add returns.
  field->dataSet_ = dataSet_;
  items_.push_back(std::move(field));
  // A name list already made takes the new name: each Add looks the name up
  // first, so adding a field list made the list again for every field.
  TField* added = items_.back().get();
  if (namesValid_) {
    // The cache is marked invalid during push_back, so if that throws, the next FindField rebuilds
    // it instead of trusting a partial list.
    namesValid_ = false;
    names_.push_back({added->FieldName(), IsAscii(added->FieldName()), added});
    namesValid_ = true;
  }
  return added;
}

void TFields::Reserve(int count) {
  // Both the field list and the name cache get room, so adding fields up to count reallocates
  // neither vector.
  if (count <= 0) return;
  items_.reserve(static_cast<size_t>(count));
  names_.reserve(static_cast<size_t>(count));
}

std::unique_ptr<TField> TFields::Remove(TField* field) {
  int i = IndexOf(field);
  // A field not in the list yields nullptr without calling CheckInactive.
  if (i < 0) return nullptr;
  if (dataSet_) dataSet_->CheckInactive();
  std::unique_ptr<TField> out = std::move(items_[static_cast<size_t>(i)]);
  items_.erase(items_.begin() + i);
  NamesChanged();
  // The caller now owns the field, which is detached from the dataset and loses its field number.
  out->dataSet_ = nullptr;
  out->fieldNo_ = 0;
  return out;
}

void TFields::Clear() {
  items_.clear();
  // The cache must be dropped too, or it would keep pointers to the destroyed fields.
  NamesChanged();
}

// Matches by address, not by name.
int TFields::IndexOf(const TField* field) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == field) return static_cast<int>(i);
  return -1;
}

TField* TFields::FindField(std::string_view name) const {
  // Called for every value a loop sets: the names are compared from one list
  // instead of from every field object, and two ASCII names of different
  // lengths never match.
  if (!namesValid_) {
    // The cache is rebuilt in list order, so the first matching field wins in both passes below.
    names_.clear();
    names_.reserve(items_.size());
    for (const auto& f : items_) names_.push_back({f->FieldName(), IsAscii(f->FieldName()), f.get()});
    namesValid_ = true;
  }
  // Names differ ignoring case (SetFieldName refuses a second one), so a name
  // spelt as given is the answer wherever it stands. Numbered names share
  // their start: the last byte is looked at before the whole name.
  for (const NameEntry& e : names_)
    if (e.name.size() == name.size() && (name.empty() || e.name.back() == name.back()) && e.name == name)
      return e.field;
  // A name with non-ASCII characters forces the SameName comparison for every entry.
  const bool ascii = IsAscii(name);
  for (const NameEntry& e : names_) {
    if (ascii && e.ascii) {
      // Callers mostly spell the name as it was given: the byte compare first.
      if (e.name.size() == name.size() && (e.name == name || SameText(e.name, name))) return e.field;
      continue;
    }
    // Used whenever either name has non-ASCII characters.
    if (SameName(e.name, name)) return e.field;
  }
  return nullptr;
}

TField& TFields::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  // Raises for a missing name; FindField is the lookup that returns nullptr instead.
  if (!f) DatabaseErrorFmt(dbmsg::SFieldNotFound, {name}, NameOf(dataSet_));
  return *f;
}

}  // namespace classlib
