/*
 * Builds the image report window: five tabs of controls (layout, items, page bands, record choice
 * and a print preview) over one TImageReportFormat. Format reads every control into a format and
 * SetFormat writes one back, so saving, loading, the last-report file and document building all
 * pass through these two. BuildDocument turns the format and the chosen records into a
 * TPrintDocument through BuildImageReport, fetching pictures on demand through TRecordPictures and
 * ReportPictureFromRow. The window starts from the last-report file and writes it back when it
 * closes.
 */
#include "catalogue/imagereport/ui/ImageReportWindow.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "catalogue/imagereport/RecordPictures.h"
#include "catalogue/imagereport/ReportFormatFiles.h"
#include "catalogue/pictures/ui/ImagesPage.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/ports/ui/QtText.h"
#include "catalogue/print/ui/PrintRender.h"

namespace {

constexpr const char* kUserDefined = "User Defined";
constexpr double kPictureDpi = 200;

// A negative PointSize is taken by its magnitude, and 0 becomes 1 point.
QFont ToQtFont(const TStoredFont& f) {
  QFont font(Q(f.Name));
  font.setPointSize(std::max(1, std::abs(f.PointSize())));
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.StrikeOut);
  return font;
}

// QFont carries no colour, so the caller passes the slot's old colour through. A pixel-sized font,
// whose pointSize is -1, is stored as 10 points.
TStoredFont FromQtFont(const QFont& font, TStoredColor color) {
  TStoredFont f;
  f.Name = font.family().toStdString();
  f.Height = TStoredFont::HeightForPoints(font.pointSize() > 0 ? font.pointSize() : 10);
  f.Bold = font.bold();
  f.Italic = font.italic();
  f.Underline = font.underline();
  f.StrikeOut = font.strikeOut();
  f.Color = color;
  return f;
}

// A two-decimal spin box stepping by 0.1, used for every measure in inches.
QDoubleSpinBox* Inches(double low, double high, double value) {
  auto* box = new QDoubleSpinBox;
  box->setRange(low, high);
  box->setSingleStep(0.1);
  box->setDecimals(2);
  box->setValue(value);
  return box;
}

QComboBox* Choice(const QStringList& entries) {
  auto* box = new QComboBox;
  box->addItems(entries);
  return box;
}

// The combo index is stored as the position, from 0 for None to 3 for Right, so the order must
// stay.
const QStringList kPositions{"None", "Left", "Center", "Right"};

}  // namespace

