// The table stream of an in-memory table: TQuandraMemoryTableData's
// SaveToStream and LoadFromStream (QuandraMemoryTableStream.cpp) over the
// stream form of QuandraTableStream.h.
#pragma once

#include "engine/common/QuandraMessages.h"

namespace QuandraMsg {
inline constexpr TQuandraMessage SLoadTableNameTaken{
    "SLoadTableNameTaken", "Cannot load table '%s' as '%s' - table with such name already exists"};
}  // namespace QuandraMsg
