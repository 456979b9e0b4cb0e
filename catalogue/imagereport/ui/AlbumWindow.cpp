/*
 * Shows an album of record pictures. TAlbumWindow owns the records, the layout state and a
 * per-page image cache, and TAlbumSheetView paints the current TAlbumSheet by calling back into
 * the window. Layout changes go through ShowSheet, which rebuilds the sheet from the counts, page
 * and mode and empties the cache; label and auto-size changes only repaint. Pictures come from a
 * TRecordPictures over the database folder, are decoded once per position, and are replaced by a
 * grey placeholder when missing.
 */
#include "catalogue/imagereport/ui/AlbumWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "catalogue/imagereport/RecordPictures.h"
#include "catalogue/pictures/ui/ImagesPage.h"

// The sheet: paints the cells of the album's current page.
class TAlbumSheetView : public QWidget {
 public:
  explicit TAlbumSheetView(TAlbumWindow& album) : album_(album) {
    setMinimumSize(300, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  // Cells split the widget evenly. In a 600-pixel-wide view with 3 across, columns start at x 1,
  // 201 and 401, and each box has the size AlbumCellSize gives.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const TAlbumSheet& sheet = album_.Sheet();
    if (sheet.Cells.empty()) return;
    const int down = static_cast<int>(sheet.Cells.size());
    const int across = static_cast<int>(sheet.Cells[0].size());
    const TAlbumCellSize cell = AlbumCellSize(width(), height(), across, down);
    const double pitchX = static_cast<double>(width()) / across;
    const double pitchY = static_cast<double>(height()) / down;
    for (int line = 0; line < down; ++line) {
      for (int col = 0; col < across; ++col) {
        const QRect box(static_cast<int>(col * pitchX) + 1, static_cast<int>(line * pitchY) + 1, cell.Width,
                        cell.Height);
        p.setPen(palette().mid().color());
        p.drawRect(box.adjusted(0, 0, -1, -1));
        const int position = sheet.Cells[line][col];
        // Positions below 1 get only the frame just drawn.
        if (position < 1) continue;
        p.save();
        // Clipping keeps a long label or an unscaled picture inside its own cell; save and restore
        // drop the clip before the next cell.
        p.setClipRect(box);
        QRect area = box;
        if (album_.LabelsOn()) {
          const QRect band(box.left(), box.top(), box.width(), kAlbumLabelBand);
          p.setPen(palette().text().color());
          p.drawText(band.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromStdString(AlbumCellLabel(position, album_.Record(position).Values[kRecordNameItem])));
          // The picture starts below the label band, so labels shrink the picture area by
          // kAlbumLabelBand pixels.
          area.setTop(box.top() + kAlbumLabelBand);
        }
        const QImage& picture = album_.CellPicture(position);
        // The placeholder is copied at its own size.
        if (album_.AutoSizeOn() && !album_.IsPlaceholder(picture)) {
          auto fit = FitToDisplay({picture.width(), picture.height()}, {area.width(), area.height()});
          // When FitToDisplay returns nothing, the cell gets no picture.
          if (fit) p.drawImage(QRect(area.topLeft(), QSize(fit->Width, fit->Height)), picture);
        } else {
          p.drawImage(area.topLeft(), picture);
        }
        p.restore();
      }
    }
  }

 private:
  TAlbumWindow& album_;
};

namespace {

// A 96 by 72 grey frame reading "No Image", made once per window and shared by every cell without
// a picture.
QImage Placeholder() {
  QImage image(96, 72, QImage::Format_RGB32);
  image.fill(QColor(224, 224, 224));
  QPainter p(&image);
  p.setPen(QColor(128, 128, 128));
  p.drawRect(0, 0, 95, 71);
  p.drawText(image.rect(), Qt::AlignCenter, "No Image");
  return image;
}

}  // namespace

TAlbumWindow::TAlbumWindow(std::vector<TReportRecord> records, const std::filesystem::path& databaseFolder,
                           QWidget* parent)
    : QDialog(parent), records_(std::move(records)), placeholder_(Placeholder()) {
  // Without a database folder, pictures_ stays null and every cell shows the placeholder.
  if (!databaseFolder.empty()) pictures_ = std::make_unique<TRecordPictures>(databaseFolder);
  view_ = new TAlbumSheetView(*this);

  auto* panel = new QVBoxLayout;
  auto* mode = new QPushButton("Mode");
  connect(mode, &QPushButton::clicked, this, [this] { SwitchMode(); });
  previous_ = new QPushButton("Previous");
  next_ = new QPushButton("Next");
  connect(previous_, &QPushButton::clicked, this, [this] { PreviousPage(); });
  connect(next_, &QPushButton::clicked, this, [this] { NextPage(); });
  pageLabel_ = new QLabel;
  pageLabel_->setAlignment(Qt::AlignCenter);
  sizeLabel_ = new QLabel;
  sizeLabel_->setAlignment(Qt::AlignCenter);
  // Builds a Fewer/More button pair. acrossCount picks which count the pair changes, and SetCounts
  // clamps the result.
  auto counter = [this](const QString& less, const QString& more, bool acrossCount) {
    auto* row = new QHBoxLayout;
    auto* minus = new QPushButton(less);
    auto* plus = new QPushButton(more);
    connect(minus, &QPushButton::clicked, this, [this, acrossCount] {
      acrossCount ? SetCounts(across_ - 1, down_) : SetCounts(across_, down_ - 1);
    });
    connect(plus, &QPushButton::clicked, this, [this, acrossCount] {
      acrossCount ? SetCounts(across_ + 1, down_) : SetCounts(across_, down_ + 1);
    });
    row->addWidget(minus);
    row->addWidget(plus);
    return row;
  };
  auto* image = imageBox_ = new QComboBox;
  for (int i = 1; i <= 6; ++i) image->addItem(QString::number(i));
  // Combo index 0 is picture number 1.
  connect(image, &QComboBox::currentIndexChanged, this, [this](int index) { SetPictureNumber(index + 1); });
  auto* label = labelBox_ = new QCheckBox("Label");
  connect(label, &QCheckBox::toggled, this, [this](bool on) { SetLabels(on); });
  auto* autoSize = autoSizeBox_ = new QCheckBox("Auto-Size");
  autoSize->setChecked(true);
  connect(autoSize, &QCheckBox::toggled, this, [this](bool on) { SetAutoSize(on); });
  auto* fullScreen = new QPushButton("Full Screen");
  connect(fullScreen, &QPushButton::clicked, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
  auto* close = new QPushButton("Close");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  panel->addStretch();
  panel->addWidget(mode);
  panel->addWidget(pageLabel_);
  auto* pages = new QHBoxLayout;
  pages->addWidget(previous_);
  pages->addWidget(next_);
  panel->addLayout(pages);
  panel->addWidget(sizeLabel_);
  panel->addLayout(counter("Fewer Across", "More Across", true));
  panel->addLayout(counter("Fewer Down", "More Down", false));
  panel->addWidget(new QLabel("Record Image"));
  panel->addWidget(image);
  panel->addWidget(label);
  panel->addWidget(autoSize);
  panel->addWidget(fullScreen);
  panel->addWidget(close);
  panel->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(panel);
  layout->addWidget(view_, 1);
  setWindowTitle(QString::fromStdString(AlbumCaption(allRecords_)));
  resize(900, 640);
  ShowSheet();
}

TAlbumWindow::~TAlbumWindow() = default;

std::vector<bool> TAlbumWindow::OnSearchList() const {
  std::vector<bool> on;
  on.reserve(records_.size());
  for (const auto& r : records_) on.push_back(r.OnSearchList);
  return on;
}

// The cache must be emptied because positions and the picture number change between sheets.
// AlbumSheet may correct the requested page, and the page it reports, raised to at least 1,
// becomes the current page.
void TAlbumWindow::ShowSheet() {
  cache_.clear();
  sheet_ = AlbumSheet(OnSearchList(), allRecords_, across_, down_, page_);
  page_ = std::max(sheet_.Page, 1);
  pageLabel_->setText(PageLabelText());
  sizeLabel_->setText(SizeLabelText());
  next_->setEnabled(sheet_.NextEnabled);
  previous_->setEnabled(sheet_.PreviousEnabled);
  view_->update();
}

void TAlbumWindow::SetCounts(int across, int down) {
  // Each count stays between 1 and kAlbumMaxCount, so pressing Fewer at 1 only redraws the same
  // sheet.
  across_ = std::clamp(across, 1, kAlbumMaxCount);
  down_ = std::clamp(down, 1, kAlbumMaxCount);
  ShowSheet();
}

void TAlbumWindow::NextPage() {
  // Next is bounded by the sheet's NextEnabled, while Previous is bounded only by page 1.
  if (!sheet_.NextEnabled) return;
  ++page_;
  ShowSheet();
}

void TAlbumWindow::PreviousPage() {
  if (page_ <= 1) return;
  --page_;
  ShowSheet();
}

void TAlbumWindow::SwitchMode() {
  allRecords_ = !allRecords_;
  page_ = 1;
  setWindowTitle(QString::fromStdString(AlbumCaption(allRecords_)));
  ShowSheet();
}

void TAlbumWindow::SetPictureNumber(int number) {
  // Numbers outside 1 to 6 are clamped. The blocker stops setCurrentIndex from re-entering through
  // currentIndexChanged, and ShowSheet empties the cache of the previous number's pictures.
  pictureNumber_ = std::clamp(number, 1, 6);
  const QSignalBlocker quiet(imageBox_);
  imageBox_->setCurrentIndex(pictureNumber_ - 1);
  ShowSheet();
}

void TAlbumWindow::SetLabels(bool on) {
  // Labels and auto-size only change how cached pictures are drawn, so a repaint is enough without
  // rebuilding the sheet.
  labels_ = on;
  const QSignalBlocker quiet(labelBox_);
  labelBox_->setChecked(on);
  view_->update();
}

void TAlbumWindow::SetAutoSize(bool on) {
  autoSize_ = on;
  const QSignalBlocker quiet(autoSizeBox_);
  autoSizeBox_->setChecked(on);
  view_->update();
}

QString TAlbumWindow::PageLabelText() const { return QString::fromStdString(AlbumPageLabel(sheet_)); }
QString TAlbumWindow::SizeLabelText() const { return QString::fromStdString(AlbumSizeLabel(across_, down_)); }

// Results are cached per position, including the placeholder. A record whose picture fails is
// therefore not read again until the next ShowSheet.
const QImage& TAlbumWindow::CellPicture(int position) {
  auto found = cache_.find(position);
  if (found != cache_.end()) return found->second;
  QImage image;
  // Out-of-range positions, rows without an extension and pictures that DecodePicture returns as
  // null all fall back to the placeholder.
  if (pictures_ && position >= 1 && position <= static_cast<int>(records_.size())) {
    const auto row = pictures_->Picture(records_[position - 1].RecordID, pictureNumber_);
    if (row && !row->Extension.empty()) {
      image = DecodePicture(row->Data, row->Extension);
    }
  }
  return cache_.emplace(position, image.isNull() ? placeholder_ : image).first->second;
}
