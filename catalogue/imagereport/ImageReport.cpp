/*
 * Reads and writes the image report format as a run of tagged values, chooses records by running
 * number in blocks of a hundred, and computes where a cell's parts go as fractions. The writer and
 * reader walk the same fields in the same order, so a field added to one must go in at the same
 * place in the other. The geometry functions work in a cell's own 0..1 space, and Place maps their
 * output into a real rectangle.
 */
#include "catalogue/imagereport/ImageReport.h"

#include <algorithm>

#include "catalogue/formats/TaggedStream.h"

std::string ReportItemColumn(int code) {
  // Codes 0..19 give field_1..field_20, 20..25 give other_1..other_6 (20 is other_1), and 26 gives
  // recordname.
  if (code >= 0 && code < 20) return "field_" + std::to_string(code + 1);
  if (code >= 20 && code < 26) return "other_" + std::to_string(code - 19);
  if (code == kRecordNameItem) return "recordname";
  return {};
}

namespace {

void WriteBand(TTaggedWriter& w, const TImageReportBand& band) {
  w.WriteInteger(band.VisibleIndex);
  w.WriteString(band.Left);
  w.WriteString(band.Center);
  w.WriteString(band.Right);
  w.WriteBoolean(band.ShowLine);
  w.WriteFloat(band.Height);
  w.WriteInteger(band.PageNumberPosition);
  w.WriteInteger(band.DatePosition);
}

void ReadBand(TTaggedReader& r, TImageReportBand& band) {
  band.VisibleIndex = r.ReadInteger();
  band.Left = r.ReadString();
  band.Center = r.ReadString();
  band.Right = r.ReadString();
  band.ShowLine = r.ReadBoolean();
  band.Height = r.ReadFloat();
  band.PageNumberPosition = r.ReadInteger();
  band.DatePosition = r.ReadInteger();
}

// A boolean written by the filer is tag 8 or 9; anything else is damage.
bool ReadStrictBoolean(TTaggedReader& r) {
  // Peeks at the next value's type without consuming it, so a wrong type is refused before
  // ReadBoolean reads anything.
  auto t = r.NextValue();
  if (t != TValueType::vaTrue && t != TValueType::vaFalse) throw ECatalogueFormatError("Boolean value expected");
  return r.ReadBoolean();
}

}  // namespace

std::string WriteImageReportFormat(const TImageReportFormat& f) {
  std::string out;
  TTaggedWriter w(out);
  w.WriteListBegin();
  for (const auto& item : f.Items) {
    w.WriteString(item.Caption);
    w.WriteInteger(item.Code);
  }
  w.WriteListEnd();
  w.WriteBoolean(f.RecordNameAsTitle);
  w.WriteBoolean(f.FieldNames);
  w.WriteBoolean(f.AllRecords);
  w.WriteBoolean(f.SearchListRecords);
  w.WriteInteger(f.Layout);
  w.WriteInteger(f.ReportColumns);
  w.WriteFloat(f.ItemHeight);
  w.WriteFloat(f.CellSpacing);
  w.WriteInteger(f.PageBorder);
  w.WriteInteger(f.CellBorder);
  WriteComponent(w, ColorDialogComponent(f.BorderColor, "BorderColor"));
  w.WriteFloat(f.MarginLeft);
  w.WriteFloat(f.MarginRight);
  w.WriteFloat(f.MarginTop);
  w.WriteFloat(f.MarginBottom);
  WriteBand(w, f.Header);
  WriteBand(w, f.Footer);
  // Slots and fonts have fixed counts, so they are written without list markers and the reader
  // relies on the array sizes.
  for (int slot : f.Slots) w.WriteInteger(slot);
  w.WriteBoolean(f.ImageTitle);
  w.WriteInteger(f.Arrange);
  w.WriteInteger(f.ImageSpacePercent);
  for (const auto& font : f.Fonts) WriteComponent(w, FontDialogComponent(font));
  return out;
}

