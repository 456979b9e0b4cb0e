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
// 10026 also names LocalCursorTableReadNoTable in the local cursor group, so a report of 10026 can
// come from either site; only the message tells them apart.
inline constexpr int32_t DataSetGetRecordFailed = 10026;
// 10029 also names LocalCursorTryLockNoTable. The Post checks are not one run: 10029, 10030 and
// 10032 test the state, and 10048 tests for the cursor.
inline constexpr int32_t DataSetPostNotOpen = 10029;
// 10030 also names LocalCursorGetTableScriptNoTable in QuandraTableScript.cpp.
inline constexpr int32_t DataSetPostNotInsertOrEdit = 10030;
inline constexpr int32_t DataSetPostReadOnly = 10032;
// 10034 to 10036 form one run for reading bookmark data (no buffer, no data, no cursor), and
// GotoBookmark continues it with 10037 and 10038.
inline constexpr int32_t DataSetGetBookmarkDataNoBuffer = 10034;
inline constexpr int32_t DataSetGetBookmarkDataNoData = 10035;
inline constexpr int32_t DataSetGetBookmarkDataNoCursor = 10036;
inline constexpr int32_t DataSetGotoBookmarkNoBookmark = 10037;
inline constexpr int32_t DataSetGotoBookmarkNoCursor = 10038;
// 10041 to 10046 give GetRecord, SetRecNoValue, RecNo, First, Last and SetToRecord a cursor check
// each, in that order; 10047 adds SetToRecord's buffer check.
inline constexpr int32_t DataSetGetRecordNoCursor = 10041;
inline constexpr int32_t DataSetSetRecNoValueNoCursor = 10042;
inline constexpr int32_t DataSetRecNoNoCursor = 10043;
inline constexpr int32_t DataSetFirstNoCursor = 10044;
inline constexpr int32_t DataSetLastNoCursor = 10045;
inline constexpr int32_t DataSetSetToRecordNoCursor = 10046;
inline constexpr int32_t DataSetSetToRecordNoBuffer = 10047;
inline constexpr int32_t DataSetPostNoCursor = 10048;
// 10050 and 10051 pair GetFieldData with SetFieldData. The cursor-level field-number checks for
// the same operations are 10005 and 10006.
inline constexpr int32_t DataSetGetFieldDataNoCursor = 10050;
inline constexpr int32_t DataSetSetFieldDataNoCursor = 10051;
// 10052 to 10054 cover allocating, freeing and initializing record buffers; no constant in this
// file uses 10055.
inline constexpr int32_t DataSetAllocRecordBufferNoCursor = 10052;
inline constexpr int32_t DataSetFreeRecordBufferNoCursor = 10053;
inline constexpr int32_t DataSetInitRecordNoCursor = 10054;
inline constexpr int32_t DataSetRecordCountNoCursor = 10056;
// 10057 to 10061 cover the bookmark flag and data: setting either checks the cursor, and reading
// the flag checks the buffer first (10059) and then the cursor (10060).
inline constexpr int32_t DataSetSetBookmarkFlagNoCursor = 10057;
inline constexpr int32_t DataSetSetBookmarkDataNoCursor = 10058;
inline constexpr int32_t DataSetGetBookmarkFlagNoBuffer = 10059;
inline constexpr int32_t DataSetGetBookmarkFlagNoCursor = 10060;
inline constexpr int32_t DataSetSetBookmarkDataNoBuffer = 10061;
inline constexpr int32_t DataSetBookmarkNoCursor = 10064;
// 10064 to 10067 run consecutively, with Cancel's check (10066) placed between Edit's cursor check
// and Edit's buffer check.
inline constexpr int32_t DataSetEditNoCursor = 10065;
inline constexpr int32_t DataSetCancelNoCursor = 10066;
inline constexpr int32_t DataSetEditNoActiveBuffer = 10067;
// The delete checks 10068 to 10071 are not open, read-only, no cursor and no active buffer, in
// that order. The next number, 10072, is EngineEmptyTableOpen.
inline constexpr int32_t DataSetDeleteNotOpen = 10068;
inline constexpr int32_t DataSetDeleteReadOnly = 10069;
inline constexpr int32_t DataSetDeleteNoCursor = 10070;
inline constexpr int32_t DataSetDeleteNoActiveBuffer = 10071;
// AddRecord repeats Post's four checks in Post's order (not open, not inserting or editing,
// read-only, no cursor) as 10075 to 10078.
inline constexpr int32_t DataSetAddRecordNotOpen = 10075;
inline constexpr int32_t DataSetAddRecordNotInsertOrEdit = 10076;
inline constexpr int32_t DataSetAddRecordReadOnly = 10077;
inline constexpr int32_t DataSetAddRecordNoCursor = 10078;
// The BLOB checks run from 10106 to 10111 without 10109 or 10110. 10110 is shared by four sites in
// the engine, table stream, temporary table and local cursor groups.
inline constexpr int32_t DataSetBlobStreamReadOnly = 10106;
inline constexpr int32_t DataSetBlobWriteReadOnly = 10107;
inline constexpr int32_t DataSetBlobNoCursor = 10108;
inline constexpr int32_t DataSetBlobNotEditing = 10111;
// 10266 to 10271 run consecutively through the filter, find and locate cursor checks.
// SetOnFilterRecord follows at 10275, and the key check sits at 10287 between
// TableEnterKeyEntryNoCursor (10286) and TableLeaveKeyEntryNoCursor (10288).
inline constexpr int32_t DataSetSetFilterDataNoCursor = 10266;
inline constexpr int32_t DataSetSetFilteredNoCursor = 10267;
inline constexpr int32_t DataSetFindRecordNoCursor = 10268;
inline constexpr int32_t DataSetActivateFiltersNoCursor = 10269;
inline constexpr int32_t DataSetDeactivateFiltersNoCursor = 10270;
inline constexpr int32_t DataSetLocateRecordNoCursor = 10271;
inline constexpr int32_t DataSetSetOnFilterRecordNoCursor = 10275;
inline constexpr int32_t DataSetKeyNoCursor = 10287;
// 10315 and 10316 pair the get and set nil checks. The next two numbers, 10317 and 10318, are the
// cursor's field-value codes in QuandraCursors.cpp.
inline constexpr int32_t DataSetGetFieldValueNil = 10315;
inline constexpr int32_t DataSetSetFieldValueNil = 10316;
// 10320 is followed directly by the local cursor's projection checks, 10321 to 10323.
inline constexpr int32_t DataSetSetProjectionNoCursor = 10320;
// 10325 has no other name in this file; the index-not-found codes of the index manager and the
// engine use 20018 instead.
inline constexpr int32_t DataSetIndexNotFound = 10325;

// 11000-11999: the same layers' later checks: constraints and foreign keys, transactions,
// DDL, BLOB columns, whole-table operations, SQL functions' arguments.
inline constexpr int32_t DataSetBlobStreamNil = 11233;
// 11234 follows DataSetBlobStreamNil (11233), and the next number, 11235, is
// LocalSessionDiskHookNoDatabase.
inline constexpr int32_t DataSetBlobFieldNumber = 11234;
// 11245 also names TableSvcCannotOpenDatabase, so the dataset and the SQL table services report a
// database that cannot be opened under one number.
inline constexpr int32_t DataSetCannotOpenDatabase = 11245;
// DeleteAllRecords (11304 to 11306) and UpdateAllRecords (11463 to 11465) keep the same check
// order: not open, read-only, no cursor.
inline constexpr int32_t DataSetDeleteAllRecordsNotOpen = 11304;
inline constexpr int32_t DataSetDeleteAllRecordsReadOnly = 11305;
inline constexpr int32_t DataSetDeleteAllRecordsNoCursor = 11306;
// 11352 has no other name in this file.
inline constexpr int32_t DataSetGetCurrentRecordIDNoCursor = 11352;
inline constexpr int32_t DataSetUpdateAllRecordsNotOpen = 11463;
inline constexpr int32_t DataSetUpdateAllRecordsReadOnly = 11464;
inline constexpr int32_t DataSetUpdateAllRecordsNoCursor = 11465;
// SetRecNoValue's value check lies in the 11000 band, far from its cursor check at 10042.
inline constexpr int32_t DataSetSetRecNoValueInvalid = 11622;

// 20000-20999: indexes and their B-tree pages, key buffers, sessions and table handles.
inline constexpr int32_t DataSetOpenCursorNoHandle = 20001;
// 20019 sits right after 20018, the index-not-found number of the index manager and the engine.
inline constexpr int32_t DataSetKeyFieldNotInIndex = 20019;
// 20056 also names EngineBlobValueTooLarge, CursorReadBlobTooLarge and
// VariantGetDataBufferTooSmall, so four names across the dataset, engine, cursor and value groups
// share it.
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
// 10384 and 10385 check the first and second position of a comparison in argument order; the
// comparison's later checks use 20051 and 20052.
inline constexpr int32_t BTreeComparePositionsNoSecond = 10385;
// 11630 is followed by EngineRemoveCursorNoSession (11631).
inline constexpr int32_t BTreeStoreKeyPathNoSession = 11630;
// 20026, 20027 and 20035 enclose the page checks 20028 to 20034 of QuandraBTreePages.cpp, so the
// numbers of the two files interleave.
inline constexpr int32_t BTreeKeyTooLarge = 20026;
inline constexpr int32_t BTreeDeleteRecordNotFound = 20027;
inline constexpr int32_t BTreePageDamaged = 20035;
// 20041 separates PagesReleaseNotHeld (20040) from PagesDropCachedPagesInUse (20042).
inline constexpr int32_t BTreeCreateIndexDuplicateKey = 20041;
// 20043 to 20045 give each missing piece of the key-reference build its own number: field, field
// manager, field definitions.
inline constexpr int32_t BTreeBuildKeyRefFieldNotFound = 20043;
inline constexpr int32_t BTreeBuildKeyRefNoFieldManager = 20044;
inline constexpr int32_t BTreeBuildKeyRefNoFieldDefs = 20045;
inline constexpr int32_t BTreeComparePositionsDepthDiffers = 20051;
inline constexpr int32_t BTreeComparePositionsPageDiffers = 20052;
inline constexpr int32_t BTreeGetRecordNoDirection = 20053;
// 20068 to 20071 cover positions and moves: an invalid position, an empty path, and the missing
// right or left link when moving next or prior.
inline constexpr int32_t BTreeInvalidPosition = 20068;
inline constexpr int32_t BTreeMoveEmptyPath = 20069;
inline constexpr int32_t BTreeMoveNextNoRightLink = 20070;
inline constexpr int32_t BTreeMovePriorNoLeftLink = 20071;
// 20074 and 20075 split record-number lookups into an empty tree and a number past its end.
inline constexpr int32_t BTreeGetRecordByRecNoEmpty = 20074;
inline constexpr int32_t BTreeGetRecordByRecNoTooLarge = 20075;
// 20077 and 20078 are the scan checks; no constant here uses 20076 or 20079.
inline constexpr int32_t BTreeScanNextNoScan = 20077;
inline constexpr int32_t BTreeInvalidScanParams = 20078;
// 20080 to 20086 form one run: the page-manager check and then one no-buffer check per key
// operation, from PositionFor through DeleteRecord.
inline constexpr int32_t BTreeAccessNoPageManager = 20080;
inline constexpr int32_t BTreePositionForNoKeyBuffer = 20081;
inline constexpr int32_t BTreeFindRecordNoBuffer = 20082;
inline constexpr int32_t BTreeCompareRecordKeysNoBuffer = 20083;
inline constexpr int32_t BTreeIsKeyUniqueNoBuffer = 20084;
inline constexpr int32_t BTreeInsertRecordNoBuffer = 20085;
inline constexpr int32_t BTreeDeleteRecordNoBuffer = 20086;

// index/QuandraBTreePages.cpp
inline constexpr int32_t BTreeSplitNoParentNode = 20020;
// 20024 also names LocalCursorDeleteIndexNoTable.
inline constexpr int32_t BTreeNodeIsLeaf = 20024;
// 20025 also names LocalCursorDeleteAllIndexesNoTable.
inline constexpr int32_t BTreeRemoveEntryPageEmpty = 20025;
// 20028 to 20034 are the page consistency checks: key order in leaves and in nodes, keys against
// the left and right children, a circular link, and bad sibling links.
inline constexpr int32_t BTreeLeafKeysOutOfOrder = 20028;
inline constexpr int32_t BTreeNodeKeysOutOfOrder = 20029;
inline constexpr int32_t BTreeNodeKeyBelowLeftChild = 20030;
inline constexpr int32_t BTreeNodeKeyAboveRightChild = 20031;
inline constexpr int32_t BTreeNodeCircularLink = 20032;
inline constexpr int32_t BTreeNodeBadLeftLink = 20033;
// 20034 also names QueryExecuteNoSQL in QuandraQuery.cpp.
inline constexpr int32_t BTreeNodeBadRightLink = 20034;

// index/QuandraIndexManager.cpp
inline constexpr int32_t IndexCompareKeysIDNotFound = 11497;
// 20018 also names EngineIndexNotFound, while IndexCompareKeysIDNotFound above lies in the 11000
// band.
inline constexpr int32_t IndexGetIndexNotFound = 20018;

