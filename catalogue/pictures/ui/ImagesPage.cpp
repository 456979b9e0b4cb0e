/*
 * Decodes pictures from memory for Qt and shows them in two places: the Images page and the "Add
 * Image" dialog. DecodePicture sends PCX bytes to the PCX decoder and every other format to
 * QImage, and gives a null image on failure. The dialog copies its boxes into TAddImage before
 * each form call and back afterwards, and previews the form's picture. The page mirrors the part's
 * list, passes selection changes to the part, and asks the part how large to show the picture in
 * the room it has. Every command runs under RunGuarded, so errors appear in a box.
 */
#include "catalogue/pictures/ui/ImagesPage.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <climits>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>

#include "catalogue/pictures/PcxDecoder.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/ColumnLimit.h"
#include "catalogue/ports/ui/QtText.h"

namespace {

// The target size is already decided by the caller, so the aspect ratio is not kept again. An
// image that already has that size is not resampled.
QPixmap Scaled(const QImage& image, TPictureSize size) {
  if (size.Width == image.width() && size.Height == image.height()) return QPixmap::fromImage(image);
  return QPixmap::fromImage(image.scaled(size.Width, size.Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

QImage DecodePicture(std::string_view bytes, std::string_view extension) {
  if (IsPcxExtension(extension)) {
    auto pcx = DecodePcx(bytes);
    if (!pcx) return QImage();
    // The stride is four bytes per pixel, matching the decoder's RGBA rows.
    QImage image(pcx->Pixels.data(), pcx->Width, pcx->Height, pcx->Width * 4, QImage::Format_RGBA8888);
    return image.copy();  // the decoder's buffer goes with pcx
  }
  QImage image;
  // loadFromData takes an int length, so larger inputs return a null image instead of a truncated
  // length.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return image;
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  return image;
}

// Any picture Qt cannot decode gives no size.
std::optional<TPictureSize> TQtPictureDecoder::Measure(std::string_view bytes, std::string_view extension) {
  const QImage image = DecodePicture(bytes, extension);
  if (image.isNull()) return std::nullopt;
  return TPictureSize{image.width(), image.height()};
}

// ---- the "Add Image" window

TAddImageDialog::TAddImageDialog(TAddImage& form, IPrompter& prompter, QWidget* parent)
    : QDialog(parent), form_(form), prompter_(prompter) {
  setObjectName("AddImageForm");
  setWindowTitle(PictureMsg::kAddCaption);
  auto* columns = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* fields = new QFormLayout;
  date_ = new QLineEdit(this);
  date_->setObjectName("DateAdded");
  title_ = new QLineEdit(this);
  title_->setObjectName("ImageTitle");
  type_ = new QLineEdit(this);
  type_->setObjectName("ImageType");
  size_ = new QLineEdit(this);
  size_->setObjectName("ImageSize");
  // Each box stops at the picture column's size in UTF-8 bytes.
  for (QLineEdit* box : {date_, title_, type_, size_}) LimitToColumn(box, kPictureStringSize);
  fields->addRow("Date Added", date_);
  fields->addRow("Title", title_);
  fields->addRow("Type", type_);
  fields->addRow("Size", size_);
  autoSize_ = new QCheckBox("Auto Size", this);
  autoSize_->setObjectName("AutoSize");
  fields->addRow(QString(), autoSize_);
  left->addLayout(fields);
  select_ = new QPushButton("Select", this);
  select_->setObjectName("SelectButton");
  left->addWidget(select_);
  left->addStretch();
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QDialogButtonBox::Ok);
  cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  left->addWidget(buttons);
  columns->addLayout(left, 1);
  preview_ = new QLabel(this);
  preview_->setObjectName("PreviewImage");
  preview_->setFixedSize(kPreviewSide, kPreviewSide);
  preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  preview_->setFrameShape(QFrame::StyledPanel);
  columns->addWidget(preview_, 0, Qt::AlignTop);

  connect(select_, &QPushButton::clicked, this, &TAddImageDialog::selectPicture);
  connect(autoSize_, &QCheckBox::clicked, this, &TAddImageDialog::autoSizeClicked);
  connect(ok_, &QPushButton::clicked, this, &TAddImageDialog::acceptPicture);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // The boxes start with the form's current values.
  showFields();
}

void TAddImageDialog::showFields() {
  date_->setText(Q(form_.Date));
  title_->setText(Q(form_.Title));
  type_->setText(Q(form_.Type));
  size_->setText(Q(form_.Size));
  autoSize_->setChecked(form_.AutoSize);
}

void TAddImageDialog::takeFields() {
  form_.Date = date_->text().toStdString();
  form_.Title = title_->text().toStdString();
  form_.Type = type_->text().toStdString();
  form_.Size = size_->text().toStdString();
  form_.AutoSize = autoSize_->isChecked();
}

void TAddImageDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show previews, so showing the dialog again does not decode the picture again.
  if (shownOnce_) return;
  shownOnce_ = true;
  // Edit and scan mode open with the picture they hold.
  if (!form_.Extension().empty()) preview();
}

// The preview is cleared first, so a picture that is not ready or not readable leaves the preview
// empty. With Auto Size on, the form's size is fitted into the square; when fitting gives nothing,
// the form's size is used.
void TAddImageDialog::preview() {
  preview_->clear();
  auto size = form_.Preview();
  if (!size) return;
  const QImage image = DecodePicture(form_.Data(), form_.Extension());
  if (image.isNull()) return;
  TPictureSize shown = *size;
  if (form_.AutoSize) {
    if (auto fitted = FitToDisplay(*size, {kPreviewSide, kPreviewSide})) shown = *fitted;
  }
  preview_->setPixmap(Scaled(image, shown));
}

void TAddImageDialog::selectPicture() {
  RunGuarded(prompter_, [this] {
    // Typed edits are copied into the form before Select, and the form is shown again afterwards,
    // because Select may change the fields.
    takeFields();
    const bool taken = form_.Select();
    showFields();
    if (taken) preview();
  });
}

void TAddImageDialog::autoSizeClicked() {
  // Only the form's flag changes here; the other boxes keep any unsaved text.
  form_.AutoSize = autoSize_->isChecked();
  if (!form_.Extension().empty()) preview();
}

void TAddImageDialog::acceptPicture() {
  // The dialog closes only when Ok returns without raising. An error keeps it open after the box
  // is shown.
  if (RunGuarded(prompter_, [this] {
        takeFields();
        form_.Ok();
      }))
    accept();
}

void TQtAddImageWindow::Run(TAddImage& form) {
  TAddImageDialog dialog(form, prompter_, parent_);
  // The dialog is modal and ends with this call; the form keeps whatever it was given.
  dialog.exec();
}

// ---- the Images page

TImagesPage::TImagesPage(TPicturesPart& part, IPrompter& prompter, QWidget* parent)
    : QWidget(parent), part_(part), prompter_(prompter) {
  setObjectName("ImagesPage");
  auto* layout = new QHBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  auto* left = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  list_ = new QTreeWidget(left);
  list_->setObjectName("ImageList");
  list_->setColumnCount(5);
  list_->setHeaderLabels({"Title", "Date", "Type", "Size", "Auto Size"});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  leftLayout->addWidget(list_);
  auto* buttons = new QGridLayout;
  auto button = [&](const char* caption, const char* name, const char* hint, int row, int column) {
    auto* b = new QPushButton(caption, left);
    b->setObjectName(name);
    b->setToolTip(hint);
    buttons->addWidget(b, row, column);
    return b;
  };
  add_ = button("Add Image", "AddImageButton", "Add a picture from a file", 0, 0);
  scan_ = button("Scan Image", "ScanImageButton", "Scan a picture", 0, 1);
  remove_ = button("Remove Image", "RemoveImageButton", "Remove the selected picture", 0, 2);
  up_ = button("Move Up", "MoveUpButton", "Move the selected picture up", 1, 0);
  down_ = button("Move Down", "MoveDownButton", "Move the selected picture down", 1, 1);
  leftLayout->addLayout(buttons);

  stack_ = new QStackedWidget(splitter);
  scroll_ = new QScrollArea(stack_);
  scroll_->setObjectName("ImageScroll");
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setWidgetResizable(false);
  image_ = new QLabel;
  image_->setObjectName("RecordImage");
  scroll_->setWidget(image_);
  status_ = new QLabel(stack_);
  status_->setObjectName("ImageStatus");
  status_->setAlignment(Qt::AlignCenter);
  status_->setFrameShape(QFrame::StyledPanel);
  stack_->addWidget(scroll_);
  stack_->addWidget(status_);
  splitter->addWidget(left);
  splitter->addWidget(stack_);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  splitter->setSizes({360, 540});
  layout->addWidget(splitter);

  connect(add_, &QPushButton::clicked, this, &TImagesPage::addPicture);
  connect(scan_, &QPushButton::clicked, this, &TImagesPage::scanPicture);
  connect(remove_, &QPushButton::clicked, this, &TImagesPage::removePicture);
  connect(up_, &QPushButton::clicked, this, &TImagesPage::movePictureUp);
  connect(down_, &QPushButton::clicked, this, &TImagesPage::movePictureDown);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, &TImagesPage::editPicture);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &TImagesPage::selectionChanged);
  // Resizes of the right side reach eventFilter, which fits the picture again.
  stack_->installEventFilter(this);
  // The part calls back whenever its list changes, and the destructor clears the callback so it
  // never reaches a destroyed page.
  part_.OnListChanged = [this] { Reload(); };
  Reload();
}

