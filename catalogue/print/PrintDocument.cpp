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

// Painters hint glyphs at their own resolution and may draw text a little
// wider than measured: every fit keeps this much room.
constexpr double kFitSlack = 1.02;
// How far a grid's font shrinks before its cells wrap instead.
constexpr double kMinPointSize = 6;
constexpr double kMinFontShare = 0.6;

// The lines of text (split at its line breaks).
std::vector<std::string_view> TextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

double Fitted(ITextMeasure& measure, std::string_view text, const TPrintFont& font) {
  return measure.TextWidth(text, font) * kFitSlack;
}

// Breaks text into lines no wider than width: at blanks, and inside a word
// (between code points) only when the word alone is wider.
std::vector<std::string> BreakLines(std::string_view text, const TPrintFont& font, double width,
                                    ITextMeasure& measure) {
  // A column made exactly as wide as a word plus padding gives back, less the
  // padding, a hair less than the word: that word still fits.
  width += 1e-9;
  std::vector<std::string> out;
  for (std::string_view paragraph : TextLines(text)) {
    std::string line;
    auto flush = [&] {
      out.push_back(line);
      line.clear();
    };
    // Most cells fit their column whole.
    if (Fitted(measure, paragraph, font) <= width) {
      out.emplace_back(paragraph);
      continue;
    }
    const std::vector<std::string_view> words = Words(paragraph);
    if (words.empty()) out.emplace_back();
    for (std::string_view word : words) {
      const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
      if (Fitted(measure, joined, font) <= width) {
        line = joined;
        continue;
      }
      if (!line.empty()) flush();
      if (Fitted(measure, word, font) <= width) {
        line = std::string(word);
        continue;
      }
      // A word wider than the column: as many code points a line as fit.
      size_t i = 0;
      while (i < word.size()) {
        size_t next = i + 1;
        while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80) ++next;
        const std::string longer = line + std::string(word.substr(i, next - i));
        if (!line.empty() && Fitted(measure, longer, font) > width) flush();
        else {
          line = longer;
          i = next;
        }
      }
    }
    if (!line.empty()) flush();
  }
  return out;
}

// How a grid's columns fit the width: their widths, the fonts (smaller when
// the page is too narrow for the texts) and whether cells wrap.
struct TGridFit {
  std::vector<double> Widths;
  TPrintFont Font;
  TPrintFont HeaderFont;
  bool Wrap = false;
};

TGridFit FitGridColumns(const TPrintGrid& grid, size_t cols, double width, ITextMeasure& measure) {
  TGridFit fit{std::vector<double>(cols, 0), grid.Font, grid.HeaderFont, false};
  const double padding = 2 * grid.CellPadding;
  auto fill = [&](std::vector<double> widths) {
    double total = 0;
    for (double w : widths) total += w;
    if (total > 0 && width > 0)
      for (double& w : widths) w *= width / total;
    fit.Widths = std::move(widths);
  };
  if (grid.ColumnWidths.size() == cols) {
    fit.Wrap = true;
    fill(grid.ColumnWidths);
    return fit;
  }
  // Each column's widest line, and with words its widest word, in the fonts
  // of fit: one pass over the cells.
  std::vector<double> widestWords;
  auto widest = [&](bool words) {
    std::vector<double> widths(cols, padding + 0.1);
    if (words) widestWords.assign(cols, padding + 0.1);
    for (size_t r = 0; r < grid.Rows.size(); ++r) {
      const TPrintFont& font = static_cast<int>(r) < grid.HeaderRows ? fit.HeaderFont : fit.Font;
      for (size_t c = 0; c < grid.Rows[r].size(); ++c) {
        for (std::string_view line : TextLines(grid.Rows[r][c])) {
          const double lineWidth = Fitted(measure, line, font) + padding;
          widths[c] = std::max(widths[c], lineWidth);
          // A line no wider than the widest word so far holds no wider word.
          if (!words || lineWidth <= widestWords[c]) continue;
          for (std::string_view word : Words(line))
            widestWords[c] = std::max(widestWords[c], Fitted(measure, word, font) + padding);
        }
      }
    }
    return widths;
  };
  auto total = [](const std::vector<double>& widths) {
    double sum = 0;
    for (double w : widths) sum += w;
    return sum;
  };
  auto scaleFonts = [&](double size) {
    const double share = size / std::max(0.1, grid.Font.PointSize);
    fit.Font.PointSize = size;
    fit.HeaderFont.PointSize = grid.HeaderFont.PointSize * share;
  };

  std::vector<double> natural = widest(false);
  if (total(natural) <= width) {
    fill(natural);
    return fit;
  }
  // Too wide for the page: a smaller font, as small as the texts need but no
  // smaller than the least that stays readable.
  const double base = grid.Font.PointSize > 0 ? grid.Font.PointSize : 10;
  const double least = std::min(base, std::max(kMinPointSize, base * kMinFontShare));
  const double text = total(natural) - padding * static_cast<double>(cols);
  double size = text > 0 ? base * (width - padding * static_cast<double>(cols)) / text : least;
  // Widths grow with the size nearly in proportion: the first guess mostly fits.
  size *= 0.99;
  for (int attempt = 0; attempt < 2 && size >= least; ++attempt, size *= 0.96) {
    scaleFonts(size);
    natural = widest(false);
    if (total(natural) <= width) {
      fill(natural);
      return fit;
    }
  }
  // Still too wide at the least size: the cells wrap. Every column gets its
  // longest word, the rest of the width goes by how much more each needs.
  scaleFonts(least);
  natural = widest(true);
  const std::vector<double> leastWidths = widestWords;
  fit.Wrap = true;
  const double minimum = total(leastWidths);
  if (minimum >= width && width > 0) {
    // Not even the longest words all fit: the columns whose longest word is
    // short keep it whole, and only the longer words are broken, each column
    // to the same width.
    std::vector<double> sorted = leastWidths;
    std::sort(sorted.begin(), sorted.end());
    double rest = width;
    double cap = width / static_cast<double>(cols);
    for (size_t i = 0; i < sorted.size(); ++i) {
      const double share = rest / static_cast<double>(sorted.size() - i);
      if (sorted[i] >= share) {
        cap = share;
        break;
      }
      rest -= sorted[i];
    }
    std::vector<double> widths = leastWidths;
    for (double& w : widths) w = std::min(w, cap);
    fit.Widths = std::move(widths);
    return fit;
  }
  if (minimum >= width) {
    fill(leastWidths);
    return fit;
  }
  double wanted = 0;
  for (size_t c = 0; c < cols; ++c) wanted += natural[c] - leastWidths[c];
  std::vector<double> widths = leastWidths;
  for (size_t c = 0; c < cols; ++c)
    widths[c] += wanted > 0 ? (width - minimum) * (natural[c] - leastWidths[c]) / wanted
                            : (width - minimum) / static_cast<double>(cols);
  fit.Widths = std::move(widths);
  return fit;
}

}  // namespace

