// The record's user-defined fields: a label and an edit per field. A click on
// a label opens the label editor, a click on an edit runs the field's editor.
// Also the field editors' windows: quantity, label, choice tree and barcode
// text.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>

#include "catalogue/fields/Fields.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TQuantityDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TQuantityDialog(QWidget* parent = nullptr);
  TQuantityEntry Entry() const;
  QLineEdit* Amount() const { return amount_; }
  QRadioButton* RemoveChoice() const { return remove_; }

 private:
  QLineEdit* amount_;
  QRadioButton* remove_;
};

class TLabelDialog : public QDialog {
  Q_OBJECT
 public:
  TLabelDialog(const TLabelEntry& entry, QWidget* parent = nullptr);
  TLabelEntry Entry() const;
  QLineEdit* Name() const { return name_; }
  QComboBox* Type() const { return type_; }

 private:
  QLineEdit* name_;
  QComboBox* type_;
};

class TChoicesDialog : public QDialog {
  Q_OBJECT
 public:
  TChoicesDialog(const std::string& stream, QWidget* parent = nullptr);
  std::string Text() const;
  QPlainTextEdit* Choices() const { return choices_; }

 private:
  QPlainTextEdit* choices_;
};

class TQtFieldEditors : public IFieldEditors {
 public:
  explicit TQtFieldEditors(QWidget* parent) : parent_(parent) {}
  std::optional<TQuantityEntry> EditQuantity() override;
  std::optional<TLabelEntry> EditLabel(const TLabelEntry& current) override;
  std::optional<std::string> EditChoices(const std::string& text) override;
  std::optional<std::string> EditBarcode(const std::string& text) override;
  // The barcode window; a plain text box until the program sets it.
  std::function<std::optional<std::string>(const std::string&)> BarcodeEditor;

 private:
  QWidget* parent_;
};

class TFieldsPage : public QWidget {
  Q_OBJECT
 public:
  // state outlives the page; the controller is set once the host exists.
  explicit TFieldsPage(const TTemplateState& state, QWidget* parent = nullptr);
  void SetController(TFieldController* controller) { controller_ = controller; }

  QLineEdit* Edit(int n) const { return edits_[n - 1]; }
  QPushButton* Label(int n) const { return labels_[n - 1]; }
  std::string FieldText(int n) const;
  void SetFieldText(int n, const std::string& text);
  // Labels from the field names, edits read-only unless typed in.
  void Refresh();
  // The click on edit n.
  void processField(int n);
  void customizeLabel(int n);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const TTemplateState& state_;
  TFieldController* controller_ = nullptr;
  std::array<QPushButton*, TTemplateState::kFieldCount> labels_{};
  std::array<QLineEdit*, TTemplateState::kFieldCount> edits_{};
};
