// Barcode labels: the label sheet templates the label print window offers and
// one page of a sheet with the barcode on the chosen label or on every label,
// as a print kit document (bars as filled rectangles, so they print sharp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/barcodes/Barcode.h"
#include "catalogue/print/PrintDocument.h"

struct TLabelTemplate {
  std::string Name;
  double PaperWidth = 8.5;  // inches
  double PaperHeight = 11;
  TLabelLayout Layout;
};

// The sheets offered, the first being the default.
const std::vector<TLabelTemplate>& LabelTemplates();
// The template of that name; the first when none has it.
const TLabelTemplate& LabelTemplateByName(std::string_view name);

// The chosen label's number (1-based): column + (row - 1) x columns.
int LabelNumber(int column, int row, int columns);

// The barcode picture fitted on label box (inches) as the label rules have
// it, computed in a printer's device units (600 per inch) as they round.
TPrintRect BarcodeBoxOnLabel(const TPrintRect& label, double ratio, double textHeight = 0);
// The bars of drawing stretched into box, as filled black rectangles.
void DrawBarcode(TPrintPage& page, const TBarcodeDrawing& drawing, const TPrintRect& box);

// One page of the template: the barcode on label labelNumber (1-based), or on
// every label of the page when wholePage. A number outside the page puts it
// on no label.
TPrintDocument BarcodeLabelSheet(const TLabelTemplate& sheet, const TBarcodeDrawing& drawing, int labelNumber,
                                 bool wholePage);