// index/QuandraPages.cpp
inline constexpr int32_t PagesMemSaveCapacityFailed = 10362;
inline constexpr int32_t PagesMemSaveHighestPageFailed = 10363;
inline constexpr int32_t PagesMemSaveGrowthStepFailed = 10364;
inline constexpr int32_t PagesMemSavePageSizeFailed = 10365;
inline constexpr int32_t PagesMemSaveHeaderReserveFailed = 10366;
inline constexpr int32_t PagesMemSavePageCountFailed = 10367;
inline constexpr int32_t PagesMemSavePageFailed = 10368;
// The load codes 10369 to 10375 mirror the save codes 10362 to 10368 field for field, each 7
// higher. For example, a bad growth step reads as 10371 against 10364 on writing, and a short page
// area is 10375 against 10368.
inline constexpr int32_t PagesMemLoadBadCapacity = 10369;
inline constexpr int32_t PagesMemLoadBadHighestPage = 10370;
inline constexpr int32_t PagesMemLoadBadGrowthStep = 10371;
inline constexpr int32_t PagesMemLoadBadPageSize = 10372;
inline constexpr int32_t PagesMemLoadBadHeaderReserve = 10373;
inline constexpr int32_t PagesMemLoadBadPageCount = 10374;
inline constexpr int32_t PagesMemLoadPagesShort = 10375;
// The memory and temporary managers' page checks sit two apart, at 10392/10393 and 10396/10397,
// with the bit-array range checks 10394 and 10395 between them.
inline constexpr int32_t PagesMemReadPageNotAllocated = 10392;
inline constexpr int32_t PagesMemWritePageNotAllocated = 10393;
inline constexpr int32_t PagesTempReadPageNotAllocated = 10396;
inline constexpr int32_t PagesTempWritePageNotAllocated = 10397;
// 10665 has no other name in this file.
inline constexpr int32_t PagesReleaseUseCountNegative = 10665;
// 10820 to 10823 cover rollback and then commit, each refusing a page that is not dirty or still
// in use; TransStartRemainingLocks continues at 10824.
inline constexpr int32_t PagesRollbackPageNotDirty = 10820;
inline constexpr int32_t PagesRollbackPageInUse = 10821;
inline constexpr int32_t PagesCommitPageNotDirty = 10822;
inline constexpr int32_t PagesCommitPageInUse = 10823;
// The temporary save codes 11196 to 11201 and load codes 11202 to 11207 cover the same six fields
// in the same order, each load 6 above its save. Page size, for example, is 11198 on writing and
// 11204 on reading.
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
// 20023 also names LocalCursorAddIndexNoTable; the temporary manager's counterpart is 20036.
inline constexpr int32_t PagesMemDestroyPagesAllocated = 20023;
inline constexpr int32_t PagesTempDestroyPagesAllocated = 20036;
// 20037 to 20040 run consecutively, and 20041 (BTreeCreateIndexDuplicateKey) lies between them and
// 20042.
inline constexpr int32_t PagesMemAllocatePageTaken = 20037;
inline constexpr int32_t PagesMakeWritableNoBuffer = 20038;
inline constexpr int32_t PagesMakeWritableTooSmall = 20039;
inline constexpr int32_t PagesReleaseNotHeld = 20040;
inline constexpr int32_t PagesDropCachedPagesInUse = 20042;
// 20065, 20090 and 20097 stand apart from the page manager's other 20000-band numbers.
inline constexpr int32_t PagesReleaseNoPageNumber = 20065;
inline constexpr int32_t PagesGetPageOtherSession = 20090;
inline constexpr int32_t PagesDestroyUncommittedPages = 20097;

// schema/QuandraSchemaDefs.cpp
inline constexpr int32_t SchemaDefsSaveCountFailed = 10158;
// 10158 and 10159 are the list count written and read. A single definition's name and object id
// follow at 10164 to 10169.
inline constexpr int32_t SchemaDefsLoadBadCount = 10159;
// The name length and the name are saved as 10164 and 10165 and loaded as 10166 and 10167; the
// object id is saved as 10168 and loaded as 10169.
inline constexpr int32_t SchemaDefSaveNameLengthFailed = 10164;
inline constexpr int32_t SchemaDefSaveNameFailed = 10165;
inline constexpr int32_t SchemaDefLoadBadNameLength = 10166;
inline constexpr int32_t SchemaDefLoadBadName = 10167;
inline constexpr int32_t SchemaDefSaveObjectIDFailed = 10168;
inline constexpr int32_t SchemaDefLoadBadObjectID = 10169;
// Each field save code, 10170 to 10172 and 10175 to 10178, has a load code 17 higher. For example,
// the data type is 10170 against 10187, the size 10172 against 10189, and the sequence id 10178
// against 10195.
inline constexpr int32_t SchemaFieldSaveDataTypeFailed = 10170;
inline constexpr int32_t SchemaFieldSaveFieldTypeFailed = 10171;
inline constexpr int32_t SchemaFieldSaveSizeFailed = 10172;
// 10173 and 10174 sit inside the field save run, between the size (10172) and the compression
// algorithm (10175).
inline constexpr int32_t SchemaDefSetNameTooLong = 10173;
inline constexpr int32_t SchemaIndexColumnBadName = 10174;
inline constexpr int32_t SchemaFieldSaveCompressionAlgorithmFailed = 10175;
inline constexpr int32_t SchemaFieldSaveCompressionModeFailed = 10176;
inline constexpr int32_t SchemaFieldSaveBlobBlockSizeFailed = 10177;
inline constexpr int32_t SchemaFieldSaveSequenceIDFailed = 10178;
inline constexpr int32_t SchemaFieldLoadBadDataType = 10187;
inline constexpr int32_t SchemaFieldLoadBadFieldType = 10188;
inline constexpr int32_t SchemaFieldLoadBadSize = 10189;
// 10190 and 10191 sit between the field load codes 10189 and 10192.
inline constexpr int32_t SchemaConstraintNameTooLong = 10190;
inline constexpr int32_t SchemaConstraintColumnNameTooLong = 10191;
inline constexpr int32_t SchemaFieldLoadBadCompressionAlgorithm = 10192;
inline constexpr int32_t SchemaFieldLoadBadCompressionMode = 10193;
inline constexpr int32_t SchemaFieldLoadBadBlobBlockSize = 10194;
inline constexpr int32_t SchemaFieldLoadBadSequenceID = 10195;
// 10196 follows the last field load code, 10195.
inline constexpr int32_t SchemaIndexColumnNameEmpty = 10196;
// The sequence save codes 10206 to 10211 and load codes 10212 to 10217 cover the data type,
// minimum, maximum, current, increment and cycled, each load 6 above its save.
inline constexpr int32_t SchemaSeqSaveDataTypeFailed = 10206;
inline constexpr int32_t SchemaSeqSaveMinimumFailed = 10207;
inline constexpr int32_t SchemaSeqSaveMaximumFailed = 10208;
inline constexpr int32_t SchemaSeqSaveCurrentFailed = 10209;
inline constexpr int32_t SchemaSeqSaveIncrementFailed = 10210;
inline constexpr int32_t SchemaSeqSaveCycledFailed = 10211;
inline constexpr int32_t SchemaSeqLoadBadDataType = 10212;
inline constexpr int32_t SchemaSeqLoadBadMinimum = 10213;
inline constexpr int32_t SchemaSeqLoadBadMaximum = 10214;
inline constexpr int32_t SchemaSeqLoadBadCurrent = 10215;
inline constexpr int32_t SchemaSeqLoadBadIncrement = 10216;
inline constexpr int32_t SchemaSeqLoadBadCycled = 10217;
// 10219 and 10220 are the constraint kind written and read. The number before them, 10218, belongs
// to the table stream's sequence count.
inline constexpr int32_t SchemaConstraintsSaveKindFailed = 10219;
inline constexpr int32_t SchemaConstraintsLoadBadKind = 10220;
// The check-constraint save codes 10221 to 10229 list the name counts and names first and the ids
// last, while the load codes 10230 to 10238 list the ids first. A save code and the load code for
// the same field are therefore not a fixed distance apart.
inline constexpr int32_t SchemaCheckSaveTableNameCountFailed = 10221;
inline constexpr int32_t SchemaCheckSaveTableNameFailed = 10222;
inline constexpr int32_t SchemaCheckSavePartnerNameCountFailed = 10223;
inline constexpr int32_t SchemaCheckSavePartnerNameFailed = 10224;
inline constexpr int32_t SchemaCheckSaveTargetNameCountFailed = 10225;
inline constexpr int32_t SchemaCheckSaveTargetNameFailed = 10226;
inline constexpr int32_t SchemaCheckSaveTableIDFailed = 10227;
inline constexpr int32_t SchemaCheckSavePartnerIDFailed = 10228;
inline constexpr int32_t SchemaCheckSaveTargetIDFailed = 10229;
inline constexpr int32_t SchemaCheckLoadBadTableID = 10230;
inline constexpr int32_t SchemaCheckLoadBadPartnerID = 10231;
inline constexpr int32_t SchemaCheckLoadBadTargetID = 10232;
inline constexpr int32_t SchemaCheckLoadBadTableNameCount = 10233;
inline constexpr int32_t SchemaCheckLoadBadTableName = 10234;
inline constexpr int32_t SchemaCheckLoadBadPartnerNameCount = 10235;
inline constexpr int32_t SchemaCheckLoadBadPartnerName = 10236;
inline constexpr int32_t SchemaCheckLoadBadTargetNameCount = 10237;
inline constexpr int32_t SchemaCheckLoadBadTargetName = 10238;
// 10239 falls between the check-constraint and the not-null runs.
inline constexpr int32_t SchemaFieldSetTypeBadSize = 10239;
// The not-null save codes 10240 to 10248 and load codes 10249 to 10257 both begin with the three
// ids, and each load code is 9 above its save; the target name, for example, is 10248 against
// 10257.
inline constexpr int32_t SchemaNotNullSaveTableIDFailed = 10240;
inline constexpr int32_t SchemaNotNullSavePartnerIDFailed = 10241;
inline constexpr int32_t SchemaNotNullSaveTargetIDFailed = 10242;
inline constexpr int32_t SchemaNotNullSaveTableNameCountFailed = 10243;
inline constexpr int32_t SchemaNotNullSaveTableNameFailed = 10244;
inline constexpr int32_t SchemaNotNullSavePartnerNameCountFailed = 10245;
inline constexpr int32_t SchemaNotNullSavePartnerNameFailed = 10246;
inline constexpr int32_t SchemaNotNullSaveTargetNameCountFailed = 10247;
inline constexpr int32_t SchemaNotNullSaveTargetNameFailed = 10248;
inline constexpr int32_t SchemaNotNullLoadBadTableID = 10249;
inline constexpr int32_t SchemaNotNullLoadBadPartnerID = 10250;
inline constexpr int32_t SchemaNotNullLoadBadTargetID = 10251;
inline constexpr int32_t SchemaNotNullLoadBadTableNameCount = 10252;
inline constexpr int32_t SchemaNotNullLoadBadTableName = 10253;
inline constexpr int32_t SchemaNotNullLoadBadPartnerNameCount = 10254;
inline constexpr int32_t SchemaNotNullLoadBadPartnerName = 10255;
inline constexpr int32_t SchemaNotNullLoadBadTargetNameCount = 10256;
inline constexpr int32_t SchemaNotNullLoadBadTargetName = 10257;
// 10276 and 10277 check that the direction and case lists are as long as the field list; 10389 to
// 10391 below check that each list is given at all.
inline constexpr int32_t SchemaFindIndexDirectionsCountDiffers = 10276;
inline constexpr int32_t SchemaFindIndexCaseSettingsCountDiffers = 10277;
// 10343 also names GroupByFieldInvalid.
inline constexpr int32_t SchemaIndexDefsSaveCountFailed = 10343;
// The index save codes 10344 to 10348 (kind, unique, primary, column count, root page) map to the
// load codes 10349 to 10353, each 5 higher. The list count 10343 has no load code in this group.
inline constexpr int32_t SchemaIndexSaveKindFailed = 10344;
inline constexpr int32_t SchemaIndexSaveUniqueFailed = 10345;
inline constexpr int32_t SchemaIndexSavePrimaryFailed = 10346;
inline constexpr int32_t SchemaIndexSaveColumnCountFailed = 10347;
inline constexpr int32_t SchemaIndexSaveRootPageFailed = 10348;
inline constexpr int32_t SchemaIndexLoadBadKind = 10349;
inline constexpr int32_t SchemaIndexLoadBadUnique = 10350;
inline constexpr int32_t SchemaIndexLoadBadPrimary = 10351;
inline constexpr int32_t SchemaIndexLoadBadColumnCount = 10352;
inline constexpr int32_t SchemaIndexLoadBadRootPage = 10353;
// The index column save codes 10354 to 10357 (name length, name, descending, case-insensitive) map
// to the load codes 10358 to 10361, each 4 higher.
inline constexpr int32_t SchemaIndexSaveColumnNameLengthFailed = 10354;
inline constexpr int32_t SchemaIndexSaveColumnNameFailed = 10355;
inline constexpr int32_t SchemaIndexSaveColumnDescendingFailed = 10356;
inline constexpr int32_t SchemaIndexSaveColumnCaseInsensitiveFailed = 10357;
inline constexpr int32_t SchemaIndexLoadBadColumnNameLength = 10358;
inline constexpr int32_t SchemaIndexLoadBadColumnName = 10359;
inline constexpr int32_t SchemaIndexLoadBadColumnDescending = 10360;
inline constexpr int32_t SchemaIndexLoadBadColumnCaseInsensitive = 10361;
inline constexpr int32_t SchemaFindIndexNoFieldNames = 10389;
inline constexpr int32_t SchemaFindIndexNoDirections = 10390;
inline constexpr int32_t SchemaFindIndexNoCaseSettings = 10391;
// 10424 is followed by BitmapNoTable (10425).
inline constexpr int32_t SchemaDefsAssignDuplicateName = 10424;
// 10681 to 10698 run in sequence: class, layout and item-number checks, then the auto-increment
// fields, then more item-number and column-number checks.
inline constexpr int32_t SchemaDefsWrongClass = 10681;
inline constexpr int32_t SchemaFieldDefsLayoutTooLarge = 10682;
inline constexpr int32_t SchemaDefsDeleteBadItemNo = 10683;
inline constexpr int32_t SchemaDefsInsertBadItemNo = 10684;
// The auto-increment save codes 10685 to 10689 map to the load codes 10690 to 10694, each 5
// higher.
inline constexpr int32_t SchemaFieldSaveAutoIncIncrementFailed = 10685;
inline constexpr int32_t SchemaFieldSaveAutoIncInitialFailed = 10686;
inline constexpr int32_t SchemaFieldSaveAutoIncMinimumFailed = 10687;
inline constexpr int32_t SchemaFieldSaveAutoIncMaximumFailed = 10688;
inline constexpr int32_t SchemaFieldSaveAutoIncCycledFailed = 10689;
inline constexpr int32_t SchemaFieldLoadBadAutoIncIncrement = 10690;
inline constexpr int32_t SchemaFieldLoadBadAutoIncInitial = 10691;
inline constexpr int32_t SchemaFieldLoadBadAutoIncMinimum = 10692;
inline constexpr int32_t SchemaFieldLoadBadAutoIncMaximum = 10693;
inline constexpr int32_t SchemaFieldLoadBadAutoIncCycled = 10694;
inline constexpr int32_t SchemaDefsMoveBadItemNo = 10695;
inline constexpr int32_t SchemaIndexDefsSetItemBadItemNo = 10696;
inline constexpr int32_t SchemaIndexBadColumnNo = 10697;
inline constexpr int32_t SchemaConstraintBadColumnNo = 10698;
// The foreign-key action load codes 11398 to 11407 map to the save codes 11408 to 11417 in the
// same field order, so here each save code is 10 above its load code.
inline constexpr int32_t SchemaFKActionLoadBadOtherTableNameLength = 11398;
inline constexpr int32_t SchemaFKActionLoadBadOtherTableName = 11399;
inline constexpr int32_t SchemaFKActionLoadBadOtherTableID = 11400;
inline constexpr int32_t SchemaFKActionLoadBadMatchType = 11401;
inline constexpr int32_t SchemaFKActionLoadBadOnDelete = 11402;
inline constexpr int32_t SchemaFKActionLoadBadOnUpdate = 11403;
inline constexpr int32_t SchemaFKActionLoadBadColumnCount = 11404;
inline constexpr int32_t SchemaFKActionLoadBadColumnID = 11405;
inline constexpr int32_t SchemaFKActionLoadBadColumnNameLength = 11406;
inline constexpr int32_t SchemaFKActionLoadBadColumnName = 11407;
inline constexpr int32_t SchemaFKActionSaveOtherTableNameLengthFailed = 11408;
inline constexpr int32_t SchemaFKActionSaveOtherTableNameFailed = 11409;
inline constexpr int32_t SchemaFKActionSaveOtherTableIDFailed = 11410;
inline constexpr int32_t SchemaFKActionSaveMatchTypeFailed = 11411;
inline constexpr int32_t SchemaFKActionSaveOnDeleteFailed = 11412;
inline constexpr int32_t SchemaFKActionSaveOnUpdateFailed = 11413;
inline constexpr int32_t SchemaFKActionSaveColumnCountFailed = 11414;
inline constexpr int32_t SchemaFKActionSaveColumnIDFailed = 11415;
inline constexpr int32_t SchemaFKActionSaveColumnNameLengthFailed = 11416;
inline constexpr int32_t SchemaFKActionSaveColumnNameFailed = 11417;
// The partner fields repeat this on a small scale: save 11436 to 11438 and load 11439 to 11441,
// each load 3 higher.
inline constexpr int32_t SchemaFKActionSavePartnerNameLengthFailed = 11436;
inline constexpr int32_t SchemaFKActionSavePartnerNameFailed = 11437;
inline constexpr int32_t SchemaFKActionSavePartnerIDFailed = 11438;
inline constexpr int32_t SchemaFKActionLoadBadPartnerNameLength = 11439;
inline constexpr int32_t SchemaFKActionLoadBadPartnerName = 11440;
inline constexpr int32_t SchemaFKActionLoadBadPartnerID = 11441;
// 30007 lies in the 30000 band although it belongs to the schema group.
inline constexpr int32_t SchemaFieldSetTypeUnsupported = 30007;
// 30009 also names DatabaseNextObjectIDOverflow, so the sequence overflow and the object-id
// overflow share one number.
inline constexpr int32_t SchemaSeqNextValueOverflow = 30009;
// 30035 lies a few numbers from ConstraintNameUnnamedKindUnsupported (30038) and
// DefConvConstraintKindUnsupported (30039).
inline constexpr int32_t SchemaConstraintsAssignUnknownKind = 30035;
// The unique-constraint load codes 30303 to 30312 run: table id, partner id, table name count and
// name, partner name count and name, column count, column id, column name count and name.
inline constexpr int32_t SchemaUniqueLoadBadTableID = 30303;
inline constexpr int32_t SchemaUniqueLoadBadPartnerID = 30304;
inline constexpr int32_t SchemaUniqueLoadBadTableNameCount = 30305;
inline constexpr int32_t SchemaUniqueLoadBadTableName = 30306;
inline constexpr int32_t SchemaUniqueLoadBadPartnerNameCount = 30307;
inline constexpr int32_t SchemaUniqueLoadBadPartnerName = 30308;
inline constexpr int32_t SchemaUniqueLoadBadColumnCount = 30309;
inline constexpr int32_t SchemaUniqueLoadBadColumnID = 30310;
inline constexpr int32_t SchemaUniqueLoadBadColumnNameCount = 30311;
inline constexpr int32_t SchemaUniqueLoadBadColumnName = 30312;
// The matching save codes start at 30313 for the table id and go on to 30318; from 30316 onward,
// each of these numbers has a second name in this group.
inline constexpr int32_t SchemaUniqueSaveTableIDFailed = 30313;
inline constexpr int32_t SchemaUniqueSavePartnerIDFailed = 30314;
inline constexpr int32_t SchemaUniqueSaveTableNameCountFailed = 30315;
// 30316 is both SchemaConstraintsLoadUnknownKind and SchemaUniqueSaveTableNameFailed, and 30317
// and 30318 likewise carry two names each, so the number alone does not identify the site.
inline constexpr int32_t SchemaConstraintsLoadUnknownKind = 30316;
inline constexpr int32_t SchemaUniqueSaveTableNameFailed = 30316;
inline constexpr int32_t SchemaUniqueLoadBadTargetID = 30317;
inline constexpr int32_t SchemaUniqueSavePartnerNameCountFailed = 30317;
inline constexpr int32_t SchemaUniqueSavePartnerNameFailed = 30318;
inline constexpr int32_t SchemaUniqueSaveTargetIDFailed = 30318;
inline constexpr int32_t SchemaDefsAddNotOverridden = 30339;
// The column save codes 30394, 30395, 30397 and 30399 alternate with the target-name load codes
// 30396 and 30398. 30394, 30395 and 30399 also name DDLSvcAddPrimaryKeyExists, DDLNoServices and
// SQLTablesNoTableServices.
inline constexpr int32_t SchemaUniqueSaveColumnCountFailed = 30394;
inline constexpr int32_t SchemaUniqueSaveColumnIDFailed = 30395;
inline constexpr int32_t SchemaUniqueLoadBadTargetNameCount = 30396;
inline constexpr int32_t SchemaUniqueSaveColumnNameCountFailed = 30397;
inline constexpr int32_t SchemaUniqueLoadBadTargetName = 30398;
inline constexpr int32_t SchemaUniqueSaveColumnNameFailed = 30399;
// 30400 also names ProcStatementNotSupported, and 30401 ends the unique-constraint codes.
inline constexpr int32_t SchemaUniqueSaveTargetNameCountFailed = 30400;
inline constexpr int32_t SchemaUniqueSaveTargetNameFailed = 30401;

