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

// schema/QuandraSchemaDefs.cpp
inline constexpr int32_t SchemaDefsSaveCountFailed = 10158;
inline constexpr int32_t SchemaDefsLoadBadCount = 10159;
inline constexpr int32_t SchemaDefSaveNameLengthFailed = 10164;
inline constexpr int32_t SchemaDefSaveNameFailed = 10165;
inline constexpr int32_t SchemaDefLoadBadNameLength = 10166;
inline constexpr int32_t SchemaDefLoadBadName = 10167;
inline constexpr int32_t SchemaDefSaveObjectIDFailed = 10168;
inline constexpr int32_t SchemaDefLoadBadObjectID = 10169;
inline constexpr int32_t SchemaFieldSaveDataTypeFailed = 10170;
inline constexpr int32_t SchemaFieldSaveFieldTypeFailed = 10171;
inline constexpr int32_t SchemaFieldSaveSizeFailed = 10172;
inline constexpr int32_t SchemaDefSetNameTooLong = 10173;
inline constexpr int32_t SchemaIndexColumnBadName = 10174;
inline constexpr int32_t SchemaFieldSaveCompressionAlgorithmFailed = 10175;
inline constexpr int32_t SchemaFieldSaveCompressionModeFailed = 10176;
inline constexpr int32_t SchemaFieldSaveBlobBlockSizeFailed = 10177;
inline constexpr int32_t SchemaFieldSaveSequenceIDFailed = 10178;
inline constexpr int32_t SchemaFieldLoadBadDataType = 10187;
inline constexpr int32_t SchemaFieldLoadBadFieldType = 10188;
inline constexpr int32_t SchemaFieldLoadBadSize = 10189;
inline constexpr int32_t SchemaConstraintNameTooLong = 10190;
inline constexpr int32_t SchemaConstraintColumnNameTooLong = 10191;
inline constexpr int32_t SchemaFieldLoadBadCompressionAlgorithm = 10192;
inline constexpr int32_t SchemaFieldLoadBadCompressionMode = 10193;
inline constexpr int32_t SchemaFieldLoadBadBlobBlockSize = 10194;
inline constexpr int32_t SchemaFieldLoadBadSequenceID = 10195;
inline constexpr int32_t SchemaIndexColumnNameEmpty = 10196;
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
inline constexpr int32_t SchemaConstraintsSaveKindFailed = 10219;
inline constexpr int32_t SchemaConstraintsLoadBadKind = 10220;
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
inline constexpr int32_t SchemaFieldSetTypeBadSize = 10239;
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
inline constexpr int32_t SchemaFindIndexDirectionsCountDiffers = 10276;
inline constexpr int32_t SchemaFindIndexCaseSettingsCountDiffers = 10277;
inline constexpr int32_t SchemaIndexDefsSaveCountFailed = 10343;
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
inline constexpr int32_t SchemaDefsAssignDuplicateName = 10424;
inline constexpr int32_t SchemaDefsWrongClass = 10681;
inline constexpr int32_t SchemaFieldDefsLayoutTooLarge = 10682;
inline constexpr int32_t SchemaDefsDeleteBadItemNo = 10683;
inline constexpr int32_t SchemaDefsInsertBadItemNo = 10684;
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
inline constexpr int32_t SchemaFKActionSavePartnerNameLengthFailed = 11436;
inline constexpr int32_t SchemaFKActionSavePartnerNameFailed = 11437;
inline constexpr int32_t SchemaFKActionSavePartnerIDFailed = 11438;
inline constexpr int32_t SchemaFKActionLoadBadPartnerNameLength = 11439;
inline constexpr int32_t SchemaFKActionLoadBadPartnerName = 11440;
inline constexpr int32_t SchemaFKActionLoadBadPartnerID = 11441;
inline constexpr int32_t SchemaFieldSetTypeUnsupported = 30007;
inline constexpr int32_t SchemaSeqNextValueOverflow = 30009;
inline constexpr int32_t SchemaConstraintsAssignUnknownKind = 30035;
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
inline constexpr int32_t SchemaUniqueSaveTableIDFailed = 30313;
inline constexpr int32_t SchemaUniqueSavePartnerIDFailed = 30314;
inline constexpr int32_t SchemaUniqueSaveTableNameCountFailed = 30315;
inline constexpr int32_t SchemaConstraintsLoadUnknownKind = 30316;
inline constexpr int32_t SchemaUniqueSaveTableNameFailed = 30316;
inline constexpr int32_t SchemaUniqueLoadBadTargetID = 30317;
inline constexpr int32_t SchemaUniqueSavePartnerNameCountFailed = 30317;
inline constexpr int32_t SchemaUniqueSavePartnerNameFailed = 30318;
inline constexpr int32_t SchemaUniqueSaveTargetIDFailed = 30318;
inline constexpr int32_t SchemaDefsAddNotOverridden = 30339;
inline constexpr int32_t SchemaUniqueSaveColumnCountFailed = 30394;
inline constexpr int32_t SchemaUniqueSaveColumnIDFailed = 30395;
inline constexpr int32_t SchemaUniqueLoadBadTargetNameCount = 30396;
inline constexpr int32_t SchemaUniqueSaveColumnNameCountFailed = 30397;
inline constexpr int32_t SchemaUniqueLoadBadTargetName = 30398;
inline constexpr int32_t SchemaUniqueSaveColumnNameFailed = 30399;
inline constexpr int32_t SchemaUniqueSaveTargetNameCountFailed = 30400;
inline constexpr int32_t SchemaUniqueSaveTargetNameFailed = 30401;

