// Lays the image report out on the print kit's pages: one cell per record,
// `ReportColumns` cells a row, rows flowing over pages, each cell holding its
// text block and picture slots.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/imagereport/ImageReport.h"
#include "catalogue/print/PrintDocument.h"

namespace classlib {
class TDataSet;
}
class TSearchList;

inline constexpr int kReportItemCodes = 27;

// One record of the record list, values by item code.
struct TReportRecord {
  std::string RecordID;
  std::array<std::string, kReportItemCodes> Values;
  bool OnSearchList = false;
};

// Reads the record list from its first row; a column the list does not have
// reads as empty (an old format may name one).
std::vector<TReportRecord> ReadReportRecords(classlib::TDataSet& list, const TSearchList& searchList);

// A record's picture, already sized for its slot.
struct TReportPicture {
  std::string Encoded;  // a file's bytes the painter decodes
  int Width = 0;
  int Height = 0;
  std::string Title;
};
// Picture `number` (from 1) of a record, at most the slot's size in inches;
// nothing when the record has no such picture or it cannot be read.
using TReportPictureSource =
    std::function<std::optional<TReportPicture>(const std::string& recordID, int number, double width, double height)>;

TPrintFont ToPrintFont(const TStoredFont& font);

// "Left {PAGE}" / "Left {DATE}": a band caption with the page number and the
// date at their chosen positions (1 left, 2 center, 3 right).
std::array<std::string, 3> BandCaptions(const TImageReportBand& band);

struct TImageReportInput {
  const TImageReportFormat* Format = nullptr;
  // The records the report holds, in order (ChooseRecords over the list).
  std::vector<const TReportRecord*> Records;
  // Item titles by item code (the main window's labels).
  std::array<std::string, kReportItemCodes> ItemTitles;
  TReportPictureSource Pictures;
  double PaperWidth = 8.5;
  double PaperHeight = 11;
  std::string DateText;
};

TPrintDocument BuildImageReport(const TImageReportInput& input);
