// The text report over the search list: the listed records' values as the
// report's data grid.
#pragma once

#include <vector>

#include "catalogue/formats/GridModel.h"
#include "catalogue/report/QuickReport.h"

class TRecordModel;

// The report's data grid: row 0 the captions, then one row per record on the
// search list (in record table order), each cell the record's value of the
// column's code.
TGridModel ReportData(TRecordModel& model, const std::vector<TReportColumn>& columns);
