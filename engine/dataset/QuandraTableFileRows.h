// A table stream file read a row at a time, without loading the other rows'
// BLOB values: for a program that reads one value of a large file. A
// compressed body, or one with indexes or constraints, does not open this
// way: load it as a table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "classlib/FieldTypes.h"

class TQuandraTableStreamRows;

class TQuandraTableFileRows {
 public:
  TQuandraTableFileRows();
  ~TQuandraTableFileRows();
  TQuandraTableFileRows(const TQuandraTableFileRows&) = delete;
  TQuandraTableFileRows& operator=(const TQuandraTableFileRows&) = delete;

  // False when the file does not open this way; raises as a load of the file
  // raises.
  bool Open(const std::string& fileName);
  int32_t RowCount() const;

  // The stored columns, 0-based.
  int32_t FieldCount() const;
  const std::string& FieldName(int32_t fieldNo) const;
  int32_t FieldSize(int32_t fieldNo) const;
  // Whether the column is stored as a dataset field of this type is.
  bool FieldHasType(int32_t fieldNo, classlib::TFieldType type) const;
  // The column of that name, letter case ignored; -1 when none.
  int32_t FieldIndex(std::string_view name) const;

  // A text column of the 0-based row up to its terminator; NULL gives "".
  std::string Text(int32_t row, int32_t fieldNo) const;
  // The whole value of a BLOB column of the row, checked as a table reads it;
  // NULL gives "".
  std::string Blob(int32_t row, int32_t fieldNo) const;

 private:
  std::unique_ptr<TQuandraTableStreamRows> rows_;
};
