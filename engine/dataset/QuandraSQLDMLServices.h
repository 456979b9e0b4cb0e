// The dataset layer's side of the row statements (engine/sql/QuandraSQLDML.h):
// rows are written through a table component, each value assigned by the
// field's type.
#pragma once

#include "classlib/DB.h"
#include "engine/storage/QuandraMessages.h"
#include "engine/storage/QuandraVariant.h"

// Registers the services; engine start-up calls it.
void QuandraRegisterSQLDMLServices();

// An engine value into a dataset field: NULL clears it; dates and times go as
// date-times, BLOB and bytes fields take the raw bytes, memo fields the text
// (an empty text clears them), 64-bit integers stay 64-bit.
void AssignValueToField(classlib::TField& field, const TQuandraVariant& value);

namespace QuandraMsg {
inline constexpr TQuandraMessage SDMLTableMissing{"SDMLTableMissing", "Table '%s' does not exist"};
}  // namespace QuandraMsg
