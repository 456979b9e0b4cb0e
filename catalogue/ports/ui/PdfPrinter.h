// A printer that writes each job as a one-page PDF file.
#pragma once

#include <QPageLayout>
#include <QString>

#include "catalogue/ports/Ports.h"

class TPdfPrinter : public IPrinter {
 public:
  TPdfPrinter(QString file, QPageLayout::Orientation orientation) : file_(std::move(file)), orientation_(orientation) {}
  // The image as wide as an A4 page in portrait, as high as it in landscape,
  // aspect kept (and shrunk to fit when the other side would overflow).
  // False when the file cannot be written.
  bool PrintImage(const TPrintImage& image) override;

 private:
  QString file_;
  QPageLayout::Orientation orientation_;
};
