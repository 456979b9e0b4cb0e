// "Image Report": the report's settings on four pages, a preview page, and
// the format files. Lives modeless; the caller deletes it when it closes.
#pragma once

#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/imagereport/ImageReportDocument.h"
#include "catalogue/ports/Ports.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TPrintPreviewPane;
class TRecordPictures;

struct TImageReportSetup {
  // Captions by item code (fields 1-26, then the record name); a caption of
  // "User Defined" is not offered.
  std::array<std::string, kReportItemCodes> Labels;
  // The record list, in the main window's query order.
  std::vector<TReportRecord> Records;
  std::filesystem::path ProgramFolder;
  std::filesystem::path DatabaseFolder;
  // Where "LastReport.rp1" is read and written.
  std::filesystem::path LastReportFile;
  IFileChooser* Files = nullptr;
  IPrompter* Prompter = nullptr;
  // The main window's font: every font slot starts as a copy.
  TStoredFont BaseFont;
  std::string DateText;
};

// A picture's bytes decoded and scaled to at most the slot at 200 dpi, so a
// report of many photographs stays small; nothing when it does not decode.
std::optional<TReportPicture> ReportPictureFromRow(const std::string& data, const std::string& extension,
                                                   const std::string& title, double width, double height);

class TImageReportWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TImageReportWindow(TImageReportSetup setup, QWidget* parent = nullptr);
  ~TImageReportWindow() override;

  // What the controls say now.
  TImageReportFormat Format() const;
  void SetFormat(const TImageReportFormat& format);

  // "Generate": lays the report out and shows it on the preview page; false
  // (after telling the user) when no records are chosen.
  bool Generate();
  TPrintDocument BuildDocument();
  int RecordsSelected() const;

  // ---- for tests
  QTabWidget* Pages() const { return pages_; }
  QComboBox* DisplayRecords() const { return displayRecords_; }
  QLabel* RecordsSelectedLabel() const { return recordsSelected_; }
  QListWidget* Items() const { return items_; }
  QRadioButton* AllRecordsButton() const { return allRecords_; }
  QRadioButton* SearchListButton() const { return searchList_; }
  TPrintPreviewPane* Preview() const { return preview_; }
  void AddItem(int code);

 public slots:
  void done(int result) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* BuildLayoutPage();
  QWidget* BuildItemsPage();
  QWidget* BuildPagePage();
  QWidget* BuildRecordsPage();
  void UpdateRecordsSelected();
  void UpdateItemButtons();
  void ChooseFont(int slot);
  void ChooseFontFromMenu(QPushButton* button, const std::vector<std::pair<QString, int>>& entries);
  std::vector<bool> OnSearchList() const;

  TImageReportSetup setup_;
  std::unique_ptr<TRecordPictures> pictures_;
  // Fonts and the border colour have no control of their own.
  std::array<TStoredFont, kReportFontCount> fonts_;
  TStoredColor borderColor_ = kColorBlack;
  double paperWidth_ = 8.5;
  double paperHeight_ = 11;

  QTabWidget* pages_ = nullptr;
  std::array<QRadioButton*, 4> layouts_{};
  QSpinBox* imageSpace_ = nullptr;
  std::array<QSpinBox*, kImageSlotCount> slots_{};
  QComboBox* arrange_ = nullptr;
  QCheckBox* imageTitle_ = nullptr;
  QSpinBox* reportColumns_ = nullptr;
  QDoubleSpinBox* itemHeight_ = nullptr;
  QDoubleSpinBox* cellSpacing_ = nullptr;
  QSpinBox* textColumns_ = nullptr;

  QListWidget* items_ = nullptr;
  QPushButton* removeItem_ = nullptr;
  QCheckBox* nameAsTitle_ = nullptr;
  QCheckBox* fieldNames_ = nullptr;

  QComboBox* pageBorder_ = nullptr;
  QComboBox* cellBorder_ = nullptr;
  std::array<QDoubleSpinBox*, 4> margins_{};  // left, right, top, bottom
  struct BandControls {
    QComboBox* Visible = nullptr;
    std::array<QLineEdit*, 3> Texts{};
    QCheckBox* ShowLine = nullptr;
    QDoubleSpinBox* Height = nullptr;
    QComboBox* PageNumber = nullptr;
    QComboBox* Date = nullptr;
  };
  BandControls header_;
  BandControls footer_;
  QWidget* BuildBand(const QString& title, BandControls& band, int firstFont);
  TImageReportBand BandFrom(const BandControls& band) const;
  void BandTo(BandControls& band, const TImageReportBand& value);

  QRadioButton* allRecords_ = nullptr;
  QRadioButton* searchList_ = nullptr;
  QRadioButton* currentRecord_ = nullptr;
  QLabel* recordsSelected_ = nullptr;
  QComboBox* displayRecords_ = nullptr;

  TPrintPreviewPane* preview_ = nullptr;
};
