// The statements that change rows: INSERT. It evaluates its values here and
// writes them through a table component, which the dataset layer provides
// through TQuandraSQLDMLServices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/QuandraSQLProcessor.h"
#include "engine/sql/QuandraSQLTables.h"
#include "engine/storage/QuandraMessages.h"
#include "engine/storage/QuandraTypes.h"

class TQuandraExpression;
class TQuandraSQLUnion;
class TQuandraVariant;

// A table open for appending rows, one at a time.
class TQuandraSQLInsertTarget {
 public:
  virtual ~TQuandraSQLInsertTarget() = default;
  virtual int32_t FieldCount() = 0;
  // The column named NAME (letter case ignored); -1 when there is none.
  virtual int32_t FieldIndex(const std::string& name) = 0;
  virtual std::string FieldName(int32_t field) = 0;
  virtual TQuandraFieldType FieldType(int32_t field) = 0;
  // A new row with the columns' defaults.
  virtual void Append() = 0;
  // VALUE into column FIELD of the new row (NULL clears it).
  virtual void SetValue(int32_t field, const TQuandraVariant& value) = 0;
  virtual void Post() = 0;
  // Drops the new row; never raises.
  virtual void Cancel() noexcept = 0;
  // Deletes every row posted through this target, newest first, so that a
  // failed statement leaves the table as it found it.
  virtual void UndoPosted() noexcept = 0;
};

class TQuandraSQLDMLServices {
 public:
  virtual ~TQuandraSQLDMLServices() = default;
  // The table NAME open for appending; a missing table raises 11505 and is
  // not created.
  virtual std::unique_ptr<TQuandraSQLInsertTarget> OpenInsertTarget(const TQuandraSQLTableContext& context,
                                                                   const std::string& name) = 0;
};

// Null until the dataset layer registers its services.
void SetQuandraSQLDMLServices(TQuandraSQLDMLServices* services);
TQuandraSQLDMLServices* QuandraSQLDMLServices();

// INSERT INTO [MEMORY] t [PASSWORD 's'] [(columns)] VALUES (...) | SELECT ...,
// or with nothing after the table (one row of defaults). Values go to the
// named columns one for one, or by position; either way the counts must
// match. A statement that fails leaves the table as it was.
class TQuandraSQLInsert : public TQuandraSQLCommand {
 public:
  TQuandraSQLInsert(TQuandraLexer& lexer, TQuandraSQLProcessor& processor);
  ~TQuandraSQLInsert() override;

  void Parse() override;
  void Execute(bool openResult, bool& readOnly, bool requestLive) override;

  std::string TableName;
  std::vector<std::string> Columns;
  std::vector<std::unique_ptr<TQuandraExpression>> Values;
  bool HasValues = false;
  std::unique_ptr<TQuandraSQLUnion> Query;

 private:
  void ExecuteQuery(TQuandraSQLInsertTarget& target);
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SInsertIntoExpected{"SInsertIntoExpected",
                                                     "Token '%s' expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SInsertTableNameExpected{"SInsertTableNameExpected",
                                                          "Table name expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SInsertFieldNameExpected{"SInsertFieldNameExpected",
                                                          "Field name expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SInsertRightParenthesisOrComma{
    "SInsertRightParenthesisOrComma", "')' or ',' symbol expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SInsertLeftParenthesis{"SInsertLeftParenthesis",
                                                        "'(' symbol expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SInsertPassword{
    "SInsertPassword", "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SInsertEmptyValue{"SInsertEmptyValue",
                                                   "Error parsing parameter '%s' at line %d, column %d"};
inline constexpr TQuandraMessage SInsertValueUndefined{"SInsertValueUndefined",
                                                       "Parameter Value undefined (FieldName='%s', Type='%s')"};
inline constexpr TQuandraMessage SInsertCountMismatch{
    "SInsertCountMismatch", "INSERT names %d columns but gives %d values"};
inline constexpr TQuandraMessage SInsertTooManyValues{"SInsertTooManyValues",
                                                      "INSERT gives %d values for a table of %d columns"};
inline constexpr TQuandraMessage SInsertFieldNotFound{"SInsertFieldNotFound", "Field '%s' not found"};
inline constexpr TQuandraMessage SInsertSelectCountMismatch{
    "SInsertSelectCountMismatch", "INSERT takes %d columns but the query gives %d"};
inline constexpr TQuandraMessage SNoDMLServices{"SNoDMLServices", "Error - SQL row services are not available"};
}  // namespace QuandraMsg
