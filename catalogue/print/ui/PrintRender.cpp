/*
 * Paints the page model onto Qt devices: a PDF file, a printer and an on-screen preview. PaintItem
 * turns each item variant from inches into device units by multiplying by the device's dots per
 * inch; PaintPrintPage paints a page's items and then its header and footer band items, and
 * PaintRange walks a span of pages, calling a newPage callback between them. Printers and the PDF
 * writer get zero margins, so the document's own coordinates, margins included, land directly on
 * the paper. TQtTextMeasure measures with real fonts on an offscreen 1200-dpi image. The preview
 * dialog rebuilds the document through builder_ whenever its page setup changes and hands it to
 * the preview pane.
 */
#include "catalogue/print/ui/PrintRender.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "catalogue/ports/ui/QtPorts.h"
#include "classlib/FileUtils.h"
#include "classlib/SysUtils.h"

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Splits 0xRRGGBB into its channels, e.g. 0xE0E0E0 gives (224, 224, 224); any bits above the low
// 24 are ignored.
QColor ToColor(uint32_t rgb) { return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Inches to device units: at 300 dpi a box at X = 0.5 starts at 150.
QRectF ToDevice(const TPrintRect& r, double dpi) { return {r.X * dpi, r.Y * dpi, r.Width * dpi, r.Height * dpi}; }

QPageLayout LayoutOf(const TPageSetup& setup) {
  // No margins here, because the document places its margins itself; together with setFullPage the
  // origin is the paper's corner.
  return QPageLayout(QPageSize(QSizeF(setup.PaperWidth, setup.PaperHeight), QPageSize::Inch), QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
}

QImage ImageOf(const TPrintImageItem& item) {
  // Encoded wins over Pixels when both are set. The size is capped because fromData takes an int;
  // bytes that do not decode give a null image, which PaintItem skips.
  if (!item.Encoded.empty()) {
    return QImage::fromData(reinterpret_cast<const uchar*>(item.Encoded.data()),
                            static_cast<int>(std::min<size_t>(item.Encoded.size(), INT32_MAX)));
  }
  const TPrintImage& p = item.Pixels;
  // Pixels must hold exactly Width × Height entries, or nothing is drawn; the size_t product keeps
  // large sizes from overflowing int.
  if (p.Width <= 0 || p.Height <= 0 || p.Pixels.size() != static_cast<size_t>(p.Width) * static_cast<size_t>(p.Height))
    return {};
  QImage image(p.Width, p.Height, QImage::Format_ARGB32);
  if (image.isNull()) return {};
  // Copies row by row through scanLine, each element becoming one ARGB32 pixel.
  for (int y = 0; y < p.Height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
    std::copy_n(p.Pixels.data() + static_cast<size_t>(y) * p.Width, p.Width, line);
  }
  return image;
}

void PaintItem(QPainter& painter, const TPrintItem& item, double dpi) {
  if (const auto* text = std::get_if<TPrintText>(&item)) {
    const QRectF box = ToDevice(text->Box, dpi);
    // The horizontal alignment comes first; the vertical flags are added below from the three text
    // cases.
    int flags = text->Align == TPrintAlign::Center  ? Qt::AlignHCenter
                : text->Align == TPrintAlign::Right ? Qt::AlignRight
                                                    : Qt::AlignLeft;
    // Wrap gives word wrap from the top; line breaks without Wrap give the lines from the top;
    // otherwise there is one vertically centred line.
    if (text->Wrap) flags |= Qt::AlignTop | Qt::TextWordWrap;
    else if (text->Text.find('\n') != std::string::npos) flags |= Qt::AlignTop;  // the lines as given
    else flags |= Qt::AlignVCenter | Qt::TextSingleLine;
    // save/restore keeps the clip, font and pen from carrying over to the items painted after this
    // one.
    painter.save();
    painter.setClipRect(box);
    painter.setFont(ToQFont(text->Font));
    painter.setPen(ToColor(text->Color));
    painter.drawText(box, flags, Q(text->Text));
    painter.restore();
  } else if (const auto* line = std::get_if<TPrintLine>(&item)) {
    // The pen is at least one device unit wide, so a 0.01-inch line at 72 dpi (0.72) still shows.
    painter.setPen(QPen(ToColor(line->Color), std::max(1.0, line->Width * dpi)));
    painter.drawLine(QPointF(line->X1 * dpi, line->Y1 * dpi), QPointF(line->X2 * dpi, line->Y2 * dpi));
  } else if (const auto* rect = std::get_if<TPrintRectangle>(&item)) {
    // A rectangle without Border gets no pen, so only its fill is painted.
    painter.setPen(rect->Border ? QPen(ToColor(*rect->Border), std::max(1.0, rect->BorderWidth * dpi))
                                : QPen(Qt::NoPen));
    painter.setBrush(rect->Fill ? QBrush(ToColor(*rect->Fill)) : QBrush(Qt::NoBrush));
    painter.drawRect(ToDevice(rect->Box, dpi));
    // Clears the brush so the fill does not carry over to shapes drawn later.
    painter.setBrush(Qt::NoBrush);
  } else if (const auto* picture = std::get_if<TPrintImageItem>(&item)) {
    const QImage image = ImageOf(*picture);
    if (image.isNull()) return;
    QRectF box = ToDevice(picture->Box, dpi);
    if (picture->KeepAspect) {
      // Fits the image inside the box and centres it: a 200×100 image in a 300×300 box becomes
      // 300×150, starting 75 below the box's top.
      QSizeF size = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
      box = QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                   size.height());
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box, image);
    painter.restore();
  }
}

// A printer that draws the paper as the document lays it out: the document
// places everything itself, margins included.
void SetUpPrinter(QPrinter& printer, const TPrintDocument& doc) {
  // Full page puts the origin at the paper's corner, not at the printer's printable area.
  printer.setFullPage(true);
  printer.setPageLayout(LayoutOf(doc.Setup));
  printer.setDocName(Q(doc.Title));
}

void PaintRange(QPainter& painter, const TPrintDocument& doc, int first, int last, double dpi,
                const std::function<void()>& newPage) {
  for (int page = first; page <= last; ++page) {
    // newPage comes only between pages, because QPainter::begin has already opened the first one.
    if (page > first) newPage();
    PaintPrintPage(painter, doc, page, dpi);
  }
}

}  // namespace

