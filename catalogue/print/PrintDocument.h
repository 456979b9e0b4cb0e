// The print kit's page model: a document of pages in inches, each a list of
// items (text boxes, lines, rectangles, images), with a header and a footer
// band of three captions each. Reports fill it here without any widget;
// catalogue/print/ui paints it to a preview, a printer or a PDF file.
//
// Coordinates are inches from the page's top-left corner. Colours are
// 0xRRGGBB. Captions may hold "{PAGE}" (the page number), "{PAGES}" (the page
// count) and "{DATE}" (the document's date text); they are expanded per page
// when painted.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalogue/ports/Ports.h"

struct TPrintFont {
  std::string Family = "DejaVu Sans";
  double PointSize = 10;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool operator==(const TPrintFont&) const = default;
};

enum class TPrintAlign { Left, Center, Right };

struct TPrintRect {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
  double Right() const { return X + Width; }
  double Bottom() const { return Y + Height; }
  bool operator==(const TPrintRect&) const = default;
};

// Text inside a box: one line (clipped to the box) unless Wrap, then broken
// at blanks and line breaks and clipped at the box's bottom. Text holding
// line breaks without Wrap is drawn as those lines. Vertically centred when
// one line, else from the top.
struct TPrintText {
  TPrintRect Box;
  std::string Text;
  TPrintFont Font;
  TPrintAlign Align = TPrintAlign::Left;
  bool Wrap = false;
  uint32_t Color = 0;
};

struct TPrintLine {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  double Width = 0.01;  // inches
  uint32_t Color = 0;
};

struct TPrintRectangle {
  TPrintRect Box;
  std::optional<uint32_t> Border = 0u;  // nothing: no outline
  double BorderWidth = 0.01;
  std::optional<uint32_t> Fill;  // nothing: not filled
};

// An image scaled into its box (aspect kept and centred when KeepAspect).
// Either Encoded holds a file's bytes (BMP, PNG, JPEG, GIF...) or Pixels a
// decoded picture; an image that does not decode paints nothing.
struct TPrintImageItem {
  TPrintRect Box;
  std::string Encoded;
  TPrintImage Pixels;
  bool KeepAspect = true;
};

using TPrintItem = std::variant<TPrintText, TPrintLine, TPrintRectangle, TPrintImageItem>;

struct TPrintPage {
  std::vector<TPrintItem> Items;
};

// Paper and margins in inches.
struct TPageSetup {
  double PaperWidth = 8.5;
  double PaperHeight = 11;
  double LeftMargin = 0.5;
  double TopMargin = 0.5;
  double RightMargin = 0.5;
  double BottomMargin = 0.5;
  bool operator==(const TPageSetup&) const = default;
};

// A header or footer: a band Height inches high inside the margins (the
// header below the top margin, the footer above the bottom margin), three
// captions (left, centre, right) and a separator line between band and body.
struct TPageBand {
  bool Visible = false;
  double Height = 0.5;
  bool ShowLine = false;
  std::array<std::string, 3> Captions;
  std::array<TPrintFont, 3> Fonts;
};

class TPrintDocument {
 public:
  std::string Title;  // the print job's and PDF's title
  TPageSetup Setup;
  TPageBand Header;
  TPageBand Footer;
  // What "{DATE}" stands for.
  std::string DateText;
  std::vector<TPrintPage> Pages;

  TPrintPage& AddPage();
  int PageCount() const { return static_cast<int>(Pages.size()); }
  // The page inside the margins.
  TPrintRect PrintableArea() const;
  // The printable area less the visible header and footer bands.
  TPrintRect BodyArea() const;
  TPrintRect HeaderArea() const;
  TPrintRect FooterArea() const;
  // A caption with its tokens replaced for page (1-based).
  std::string ExpandCaption(std::string_view caption, int page) const;
  // The header and footer of page as items: captions expanded, lines drawn.
  // Painters call this per page; bands that are not visible give nothing.
  std::vector<TPrintItem> BandItems(int page) const;
};

// Text sizes in inches, so layouts can be computed without a painter. The
// ui gives one that measures with the real fonts.
class ITextMeasure {
 public:
  virtual ~ITextMeasure() = default;
  virtual double TextWidth(std::string_view text, const TPrintFont& font) = 0;
  // The height of one line.
  virtual double LineHeight(const TPrintFont& font) = 0;
};

// Average sizes (0.55 em a character, 1.2 em a line): for tests and for
// layouts that need no exact fit.
class TApproxTextMeasure : public ITextMeasure {
 public:
  double TextWidth(std::string_view text, const TPrintFont& font) override;
  double LineHeight(const TPrintFont& font) override;
};

// A table printed over pages: rows of cells, the first HeaderRows repeated at
// the top of every page. No cell's text is cut: columns take ColumnWidths
// (inches, scaled to the width) when given for every column, their texts
// wrapping to them; else each column's widest text, all scaled to fill the
// width. When the texts are too wide for it, the fonts shrink (to 60% or 6
// points at the least) and then the cells wrap, at blanks and inside a word
// only when it alone is too wide; a row is as high as its tallest cell.
struct TPrintGrid {
  std::vector<std::vector<std::string>> Rows;
  int HeaderRows = 1;
  TPrintFont Font;
  TPrintFont HeaderFont{.Bold = true};
  std::vector<double> ColumnWidths;
  double CellPadding = 0.04;
  bool GridLines = true;
  uint32_t HeaderFill = 0xE0E0E0;
};

struct TGridPlacement {
  int FirstPage = 0;  // index into Pages
  int LastPage = 0;
  double EndY = 0;  // below the last row on the last page
};

// Lays grid out from (x, top) on page pageIndex (added when missing) over
// width, going on to new pages at the body area's top when the body area's
// bottom is reached; every page starts with the header rows. A row taller
// than a whole page is clipped to it. An empty grid places nothing.
TGridPlacement LayOutGrid(TPrintDocument& doc, const TPrintGrid& grid, int pageIndex, double x, double top,
                          double width, ITextMeasure& measure);

// Sheets of labels: Rows x Columns labels per page, the first label's
// top-left corner at (LeftMargin, TopMargin) of the paper, each next one a
// pitch further (pitch = label size + gap).
struct TLabelLayout {
  int Rows = 10;
  int Columns = 3;
  double TopMargin = 0.5;
  double LeftMargin = 0.1875;
  double LabelWidth = 2.625;
  double LabelHeight = 1;
  double HorizontalPitch = 2.75;
  double VerticalPitch = 1;

  int LabelsPerPage() const { return Rows * Columns; }
  // Label index (0-based, across pages, row by row) to its page and box;
  // raises std::invalid_argument on a layout without labels.
  int PageOf(int index) const;
  TPrintRect LabelBox(int index) const;
};

// Adds the pages count labels need (starting skip labels into the first
// sheet, for part-used sheets) and calls fill for each with its page and box.
void PlaceLabels(TPrintDocument& doc, const TLabelLayout& layout, int count, int skip,
                 const std::function<void(int index, TPrintPage& page, const TPrintRect& box)>& fill);
