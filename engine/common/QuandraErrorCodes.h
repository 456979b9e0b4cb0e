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

// QuandraBlobBlocks.cpp
inline constexpr int32_t BlobNewBlockTooLarge = 30015;

// QuandraBlobStream.cpp
inline constexpr int32_t BlobOpenRawPositionMismatch = 10079;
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
inline constexpr int32_t BlobOpenBlockSizeZero = 10418;

// QuandraConstraints.cpp
inline constexpr int32_t ConstraintResolveFKFieldMissing = 11419;
inline constexpr int32_t ConstraintFKViolated = 11420;
inline constexpr int32_t ConstraintFKInvalidMatchType = 11421;
inline constexpr int32_t ConstraintFKColumnMissing = 11422;
inline constexpr int32_t ConstraintValidateFKNoPrimaryKey = 11442;
inline constexpr int32_t ConstraintValidateFKColumnCount = 11443;
inline constexpr int32_t ConstraintValidateFKFieldMissing = 11444;
inline constexpr int32_t ConstraintValidateFKPrimaryFieldMissing = 11445;
inline constexpr int32_t ConstraintValidateFKTypeMismatch = 11446;
inline constexpr int32_t ConstraintNotFound = 11482;
inline constexpr int32_t ConstraintFKTempNameEmpty = 11585;
inline constexpr int32_t ConstraintCheckNotNullFieldMissing = 30024;
inline constexpr int32_t ConstraintCheckNotNullViolated = 30026;
inline constexpr int32_t ConstraintResolveColumnFieldMissing = 30027;
inline constexpr int32_t ConstraintCheckRangeFieldMissing = 30028;
inline constexpr int32_t ConstraintCheckBelowMinimum = 30029;
inline constexpr int32_t ConstraintCheckAboveMaximum = 30030;
inline constexpr int32_t ConstraintNameUnnamedKindUnsupported = 30038;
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
inline constexpr int32_t DatabaseMemoryCreateTableNoCursor = 10523;
inline constexpr int32_t DatabaseNextObjectIDOverflow = 30009;

// QuandraLocalBlobStream.cpp
inline constexpr int32_t BlobLocalWriteReadOnly = 10115;
inline constexpr int32_t BlobLocalSetSizeReadOnly = 10116;

// QuandraMemoryTable.cpp
inline constexpr int32_t MemTableCountNoRecordManager = 10009;
inline constexpr int32_t MemTableInsertRecordNoRecordManager = 10010;
inline constexpr int32_t MemTableDeleteRecordNoRecordManager = 10013;
inline constexpr int32_t MemTableUpdateRecordNoRecordManager = 10014;
inline constexpr int32_t MemTableUpdateRecordNoBuffer = 10017;
inline constexpr int32_t MemTableInsertRecordNoBuffer = 10018;
inline constexpr int32_t MemTableCreateTableNoFieldDefs = 10025;
inline constexpr int32_t MemTableGetRowNumberNoRecordManager = 10033;
inline constexpr int32_t MemTableSetRowNumberNoRecordManager = 10074;
inline constexpr int32_t MemTableSetLastAutoIncBadField = 10575;
inline constexpr int32_t MemTableDeleteAllRecordsCountMismatch = 11311;
inline constexpr int32_t MemTableDeleteAllRecordsNoRecordManager = 11312;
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
inline constexpr int32_t RecMgrInsertSlotLimit = 30015;
inline constexpr int32_t RecMgrResizeTooLarge = 30015;

// QuandraReferentialActions.cpp
inline constexpr int32_t RefPlanUpdateReferenced = 11454;
inline constexpr int32_t RefPlanDeleteReferenced = 11455;
inline constexpr int32_t RefPlanInvalidAction = 11456;
inline constexpr int32_t RefActionsDoNotSettle = 11459;

// QuandraTableReferences.cpp
inline constexpr int32_t RefAddForeignKeyNoConstraintManager = 10009;
inline constexpr int32_t RefRowExistsNoReferencedTable = 11423;
inline constexpr int32_t RefRowExistsNoPrimaryKey = 11424;
inline constexpr int32_t RefRowExistsPrimaryColumns = 11425;
inline constexpr int32_t RefFKReferencedTableMissing = 11435;
inline constexpr int32_t RefPlannerTableMissing = 11435;
inline constexpr int32_t RefWriteCascadedRowFailed = 11449;
inline constexpr int32_t RefApplyActionFieldMissing = 11458;
inline constexpr int32_t RefCascadeParentNoPrimaryKey = 11460;
inline constexpr int32_t RefCascadeParentFieldMissing = 11461;
inline constexpr int32_t RefApplyActionInvalid = 11462;
inline constexpr int32_t RefReadRowFailed = 11466;
inline constexpr int32_t TableDataDeleteTableReferenced = 11481;
inline constexpr int32_t RefDropReferencedPrimary = 11483;
inline constexpr int32_t RefAddForeignKeyViolated = 11586;
inline constexpr int32_t RefAddForeignKeyColumnMissing = 11587;
inline constexpr int32_t RefAddForeignKeyNameTaken = 11588;
inline constexpr int32_t TableDataDeleteTableInUse = 20017;