// schema/QuandraSchemaDefs.h
inline constexpr int32_t SchemaDefsGetItemBadItemNo = 10340;

// schema/QuandraScanConditions.cpp
inline constexpr int32_t ScanCondAddInvalid = 10388;
// 10413 and 10414 split the delete check into a bad item number and a missing item.
// ScanCondAddInvalid's 10388 sits next to SchemaFindIndexNoFieldNames (10389).
inline constexpr int32_t ScanCondDeleteBadItemNo = 10413;
inline constexpr int32_t ScanCondDeleteNoItem = 10414;
// 20060 to 20062 name the missing expression, comparison and key buffer of a restore, and 20059
// just before them is CondTakeConjunctNotFound.
inline constexpr int32_t ScanCondRestoreNoExpression = 20060;
inline constexpr int32_t ScanCondRestoreNoComparison = 20061;
inline constexpr int32_t ScanCondRestoreNoKeyBuffer = 20062;

// QuandraBaseEngine.cpp
inline constexpr int32_t EngineWriteFieldValueBadFieldNo = 10004;
// 10009 carries three names in this group and also names MemTableCountNoRecordManager,
// RefAddForeignKeyNoConstraintManager and LocalCursorIsCurrentRecordValidNoTable, six names in
// all.
inline constexpr int32_t EngineInitRecordNoFieldManager = 10009;
inline constexpr int32_t EngineIsRecordValidNoRecordManager = 10009;
inline constexpr int32_t EngineNewObjectIDNoDatabase = 10009;
// 10015 also names SearchSequentialScanNoRecords; 10016 and 10017 continue with the record-buffer
// checks.
inline constexpr int32_t EngineMoveCursorNoRecordManager = 10015;
inline constexpr int32_t EngineMoveCursorNoRecordBuffer = 10016;
// 10017 also names MemTableUpdateRecordNoBuffer and LocalCursorCancelRecordNoTable.
inline constexpr int32_t EngineBlobNoRecordBuffer = 10017;
// 10072 sits between the dataset delete checks (10068 to 10071) and LocalCursorEmptyTableNotFound
// (10073).
inline constexpr int32_t EngineEmptyTableOpen = 10072;
inline constexpr int32_t EngineBlobBadFieldNo = 10110;
// 10112 fills the gap between DataSetBlobNotEditing (10111) and LocalCursorBlobNoTable (10113).
inline constexpr int32_t EngineBlobBlockMissing = 10112;
// 10117 and 10118 come before the local cursor's stream checks, 10120 and 10121, and 10118 also
// names LocalCursorCloseBlobBadFieldNumber.
inline constexpr int32_t EngineCloseBLOBReadShort = 10117;
inline constexpr int32_t EngineFreeBLOBBadHandle = 10118;
// 10131 also names TableStreamNoFields, MemStreamSaveNoFields and TempTableSaveNoFieldManager.
inline constexpr int32_t EngineRecordSizeNoFields = 10131;
// 10150 is followed by LocalCursorRenameTableNotFound (10151).
inline constexpr int32_t EngineRenameTableOpen = 10150;
// 10152 and 10153 also name MemStreamLoadTableOpen and MemStreamSaveTableOpen; both groups put
// load before save.
inline constexpr int32_t EngineLoadFromStreamTableOpen = 10152;
inline constexpr int32_t EngineSaveToStreamTableOpen = 10153;
// 10380 sits near SearchRunScanBadMainCondition (10382) and the B-tree comparison codes 10384 and
// 10385.
inline constexpr int32_t EngineMoveCursorNoIndexManager = 10380;
// 10420 and 10421 reject a zero BLOB block size, once at the BLOB and once when field definitions
// are set, and 10420 also names TempTableBlobBlockSizeZero.
inline constexpr int32_t EngineBlobBlockSizeZero = 10420;
inline constexpr int32_t EngineSetFieldDefsBlobBlockSizeZero = 10421;
// 11312 also names MemTableDeleteAllRecordsNoRecordManager.
inline constexpr int32_t EngineDeleteAllRecordsNoRecordManager = 11312;
inline constexpr int32_t EngineIndexNameForFieldsIDNotFound = 11384;
// 11392 is followed by the cursor's unsupported-operation codes, 11393 and 11394.
inline constexpr int32_t EngineStreamNotSupported = 11392;
// 11447 to 11450 are the update-all checks. 11449 also names RefWriteCascadedRowFailed, and 11450
// also names MemTableUpdateAllRecordsNoRecordManager.
inline constexpr int32_t EngineUpdateAllRecordsFieldNotFound = 11447;
inline constexpr int32_t EngineUpdateAllRecordsValueCount = 11448;
inline constexpr int32_t EngineUpdateAllRecordsCannotLoad = 11449;
inline constexpr int32_t EngineUpdateAllRecordsNoRecordManager = 11450;
// 11466 also names RefReadRowFailed.
inline constexpr int32_t EngineDeleteAllRecordsCannotLoad = 11466;
// 11488 and 11489 refuse to rename a field that a foreign key or an index still uses.
inline constexpr int32_t EngineRenameFieldInForeignKey = 11488;
inline constexpr int32_t EngineRenameFieldInIndex = 11489;
// 11589 also names CursorSetFieldValueBlobByTableNo.
inline constexpr int32_t EngineWriteFieldValueBlob = 11589;
inline constexpr int32_t EngineRemoveCursorNoSession = 11631;
inline constexpr int32_t EngineIndexNotFound = 20018;
inline constexpr int32_t EngineBlobValueTooLarge = 20056;
// 30343 and 30344 are the engine's rename-field checks; the cursor's counterparts follow at 30345
// and 30346.
inline constexpr int32_t EngineRenameFieldNotFound = 30343;
inline constexpr int32_t EngineRenameFieldNameTaken = 30344;

