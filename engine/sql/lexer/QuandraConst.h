// Constants the SQL layer shares: the blanks the scanner knows and the
// reserved-word table. A reserved word's id is its position in the table;
// statements and the expression parser dispatch on these ids.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Line ends and blanks.
inline constexpr std::string_view SQLLineFeed = "\n";
inline constexpr std::string_view SQLCarriageReturn = "\r";
inline constexpr std::string_view SQLCRLF = "\r\n";
inline constexpr std::string_view SQLTab = "\t";

// The reserved words in id order. X(word) for a word spelled like its name,
// XT(name, "text") where the text is no valid identifier. The order is not
// alphabetical everywhere and must never change: ids reach the parsers.
#define QUANDRA_RESERVED_WORDS(X, XT) \
  /*   0 */ X(ABSOLUTE) X(ACTION) X(ADD) X(ALL) X(ALLOCATE) \
  /*   5 */ X(ALTER) X(AND) X(ANY) X(ARE) X(AS) \
  /*  10 */ X(ASC) X(ASSERTION) X(AT) X(AUTHORIZATION) X(AVG) \
  /*  15 */ X(BEGIN) X(BETWEEN) X(BIT) X(BIT_LENGTH) X(BOTH) \
  /*  20 */ X(BY) X(CASCADE) X(CASCADED) X(CASE) X(CAST) \
  /*  25 */ X(CATALOG) X(CHAR) X(CHARACTER) X(CHAR_LENGTH) X(CHARACTER_LENGTH) \
  /*  30 */ X(CHECK) X(CLOSE) X(COALESCE) X(COLLATE) X(COLLATION) \
  /*  35 */ X(COLUMN) X(COMMIT) X(CONNECT) X(CONNECTION) X(CONSTRAINT) \
  /*  40 */ X(CONSTRAINTS) X(CONTINUE) X(CONVERT) X(CORRESPONDING) X(COUNT) \
  /*  45 */ X(CREATE) X(CROSS) X(CURRENT) X(CURRENT_DATE) X(CURRENT_TIME) \
  /*  50 */ X(CURRENT_TIMESTAMP) X(CURRENT_USER) X(CURSOR) X(DATE) X(DAY) \
  /*  55 */ X(DEALLOCATE) X(DEC) X(DECIMAL) X(DECLARE) X(DEFAULT) \
  /*  60 */ X(DEFERRABLE) X(DEFERRED) X(DELETE) X(DESC) X(DESCRIBE) \
  /*  65 */ X(DESCRIPTOR) X(DIAGNOSTICS) X(DISCONNECT) X(DISTINCT) X(DOMAIN) \
  /*  70 */ X(DOUBLE) X(DROP) X(ELSE) X(END) XT(END_EXEC, "END-EXEC") \
  /*  75 */ X(ESCAPE) X(EXCEPT) X(EXCEPTION) X(EXEC) X(EXECUTE) \
  /*  80 */ X(EXISTS) X(EXTERNAL) X(EXTRACT) X(FALSE) X(FETCH) \
  /*  85 */ X(FIRST) X(FLOAT) X(FOR) X(FOREIGN) X(FOUND) \
  /*  90 */ X(FROM) X(FULL) X(GET) X(GLOBAL) X(GO) \
  /*  95 */ X(GOTO) X(GRANT) X(GROUP) X(HEX) X(HAVING) \
  /* 100 */ X(HOUR) X(IDENTITY) X(IF) X(IMMEDIATE) X(IN) \
  /* 105 */ X(INDICATOR) X(INITIALLY) X(INNER) X(INPUT) X(INSENSITIVE) \
  /* 110 */ X(INSERT) X(INT) X(INTEGER) X(INTERSECT) X(INTERVAL) \
  /* 115 */ X(INTO) X(IS) X(ISNULL) X(ISOLATION) X(JOIN) \
  /* 120 */ X(KEY) X(LANGUAGE) X(LAST) X(LEADING) X(LEFT) \
  /* 125 */ X(LEVEL) X(LIKE) X(LOCAL) X(LOWER) X(MATCH) \
  /* 130 */ X(MAX) X(MEMORY) X(MIME64) X(MIN) X(MINUS) \
  /* 135 */ X(MINUTE) X(MODULE) X(MONTH) X(NAMES) X(NATIONAL) \
  /* 140 */ X(NATURAL) X(NCHAR) X(NEXT) X(NO) X(NOFLUSH) \
  /* 145 */ X(NOT) X(NULL) X(NULLIF) X(NUMERIC) X(OCTET_LENGTH) \
  /* 150 */ X(OF) X(ON) X(ONLY) X(OPEN) X(OPTION) \
  /* 155 */ X(OR) X(ORDER) X(OUTER) X(OUTPUT) X(OVERLAPS) \
  /* 160 */ X(PAD) X(PARTIAL) X(POSITION) X(PRECISION) X(PREPARE) \
  /* 165 */ X(PRESERVE) X(PRIMARY) X(PRIOR) X(PRIVILEGES) X(PROCEDURE) \
  /* 170 */ X(PUBLIC) X(READ) X(REAL) X(REFERENCES) X(RELATIVE) \
  /* 175 */ X(RESTRICT) X(REVOKE) X(RIGHT) X(ROLLBACK) X(ROWS) \
  /* 180 */ X(SCHEMA) X(SCROLL) X(SECOND) X(SECTION) X(SELECT) \
  /* 185 */ X(SESSION) X(SESSION_USER) X(SET) X(SIZE) X(SMALLINT) \
  /* 190 */ X(SOME) X(SPACE) X(SQL) X(SQLCODE) X(SQLERROR) \
  /* 195 */ X(SQLSTATE) X(START) X(SUBSTRING) X(SUM) X(SYSTEM_USER) \
  /* 200 */ X(TABLE) X(TEMPORARY) X(THEN) X(TIME) X(TIMESTAMP) \
  /* 205 */ X(TIMEZONE_HOUR) X(TIMEZONE_MINUTE) X(TO) X(TOP) X(TRAILING) \
  /* 210 */ X(TRANSACTION) X(TRANSLATE) X(TRANSLATION) X(TRIM) X(TRUE) \
  /* 215 */ X(UNION) X(UNIQUE) X(UNKNOWN) X(UPDATE) X(UPPER) \
  /* 220 */ X(USAGE) X(USER) X(USING) X(VALUE) X(VALUES) \
  /* 225 */ X(VARCHAR) X(VARYING) X(VIEW) X(WHEN) X(WHENEVER) \
  /* 230 */ X(WHERE) X(WITH) X(WORK) X(WRITE) X(YEAR) \
  /* 235 */ X(ZONE) X(PASSWORD) X(BLOBBLOCKSIZE) X(BLOBCOMPRESSIONMODE) X(BLOBCOMPRESSIONALGORITHM) \
  /* 240 */ X(LASTAUTOINC) X(MODIFY) X(NEW) X(INDEX) X(NOCASE) \
  /* 245 */ X(LTRIM) X(RTRIM) X(POS) X(LENGTH) X(SYSDATE) \
  /* 250 */ X(NOW) X(TOBLOB) X(TODATE) X(TOSTRING) X(AUTOINDEXES) \
  /* 255 */ X(NOAUTOINDEXES) X(INCREMENT) X(LASTVALUE) X(MAXVALUE) X(MINVALUE) \
  /* 260 */ X(CYCLED) X(NOMAXVALUE) X(NOMINVALUE) X(NOCYCLED) X(INITIALVALUE) \
  /* 265 */ X(RENAME) X(QUARTER) X(WEEKDAY) X(DAYOFWEEK) X(DAYNAME) \
  /* 270 */ X(MONTHNAME) X(MSECOND)