void ReadImageReportFormat(std::string_view bytes, TImageReportFormat& f) {
  TTaggedReader r(bytes);
  f.Items.clear();
  r.ReadListBegin();
  while (!r.EndOfList()) {
    // The cap keeps a damaged file from growing the item list without bound; items read before the
    // throw stay in f.
    if (f.Items.size() >= kMaxReportItems)
      throw ECatalogueFormatError("A report format holds more than " + std::to_string(kMaxReportItems) + " items");
    TReportItem item;
    item.Caption = r.ReadString();
    item.Code = r.ReadInteger();
    f.Items.push_back(std::move(item));
  }
  r.ReadListEnd();
  f.RecordNameAsTitle = ReadStrictBoolean(r);
  f.FieldNames = ReadStrictBoolean(r);
  f.AllRecords = ReadStrictBoolean(r);
  f.SearchListRecords = ReadStrictBoolean(r);
  // Enumerated settings are clamped to their ranges rather than refused, so an out-of-range value
  // reads as the nearest valid one; floats and band values are taken as stored.
  f.Layout = std::clamp(r.ReadInteger(), 0, 3);
  f.ReportColumns = std::clamp(r.ReadInteger(), 1, 3);
  f.ItemHeight = r.ReadFloat();
  f.CellSpacing = r.ReadFloat();
  f.PageBorder = std::clamp(r.ReadInteger(), 0, 1);
  f.CellBorder = std::clamp(r.ReadInteger(), 0, 3);
  f.BorderColor = ColorFromComponent(ReadComponent(r));
  f.MarginLeft = r.ReadFloat();
  f.MarginRight = r.ReadFloat();
  f.MarginTop = r.ReadFloat();
  f.MarginBottom = r.ReadFloat();
  ReadBand(r, f.Header);
  ReadBand(r, f.Footer);
  for (int& slot : f.Slots) slot = std::clamp(r.ReadInteger(), 0, 100);
  f.ImageTitle = ReadStrictBoolean(r);
  f.Arrange = std::clamp(r.ReadInteger(), 0, 1);
  f.ImageSpacePercent = std::clamp(r.ReadInteger(), 0, 100);
  for (auto& font : f.Fonts) font = FontFromComponent(ReadComponent(r));
}

std::vector<std::string> DisplayRanges(int chosenCount) {
  // From 100 on, entries run to chosenCount / 100 inclusive: 250 gives three entries (up to "201
  // to 300") and exactly 100 gives two.
  if (chosenCount < 100) return {"All"};
  std::vector<std::string> ranges;
  for (int k = 0; k <= chosenCount / 100; ++k) {
    ranges.push_back(std::to_string(100 * k + 1) + " to " + std::to_string(100 * k + 100));
  }
  return ranges;
}

bool InDisplayRange(int runningNumber, int rangeIndex) {
  const int k = std::max(rangeIndex, 0);
  return runningNumber >= 100 * k + 1 && runningNumber <= 100 * k + 100;
}

int CountChosen(const std::vector<bool>& onSearchList, bool allRecords) {
  if (allRecords) return static_cast<int>(onSearchList.size());
  return static_cast<int>(std::count(onSearchList.begin(), onSearchList.end(), true));
}

std::vector<int> ChooseRecords(const std::vector<bool>& onSearchList, bool allRecords, int rangeIndex) {
  std::vector<int> positions;
  int running = 0;
  for (size_t i = 0; i < onSearchList.size(); ++i) {
    if (!allRecords && !onSearchList[i]) continue;
    // running counts only chosen records, while the stored value is the record-list index: with
    // only indexes 2 and 5 on the search list, range 0 yields {2, 5}.
    if (InDisplayRange(++running, rangeIndex)) positions.push_back(static_cast<int>(i));
  }
  return positions;
}