// QuandraTableStream.cpp
inline constexpr int32_t TableStreamRowsNotOpen = 10001;
// 10004 is used by four sites: this one, EngineWriteFieldValueBadFieldNo,
// RecBufSetFieldDataBadFieldNo and LocalCursorInitRecordNoTable.
inline constexpr int32_t TableStreamRowsNotWritable = 10004;
inline constexpr int32_t TableStreamRowsNotBlobField = 10110;
inline constexpr int32_t TableStreamNoFields = 10131;
// 10155 to 10163 cover the stream header. 10156, 10157, 10160 and 10162 each carry two names in
// this group.
inline constexpr int32_t TableStreamSaveSeekFailed = 10155;
inline constexpr int32_t TableStreamSaveFileCannotCreate = 10156;
inline constexpr int32_t TableStreamWriteHeaderFailed = 10156;
inline constexpr int32_t TableStreamBadTableNameLength = 10157;
inline constexpr int32_t TableStreamWriteTableNameFailed = 10157;
inline constexpr int32_t TableStreamBadHeader = 10160;
inline constexpr int32_t TableStreamLoadSeekFailed = 10160;
// 10161 and 10163 are the only header codes here with a single name.
inline constexpr int32_t TableStreamBadSignature = 10161;
inline constexpr int32_t TableStreamSetVersionsInvalid = 10162;
inline constexpr int32_t TableStreamVersionTooNew = 10162;
inline constexpr int32_t TableStreamBadTableName = 10163;
// Most numbers from 10197 to 10204 carry two or three names in this group; 10197, 10200 and 10201
// have three, and only 10199, 10202 and 10203 have one.
inline constexpr int32_t TableStreamWriteBlobOutsideRecord = 10197;
inline constexpr int32_t TableStreamWriteBlobRecordFailed = 10197;
inline constexpr int32_t TableStreamWriteRecordCountWrong = 10197;
inline constexpr int32_t TableStreamWriteBlobBlockMissing = 10198;
inline constexpr int32_t TableStreamWritePayloadHeaderFailed = 10198;
inline constexpr int32_t TableStreamWritePayloadFailed = 10199;
inline constexpr int32_t TableStreamFlushBodyFailed = 10200;
inline constexpr int32_t TableStreamRowsCannotSaveIndexes = 10200;
inline constexpr int32_t TableStreamWritePlainRecordFailed = 10200;
inline constexpr int32_t TableStreamBadRecords = 10201;
inline constexpr int32_t TableStreamReadBlobOutsideRecord = 10201;
inline constexpr int32_t TableStreamRowsNoRecord = 10201;
inline constexpr int32_t TableStreamBadBlobPosition = 10202;
inline constexpr int32_t TableStreamBadPayloadHeader = 10203;
inline constexpr int32_t TableStreamBadPayload = 10204;
inline constexpr int32_t TableStreamRowsCannotAdoptBlob = 10204;
// 10205 and 10218 are the sequence-count codes, with 10218 named twice. The schema's sequence save
// and load codes, 10206 to 10217, lie between them.
inline constexpr int32_t TableStreamWriteSequenceCountFailed = 10205;
inline constexpr int32_t TableStreamBadSequenceCount = 10218;
inline constexpr int32_t TableStreamColumnSequenceMissing = 10218;
// 10416 and 10417 write and read the object id.
inline constexpr int32_t TableStreamWriteObjectIDFailed = 10416;
inline constexpr int32_t TableStreamBadObjectIDValue = 10417;
// 10428 to 10435 cover the packed body and compression, except 10432, which is
// SearchMatchNotInIndex.
inline constexpr int32_t TableStreamWritePackedBodyFailed = 10428;
inline constexpr int32_t TableStreamBadPackedBody = 10429;
inline constexpr int32_t TableStreamSaveBadAlgorithm = 10430;
inline constexpr int32_t TableStreamBadBodySize = 10431;
inline constexpr int32_t TableStreamCompressFailed = 10433;
inline constexpr int32_t TableStreamDecompressFailed = 10434;
inline constexpr int32_t TableStreamDecompressSizeMismatch = 10435;
// 10443, 10454 and 10455 are the version checks, and 10454 also names RecMgrLoadBitmapOverrun.
inline constexpr int32_t TableStreamVersionBefore10001 = 10443;
// 10449 has two names here and a third as RecMgrLoadBadCapacity.
inline constexpr int32_t TableStreamBadRecordCapacity = 10449;
inline constexpr int32_t TableStreamRecordSizeOverLimit = 10449;
inline constexpr int32_t TableStreamVersionBefore101 = 10454;
inline constexpr int32_t TableStreamVersionBelowLowest = 10455;

// QuandraMemoryTableStream.cpp
inline constexpr int32_t MemStreamSaveNoFields = 10131;
// 10152 and 10153 match the engine's load and save table-open codes, as MemStreamSaveNoFields
// above matches its no-fields code 10131.
inline constexpr int32_t MemStreamLoadTableOpen = 10152;
inline constexpr int32_t MemStreamSaveTableOpen = 10153;
// 10423 sits just below SchemaDefsAssignDuplicateName (10424).
inline constexpr int32_t MemStreamLoadNameTaken = 10423;
inline constexpr int32_t MemStreamLoadNoCursor = 11607;

// QuandraCursors.cpp
inline constexpr int32_t CursorGetFieldDataBadFieldNo = 10005;
// 10005 and 10006 pair get with set, and LocalCursorGetFieldDataBadFieldNumber reuses 10005.
inline constexpr int32_t CursorSetFieldDataBadFieldNo = 10006;
// 10317 carries four names in this group (the get and BLOB-read checks) and 10318 carries two (the
// set checks).
inline constexpr int32_t CursorGetFieldValueBadTableNo = 10317;
inline constexpr int32_t CursorGetFieldValueNoRecordBuffer = 10317;
inline constexpr int32_t CursorReadBlobNoStream = 10317;
inline constexpr int32_t CursorReadBlobNotProjected = 10317;
inline constexpr int32_t CursorSetFieldValueBadTableNo = 10318;
inline constexpr int32_t CursorSetFieldValueNoRecordBuffer = 10318;
// 10737 and 10738 are the projected-number checks for get and for set.
inline constexpr int32_t CursorGetFieldValueBadProjectedNo = 10737;
inline constexpr int32_t CursorSetFieldValueBadProjectedNo = 10738;
// 10888 to 10890 refuse session database operations, and 10888 also names
// LocalSessionCreateDatabaseUnsupported.
inline constexpr int32_t CursorSessionCreateDatabaseNotSupported = 10888;
inline constexpr int32_t CursorSessionDatabaseOperationNotSupported = 10889;
inline constexpr int32_t CursorSessionNamedDatabaseOperationNotSupported = 10890;
inline constexpr int32_t CursorRecordOperationNotSupported = 11393;
inline constexpr int32_t CursorIndexOperationNotSupported = 11394;
// 11589 matches EngineWriteFieldValueBlob. Its projected variant, 11591, also names
// SQLTablesAssignFieldNotProjected, and the number between them, 11590, is
// DMLUpdateColumnNotFound.
inline constexpr int32_t CursorSetFieldValueBlobByTableNo = 11589;
inline constexpr int32_t CursorSetFieldValueBlobByProjectedNo = 11591;
inline constexpr int32_t CursorReadBlobTooLarge = 20056;
inline constexpr int32_t CursorRenameFieldNotFound = 30345;
inline constexpr int32_t CursorRenameFieldNameTaken = 30346;

// QuandraTableSearch.cpp
inline constexpr int32_t SearchSequentialScanNoRecords = 10015;
inline constexpr int32_t SearchRunScanBadMainCondition = 10382;
// 10386 and 10387 split the start-record check into a record not in the index and a record not
// found.
inline constexpr int32_t SearchStartRecordNotInIndex = 10386;
inline constexpr int32_t SearchStartRecordNotFound = 10387;
inline constexpr int32_t SearchMatchNotInIndex = 10432;
// 11328 also names BitmapAddDuplicate; SearchMatchNotInIndexBitmap below sits among the bitmap
// codes.
inline constexpr int32_t SearchDuplicateMatch = 11328;
inline constexpr int32_t SearchMatchNotInIndexBitmap = 11331;
// 11375 also names LocalCursorLocateNoTable.
inline constexpr int32_t SearchLocateNoExpression = 11375;

// QuandraFieldManager.cpp
inline constexpr int32_t FieldMgrNextValueNoSequence = 30010;
// 30010 to 30013 follow the overflow code 30009 as one run.
inline constexpr int32_t FieldMgrLastValueNoSequence = 30011;
inline constexpr int32_t FieldMgrLastValueNoneYet = 30012;
inline constexpr int32_t FieldMgrGetSequenceNotFound = 30013;

// QuandraRecordBitmap.cpp
inline constexpr int32_t BitmapNoTable = 10425;
// The bitmap codes 11326 to 11328 and 11332 enclose ArraysQuickSortFailed (11329) and
// SearchMatchNotInIndexBitmap (11331); no constant here uses 11330.
inline constexpr int32_t BitmapItemAtBadItemNo = 11326;
inline constexpr int32_t BitmapRemoveMissing = 11327;
inline constexpr int32_t BitmapAddDuplicate = 11328;
inline constexpr int32_t BitmapInsertAfterMissing = 11332;

// QuandraRecordBuffer.cpp
inline constexpr int32_t RecBufGetFieldDataBadFieldNo = 10000;
// The record buffer uses 10000 and 10004 for the get and set field-number checks, 10001 for
// missing field definitions and 10003 for a missing buffer. The number between them, 10002, is
// LocalCursorOpenOnTableDataNoTable.
inline constexpr int32_t RecBufNoFieldDefs = 10001;
inline constexpr int32_t RecBufNoBuffer = 10003;
inline constexpr int32_t RecBufSetFieldDataBadFieldNo = 10004;

// (end of indexes, schema, base engine, table streams and cursors)

// ---------------------------------------------------------------------------
// Tables and records, BLOBs, constraints and references, transactions, the
// temporary engine; the dataset files beyond the dataset base (local cursors,
// tables, sessions, queries, DDL and table services, converters).
// ---------------------------------------------------------------------------

// QuandraBlobBlocks.cpp
inline constexpr int32_t BlobNewBlockTooLarge = 30015;

// QuandraBlobStream.cpp
inline constexpr int32_t BlobOpenRawPositionMismatch = 10079;
// 10079 to 10103 run without a gap except 10084, and 10101 is named twice (append trim and block
// data write).
inline constexpr int32_t BlobReadChainPositionMismatch = 10080;
inline constexpr int32_t BlobOpenRawBackingTooSmall = 10081;
inline constexpr int32_t BlobReadChainDamaged = 10082;
inline constexpr int32_t BlobReadChainSeekHeader = 10083;
inline constexpr int32_t BlobPackCompressFailed = 10085;
inline constexpr int32_t BlobLoadBlockReadFailed = 10086;
inline constexpr int32_t BlobLoadBlockDecompressFailed = 10087;
inline constexpr int32_t BlobLoadBlockSizeMismatch = 10088;
inline constexpr int32_t BlobLoadBlockCrcMismatch = 10089;
inline constexpr int32_t BlobReadBlockTooShort = 10090;
inline constexpr int32_t BlobWriteGrowPosition = 10091;
inline constexpr int32_t BlobWriteGrowSize = 10092;
inline constexpr int32_t BlobCutTrimFailed = 10093;
inline constexpr int32_t BlobCutSeekEnd = 10094;
inline constexpr int32_t BlobCutWriteHeader = 10095;
inline constexpr int32_t BlobCutWriteData = 10096;
inline constexpr int32_t BlobGrowWriteFailed = 10097;
inline constexpr int32_t BlobGrowNotLarger = 10098;
inline constexpr int32_t BlobStoreBlockSeekFailed = 10099;
inline constexpr int32_t BlobStoreBlockWriteHeader = 10100;
inline constexpr int32_t BlobAppendTrimFailed = 10101;
inline constexpr int32_t BlobStoreBlockWriteData = 10101;
inline constexpr int32_t BlobAppendSeekEnd = 10102;
inline constexpr int32_t BlobOpenSeekStart = 10103;
// 10418 also names StreamsSaveBlockSizeZero.
inline constexpr int32_t BlobOpenBlockSizeZero = 10418;

// QuandraConstraints.cpp
inline constexpr int32_t ConstraintResolveFKFieldMissing = 11419;
// 11419 to 11422 are the foreign-key checks while rows are written, and 11442 to 11446 check a
// foreign key's definition against the referenced primary key.
inline constexpr int32_t ConstraintFKViolated = 11420;
inline constexpr int32_t ConstraintFKInvalidMatchType = 11421;
inline constexpr int32_t ConstraintFKColumnMissing = 11422;
inline constexpr int32_t ConstraintValidateFKNoPrimaryKey = 11442;
inline constexpr int32_t ConstraintValidateFKColumnCount = 11443;
inline constexpr int32_t ConstraintValidateFKFieldMissing = 11444;
inline constexpr int32_t ConstraintValidateFKPrimaryFieldMissing = 11445;
inline constexpr int32_t ConstraintValidateFKTypeMismatch = 11446;
// 11482 is followed by RefDropReferencedPrimary (11483) and LocalCursorDropConstraintNoTable
// (11484).
inline constexpr int32_t ConstraintNotFound = 11482;
inline constexpr int32_t ConstraintFKTempNameEmpty = 11585;
// 30024 to 30030 hold the not-null and range checks, with no constant here using 30025; 30031 and
// 30032 belong to the definition converters.
inline constexpr int32_t ConstraintCheckNotNullFieldMissing = 30024;
inline constexpr int32_t ConstraintCheckNotNullViolated = 30026;
inline constexpr int32_t ConstraintResolveColumnFieldMissing = 30027;
inline constexpr int32_t ConstraintCheckRangeFieldMissing = 30028;
inline constexpr int32_t ConstraintCheckBelowMinimum = 30029;
inline constexpr int32_t ConstraintCheckAboveMaximum = 30030;
inline constexpr int32_t ConstraintNameUnnamedKindUnsupported = 30038;
// 30319 to 30332 hold the primary and unique checks. 30321 to 30324 and 30328 have no name here,
// and 30327 is DDLPrimaryKeyLeftParenExpected.
inline constexpr int32_t ConstraintCheckPrimaryDuplicate = 30319;
inline constexpr int32_t ConstraintCheckUniqueDuplicate = 30320;
inline constexpr int32_t ConstraintResolvePrimaryIndexMissing = 30325;
inline constexpr int32_t ConstraintResolveUniqueIndexMissing = 30326;
inline constexpr int32_t ConstraintCheckPrimaryFieldMissing = 30329;
inline constexpr int32_t ConstraintCheckPrimaryNull = 30330;
inline constexpr int32_t ConstraintResolvePrimaryFieldMissing = 30331;
inline constexpr int32_t ConstraintResolveUniqueFieldMissing = 30332;

// QuandraDatabases.cpp
inline constexpr int32_t DatabaseCloseNoTable = 10258;
// 10523 also names DatabaseTemporaryCreateTableNoCursor, and two local cursor codes use it as
// well.
inline constexpr int32_t DatabaseMemoryCreateTableNoCursor = 10523;
// 30009 also names SchemaSeqNextValueOverflow.
inline constexpr int32_t DatabaseNextObjectIDOverflow = 30009;

// QuandraLocalBlobStream.cpp
inline constexpr int32_t BlobLocalWriteReadOnly = 10115;
// 10115 and 10116 refuse writing and resizing, and 10115 also names
// LocalCursorOpenBlobAlreadyWriting.
inline constexpr int32_t BlobLocalSetSizeReadOnly = 10116;