TGridPlacement LayOutGrid(TPrintDocument& doc, const TPrintGrid& grid, int pageIndex, double x, double top,
                          double width, ITextMeasure& measure) {
  TGridPlacement placed{pageIndex, pageIndex, top};
  size_t cols = 0;
  for (const auto& row : grid.Rows) cols = std::max(cols, row.size());
  if (grid.Rows.empty() || cols == 0) return placed;
  while (doc.PageCount() <= pageIndex) doc.AddPage();

  const TGridFit fit = FitGridColumns(grid, cols, width, measure);
  const std::vector<double>& widths = fit.Widths;
  const double bodyTop = doc.BodyArea().Y;
  const double bodyBottom = doc.BodyArea().Bottom();
  const size_t headerRows = std::min(grid.Rows.size(), static_cast<size_t>(std::max(0, grid.HeaderRows)));
  // Each cell's lines: its own, broken to the column's width when cells wrap.
  using TRowLines = std::vector<std::vector<std::string>>;
  auto rowLines = [&](size_t r) {
    const TPrintFont& font = r < headerRows ? fit.HeaderFont : fit.Font;
    TRowLines cells(cols);
    for (size_t c = 0; c < cols; ++c) {
      const std::string& text = c < grid.Rows[r].size() ? grid.Rows[r][c] : std::string();
      if (fit.Wrap) {
        cells[c] = BreakLines(text, font, std::max(0.0, widths[c] - 2 * grid.CellPadding), measure);
      } else {
        for (std::string_view line : TextLines(text)) cells[c].emplace_back(line);
      }
    }
    return cells;
  };
  auto rowHeight = [&](size_t r, const TRowLines& cells) {
    const TPrintFont& font = r < headerRows ? fit.HeaderFont : fit.Font;
    size_t lines = 1;
    for (const auto& cell : cells) lines = std::max(lines, cell.size());
    return std::min(static_cast<double>(lines) * measure.LineHeight(font) + 2 * grid.CellPadding,
                    std::max(0.01, bodyBottom - bodyTop));
  };
  int page = pageIndex;
  double y = top;
  auto placeRow = [&](size_t r, const TRowLines& cells, double h) {
    const bool header = r < headerRows;
    double cx = x;
    for (size_t c = 0; c < cols; ++c) {
      TPrintRect box{cx, y, widths[c], h};
      if (header && grid.HeaderFill != 0xFFFFFF)
        doc.Pages[page].Items.emplace_back(TPrintRectangle{box, std::nullopt, 0.01, grid.HeaderFill});
      if (grid.GridLines) doc.Pages[page].Items.emplace_back(TPrintRectangle{box, 0u, 0.01, std::nullopt});
      const std::vector<std::string>& lines = cells[c];
      std::string text;
      for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
      if (!text.empty()) {
        // Several lines run from the top of the cell, one is centred in it.
        const double inset = lines.size() > 1 ? grid.CellPadding : 0;
        TPrintText t;
        t.Box = {cx + grid.CellPadding, y + inset, std::max(0.0, widths[c] - 2 * grid.CellPadding),
                 std::max(0.0, h - 2 * inset)};
        t.Text = std::move(text);
        t.Font = header ? fit.HeaderFont : fit.Font;
        doc.Pages[page].Items.emplace_back(std::move(t));
      }
      cx += widths[c];
    }
    y += h;
  };

  std::vector<TRowLines> headerCells;
  std::vector<double> headerHeights;
  for (size_t r = 0; r < headerRows; ++r) {
    headerCells.push_back(rowLines(r));
    headerHeights.push_back(rowHeight(r, headerCells.back()));
  }
  auto placeHeader = [&] {
    for (size_t r = 0; r < headerRows; ++r) placeRow(r, headerCells[r], headerHeights[r]);
  };
  placeHeader();
  bool bodyOnPage = false;
  for (size_t r = headerRows; r < grid.Rows.size(); ++r) {
    const TRowLines cells = rowLines(r);
    const double h = rowHeight(r, cells);
    // A page that holds only the header rows takes the row anyway, so a
    // header taller than the page cannot loop for ever.
    if (bodyOnPage && y + h > bodyBottom + 1e-9) {
      ++page;
      while (doc.PageCount() <= page) doc.AddPage();
      y = bodyTop;
      placeHeader();
      bodyOnPage = false;
    }
    placeRow(r, cells, h);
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
