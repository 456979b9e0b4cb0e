#include "catalogue/print/PrintDocument.h"

#include <algorithm>
#include <stdexcept>

#include "classlib/Text.h"

TPrintPage& TPrintDocument::AddPage() {
  Pages.emplace_back();
  return Pages.back();
}

TPrintRect TPrintDocument::PrintableArea() const {
  const TPageSetup& s = Setup;
  return {s.LeftMargin, s.TopMargin, std::max(0.0, s.PaperWidth - s.LeftMargin - s.RightMargin),
          std::max(0.0, s.PaperHeight - s.TopMargin - s.BottomMargin)};
}

TPrintRect TPrintDocument::HeaderArea() const {
  TPrintRect a = PrintableArea();
  a.Height = Header.Visible ? std::min(Header.Height, a.Height) : 0;
  return a;
}

TPrintRect TPrintDocument::FooterArea() const {
  TPrintRect a = PrintableArea();
  const double h = Footer.Visible ? std::min(Footer.Height, a.Height) : 0;
  a.Y = a.Bottom() - h;
  a.Height = h;
  return a;
}

TPrintRect TPrintDocument::BodyArea() const {
  TPrintRect a = PrintableArea();
  const double top = HeaderArea().Bottom();
  const double bottom = std::max(top, FooterArea().Y);
  a.Y = top;
  a.Height = bottom - top;
  return a;
}

std::string TPrintDocument::ExpandCaption(std::string_view caption, int page) const {
  static constexpr std::string_view kTokens[] = {"{PAGE}", "{PAGES}", "{DATE}"};
  std::string out;
  size_t i = 0;
  while (i < caption.size()) {
    bool replaced = false;
    for (std::string_view token : kTokens) {
      if (caption.substr(i, token.size()) != token) continue;
      if (token == "{PAGE}") out += std::to_string(page);
      else if (token == "{PAGES}") out += std::to_string(PageCount());
      else out += DateText;
      i += token.size();
      replaced = true;
      break;
    }
    if (!replaced) out += caption[i++];
  }
  return out;
}

std::vector<TPrintItem> TPrintDocument::BandItems(int page) const {
  std::vector<TPrintItem> items;
  auto band = [&](const TPageBand& b, const TPrintRect& area, bool header) {
    if (!b.Visible || area.Height <= 0) return;
    static constexpr TPrintAlign kAligns[] = {TPrintAlign::Left, TPrintAlign::Center, TPrintAlign::Right};
    for (size_t i = 0; i < 3; ++i) {
      if (b.Captions[i].empty()) continue;
      TPrintText t;
      t.Box = area;
      t.Text = ExpandCaption(b.Captions[i], page);
      t.Font = b.Fonts[i];
      t.Align = kAligns[i];
      items.emplace_back(std::move(t));
    }
    if (b.ShowLine) {
      const double y = header ? area.Bottom() : area.Y;
      items.emplace_back(TPrintLine{area.X, y, area.Right(), y});
    }
  };
  band(Header, HeaderArea(), true);
  band(Footer, FooterArea(), false);
  return items;
}

double TApproxTextMeasure::TextWidth(std::string_view text, const TPrintFont& font) {
  return static_cast<double>(classlib::Utf8Length(text)) * font.PointSize * 0.55 / 72.0;
}

double TApproxTextMeasure::LineHeight(const TPrintFont& font) { return font.PointSize * 1.2 / 72.0; }

namespace {

std::vector<double> GridColumnWidths(const TPrintGrid& grid, size_t cols, double width, ITextMeasure& measure) {
  std::vector<double> widths(cols, 0);
  if (grid.ColumnWidths.size() == cols) {
    widths = grid.ColumnWidths;
  } else {
    for (size_t r = 0; r < grid.Rows.size(); ++r) {
      const TPrintFont& font = static_cast<int>(r) < grid.HeaderRows ? grid.HeaderFont : grid.Font;
      for (size_t c = 0; c < grid.Rows[r].size(); ++c)
        widths[c] = std::max(widths[c], measure.TextWidth(grid.Rows[r][c], font) + 2 * grid.CellPadding);
    }
    for (double& w : widths) w = std::max(w, 2 * grid.CellPadding + 0.1);
  }
  double total = 0;
  for (double w : widths) total += w;
  if (total > 0 && width > 0)
    for (double& w : widths) w *= width / total;
  return widths;
}

}  // namespace