// Decodes a stored picture to at most width by height inches at 200 dots per inch and re-encodes
// it for the print document. For a 3 by 2 inch slot the limit is 600 by 400 pixels, so a 3000 by
// 1000 photo is read at 600 by 200.
std::optional<TReportPicture> ReportPictureFromRow(const std::string& data, const std::string& extension,
                                                   const std::string& title, double width, double height) {
  QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // At least one pixel each way, so a zero-sized slot still gives a usable limit.
  const QSize limit(std::max(1, static_cast<int>(width * kPictureDpi)), std::max(1, static_cast<int>(height * kPictureDpi)));
  QSize size = reader.size();
  QImage image;
  if (size.isValid() && !size.isEmpty()) {
    // Decoding straight to the slot's size keeps large photographs cheap.
    if (size.width() > limit.width() || size.height() > limit.height())
      reader.setScaledSize(size.scaled(limit, Qt::KeepAspectRatio));
    image = reader.read();
  } else {
    // Formats Qt cannot read (PCX) go through the catalogue's own decoder.
    image = DecodePicture(data, extension);
    size = image.size();
    if (!image.isNull() && (size.width() > limit.width() || size.height() > limit.height()))
      image = image.scaled(limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  // A failed decode on either path returns nothing rather than an empty picture.
  if (image.isNull() || size.isEmpty()) return std::nullopt;
  QByteArray encoded;
  QBuffer out(&encoded);
  out.open(QIODevice::WriteOnly);
  // Photographs stay small as JPEG; pictures with transparency keep it.
  image.save(&out, image.hasAlphaChannel() ? "PNG" : "JPG", 90);
  // Width and height are the picture's size before any scaling, so they keep its original
  // proportions.
  return TReportPicture{std::string(encoded.constData(), static_cast<size_t>(encoded.size())), size.width(),
                        size.height(), title};
}

TImageReportWindow::TImageReportWindow(TImageReportSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
  setWindowTitle("Image Report");
  setModal(false);
  // Every font slot starts as the caller's base font until a stored format replaces them.
  fonts_.fill(setup_.BaseFont);
  // Without a database folder, pictures_ stays null and BuildDocument supplies no picture
  // callback.
  if (!setup_.DatabaseFolder.empty()) pictures_ = std::make_unique<TRecordPictures>(setup_.DatabaseFolder);

  pages_ = new QTabWidget;
  pages_->addTab(BuildLayoutPage(), "Layout");
  pages_->addTab(BuildItemsPage(), "Items");
  pages_->addTab(BuildPagePage(), "Page");
  pages_->addTab(BuildRecordsPage(), "Records");
  preview_ = new TPrintPreviewPane;
  pages_->addTab(preview_, "Preview");
  // Tab index 4 is the Preview tab added just above. Switching to it regenerates, wrapped in
  // RunGuarded with the window's prompter.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == 4) RunGuarded(*setup_.Prompter, [&] { Generate(); });
  });

  auto* tools = new QHBoxLayout;
  // Makes a toolbar button whose click runs slot inside RunGuarded. slot is captured by value in
  // the connection, so it outlives the constructor's frame.
  auto button = [&](const QString& text, auto slot) {
    auto* b = new QPushButton(text);
    connect(b, &QPushButton::clicked, this, [this, slot] { RunGuarded(*setup_.Prompter, [&] { slot(); }); });
    tools->addWidget(b);
    return b;
  };
  // The path of the written file is not used here.
  button("Save Report Format", [this] { SaveReportFormatAs(*setup_.Files, *setup_.Prompter, Format()); });
  button("Load Report Form", [this] {
    // Loading starts from the current format, so a file that fails partway keeps current values
    // for whatever it did not reach. SetFormat runs whether or not the file loaded.
    TImageReportFormat f = Format();
    const bool loaded = LoadReportFormatFrom(*setup_.Files, *setup_.Prompter, setup_.ProgramFolder, f);
    (void)loaded;  // a damaged file keeps what was read before the damage
    SetFormat(f);
  });
  button("Generate", [this] {
    if (pages_->currentIndex() == 4) {
      Generate();
    } else {
      // Changing the tab fires currentChanged, which generates, so Generate is not called twice.
      pages_->setCurrentIndex(4);  // generates
    }
  });
  button("Printer Setup", [this] {
    QPrinter printer;
    // The dialog opens at the last chosen paper size. Only the accepted size is kept from it, and
    // an open preview is rebuilt.
    printer.setPageSize(QPageSize(QSizeF(paperWidth_, paperHeight_), QPageSize::Inch));
    QPageSetupDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) {
      const QSizeF size = printer.pageLayout().fullRect(QPageLayout::Inch).size();
      paperWidth_ = size.width();
      paperHeight_ = size.height();
      if (pages_->currentIndex() == 4) Generate();
    }
  });
  button("Print", [this] {
    if (RecordsSelected() == 0) {
      setup_.Prompter->Information(ImageReportMsg::kNoRecords);
      return;
    }
    // Print checks the record count itself because it does not go through Generate.
    PrintWithDialog(BuildDocument(), this);
  });
  tools->addStretch();
  button("Close", [this] { close(); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(tools);
  layout->addWidget(pages_, 1);
  resize(900, 680);

  // Layout "One", no first slot and "Horizontal" unless the settings of the
  // last time the window closed say otherwise.
  TImageReportFormat start;
  start.Fonts = fonts_;
  start.Slots[0] = 0;
  // Read failures are silent, so a damaged file leaves start partly filled.
  if (!setup_.LastReportFile.empty()) LoadLastReport(setup_.LastReportFile, start);
  SetFormat(start);
  // Fills the count and the range list even when SetFormat toggled no radio button.
  UpdateRecordsSelected();
}

TImageReportWindow::~TImageReportWindow() = default;

QWidget* TImageReportWindow::BuildLayoutPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  auto* layoutBox = new QGroupBox("Layout");
  auto* layoutRow = new QVBoxLayout(layoutBox);
  const char* names[] = {"One (image on top)", "Two (text on top)", "Three (text left)", "Four (image left)"};
  auto* group = new QButtonGroup(page);
  // The button group makes the four choices exclusive, and each button's index is the stored
  // Layout value.
  for (int i = 0; i < 4; ++i) {
    layouts_[i] = new QRadioButton(names[i]);
    group->addButton(layouts_[i], i);
    layoutRow->addWidget(layouts_[i]);
  }
  grid->addWidget(layoutBox, 0, 0);

  auto* slotsBox = new QGroupBox("Images");
  auto* slotForm = new QFormLayout(slotsBox);
  const char* slotNames[] = {"Image Slot One", "Image Slot Two", "Image Slot Three",
                             "Image Slot Four", "Image Slot Five", "Image Slot Six"};
  for (int i = 0; i < kImageSlotCount; ++i) {
    slots_[i] = new QSpinBox;
    slots_[i]->setRange(0, 100);
    slotForm->addRow(slotNames[i], slots_[i]);
  }
  imageSpace_ = new QSpinBox;
  imageSpace_->setRange(0, 100);
  slotForm->addRow("Image Space (Percent)", imageSpace_);
  arrange_ = Choice({"Horizontal", "Vertical"});
  slotForm->addRow("Arrange", arrange_);
  imageTitle_ = new QCheckBox("Include Image Title");
  auto* imageFont = new QPushButton("Image Title Font");
  // Font buttons only edit fonts_; the change reaches the report through Format.
  connect(imageFont, &QPushButton::clicked, this, [this] { ChooseFont(rfImageTitle); });
  slotForm->addRow(imageTitle_, imageFont);
  grid->addWidget(slotsBox, 0, 1, 2, 1);

  auto* cellBox = new QGroupBox("Cells");
  auto* cellForm = new QFormLayout(cellBox);
  reportColumns_ = new QSpinBox;
  reportColumns_->setRange(1, 3);
  cellForm->addRow("Report Columns", reportColumns_);
  itemHeight_ = Inches(1, 11, 2.5);
  cellForm->addRow("Item Height (inches)", itemHeight_);
  cellSpacing_ = Inches(0.1, 1, 0.2);
  cellForm->addRow("Cell Spacing (inches)", cellSpacing_);
  textColumns_ = new QSpinBox;
  textColumns_->setRange(1, 5);
  cellForm->addRow("Text Columns", textColumns_);
  grid->addWidget(cellBox, 1, 0);
  grid->setRowStretch(2, 1);
  return page;
}

