// "Album View": the records' pictures as pages of a sheet of cells, one
// record a cell, with page and sheet-size controls. Shown modally.
#pragma once

#include <QDialog>
#include <QImage>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "catalogue/imagereport/Album.h"
#include "catalogue/imagereport/ImageReportDocument.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TRecordPictures;
class TAlbumSheetView;

class TAlbumWindow : public QDialog {
  Q_OBJECT
 public:
  TAlbumWindow(std::vector<TReportRecord> records, const std::filesystem::path& databaseFolder,
               QWidget* parent = nullptr);
  ~TAlbumWindow() override;

  const TAlbumSheet& Sheet() const { return sheet_; }
  int Across() const { return across_; }
  int Down() const { return down_; }
  void SetCounts(int across, int down);
  void NextPage();
  void PreviousPage();
  void SwitchMode();
  void SetPictureNumber(int number);
  void SetLabels(bool on);
  void SetAutoSize(bool on);
  QString PageLabelText() const;
  QString SizeLabelText() const;
  QPushButton* NextButton() const { return next_; }
  QPushButton* PreviousButton() const { return previous_; }

  // The picture a cell shows (the placeholder when the record has none), for the sheet.
  const QImage& CellPicture(int position);
  const TReportRecord& Record(int position) const { return records_[position - 1]; }
  bool LabelsOn() const { return labels_; }
  bool AutoSizeOn() const { return autoSize_; }
  bool IsPlaceholder(const QImage& image) const { return image.cacheKey() == placeholder_.cacheKey(); }

 private:
  void ShowSheet();
  std::vector<bool> OnSearchList() const;

  std::vector<TReportRecord> records_;
  std::unique_ptr<TRecordPictures> pictures_;
  TAlbumSheet sheet_;
  bool allRecords_ = true;
  int across_ = 3;
  int down_ = 3;
  int page_ = 1;
  int pictureNumber_ = 1;
  bool labels_ = false;
  bool autoSize_ = true;
  // Decoded once per page, not on every repaint.
  std::map<int, QImage> cache_;
  QImage placeholder_;

  TAlbumSheetView* view_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* previous_ = nullptr;
  QComboBox* imageBox_ = nullptr;
  QCheckBox* labelBox_ = nullptr;
  QCheckBox* autoSizeBox_ = nullptr;
};