// QuandraMemoryTable.cpp
inline constexpr int32_t MemTableCountNoRecordManager = 10009;
// 10009, 10010, 10013 and 10014 here also name local cursor codes, while 10033 and 10074 below
// have no other name.
inline constexpr int32_t MemTableInsertRecordNoRecordManager = 10010;
inline constexpr int32_t MemTableDeleteRecordNoRecordManager = 10013;
inline constexpr int32_t MemTableUpdateRecordNoRecordManager = 10014;
inline constexpr int32_t MemTableUpdateRecordNoBuffer = 10017;
inline constexpr int32_t MemTableInsertRecordNoBuffer = 10018;
// 10025 also names LocalCursorSetLastAutoIncNoTable and TableCopyAutoIncBadField.
inline constexpr int32_t MemTableCreateTableNoFieldDefs = 10025;
inline constexpr int32_t MemTableGetRowNumberNoRecordManager = 10033;
inline constexpr int32_t MemTableSetRowNumberNoRecordManager = 10074;
// The set and get auto-increment field checks lie in different bands, 10575 and 30335.
inline constexpr int32_t MemTableSetLastAutoIncBadField = 10575;
inline constexpr int32_t MemTableDeleteAllRecordsCountMismatch = 11311;
inline constexpr int32_t MemTableDeleteAllRecordsNoRecordManager = 11312;
// 11427 to 11434 reject table definitions at creation: duplicates, and missing fields or names.
inline constexpr int32_t MemTableCreateMultiplePrimary = 11427;
inline constexpr int32_t MemTableCreateDuplicateIndex = 11428;
inline constexpr int32_t MemTableCreateNoFields = 11429;
inline constexpr int32_t MemTableCreateDuplicateField = 11430;
inline constexpr int32_t MemTableCreateDuplicateConstraint = 11431;
inline constexpr int32_t MemTableCreateUnnamedField = 11432;
inline constexpr int32_t MemTableCreateUnnamedIndex = 11433;
inline constexpr int32_t MemTableCreateIndexNoFields = 11434;
inline constexpr int32_t MemTableUpdateAllRecordsNoRecordManager = 11450;
inline constexpr int32_t MemTableRenameTableExists = 11491;
inline constexpr int32_t MemTableEmptyTableHasDeleteActions = 11494;
inline constexpr int32_t MemTableDeleteAllRecordsNoCursor = 11509;
inline constexpr int32_t MemTableGetLastAutoIncBadField = 30335;

// QuandraRecordManagers.cpp
inline constexpr int32_t RecMgrCreateBadRecordSize = 10011;
inline constexpr int32_t RecMgrFetchRecordCopyFailed = 10019;
// The write codes 10444 to 10448 map to the read codes 10449 to 10453 field for field, each 5
// higher: capacity, deletions, lowest, highest, bitmap. 10454 adds a bitmap overrun.
inline constexpr int32_t RecMgrWriteCapacity = 10444;
inline constexpr int32_t RecMgrWriteNoDeletions = 10445;
inline constexpr int32_t RecMgrWriteLowest = 10446;
inline constexpr int32_t RecMgrWriteHighest = 10447;
inline constexpr int32_t RecMgrWriteBitmap = 10448;
inline constexpr int32_t RecMgrLoadBadCapacity = 10449;
inline constexpr int32_t RecMgrReadNoDeletions = 10450;
inline constexpr int32_t RecMgrLoadBadLowest = 10451;
inline constexpr int32_t RecMgrLoadBadHighest = 10452;
inline constexpr int32_t RecMgrLoadBadBitmap = 10453;
inline constexpr int32_t RecMgrLoadBitmapOverrun = 10454;
inline constexpr int32_t RecMgrRowToRecordIDBeyondCapacity = 10457;
inline constexpr int32_t RecMgrLoadRecordOutsideRange = 10847;
// 30015 has two names here, and BlobNewBlockTooLarge, JoinIndexTooLarge and MemoryAllocFailed use
// it too, five names in all.
inline constexpr int32_t RecMgrInsertSlotLimit = 30015;
inline constexpr int32_t RecMgrResizeTooLarge = 30015;

// QuandraReferentialActions.cpp
inline constexpr int32_t RefPlanUpdateReferenced = 11454;
// 11454 to 11456 and 11459 are the referential planner codes. No constant here uses 11457, and
// 11458 is RefApplyActionFieldMissing.
inline constexpr int32_t RefPlanDeleteReferenced = 11455;
inline constexpr int32_t RefPlanInvalidAction = 11456;
inline constexpr int32_t RefActionsDoNotSettle = 11459;

// QuandraTableReferences.cpp
inline constexpr int32_t RefAddForeignKeyNoConstraintManager = 10009;
// 11423 to 11425 check the referenced table and its primary key.
inline constexpr int32_t RefRowExistsNoReferencedTable = 11423;
inline constexpr int32_t RefRowExistsNoPrimaryKey = 11424;
inline constexpr int32_t RefRowExistsPrimaryColumns = 11425;
// 11435 carries both of these names.
inline constexpr int32_t RefFKReferencedTableMissing = 11435;
inline constexpr int32_t RefPlannerTableMissing = 11435;
inline constexpr int32_t RefWriteCascadedRowFailed = 11449;
inline constexpr int32_t RefApplyActionFieldMissing = 11458;
inline constexpr int32_t RefCascadeParentNoPrimaryKey = 11460;
inline constexpr int32_t RefCascadeParentFieldMissing = 11461;
inline constexpr int32_t RefApplyActionInvalid = 11462;
inline constexpr int32_t RefReadRowFailed = 11466;
// 11481 and 20017 are the two table-delete refusals: referenced, and in use.
inline constexpr int32_t TableDataDeleteTableReferenced = 11481;
inline constexpr int32_t RefDropReferencedPrimary = 11483;
// 11586 to 11588 are the add-foreign-key checks, and the number before them, 11585, is
// ConstraintFKTempNameEmpty.
inline constexpr int32_t RefAddForeignKeyViolated = 11586;
inline constexpr int32_t RefAddForeignKeyColumnMissing = 11587;
inline constexpr int32_t RefAddForeignKeyNameTaken = 11588;
inline constexpr int32_t TableDataDeleteTableInUse = 20017;

// QuandraTemporaryEngine.cpp
inline constexpr int32_t TempEngineCreateBadRecordSize = 10124;
// 10124, 10128 and 10129 each carry two names in this group.
inline constexpr int32_t TempEngineLoadBadRecordSize = 10124;
inline constexpr int32_t TempEngineFlushWriteFailed = 10125;
inline constexpr int32_t TempEngineFlushTooManyWaiting = 10126;
inline constexpr int32_t TempEngineReadRowFailed = 10127;
inline constexpr int32_t TempEngineFlushNoFile = 10128;
inline constexpr int32_t TempEngineFlushSeekFailed = 10128;
inline constexpr int32_t TempEngineReadRowNoFile = 10129;
inline constexpr int32_t TempEngineReadRowSeekFailed = 10129;
inline constexpr int32_t TempEngineReadRowFileReadFailed = 10130;
// The write codes 11208 to 11216 and read codes 11217 to 11224 are not in the same order: the
// record size and count come last on writing and first on reading, and the memory blocks have no
// read code.
inline constexpr int32_t TempEngineWriteWriteCapacity = 11208;
inline constexpr int32_t TempEngineWriteWriteBytes = 11209;
inline constexpr int32_t TempEngineWriteMemoryRows = 11210;
inline constexpr int32_t TempEngineWriteMemoryCapacity = 11211;
inline constexpr int32_t TempEngineWriteMemoryLimit = 11212;
inline constexpr int32_t TempEngineWriteGrowStep = 11213;
inline constexpr int32_t TempEngineWriteMemoryBlocks = 11214;
inline constexpr int32_t TempEngineWriteRecordSize = 11215;
inline constexpr int32_t TempEngineWriteRecordCount = 11216;
inline constexpr int32_t TempEngineReadRecordSize = 11217;
inline constexpr int32_t TempEngineReadRecordCount = 11218;
inline constexpr int32_t TempEngineReadWriteCapacity = 11219;
inline constexpr int32_t TempEngineReadWriteBytes = 11220;
inline constexpr int32_t TempEngineReadMemoryRows = 11221;
inline constexpr int32_t TempEngineReadMemoryCapacity = 11222;
inline constexpr int32_t TempEngineReadMemoryLimit = 11223;
inline constexpr int32_t TempEngineReadGrowStep = 11224;
inline constexpr int32_t TempEngineLoadBadMemoryRows = 11225;
// 11226 and 11227 write and read the file size.
inline constexpr int32_t TempEngineWriteFileSize = 11226;
inline constexpr int32_t TempEngineLoadBadFileSize = 11227;

// QuandraTemporaryTable.cpp
inline constexpr int32_t TempTableBlobBadFieldNumber = 10110;
inline constexpr int32_t TempTableSaveNoFieldManager = 10131;
inline constexpr int32_t TempTableCreateNoFields = 10132;
// 10133 carries two names here. This group's run, 10132 to 10145, leaves out 10138, 10139 and
// 10143.
inline constexpr int32_t TempTableCountNoRecordManager = 10133;
inline constexpr int32_t TempTableSaveNoRecordManager = 10133;
inline constexpr int32_t TempTableInsertRecordNoRecordManager = 10134;
inline constexpr int32_t TempTableInsertRecordNoBuffer = 10135;
inline constexpr int32_t TempTableSetRowNumberNoRecordManager = 10136;
inline constexpr int32_t TempTableGetRowNumberNoRecordManager = 10137;
inline constexpr int32_t TempTableOpenBlobNoFile = 10140;
inline constexpr int32_t TempTableOpenBlobBadPosition = 10141;
inline constexpr int32_t TempTableOpenBlobBadRecord = 10142;
inline constexpr int32_t TempTableCloseBlobNoBuffer = 10144;
inline constexpr int32_t TempTableCloseBlobNoFile = 10144;
inline constexpr int32_t TempTableCloseBlobWriteRecord = 10145;
inline constexpr int32_t TempTableBlobBlockSizeZero = 10420;
inline constexpr int32_t TempTableCloseBlobSeekEnd = 10422;
// 10523 also names DatabaseMemoryCreateTableNoCursor and two local cursor codes.
inline constexpr int32_t DatabaseTemporaryCreateTableNoCursor = 10523;
// 11194 and 11195 save and load the BLOB size, and the next number, 11196, begins the temporary
// page manager's save codes.
inline constexpr int32_t TempTableSaveBlobSize = 11194;
inline constexpr int32_t TempTableLoadBadBlobSize = 11195;
// 11217 has two names here and a third as TempEngineReadRecordSize.
inline constexpr int32_t TempTableLoadRecordSizeMismatch = 11217;
inline constexpr int32_t TempTableLoadRecordTooLarge = 11217;
// 11301 also names DDLCreateIndexMemoryTableExpected.
inline constexpr int32_t TempTableDeleteAllRecordsUnsupported = 11301;
inline constexpr int32_t TempTableLoadBlobBlockSizeZero = 11333;
inline constexpr int32_t TempTableCreateForeignKeys = 11426;

// QuandraTransactions.cpp
inline constexpr int32_t TransStartNoDatabase = 10813;
// 10813 also names LocalSessionStartTransactionNoDatabase, and the local session's codes 10814 to
// 10818 fill the numbers up to 10819.
inline constexpr int32_t TransCloseNotFinished = 10819;
// 10824 to 10829 run consecutively after the page commit codes 10820 to 10823.
inline constexpr int32_t TransStartRemainingLocks = 10824;
inline constexpr int32_t TransReleaseLocksFailed = 10825;
inline constexpr int32_t TransCommitLockFailed = 10826;
inline constexpr int32_t TransLockExclusiveFailed = 10827;
inline constexpr int32_t TransLockIntentSharedFailed = 10828;
inline constexpr int32_t TransLockSharedFailed = 10829;

// QuandraDBComponents.cpp
inline constexpr int32_t DBCompSessionNotFound = 20002;

// QuandraDefConverters.cpp
inline constexpr int32_t DefConvForeignKeyNoColumns = 11418;
// 20046 to 20050 form one run split between the table's index checks (20046, 20047) and these
// converter codes.
inline constexpr int32_t DefConvIndexNoName = 20048;
inline constexpr int32_t DefConvIndexNoFields = 20049;
inline constexpr int32_t DefConvIndexFieldNotFound = 20050;
inline constexpr int32_t DefConvCheckFieldMissing = 30031;
inline constexpr int32_t DefConvNotNullFieldMissing = 30032;
inline constexpr int32_t DefConvConstraintKindUnsupported = 30039;
inline constexpr int32_t DefConvAdvFieldDeleteNotFound = 30349;

