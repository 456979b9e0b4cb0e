/*
 * Provides the Qt windows behind IFieldEditors and the page that shows the user-defined fields.
 * Each editor runs its dialog modally on the stack and returns nullopt when it is not accepted
 * with Ok. TFieldsPage lays out a flat label button and a line edit per field and reads names and
 * types from the shared TTemplateState on every Refresh. A mouse release on an edit reaches
 * processField through the event filter, and a label click reaches customizeLabel. Both hand the
 * work to the controller under the prompter's guard and do nothing until SetController has been
 * called.
 */
#include "catalogue/fields/ui/FieldsPage.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "catalogue/config/ConfigTable.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/ColumnLimit.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/ports/ui/QtText.h"
#include "catalogue/records/RecordTable.h"
#include "classlib/Text.h"

namespace {

// Ok and Cancel are wired to accept and reject, so exec() returns Accepted only through Ok; the
// box is owned by the dialog.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}
}  // namespace

TQuantityDialog::TQuantityDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(FieldMsg::kQuantityCaption);
  auto* layout = new QVBoxLayout(this);
  amount_ = new QLineEdit(this);
  layout->addWidget(amount_);
  // The "Add" button is not kept. The two buttons share a parent and are exclusive, so Entry's
  // flag is false unless Remove is picked.
  auto* add = new QRadioButton("Add", this);
  remove_ = new QRadioButton("Remove", this);
  add->setChecked(true);
  layout->addWidget(add);
  layout->addWidget(remove_);
  layout->addWidget(OkCancel(this));
  amount_->setFocus();
}

// The amount is returned as typed, unparsed; the flag is true only when Remove is checked.
TQuantityEntry TQuantityDialog::Entry() const { return {amount_->text().toStdString(), remove_->isChecked()}; }

TLabelDialog::TLabelDialog(const TLabelEntry& entry, QWidget* parent) : QDialog(parent) {
  setWindowTitle(FieldMsg::kLabelCaption);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  name_ = new QLineEdit(Q(entry.Name), this);
  type_ = new QComboBox(this);
  // The type box is editable, so any type can be typed, and setEditText shows the current type
  // even when it is not one of the choices.
  type_->setEditable(true);
  for (const std::string& t : FieldTypeChoices()) type_->addItem(Q(t));
  type_->setEditText(Q(entry.Type));
  // Names and types are kept in the template's columns.
  LimitToColumn(name_, TConfigTable::kStringSize);
  LimitToColumn(type_, TConfigTable::kStringSize);
  form->addRow("Field Name", name_);
  form->addRow("Field Type", type_);
  layout->addLayout(form);
  auto* note = new QLabel(FieldMsg::kLabelNote, this);
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addWidget(OkCancel(this));
  setMinimumWidth(340);
}

// currentText gives the edited text, not only a listed choice.
TLabelEntry TLabelDialog::Entry() const { return {name_->text().toStdString(), type_->currentText().toStdString()}; }

TChoicesDialog::TChoicesDialog(const std::string& stream, QWidget* parent) : QDialog(parent) {
  setWindowTitle(FieldMsg::kChoicesCaption);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(FieldMsg::kChoicesInstructions, this);
  label->setWordWrap(true);
  layout->addWidget(label);
  choices_ = new QPlainTextEdit(this);
  choices_->setObjectName("Choices");
  // Tab must insert a tab character, which the instructions use to indent sub-items, instead of
  // moving the focus.
  choices_->setTabChangesFocus(false);
  QString text = Q(stream);
  // CRLF line ends become LF and one final line end is dropped, e.g. "A\r\n\tB\r\n" shows as
  // "A\n\tB". Text() returns LF line ends; they are not turned back into CRLF.
  text.replace("\r\n", "\n");
  if (text.endsWith('\n')) text.chop(1);
  choices_->setPlainText(text);
  layout->addWidget(choices_);
  layout->addWidget(OkCancel(this));
  resize(380, 320);
}

std::string TChoicesDialog::Text() const { return choices_->toPlainText().toStdString(); }

