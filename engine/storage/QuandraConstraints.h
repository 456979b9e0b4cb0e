// A table's constraints: NOT NULL, CHECK ranges, UNIQUE, PRIMARY KEY and
// foreign keys, resolved against the table's columns and indexes, named, and
// checked against a record before it is stored. Foreign keys exist as a pair:
// the FOREIGN KEY in the referencing table and its FOREIGN KEY ACTION partner
// in the referenced one, which carries the actions (QuandraReferentialActions).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/Classes.h"
#include "engine/common/QuandraConvert.h"
#include "engine/common/QuandraMessages.h"
#include "engine/common/QuandraRecordID.h"
#include "engine/storage/QuandraReferentialActions.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"
#include "engine/common/QuandraVariant.h"

class TQuandraCursor;

// What the constraint manager asks of its table. Table data implements it.
class TQuandraConstraintOwner {
 public:
  virtual ~TQuandraConstraintOwner() = default;
  virtual std::string TableName() const = 0;
  virtual const TQuandraFieldDefs& FieldDefs() const = 0;
  virtual const TQuandraIndexDefs& IndexDefs() const = 0;
  // A new object ID from the database.
  virtual int32_t NewObjectID() = 0;
  virtual int64_t GetTotalRecordCount() = 0;
  // The stored value of a column of a record buffer (its null bit included).
  virtual TQuandraValueRef FieldValue(int32_t fieldNo, const void* buffer) = 0;
  // The index's own tests (the index objects of the index manager).
  virtual bool IsKeyUnique(int32_t sessionID, int32_t indexID, const void* buffer) = 0;
  virtual bool CheckUniqueOnUpdate(int32_t sessionID, int32_t indexID, const void* oldBuffer,
                                   const void* newBuffer) = 0;
  // The look-up of a referencing check: whether the referenced table holds a
  // row whose primary key equals the given columns of the buffer. It opens
  // the referenced table in the cursor's session and searches it with a key
  // expression; it raises the QuandraErr::RefRowExists* codes itself.
  virtual bool ReferencedRowExists(TQuandraCursor* cursor, const TQuandraConstraintDefForeignKey& foreignKey,
                                   const std::vector<int32_t>& fieldNos, const void* buffer) = 0;
  // The constraint definitions changed.
  virtual void DefinitionsChanged() noexcept {}
};

class TQuandraBaseConstraintManager {
 public:
  explicit TQuandraBaseConstraintManager(TQuandraConstraintOwner& owner) : owner_(owner) {}
  virtual ~TQuandraBaseConstraintManager() = default;
  TQuandraBaseConstraintManager(const TQuandraBaseConstraintManager&) = delete;
  TQuandraBaseConstraintManager& operator=(const TQuandraBaseConstraintManager&) = delete;

  // The definitions' own stream form.
  virtual void LoadFromStream(classlib::TStream& stream) {
    owner_.DefinitionsChanged();
    defs_.LoadFromStream(stream);
  }
  virtual void SaveToStream(classlib::TStream& stream) const { defs_.SaveToStream(stream); }

  // A new table's constraints: each copy gets a new object ID, the kinds that
  // name their table the table's name; then they are resolved and named.
  void SetDefinitions(const TQuandraConstraintDefs& defs);
  // Checks a record before it is stored, in constraint order; the first
  // failure raises.
  void Check(TQuandraCursor* cursor, int32_t sessionID, bool skipForeignKeys, const RecordID& id, bool insert,
             const void* oldBuffer, const void* newBuffer);
  // Looks up the indexes and columns the constraints name and stores their IDs.
  void ResolveAll();
  void NameUnnamed();
  // A UNIQUE or PRIMARY KEY on the new index (by name) gets a new object ID
  // and is resolved again.
  void OnIndexAdded(const TQuandraIndexDef& def);
  // An index added to an existing table with the unique or primary option
  // takes the constraint a table declared with it would have had (named as
  // the index), so that later rows are checked against it too. Nothing when
  // a constraint already names the index.
  void AddIndexConstraint(const TQuandraIndexDef& def);
  // Removes the first UNIQUE or PRIMARY KEY on that index.
  void OnIndexDropped(int32_t indexID);
  // The partner of a foreign key of the referencing table, added here; the
  // key takes its name and ID.
  TQuandraConstraintDefForeignKeyAction& CreateActionFor(TQuandraConstraintDefForeignKey& foreignKey,
                                                         const std::string& referencingTable);
  // The definition side of a table rename: foreign keys and actions naming
  // the old table name the new one, and every key and partner name loses the
  // temporary prefix.
  void RenameReferencedTable(std::string_view oldName, std::string_view newName);
  // Removes a constraint by name; QuandraErr::ConstraintNotFound when the
  // table has none of that name.
  void RemoveConstraint(std::string_view name);
  // The FOREIGN KEY ACTIONs as the referential-action planner takes them;
  // each link's tag is the action's position.
  std::vector<TQuandraForeignKeyLink> ForeignKeyLinks() const;

  TQuandraConstraintDefs& Definitions() { return defs_; }
  const TQuandraConstraintDefs& Definitions() const { return defs_; }