// QuandraTemporaryEngine.cpp
inline constexpr int32_t TempEngineCreateBadRecordSize = 10124;
inline constexpr int32_t TempEngineLoadBadRecordSize = 10124;
inline constexpr int32_t TempEngineFlushWriteFailed = 10125;
inline constexpr int32_t TempEngineFlushTooManyWaiting = 10126;
inline constexpr int32_t TempEngineReadRowFailed = 10127;
inline constexpr int32_t TempEngineFlushNoFile = 10128;
inline constexpr int32_t TempEngineFlushSeekFailed = 10128;
inline constexpr int32_t TempEngineReadRowNoFile = 10129;
inline constexpr int32_t TempEngineReadRowSeekFailed = 10129;
inline constexpr int32_t TempEngineReadRowFileReadFailed = 10130;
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
inline constexpr int32_t TempEngineWriteFileSize = 11226;
inline constexpr int32_t TempEngineLoadBadFileSize = 11227;

// QuandraTemporaryTable.cpp
inline constexpr int32_t TempTableBlobBadFieldNumber = 10110;
inline constexpr int32_t TempTableSaveNoFieldManager = 10131;
inline constexpr int32_t TempTableCreateNoFields = 10132;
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
inline constexpr int32_t DatabaseTemporaryCreateTableNoCursor = 10523;
inline constexpr int32_t TempTableSaveBlobSize = 11194;
inline constexpr int32_t TempTableLoadBadBlobSize = 11195;
inline constexpr int32_t TempTableLoadRecordSizeMismatch = 11217;
inline constexpr int32_t TempTableLoadRecordTooLarge = 11217;
inline constexpr int32_t TempTableDeleteAllRecordsUnsupported = 11301;
inline constexpr int32_t TempTableLoadBlobBlockSizeZero = 11333;
inline constexpr int32_t TempTableCreateForeignKeys = 11426;

// QuandraTransactions.cpp
inline constexpr int32_t TransStartNoDatabase = 10813;
inline constexpr int32_t TransCloseNotFinished = 10819;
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
inline constexpr int32_t DefConvIndexNoName = 20048;
inline constexpr int32_t DefConvIndexNoFields = 20049;
inline constexpr int32_t DefConvIndexFieldNotFound = 20050;
inline constexpr int32_t DefConvCheckFieldMissing = 30031;
inline constexpr int32_t DefConvNotNullFieldMissing = 30032;
inline constexpr int32_t DefConvConstraintKindUnsupported = 30039;
inline constexpr int32_t DefConvAdvFieldDeleteNotFound = 30349;

// QuandraLocalCursor.cpp
inline constexpr int32_t LocalCursorNoLocalSession = 10001;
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
inline constexpr int32_t LocalCursorEmptyTableNotFound = 10073;
inline constexpr int32_t LocalCursorBlobBadFieldNumber = 10110;
inline constexpr int32_t LocalCursorBlobNoTable = 10113;
inline constexpr int32_t LocalCursorOpenBlobNilStream = 10114;
inline constexpr int32_t LocalCursorOpenBlobAlreadyWriting = 10115;
inline constexpr int32_t LocalCursorCloseBlobBadFieldNumber = 10118;
inline constexpr int32_t LocalCursorCloseStreamsNilColumnStream = 10120;
inline constexpr int32_t LocalCursorCloseStreamsNilStream = 10121;
inline constexpr int32_t LocalCursorRenameTableNotFound = 10151;
inline constexpr int32_t LocalCursorLoadTableMissing = 10154;
inline constexpr int32_t LocalCursorSaveTableNotFound = 10154;
inline constexpr int32_t LocalCursorSetProjectionListsDiffer = 10321;
inline constexpr int32_t LocalCursorSetProjectionNoFields = 10322;
inline constexpr int32_t LocalCursorSetProjectionFieldNotFound = 10323;
inline constexpr int32_t LocalCursorCreateTableNoTable = 10523;
inline constexpr int32_t LocalCursorPrivateTableNotTemporary = 10523;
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
inline constexpr int32_t LocalCursorDeleteIndexNotFound = 20021;
inline constexpr int32_t LocalCursorAddIndexExists = 20022;
inline constexpr int32_t LocalCursorAddIndexNoTable = 20023;
inline constexpr int32_t LocalCursorDeleteIndexNoTable = 20024;
inline constexpr int32_t LocalCursorDeleteAllIndexesNoTable = 20025;

// QuandraLocalSession.cpp
inline constexpr int32_t LocalSessionStartTransactionNoDatabase = 10813;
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
inline constexpr int32_t QuerySubqueryNoColumns = 10853;
inline constexpr int32_t QueryExecuteNoSQL = 20034;
inline constexpr int32_t QueryPrepareWhileOpen = 30141;
inline constexpr int32_t QueryPrepareNoSQL = 30142;

// QuandraSQLDDLServices.cpp
inline constexpr int32_t DDLSvcCreateTableExists = 30247;
inline constexpr int32_t DDLSvcCreateTableFailed = 30248;
inline constexpr int32_t DDLSvcDropTableFailed = 30250;
inline constexpr int32_t DDLSvcChangeColumnNotFound = 30259;
inline constexpr int32_t DDLSvcAlterTableFailed = 30265;
inline constexpr int32_t DDLSvcRestructureFailed = 30347;
inline constexpr int32_t DDLSvcAddColumnExists = 30351;
inline constexpr int32_t DDLSvcAlterTableMissing = 30391;
inline constexpr int32_t DDLSvcCreateIndexTableMissing = 30392;
inline constexpr int32_t DDLSvcDropIndexTableMissing = 30393;
inline constexpr int32_t DDLSvcAddPrimaryKeyExists = 30394;

// QuandraSQLTableServices.cpp
inline constexpr int32_t TableSvcCannotOpenDatabase = 11245;

// QuandraTable.cpp
inline constexpr int32_t TableImportNoCursor = 10259;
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

// (end of the SQL layer and the runtime)

}  // namespace QuandraErr
