// What statements need of stored tables: open a table by name, create one
// (a named table or a temporary result table), list and drop tables. The
// dataset layer, which knows sessions and databases, implements it and
// registers it at engine start; statements build and test without it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/QuandraCursors.h"
#include "engine/storage/QuandraSchemaDefs.h"

// Where a statement finds its tables.
struct TQuandraSQLTableContext {
  std::string DatabaseName = "MEMORY";
  std::string SessionName;
  bool InMemory = true;
};

class TQuandraSQLTableServices {
 public:
  virtual ~TQuandraSQLTableServices() = default;
  // An open cursor on table NAME, without a record buffer (the user of the
  // cursor lends one). Raises when the table cannot be opened.
  virtual std::unique_ptr<TQuandraCursor> OpenTable(const TQuandraSQLTableContext& context, const std::string& name,
                                                    bool readOnly) = 0;
  virtual bool TableExists(const TQuandraSQLTableContext& context, const std::string& name) = 0;
  // Creates table NAME with the definitions and opens it. A temporary table
  // lives in "TEMP" (the context's database is not used) and goes with its
  // last cursor.
  virtual std::unique_ptr<TQuandraCursor> CreateTable(const TQuandraSQLTableContext& context, const std::string& name,
                                                      bool temporary, const TQuandraFieldDefs& fieldDefs,
                                                      const TQuandraIndexDefs& indexDefs) = 0;
  virtual std::vector<std::string> TableNames(const TQuandraSQLTableContext& context) = 0;
  virtual void DropTable(const TQuandraSQLTableContext& context, const std::string& name) = 0;
};

// Null until the dataset layer registers its services (statements that
// reach tables then raise).
void SetQuandraSQLTableServices(TQuandraSQLTableServices* services);
TQuandraSQLTableServices* QuandraSQLTableServices();
// The registered services; raises when there are none.
TQuandraSQLTableServices& RequireQuandraSQLTableServices();

namespace QuandraMsg {
inline constexpr TQuandraMessage SNoTableServices{"SNoTableServices", "Error - SQL table services are not available"};
}  // namespace QuandraMsg
