/*
 * Keeps the single registered table-services pointer in a file-level variable. Setting null
 * unregisters it, and the Require accessor raises instead of returning null.
 */
#include "engine/sql/QuandraSQLTables.h"

#include "engine/storage/QuandraException.h"

namespace {
TQuandraSQLTableServices* gTableServices = nullptr;
}

void SetQuandraSQLTableServices(TQuandraSQLTableServices* services) { gTableServices = services; }
TQuandraSQLTableServices* QuandraSQLTableServices() { return gTableServices; }

TQuandraSQLTableServices& RequireQuandraSQLTableServices() {
  if (!gTableServices) QuandraRaise(30399, QuandraMsg::SNoTableServices);
  return *gTableServices;
}