QWidget* TImageReportWindow::BuildItemsPage() {
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  items_ = new QListWidget;
  items_->setObjectName("Fields");
  row->addWidget(items_, 1);
  auto* side = new QVBoxLayout;
  auto* add = new QPushButton("Add");
  removeItem_ = new QPushButton("Remove");
  auto* up = new QPushButton("Move Up");
  auto* down = new QPushButton("Move Down");
  auto* font = new QPushButton("Font");
  nameAsTitle_ = new QCheckBox("Include Record Name as Title");
  fieldNames_ = new QCheckBox("Include Field Names");
  for (QWidget* w : std::initializer_list<QWidget*>{add, removeItem_, up, down, font, nameAsTitle_, fieldNames_})
    side->addWidget(w);
  side->addStretch();
  row->addLayout(side);

  // The menu lists every item code with a non-empty label other than "User Defined". Codes already
  // in the list are disabled, so none is added twice.
  connect(add, &QPushButton::clicked, this, [this, add] {
    QMenu menu;
    for (int code = 0; code < kReportItemCodes; ++code) {
      const std::string& label = setup_.Labels[code];
      if (label.empty() || label == kUserDefined) continue;
      QAction* action = menu.addAction(PlainCaption(label));
      for (int i = 0; i < items_->count(); ++i) {
        if (items_->item(i)->data(Qt::UserRole).toInt() == code) action->setEnabled(false);
      }
      connect(action, &QAction::triggered, this, [this, code] { AddItem(code); });
    }
    menu.exec(add->mapToGlobal(QPoint(0, add->height())));
  });
  connect(removeItem_, &QPushButton::clicked, this, [this] {
    // takeItem returns null when no row is current, and deleting null does nothing.
    delete items_->takeItem(items_->currentRow());
    UpdateItemButtons();
  });
  // Moving by -1 from row 0, or by 1 from the last row, is ignored. The moved item stays selected.
  auto move = [this](int by) {
    const int row = items_->currentRow();
    if (row < 0 || row + by < 0 || row + by >= items_->count()) return;
    QListWidgetItem* item = items_->takeItem(row);
    items_->insertItem(row + by, item);
    items_->setCurrentRow(row + by);
  };
  connect(up, &QPushButton::clicked, this, [move] { move(-1); });
  connect(down, &QPushButton::clicked, this, [move] { move(1); });
  connect(font, &QPushButton::clicked, this, [this, font] {
    ChooseFontFromMenu(font, {{"Select Field Title Font", rfTitle},
                              {"Select Field Name Font", rfFieldName},
                              {"Select Field Value Font", rfValue}});
  });
  return page;
}

