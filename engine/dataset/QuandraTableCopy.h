// Copying every row of one dataset into a table component, as import and
// restructure do it.
#pragma once

#include <string>

#include "classlib/DBDataSet.h"
#include "engine/dataset/QuandraDataSet.h"

// Copies the rows of source into destination, matching fields by name
// (ignoring case). Row-level failures are lines of log, never exceptions;
// an empty log means every row arrived. Progress goes to the source when
// progressOnSource, else to the destination.
void CopyTableData(classlib::TDataSet& source, classlib::TDataSet& destination, bool progressOnSource,
                   std::string& log, TQuandraTableOperation operation);