QFont ToQFont(const TPrintFont& font) {
  QFont f(Q(font.Family));
  // A size of zero or less falls back to 10 points.
  f.setPointSizeF(font.PointSize > 0 ? font.PointSize : 10);
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  return f;
}

namespace {
// Metrics come in device units at this resolution and are divided by it to give inches, e.g. an
// advance of 600 is 0.5 inch.
constexpr int kMeasureDpi = 1200;
const QImage& MeasureDevice() {
  // Built once, on first use, and shared by every TQtTextMeasure.
  static const QImage device = [] {
    QImage image(1, 1, QImage::Format_RGB32);
    // Dots per metre is dpi / 0.0254, about 47244 for 1200 dpi.
    image.setDotsPerMeterX(static_cast<int>(kMeasureDpi / 0.0254));
    image.setDotsPerMeterY(static_cast<int>(kMeasureDpi / 0.0254));
    return image;
  }();
  return device;
}
}  // namespace

TQtTextMeasure::TQtTextMeasure() = default;
TQtTextMeasure::~TQtTextMeasure() = default;

const QFontMetricsF& TQtTextMeasure::Metrics(const TPrintFont& font) {
  // Only the last font's metrics are kept, so switching between fonts rebuilds them on each call.
  if (!metrics_ || !(font == font_)) {
    metrics_ = std::make_unique<QFontMetricsF>(ToQFont(font), &MeasureDevice());
    font_ = font;
  }
  return *metrics_;
}

double TQtTextMeasure::TextWidth(std::string_view text, const TPrintFont& font) {
  return Metrics(font).horizontalAdvance(Q(text)) / kMeasureDpi;
}

double TQtTextMeasure::LineHeight(const TPrintFont& font) { return Metrics(font).lineSpacing() / kMeasureDpi; }

void PaintPrintPage(QPainter& painter, const TPrintDocument& doc, int pageIndex, double dotsPerInch) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // An index outside the pages paints no page items, but the bands are still painted for it.
  if (pageIndex >= 0 && pageIndex < doc.PageCount())
    for (const TPrintItem& item : doc.Pages[pageIndex].Items) PaintItem(painter, item, dotsPerInch);
  // BandItems counts pages from 1.
  for (const TPrintItem& item : doc.BandItems(pageIndex + 1)) PaintItem(painter, item, dotsPerInch);
  painter.restore();
}