// Builds the controls of one header or footer into band. firstFont is the Left font slot, and the
// next two slots are Center and Right.
QWidget* TImageReportWindow::BuildBand(const QString& title, BandControls& band, int firstFont) {
  auto* box = new QGroupBox(title);
  auto* form = new QFormLayout(box);
  band.Visible = Choice({"No", "Yes"});
  form->addRow("Visible", band.Visible);
  const char* names[] = {"Left", "Center", "Right"};
  for (int i = 0; i < 3; ++i) {
    band.Texts[i] = new QLineEdit;
    form->addRow(names[i], band.Texts[i]);
  }
  band.ShowLine = new QCheckBox("Show Line");
  form->addRow(band.ShowLine);
  band.Height = Inches(0.1, 2.5, 0.5);
  form->addRow("Height (inches)", band.Height);
  band.PageNumber = Choice(kPositions);
  form->addRow("Page Number", band.PageNumber);
  band.Date = Choice(kPositions);
  form->addRow("Date", band.Date);
  auto* font = new QPushButton(title + " Font");
  connect(font, &QPushButton::clicked, this, [this, font, firstFont] {
    ChooseFontFromMenu(font, {{"Left", firstFont}, {"Center", firstFont + 1}, {"Right", firstFont + 2}});
  });
  form->addRow(font);
  return box;
}

QWidget* TImageReportWindow::BuildPagePage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  auto* borders = new QGroupBox("Borders and Margins");
  auto* form = new QFormLayout(borders);
  pageBorder_ = Choice({"No", "Yes"});
  form->addRow("Page Border", pageBorder_);
  cellBorder_ = Choice({"None", "Horizontal", "Vertical", "Horizontal and Vertical"});
  form->addRow("Cell Border", cellBorder_);
  auto* color = new QPushButton("Border Color");
  // The border colour has no widget showing it. It lives in borderColor_ and changes only when the
  // dialog is not cancelled.
  connect(color, &QPushButton::clicked, this, [this] {
    const TRgb rgb = ColorToRgb(borderColor_);
    const QColor chosen = QColorDialog::getColor(QColor(rgb.R, rgb.G, rgb.B), this, "Border Color");
    if (chosen.isValid()) {
      borderColor_ = RgbToColor({static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                                 static_cast<uint8_t>(chosen.blue())});
    }
  });
  form->addRow(color);
  const char* names[] = {"Left Margin", "Right Margin", "Top Margin", "Bottom Margin"};
  for (int i = 0; i < 4; ++i) {
    margins_[i] = Inches(0.1, 2.5, 0.5);
    form->addRow(names[i], margins_[i]);
  }
  grid->addWidget(borders, 0, 0);
  grid->addWidget(BuildBand("Header", header_, rfHeaderLeft), 0, 1);
  grid->addWidget(BuildBand("Footer", footer_, rfFooterLeft), 0, 2);
  grid->setRowStretch(1, 1);
  return page;
}