TImagesPage::~TImagesPage() { part_.OnListChanged = nullptr; }

void TImagesPage::Reload() {
  // Clearing and refilling the list fires selection signals. loading_ stops selectionChanged from
  // passing those changes back to the part.
  loading_ = true;
  list_->clear();
  for (const TPictureListEntry& e : part_.List())
    list_->addTopLevelItem(new QTreeWidgetItem({Q(e.Title), Q(e.Date), Q(e.Type), Q(e.Size), Q(e.AutoSize)}));
  // A negative selection leaves no current row.
  if (part_.Selected() >= 0) list_->setCurrentItem(list_->topLevelItem(part_.Selected()));
  loading_ = false;
  showPicture();
}

void TImagesPage::selectionChanged() {
  if (loading_) return;
  const QModelIndex current = list_->currentIndex();
  // An invalid index, for example when no row is current, sends -1 to the part.
  part_.Select(current.isValid() ? current.row() : -1);
  showPicture();
}

void TImagesPage::showPicture() {
  // The room the picture may fill: the page's right side inside the frame.
  const int frame = 2 * scroll_->frameWidth();
  // The room is the stack's size minus the scroll area's frame on both sides. A 2-pixel frame on a
  // 500×400 stack gives 496×396.
  const TPictureSize room{stack_->width() - frame, stack_->height() - frame};
  TPictureDisplay display;
  // If Display raises, the error is shown and display stays as it was built here.
  run([&] { display = part_.Display(room); });
  QImage image;
  if (display.Shown) image = DecodePicture(display.Data, display.Extension);
  // A picture that should show but cannot be decoded, or has no size on screen, shows the
  // invalid-image text. With no picture, the part's status text is shown.
  if (image.isNull() || display.OnScreen.Width <= 0 || display.OnScreen.Height <= 0) {
    image_->clear();
    // The scroll area does not resize the label, so it is set to the picture's size by hand, or to
    // nothing when no picture is shown.
    image_->resize(0, 0);
    status_->setText(Q(display.Shown ? std::string(PictureMsg::kInvalidImage) : display.Status));
    stack_->setCurrentWidget(status_);
    return;
  }
  image_->setPixmap(Scaled(image, display.OnScreen));
  image_->resize(display.OnScreen.Width, display.OnScreen.Height);
  stack_->setCurrentWidget(scroll_);
}

bool TImagesPage::eventFilter(QObject* watched, QEvent* event) {
  // The event is still passed on, so the stack handles its own resize as usual.
  if (watched == stack_ && event->type() == QEvent::Resize) showPicture();
  return QWidget::eventFilter(watched, event);
}

void TImagesPage::run(const std::function<void()>& command) { RunGuarded(prompter_, command); }

void TImagesPage::addPicture() {
  run([this] { part_.AddImage(); });
}
void TImagesPage::scanPicture() {
  run([this] { part_.ScanImage(); });
}
void TImagesPage::removePicture() {
  run([this] { part_.RemoveImage(); });
}
void TImagesPage::movePictureUp() {
  run([this] { part_.MoveUp(); });
}
void TImagesPage::movePictureDown() {
  run([this] { part_.MoveDown(); });
}
void TImagesPage::editPicture() {
  // The part's own selection decides which picture is edited.
  run([this] { part_.EditImage(part_.Selected()); });
}
