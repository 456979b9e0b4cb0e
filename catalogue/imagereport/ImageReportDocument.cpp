/*
 * Turns the chosen records and an image report format into a print document. BuildImageReport sets
 * paper, margins and bands, then walks the records through PageGrid row by row, starting a new
 * page when a row no longer fits, and DrawCell lays out each cell's text block and picture slots
 * with the ImageReport geometry. A page's borders are drawn when that page is left and after the
 * last row. in.Format must point to a format before building.
 */
#include "catalogue/imagereport/ImageReportDocument.h"

#include <algorithm>
#include <cmath>

#include "catalogue/pictures/PictureTable.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/records/RecordTable.h"
#include "classlib/DB.h"

std::vector<TReportRecord> ReadReportRecords(classlib::TDataSet& list, const TSearchList& searchList) {
  std::array<classlib::TField*, kReportItemCodes> columns{};
  // Columns are looked up once before the scan; a null field pointer leaves that value empty in
  // every record.
  for (int code = 0; code < kReportItemCodes; ++code) columns[code] = list.FindField(ReportItemColumn(code));
  classlib::TField* id = list.FindField(TRecordTable::kRecordID);
  std::vector<TReportRecord> records;
  // Moves the list's cursor from the first row to the end, leaving it at Eof.
  for (list.First(); !list.Eof(); list.Next()) {
    TReportRecord r;
    if (id && !id->IsNull()) r.RecordID = id->AsString();
    for (int code = 0; code < kReportItemCodes; ++code) {
      if (columns[code] && !columns[code]->IsNull()) r.Values[code] = columns[code]->AsString();
    }
    r.OnSearchList = searchList.Contains(r.RecordID);
    records.push_back(std::move(r));
  }
  return records;
}

TPrintFont ToPrintFont(const TStoredFont& font) {
  TPrintFont f;
  f.Family = font.Name;
  // The sign of the stored size is dropped and 0 becomes 1 point.
  f.PointSize = std::max(1, std::abs(font.PointSize()));
  f.Bold = font.Bold;
  f.Italic = font.Italic;
  f.Underline = font.Underline;
  return f;
}

namespace {

uint32_t ToRgb(TStoredColor color) {
  TRgb c = ColorToRgb(color);
  // Red goes in bits 16..23, green in 8..15 and blue in 0..7.
  return (uint32_t{c.R} << 16) | (uint32_t{c.G} << 8) | c.B;
}

TPrintRect ToPrint(const TFracRect& r) { return {r.Left, r.Top, r.Width(), r.Height()}; }

void SetBand(TPageBand& band, const TImageReportBand& settings, const TImageReportFormat& f, int firstFont) {
  band.Visible = settings.VisibleIndex == 1;
  band.Height = static_cast<double>(std::clamp(settings.Height, 0.1L, 2.5L));
  band.ShowLine = settings.ShowLine;
  band.Captions = BandCaptions(settings);
  // firstFont starts three consecutive font slots: the header takes 4, 5, 6 and the footer 7, 8,
  // 9.
  for (int i = 0; i < 3; ++i) band.Fonts[i] = ToPrintFont(f.Fonts[firstFont + i]);
}

void Text(TPrintPage& page, const TFracRect& box, std::string text, const TStoredFont& font) {
  if (text.empty() || box.Width() <= 0 || box.Height() <= 0) return;
  TPrintText t;
  t.Box = ToPrint(box);
  t.Text = std::move(text);
  t.Font = ToPrintFont(font);
  t.Color = ToRgb(font.Color);
  page.Items.emplace_back(std::move(t));
}

void DrawCell(TPrintPage& page, const TImageReportInput& in, const TReportRecord& record, TFracRect cell) {
  const TImageReportFormat& f = *in.Format;
  const double half = static_cast<double>(f.CellSpacing) / 2;
  // Each side moves in by half the spacing, so neighbouring cells end up the full spacing apart; a
  // spacing of 0.2 takes 0.1 off each side.
  cell = {cell.Left + half, cell.Top + half, cell.Right - half, cell.Bottom - half};
  if (cell.Width() <= 0 || cell.Height() <= 0) return;
  const TCellAreas areas = CellAreas(f.Layout, ImageSpaceFraction(f.ImageSpacePercent));

  const TFracRect textArea = Place(cell, areas.Text);
  for (const auto& p : TextBlockLayout(textArea, static_cast<int>(f.Items.size()), f.TextColumns, f.RecordNameAsTitle,
                                       f.FieldNames)) {
    if (p.Item < 0) {
      Text(page, p.Title, record.Values[kRecordNameItem], f.Fonts[rfTitle]);
      continue;
    }
    const TReportItem& item = f.Items[p.Item];
    // An item whose code is outside 0..26 still prints its own caption as field name, but no
    // value.
    const bool known = item.Code >= 0 && item.Code < kReportItemCodes;
    if (f.FieldNames) Text(page, p.Title, (known ? in.ItemTitles[item.Code] : item.Caption) + ":", f.Fonts[rfFieldName]);
    if (known) Text(page, p.Value, record.Values[item.Code], f.Fonts[rfValue]);
  }

  if (!in.Pictures) return;
  for (const auto& slot : ImageSlotRects(Place(cell, areas.Image), f.Slots, f.Arrange)) {
    const TFracRect& r = slot.Rect;
    auto picture = in.Pictures(record.RecordID, slot.PictureNumber, r.Width(), r.Height());
    if (!picture) continue;
    // Fit in thousandths of an inch, anchored at the slot's top-left corner.
    auto fit = FitToDisplay({picture->Width, picture->Height},
                            {static_cast<int>(r.Width() * 1000), static_cast<int>(r.Height() * 1000)});
    if (fit) {
      TPrintImageItem image;
      image.Box = {r.Left, r.Top, fit->Width / 1000.0, fit->Height / 1000.0};
      image.Encoded = std::move(picture->Encoded);
      image.KeepAspect = false;
      page.Items.emplace_back(std::move(image));
    }
    // The title is drawn even when the picture could not be fitted, one line high across the
    // slot's top: a 10 point font gives 10 * 1.4 / 72, about 0.19 inch, held within the slot's
    // bottom.
    if (f.ImageTitle && !picture->Title.empty()) {
      const TStoredFont& font = f.Fonts[rfImageTitle];
      const double line = std::max(font.PointSize(), 1) * 1.4 / 72;
      Text(page, {r.Left, r.Top, r.Right, std::min(r.Bottom, r.Top + line)}, picture->Title, font);
    }
  }
}

void DrawBorders(TPrintPage& page, const TImageReportFormat& f, double left, double top, double colWidth,
                 double rowHeight, int rows) {
  // Only inner lines go between rows and between columns; the outer edge comes from the frame when
  // PageBorder is 1.
  if (rows == 0) return;
  const uint32_t color = ToRgb(f.BorderColor);
  const double right = left + colWidth * f.ReportColumns;
  const double bottom = top + rowHeight * rows;
  auto line = [&](double x1, double y1, double x2, double y2) {
    page.Items.emplace_back(TPrintLine{x1, y1, x2, y2, 0.01, color});
  };
  if (f.CellBorder == 1 || f.CellBorder == 3) {
    for (int i = 1; i < rows; ++i) line(left, top + i * rowHeight, right, top + i * rowHeight);
  }
  if (f.CellBorder == 2 || f.CellBorder == 3) {
    for (int i = 1; i < f.ReportColumns; ++i) line(left + i * colWidth, top, left + i * colWidth, bottom);
  }
  if (f.PageBorder == 1) {
    TPrintRectangle frame;
    frame.Box = {left, top, right - left, bottom - top};
    frame.Border = color;
    page.Items.emplace_back(frame);
  }
}

}  // namespace

