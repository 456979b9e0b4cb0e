#include "engine/storage/QuandraConstraints.h"

#include <charconv>

#include "engine/storage/QuandraArrays.h"
#include "engine/storage/QuandraException.h"
#include "engine/storage/QuandraSchemaDefs.h"

namespace {

TQuandraValueRef RefOf(const TQuandraVariant& v) { return {v.Data(), v.DataSize(), v.DataType(), v.IsNull()}; }

// A draw of the process-wide name generator, reduced to 0 .. 65534.
std::string RandomSuffix() {
  const std::string drawn = MakeUniqueName("");
  int64_t n = 0;
  std::from_chars(drawn.data(), drawn.data() + drawn.size(), n);
  return std::to_string(n % 65535);
}

}  // namespace

TQuandraFKNullOutcome ForeignKeyNullOutcome(uint8_t matchType, int32_t nullColumns, int32_t columns,
                                            std::string_view foreignKey, std::string_view table) {
  const bool allNull = nullColumns == columns;
  switch (static_cast<TQuandraFKMatch>(matchType)) {
    case TQuandraFKMatch::Simple:
      return nullColumns > 0 ? TQuandraFKNullOutcome::Passes : TQuandraFKNullOutcome::LookUp;
    case TQuandraFKMatch::Full:
      if (allNull) return TQuandraFKNullOutcome::Passes;
      return nullColumns > 0 ? TQuandraFKNullOutcome::Violates : TQuandraFKNullOutcome::LookUp;
    case TQuandraFKMatch::Partial:
      return allNull ? TQuandraFKNullOutcome::Passes : TQuandraFKNullOutcome::LookUp;
  }
  QuandraRaiseFmt(11421, QuandraMsg::SFKInvalidMatchType, {foreignKey, table, int(matchType)});
}

void CheckValueInRange(std::string_view constraint, std::string_view field, const TQuandraValueRef& value,
                       const TQuandraVariant& minimum, const TQuandraVariant& maximum) {
  if (value.IsNull) return;
  if (!minimum.IsNull() && CompareValues(RefOf(minimum), value, false, -1) == QuandraCmpGreater)
    QuandraRaiseFmt(30029, QuandraMsg::SCheckBelowMinimum, {constraint, field, minimum.GetAsString()});
  if (!maximum.IsNull() && CompareValues(RefOf(maximum), value, false, -1) == QuandraCmpLess)
    QuandraRaiseFmt(30030, QuandraMsg::SCheckAboveMaximum, {constraint, field, maximum.GetAsString()});
}

std::string FreeName(const std::string& base, const std::function<bool(const std::string&)>& taken) {
  std::string name = base;
  while (taken(name)) name = base + RandomSuffix();
  return name;
}

std::string MakeStemName(std::string_view stem, std::string_view table, std::string_view column,
                         const std::function<bool(const std::string&)>& taken) {
  std::string base = "$";
  base.append(stem).append("$").append(table).append("$").append(column);
  return FreeName(base, taken);
}

std::string MakeActionName(const std::string& foreignKey, const std::function<bool(const std::string&)>& taken) {
  std::string name = foreignKey + "_Action";
  while (taken(name)) name = MakeUniqueName(foreignKey + "_Action_");
  return name;
}

std::string StripFKTempPrefix(const std::string& name) {
  const size_t n = kQuandraFKTempPrefix.size();
  if (name.size() < n || !QuandraSameName(std::string_view(name).substr(0, n), kQuandraFKTempPrefix)) return name;
  if (name.size() == n) QuandraRaiseFmt(11585, QuandraMsg::SInvalidFKTempName, {name});
  return name.substr(n);
}
