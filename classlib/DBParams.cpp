// Parameters.
#include "classlib/DBParams.h"

#include <memory>
#include <string>

#include "classlib/DBFields.h"
#include "classlib/DBShared.h"
#include "classlib/DBTypes.h"
#include "classlib/SysUtils.h"

namespace classlib {

using dbdetail::DatePart;
using dbdetail::ListIndexError;
using dbdetail::SameName;
using dbdetail::TimePart;

// ---- parameters ---------------------------------------------------------------------

void TParam::Set(TFieldType type, Variant value) {
  // Used by every typed setter, so the type is overwritten even when one was already set, and the
  // parameter counts as bound even for an empty Variant.
  dataType_ = type;
  value_ = std::move(value);
  bound_ = true;
}

void TParam::SetValue(const Variant& value) {
  value_ = value;
  // A Null value still binds; only an Empty one leaves the parameter unbound. The type is inferred
  // only while it is still ftUnknown, so a type set earlier survives later values.
  bound_ = !value.IsEmpty();
  if (dataType_ != ftUnknown) return;
  // For example, a varInt64 holding 5 gives ftInteger, and one holding 3000000000 gives
  // ftLargeint.
  switch (value.VarType()) {
    case varBoolean: dataType_ = ftBoolean; break;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64:
      // Any whole number: Integer while it fits.
      dataType_ = value.AsInt64() >= INT32_MIN && value.AsInt64() <= INT32_MAX ? ftInteger : ftLargeint;
      break;
    case varSingle: case varDouble: dataType_ = ftFloat; break;
    case varCurrency: dataType_ = ftCurrency; break;
    case varDate: dataType_ = ftDateTime; break;
    case varString: dataType_ = ftString; break;
    case varOleStr: dataType_ = ftWideString; break;
    case varArray | varByte: dataType_ = ftBlob; break;
    // Other kinds, Null and Empty among them, leave the type ftUnknown, so a later value can still
    // set it.
    default: break;
  }
}

std::string TParam::AsString() const { return IsNull() ? std::string() : value_.AsString(); }
void TParam::SetAsString(std::string value) { Set(ftString, Variant(std::move(value))); }
int32_t TParam::AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
void TParam::SetAsInteger(int32_t value) { Set(ftInteger, Variant(value)); }
int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
void TParam::SetAsLargeInt(int64_t value) { Set(ftLargeint, Variant(static_cast<long long>(value))); }
double TParam::AsDateTime() const { return IsNull() ? 0.0 : value_.AsDateTime(); }
// The value goes through DatePart before it is stored as a date.
void TParam::SetAsDate(double value) { Set(ftDate, Variant::FromDate(DatePart(value))); }
std::string TParam::AsBlob() const { return IsNull() ? std::string() : value_.AsBytes(); }
void TParam::SetAsBlob(std::string bytes) { Set(ftBlob, Variant::FromBytes(std::move(bytes))); }

void TParam::Assign(const TParam& source) {
  if (&source == this) return;
  name_ = source.name_;
  dataType_ = source.dataType_;
  paramType_ = source.paramType_;
  bound_ = source.bound_;
  value_ = source.value_;
}

void TParam::AssignFieldValue(const TField& field, const Variant& value) {
  dataType_ = field.DataType();
  // A field whose value is clear binds as Null, not Empty, and bound_ is set regardless, so a null
  // field still counts as given.
  value_ = value.IsClear() ? Variant::Null() : value;
  bound_ = true;
}

void TParam::AssignField(const TField& field) {
  AssignFieldValue(field, field.Value());
  // AssignFieldValue leaves the name alone; only AssignField takes the field's name.
  name_ = field.FieldName();
}

TParam& TParams::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return *items_[static_cast<size_t>(index)];
}

TParam& TParams::CreateParam(TFieldType type, std::string name, TParamType paramType) {
  // Names are not checked for duplicates here; FindParam returns the first match, so a later
  // parameter of the same name is never found by name.
  items_.push_back(std::make_unique<TParam>(std::move(name), type, paramType));
  return *items_.back();
}

void TParams::Clear() { items_.clear(); }

TParam* TParams::FindParam(std::string_view name) const {
  for (const auto& p : items_)
    if (SameName(p->Name(), name)) return p.get();
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
  TParam* p = FindParam(name);
  // DatabaseErrorFmt raises, so the dereference below is reached only with a found parameter.
  if (!p) DatabaseErrorFmt(dbmsg::SParameterNotFound, {name});
  return *p;
}

void TParams::Assign(const TParams& source) {
  // Without this guard, Clear would empty the source before anything was copied.
  if (&source == this) return;
  Clear();
  for (const auto& p : source.items_) AddParam().Assign(*p);
}

void TParams::AssignValues(const TParams& source) {
  for (const auto& p : source.items_) {
    TParam* q = FindParam(p->Name());
    // q equals p only when source is this list; with duplicate names here, only the first one
    // receives the value.
    if (!q || q == p.get()) continue;
    // The type is set before SetValue, so SetValue infers a type only when the source's type is
    // unknown. SetBound comes last so the source's flag overrides what SetValue derived.
    q->SetDataType(p->DataType());
    q->SetParamType(p->ParamType());
    q->SetValue(p->Value());
    q->SetBound(p->Bound());
  }
}

std::string TParams::ParseSQL(std::string_view sql, bool doCreate) {
  auto nameChar = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '#' || u >= 0x80;
  };
  auto addName = [&](std::string name) {
    // A repeated placeholder such as two ":id" creates one parameter, yet each occurrence becomes
    // "?".
    if (doCreate && !FindParam(name)) CreateParam(ftUnknown, std::move(name), ptUnknown);
  };
  std::string out;
  out.reserve(sql.size());
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    char c = sql[i];
    // Quoted text runs verbatim to the matching quote, or to the end when unclosed; for example,
    // "b = ':x'" keeps ":x" and creates nothing.
    if (c == '\'' || c == '"') {
      size_t end = sql.find(c, i + 1);
      end = end == std::string_view::npos ? n : end + 1;
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // The newline itself is left for the plain-character branch.
      size_t end = sql.find('\n', i);
      end = end == std::string_view::npos ? n : end;
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      end = end == std::string_view::npos ? n : end + 2;
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      out += ':';
      i += 2;
    } else if (c == ':' && i + 1 < n && sql[i + 1] == '"') {
      size_t end = sql.find('"', i + 2);
      if (end == std::string_view::npos) {
        out.append(sql.substr(i));
        break;
      }
      addName(std::string(sql.substr(i + 2, end - i - 2)));
      out += '?';
      i = end + 1;
    } else if (c == ':' && i + 1 < n && nameChar(sql[i + 1])) {
      size_t end = i + 1;
      while (end < n && nameChar(sql[end])) ++end;
      addName(std::string(sql.substr(i + 1, end - i - 1)));
      out += '?';
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace classlib
