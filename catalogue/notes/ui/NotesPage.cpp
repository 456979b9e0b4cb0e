/*
 * Builds the notes page, a format toolbar (font, size, bold, italic, underline, colour) above a
 * QTextEdit. Each toolbar control calls a slot that merges one attribute into the editor's current
 * format. The editor's currentCharFormatChanged calls showFormat, which sets the controls from the
 * format at the cursor; their signals are blocked meanwhile so the display is not applied back as
 * an edit. Rtf and PlainText read the document through ReadDocument. ShowRtf fills it from stored
 * text through ReadRtf and FillDocument.
 */
#include "catalogue/notes/ui/NotesPage.h"

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QFontComboBox>
#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "catalogue/notes/Rtf.h"
#include "catalogue/notes/ui/NotesDocument.h"

namespace {

// Sizes offered; any other can be typed.
constexpr int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

struct TNamedColor {
  const char* Name;
  QRgb Rgb;
};
// The sixteen basic colours, after the automatic one.
constexpr TNamedColor kColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000}, {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080}, {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},    {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF}, {"White", 0xFFFFFF}};
constexpr const char* kAutomatic = "Automatic";

// A 14 by 14 pixel square of the colour, used as a combo box icon.
QIcon Swatch(const QColor& color) {
  QPixmap pixmap(14, 14);
  pixmap.fill(color);
  return QIcon(pixmap);
}

// Whole sizes show without decimals (12.0 gives "12"), others with one decimal (10.5 gives
// "10.5").
QString SizeText(double points) {
  return std::fabs(points - std::round(points)) < 0.01 ? QString::number(static_cast<int>(std::round(points)))
                                                       : QString::number(points, 'f', 1);
}

}  // namespace

TNotesPage::TNotesPage(QWidget* parent) : QWidget(parent) {
  setObjectName("NotePanel");
  auto* layout = new QVBoxLayout(this);

  bar_ = new QToolBar(this);
  bar_->setObjectName("FormatBar");
  font_ = new QFontComboBox(bar_);
  font_->setObjectName("FontName");
  font_->setToolTip("Font");
  bar_->addWidget(font_);
  size_ = new QComboBox(bar_);
  size_->setObjectName("FontSize");
  size_->setToolTip("Font Size");
  size_->setEditable(true);
  // Typed sizes are applied but not added to the list.
  size_->setInsertPolicy(QComboBox::NoInsert);
  for (int s : kSizes) size_->addItem(QString::number(s));
  bar_->addWidget(size_);
  bold_ = bar_->addAction("B");
  bold_->setObjectName("BoldAction");
  bold_->setToolTip("Bold");
  bold_->setShortcut(QKeySequence::Bold);
  italic_ = bar_->addAction("I");
  italic_->setObjectName("ItalicAction");
  italic_->setToolTip("Italic");
  italic_->setShortcut(QKeySequence::Italic);
  underline_ = bar_->addAction("U");
  underline_->setObjectName("UnderlineAction");
  underline_->setToolTip("Underline");
  underline_->setShortcut(QKeySequence::Underline);
  // The shortcuts work while focus is anywhere inside the page, since the actions are also added
  // to it.
  for (QAction* a : {bold_, italic_, underline_}) {
    a->setCheckable(true);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
  }
  // Each button shows its letter in the style it applies.
  QFont boldFont = font();
  boldFont.setBold(true);
  bold_->setFont(boldFont);
  QFont italicFont = font();
  italicFont.setItalic(true);
  italic_->setFont(italicFont);
  QFont underlineFont = font();
  underlineFont.setUnderline(true);
  underline_->setFont(underlineFont);
  color_ = new QComboBox(bar_);
  color_->setObjectName("FontColor");
  color_->setToolTip("Font Color");
  // The automatic entry has no item data, which setColorEntry reads as no brush.
  color_->addItem(kAutomatic);
  // Each colour keeps its QColor as item data; showFormat looks colours up by it.
  for (const TNamedColor& c : kColors) color_->addItem(Swatch(QColor::fromRgb(c.Rgb)), c.Name, QColor::fromRgb(c.Rgb));
  bar_->addWidget(color_);
  layout->addWidget(bar_);

  editor_ = new QTextEdit(this);
  editor_->setObjectName("Notes");
  editor_->setAcceptRichText(true);
  layout->addWidget(editor_);

  connect(font_, &QFontComboBox::textActivated, this, &TNotesPage::setFontFamily);
  connect(size_, &QComboBox::textActivated, this, &TNotesPage::setFontSize);
  connect(bold_, &QAction::triggered, this, &TNotesPage::setBold);
  connect(italic_, &QAction::triggered, this, &TNotesPage::setItalic);
  connect(underline_, &QAction::triggered, this, &TNotesPage::setUnderline);
  connect(color_, &QComboBox::activated, this, &TNotesPage::setColorEntry);
  connect(editor_, &QTextEdit::currentCharFormatChanged, this, &TNotesPage::showFormat);
  // Sets the bar from the empty editor's format before any signal has fired.
  showFormat(editor_->currentCharFormat());
}

