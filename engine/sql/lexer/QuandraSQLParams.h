// Named SQL parameters: a value with a name, and the owned list a query fills
// and the lexer binds ":name" references from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/QuandraVariant.h"
#include "engine/sql/lexer/QuandraLexer.h"

class TQuandraSQLParam : public TQuandraVariant {
 public:
  explicit TQuandraSQLParam(std::string name = {}) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string name);

  // Stream form: name length (uint32, little-endian), the name's bytes, then
  // the value's own stream form.
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) const override;
  // Copies the value, and the name when other is a parameter too.
  void Assign(const TQuandraVariant& other, bool copy) override;

 private:
  std::string name_;
};

class TQuandraSQLParams : public TQuandraSQLParamSource {
 public:
  TQuandraSQLParams() = default;
  TQuandraSQLParams(TQuandraSQLParams&& other) noexcept;
  TQuandraSQLParams& operator=(TQuandraSQLParams&& other) noexcept;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // An index outside 0 .. Count-1 raises classlib::EListError.
  TQuandraSQLParam& Items(int32_t index) const;
  // Appends a new unnamed NULL parameter.
  TQuandraSQLParam& Add();
  void Clear();
  // The first parameter named NAME, letter case ignored (both names
  // upper-cased by the fixed Unicode rules); null when there is none.
  TQuandraSQLParam* FindParam(std::string_view name) const;

  std::shared_ptr<const TQuandraVariant> CopyParamValue(std::string_view name) const override;
  // Assigns in place when VALUE is held nowhere else and keeps its type (a
  // statement run again with new values of the same types).
  // SLOT keeps the position NAME was found at, trusted while no parameter
  // of any list was named, renamed, added or removed since.
  bool RebindParamValue(std::string_view name, std::shared_ptr<const TQuandraVariant>& value,
                        Slot& slot) const override;

 private:
  std::vector<std::unique_ptr<TQuandraSQLParam>> items_;
};
