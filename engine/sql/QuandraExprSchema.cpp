// Index definitions as scan conditions read them.
#include "engine/sql/QuandraExpressions.h"

// The schema definitions are not part of the engine yet: without an index
// list no comparison is taken out for an index, so every search tests its
// whole expression record by record, which finds the same rows.
TQuandraExprIndexList QuandraExprIndexList(const TQuandraIndexDefs&) { return {}; }
