// The statements that define tables and indexes (CREATE, DROP, ALTER and
// RENAME TABLE, CREATE and DROP INDEX) and the transaction statements. They
// parse into plain descriptions; the dataset layer, which owns the table
// component, carries them out through TQuandraSQLDDLServices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/QuandraMessages.h"
#include "engine/common/QuandraTypes.h"
#include "engine/common/QuandraVariant.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/sql/tables/QuandraSQLTables.h"

// One column as written. Each item has a "given" flag, so that ALTER changes
// only what the statement names.
struct TSQLFieldDef {
  std::string Name;
  TQuandraFieldType FieldType = TQuandraFieldType::Unknown;
  bool FieldTypeGiven = false;
  int32_t Size = 0;
  bool SizeGiven = false;
  bool Required = false;
  bool RequiredGiven = false;
  int64_t Increment = 1;
  bool IncrementGiven = false;
  int64_t InitialValue = 0;
  bool InitialValueGiven = false;
  int64_t MinSequenceValue = 0;
  bool MinSequenceValueGiven = false;
  int64_t MaxSequenceValue = INT64_MAX;
  bool MaxSequenceValueGiven = false;
  bool Cycled = false;
  bool CycledGiven = false;
  int32_t BlobBlockSize = 0;
  bool BlobBlockSizeGiven = false;
  uint8_t BlobCompressionMode = 0;
  bool BlobCompressionModeGiven = false;
  uint8_t BlobCompressionAlgorithm = 0;
  bool BlobCompressionAlgorithmGiven = false;
  TQuandraVariant DefaultValue;
  bool DefaultValueGiven = false;
  // Value limits outside an auto-increment column's sequence options; NULL
  // for NOMINVALUE / NOMAXVALUE.
  TQuandraVariant MinValue;
  bool MinValueGiven = false;
  TQuandraVariant MaxValue;
  bool MaxValueGiven = false;
  bool PrimaryKey = false;
  bool Unique = false;
};

class TSQLFieldDefs {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TSQLFieldDef& Items(int32_t index) const { return *items_.at(static_cast<size_t>(index)); }
  TSQLFieldDef& Add() { return *items_.emplace_back(std::make_unique<TSQLFieldDef>()); }

 private:
  std::vector<std::unique_ptr<TSQLFieldDef>> items_;
};

// A column of an index or primary key with its marks.
struct TSQLIndexField {
  std::string Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// A FOREIGN KEY clause; the codes are those of the table component's
// foreign-key definitions.
struct TSQLForeignKeyDef {
  std::string Name;
  uint8_t MatchType = 0;     // 0 none given, 1 FULL, 2 PARTIAL
  uint8_t DeleteAction = 0;  // 0 none given, 1 CASCADE, 2 SET NULL, 3 SET DEFAULT, 4 NO ACTION
  uint8_t UpdateAction = 0;
  std::string ReferenceTableName;
  std::string Columns;  // ";"-separated
};

// What a table statement names besides its action: the table, its columns
// and its constraints.
struct TSQLTableDefinition {
  std::string TableName;
  bool Memory = false;  // MEMORY written before the name
  TSQLFieldDefs Fields;
  std::vector<TSQLIndexField> PrimaryKey;
  std::string PrimaryKeyName;
  std::vector<std::string> UniqueColumns;
  std::vector<TSQLForeignKeyDef> ForeignKeys;
};

enum class TSQLAlterAction : uint8_t {
  AddColumns = 0,
  DropColumns = 1,
  ChangeColumns = 2,
  RenameColumn = 3,
  RenameTable = 4,
  DropConstraint = 5,
  AddPrimaryKey = 6,
  AddForeignKey = 7,
};

struct TSQLAlterDefinition {
  TSQLAlterAction Action = TSQLAlterAction::AddColumns;
  std::vector<std::string> DropColumns;
  std::string OldColumnName;
  std::string NewColumnName;
  std::string NewTableName;
  std::string ConstraintName;
  bool ConstraintCascade = false;
};

struct TSQLIndexDefinition {
  std::string IndexName;
  std::string TableName;
  bool Memory = false;
  bool Unique = false;
  bool IfNotExists = false;  // CREATE INDEX
  bool IfExists = false;     // DROP INDEX
  std::vector<TSQLIndexField> Fields;
};

// Carries out table and index definitions on stored tables. The dataset
// layer implements it over its table component and registers it at engine
// start. Each operation raises on failure and leaves the table as it was.
class TQuandraSQLDDLServices {
 public:
  virtual ~TQuandraSQLDDLServices() = default;
  // The context says where (database, session); MEMORY written or an
  // in-memory context puts the table in memory.
  virtual void CreateTable(const TQuandraSQLTableContext& context, const TSQLTableDefinition& table) = 0;
  // A missing table is no error.
  virtual void DropTable(const TQuandraSQLTableContext& context, const TSQLTableDefinition& table, bool cascade) = 0;
  virtual void AlterTable(const TQuandraSQLTableContext& context, const TSQLTableDefinition& table,
                          const TSQLAlterDefinition& alter) = 0;
  virtual void CreateIndex(const TQuandraSQLTableContext& context, const TSQLIndexDefinition& index) = 0;
  virtual void DropIndex(const TQuandraSQLTableContext& context, const TSQLIndexDefinition& index) = 0;
};

// Null until the dataset layer registers its services (the statements then
// raise).
void SetQuandraSQLDDLServices(TQuandraSQLDDLServices* services);

// ---------------------------------------------------------------------------
// Statements

// The parser shared by the table statements: table name, column definitions
// and the PRIMARY KEY, UNIQUE and FOREIGN KEY constraints.
class TQuandraDDLTableManipulation : public TQuandraSQLCommand {
 public:
  using TQuandraSQLCommand::TQuandraSQLCommand;