// QuandraLocalCursor.cpp
inline constexpr int32_t LocalCursorNoLocalSession = 10001;
// In this group 10002, 10012, 10021 to 10024 and 10027 have no other name, 10020 is named twice
// within the group, and each of the other numbers from 10001 to 10030 also names a code in another
// group.
inline constexpr int32_t LocalCursorOpenOnTableDataNoTable = 10002;
inline constexpr int32_t LocalCursorInitFieldDefsNoTable = 10003;
inline constexpr int32_t LocalCursorInitRecordNoTable = 10004;
inline constexpr int32_t LocalCursorGetFieldDataBadFieldNumber = 10005;
inline constexpr int32_t LocalCursorIsCurrentRecordValidNoTable = 10009;
inline constexpr int32_t LocalCursorGetRecordCountNoTable = 10010;
inline constexpr int32_t LocalCursorGetRecordNoTable = 10011;
inline constexpr int32_t LocalCursorSetRecNoNoTable = 10012;
inline constexpr int32_t LocalCursorGetRecNoNoTable = 10013;
inline constexpr int32_t LocalCursorBeginEditNoTable = 10014;
inline constexpr int32_t LocalCursorCancelRecordNoTable = 10017;
inline constexpr int32_t LocalCursorPostRecordNoTable = 10018;
inline constexpr int32_t LocalCursorDeleteRecordNoTable = 10019;
// 10020 names both the deferred-action check and the delete-all check.
inline constexpr int32_t LocalCursorApplyDeferredActionsNoTable = 10020;
inline constexpr int32_t LocalCursorDeleteAllRecordsNoTable = 10020;
inline constexpr int32_t LocalCursorUpdateAllRecordsNoTable = 10021;
inline constexpr int32_t LocalCursorGotoKeyNoTable = 10022;
inline constexpr int32_t LocalCursorGotoKeyNoKey = 10023;
inline constexpr int32_t LocalCursorGetLastAutoIncNoTable = 10024;
inline constexpr int32_t LocalCursorSetLastAutoIncNoTable = 10025;
inline constexpr int32_t LocalCursorTableReadNoTable = 10026;
inline constexpr int32_t LocalCursorDeleteTableNotFound = 10027;
inline constexpr int32_t LocalCursorOpenTableNotFound = 10028;
inline constexpr int32_t LocalCursorTryLockNoTable = 10029;
// 10073 follows EngineEmptyTableOpen (10072).
inline constexpr int32_t LocalCursorEmptyTableNotFound = 10073;
// The BLOB checks 10110 to 10121 share 10110, 10115 and 10118 with other groups.
inline constexpr int32_t LocalCursorBlobBadFieldNumber = 10110;
inline constexpr int32_t LocalCursorBlobNoTable = 10113;
inline constexpr int32_t LocalCursorOpenBlobNilStream = 10114;
inline constexpr int32_t LocalCursorOpenBlobAlreadyWriting = 10115;
inline constexpr int32_t LocalCursorCloseBlobBadFieldNumber = 10118;
inline constexpr int32_t LocalCursorCloseStreamsNilColumnStream = 10120;
inline constexpr int32_t LocalCursorCloseStreamsNilStream = 10121;
inline constexpr int32_t LocalCursorRenameTableNotFound = 10151;
// 10154 carries both the load and the save names.
inline constexpr int32_t LocalCursorLoadTableMissing = 10154;
inline constexpr int32_t LocalCursorSaveTableNotFound = 10154;
// 10321 to 10323 follow DataSetSetProjectionNoCursor (10320).
inline constexpr int32_t LocalCursorSetProjectionListsDiffer = 10321;
inline constexpr int32_t LocalCursorSetProjectionNoFields = 10322;
inline constexpr int32_t LocalCursorSetProjectionFieldNotFound = 10323;
// 10523 carries two names here and two more in the database and temporary-table groups.
inline constexpr int32_t LocalCursorCreateTableNoTable = 10523;
inline constexpr int32_t LocalCursorPrivateTableNotTemporary = 10523;
// 10838 and 10839 refuse deleting and renaming a table inside a transaction, and the rename-field
// counterpart is 11165.
inline constexpr int32_t LocalCursorDeleteTableInTransaction = 10838;
inline constexpr int32_t LocalCursorRenameTableInTransaction = 10839;
inline constexpr int32_t LocalCursorRenameFieldInTransaction = 11165;
inline constexpr int32_t LocalCursorRenameFieldTableNotFound = 11166;
inline constexpr int32_t LocalCursorRepairTableUnsupported = 11169;
inline constexpr int32_t LocalCursorLocateNoTable = 11375;
inline constexpr int32_t LocalCursorFindIndexByFieldsNoTable = 11384;
inline constexpr int32_t LocalCursorDropConstraintNoTable = 11484;
inline constexpr int32_t LocalCursorDropConstraintNotExclusive = 11486;
inline constexpr int32_t LocalCursorAddForeignKeyNoTable = 11582;
inline constexpr int32_t LocalCursorAddForeignKeyNotExclusive = 11583;
// 20021 and 20022 are named only here, while 20023 to 20025 also name page-manager and B-tree page
// codes.
inline constexpr int32_t LocalCursorDeleteIndexNotFound = 20021;
inline constexpr int32_t LocalCursorAddIndexExists = 20022;
inline constexpr int32_t LocalCursorAddIndexNoTable = 20023;
inline constexpr int32_t LocalCursorDeleteIndexNoTable = 20024;
inline constexpr int32_t LocalCursorDeleteAllIndexesNoTable = 20025;

// QuandraLocalSession.cpp
inline constexpr int32_t LocalSessionStartTransactionNoDatabase = 10813;
// 10813 to 10818 pair a missing database with a wrong transaction state for start, commit and
// rollback in turn, and 10813 also names TransStartNoDatabase.
inline constexpr int32_t LocalSessionStartTransactionStarted = 10814;
inline constexpr int32_t LocalSessionCommitNoDatabase = 10815;
inline constexpr int32_t LocalSessionCommitNotStarted = 10816;
inline constexpr int32_t LocalSessionRollbackNoDatabase = 10817;
inline constexpr int32_t LocalSessionRollbackNotStarted = 10818;
inline constexpr int32_t LocalSessionStartTransactionNotDisk = 10831;
inline constexpr int32_t LocalSessionCreateDatabaseUnsupported = 10888;
inline constexpr int32_t LocalSessionDiskHookNoDatabase = 11235;
inline constexpr int32_t LocalSessionCreateDatabaseOpen = 20092;
inline constexpr int32_t LocalSessionDatabaseNotOpen = 20093;

// QuandraQuery.cpp
inline constexpr int32_t QueryAutoIncTableNotFound = 10028;
// 10853 also names ExprSubqueryNoQuery, and QueryAutoIncTableNotFound's 10028 also names
// LocalCursorOpenTableNotFound.
inline constexpr int32_t QuerySubqueryNoColumns = 10853;
// 20034 also names BTreeNodeBadRightLink.
inline constexpr int32_t QueryExecuteNoSQL = 20034;
inline constexpr int32_t QueryPrepareWhileOpen = 30141;
inline constexpr int32_t QueryPrepareNoSQL = 30142;

// QuandraSQLDDLServices.cpp
inline constexpr int32_t DDLSvcCreateTableExists = 30247;
// 30247 also names WriterResultTableExists, and 30248 also names SelectIntoInCombinedQuery and
// DMLInsertSelectInto.
inline constexpr int32_t DDLSvcCreateTableFailed = 30248;
inline constexpr int32_t DDLSvcDropTableFailed = 30250;
inline constexpr int32_t DDLSvcChangeColumnNotFound = 30259;
inline constexpr int32_t DDLSvcAlterTableFailed = 30265;
inline constexpr int32_t DDLSvcRestructureFailed = 30347;
inline constexpr int32_t DDLSvcAddColumnExists = 30351;
inline constexpr int32_t DDLSvcAlterTableMissing = 30391;
inline constexpr int32_t DDLSvcCreateIndexTableMissing = 30392;
inline constexpr int32_t DDLSvcDropIndexTableMissing = 30393;
// 30394 also names SchemaUniqueSaveColumnCountFailed.
inline constexpr int32_t DDLSvcAddPrimaryKeyExists = 30394;

// QuandraSQLTableServices.cpp
inline constexpr int32_t TableSvcCannotOpenDatabase = 11245;

// QuandraTable.cpp
inline constexpr int32_t TableImportNoCursor = 10259;
// 10286 to 10299 are the table's cursor checks, with DataSetKeyNoCursor (10287) among them; 10297
// is named twice.
inline constexpr int32_t TableEnterKeyEntryNoCursor = 10286;
inline constexpr int32_t TableLeaveKeyEntryNoCursor = 10288;
inline constexpr int32_t TableSetKeyFieldsNoCursor = 10289;
inline constexpr int32_t TableGotoKeyNoCursor = 10290;
inline constexpr int32_t TableSetCursorRangeNoCursor = 10296;
inline constexpr int32_t TableAutoIncBadFieldNumber = 10297;
inline constexpr int32_t TableGetLastAutoIncNoCursor = 10297;
inline constexpr int32_t TableSetLastAutoIncNoCursor = 10298;
inline constexpr int32_t TableSetLinkRangesNoCursor = 10299;
inline constexpr int32_t TableOperationNoDatabase = 10915;
inline constexpr int32_t TableOpenCursorNoLocalDatabase = 10916;
// 10919 to 10924 refuse whole-table operations, one number each for create, delete, empty, rename,
// load and save. Rename field follows at 10959, and the constraint refusals at 11579 and 11580.
inline constexpr int32_t TableCreateTableRefused = 10919;
inline constexpr int32_t TableDeleteTableRefused = 10920;
inline constexpr int32_t TableEmptyTableRefused = 10921;
inline constexpr int32_t TableRenameTableRefused = 10922;
inline constexpr int32_t TableLoadRefused = 10923;
inline constexpr int32_t TableSaveRefused = 10924;
inline constexpr int32_t TableRenameFieldRefused = 10959;
inline constexpr int32_t TableFindIndexForFieldsNoCursor = 11382;
inline constexpr int32_t TableDropConstraintRefused = 11579;
inline constexpr int32_t TableAddForeignKeyRefused = 11580;
inline constexpr int32_t TableRecreateReferencingKeyNotFound = 11581;
// 11617 and 11618 guard index changes, and 20046 and 20047 check the new index's name and fields.
inline constexpr int32_t TableAddIndexNotExclusive = 11617;
inline constexpr int32_t TableDeleteIndexNotExclusive = 11618;
inline constexpr int32_t TableAddIndexNoName = 20046;
inline constexpr int32_t TableAddIndexNoFields = 20047;

// QuandraTableCopy.cpp
inline constexpr int32_t TableCopyAutoIncBadField = 10025;

// QuandraTableScript.cpp
inline constexpr int32_t LocalCursorGetTableScriptNoTable = 10030;

// (end of tables, records, BLOBs, constraints, transactions and the other dataset files)

// ---------------------------------------------------------------------------
// The SQL layer: lexer, expressions, operators, statements, SQL tables; and the
// engine runtime below everything (engine/common: memory, values, conversion,
// arrays, streams).
// ---------------------------------------------------------------------------

// QuandraLexer.cpp: the lexer.
inline constexpr int32_t LexerUnterminatedComment = 30058;
// 30058 to 30062 are consecutive, and 30358 sits just after DMLValueParseFailed (30357).
inline constexpr int32_t LexerMissingRightParenthesis = 30059;
inline constexpr int32_t LexerUnexpectedRightParenthesis = 30060;
inline constexpr int32_t LexerUnterminatedString = 30061;
inline constexpr int32_t LexerInvalidNumericSymbol = 30062;
inline constexpr int32_t LexerParamValueNotFound = 30358;

// QuandraSQLParams.cpp: parameters.
inline constexpr int32_t ParamsLoadReadNameLength = 11190;
// 11190 to 11193 put the read codes before the write codes, and the name length before the name.
inline constexpr int32_t ParamsLoadReadName = 11191;
inline constexpr int32_t ParamsSaveWriteNameLength = 11192;
inline constexpr int32_t ParamsSaveWriteName = 11193;

// QuandraExprParser.cpp: the expression parser.
inline constexpr int32_t ParserToBlobLeftParenExpected = 11345;
// 11345 to 11348 follow the four steps of ToBlob's argument list in order.
inline constexpr int32_t ParserToBlobValueExpected = 11346;
inline constexpr int32_t ParserToBlobFormatExpected = 11347;
inline constexpr int32_t ParserToBlobRightParenExpected = 11348;
// 11597 to 11608 cover IsNull, Extract and DatePart. 11606 is FuncArgumentMissing and 11607 is
// MemStreamLoadNoCursor, so ParserExtractPartExpected comes at 11608.
inline constexpr int32_t ParserIsNullLeftParenExpected = 11597;
inline constexpr int32_t ParserIsNullArgumentExpected = 11598;
inline constexpr int32_t ParserIsNullRightParenMissing = 11599;
inline constexpr int32_t ParserExtractLeftParenExpected = 11601;
inline constexpr int32_t ParserExtractFromExpected = 11602;
inline constexpr int32_t ParserDatePartLeftParenExpected = 11603;
inline constexpr int32_t ParserDatePartArgumentExpected = 11604;
inline constexpr int32_t ParserDatePartRightParenMissing = 11605;
inline constexpr int32_t ParserExtractPartExpected = 11608;
// 30065 to 30109 are consecutive except 30087 and 30088, which belong to the key conditions.
inline constexpr int32_t ParserTooDeep = 30065;
inline constexpr int32_t ParserConditionExpected = 30066;
inline constexpr int32_t ParserTruthValueExpected = 30067;
inline constexpr int32_t ParserConditionAfterNotExpected = 30068;
inline constexpr int32_t ParserConditionAfterAndExpected = 30069;
inline constexpr int32_t ParserConditionAfterOrExpected = 30070;
inline constexpr int32_t ParserPrimaryRightParenExpected = 30071;
inline constexpr int32_t ParserConditionRightParenExpected = 30072;
inline constexpr int32_t ParserCountStarRightParenExpected = 30073;
inline constexpr int32_t ParserAggregateLeftParenExpected = 30074;
inline constexpr int32_t ParserAggregateRightParenExpected = 30075;
inline constexpr int32_t ParserCastRightParenExpected = 30076;
inline constexpr int32_t ParserCastUnknownType = 30077;
inline constexpr int32_t ParserPosLeftParenExpected = 30078;
inline constexpr int32_t ParserPosSubstringExpected = 30079;
inline constexpr int32_t ParserPosInExpected = 30080;
inline constexpr int32_t ParserPosStringExpected = 30081;
inline constexpr int32_t ParserPosRightParenExpected = 30082;
inline constexpr int32_t ParserLengthLeftParenExpected = 30083;
inline constexpr int32_t ParserLengthRightParenExpected = 30084;
inline constexpr int32_t ParserLengthArgumentExpected = 30085;
inline constexpr int32_t ParserLastAutoIncLeftParenExpected = 30086;
inline constexpr int32_t ParserLastAutoIncRightParenExpected = 30089;
inline constexpr int32_t ParserCaseLeftParenExpected = 30090;
inline constexpr int32_t ParserCaseRightParenExpected = 30091;
inline constexpr int32_t ParserCaseStringExpected = 30092;
inline constexpr int32_t ParserToStringLeftParenExpected = 30093;
inline constexpr int32_t ParserToStringArgumentExpected = 30094;
inline constexpr int32_t ParserToStringCommaExpected = 30095;
inline constexpr int32_t ParserToStringFormatExpected = 30096;
inline constexpr int32_t ParserToStringRightParenExpected = 30097;
inline constexpr int32_t ParserSubstringLeftParenExpected = 30098;
inline constexpr int32_t ParserSubstringStringExpected = 30099;
inline constexpr int32_t ParserSubstringFromExpected = 30100;
inline constexpr int32_t ParserSubstringBoundExpected = 30101;
inline constexpr int32_t ParserAggregateArgumentExpected = 30102;
inline constexpr int32_t ParserSubstringForExpected = 30103;
inline constexpr int32_t ParserSubstringRightParenExpected = 30104;
inline constexpr int32_t ParserToDateLeftParenExpected = 30105;
inline constexpr int32_t ParserToDateRightParenExpected = 30106;
inline constexpr int32_t ParserToDateStringExpected = 30107;
inline constexpr int32_t ParserToDateCommaExpected = 30108;
inline constexpr int32_t ParserToDateFormatExpected = 30109;
// 30111, 30118, 30119, 30122 and 30136 fill gaps among the expression and aggregate codes, and
// 30334 follows DDLPrimaryKeyUnexpectedEnd (30333).
inline constexpr int32_t ParserInvalidNumber = 30111;
inline constexpr int32_t ParserConditionAtEnd = 30118;
inline constexpr int32_t ParserFilterBlank = 30119;
inline constexpr int32_t ParserTooManySteps = 30122;
inline constexpr int32_t ParserValueAtEnd = 30136;
inline constexpr int32_t ParserLastAutoIncCommaExpected = 30334;