enum TQuandraReservedWordId : uint16_t {
#define QUANDRA_RW_ID(name) rw##name,
#define QUANDRA_RW_ID_T(name, text) rw##name,
  QUANDRA_RESERVED_WORDS(QUANDRA_RW_ID, QUANDRA_RW_ID_T)
#undef QUANDRA_RW_ID
#undef QUANDRA_RW_ID_T
  rwNone  // 272: not a reserved word
};

inline constexpr uint16_t kReservedWordCount = rwNone;
// As a token's id: the token is no reserved word.
inline constexpr uint16_t kNoReservedWord = rwNone;
// As the argument of IsReservedWord: any reserved word.
inline constexpr uint16_t kAnyReservedWord = rwNone;

inline constexpr std::array<std::string_view, kReservedWordCount> SQLReservedWords = {
#define QUANDRA_RW_TEXT(name) #name,
#define QUANDRA_RW_TEXT_T(name, text) text,
    QUANDRA_RESERVED_WORDS(QUANDRA_RW_TEXT, QUANDRA_RW_TEXT_T)
#undef QUANDRA_RW_TEXT
#undef QUANDRA_RW_TEXT_T
};

static_assert(kReservedWordCount == 272);
static_assert(SQLReservedWords[rwALTER] == "ALTER" && rwALTER == 5);
static_assert(SQLReservedWords[rwCOMMIT] == "COMMIT" && rwCOMMIT == 36);
static_assert(SQLReservedWords[rwCREATE] == "CREATE" && rwCREATE == 45);
static_assert(SQLReservedWords[rwDELETE] == "DELETE" && rwDELETE == 62);
static_assert(SQLReservedWords[rwDROP] == "DROP" && rwDROP == 71);
static_assert(SQLReservedWords[rwEND_EXEC] == "END-EXEC" && rwEND_EXEC == 74);
static_assert(SQLReservedWords[rwINSERT] == "INSERT" && rwINSERT == 110);
static_assert(SQLReservedWords[rwROLLBACK] == "ROLLBACK" && rwROLLBACK == 178);
static_assert(SQLReservedWords[rwSELECT] == "SELECT" && rwSELECT == 184);
static_assert(SQLReservedWords[rwSTART] == "START" && rwSTART == 196);
static_assert(SQLReservedWords[rwUPDATE] == "UPDATE" && rwUPDATE == 218);
static_assert(SQLReservedWords[rwRENAME] == "RENAME" && rwRENAME == 265);
static_assert(SQLReservedWords[rwMSECOND] == "MSECOND" && rwMSECOND == 271);

// The id of the reserved word spelled WORD in any letter case (ASCII case
// folding only: every reserved word is ASCII), or kNoReservedWord.
uint16_t FindReservedWord(std::string_view word);
// The text of reserved word id; an id outside the table raises
// classlib::ERangeError.
std::string_view ReservedWordText(uint16_t id);
