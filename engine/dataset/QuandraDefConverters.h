// The three descriptions of a table the dataset components deal with: the
// class library's field and index definitions, the engine's schema
// definitions, and the component-side lists for what the class library cannot
// express (advanced column settings, foreign keys); and the converters
// between them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/DBFieldDefs.h"
#include "classlib/DBTypes.h"
#include "engine/common/QuandraMessages.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"
#include "engine/common/QuandraVariant.h"

class TQuandraAdvFieldDef {
 public:
  static constexpr int64_t kMaxSequenceValue = INT64_MAX;

  void Assign(const TQuandraAdvFieldDef& other);

  std::string Name;
  uint8_t FieldType = 0;  // TQuandraFieldType
  bool Required = false;
  int32_t Size = 0;
  TQuandraVariant DefaultValue;
  // A non-null bound makes a CHECK constraint.
  TQuandraVariant MinValue;
  TQuandraVariant MaxValue;
  int64_t Increment = 1;
  int64_t InitialValue = 0;
  int64_t MinSequenceValue = 0;
  int64_t MaxSequenceValue = kMaxSequenceValue;
  bool Cycled = false;
  uint8_t BlobCompressionAlgorithm = 0;  // 0 none, 1 zlib, 2 bzip, 3 ppm
  uint8_t BlobCompressionMode = 0;
  int32_t BlobBlockSize = TQuandraFieldDef::kDefaultBlobBlockSize;
};

class TQuandraAdvFieldDefs {
 public:
  TQuandraAdvFieldDefs() = default;
  TQuandraAdvFieldDefs(const TQuandraAdvFieldDefs&) = delete;
  TQuandraAdvFieldDefs& operator=(const TQuandraAdvFieldDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TQuandraAdvFieldDef& Items(int32_t index) const { return *items_.at(static_cast<size_t>(index)); }
  TQuandraAdvFieldDef& Add();
  // Ignoring case; null when none.
  TQuandraAdvFieldDef* Find(std::string_view name) const;
  // Raises QuandraErr::DefConvAdvFieldDeleteNotFound when absent.
  void Delete(std::string_view name);
  void Clear() { items_.clear(); }
  void Reserve(int32_t count) { items_.reserve(static_cast<size_t>(std::max(count, 0))); }
  void Assign(const TQuandraAdvFieldDefs& other);
  bool HasVarcharFields() const;

 private:
  std::vector<std::unique_ptr<TQuandraAdvFieldDef>> items_;
};

class TQuandraForeignKeyDef {
 public:
  void Assign(const TQuandraForeignKeyDef& other) { *this = other; }

  std::string Name;
  uint8_t MatchType = 0;     // 0 none given, 1 FULL, 2 PARTIAL
  uint8_t DeleteAction = 0;  // 0 none given, 1 CASCADE, 2 SET NULL, 3 SET DEFAULT, 4 NO ACTION
  uint8_t UpdateAction = 0;
  std::string ReferenceTableName;
  std::string Columns;  // ";"-separated
};

class TQuandraForeignKeyDefs {
 public:
  TQuandraForeignKeyDefs() = default;
  TQuandraForeignKeyDefs(const TQuandraForeignKeyDefs&) = delete;
  TQuandraForeignKeyDefs& operator=(const TQuandraForeignKeyDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Null outside 0 .. Count - 1.
  TQuandraForeignKeyDef* Items(int32_t index) const;
  TQuandraForeignKeyDef& Add();
  // Upper-cased comparison; -1 when none.
  int32_t IndexOf(std::string_view name) const;
  TQuandraForeignKeyDef* Find(std::string_view name) const;
  void Clear() { items_.clear(); }
  void Assign(const TQuandraForeignKeyDefs& other);

 private:
  std::vector<std::unique_ptr<TQuandraForeignKeyDef>> items_;
};

// ---- converters ----

void FieldDefsToEngineFieldDefs(const classlib::TFieldDefs& fieldDefs, TQuandraFieldDefs& engineFieldDefs);
void FieldDefsToAdvFieldDefs(const classlib::TFieldDefs& fieldDefs, TQuandraAdvFieldDefs& advFieldDefs);
void AdvFieldDefsToFieldDefs(const TQuandraAdvFieldDefs& advFieldDefs, classlib::TFieldDefs& fieldDefs);
// A temporary table gets no constraints.
void AdvFieldDefsToEngineDefs(const TQuandraAdvFieldDefs& advFieldDefs, TQuandraFieldDefs& engineFieldDefs,
                              const TQuandraIndexDefs& engineIndexDefs, bool temporary,
                              TQuandraConstraintDefs& engineConstraintDefs);
// tableFieldDefs are the table's own columns, which the constraints' column
// IDs refer to.
void EngineDefsToAdvFieldDefs(const TQuandraFieldDefs& engineFieldDefs, const TQuandraFieldDefs& tableFieldDefs,
                              const TQuandraConstraintDefs& engineConstraintDefs, TQuandraAdvFieldDefs& advFieldDefs);
void EngineFieldDefsToFieldDefs(const TQuandraFieldDefs& engineFieldDefs,
                                const TQuandraConstraintDefs& engineConstraintDefs, classlib::TFieldDefs& fieldDefs);
void IndexDefsToEngineIndexDefs(const classlib::TIndexDefs& indexDefs, TQuandraIndexDefs& engineIndexDefs,
                                const classlib::TFieldDefs& fieldDefs, const TQuandraAdvFieldDefs& advFieldDefs);
void BuildEngineIndexDef(TQuandraIndexDef& engineIndexDef, std::string_view name, std::string_view fields,
                         const TQuandraAdvFieldDefs& advFieldDefs, const classlib::TFieldDefs& fieldDefs,
                         std::string_view caseInsFields, std::string_view descFields, classlib::TIndexOptions options);
void EngineIndexDefsToIndexDefs(const TQuandraIndexDefs& engineIndexDefs, classlib::TIndexDefs& indexDefs);
// A PRIMARY KEY or UNIQUE constraint for a primary or unique index; null for
// other indexes.
TQuandraConstraintDef* IndexDefToConstraint(const TQuandraIndexDef& engineIndexDef,
                                            TQuandraConstraintDefs& engineConstraintDefs);
void ForeignKeyDefToConstraint(const TQuandraForeignKeyDef& def, TQuandraConstraintDefForeignKey& constraint);
void ForeignKeyDefsToConstraints(const TQuandraForeignKeyDefs& defs, TQuandraConstraintDefs& engineConstraintDefs);
void ConstraintsToForeignKeyDefs(const TQuandraConstraintDefs& engineConstraintDefs, TQuandraForeignKeyDefs& defs);
void RenameForeignKeyReferences(std::string_view oldName, std::string_view newName, TQuandraForeignKeyDefs& defs);
bool FieldDefsHasName(const classlib::TFieldDefs& fieldDefs, std::string_view name);
// "," and ";" both separate; empty parts are kept where they fall between
// separators.
void SplitFieldList(classlib::TStringList& list, std::string_view text);
std::vector<std::string> SplitFieldList(std::string_view text);

namespace QuandraMsg {
inline constexpr TQuandraMessage SAdvFieldNotFound{"SAdvFieldNotFound", "Field '%s' not found"};
inline constexpr TQuandraMessage SNoForeignKeyColumns{
    "SNoForeignKeyColumns",
    "Error - no columns specified in foreign key definition, key name = %s, reference table name = %s"};
inline constexpr TQuandraMessage SInvalidIndexNameArg{"SInvalidIndexNameArg", "Invalid index name '%s'"};
}  // namespace QuandraMsg
