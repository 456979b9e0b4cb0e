// The dataset layer's side of the table and index statements
// (engine/sql/statements/QuandraSQLDDL.h): each statement runs through a table component
// of its own, which creates, restructures, renames or drops the table.
#pragma once

#include "engine/common/QuandraMessages.h"

// Registers the services; engine start-up calls it.
void QuandraRegisterSQLDDLServices();

namespace QuandraMsg {
inline constexpr TQuandraMessage SDDLTableExists{"SDDLTableExists", "Cannot create table. Table '%s' already exists"};
inline constexpr TQuandraMessage SDDLCreateTableError{"SDDLCreateTableError", "Error creating table: '%s'"};
inline constexpr TQuandraMessage SDDLDropTableError{"SDDLDropTableError", "Error dropping table: '%s'"};
inline constexpr TQuandraMessage SDDLAlterTableError{"SDDLAlterTableError", "Error altering table: '%s'"};
inline constexpr TQuandraMessage SDDLRestructureError{"SDDLRestructureError", "Restructure table error: '%s'"};
inline constexpr TQuandraMessage SDDLFieldExists{"SDDLFieldExists", "Field by name '%s' already exists"};
inline constexpr TQuandraMessage SDDLFieldNotFound{"SDDLFieldNotFound", "Field '%s' not found"};
inline constexpr TQuandraMessage SDDLTableMissing{"SDDLTableMissing", "Table '%s' does not exist"};
inline constexpr TQuandraMessage SDDLPrimaryKeyExists{"SDDLPrimaryKeyExists",
                                                      "Table '%s' already has a primary key '%s'"};
}  // namespace QuandraMsg