TGridPlacement LayOutGrid(TPrintDocument& doc, const TPrintGrid& grid, int pageIndex, double x, double top,
                          double width, ITextMeasure& measure) {
  TGridPlacement placed{pageIndex, pageIndex, top};
  size_t cols = 0;
  for (const auto& row : grid.Rows) cols = std::max(cols, row.size());
  if (grid.Rows.empty() || cols == 0) return placed;
  while (doc.PageCount() <= pageIndex) doc.AddPage();

  const std::vector<double> widths = GridColumnWidths(grid, cols, width, measure);
  const double bodyTop = doc.BodyArea().Y;
  const double bodyBottom = doc.BodyArea().Bottom();
  const size_t headerRows = std::min(grid.Rows.size(), static_cast<size_t>(std::max(0, grid.HeaderRows)));
  auto rowHeight = [&](size_t r) {
    const TPrintFont& font = r < headerRows ? grid.HeaderFont : grid.Font;
    return std::min(measure.LineHeight(font) + 2 * grid.CellPadding, std::max(0.01, bodyBottom - bodyTop));
  };
  int page = pageIndex;
  double y = top;
  auto placeRow = [&](size_t r) {
    const bool header = r < headerRows;
    const double h = rowHeight(r);
    double cx = x;
    for (size_t c = 0; c < cols; ++c) {
      TPrintRect box{cx, y, widths[c], h};
      if (header && grid.HeaderFill != 0xFFFFFF)
        doc.Pages[page].Items.emplace_back(TPrintRectangle{box, std::nullopt, 0.01, grid.HeaderFill});
      if (grid.GridLines) doc.Pages[page].Items.emplace_back(TPrintRectangle{box, 0u, 0.01, std::nullopt});
      const std::string& text = c < grid.Rows[r].size() ? grid.Rows[r][c] : std::string();
      if (!text.empty()) {
        TPrintText t;
        t.Box = {cx + grid.CellPadding, y, std::max(0.0, widths[c] - 2 * grid.CellPadding), h};
        t.Text = text;
        t.Font = header ? grid.HeaderFont : grid.Font;
        doc.Pages[page].Items.emplace_back(std::move(t));
      }
      cx += widths[c];
    }
    y += h;
  };

  for (size_t r = 0; r < headerRows; ++r) placeRow(r);
  bool bodyOnPage = false;
  for (size_t r = headerRows; r < grid.Rows.size(); ++r) {
    // A page that holds only the header rows takes the row anyway, so a
    // header taller than the page cannot loop for ever.
    if (bodyOnPage && y + rowHeight(r) > bodyBottom + 1e-9) {
      ++page;
      while (doc.PageCount() <= page) doc.AddPage();
      y = bodyTop;
      for (size_t h = 0; h < headerRows; ++h) placeRow(h);
      bodyOnPage = false;
    }
    placeRow(r);
    bodyOnPage = true;
  }
  placed.LastPage = page;
  placed.EndY = y;
  return placed;
}

int TLabelLayout::PageOf(int index) const {
  if (LabelsPerPage() <= 0) throw std::invalid_argument("label layout without labels");
  return index / LabelsPerPage();
}

TPrintRect TLabelLayout::LabelBox(int index) const {
  const int onPage = index - PageOf(index) * LabelsPerPage();
  const int row = onPage / Columns;
  const int col = onPage % Columns;
  return {LeftMargin + col * HorizontalPitch, TopMargin + row * VerticalPitch, LabelWidth, LabelHeight};
}

void PlaceLabels(TPrintDocument& doc, const TLabelLayout& layout, int count, int skip,
                 const std::function<void(int index, TPrintPage& page, const TPrintRect& box)>& fill) {
  if (count <= 0) return;
  skip = std::clamp(skip, 0, std::max(0, layout.LabelsPerPage() - 1));
  const int first = static_cast<int>(doc.Pages.size());
  for (int i = 0; i < count; ++i) {
    const int slot = i + skip;
    const int page = first + layout.PageOf(slot);
    while (doc.PageCount() <= page) doc.AddPage();
    fill(i, doc.Pages[page], layout.LabelBox(slot));
  }
}
