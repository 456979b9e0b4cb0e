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

// Stream save and load codes name the stored field: ...SaveXFailed when writing it
// failed, ...LoadBadX when it could not be read or holds a value out of range.

// index/QuandraBTreeIndex.cpp (BTreeKeyTooLarge and BTreePageDamaged also in QuandraBTreePages.cpp)
inline constexpr int32_t BTreeComparePositionsNoFirst = 10384;
inline constexpr int32_t BTreeComparePositionsNoSecond = 10385;
inline constexpr int32_t BTreeStoreKeyPathNoSession = 11630;
inline constexpr int32_t BTreeKeyTooLarge = 20026;
inline constexpr int32_t BTreeDeleteRecordNotFound = 20027;
inline constexpr int32_t BTreePageDamaged = 20035;
inline constexpr int32_t BTreeCreateIndexDuplicateKey = 20041;
inline constexpr int32_t BTreeBuildKeyRefFieldNotFound = 20043;
inline constexpr int32_t BTreeBuildKeyRefNoFieldManager = 20044;
inline constexpr int32_t BTreeBuildKeyRefNoFieldDefs = 20045;
inline constexpr int32_t BTreeComparePositionsDepthDiffers = 20051;
inline constexpr int32_t BTreeComparePositionsPageDiffers = 20052;
inline constexpr int32_t BTreeGetRecordNoDirection = 20053;
inline constexpr int32_t BTreeInvalidPosition = 20068;
inline constexpr int32_t BTreeMoveEmptyPath = 20069;
inline constexpr int32_t BTreeMoveNextNoRightLink = 20070;
inline constexpr int32_t BTreeMovePriorNoLeftLink = 20071;
inline constexpr int32_t BTreeGetRecordByRecNoEmpty = 20074;
inline constexpr int32_t BTreeGetRecordByRecNoTooLarge = 20075;
inline constexpr int32_t BTreeScanNextNoScan = 20077;
inline constexpr int32_t BTreeInvalidScanParams = 20078;
inline constexpr int32_t BTreeAccessNoPageManager = 20080;
inline constexpr int32_t BTreePositionForNoKeyBuffer = 20081;
inline constexpr int32_t BTreeFindRecordNoBuffer = 20082;
inline constexpr int32_t BTreeCompareRecordKeysNoBuffer = 20083;
inline constexpr int32_t BTreeIsKeyUniqueNoBuffer = 20084;
inline constexpr int32_t BTreeInsertRecordNoBuffer = 20085;
inline constexpr int32_t BTreeDeleteRecordNoBuffer = 20086;

// index/QuandraBTreePages.cpp
inline constexpr int32_t BTreeSplitNoParentNode = 20020;
inline constexpr int32_t BTreeNodeIsLeaf = 20024;
inline constexpr int32_t BTreeRemoveEntryPageEmpty = 20025;
inline constexpr int32_t BTreeLeafKeysOutOfOrder = 20028;
inline constexpr int32_t BTreeNodeKeysOutOfOrder = 20029;
inline constexpr int32_t BTreeNodeKeyBelowLeftChild = 20030;
inline constexpr int32_t BTreeNodeKeyAboveRightChild = 20031;
inline constexpr int32_t BTreeNodeCircularLink = 20032;
inline constexpr int32_t BTreeNodeBadLeftLink = 20033;
inline constexpr int32_t BTreeNodeBadRightLink = 20034;

// index/QuandraIndexManager.cpp
inline constexpr int32_t IndexCompareKeysIDNotFound = 11497;
inline constexpr int32_t IndexGetIndexNotFound = 20018;

// index/QuandraPages.cpp
inline constexpr int32_t PagesMemSaveCapacityFailed = 10362;
inline constexpr int32_t PagesMemSaveHighestPageFailed = 10363;
inline constexpr int32_t PagesMemSaveGrowthStepFailed = 10364;
inline constexpr int32_t PagesMemSavePageSizeFailed = 10365;
inline constexpr int32_t PagesMemSaveHeaderReserveFailed = 10366;
inline constexpr int32_t PagesMemSavePageCountFailed = 10367;
inline constexpr int32_t PagesMemSavePageFailed = 10368;
inline constexpr int32_t PagesMemLoadBadCapacity = 10369;
inline constexpr int32_t PagesMemLoadBadHighestPage = 10370;
inline constexpr int32_t PagesMemLoadBadGrowthStep = 10371;
inline constexpr int32_t PagesMemLoadBadPageSize = 10372;
inline constexpr int32_t PagesMemLoadBadHeaderReserve = 10373;
inline constexpr int32_t PagesMemLoadBadPageCount = 10374;
inline constexpr int32_t PagesMemLoadPagesShort = 10375;
inline constexpr int32_t PagesMemReadPageNotAllocated = 10392;
inline constexpr int32_t PagesMemWritePageNotAllocated = 10393;
inline constexpr int32_t PagesTempReadPageNotAllocated = 10396;
inline constexpr int32_t PagesTempWritePageNotAllocated = 10397;
inline constexpr int32_t PagesReleaseUseCountNegative = 10665;
inline constexpr int32_t PagesRollbackPageNotDirty = 10820;
inline constexpr int32_t PagesRollbackPageInUse = 10821;
inline constexpr int32_t PagesCommitPageNotDirty = 10822;
inline constexpr int32_t PagesCommitPageInUse = 10823;
inline constexpr int32_t PagesTempSaveCapacityFailed = 11196;
inline constexpr int32_t PagesTempSaveMemoryLimitFailed = 11197;
inline constexpr int32_t PagesTempSavePageSizeFailed = 11198;
inline constexpr int32_t PagesTempSaveHeaderReserveFailed = 11199;
inline constexpr int32_t PagesTempSavePageCountFailed = 11200;
inline constexpr int32_t PagesTempSaveFileSizeFailed = 11201;
inline constexpr int32_t PagesTempLoadBadCapacity = 11202;
inline constexpr int32_t PagesTempLoadBadMemoryLimit = 11203;
inline constexpr int32_t PagesTempLoadBadPageSize = 11204;
inline constexpr int32_t PagesTempLoadBadHeaderReserve = 11205;
inline constexpr int32_t PagesTempLoadBadPageCount = 11206;
inline constexpr int32_t PagesTempLoadBadFileSize = 11207;
inline constexpr int32_t PagesMemDestroyPagesAllocated = 20023;
inline constexpr int32_t PagesTempDestroyPagesAllocated = 20036;
inline constexpr int32_t PagesMemAllocatePageTaken = 20037;
inline constexpr int32_t PagesMakeWritableNoBuffer = 20038;
inline constexpr int32_t PagesMakeWritableTooSmall = 20039;
inline constexpr int32_t PagesReleaseNotHeld = 20040;
inline constexpr int32_t PagesDropCachedPagesInUse = 20042;
inline constexpr int32_t PagesReleaseNoPageNumber = 20065;
inline constexpr int32_t PagesGetPageOtherSession = 20090;
inline constexpr int32_t PagesDestroyUncommittedPages = 20097;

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