QWidget* TImageReportWindow::BuildRecordsPage() {
  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  auto* box = new QGroupBox("Records");
  pageLayout->addWidget(box, 0, Qt::AlignLeft);
  pageLayout->addStretch();
  auto* form = new QFormLayout(box);
  allRecords_ = new QRadioButton("All Records");
  searchList_ = new QRadioButton("Search List Recods");
  currentRecord_ = new QRadioButton("Current Record Only");
  // Current Record Only is never enabled here, so the choice is between all records and the search
  // list.
  currentRecord_->setEnabled(false);
  auto* group = new QButtonGroup(page);
  group->addButton(allRecords_);
  group->addButton(searchList_);
  group->addButton(currentRecord_);
  form->addRow(allRecords_);
  form->addRow(searchList_);
  form->addRow(currentRecord_);
  recordsSelected_ = new QLabel;
  form->addRow("Records Selected:", recordsSelected_);
  displayRecords_ = new QComboBox;
  // Room for a range such as "10001 to 10100" before any is listed.
  displayRecords_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  displayRecords_->setMinimumContentsLength(14);
  form->addRow("Display Records", displayRecords_);
  // Switching between the pair toggles both buttons, so the count is refreshed twice.
  connect(allRecords_, &QRadioButton::toggled, this, [this] { UpdateRecordsSelected(); });
  connect(searchList_, &QRadioButton::toggled, this, [this] { UpdateRecordsSelected(); });
  return page;
}

std::vector<bool> TImageReportWindow::OnSearchList() const {
  std::vector<bool> on;
  on.reserve(setup_.Records.size());
  for (const auto& r : setup_.Records) on.push_back(r.OnSearchList);
  return on;
}

// When the search list is not checked, all records are counted.
int TImageReportWindow::RecordsSelected() const { return CountChosen(OnSearchList(), !searchList_->isChecked()); }

void TImageReportWindow::UpdateRecordsSelected() {
  const int count = RecordsSelected();
  recordsSelected_->setText(QString::number(count));
  displayRecords_->clear();
  // Each entry names a range of the selected records, and BuildDocument passes the chosen index to
  // ChooseRecords.
  for (const auto& range : DisplayRanges(count)) displayRecords_->addItem(Q(range));
  displayRecords_->setCurrentIndex(0);
}

void TImageReportWindow::AddItem(int code) {
  // Codes out of range and additions beyond kMaxReportItems are dropped without a message.
  if (code < 0 || code >= kReportItemCodes || items_->count() >= kMaxReportItems) return;
  auto* item = new QListWidgetItem(Q(setup_.Labels[code]));
  item->setData(Qt::UserRole, code);
  items_->addItem(item);
  UpdateItemButtons();
}

void TImageReportWindow::UpdateItemButtons() { removeItem_->setEnabled(items_->count() > 0); }

void TImageReportWindow::ChooseFont(int slot) {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, ToQtFont(fonts_[slot]), this);
  // Cancelling leaves the slot unchanged. The slot's colour is kept because the font dialog has
  // none.
  if (ok) fonts_[slot] = FromQtFont(font, fonts_[slot].Color);
}

