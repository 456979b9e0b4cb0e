// The main window's "Import Data": the import window over the open
// database's records, shown modally.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class TCatalogue;
class TRecordModel;

// parent parents the window (may be null). recordNameCaption is the
// record-name label's caption; showRecordPages hides and shows the record
// pages around the import (may be empty).
void ImportData(TCatalogue& catalogue, TRecordModel& records, QWidget* parent, const std::string& recordNameCaption,
                std::function<void(bool)> showRecordPages = {});