std::vector<std::vector<int>> PageGrid(const std::vector<int>& positions, int columns) {
  columns = std::max(columns, 1);
  std::vector<std::vector<int>> rows;
  for (size_t i = 0; i < positions.size(); ++i) {
    // A new row padded with -1 starts every `columns` entries: {5, 7, 9} over 2 columns give {{5,
    // 7}, {9, -1}}.
    if (i % columns == 0) rows.emplace_back(columns, -1);
    rows.back()[i % columns] = positions[i];
  }
  return rows;
}

// 50 gives 0.5; 10 is raised to 0.2 and 95 lowered to 0.8, so neither area can vanish.
double ImageSpaceFraction(int percent) { return std::clamp(percent / 100.0, 0.2, 0.8); }

TCellAreas CellAreas(int layout, double s) {
  switch (layout) {
    // Rectangles are Left, Top, Right, Bottom: layout 1 puts the image in the bottom s, 2 in the
    // right s, 3 in the left s, and 0 or any other value in the top s, with the text taking the
    // rest.
    case 1: return {{0, 0, 1, 1 - s}, {0, 1 - s, 1, 1}};
    case 2: return {{0, 0, 1 - s, 1}, {1 - s, 0, 1, 1}};
    case 3: return {{s, 0, 1, 1}, {0, 0, s, 1}};
    default: return {{0, s, 1, 1}, {0, 0, 1, s}};
  }
}

TFracRect Place(const TFracRect& cell, const TFracRect& f) {
  // Scales by the cell's size and offsets by its corner: cell {1, 2, 3, 6} with {0, 0.5, 1, 1}
  // gives {1, 4, 3, 6}.
  return {cell.Left + f.Left * cell.Width(), cell.Top + f.Top * cell.Height(), cell.Left + f.Right * cell.Width(),
          cell.Top + f.Bottom * cell.Height()};
}

std::vector<TImageSlotRect> ImageSlotRects(const TFracRect& area, const std::array<int, kImageSlotCount>& slots,
                                           int arrange) {
  std::vector<int> used;
  for (int s : slots) {
    if (s > 0) used.push_back(s);
  }
  std::vector<TImageSlotRect> rects;
  const double n = static_cast<double>(used.size());
  // Only slots above 0 share the area: slots {1, 0, 3, 0, 0, 0} laid out horizontally give picture
  // 1 the left half and picture 3 the right half.
  for (size_t i = 0; i < used.size(); ++i) {
    TFracRect r = area;
    if (arrange == 1) {
      r.Top = area.Top + area.Height() * i / n;
      r.Bottom = area.Top + area.Height() * (i + 1) / n;
    } else {
      r.Left = area.Left + area.Width() * i / n;
      r.Right = area.Left + area.Width() * (i + 1) / n;
    }
    rects.push_back({r, used[i]});
  }
  return rects;
}

std::vector<TTextPlacement> TextBlockLayout(const TFracRect& area, int itemCount, int textColumns,
                                            bool recordNameTitle, bool fieldNames) {
  const int cols = std::max(textColumns, 1);
  const int rows = itemCount / cols;
  const double colWidth = area.Width() / cols;
  // Lines are the item count divided down by the columns, plus one, or plus two with the title: 4
  // items in 2 columns with a title give lines a quarter of the area high.
  const double line = area.Height() / (rows + (recordNameTitle ? 2 : 1));
  std::vector<TTextPlacement> out;
  double top = area.Top;
  if (recordNameTitle) {
    out.push_back({-1, {area.Left, top, area.Right, top + line}, {}});
    top += line;
  }
  for (int i = 0; i < itemCount; ++i) {
    const double x = area.Left + (i % cols) * colWidth;
    const double y = top + (i / cols) * line;
    TTextPlacement p;
    p.Item = i;
    if (fieldNames) {
      // With field names each column is halved, the name on the left and the value on the right.
      p.Title = {x, y, x + colWidth / 2, y + line};
      p.Value = {x + colWidth / 2, y, x + colWidth, y + line};
    } else {
      p.Value = {x, y, x + colWidth, y + line};
    }
    out.push_back(p);
  }
  return out;
}