  TSQLTableDefinition Definition;

 protected:
  TQuandraSQLTableContext TableContext() const;
  TQuandraSQLDDLServices& Services() const;
  // Reads [MEMORY] name from the current token and moves past it.
  void ParseTableName(int32_t nameCode, int32_t memoryNameCode);
  // "(" current; column definitions and table constraints up to ")", which
  // stays current.
  void ParseColumnList();
  void ParseColumn();
  // PRIMARY current; leaves the token after ")" current.
  void ParsePrimaryKeyConstraint();
  // FOREIGN current; leaves the token after the key current.
  void ParseForeignKeyConstraint();
  // Raises 30246 when a token is current.
  void CheckTrailing();

 private:
  void ParseAutoIncOptions(TSQLFieldDef& field);
  void ParseColumnOptions(TSQLFieldDef& field);
  // An optional sign and an integer from the next token.
  int64_t ParseSignedInteger(int32_t endCode, int32_t notIntegerCode, int32_t rangeCode);
  // A value expression from the token after the current one, evaluated and
  // converted to the column's base type; the lexer stays after it.
  void ParseColumnValue(const TSQLFieldDef& field, TQuandraVariant& value);
  // Marks after a primary-key column, up to "," or ")".
  void ParseKeyMarks(TSQLIndexField& field, int32_t code);
};

class TQuandraDDLCreateTable : public TQuandraDDLTableManipulation {
 public:
  using TQuandraDDLTableManipulation::TQuandraDDLTableManipulation;
  void Parse() override;
  void Execute(bool openResult, bool& readOnly, bool requestLive) override;
};

class TQuandraDDLDropTable : public TQuandraDDLTableManipulation {
 public:
  using TQuandraDDLTableManipulation::TQuandraDDLTableManipulation;
  void Parse() override;
  void Execute(bool openResult, bool& readOnly, bool requestLive) override;

  bool Cascade = false;
};

class TQuandraDDLAlterTable : public TQuandraDDLTableManipulation {
 public:
  using TQuandraDDLTableManipulation::TQuandraDDLTableManipulation;
  void Parse() override;
  void Execute(bool openResult, bool& readOnly, bool requestLive) override;

