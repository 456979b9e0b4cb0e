// Paints the print kit's documents with QPainter: to a PDF file (no dialog;
// how reports are tested), to a printer, and into a preview window with page
// navigation, printing and page set-up.
#pragma once

#include <QDialog>
#include <QFont>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/print/PrintDocument.h"

class QFontMetricsF;
class QLabel;
class QPainter;
class QPrinter;
class QPrintPreviewWidget;

QFont ToQFont(const TPrintFont& font);

// Measures with the real fonts, at a fine resolution so hinting does not
// change the widths. The metrics of the font measured last are kept: a
// table's layout measures every cell in one or two fonts.
class TQtTextMeasure : public ITextMeasure {
 public:
  TQtTextMeasure();
  ~TQtTextMeasure() override;
  double TextWidth(std::string_view text, const TPrintFont& font) override;
  double LineHeight(const TPrintFont& font) override;

 private:
  const QFontMetricsF& Metrics(const TPrintFont& font);
  TPrintFont font_;
  std::unique_ptr<QFontMetricsF> metrics_;
};

// Paints page pageIndex (0-based; header and footer included) with painter,
// whose device is dotsPerInch and whose origin is the paper's corner.
void PaintPrintPage(QPainter& painter, const TPrintDocument& doc, int pageIndex, double dotsPerInch);

// Writes the document as a PDF file (paper from doc.Setup, no margins of its
// own), replacing file atomically. Raises classlib::Exception when it cannot
// be written. A document without pages gives one empty page.
void RenderToPdf(const TPrintDocument& doc, const std::filesystem::path& file);

// Paints pages first..last (1-based, clamped; 0 for all) on printer, which
// must be set up and valid. Returns false when the printer cannot start.
bool PrintToPrinter(const TPrintDocument& doc, QPrinter& printer, int first = 0, int last = 0);

// The print dialog (printer, page range up to the page count); prints when
// confirmed. Returns whether it printed.
bool PrintWithDialog(const TPrintDocument& doc, QWidget* parent);

// "Printer Setup": the page set-up dialog over setup's paper; the paper size
// chosen (setup's margins kept), or nothing when cancelled.
std::optional<TPageSetup> ChoosePaper(const TPageSetup& setup, QWidget* parent);
// The paper's name as the page set-up dialog shows it ("Letter", "A4").
QString PaperName(const TPageSetup& setup);

// Builds the document for a page set-up, so paper and margins chosen in the
// page set-up dialog lay the report out again.
using TPrintBuilder = std::function<TPrintDocument(const TPageSetup&)>;

// A preview embedded in a window (the report's "Print Preview" page): shows
// a document and navigates its pages (first, previous, next, last, zoom) with
// the label "n of m".
class TPrintPreviewPane : public QWidget {
  Q_OBJECT
 public:
  explicit TPrintPreviewPane(QWidget* parent = nullptr);
  ~TPrintPreviewPane() override;
  // Shows doc from its first page.
  void SetDocument(TPrintDocument doc);
  const TPrintDocument& Document() const { return doc_; }
  int CurrentPage() const;
  // Clamped to the pages there are.
  void GoToPage(int page);
  QString PageLabelText() const;
  QPrintPreviewWidget* Preview() const { return preview_; }

 signals:
  void pageChanged();

 private:
  void updatePageLabel();
  TPrintDocument doc_;
  std::unique_ptr<QPrinter> printer_;
  QPrintPreviewWidget* preview_ = nullptr;
  QLabel* pageLabel_ = nullptr;
};

// The preview window: a preview pane with "Page Setup" (paper and margins;
// the document is laid out again through the builder), "Print" and "Close".
class TPrintPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  // A fixed document: page set-up changes only its paper and margins.
  explicit TPrintPreviewDialog(const TPrintDocument& doc, QWidget* parent = nullptr);

  TPrintPreviewPane* Pane() const { return pane_; }
  const TPageSetup& Setup() const { return setup_; }

 public slots:
  void printDocument();
  void pageSetup();

 private:
  void Build();
  void Rebuild();

  TPrintBuilder builder_;
  TPageSetup setup_;
  TPrintPreviewPane* pane_ = nullptr;
};
