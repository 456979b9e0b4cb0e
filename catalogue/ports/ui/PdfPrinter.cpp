#include "catalogue/ports/ui/PdfPrinter.h"

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

bool TPdfPrinter::PrintImage(const TPrintImage& image) {
  if (image.Width <= 0 || image.Height <= 0 ||
      image.Pixels.size() != static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height))
    return false;
  QPdfWriter writer(file_);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation_, QMarginsF(10, 10, 10, 10),
                                   QPageLayout::Millimeter));
  writer.setResolution(150);
  const QImage picture(reinterpret_cast<const uchar*>(image.Pixels.data()), image.Width, image.Height,
                       image.Width * 4, QImage::Format_ARGB32);
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  const QRect page = painter.viewport();
  // Portrait: as wide as the page; landscape: as high; aspect kept. Scaling
  // to fit does both, and never lets the other side run off the page.
  QSize size = picture.size();
  size.scale(page.size(), Qt::KeepAspectRatio);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(page.topLeft(), size), picture);
  return painter.end();
}
