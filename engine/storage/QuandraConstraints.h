// Constraint checks that stand on their own: the NULL rules of a foreign
// key's match type, the range of a CHECK constraint, and the names the engine
// gives constraints and sequences.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/storage/QuandraConvert.h"
#include "engine/storage/QuandraMessages.h"
#include "engine/storage/QuandraReferentialActions.h"
#include "engine/storage/QuandraVariant.h"

// What the NULL columns of a referencing row decide before any look-up.
enum class TQuandraFKNullOutcome : uint8_t { Passes, Violates, LookUp };

// Simple: any NULL passes. FULL: all NULL passes, some NULL violates.
// PARTIAL: all NULL passes. Otherwise the referenced row is looked up. An
// unknown match type raises 11421 naming the key and its table.
TQuandraFKNullOutcome ForeignKeyNullOutcome(uint8_t matchType, int32_t nullColumns, int32_t columns,
                                            std::string_view foreignKey, std::string_view table);

// A CHECK constraint's bounds; a NULL value and a NULL bound pass. Raises
// 30029 below the minimum and 30030 above the maximum.
void CheckValueInRange(std::string_view constraint, std::string_view field, const TQuandraValueRef& value,
                       const TQuandraVariant& minimum, const TQuandraVariant& maximum);

// base, or base followed by a random number 0 .. 65534 while taken says the
// name is in use.
std::string FreeName(const std::string& base, const std::function<bool(const std::string&)>& taken);

// "$" + stem + "$" + table + "$" + column, made free: the names of unnamed
// NOT NULL ("C_NotNull") and CHECK ("C_Check") constraints and of
// auto-increment sequences ("S_Autoinc").
std::string MakeStemName(std::string_view stem, std::string_view table, std::string_view column,
                         const std::function<bool(const std::string&)>& taken);

// The partner of a foreign key: key + "_Action", or while that is taken
// key + "_Action_" + a random number 0 .. 2147483646.
std::string MakeActionName(const std::string& foreignKey, const std::function<bool(const std::string&)>& taken);

// The table component re-creates foreign keys under this prefix.
inline constexpr std::string_view kQuandraFKTempPrefix = "QuandraFKTNP_";
// The name without the prefix (compared as names are); other names as
// they are. A name no longer than the prefix raises 11585.
std::string StripFKTempPrefix(const std::string& name);

namespace QuandraMsg {
inline constexpr TQuandraMessage SFKInvalidMatchType{
    "SFKInvalidMatchType", "Error checking constraint foreign key '%s' in table '%s' - invalid match type = %d"};
inline constexpr TQuandraMessage SCheckBelowMinimum{
    "SCheckBelowMinimum", "Constraint '%s' violated. Value in field '%s' cannot be lower then '%s'"};
inline constexpr TQuandraMessage SCheckAboveMaximum{
    "SCheckAboveMaximum", "Constraint '%s' violated. Value in field '%s' cannot be greater then '%s'"};
inline constexpr TQuandraMessage SInvalidFKTempName{"SInvalidFKTempName", "Invalid foreign key tempoaray name = %s"};
}  // namespace QuandraMsg