void TImageReportWindow::ChooseFontFromMenu(QPushButton* button, const std::vector<std::pair<QString, int>>& entries) {
  QMenu menu;
  for (const auto& [text, slot] : entries) {
    const int s = slot;
    // The slot is copied to a plain int because structured bindings cannot be captured before
    // C++20.
    connect(menu.addAction(text), &QAction::triggered, this, [this, s] { ChooseFont(s); });
  }
  menu.exec(button->mapToGlobal(QPoint(0, button->height())));
}

TImageReportBand TImageReportWindow::BandFrom(const BandControls& band) const {
  TImageReportBand b;
  b.VisibleIndex = band.Visible->currentIndex();
  b.Left = band.Texts[0]->text().toStdString();
  b.Center = band.Texts[1]->text().toStdString();
  b.Right = band.Texts[2]->text().toStdString();
  b.ShowLine = band.ShowLine->isChecked();
  b.Height = band.Height->value();
  b.PageNumberPosition = band.PageNumber->currentIndex();
  b.DatePosition = band.Date->currentIndex();
  return b;
}

void TImageReportWindow::BandTo(BandControls& band, const TImageReportBand& b) {
  // Indexes are clamped to the combos' ranges, so a damaged file cannot select a missing entry.
  band.Visible->setCurrentIndex(std::clamp(b.VisibleIndex, 0, 1));
  band.Texts[0]->setText(Q(b.Left));
  band.Texts[1]->setText(Q(b.Center));
  band.Texts[2]->setText(Q(b.Right));
  band.ShowLine->setChecked(b.ShowLine);
  band.Height->setValue(static_cast<double>(b.Height));
  band.PageNumber->setCurrentIndex(std::clamp(b.PageNumberPosition, 0, 3));
  band.Date->setCurrentIndex(std::clamp(b.DatePosition, 0, 3));
}

// Items keep their shown caption together with their code from Qt::UserRole.
TImageReportFormat TImageReportWindow::Format() const {
  TImageReportFormat f;
  for (int i = 0; i < items_->count(); ++i) {
    f.Items.push_back({items_->item(i)->text().toStdString(), items_->item(i)->data(Qt::UserRole).toInt()});
  }
  f.RecordNameAsTitle = nameAsTitle_->isChecked();
  f.FieldNames = fieldNames_->isChecked();
  f.AllRecords = allRecords_->isChecked();
  f.SearchListRecords = searchList_->isChecked();
  for (int i = 0; i < 4; ++i) {
    // With no layout checked, Layout keeps the format's default.
    if (layouts_[i]->isChecked()) f.Layout = i;
  }
  f.ReportColumns = reportColumns_->value();
  f.ItemHeight = itemHeight_->value();
  f.CellSpacing = cellSpacing_->value();
  f.PageBorder = pageBorder_->currentIndex();
  f.CellBorder = cellBorder_->currentIndex();
  f.BorderColor = borderColor_;
  f.MarginLeft = margins_[0]->value();
  f.MarginRight = margins_[1]->value();
  f.MarginTop = margins_[2]->value();
  f.MarginBottom = margins_[3]->value();
  f.Header = BandFrom(header_);
  f.Footer = BandFrom(footer_);
  for (int i = 0; i < kImageSlotCount; ++i) f.Slots[i] = slots_[i]->value();
  f.ImageTitle = imageTitle_->isChecked();
  f.Arrange = arrange_->currentIndex();
  f.ImageSpacePercent = imageSpace_->value();
  f.Fonts = fonts_;
  f.TextColumns = textColumns_->value();
  return f;
}

