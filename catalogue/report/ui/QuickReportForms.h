// The text report's windows: "Quick Report Setup", "Report and Print" and
// "Edit Date Range".
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "catalogue/report/QuickReport.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TPrintPreviewPane;

// "Edit Date Range": two "MM/DD" boxes.
class TEditDateRangeDialog : public QDialog {
  Q_OBJECT
 public:
  TEditDateRangeDialog(const std::string& from, const std::string& to, QWidget* parent = nullptr);
  // After "OK": both boxes hold a date, else all empty; after "Cancel" the
  // range text is empty (the filter stops applying).
  const std::string& From() const { return from_; }
  const std::string& To() const { return to_; }
  const std::string& RangeText() const { return range_; }
  QLineEdit* FromBox() const { return fromBox_; }
  QLineEdit* ToBox() const { return toBox_; }
  void accept() override;
  void reject() override;

 private:
  std::string from_, to_, range_;
  QLineEdit* fromBox_;
  QLineEdit* toBox_;
};

// What the report windows need of the program.
struct TReportWindowPorts {
  IPrompter* Prompter = nullptr;
  IFileChooser* Files = nullptr;
  IMenuChooser* Menus = nullptr;
  IClock* Clock = nullptr;
};

// "Report and Print": filters, page set-up with header and footer, preview,
// print and exports of the report's rows.
class TQuickReportDialog : public QDialog {
  Q_OBJECT
 public:
  TQuickReportDialog(TGridModel data, TReportWindowPorts ports, QWidget* parent = nullptr);
  ~TQuickReportDialog() override;

  TQuickReport& Report() { return *report_; }
  QTabWidget* Tabs() const { return tabs_; }
  QTableWidget* SelectGrid() const { return select_; }
  TPrintPreviewPane* Preview() const { return preview_; }
  // The margin boxes: top, bottom, left, right.
  std::array<QDoubleSpinBox*, 4> Margins() const { return margins_; }
  // The settings' boxes of the header (0) and footer (1).
  struct TBandBoxes {
    QComboBox* Visible;
    QCheckBox* ShowLine;
    QDoubleSpinBox* Height;
    std::array<QLineEdit*, 3> Texts;
    QComboBox* PageNumber;
    QComboBox* Date;
  };
  const TBandBoxes& Band(int which) const { return bands_[which]; }

  // The click on a filter cell (column 1) of row.
  void editFilter(int row);
  // Reads the boxes into the report and lays the pages out again.
  void generatePreview();
  void printReport();
  void printerSetup();
  void exportWorksheet();
  void exportCSV();
  void exportHTML();
  QString PageLabel() const;

 private:
  QWidget* BuildSelectTab();
  QWidget* BuildSetupTab();
  QWidget* BuildPreviewTab();
  void ReadSettings();
  void EditFont(TPrintFont& font);
  void FontMenu(int band);

  TReportWindowPorts ports_;
  std::unique_ptr<TQuickReport> report_;
  TPageSetup paper_;
  QTabWidget* tabs_ = nullptr;
  QTableWidget* select_ = nullptr;
  TPrintPreviewPane* preview_ = nullptr;
  std::array<QDoubleSpinBox*, 4> margins_{};
  std::array<TBandBoxes, 2> bands_{};
};

// "Quick Report Setup": the report's columns; "Generate" opens the report
// window over data made by generate from the columns.
class TQuickReportSetupDialog : public QDialog {
  Q_OBJECT
 public:
  using TGenerate = std::function<TGridModel(const std::vector<TReportColumn>&)>;
  TQuickReportSetupDialog(std::array<std::string, 27> captions, TGenerate generate, TReportWindowPorts ports,
                          QWidget* parent = nullptr);

  TQuickReportSetup& Setup() { return setup_; }
  QListWidget* Fields() const { return list_; }
  QPushButton* GenerateButton() const { return generate_; }
  // Shows the report window modally unless a test hooks it.
  std::function<void(TQuickReportDialog&)> ShowReport;

  void addColumn();
  void removeColumn();
  void move(int by);
  void saveFormat();
  void loadFormat();
  void generateReport();

 private:
  void Refill(int select);
  TQuickReportSetup setup_;
  TGenerate generateData_;
  TReportWindowPorts ports_;
  QListWidget* list_;
  QPushButton* remove_;
  QPushButton* save_;
  QPushButton* generate_;
};

// A record grid's "Print": "Report and Print" over the grid's header and
// lines, shown modally.
void ShowGridReport(const TGridModel& grid, TReportWindowPorts ports, QWidget* parent);