void RenderToPdf(const TPrintDocument& doc, const std::filesystem::path& file) {
  QByteArray bytes;
  {
    // Writes the PDF into memory first; the inner scope ends the writer before the bytes are
    // saved, so a failure never leaves a partly written file.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setPageLayout(LayoutOf(doc.Setup));
    writer.setTitle(Q(doc.Title));
    writer.setCreator(QStringLiteral("Vaultia"));
    QPainter painter;
    // A painter that cannot begin raises with the file's name, and nothing is saved.
    if (!painter.begin(&writer)) throw classlib::Exception("Cannot create file " + file.string());
    // A document without pages still gives one page, painted with its bands only.
    const int last = std::max(0, doc.PageCount() - 1);
    PaintRange(painter, doc, 0, last, writer.resolution(), [&] { writer.newPage(); });
    painter.end();
  }
  // The whole file is written in one call, after the PDF is complete.
  classlib::SaveFileAtomically(file, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool PrintToPrinter(const TPrintDocument& doc, QPrinter& printer, int first, int last) {
  SetUpPrinter(printer, doc);
  // Page numbers are 1-based; an empty document counts as one page.
  const int count = std::max(1, doc.PageCount());
  // Both bounds zero or less mean every page. Otherwise, with 5 pages, first 3 and last 0 print 3
  // to 5, and first 7 with last 2 prints page 5 only.
  if (first <= 0 && last <= 0) {
    first = 1;
    last = count;
  }
  first = std::clamp(first, 1, count);
  last = std::clamp(last <= 0 ? count : last, first, count);
  QPainter painter;
  // Returns false when the printer cannot be opened, else the result of ending the job.
  if (!painter.begin(&printer)) return false;
  PaintRange(painter, doc, first - 1, last - 1, printer.resolution(), [&] { printer.newPage(); });
  return painter.end();
}

bool PrintWithDialog(const TPrintDocument& doc, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  SetUpPrinter(printer, doc);
  QPrintDialog dialog(&printer, parent);
  // At least one page is offered, even for an empty document.
  dialog.setMinMax(1, std::max(1, doc.PageCount()));
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  if (dialog.exec() != QDialog::Accepted) return false;
  int first = 0, last = 0;
  // Only an explicit page range is passed on; any other choice leaves 0 and 0, so every page
  // prints.
  if (printer.printRange() == QPrinter::PageRange) {
    first = printer.fromPage();
    last = printer.toPage();
  }
  return PrintToPrinter(doc, printer, first, last);
}

// Only the paper size is taken from the dialog; the margins in setup are kept as they were.
std::optional<TPageSetup> ChoosePaper(const TPageSetup& setup, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(QPageLayout(QPageSize(QSizeF(setup.PaperWidth, setup.PaperHeight), QPageSize::Inch),
                                    QPageLayout::Portrait, QMarginsF(), QPageLayout::Inch));
  QPageSetupDialog dialog(&printer, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // fullRect is the whole paper, margins included.
  const QSizeF size = printer.pageLayout().fullRect(QPageLayout::Inch).size();
  TPageSetup chosen = setup;
  chosen.PaperWidth = size.width();
  chosen.PaperHeight = size.height();
  return chosen;
}

QString PaperName(const TPageSetup& setup) {
  // FuzzyMatch gives the name of a standard size close to these dimensions.
  return QPageSize(QSizeF(setup.PaperWidth, setup.PaperHeight), QPageSize::Inch, QString(),
                   QPageSize::FuzzyMatch)
      .name();
}

// ---- preview

TPrintPreviewPane::TPrintPreviewPane(QWidget* parent) : QWidget(parent) {
  // A PDF-format printer at screen resolution gives the preview a device without any real printer.
  printer_ = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
  printer_->setOutputFormat(QPrinter::PdfFormat);
  SetUpPrinter(*printer_, doc_);
  preview_ = new QPrintPreviewWidget(printer_.get(), this);
  preview_->setViewMode(QPrintPreviewWidget::SinglePageView);
  preview_->setZoomMode(QPrintPreviewWidget::FitInView);
  // The preview asks for the whole of doc_ each time it repaints, with the page breaks made by
  // newPage.
  connect(preview_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
    QPainter painter;
    if (!painter.begin(printer)) return;
    PaintRange(painter, doc_, 0, std::max(0, doc_.PageCount() - 1), printer->resolution(),
               [printer] { printer->newPage(); });
    painter.end();
  });
  // Keeps the "n of m" label in step whenever the preview is laid out again.
  connect(preview_, &QPrintPreviewWidget::previewChanged, this, &TPrintPreviewPane::updatePageLabel);

  auto* first = new QPushButton(tr("First"), this);
  auto* prior = new QPushButton(tr("Previous"), this);
  auto* next = new QPushButton(tr("Next"), this);
  auto* last = new QPushButton(tr("Last"), this);
  auto* zoomIn = new QPushButton(tr("Zoom In"), this);
  auto* zoomOut = new QPushButton(tr("Zoom Out"), this);
  pageLabel_ = new QLabel(this);
  pageLabel_->setObjectName("pageLabel");
  connect(first, &QPushButton::clicked, this, [this] { GoToPage(1); });
  connect(prior, &QPushButton::clicked, this, [this] { GoToPage(CurrentPage() - 1); });
  connect(next, &QPushButton::clicked, this, [this] { GoToPage(CurrentPage() + 1); });
  connect(last, &QPushButton::clicked, this, [this] { GoToPage(doc_.PageCount()); });
  connect(zoomIn, &QPushButton::clicked, preview_, [this] { preview_->zoomIn(); });
  connect(zoomOut, &QPushButton::clicked, preview_, [this] { preview_->zoomOut(); });

  auto* bar = new QHBoxLayout;
  for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(prior), static_cast<QWidget*>(pageLabel_),
                     static_cast<QWidget*>(next), static_cast<QWidget*>(last), static_cast<QWidget*>(zoomIn),
                     static_cast<QWidget*>(zoomOut)})
    bar->addWidget(w);
  bar->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(preview_, 1);
  updatePageLabel();
}