std::array<std::string, 3> BandCaptions(const TImageReportBand& band) {
  std::array<std::string, 3> captions{band.Left, band.Center, band.Right};
  for (int i = 0; i < 3; ++i) {
    // Tokens are appended after the text: PageNumberPosition 3 turns a right caption "p" into "p
    // {PAGE}".
    if (band.PageNumberPosition == i + 1) captions[i] += " {PAGE}";
    if (band.DatePosition == i + 1) captions[i] += " {DATE}";
  }
  return captions;
}

TPrintDocument BuildImageReport(const TImageReportInput& in) {
  const TImageReportFormat& f = *in.Format;
  TPrintDocument doc;
  doc.Title = "Image Report";
  doc.DateText = in.DateText;
  doc.Setup.PaperWidth = in.PaperWidth;
  doc.Setup.PaperHeight = in.PaperHeight;
  doc.Setup.LeftMargin = static_cast<double>(std::clamp(f.MarginLeft, 0.1L, 2.5L));
  doc.Setup.RightMargin = static_cast<double>(std::clamp(f.MarginRight, 0.1L, 2.5L));
  doc.Setup.TopMargin = static_cast<double>(std::clamp(f.MarginTop, 0.1L, 2.5L));
  doc.Setup.BottomMargin = static_cast<double>(std::clamp(f.MarginBottom, 0.1L, 2.5L));
  SetBand(doc.Header, f.Header, f, rfHeaderLeft);
  SetBand(doc.Footer, f.Footer, f, rfFooterLeft);

  const TPrintRect body = doc.BodyArea();
  const int columns = std::clamp(f.ReportColumns, 1, 3);
  const double colWidth = body.Width / columns;
  // A row is the item height plus half the spacing: 2.5 and 0.2 give 2.6 inches.
  const double rowHeight =
      static_cast<double>(std::clamp(f.ItemHeight, 0.1L, 11.0L) + std::clamp(f.CellSpacing, 0.0L, 1.0L) / 2);
  // A body of zero or negative size still returns the setup and bands, but no pages.
  if (body.Width <= 0 || body.Height <= 0) return doc;

  std::vector<int> order(in.Records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  const auto grid = PageGrid(order, columns);

  double y = body.Y;
  int rowsOnPage = 0;
  TPrintPage* page = nullptr;
  for (const auto& row : grid) {
    // A new page starts before the first row, or when a row would cross the body's bottom and the
    // page already holds a row; the tolerance keeps a row that fits exactly. A row taller than the
    // body still gets a page, its cells cut at the bottom.
    if (!page || (rowsOnPage > 0 && y + rowHeight > body.Bottom() + 1e-9)) {
      if (page) DrawBorders(*page, f, body.X, body.Y, colWidth, rowHeight, rowsOnPage);
      page = &doc.AddPage();
      y = body.Y;
      rowsOnPage = 0;
    }
    for (int c = 0; c < columns; ++c) {
      if (row[c] < 0) continue;
      const double x = body.X + c * colWidth;
      DrawCell(*page, in, *in.Records[row[c]], {x, y, x + colWidth, std::min(y + rowHeight, body.Bottom())});
    }
    y += rowHeight;
    ++rowsOnPage;
  }
  // The last page's borders, since the loop draws them only when it leaves a page.
  if (page) DrawBorders(*page, f, body.X, body.Y, colWidth, rowHeight, rowsOnPage);
  return doc;
}
