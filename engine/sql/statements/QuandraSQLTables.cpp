/*
 * Holds one shared table services pointer behind a setter, a getter that may return null, and a
 * getter that raises while it is unset; result tables are made through that object under a fresh
 * TEMPORARY_TABLE_ name with no indexes.
 */
#include "engine/sql/statements/QuandraSQLTables.h"

#include "engine/common/QuandraException.h"

namespace {
TQuandraSQLTableServices* gTableServices = nullptr;
}

void SetQuandraSQLTableServices(TQuandraSQLTableServices* services) { gTableServices = services; }
TQuandraSQLTableServices* QuandraSQLTableServices() { return gTableServices; }

TQuandraSQLTableServices& RequireQuandraSQLTableServices() {
  if (!gTableServices) QuandraRaise(30399, QuandraMsg::SNoTableServices);
  return *gTableServices;
}

TQuandraResultReturn::~TQuandraResultReturn() { Take().reset(); }

std::unique_ptr<TQuandraCursor> TQuandraSQLTableServices::CreateResultTable(const TQuandraFieldDefs& fieldDefs) {
  const TQuandraSQLTableContext context;
  std::string name;
  // Names are drawn again while one exists in the session's TEMP context, so a new result table
  // does not take a name already used there.
  do name = MakeUniqueName("TEMPORARY_TABLE_");
  while (TableExists(TQuandraSQLTableContext{"TEMP", context.SessionName, false}, name));
  TQuandraIndexDefs noIndexes;
  return CreateTable(context, name, true, fieldDefs, noIndexes);
}

std::unique_ptr<TQuandraCursor> TQuandraSQLTableServices::CreateResultTable(
    const std::function<bool(const TQuandraFieldDefs&)>& /*matches*/,
    const std::function<void(TQuandraFieldDefs&)>& make) {
  TQuandraFieldDefs defs;
  make(defs);
  return CreateResultTable(defs);
}