// The preview paints on the printer: it goes first.
TPrintPreviewPane::~TPrintPreviewPane() { delete preview_; }

void TPrintPreviewPane::SetDocument(TPrintDocument doc) {
  doc_ = std::move(doc);
  SetUpPrinter(*printer_, doc_);
  // Repaints from the new document, then returns to the first page.
  preview_->updatePreview();
  GoToPage(1);
}

int TPrintPreviewPane::CurrentPage() const { return preview_->currentPage(); }

void TPrintPreviewPane::GoToPage(int page) {
  // Clamps into 1 to the preview's page count, so Previous on page 1 and Next on the last page
  // stay where they are.
  page = std::clamp(page, 1, std::max(1, preview_->pageCount()));
  preview_->setCurrentPage(page);
  updatePageLabel();
}

QString TPrintPreviewPane::PageLabelText() const { return pageLabel_->text(); }

void TPrintPreviewPane::updatePageLabel() {
  // Emits pageChanged on every update, the one made in the constructor included.
  pageLabel_->setText(QString::number(preview_->currentPage()) + " of " + QString::number(preview_->pageCount()));
  emit pageChanged();
}

TPrintPreviewDialog::TPrintPreviewDialog(const TPrintDocument& doc, QWidget* parent) : QDialog(parent) {
  setup_ = doc.Setup;
  // builder_ holds its own copy of doc and replaces only its Setup, so later changes to the
  // caller's document do not show.
  builder_ = [doc](const TPageSetup& setup) {
    TPrintDocument copy = doc;
    copy.Setup = setup;
    return copy;
  };
  // Build must come first: Rebuild hands the document to pane_, which Build creates.
  Build();
  Rebuild();
}

void TPrintPreviewDialog::Build() {
  setWindowTitle(tr("Print Preview"));
  pane_ = new TPrintPreviewPane(this);
  auto* print = new QPushButton(tr("Print"), this);
  auto* pageSetup = new QPushButton(tr("Page Setup"), this);
  auto* close = new QPushButton(tr("Close"), this);
  connect(print, &QPushButton::clicked, this, &TPrintPreviewDialog::printDocument);
  connect(pageSetup, &QPushButton::clicked, this, &TPrintPreviewDialog::pageSetup);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(pageSetup);
  buttons->addWidget(print);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pane_, 1);
  layout->addLayout(buttons);
  ResizeWithinScreen(*this, {800, 900});
}

void TPrintPreviewDialog::Rebuild() {
  TPrintDocument doc = builder_(setup_);
  // Sets the chosen setup again in case the builder returns another one.
  doc.Setup = setup_;
  pane_->SetDocument(std::move(doc));
}

// Prints the document the pane shows, with its current setup.
void TPrintPreviewDialog::printDocument() { PrintWithDialog(pane_->Document(), this); }

void TPrintPreviewDialog::pageSetup() {
  QPrinter printer(QPrinter::HighResolution);
  // Unlike ChoosePaper, the current margins go to the dialog too, so they can be edited along with
  // the paper.
  printer.setFullPage(false);
  printer.setPageLayout(QPageLayout(
      QPageSize(QSizeF(setup_.PaperWidth, setup_.PaperHeight), QPageSize::Inch), QPageLayout::Portrait,
      QMarginsF(setup_.LeftMargin, setup_.TopMargin, setup_.RightMargin, setup_.BottomMargin), QPageLayout::Inch));
  QPageSetupDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  const QPageLayout layout = printer.pageLayout();
  const QSizeF paper = layout.fullRect(QPageLayout::Inch).size();
  const QMarginsF margins = layout.margins(QPageLayout::Inch);
  // Fills TPageSetup in its field order: paper width and height, then the left, top, right and
  // bottom margins.
  setup_ = {paper.width(), paper.height(), margins.left(), margins.top(), margins.right(), margins.bottom()};
  Rebuild();
}