// Spin boxes clamp out-of-range values to their own ranges, so any stored number lands on a legal
// setting.
void TImageReportWindow::SetFormat(const TImageReportFormat& f) {
  items_->clear();
  for (const auto& item : f.Items) {
    auto* row = new QListWidgetItem(Q(item.Caption));
    row->setData(Qt::UserRole, item.Code);
    items_->addItem(row);
  }
  UpdateItemButtons();
  nameAsTitle_->setChecked(f.RecordNameAsTitle);
  fieldNames_->setChecked(f.FieldNames);
  // The search list is chosen only when the format asks for it without AllRecords. Anything else,
  // including both flags false, shows all records.
  if (f.SearchListRecords && !f.AllRecords) {
    searchList_->setChecked(true);
  } else {
    allRecords_->setChecked(true);
  }
  layouts_[std::clamp(f.Layout, 0, 3)]->setChecked(true);
  reportColumns_->setValue(f.ReportColumns);
  itemHeight_->setValue(static_cast<double>(f.ItemHeight));
  cellSpacing_->setValue(static_cast<double>(f.CellSpacing));
  pageBorder_->setCurrentIndex(std::clamp(f.PageBorder, 0, 1));
  cellBorder_->setCurrentIndex(std::clamp(f.CellBorder, 0, 3));
  borderColor_ = f.BorderColor;
  margins_[0]->setValue(static_cast<double>(f.MarginLeft));
  margins_[1]->setValue(static_cast<double>(f.MarginRight));
  margins_[2]->setValue(static_cast<double>(f.MarginTop));
  margins_[3]->setValue(static_cast<double>(f.MarginBottom));
  BandTo(header_, f.Header);
  BandTo(footer_, f.Footer);
  for (int i = 0; i < kImageSlotCount; ++i) slots_[i]->setValue(f.Slots[i]);
  imageTitle_->setChecked(f.ImageTitle);
  arrange_->setCurrentIndex(std::clamp(f.Arrange, 0, 1));
  imageSpace_->setValue(f.ImageSpacePercent);
  // fonts_ is replaced wholesale, so a format's fonts override the base font.
  fonts_ = f.Fonts;
  textColumns_->setValue(f.TextColumns);
}

TPrintDocument TImageReportWindow::BuildDocument() {
  // in points at this local f and into setup_.Records, so those pointers hold only while
  // BuildImageReport runs.
  const TImageReportFormat f = Format();
  // Takes all records unless only the search list is chosen; a missing range index counts as the
  // first.
  const auto positions = ChooseRecords(OnSearchList(), !f.SearchListRecords || f.AllRecords,
                                       std::max(displayRecords_->currentIndex(), 0));
  TImageReportInput in;
  in.Format = &f;
  for (int p : positions) in.Records.push_back(&setup_.Records[p]);
  in.ItemTitles = setup_.Labels;
  in.PaperWidth = paperWidth_;
  in.PaperHeight = paperHeight_;
  in.DateText = setup_.DateText;
  if (pictures_) {
    // The callback reads through pictures_, which keeps the last record loaded, so successive
    // slots of one record read its file once.
    in.Pictures = [this](const std::string& id, int number, double w, double h) -> std::optional<TReportPicture> {
      auto row = pictures_->Picture(id, number);
      if (!row) return std::nullopt;
      return ReportPictureFromRow(row->Data, row->Extension, row->Title, w, h);
    };
  }
  return BuildImageReport(in);
}

bool TImageReportWindow::Generate() {
  // Returns false and tells the user when nothing is selected, leaving the preview as it was.
  if (RecordsSelected() == 0) {
    setup_.Prompter->Information(ImageReportMsg::kNoRecords);
    return false;
  }
  preview_->SetDocument(BuildDocument());
  return true;
}

// Closing by the window's frame, Escape or "Close" all keep the settings.
void TImageReportWindow::closeEvent(QCloseEvent* event) {
  if (!setup_.LastReportFile.empty()) SaveLastReport(setup_.LastReportFile, Format());
  QDialog::closeEvent(event);
}

// done covers endings such as Escape, which reach the dialog's reject and not closeEvent, so the
// settings are saved here too.
void TImageReportWindow::done(int result) {
  if (!setup_.LastReportFile.empty()) SaveLastReport(setup_.LastReportFile, Format());
  QDialog::done(result);
}
