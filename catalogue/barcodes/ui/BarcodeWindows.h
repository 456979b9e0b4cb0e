// The barcode windows: the barcode picture as a widget (bars painted as
// rectangles at the screen's resolution), "Edit Barcode", the label print
// window in its barcode-label mode and "Scan Barcode".
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/barcodes/BarcodeScan.h"
#include "catalogue/barcodes/EditBarcode.h"
#include "catalogue/barcodes/LabelSheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class TPrintPreviewPane;

// Paints a barcode drawing stretched over the widget (nothing when empty).
class TBarcodeView : public QWidget {
  Q_OBJECT
 public:
  explicit TBarcodeView(QWidget* parent = nullptr);
  void SetDrawing(const std::optional<TBarcodeDrawing>& drawing);
  bool Empty() const { return !drawing_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<TBarcodeDrawing> drawing_;
};

// The label sheet's template, column and row boxes, shared by both windows.
struct TLabelChoice {
  std::string TemplateName;
  int Column = 1;
  int Row = 1;
};

// The label print window in barcode-label mode: template, column and row,
// "Labels" (checked; "Plain Paper" is not offered here), "Page" (every
// label), the preview of one sheet, "Print" (the print dialog: printer or
// PDF file), "Printer Setup" (the paper; a template chosen brings its own
// paper back) and "OK".
class TLabelPrintForm : public QDialog {
  Q_OBJECT
 public:
  TLabelPrintForm(const QString& caption, const TBarcodeDrawing& drawing, const TLabelChoice& choice,
                  QWidget* parent = nullptr);
  QComboBox* Templates() const { return templates_; }
  QSpinBox* Column() const { return column_; }
  QSpinBox* Row() const { return row_; }
  QCheckBox* WholePage() const { return page_; }
  TPrintPreviewPane* Preview() const { return preview_; }
  QLabel* PaperLabel() const { return paperLabel_; }
  // The sheet as it would print, on the paper chosen.
  TPrintDocument Sheet() const;
  // The page set-up dialog behind "Printer Setup" (tests answer it).
  std::function<std::optional<TPageSetup>(const TPageSetup&)> ChoosePaper;

 public slots:
  void loadLabelInfo();
  void labelSetup();
  void printSheet();
  void printerSetup();

 private:
  void ShowPaper();
  TBarcodeDrawing drawing_;
  // Set by "Printer Setup"; nothing prints on the template's own paper.
  std::optional<TPageSetup> paper_;
  QLabel* paperLabel_;
  QComboBox* templates_;
  QSpinBox* column_;
  QSpinBox* row_;
  QCheckBox* labels_;
  QCheckBox* plainPaper_;
  QCheckBox* page_;
  TPrintPreviewPane* preview_;
};

// "Edit Barcode" over the window's logic.
class TEditBarcodeForm : public QDialog {
  Q_OBJECT
 public:
  // edit outlives the window.
  explicit TEditBarcodeForm(TEditBarcode& edit, QWidget* parent = nullptr);
  QLineEdit* ValueBox() const { return value_; }
  QComboBox* BarcodeType() const { return type_; }
  QComboBox* Checksum() const { return checksum_; }
  QComboBox* ChecksumMethod() const { return method_; }
  QCheckBox* EnsureUnique() const { return unique_; }
  TBarcodeView* Image() const { return image_; }
  QComboBox* Templates() const { return templates_; }
  QSpinBox* Column() const { return column_; }
  QSpinBox* Row() const { return row_; }
  QPushButton* Button(const QString& text) const;
  // Set to show the label print window without waiting on it (tests).
  std::function<void(TLabelPrintForm&)> OnLabelPrint;

 public slots:
  void displayBarcode();
  void generate();
  void scan();
  void printSelected();
  void ok();
  void loadLabelInfo();

 private:
  void TakeBoxes();
  TEditBarcode& edit_;
  QLineEdit* value_;
  QComboBox* type_;
  QComboBox* checksum_;
  QComboBox* method_;
  QCheckBox* unique_;
  TBarcodeView* image_;
  QComboBox* templates_;
  QSpinBox* column_;
  QSpinBox* row_;
};

// The field editor's barcode window: the value after "OK" (the old one when
// a duplicate kept it), nothing after "Cancel".
std::optional<std::string> RunEditBarcode(QWidget* parent, const std::string& value, IPrompter& prompter,
                                          IBarcodeDuplicates* duplicates);

// "Scan Barcode" over the scan's logic.
class TBarcodeScanForm : public QDialog {
  Q_OBJECT
 public:
  // scan outlives the window. gridNames are the attributes "tab three name"
  // and "tab four name"; gridHeaders the data column headers of each grid.
  TBarcodeScanForm(TBarcodeScan& scan, const std::array<std::string, 2>& gridNames,
                   const std::array<std::vector<std::string>, 2>& gridHeaders, QWidget* parent = nullptr);
  QLineEdit* CodeBox() const { return code_; }
  QLineEdit* ItemBox() const { return item_; }
  QLineEdit* StockBox() const { return stock_; }
  QComboBox* BarcodeDisplay() const { return barcodes_; }
  QRadioButton* JumpToItem() const { return jump_; }
  QRadioButton* AddToInventory() const { return add_; }
  QRadioButton* RemoveFromInventory() const { return remove_; }
  QCheckBox* MultipleQuantity() const { return multiple_; }
  QComboBox* UpdateGrid() const { return updateGrid_; }
  QTableWidget* SideGrid() const { return sideGrid_; }

 public slots:
  // Enter in the code box: the scan, then the box emptied and focused for
  // the next item.
  void scanCode();
  void updateGridChanged(int index);

 protected:
  // A scanner ends every code with Enter: Enter never closes the window.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowItem();
  TBarcodeScan& scan_;
  std::array<std::vector<std::string>, 2> gridHeaders_;
  QLineEdit* code_;
  QLineEdit* item_;
  QLineEdit* stock_;
  QComboBox* barcodes_;
  QComboBox* quantities_;
  QRadioButton* jump_;
  QRadioButton* add_;
  QRadioButton* remove_;
  QCheckBox* multiple_;
  QComboBox* updateGrid_;
  QTableWidget* sideGrid_;
};

class TRecordModel;
class IFieldHost;
class TTemplateState;

// The main window's barcode-scanning hook (which has checked both lists and
// saved the record): "Scan Barcode" over those columns, shown modally.
void RunBarcodeScan(QWidget* parent, const TTemplateState& state, const std::vector<std::string>& barcodeColumns,
                    const std::vector<std::string>& quantityColumns, TRecordModel& model, IFieldHost& fields,
                    IPrompter& prompter);
