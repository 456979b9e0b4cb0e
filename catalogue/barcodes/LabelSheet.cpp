/*
 * Holds the fixed label sheet templates and builds one print document page per call, with the
 * barcode on the chosen label or on every label. Label boxes come from the template's layout. They
 * are fitted in 600-per-inch device units and converted back to inches, and the bars are then
 * scaled from drawing units into that box.
 */
#include "catalogue/barcodes/LabelSheet.h"

namespace {

constexpr double kDeviceDpi = 600;

TLabelLayout Layout(int rows, int columns, double top, double left, double width, double height, double hPitch,
                    double vPitch) {
  TLabelLayout l;
  l.Rows = rows;
  l.Columns = columns;
  l.TopMargin = top;
  l.LeftMargin = left;
  l.LabelWidth = width;
  l.LabelHeight = height;
  l.HorizontalPitch = hPitch;
  l.VerticalPitch = vPitch;
  return l;
}

// Inches per millimetre, so the A4 templates are given in inches like the Letter ones; 210 mm
// becomes about 8.27 in.
constexpr double kMm = 1 / 25.4;

}  // namespace

const std::vector<TLabelTemplate>& LabelTemplates() {
  static const std::vector<TLabelTemplate> templates = {
      {"Letter, 3 x 10 labels of 2.625 x 1 in", 8.5, 11, Layout(10, 3, 0.5, 0.1875, 2.625, 1, 2.75, 1)},
      {"Letter, 2 x 10 labels of 4 x 1 in", 8.5, 11, Layout(10, 2, 0.5, 0.15625, 4, 1, 4.1875, 1)},
      {"Letter, 2 x 5 labels of 4 x 2 in", 8.5, 11, Layout(5, 2, 0.5, 0.15625, 4, 2, 4.1875, 2)},
      {"Letter, 4 x 20 labels of 1.75 x 0.5 in", 8.5, 11, Layout(20, 4, 0.5, 0.28125, 1.75, 0.5, 2.0625, 0.5)},
      {"A4, 3 x 7 labels of 63.5 x 38.1 mm", 210 * kMm, 297 * kMm,
       Layout(7, 3, 15.15 * kMm, 7.25 * kMm, 63.5 * kMm, 38.1 * kMm, 66 * kMm, 38.1 * kMm)},
      {"A4, 2 x 8 labels of 99.1 x 33.9 mm", 210 * kMm, 297 * kMm,
       Layout(8, 2, 12.9 * kMm, 4.65 * kMm, 99.1 * kMm, 33.9 * kMm, 101.6 * kMm, 33.9 * kMm)},
  };
  return templates;
}

const TLabelTemplate& LabelTemplateByName(std::string_view name) {
  // Exact name match; an unknown name falls back to the first template, Letter 3 x 10.
  for (const TLabelTemplate& t : LabelTemplates())
    if (t.Name == name) return t;
  return LabelTemplates().front();
}

// Row-major numbering from 1: on a 3-column sheet, column 2 of row 4 gives 2 + 3 x 3 = 11.
int LabelNumber(int column, int row, int columns) { return column + (row - 1) * columns; }

TPrintRect BarcodeBoxOnLabel(const TPrintRect& label, double ratio, double textHeight) {
  const TLayoutRect device{label.X * kDeviceDpi, label.Y * kDeviceDpi, label.Width * kDeviceDpi,
                           label.Height * kDeviceDpi};
  const TLayoutRect r = FitBarcodeOnLabel(device, ratio, textHeight * kDeviceDpi);
  return {r.Left / kDeviceDpi, r.Top / kDeviceDpi, r.Width / kDeviceDpi, r.Height / kDeviceDpi};
}

void DrawBarcode(TPrintPage& page, const TBarcodeDrawing& drawing, const TPrintRect& box) {
  // A zero drawing size would divide by zero below, and an empty box draws nothing, so either case
  // adds no items.
  if (drawing.Width <= 0 || drawing.Height <= 0 || box.Width <= 0 || box.Height <= 0) return;
  // Separate x and y scales stretch the drawing to fill the box, without keeping its aspect.
  const double sx = box.Width / drawing.Width, sy = box.Height / drawing.Height;
  for (const TBarRect& bar : drawing.Bars) {
    TPrintRectangle r;
    r.Box = {box.X + bar.X * sx, box.Y + bar.Y * sy, bar.Width * sx, bar.Height * sy};
    r.Border.reset();
    r.Fill = 0x000000;
    page.Items.push_back(r);
  }
}

TPrintDocument BarcodeLabelSheet(const TLabelTemplate& sheet, const TBarcodeDrawing& drawing, int labelNumber,
                                 bool wholePage) {
  TPrintDocument doc;
  doc.Title = "Barcode labels";
  doc.Setup.PaperWidth = sheet.PaperWidth;
  doc.Setup.PaperHeight = sheet.PaperHeight;
  // Zero margins, so the label positions, measured from the paper's corner, are used as they are.
  doc.Setup.LeftMargin = doc.Setup.TopMargin = doc.Setup.RightMargin = doc.Setup.BottomMargin = 0;
  TPrintPage& page = doc.AddPage();
  const int perPage = sheet.Layout.LabelsPerPage();
  for (int index = 0; index < perPage; ++index) {
    // labelNumber is 1-based and index is 0-based; a number beyond perPage, or below 1, matches no
    // index and leaves the page blank.
    if (!wholePage && index != labelNumber - 1) continue;
    DrawBarcode(page, drawing, BarcodeBoxOnLabel(sheet.Layout.LabelBox(index), drawing.Ratio()));
  }
  return doc;
}