// QuandraExprNodes.cpp: expression nodes.
inline constexpr int32_t ExprAmbiguousColumn = 10404;
// 10404 and 10405 come just before the processor's name-list codes, which start at 10406.
inline constexpr int32_t ExprJoinRightAmbiguous = 10405;
// 10848 to 10854 are subquery codes shared out among the nodes, the functions and the query. 10852
// and 10854 are function codes, and 10853 has two names.
inline constexpr int32_t ExprSubqueryNoRows = 10848;
inline constexpr int32_t ExprSubqueryManyRows = 10849;
inline constexpr int32_t ExprSubqueryInNoArgument = 10850;
inline constexpr int32_t ExprSubqueryNoServices = 10851;
inline constexpr int32_t ExprSubqueryNoQuery = 10853;
inline constexpr int32_t ExprFieldValueNoCursor = 11300;
inline constexpr int32_t ExprNodeNoChildren = 11338;
inline constexpr int32_t ExprIsNullTypesMismatch = 11600;
// 30115 to 30121 interleave node codes with the parser codes 30118 and 30119.
inline constexpr int32_t ExprBindCursorFieldNotFound = 30115;
inline constexpr int32_t ExprBooleanUnknownOperator = 30116;
inline constexpr int32_t ExprComparisonUnknownOperator = 30117;
inline constexpr int32_t ExprLikeNotText = 30120;
inline constexpr int32_t ExprArithmeticUnknownOperator = 30121;
inline constexpr int32_t ExprFieldValueNoSource = 30196;
inline constexpr int32_t ExprBindOperatorFieldNotFound = 30197;
inline constexpr int32_t ExprBindCursorNoCursor = 30202;
inline constexpr int32_t ExprDataTypeUndetermined = 30283;
inline constexpr int32_t ExprFieldTypeNoSource = 30284;

// QuandraExpressions.cpp: expressions.
inline constexpr int32_t ExprEvaluateNoRoot = 30110;
// 30198 sits between ExprFieldValueNoSource (30196) and ExprBindOperatorFieldNotFound (30197) on
// one side and ExprBindCursorNoCursor (30202) on the other.
inline constexpr int32_t ExprNodeNotField = 30198;

// QuandraExprFunctions.cpp: SQL functions.
inline constexpr int32_t FuncSystemOpenNoServices = 10852;
inline constexpr int32_t FuncSystemOpenNoTable = 10854;
// 11343 and 11344 lie just before the parser's ToBlob codes, 11345 to 11348.
inline constexpr int32_t FuncBlobUnknownOperator = 11343;
inline constexpr int32_t FuncBlobCannotConvert = 11344;
inline constexpr int32_t FuncArgumentMissing = 11606;
// 30130 and 30131 follow DateFormatAmPmExpected (30129), while the other function codes lie at
// 30287, 30337 and 30338.
inline constexpr int32_t FuncDateUnknownOperator = 30130;
inline constexpr int32_t FuncStringUnknownOperator = 30131;
inline constexpr int32_t FuncDateTypeUnknownOperator = 30287;
inline constexpr int32_t FuncSystemColumnNotFound = 30337;
inline constexpr int32_t FuncSystemUnknownOperator = 30338;

// QuandraExprAggregates.cpp: aggregates.
inline constexpr int32_t AggSumNotNumeric = 30132;
// 30132 to 30134 run consecutively.
inline constexpr int32_t AggAvgNotNumeric = 30133;
inline constexpr int32_t AggAccumulateUnknownOperator = 30134;

// QuandraExprConditions.cpp: key, locate and scan conditions.
inline constexpr int32_t CondScanFieldNoCursor = 20054;
// 20054, 20057 and 20059 lie below the scan-condition restore codes 20060 to 20062.
inline constexpr int32_t CondScanIndexNoColumns = 20057;
inline constexpr int32_t CondTakeConjunctNotFound = 20059;
inline constexpr int32_t CondKeyColumnsMismatch = 30087;
inline constexpr int32_t CondKeyConditionNoCursor = 30088;
// 30088 carries both of these names.
inline constexpr int32_t CondKeyFieldNotFound = 30088;
inline constexpr int32_t CondLocateValueCountMismatch = 30112;

// QuandraAO.cpp: the operator base.
inline constexpr int32_t AOSetSelectListFieldNotFound = 10305;
// 10305, 10307, 10376 and 10377 are column checks, and 11395 follows the cursor codes 11393 and
// 11394.
inline constexpr int32_t AOFieldValueBadColumn = 10307;
inline constexpr int32_t AOColumnBadNumber = 10376;
inline constexpr int32_t AOColumnSizeBadNumber = 10377;
inline constexpr int32_t AOOrderByColumnOutOfRange = 11395;

// QuandraAOTable.cpp: the table operator.
inline constexpr int32_t AOTableCannotOpen = 10303;
inline constexpr int32_t AOTableDoesNotExist = 11505;

// QuandraAOJoin.cpp: joins.
inline constexpr int32_t JoinFieldListsDiffer = 10330;
// 10330 to 10334 are the join checks, with 10332 named twice.
inline constexpr int32_t JoinFirstFieldInvalid = 10331;
inline constexpr int32_t JoinKeyCountsDiffer = 10332;
inline constexpr int32_t JoinSecondFieldInvalid = 10332;
inline constexpr int32_t JoinNoKeyFields = 10333;
inline constexpr int32_t JoinFieldsSameTable = 10334;
inline constexpr int32_t JoinIndexTooLarge = 30015;

// QuandraAOSetOperations.cpp: UNION, INTERSECT and EXCEPT.
inline constexpr int32_t SetOpByListEmpty = 10337;
// 10337 to 10340 run consecutively, and 10340 also names SchemaDefsGetItemBadItemNo.
inline constexpr int32_t SetOpColumnCountsDiffer = 10338;
inline constexpr int32_t SetOpNoPairedColumns = 10339;
inline constexpr int32_t SetOpNoCommonType = 10340;

// QuandraAOGroupBy.cpp: GROUP BY.
inline constexpr int32_t GroupBySelectFieldNotFound = 10341;
// 10341 to 10343 follow the set-operation codes, and 10343 also names
// SchemaIndexDefsSaveCountFailed.
inline constexpr int32_t GroupBySelectFieldNotGrouped = 10342;
inline constexpr int32_t GroupByFieldInvalid = 10343;

// QuandraAOTopSortDistinct.cpp: ORDER BY, TOP and DISTINCT.
inline constexpr int32_t SortDistinctOrderByNotSelected = 11389;

// QuandraAOResultWriter.cpp: SELECT ... INTO.
inline constexpr int32_t WriterPostImportFailed = 10403;
// 30247 matches DDLSvcCreateTableExists.
inline constexpr int32_t WriterResultTableExists = 30247;

// QuandraSQLProcessor.cpp: the statement processor.
inline constexpr int32_t ProcNameListEndAfterComma = 10406;
// 10406 to 10408 and 10409 to 10412 are two runs; in each, the check for the first item has the
// highest number.
inline constexpr int32_t ProcNameListNextNameExpected = 10407;
inline constexpr int32_t ProcNameListFirstNameExpected = 10408;
inline constexpr int32_t ProcFieldListNotAField = 10409;
inline constexpr int32_t ProcFieldListNameAfterCommaExpected = 10410;
inline constexpr int32_t ProcFieldListNextFieldExpected = 10411;
inline constexpr int32_t ProcFieldListFirstFieldExpected = 10412;
// 30146 to 30154 are consecutive, while 30161, 30246, 30353 and 30400 lie apart, and 30400 also
// names SchemaUniqueSaveTargetNameCountFailed.
inline constexpr int32_t ProcExecuteBlank = 30146;
inline constexpr int32_t ProcCreateObjectTypeExpected = 30147;
inline constexpr int32_t ProcCreateUnexpectedEnd = 30148;
inline constexpr int32_t ProcDropObjectTypeExpected = 30149;
inline constexpr int32_t ProcDropUnexpectedEnd = 30150;
inline constexpr int32_t ProcAlterTableExpected = 30151;
inline constexpr int32_t ProcAlterUnexpectedEnd = 30152;
inline constexpr int32_t ProcUnknownStatement = 30153;
inline constexpr int32_t ProcStatementWordExpected = 30154;
inline constexpr int32_t ProcUnexpectedEnd = 30161;
inline constexpr int32_t ProcUnexpectedToken = 30246;
inline constexpr int32_t ProcRenameUnexpectedEnd = 30353;
inline constexpr int32_t ProcStatementNotSupported = 30400;

// QuandraSQLSelect.cpp: SELECT.
inline constexpr int32_t SelectOrderByIndexNameExpected = 11244;
// 11244 and 11337 are SELECT's only codes below 30000.
inline constexpr int32_t SelectIntoAfterFrom = 11337;
inline constexpr int32_t SelectConditionNotApplied = 30144;
inline constexpr int32_t SelectHavingWithoutGrouping = 30145;
// 30155 to 30195 hold SELECT's parse codes. 30157, 30168 to 30174 and 30192 have no name here, and
// 30161 is ProcUnexpectedEnd.
inline constexpr int32_t SelectBlank = 30155;
inline constexpr int32_t SelectKeywordExpected = 30156;
inline constexpr int32_t SelectTopCountExpected = 30158;
inline constexpr int32_t SelectTopFirstExpected = 30159;
inline constexpr int32_t SelectItemExpressionExpected = 30160;
inline constexpr int32_t SelectItemAliasExpected = 30162;
inline constexpr int32_t SelectListNextFieldExpected = 30163;
inline constexpr int32_t SelectListExpected = 30164;
inline constexpr int32_t SelectIntoTableExpected = 30165;
inline constexpr int32_t SelectIntoQualifiedTableExpected = 30166;
inline constexpr int32_t SelectUsingLeftParenExpected = 30167;
inline constexpr int32_t SelectJoinExpected = 30175;
inline constexpr int32_t SelectJoinTableExpected = 30176;
inline constexpr int32_t SelectTableAliasExpected = 30177;
// 30177, 30178, 30180, 30183 and 30184 also name the DELETE parse checks in QuandraSQLDML.cpp.
inline constexpr int32_t SelectTablePasswordExpected = 30178;
inline constexpr int32_t SelectNestedTableExpected = 30179;
inline constexpr int32_t SelectFromTableExpected = 30180;
inline constexpr int32_t SelectFromNextTableExpected = 30181;
inline constexpr int32_t SelectFromNextTableNameExpected = 30182;
inline constexpr int32_t SelectFromTableNameExpected = 30183;
inline constexpr int32_t SelectFromExpected = 30184;
inline constexpr int32_t SelectGroupByExpected = 30185;
inline constexpr int32_t SelectOrderByQualifiedColumnExpected = 30186;
inline constexpr int32_t SelectOrderByFirstColumnExpected = 30187;
inline constexpr int32_t SelectOrderByExpected = 30188;
inline constexpr int32_t SelectOrderByNextColumnExpected = 30189;
inline constexpr int32_t SelectOrderBySortSpecExpected = 30190;
inline constexpr int32_t SelectOrderByColumnExpected = 30191;
inline constexpr int32_t SelectCorrespondingLeftParenExpected = 30193;
inline constexpr int32_t SelectQueryPrimaryExpected = 30194;
inline constexpr int32_t SelectOrderByColumnNotFound = 30195;
// 30248 has three names: this one, DDLSvcCreateTableFailed and DMLInsertSelectInto.
inline constexpr int32_t SelectIntoInCombinedQuery = 30248;

