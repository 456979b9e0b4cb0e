// Parameters: named, typed values a dataset passes to what it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/DBTypes.h"
#include "classlib/Variant.h"

namespace classlib {

class TField;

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
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  double AsDateTime() const;
  void SetAsDate(double value);
  // Bytes of a BLOB.
  std::string AsBlob() const;
  void SetAsBlob(std::string bytes);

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