// An empty editor gives "" because WriteRtf returns "" for an Empty() text.
std::string TNotesPage::Rtf() const { return WriteRtf(ReadDocument(*editor_->document())); }

void TNotesPage::ShowRtf(const std::string& stored) {
  QTextDocument* doc = editor_->document();
  // Undo is off while filling, so the load itself is not an undoable step.
  doc->setUndoRedoEnabled(false);
  FillDocument(*doc, ReadRtf(stored));
  doc->setUndoRedoEnabled(true);
  editor_->moveCursor(QTextCursor::Start);
  // Refreshes the bar for the format at the start of the loaded note.
  showFormat(editor_->currentCharFormat());
}

std::string TNotesPage::PlainText() const { return ReadDocument(*editor_->document()).PlainText(); }

void TNotesPage::SetEditable(bool editable) {
  editor_->setReadOnly(!editable);
  bar_->setEnabled(editable);
}

void TNotesPage::mergeFormat(const QTextCharFormat& format) {
  // A read-only editor is left as it is.
  if (editor_->isReadOnly()) return;
  editor_->mergeCurrentCharFormat(format);
  // Gives keyboard focus back to the editor after a click on the bar.
  editor_->setFocus();
}

void TNotesPage::setFontFamily(const QString& family) {
  if (family.isEmpty()) return;
  QTextCharFormat f;
  f.setFontFamilies({family});
  mergeFormat(f);
}

void TNotesPage::setFontSize(const QString& size) {
  bool ok = false;
  // Surrounding blanks are allowed; the 1..1638 range matches the 3276 half-point limit of stored
  // sizes. Bad text puts the current size back in the box.
  const double points = size.trimmed().toDouble(&ok);
  if (!ok || !(points >= 1 && points <= 1638)) {
    showFormat(editor_->currentCharFormat());
    return;
  }
  QTextCharFormat f;
  f.setFontPointSize(points);
  mergeFormat(f);
}

void TNotesPage::setBold(bool on) {
  QTextCharFormat f;
  // Normal weight is set explicitly so the merge removes bold, not just leaves it.
  f.setFontWeight(on ? QFont::Bold : QFont::Normal);
  mergeFormat(f);
}

void TNotesPage::setItalic(bool on) {
  QTextCharFormat f;
  f.setFontItalic(on);
  mergeFormat(f);
}

void TNotesPage::setUnderline(bool on) {
  QTextCharFormat f;
  f.setFontUnderline(on);
  mergeFormat(f);
}

void TNotesPage::setColorEntry(int index) {
  // Indexes outside the box, such as -1, are ignored.
  if (index < 0 || index >= color_->count()) return;
  QTextCharFormat f;
  const QVariant color = color_->itemData(index);
  // No brush is the automatic colour: the editor's text colour.
  f.setForeground(color.isValid() ? QBrush(color.value<QColor>()) : QBrush());
  mergeFormat(f);
}

void TNotesPage::showFormat(const QTextCharFormat& format) {
  // Blocked while the controls are updated so that setting them does not run the format slots; the
  // actions need no blocker because setChecked does not emit triggered.
  const QSignalBlocker blockFont(font_);
  const QSignalBlocker blockSize(size_);
  const QSignalBlocker blockColor(color_);
  const TTextFormat f = TextFormatOf(format);
  const QFont shown = editor_->font();
  // With no family in the format, the editor's own font is shown.
  font_->setCurrentFont(QFont(f.Family.empty() ? shown.family() : QString::fromStdString(f.Family)));
  // With no size in the format, the editor's point size is shown.
  size_->setEditText(SizeText(f.HalfPoints > 0 ? f.HalfPoints / 2.0 : shown.pointSizeF()));
  bold_->setChecked(f.Bold);
  italic_->setChecked(f.Italic);
  underline_->setChecked(f.Underline);
  // Entry 0 (automatic) is shown when the format has no colour.
  int entry = 0;
  if (f.Color) {
    // fromRgb of a QRgb gives an opaque colour, as the list's entries are, so 0xFF0000 finds
    // "Red".
    entry = color_->findData(QColor::fromRgb(*f.Color));
    if (entry < 0) {
      // A colour from a stored note that the box does not list yet.
      const QColor c = QColor::fromRgb(*f.Color);
      // Named by its "#rrggbb" form; it stays in the box for later lookups.
      color_->addItem(Swatch(c), c.name(), c);
      entry = color_->count() - 1;
    }
  }
  color_->setCurrentIndex(entry);
}