 private:
  void Resolve(TQuandraConstraintDef& def);
  bool Unique(const TQuandraConstraintDefUnique& def, int32_t sessionID, bool insert, const void* oldBuffer,
              const void* newBuffer);
  void CheckReferencing(TQuandraCursor* cursor, const TQuandraConstraintDefForeignKey& def, const void* buffer);

  TQuandraConstraintOwner& owner_;
  TQuandraConstraintDefs defs_;
};

// A foreign key against the referenced table's primary index: its columns
// exist on both sides, match in number and have compatible key types.
// Raises the QuandraErr::ConstraintValidateFK* codes.
void ValidateForeignKey(const TQuandraConstraintDefForeignKey& foreignKey, std::string_view table,
                        const TQuandraFieldDefs& fields, std::string_view referencedTable,
                        const TQuandraFieldDefs& referencedFields, const TQuandraIndexDefs& referencedIndexes);

// What the NULL columns of a referencing row decide before any look-up.
enum class TQuandraFKNullOutcome : uint8_t { Passes, Violates, LookUp };

// Simple: any NULL passes. FULL: all NULL passes, some NULL violates.
// PARTIAL: all NULL passes. Otherwise the referenced row is looked up. An
// unknown match type raises QuandraErr::ConstraintFKInvalidMatchType naming
// the key and its table.
TQuandraFKNullOutcome ForeignKeyNullOutcome(uint8_t matchType, int32_t nullColumns, int32_t columns,
                                            std::string_view foreignKey, std::string_view table);

// A CHECK constraint's bounds; a NULL value and a NULL bound pass. Raises
// QuandraErr::ConstraintCheckBelowMinimum below the minimum and
// QuandraErr::ConstraintCheckAboveMaximum above the maximum.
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
// they are. A name no longer than the prefix raises
// QuandraErr::ConstraintFKTempNameEmpty.
std::string StripFKTempPrefix(const std::string& name);

namespace QuandraMsg {
inline constexpr TQuandraMessage SFKInvalidMatchType{
    "SFKInvalidMatchType", "Error checking constraint foreign key '%s' in table '%s' - invalid match type = %d"};
inline constexpr TQuandraMessage SCheckBelowMinimum{
    "SCheckBelowMinimum", "Constraint '%s' violated. Value in field '%s' cannot be lower then '%s'"};
inline constexpr TQuandraMessage SCheckAboveMaximum{
    "SCheckAboveMaximum", "Constraint '%s' violated. Value in field '%s' cannot be greater then '%s'"};
inline constexpr TQuandraMessage SInvalidFKTempName{"SInvalidFKTempName", "Invalid foreign key tempoaray name = %s"};
inline constexpr TQuandraMessage SFieldNoNotFound{"SFieldNoNotFound", "Field #%d not found"};
inline constexpr TQuandraMessage SFieldNameNotFound{"SFieldNameNotFound", "Field '%s' not found"};
inline constexpr TQuandraMessage SIndexNameNotFound{"SIndexNameNotFound", "Index '%s' not found"};
inline constexpr TQuandraMessage SConstraintNull{"SConstraintNull",
                                                 "Constraint '%s' violated. Value in field '%s' cannot be null"};
inline constexpr TQuandraMessage SPrimaryKeyDuplicate{"SPrimaryKeyDuplicate",
                                                      "Primary Key constraint '%s' violated. Duplicate found."};
inline constexpr TQuandraMessage SUniqueDuplicate{"SUniqueDuplicate",
                                                  "Constraint unique '%s' violated. Duplicate found."};
inline constexpr TQuandraMessage SForeignKeyViolated{"SForeignKeyViolated",
                                                     "Constraint foreign key '%s' violated in table '%s'"};
inline constexpr TQuandraMessage SFKInvalidColumn{
    "SFKInvalidColumn",
    "Error checking constraint foreign key '%s' in table '%s' - invalid column reference, column index = %d, "
    "column object id = %d"};
inline constexpr TQuandraMessage SConstraintNotFound{"SConstraintNotFound",
                                                     "Error - constraint '%s' does not exist in table '%s'"};
inline constexpr TQuandraMessage SFKNoPrimaryKey{
    "SFKNoPrimaryKey", "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has no primary key"};
inline constexpr TQuandraMessage SFKColumnCount{
    "SFKColumnCount",
    "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has primary key that does not "
    "correspond foreign key by number of fields"};
inline constexpr TQuandraMessage SFKFieldMissing{
    "SFKFieldMissing", "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist"};
inline constexpr TQuandraMessage SFKPrimaryFieldMissing{
    "SFKPrimaryFieldMissing",
    "Invalid foreign key '%s' definition in table '%s' - primary key field '%s' does not exist in referenced table "
    "'%s'"};
inline constexpr TQuandraMessage SFKTypeMismatch{
    "SFKTypeMismatch",
    "Invalid foreign key '%s' definition in table '%s' - types of foreign key field '%s' and primary key field '%s' "
    "of the referenced table '%s' mismatches"};
}  // namespace QuandraMsg
