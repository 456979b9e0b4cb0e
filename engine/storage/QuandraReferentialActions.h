// Referential actions: what deleting rows, or changing their primary keys,
// does to the rows that reference them. The whole cascade is planned before
// any row changes, because the in-memory database has no transaction to undo
// half of one: a refusal anywhere in it leaves every table as it was. A row
// is deleted once and an action applied to it again only when its parent's
// key moved again, so a cascade that comes back to a row it already handles
// (a self-reference, a cycle of foreign keys) stops there; a row that keeps
// receiving new values ends the plan with an error. The plan is built by a
// work list, not by recursion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/QuandraMessages.h"
#include "engine/common/QuandraRecordID.h"

// Action codes of a foreign key, on delete and on update.
enum class TQuandraFKAction : uint8_t {
  None = 0,  // none given: referenced rows may not be deleted or changed
  Cascade = 1,
  SetNull = 2,
  SetDefault = 3,
  NoAction = 4,  // no check at all
};

// Match types of a foreign key.
enum class TQuandraFKMatch : uint8_t { Simple = 0, Full = 1, Partial = 2 };

// One foreign key seen from the table it references (a FOREIGN KEY ACTION).
struct TQuandraForeignKeyLink {
  std::string ForeignKeyName;    // the referencing FOREIGN KEY, for messages
  std::string ReferencingTable;  // as the tables interface names it
  uint8_t OnDelete = 0;
  uint8_t OnUpdate = 0;
  int32_t Tag = 0;  // free for the tables interface (e.g. the constraint's position)
};

// A copy of one record buffer.
using TQuandraRowImage = std::vector<uint8_t>;

// Key values in a form the tables interface chooses: two keys are equal
// exactly when their values are; a key with a NULL column is nullopt.
using TQuandraKeyImage = std::optional<std::string>;

// What the planner reads from the tables. Table data implements it over its
// cursors; table names compare as the schema's names do.
class TQuandraReferentialTables {
 public:
  virtual ~TQuandraReferentialTables() = default;
  // The FOREIGN KEY ACTION constraints of a table, in constraint order.
  virtual std::vector<TQuandraForeignKeyLink> LinksTo(const std::string& table) = 0;
  // The stored rows of the link's referencing table whose key columns equal key.
  virtual std::vector<RecordID> FindReferencingRows(const std::string& table, const TQuandraForeignKeyLink& link,
                                                    const std::string& key) = 0;
  virtual TQuandraRowImage ReadRow(const std::string& table, const RecordID& id) = 0;
  virtual TQuandraKeyImage PrimaryKey(const std::string& table, const TQuandraRowImage& row) = 0;
  // The referencing row's values in the link's key columns.
  virtual TQuandraKeyImage ReferencingKey(const TQuandraForeignKeyLink& link, const TQuandraRowImage& row) = 0;
  // Writes an action into the referencing row's key columns: CASCADE takes
  // the referenced row's primary-key values from parentRow, SET NULL sets
  // NULL, SET DEFAULT the columns' default values.
  virtual void ApplyAction(const TQuandraForeignKeyLink& link, TQuandraFKAction action, TQuandraRowImage& row,
                           const std::string& parentTable, const TQuandraRowImage& parentRow) = 0;
};

// A row the operation starts from; NewRow only for updates.
struct TQuandraCascadeOrigin {
  RecordID ID;
  TQuandraRowImage OldRow;
  TQuandraRowImage NewRow;
};

struct TQuandraPlannedDelete {
  std::string Table;
  RecordID ID;
};

struct TQuandraPlannedUpdate {
  std::string Table;
  RecordID ID;
  TQuandraRowImage OldRow;
  TQuandraRowImage NewRow;
  // A CASCADE set its key: the referenced key exists only once that row is written.
  bool SkipForeignKeys = false;
};

// The rows to change besides the origins. The caller checks the planned
// updates' other constraints, then writes the updates and the origins and
// deletes the rows, none of which runs referential actions again.
struct TQuandraCascadePlan {
  std::vector<TQuandraPlannedDelete> Deletes;
  std::vector<TQuandraPlannedUpdate> Updates;
  // For an update: each origin's row to write, in origin order; a
  // self-referencing key may have been changed by the cascade.
  std::vector<TQuandraRowImage> OriginRows;
};

// Plans deleting the origins (update false) or writing their new rows
// (update true). Raises when the operation is refused: a foreign key without
// an action (code 0) still referencing a key given up, or a SET DEFAULT
// pointing at one.
TQuandraCascadePlan PlanReferentialActions(TQuandraReferentialTables& tables, const std::string& table, bool update,
                                           const std::vector<TQuandraCascadeOrigin>& origins);

namespace QuandraMsg {
inline constexpr TQuandraMessage SCannotUpdateReferenced{
    "SCannotUpdateReferenced", "Cannot update record(s) in table '%s' - constraint foreign key '%s' in table '%s' violated"};
inline constexpr TQuandraMessage SCannotDeleteReferenced{
    "SCannotDeleteReferenced", "Cannot delete record(s) in table '%s' - constraint foreign key '%s' in table '%s' violated"};
inline constexpr TQuandraMessage SInvalidFKAction{
    "SInvalidFKAction", "Error - invalid foreign key action (%d) in table '%s' referencing foreign key '%s' in table '%s'"};
inline constexpr TQuandraMessage SFKActionsDoNotSettle{
    "SFKActionsDoNotSettle",
    "Cannot change record(s) in table '%s' - actions of foreign key '%s' in table '%s' give one record different values"};
}  // namespace QuandraMsg
