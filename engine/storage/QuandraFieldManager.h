// The column and sequence managers of a table: the column definitions, which
// fill a new record buffer with default and auto-increment values, and the
// sequences (one per auto-increment column) that hand out the next values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "classlib/Classes.h"
#include "engine/common/QuandraMessages.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

class TQuandraDatabaseData;

// The sequence values a session keeps by sequence name (its named objects,
// names compared exactly). The session implements it.
class TQuandraSequenceValueStore {
 public:
  virtual ~TQuandraSequenceValueStore() = default;
  virtual bool FindSequenceValue(const std::string& name, int64_t& value) const = 0;
  virtual void SetSequenceValue(const std::string& name, int64_t value) = 0;
};

class TQuandraBaseSequenceManager {
 public:
  explicit TQuandraBaseSequenceManager(TQuandraDatabaseData* database) : database_(database) {}
  virtual ~TQuandraBaseSequenceManager() = default;
  TQuandraBaseSequenceManager(const TQuandraBaseSequenceManager&) = delete;
  TQuandraBaseSequenceManager& operator=(const TQuandraBaseSequenceManager&) = delete;

  virtual TQuandraSequenceDef& GetSequence(int32_t id);
  // Advances the sequence and keeps the value as the session's last one
  // (no session: not kept).
  virtual int64_t NextValue(TQuandraSequenceValueStore* session, int32_t id);
  virtual int64_t LastValue(const TQuandraSequenceValueStore* session, int32_t id);

  // "$S_Autoinc$" + table + "$" + column, with a random suffix while taken.
  std::string MakeAutoIncName(std::string_view table, std::string_view column) const;

  TQuandraSequenceDefs& Sequences() { return sequences_; }
  const TQuandraSequenceDefs& Sequences() const { return sequences_; }
  TQuandraDatabaseData* Database() const { return database_; }

 private:
  TQuandraDatabaseData* database_;
  TQuandraSequenceDefs sequences_;
};

// Writes a value into a column of a record buffer the way the table stores
// it. Table data implements it with its record buffer routines.
class TQuandraFieldValueWriter {
 public:
  virtual ~TQuandraFieldValueWriter() = default;
  virtual void WriteFieldValue(int32_t fieldNo, const TQuandraVariant& value, void* buffer) = 0;
};

class TQuandraBaseFieldManager {
 public:
  // The column definitions' stream form is written and read as version 3.3.
  static constexpr double kFormatVersion = 3.3;

  TQuandraBaseFieldManager(TQuandraFieldValueWriter& writer, TQuandraBaseSequenceManager* sequences);
  virtual ~TQuandraBaseFieldManager() = default;
  TQuandraBaseFieldManager(const TQuandraBaseFieldManager&) = delete;
  TQuandraBaseFieldManager& operator=(const TQuandraBaseFieldManager&) = delete;

  // Loading also computes the record layout.
  virtual void LoadFromStream(classlib::TStream& stream);
  virtual void SaveToStream(classlib::TStream& stream) const;

  // Writes each column's default; with assignAutoInc each auto-increment
  // column then takes its sequence's next value (the low bytes, as many as
  // the column holds).
  void InitRecord(TQuandraSequenceValueStore* session, void* buffer, bool assignAutoInc);

  TQuandraFieldDefs& FieldDefs() { return fieldDefs_; }
  const TQuandraFieldDefs& FieldDefs() const { return fieldDefs_; }
  TQuandraBaseSequenceManager* SequenceManager() const { return sequences_; }

 private:
  TQuandraFieldValueWriter& writer_;
  TQuandraBaseSequenceManager* sequences_;
  TQuandraFieldDefs fieldDefs_;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SSequenceNotFound{"SSequenceNotFound", "Sequence #%d not found"};
inline constexpr TQuandraMessage SNoSequenceLastValue{
    "SNoSequenceLastValue", "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first"};
}  // namespace QuandraMsg
