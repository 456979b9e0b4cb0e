// The engine's native error codes: the five-digit number an EQuandraException
// carries after its message (" - Native error: "). The numbers are part of what
// users see and never change; a site keeps its number when code moves. Tests
// may name the bare numbers.
#pragma once

#include <cstdint>

namespace QuandraErr {

// 10000-10999: checks of the storage and dataset core: a missing cursor, buffer or manager
// ("Nil pointer occured"), bad arguments, record, stream and table-file errors.
// A raise site has a number of its own; a few numbers recur at unrelated sites of
// other files, and each meaning gets a name of its own.
inline constexpr int32_t DataSetSetFieldDataNotEditing = 10007;
inline constexpr int32_t DataSetGetRecordFailed = 10026;
inline constexpr int32_t DataSetPostNotOpen = 10029;
inline constexpr int32_t DataSetPostNotInsertOrEdit = 10030;
inline constexpr int32_t DataSetPostReadOnly = 10032;
inline constexpr int32_t DataSetGetBookmarkDataNoBuffer = 10034;
inline constexpr int32_t DataSetGetBookmarkDataNoData = 10035;
inline constexpr int32_t DataSetGetBookmarkDataNoCursor = 10036;
inline constexpr int32_t DataSetGotoBookmarkNoBookmark = 10037;
inline constexpr int32_t DataSetGotoBookmarkNoCursor = 10038;
inline constexpr int32_t DataSetGetRecordNoCursor = 10041;
inline constexpr int32_t DataSetSetRecNoValueNoCursor = 10042;
inline constexpr int32_t DataSetRecNoNoCursor = 10043;
inline constexpr int32_t DataSetFirstNoCursor = 10044;
inline constexpr int32_t DataSetLastNoCursor = 10045;
inline constexpr int32_t DataSetSetToRecordNoCursor = 10046;
inline constexpr int32_t DataSetSetToRecordNoBuffer = 10047;
inline constexpr int32_t DataSetPostNoCursor = 10048;
inline constexpr int32_t DataSetGetFieldDataNoCursor = 10050;
inline constexpr int32_t DataSetSetFieldDataNoCursor = 10051;
inline constexpr int32_t DataSetAllocRecordBufferNoCursor = 10052;
inline constexpr int32_t DataSetFreeRecordBufferNoCursor = 10053;
inline constexpr int32_t DataSetInitRecordNoCursor = 10054;
inline constexpr int32_t DataSetRecordCountNoCursor = 10056;
inline constexpr int32_t DataSetSetBookmarkFlagNoCursor = 10057;
inline constexpr int32_t DataSetSetBookmarkDataNoCursor = 10058;
inline constexpr int32_t DataSetGetBookmarkFlagNoBuffer = 10059;
inline constexpr int32_t DataSetGetBookmarkFlagNoCursor = 10060;
inline constexpr int32_t DataSetSetBookmarkDataNoBuffer = 10061;
inline constexpr int32_t DataSetBookmarkNoCursor = 10064;
inline constexpr int32_t DataSetEditNoCursor = 10065;
inline constexpr int32_t DataSetCancelNoCursor = 10066;
inline constexpr int32_t DataSetEditNoActiveBuffer = 10067;
inline constexpr int32_t DataSetDeleteNotOpen = 10068;
inline constexpr int32_t DataSetDeleteReadOnly = 10069;
inline constexpr int32_t DataSetDeleteNoCursor = 10070;
inline constexpr int32_t DataSetDeleteNoActiveBuffer = 10071;
inline constexpr int32_t DataSetAddRecordNotOpen = 10075;
inline constexpr int32_t DataSetAddRecordNotInsertOrEdit = 10076;
inline constexpr int32_t DataSetAddRecordReadOnly = 10077;
inline constexpr int32_t DataSetAddRecordNoCursor = 10078;
inline constexpr int32_t DataSetBlobStreamReadOnly = 10106;
inline constexpr int32_t DataSetBlobWriteReadOnly = 10107;
inline constexpr int32_t DataSetBlobNoCursor = 10108;
inline constexpr int32_t DataSetBlobNotEditing = 10111;
inline constexpr int32_t DataSetSetFilterDataNoCursor = 10266;
inline constexpr int32_t DataSetSetFilteredNoCursor = 10267;
inline constexpr int32_t DataSetFindRecordNoCursor = 10268;
inline constexpr int32_t DataSetActivateFiltersNoCursor = 10269;
inline constexpr int32_t DataSetDeactivateFiltersNoCursor = 10270;
inline constexpr int32_t DataSetLocateRecordNoCursor = 10271;
inline constexpr int32_t DataSetSetOnFilterRecordNoCursor = 10275;
inline constexpr int32_t DataSetKeyNoCursor = 10287;
inline constexpr int32_t DataSetGetFieldValueNil = 10315;
inline constexpr int32_t DataSetSetFieldValueNil = 10316;
inline constexpr int32_t DataSetSetProjectionNoCursor = 10320;
inline constexpr int32_t DataSetIndexNotFound = 10325;

// 11000-11999: the same layers' later checks: constraints and foreign keys, transactions,
// DDL, BLOB columns, whole-table operations, SQL functions' arguments.
inline constexpr int32_t DataSetBlobStreamNil = 11233;
inline constexpr int32_t DataSetBlobFieldNumber = 11234;
inline constexpr int32_t DataSetCannotOpenDatabase = 11245;
inline constexpr int32_t DataSetDeleteAllRecordsNotOpen = 11304;
inline constexpr int32_t DataSetDeleteAllRecordsReadOnly = 11305;
inline constexpr int32_t DataSetDeleteAllRecordsNoCursor = 11306;
inline constexpr int32_t DataSetGetCurrentRecordIDNoCursor = 11352;
inline constexpr int32_t DataSetUpdateAllRecordsNotOpen = 11463;
inline constexpr int32_t DataSetUpdateAllRecordsReadOnly = 11464;
inline constexpr int32_t DataSetUpdateAllRecordsNoCursor = 11465;
inline constexpr int32_t DataSetSetRecNoValueInvalid = 11622;

// 20000-20999: indexes and their B-tree pages, key buffers, sessions and table handles.
inline constexpr int32_t DataSetOpenCursorNoHandle = 20001;
inline constexpr int32_t DataSetKeyFieldNotInIndex = 20019;
inline constexpr int32_t DataSetBlobValueTooLarge = 20056;

// 30000-30999: the SQL layer (lexing, parsing and running statements and expressions)
// and the memory manager and value conversions it relies on.

// ---------------------------------------------------------------------------
// Indexes, B-tree pages and page managers, schema definitions and scan
// conditions, the base engine, table streams and cursors.
// ---------------------------------------------------------------------------

// (end of indexes, schema, base engine, table streams and cursors)

// ---------------------------------------------------------------------------
// Tables and records, BLOBs, constraints and references, transactions, the
// temporary engine; the dataset files beyond the dataset base (local cursors,
// tables, sessions, queries, DDL and table services, converters).
// ---------------------------------------------------------------------------

// (end of tables, records, BLOBs, constraints, transactions and the other dataset files)

// ---------------------------------------------------------------------------
// The SQL layer: lexer, expressions, operators, statements, SQL tables; and the
// engine runtime below everything (engine/common: memory, values, conversion,
// arrays, streams).
// ---------------------------------------------------------------------------

// (end of the SQL layer and the runtime)

}  // namespace QuandraErr