// schema/QuandraSchemaDefs.h
inline constexpr int32_t SchemaDefsGetItemBadItemNo = 10340;

// schema/QuandraScanConditions.cpp
inline constexpr int32_t ScanCondAddInvalid = 10388;
inline constexpr int32_t ScanCondDeleteBadItemNo = 10413;
inline constexpr int32_t ScanCondDeleteNoItem = 10414;
inline constexpr int32_t ScanCondRestoreNoExpression = 20060;
inline constexpr int32_t ScanCondRestoreNoComparison = 20061;
inline constexpr int32_t ScanCondRestoreNoKeyBuffer = 20062;

// QuandraBaseEngine.cpp
inline constexpr int32_t EngineWriteFieldValueBadFieldNo = 10004;
inline constexpr int32_t EngineInitRecordNoFieldManager = 10009;
inline constexpr int32_t EngineIsRecordValidNoRecordManager = 10009;
inline constexpr int32_t EngineNewObjectIDNoDatabase = 10009;
inline constexpr int32_t EngineMoveCursorNoRecordManager = 10015;
inline constexpr int32_t EngineMoveCursorNoRecordBuffer = 10016;
inline constexpr int32_t EngineBlobNoRecordBuffer = 10017;
inline constexpr int32_t EngineEmptyTableOpen = 10072;
inline constexpr int32_t EngineBlobBadFieldNo = 10110;
inline constexpr int32_t EngineBlobBlockMissing = 10112;
inline constexpr int32_t EngineCloseBLOBReadShort = 10117;
inline constexpr int32_t EngineFreeBLOBBadHandle = 10118;
inline constexpr int32_t EngineRecordSizeNoFields = 10131;
inline constexpr int32_t EngineRenameTableOpen = 10150;
inline constexpr int32_t EngineLoadFromStreamTableOpen = 10152;
inline constexpr int32_t EngineSaveToStreamTableOpen = 10153;
inline constexpr int32_t EngineMoveCursorNoIndexManager = 10380;
inline constexpr int32_t EngineBlobBlockSizeZero = 10420;
inline constexpr int32_t EngineSetFieldDefsBlobBlockSizeZero = 10421;
inline constexpr int32_t EngineDeleteAllRecordsNoRecordManager = 11312;
inline constexpr int32_t EngineIndexNameForFieldsIDNotFound = 11384;
inline constexpr int32_t EngineStreamNotSupported = 11392;
inline constexpr int32_t EngineUpdateAllRecordsFieldNotFound = 11447;
inline constexpr int32_t EngineUpdateAllRecordsValueCount = 11448;
inline constexpr int32_t EngineUpdateAllRecordsCannotLoad = 11449;
inline constexpr int32_t EngineUpdateAllRecordsNoRecordManager = 11450;
inline constexpr int32_t EngineDeleteAllRecordsCannotLoad = 11466;
inline constexpr int32_t EngineRenameFieldInForeignKey = 11488;
inline constexpr int32_t EngineRenameFieldInIndex = 11489;
inline constexpr int32_t EngineWriteFieldValueBlob = 11589;
inline constexpr int32_t EngineRemoveCursorNoSession = 11631;
inline constexpr int32_t EngineIndexNotFound = 20018;
inline constexpr int32_t EngineBlobValueTooLarge = 20056;
inline constexpr int32_t EngineRenameFieldNotFound = 30343;
inline constexpr int32_t EngineRenameFieldNameTaken = 30344;