// Closing the window or pressing Cancel gives nullopt; the entry is read only after Ok.
std::optional<TQuantityEntry> TQtFieldEditors::EditQuantity() {
  TQuantityDialog dialog(parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Entry();
}

std::optional<TLabelEntry> TQtFieldEditors::EditLabel(const TLabelEntry& current) {
  TLabelDialog dialog(current, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Entry();
}

std::optional<std::string> TQtFieldEditors::EditChoices(const std::string& text) {
  TChoicesDialog dialog(text, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Text();
}

std::optional<std::string> TQtFieldEditors::EditBarcode(const std::string& text) {
  // Once BarcodeEditor is set, its result is used as it stands, nullopt included, and the plain
  // box is never shown.
  if (BarcodeEditor) return BarcodeEditor(text);
  bool ok = false;
  // ok stays false when the input box is cancelled.
  QString value = QInputDialog::getText(parent_, "Barcode", "Barcode:", QLineEdit::Normal, Q(text), &ok);
  if (!ok) return std::nullopt;
  return value.toStdString();
}

TFieldsPage::TFieldsPage(const TTemplateState& state, QWidget* parent) : QWidget(parent), state_(state) {
  // The fields sit in the middle of the page as it grows, not at its top
  // above an empty half.
  auto* page = new QVBoxLayout(this);
  auto* layout = new QGridLayout;
  layout->setVerticalSpacing(10);
  layout->setHorizontalSpacing(12);
  page->addStretch(1);
  page->addLayout(layout);
  page->addStretch(1);
  // Fields 1-20 in two columns, the "other" fields 21-26 in a third.
  for (int n = 1; n <= TTemplateState::kFieldCount; ++n) {
    auto* label = new QPushButton(this);
    label->setFlat(true);
    label->setStyleSheet("text-align: right; padding: 0 4px;");
    auto* edit = new QLineEdit(this);
    // The Tag property carries the field number that eventFilter reads back to know which field
    // was clicked.
    edit->setObjectName(Q(FieldColumnName(n)));
    edit->setProperty("Tag", n);
    LimitToColumn(edit, TRecordTable::kStringSize);
    edit->installEventFilter(this);
    labels_[n - 1] = label;
    edits_[n - 1] = edit;
    // Fields 1-10 go to grid column 0 and 11-20 to column 2, both on rows 0-9; from 21 on they go
    // to column 4 on row n-21. For example, n=15 is row 4, label in column 2, edit in column 3;
    // n=23 is row 2, column 4.
    int column = n <= 10 ? 0 : n <= 20 ? 2 : 4;
    int row = n <= 20 ? (n - 1) % 10 : n - 21;
    layout->addWidget(label, row, column);
    layout->addWidget(edit, row, column + 1);
    connect(label, &QPushButton::clicked, this, [this, n] { customizeLabel(n); });
  }
  // Only the edit columns stretch, so the labels keep their natural width.
  layout->setColumnStretch(1, 1);
  layout->setColumnStretch(3, 1);
  layout->setColumnStretch(5, 1);
  // Builds the labels at once from state_, so the state must already hold the field names and
  // types.
  Refresh();
}

// n is 1-based: field 1 is edits_[0].
std::string TFieldsPage::FieldText(int n) const { return edits_[n - 1]->text().toStdString(); }

void TFieldsPage::SetFieldText(int n, const std::string& text) { edits_[n - 1]->setText(Q(text)); }

void TFieldsPage::Refresh() {
  for (int n = 1; n <= TTemplateState::kFieldCount; ++n) {
    labels_[n - 1]->setText(PlainCaption(state_.FieldNames[n - 1]));
    // A read-only edit still receives mouse releases, so fields that are not typed into still run
    // their editor on a click.
    edits_[n - 1]->setReadOnly(!IsTypedInType(state_.FieldTypes[n - 1]));
  }
}

void TFieldsPage::processField(int n) {
  // Refresh comes first, so the edits' read-only states match the current types before the field's
  // editor runs.
  Refresh();
  if (controller_) RunGuardedIfPrompter(controller_->Prompter(), [&] { controller_->ProcessField(n); });
}

void TFieldsPage::customizeLabel(int n) {
  if (controller_) RunGuardedIfPrompter(controller_->Prompter(), [&] { controller_->CustomizeLabel(n); });
  // Refresh comes after, so a renamed or retyped field shows its new label and read-only state.
  Refresh();
}

bool TFieldsPage::eventFilter(QObject* watched, QEvent* event) {
  // Any mouse button's release counts. The base result is returned, so the edit still handles the
  // event normally.
  if (event->type() == QEvent::MouseButtonRelease) {
    QVariant tag = watched->property("Tag");
    // Only widgets carrying a Tag, i.e. the field edits, trigger processing.
    if (tag.isValid()) processField(tag.toInt());
  }
  return QWidget::eventFilter(watched, event);
}