// QuandraSQLDML.cpp: INSERT, UPDATE and DELETE.
inline constexpr int32_t DMLInsertColumnNameExpected = 2156;
// 10677 to 10680 lock and unlock for UPDATE and then for DELETE. The group's first code, 2156,
// lies below every band listed at the top of the file.
inline constexpr int32_t DMLUpdateLockFailed = 10677;
inline constexpr int32_t DMLUpdateUnlockFailed = 10678;
inline constexpr int32_t DMLDeleteLockFailed = 10679;
inline constexpr int32_t DMLDeleteUnlockFailed = 10680;
inline constexpr int32_t DMLInsertFromSelectFailed = 11350;
inline constexpr int32_t DMLUpdateColumnNotFound = 11590;
// 30177 to 30184 here reuse SELECT's numbers for the DELETE statement's table, alias, password and
// FROM checks.
inline constexpr int32_t DMLDeleteAliasExpected = 30177;
inline constexpr int32_t DMLDeletePasswordExpected = 30178;
inline constexpr int32_t DMLDeleteTableExpected = 30180;
inline constexpr int32_t DMLDeleteQualifiedTableExpected = 30183;
inline constexpr int32_t DMLDeleteFromExpected = 30184;
// 30203 to 30224 are the INSERT, UPDATE and DELETE parse codes; 30209, 30213 and 30215 have no
// name here.
inline constexpr int32_t DMLInsertValueExpected = 30203;
inline constexpr int32_t DMLInsertBlank = 30204;
inline constexpr int32_t DMLInsertIntoMissing = 30205;
inline constexpr int32_t DMLInsertIntoExpected = 30206;
inline constexpr int32_t DMLInsertTableExpected = 30207;
inline constexpr int32_t DMLInsertMemoryTableExpected = 30208;
inline constexpr int32_t DMLInsertPasswordExpected = 30210;
inline constexpr int32_t DMLInsertPasswordMissing = 30211;
inline constexpr int32_t DMLInsertListSeparatorExpected = 30212;
inline constexpr int32_t DMLInsertValuesLeftParenExpected = 30214;
inline constexpr int32_t DMLUpdateBlank = 30216;
inline constexpr int32_t DMLUpdateTableExpected = 30217;
inline constexpr int32_t DMLUpdateMemoryTableExpected = 30218;
inline constexpr int32_t DMLUpdatePasswordExpected = 30219;
inline constexpr int32_t DMLUpdateSetExpected = 30220;
inline constexpr int32_t DMLUpdateEqualsExpected = 30221;
inline constexpr int32_t DMLUpdateCommaExpected = 30222;
inline constexpr int32_t DMLUpdateAssignmentExpected = 30223;
inline constexpr int32_t DMLDeleteBlank = 30224;
// 30248 again shares its number with DDLSvcCreateTableFailed and SelectIntoInCombinedQuery.
inline constexpr int32_t DMLInsertSelectInto = 30248;
inline constexpr int32_t DMLInsertParameterUndefined = 30356;
inline constexpr int32_t DMLValueParseFailed = 30357;
// 30433 to 30437 run consecutively at the end of this group.
inline constexpr int32_t DMLInsertTooManyValues = 30433;
inline constexpr int32_t DMLInsertValueCountDiffers = 30434;
inline constexpr int32_t DMLInsertColumnNotFound = 30435;
inline constexpr int32_t DMLChangedRowsNotLive = 30436;
inline constexpr int32_t DMLPostFailed = 30437;

// QuandraSQLDDL.cpp: DDL and transaction statements.
inline constexpr int32_t DDLColumnNullExpected = 2011;
// The group's first code, 2011, lies below 10000, like DMLInsertColumnNameExpected's 2156.
inline constexpr int32_t DDLStartTransactionUnexpectedEnd = 10845;
inline constexpr int32_t DDLStartTransactionExpected = 10846;
// 11236 to 11243 check the extra keywords of CREATE INDEX and DROP INDEX, leaving out 11240.
inline constexpr int32_t DDLCreateIndexNotMissing = 11236;
inline constexpr int32_t DDLCreateIndexNotExpected = 11237;
inline constexpr int32_t DDLCreateIndexExistsMissing = 11238;
inline constexpr int32_t DDLCreateIndexExistsExpected = 11239;
inline constexpr int32_t DDLDropIndexExistsMissing = 11241;
inline constexpr int32_t DDLDropIndexExistsExpected = 11242;
inline constexpr int32_t DDLDropIndexIfExistsUnexpectedEnd = 11243;
// 11301 also names TempTableDeleteAllRecordsUnsupported.
inline constexpr int32_t DDLCreateIndexMemoryTableExpected = 11301;
inline constexpr int32_t DDLDropIndexMemoryTableExpected = 11302;
// 11467 to 11478 follow the foreign-key clause in order, from KEY to the referenced table.
inline constexpr int32_t DDLForeignKeyKeyExpected = 11467;
inline constexpr int32_t DDLForeignKeyLeftParenExpected = 11468;
inline constexpr int32_t DDLForeignKeyColumnExpected = 11469;
inline constexpr int32_t DDLForeignKeySeparatorExpected = 11470;
inline constexpr int32_t DDLForeignKeyMatchTypeExpected = 11471;
inline constexpr int32_t DDLForeignKeyFirstRuleExpected = 11472;
inline constexpr int32_t DDLForeignKeySecondRuleExpected = 11473;
inline constexpr int32_t DDLForeignKeySetActionExpected = 11474;
inline constexpr int32_t DDLForeignKeyNoActionExpected = 11475;
inline constexpr int32_t DDLForeignKeyActionExpected = 11476;
inline constexpr int32_t DDLForeignKeyReferencesExpected = 11477;
inline constexpr int32_t DDLForeignKeyTableExpected = 11478;
inline constexpr int32_t DDLAlterConstraintNameExpected = 11495;
inline constexpr int32_t DDLAlterDropBehaviourExpected = 11496;
// 30226 to 30300 are the column, table and index parse codes. 30234 and 30238 to 30243 have no
// name here, and 30247 and 30248 belong to the DDL services.
inline constexpr int32_t DDLColumnListParenExpected = 30226;
inline constexpr int32_t DDLColumnNameExpected = 30227;
inline constexpr int32_t DDLColumnTypeExpected = 30228;
inline constexpr int32_t DDLColumnUnexpectedToken = 30229;
inline constexpr int32_t DDLTableNameExpected = 30230;
inline constexpr int32_t DDLMemoryTableNameExpected = 30231;
inline constexpr int32_t DDLColumnTypeUnknown = 30232;
inline constexpr int32_t DDLColumnSizeLeftParenExpected = 30233;
inline constexpr int32_t DDLColumnSizeExpected = 30235;
inline constexpr int32_t DDLColumnSizeRightParenExpected = 30236;
inline constexpr int32_t DDLColumnNotNullUnexpectedEnd = 30237;
inline constexpr int32_t DDLPrimaryKeyColumnExpected = 30244;
inline constexpr int32_t DDLPrimaryKeySeparatorExpected = 30245;
inline constexpr int32_t DDLCreateTableBlank = 30249;
inline constexpr int32_t DDLDropTableUnexpectedEnd = 30251;
inline constexpr int32_t DDLAlterUnknownAction = 30252;
inline constexpr int32_t DDLAlterActionExpected = 30253;
inline constexpr int32_t DDLAlterTableBlank = 30261;
inline constexpr int32_t DDLCreateIndexBlank = 30266;
inline constexpr int32_t DDLCreateIndexKeywordMissing = 30267;
inline constexpr int32_t DDLCreateIndexKeywordExpected = 30268;
inline constexpr int32_t DDLCreateIndexNameExpected = 30269;
inline constexpr int32_t DDLCreateIndexOnMissing = 30270;
inline constexpr int32_t DDLCreateIndexOnExpected = 30271;
inline constexpr int32_t DDLCreateIndexTableExpected = 30272;
inline constexpr int32_t DDLCreateIndexLeftParenExpected = 30273;
inline constexpr int32_t DDLCreateIndexColumnExpected = 30274;
inline constexpr int32_t DDLCreateIndexPasswordExpected = 30275;
inline constexpr int32_t DDLCreateIndexSeparatorExpected = 30276;
inline constexpr int32_t DDLCreateIndexUnexpectedEnd = 30277;
inline constexpr int32_t DDLDropIndexUnexpectedEnd = 30278;
inline constexpr int32_t DDLDropIndexDotMissing = 30279;
inline constexpr int32_t DDLDropIndexDotExpected = 30280;
inline constexpr int32_t DDLDropIndexNameExpected = 30281;
inline constexpr int32_t DDLDropIndexPasswordExpected = 30282;
inline constexpr int32_t DDLAutoIncUnexpectedEnd = 30290;
inline constexpr int32_t DDLIntegerOutOfRange = 30291;
inline constexpr int32_t DDLIntegerExpected = 30292;
inline constexpr int32_t DDLAutoIncUnexpectedToken = 30294;
inline constexpr int32_t DDLAutoIncTypeUnsupported = 30295;
inline constexpr int32_t DDLDefaultValueMissing = 30297;
inline constexpr int32_t DDLDefaultTwice = 30299;
inline constexpr int32_t DDLBoundValueMissing = 30300;
inline constexpr int32_t DDLPrimaryKeyLeftParenExpected = 30327;
inline constexpr int32_t DDLPrimaryKeyUnexpectedEnd = 30333;
inline constexpr int32_t DDLAlterRenameToExpected = 30352;
inline constexpr int32_t DDLRenameTableBlank = 30354;
inline constexpr int32_t DDLRenameTableToExpected = 30355;
// 30390 and 30395 close the group, and 30395 also names SchemaUniqueSaveColumnIDFailed.
inline constexpr int32_t DDLRollbackNotSupported = 30390;
inline constexpr int32_t DDLNoServices = 30395;

// QuandraSQLTables.cpp: the SQL table services.
inline constexpr int32_t SQLTablesAssignFieldNotProjected = 11591;
inline constexpr int32_t SQLTablesNotImplemented = 30036;
inline constexpr int32_t SQLTablesAssignNoValue = 30359;
// 30399 also names SchemaUniqueSaveColumnNameFailed.
inline constexpr int32_t SQLTablesNoTableServices = 30399;

// QuandraMemory.cpp: the memory manager.
inline constexpr int32_t MemoryFreeInvalidPointer = 30001;
// 30001, 30002 and 30005 are the pointer checks for free, realloc and size, while 30014 and 30015
// are the failed reallocation and allocation; 30015 has five names in all.
inline constexpr int32_t MemoryReallocInvalidPointer = 30002;
inline constexpr int32_t MemoryGetSizeInvalidPointer = 30005;
inline constexpr int32_t MemoryReallocFailed = 30014;
inline constexpr int32_t MemoryAllocFailed = 30015;
// 30137, 30138 and 30286 lie apart from the group's other numbers.
inline constexpr int32_t MemoryFreeOverrun = 30137;
inline constexpr int32_t MemoryFreeFailed = 30138;
inline constexpr int32_t MemoryAllocZeroSize = 30286;

// QuandraVariant.cpp: values.
inline constexpr int32_t VariantSaveWriteType = 10179;
// The save codes 10179 to 10182 and load codes 10183 to 10186 cover the type, flag, size and data,
// each load 4 above its save.
inline constexpr int32_t VariantSaveWriteFlag = 10180;
inline constexpr int32_t VariantSaveWriteSize = 10181;
inline constexpr int32_t VariantSaveWriteData = 10182;
inline constexpr int32_t VariantLoadReadType = 10183;
inline constexpr int32_t VariantLoadReadFlag = 10184;
inline constexpr int32_t VariantLoadReadSize = 10185;
inline constexpr int32_t VariantLoadReadData = 10186;
// 20056 is also the BLOB too-large code of the dataset, engine and cursor.
inline constexpr int32_t VariantGetDataBufferTooSmall = 20056;
inline constexpr int32_t VariantValueIsNull = 30016;
inline constexpr int32_t VariantSetAsVariantUnsupportedVariant = 30113;
inline constexpr int32_t VariantSetAsVariantUnsupportedType = 30114;
// 30123 to 30128 are the arithmetic codes, with no constant here using 30125.
inline constexpr int32_t VariantNegateNotNumeric = 30123;
inline constexpr int32_t VariantAddNotNumeric = 30124;
inline constexpr int32_t VariantMultiplyNotNumeric = 30126;
inline constexpr int32_t VariantDivideNotNumeric = 30127;
inline constexpr int32_t VariantDivisionError = 30128;

// QuandraConvert.cpp: conversion and comparison.
inline constexpr int32_t ConvertCompareIncompatible = 30044;
// 30044 to 30047 and 30051 and 30052 are the conversion codes. No constant uses 30048 or 30049,
// and 30050 is TypesValueSizeUnknownType.
inline constexpr int32_t ConvertCompareTextCollateFailed = 30045;
inline constexpr int32_t ConvertCompareWideTextCollateFailed = 30046;
inline constexpr int32_t ConvertCompareUnknownType = 30047;
inline constexpr int32_t ConvertValueNotConvertible = 30051;
inline constexpr int32_t ConvertTypesNotConvertible = 30052;
inline constexpr int32_t ConvertCompareNull = 30140;

// QuandraTypes.cpp: data types.
inline constexpr int32_t TypesValueSizeUnknownType = 30050;
// 30054 and 30289 lie far apart within this group.
inline constexpr int32_t TypesCopyValueFailed = 30054;
inline constexpr int32_t TypesDatasetTypeUnknown = 30289;

// QuandraDateFormat.cpp: date formats.
inline constexpr int32_t DateFormatAmPmExpected = 30129;

// QuandraArrays.cpp: arrays.
inline constexpr int32_t ArraysGetBitOutOfRange = 10394;
// 10394 and 10395 sit between the page managers' checks 10392/10393 and 10396/10397.
inline constexpr int32_t ArraysSetBitOutOfRange = 10395;
// The bit save codes 10398 to 10400 and 10427 pair with the load codes 10401, 10402 and 10426.
inline constexpr int32_t ArraysSaveBitsWriteCount = 10398;
inline constexpr int32_t ArraysSaveBitsNoBuffer = 10399;
inline constexpr int32_t ArraysSaveBitsWriteBuffer = 10400;
inline constexpr int32_t ArraysLoadBitsBadCount = 10401;
inline constexpr int32_t ArraysLoadBitsReadBuffer = 10402;
inline constexpr int32_t ArraysLoadBitsBadSetCount = 10426;
inline constexpr int32_t ArraysSaveBitsWriteSetCount = 10427;
inline constexpr int32_t ArraysQuickSortFailed = 11329;

// QuandraStreams.cpp: streams.
inline constexpr int32_t StreamsCannotCreateFile = 10104;
// 10104 and 10105 follow BlobAppendSeekEnd (10102) and BlobOpenSeekStart (10103).
inline constexpr int32_t StreamsCannotOpenFile = 10105;
// 10146 to 10149 run: save read, save write, load read, load write.
inline constexpr int32_t StreamsSaveReadFailed = 10146;
inline constexpr int32_t StreamsSaveWriteFailed = 10147;
inline constexpr int32_t StreamsLoadReadFailed = 10148;
inline constexpr int32_t StreamsLoadWriteFailed = 10149;
// 10418 and 10419 cover save and load, and 10418 also names BlobOpenBlockSizeZero.
inline constexpr int32_t StreamsSaveBlockSizeZero = 10418;
inline constexpr int32_t StreamsLoadBlockSizeZero = 10419;

// (end of the SQL layer and the runtime)

}  // namespace QuandraErr
