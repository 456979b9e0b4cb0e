// The image report: its report format (".irp" and "LastReport.rp1"), the
// choice of records, the page grid and the geometry of one cell (text block,
// picture slots). The window draws what these functions lay out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/formats/StoredFont.h"
#include "catalogue/imagereport/ImageReportMessages.h"

inline constexpr const char* kLastReportFile = "LastReport.rp1";
inline constexpr int kImageSlotCount = 6;
inline constexpr int kReportFontCount = 20;
// Item codes: 0-19 fields 1-20, 20-25 fields 21-26, 26 the record name.
inline constexpr int kRecordNameItem = 26;
// More items than a cell shows lines: a format file with more is refused.
inline constexpr int kMaxReportItems = 100;

// Font slots (from 0): field value, field title, field name, image title,
// header left/center/right, footer left/center/right; the rest unused.
enum EReportFont { rfValue = 0, rfTitle, rfFieldName, rfImageTitle, rfHeaderLeft, rfFooterLeft = 7 };

struct TReportItem {
  std::string Caption;
  int Code = 0;
  bool operator==(const TReportItem&) const = default;
};

// The record column an item code reads: field_1..field_20, other_1..other_6,
// recordname; empty for any other code.
std::string ReportItemColumn(int code);

struct TImageReportBand {
  int VisibleIndex = 1;  // 0 "No", 1 "Yes"
  std::string Left, Center, Right;
  bool ShowLine = false;
  long double Height = 0.5L;
  int PageNumberPosition = 0;  // 0 none, 1 left, 2 center, 3 right
  int DatePosition = 0;
  bool operator==(const TImageReportBand&) const = default;
};

struct TImageReportFormat {
  std::vector<TReportItem> Items;
  bool RecordNameAsTitle = true;
  bool FieldNames = true;
  bool AllRecords = true;
  bool SearchListRecords = false;
  int Layout = 0;  // 0..3: "One" to "Four"
  int ReportColumns = 2;
  long double ItemHeight = 2.5L;
  long double CellSpacing = 0.2L;
  int PageBorder = 0;  // 0 "No", 1 "Yes"
  int CellBorder = 0;  // 0 none, 1 horizontal, 2 vertical, 3 both
  TStoredColor BorderColor = kColorBlack;
  long double MarginLeft = 0.5L, MarginRight = 0.5L, MarginTop = 0.5L, MarginBottom = 0.5L;
  TImageReportBand Header;
  TImageReportBand Footer;
  std::array<int, kImageSlotCount> Slots{1, 0, 0, 0, 0, 0};
  bool ImageTitle = false;
  int Arrange = 0;  // 0 "Horizontal", 1 "Vertical"
  int ImageSpacePercent = 50;
  std::array<TStoredFont, kReportFontCount> Fonts{};
  // Not stored in the format file.
  int TextColumns = 1;

  bool operator==(const TImageReportFormat&) const = default;
};

// The format file's bytes (tagged values, no signature).
std::string WriteImageReportFormat(const TImageReportFormat& format);
// Applies the file's values in file order to `format`; stops at the first
// error and raises ECatalogueFormatError, leaving what was read applied.
void ReadImageReportFormat(std::string_view bytes, TImageReportFormat& format);

// --- Choosing records -------------------------------------------------------

// "All" below 100 chosen records, else one "a to b" entry per hundred and one more.
std::vector<std::string> DisplayRanges(int chosenCount);
// Whether running number n (from 1) lies in range index k ("All" is index 0).
bool InDisplayRange(int runningNumber, int rangeIndex);

// The record-list positions (from 0) the report holds: chosen records
// (all, or those on the search list) whose running number is in the range.
std::vector<int> ChooseRecords(const std::vector<bool>& onSearchList, bool allRecords, int rangeIndex);
int CountChosen(const std::vector<bool>& onSearchList, bool allRecords);

// The page grid: `columns` cells a row, filled row by row; -1 for no record.
std::vector<std::vector<int>> PageGrid(const std::vector<int>& positions, int columns);

// --- One cell ----------------------------------------------------------------

struct TFracRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
  bool operator==(const TFracRect&) const = default;
};

// The percent as a fraction, held to 0.2..0.8.
double ImageSpaceFraction(int percent);
struct TCellAreas {
  TFracRect Text;
  TFracRect Image;
};
// Text and image areas of a cell as fractions of its width and height.
TCellAreas CellAreas(int layout, double imageSpace);
// `fraction` placed inside `cell`.
TFracRect Place(const TFracRect& cell, const TFracRect& fraction);

struct TImageSlotRect {
  TFracRect Rect;
  int PictureNumber = 0;  // from 1
};
// The image area split into equal parts, one per slot above 0, side by side
// ("Horizontal") or stacked, in slot order.
std::vector<TImageSlotRect> ImageSlotRects(const TFracRect& area, const std::array<int, kImageSlotCount>& slots,
                                           int arrange);

struct TTextPlacement {
  int Item = -1;  // index into the item list; -1 for the title line
  TFracRect Title;  // where the field name (or the title) goes
  TFracRect Value;  // where the value goes; empty for the title line
};
// The text block: the record name as title on its own line when asked, then
// the items filling `textColumns` columns a line.
std::vector<TTextPlacement> TextBlockLayout(const TFracRect& area, int itemCount, int textColumns, bool recordNameTitle,
                                            bool fieldNames);
