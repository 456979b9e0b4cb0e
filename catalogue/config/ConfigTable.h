// The configuration table: the one-row engine table "ConfigTable" that a
// template file (".tab", a table stream) holds, and the copy between it and
// the template state.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/config/TemplateState.h"

class TQuandraTable;

class TConfigTable {
 public:
  static constexpr const char* kTableName = "ConfigTable";
  // Size of every string column.
  static constexpr int kStringSize = 80;

  // The engine must be started. Nothing is created yet.
  TConfigTable();
  // Drops the table from "MEMORY" so that the next start finds none.
  ~TConfigTable();
  TConfigTable(const TConfigTable&) = delete;
  TConfigTable& operator=(const TConfigTable&) = delete;

  // Defines and creates the empty table (an existing one of the name is
  // dropped first) and opens it.
  void Create();
  // Appends one empty row and posts it.
  void AppendRow();
  // Loads the file into the table (replacing it only when the file loaded),
  // opens it, and copies the first row into state. Raises EProgramFileError
  // naming the file on a missing or damaged file or one that lacks a column;
  // state is then unchanged.
  void Load(const std::filesystem::path& file, TTemplateState& state);
  // Writes what the program edits (field names and types 1-26, choice trees
  // 1-40, features) into the first row and saves the table, uncompressed and
  // atomically, to file. Grid columns, attributes and check boxes stay as
  // loaded. The table is closed afterwards.
  void SaveEditable(const std::filesystem::path& file, const TTemplateState& state);
  // Writes every column of state into the first row and saves it; used by
  // the template tool to build template files.
  void SaveAll(const std::filesystem::path& file, const TTemplateState& state);

  TQuandraTable& Table() { return *table_; }

 private:
  void DropTable() noexcept;
  void EditFirstRow();
  void PostAndSave(const std::filesystem::path& file);

  std::unique_ptr<TQuandraTable> table_;
};

// The two helpers below work on "ConfigTable" of "MEMORY" themselves, so they
// must not run while a TConfigTable holds it (the template tool and tests use them).
// Builds a template file from state (the engine must be started).
void WriteTemplateFile(const std::filesystem::path& file, const TTemplateState& state);
// Reads a template file into a fresh state (the engine must be started).
TTemplateState ReadTemplateFile(const std::filesystem::path& file);