// QuandraTableStream.cpp
inline constexpr int32_t TableStreamRowsNotOpen = 10001;
inline constexpr int32_t TableStreamRowsNotWritable = 10004;
inline constexpr int32_t TableStreamRowsNotBlobField = 10110;
inline constexpr int32_t TableStreamNoFields = 10131;
inline constexpr int32_t TableStreamSaveSeekFailed = 10155;
inline constexpr int32_t TableStreamSaveFileCannotCreate = 10156;
inline constexpr int32_t TableStreamWriteHeaderFailed = 10156;
inline constexpr int32_t TableStreamBadTableNameLength = 10157;
inline constexpr int32_t TableStreamWriteTableNameFailed = 10157;
inline constexpr int32_t TableStreamBadHeader = 10160;
inline constexpr int32_t TableStreamLoadSeekFailed = 10160;
inline constexpr int32_t TableStreamBadSignature = 10161;
inline constexpr int32_t TableStreamSetVersionsInvalid = 10162;
inline constexpr int32_t TableStreamVersionTooNew = 10162;
inline constexpr int32_t TableStreamBadTableName = 10163;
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
inline constexpr int32_t TableStreamWriteSequenceCountFailed = 10205;
inline constexpr int32_t TableStreamBadSequenceCount = 10218;
inline constexpr int32_t TableStreamColumnSequenceMissing = 10218;
inline constexpr int32_t TableStreamWriteObjectIDFailed = 10416;
inline constexpr int32_t TableStreamBadObjectIDValue = 10417;
inline constexpr int32_t TableStreamWritePackedBodyFailed = 10428;
inline constexpr int32_t TableStreamBadPackedBody = 10429;
inline constexpr int32_t TableStreamSaveBadAlgorithm = 10430;
inline constexpr int32_t TableStreamBadBodySize = 10431;
inline constexpr int32_t TableStreamCompressFailed = 10433;
inline constexpr int32_t TableStreamDecompressFailed = 10434;
inline constexpr int32_t TableStreamDecompressSizeMismatch = 10435;
inline constexpr int32_t TableStreamVersionBefore10001 = 10443;
inline constexpr int32_t TableStreamBadRecordCapacity = 10449;
inline constexpr int32_t TableStreamRecordSizeOverLimit = 10449;
inline constexpr int32_t TableStreamVersionBefore101 = 10454;
inline constexpr int32_t TableStreamVersionBelowLowest = 10455;

// QuandraMemoryTableStream.cpp
inline constexpr int32_t MemStreamSaveNoFields = 10131;
inline constexpr int32_t MemStreamLoadTableOpen = 10152;
inline constexpr int32_t MemStreamSaveTableOpen = 10153;
inline constexpr int32_t MemStreamLoadNameTaken = 10423;
inline constexpr int32_t MemStreamLoadNoCursor = 11607;

// QuandraCursors.cpp
inline constexpr int32_t CursorGetFieldDataBadFieldNo = 10005;
inline constexpr int32_t CursorSetFieldDataBadFieldNo = 10006;
inline constexpr int32_t CursorGetFieldValueBadTableNo = 10317;
inline constexpr int32_t CursorGetFieldValueNoRecordBuffer = 10317;
inline constexpr int32_t CursorReadBlobNoStream = 10317;
inline constexpr int32_t CursorReadBlobNotProjected = 10317;
inline constexpr int32_t CursorSetFieldValueBadTableNo = 10318;
inline constexpr int32_t CursorSetFieldValueNoRecordBuffer = 10318;
inline constexpr int32_t CursorGetFieldValueBadProjectedNo = 10737;
inline constexpr int32_t CursorSetFieldValueBadProjectedNo = 10738;
inline constexpr int32_t CursorSessionCreateDatabaseNotSupported = 10888;
inline constexpr int32_t CursorSessionDatabaseOperationNotSupported = 10889;
inline constexpr int32_t CursorSessionNamedDatabaseOperationNotSupported = 10890;
inline constexpr int32_t CursorRecordOperationNotSupported = 11393;
inline constexpr int32_t CursorIndexOperationNotSupported = 11394;
inline constexpr int32_t CursorSetFieldValueBlobByTableNo = 11589;
inline constexpr int32_t CursorSetFieldValueBlobByProjectedNo = 11591;
inline constexpr int32_t CursorReadBlobTooLarge = 20056;
inline constexpr int32_t CursorRenameFieldNotFound = 30345;
inline constexpr int32_t CursorRenameFieldNameTaken = 30346;

// QuandraTableSearch.cpp
inline constexpr int32_t SearchSequentialScanNoRecords = 10015;
inline constexpr int32_t SearchRunScanBadMainCondition = 10382;
inline constexpr int32_t SearchStartRecordNotInIndex = 10386;
inline constexpr int32_t SearchStartRecordNotFound = 10387;
inline constexpr int32_t SearchMatchNotInIndex = 10432;
inline constexpr int32_t SearchDuplicateMatch = 11328;
inline constexpr int32_t SearchMatchNotInIndexBitmap = 11331;
inline constexpr int32_t SearchLocateNoExpression = 11375;

// QuandraFieldManager.cpp
inline constexpr int32_t FieldMgrNextValueNoSequence = 30010;
inline constexpr int32_t FieldMgrLastValueNoSequence = 30011;
inline constexpr int32_t FieldMgrLastValueNoneYet = 30012;
inline constexpr int32_t FieldMgrGetSequenceNotFound = 30013;

// QuandraRecordBitmap.cpp
inline constexpr int32_t BitmapNoTable = 10425;
inline constexpr int32_t BitmapItemAtBadItemNo = 11326;
inline constexpr int32_t BitmapRemoveMissing = 11327;
inline constexpr int32_t BitmapAddDuplicate = 11328;
inline constexpr int32_t BitmapInsertAfterMissing = 11332;

// QuandraRecordBuffer.cpp
inline constexpr int32_t RecBufGetFieldDataBadFieldNo = 10000;
inline constexpr int32_t RecBufNoFieldDefs = 10001;
inline constexpr int32_t RecBufNoBuffer = 10003;
inline constexpr int32_t RecBufSetFieldDataBadFieldNo = 10004;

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