  TSQLAlterDefinition Alter;
};

// RENAME [TABLE] old TO new; the processor leaves the old name current.
class TQuandraDDLRenameTable : public TQuandraDDLAlterTable {
 public:
  using TQuandraDDLAlterTable::TQuandraDDLAlterTable;
  void Parse() override;
};

class TQuandraDDLCreateIndex : public TQuandraDDLTableManipulation {
 public:
  using TQuandraDDLTableManipulation::TQuandraDDLTableManipulation;
  void Parse() override;
  void Execute(bool openResult, bool& readOnly, bool requestLive) override;

  TSQLIndexDefinition Index;
};

class TQuandraDDLDropIndex : public TQuandraDDLTableManipulation {
 public:
  using TQuandraDDLTableManipulation::TQuandraDDLTableManipulation;
  void Parse() override;
  void Execute(bool openResult, bool& readOnly, bool requestLive) override;

  TSQLIndexDefinition Index;
};

// START TRANSACTION and COMMIT [NOFLUSH] are accepted and do nothing.
class TQuandraStartTransaction : public TQuandraSQLCommand {
 public:
  using TQuandraSQLCommand::TQuandraSQLCommand;
  void Parse() override;
  void Execute(bool, bool&, bool) override {}
};

class TQuandraCommit : public TQuandraSQLCommand {
 public:
  using TQuandraSQLCommand::TQuandraSQLCommand;
  void Parse() override;
  void Execute(bool, bool&, bool) override {}

  bool Flush = true;
};

// There is nothing to undo with: ROLLBACK says so instead of pretending.
class TQuandraRollback : public TQuandraSQLCommand {
 public:
  using TQuandraSQLCommand::TQuandraSQLCommand;
  void Parse() override;
  void Execute(bool openResult, bool& readOnly, bool requestLive) override;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SDDLTokenExpected{"SDDLTokenExpected",
                                                   "Token '%s' expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLTableNameExpected{"SDDLTableNameExpected",
                                                       "Table name expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLFieldNameExpected{"SDDLFieldNameExpected",
                                                       "Field name expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLFieldTypeExpected{"SDDLFieldTypeExpected",
                                                       "Field type expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLUnknownFieldType{"SDDLUnknownFieldType",
                                                      "Unknown field type '%s' at line %d, column %d"};
inline constexpr TQuandraMessage SDDLLeftParenthesisExpected{
    "SDDLLeftParenthesisExpected", "'(' symbol expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLDecimalExpected{"SDDLDecimalExpected",
                                                     "Decimal constant expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLRightParenthesisOrCommaExpected{
    "SDDLRightParenthesisOrCommaExpected", "')' or ',' symbol expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLNullExpected{"SDDLNullExpected",
                                                  "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLIntegerExpected{"SDDLIntegerExpected",
                                                     "Integer expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLUnsupportedAutoIncType{
    "SDDLUnsupportedAutoIncType", "Unsupported Autoinc DataType (%s) found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLDefaultTwice{"SDDLDefaultTwice", "default value for column '%s' declared twice"};
inline constexpr TQuandraMessage SDDLAlterActionExpected{
    "SDDLAlterActionExpected", "ADD, DROP or ALTER keyword expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLConstraintNameExpected{
    "SDDLConstraintNameExpected", "Constraint name expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLIndexKeywordExpected{
    "SDDLIndexKeywordExpected", "'INDEX' keyword expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLNotKeywordExpected{"SDDLNotKeywordExpected",
                                                        "'NOT' keyword expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLExistsKeywordExpected{
    "SDDLExistsKeywordExpected", "'EXISTS' keyword expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLIndexNameExpected{"SDDLIndexNameExpected",
                                                       "index name expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLOnKeywordExpected{"SDDLOnKeywordExpected",
                                                       "'ON' keyword expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SDDLQuotedPasswordExpected{
    "SDDLQuotedPasswordExpected",
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SRollbackNotSupported{"SRollbackNotSupported",
                                                       "Transactions are not supported: nothing was undone"};
inline constexpr TQuandraMessage SNoDDLServices{"SNoDDLServices", "Error - SQL table definition is not available"};
}  // namespace QuandraMsg
