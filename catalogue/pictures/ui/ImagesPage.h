// The Images page (picture list, the picture fitted or whole, the page's
// commands), the "Add Image" window with its preview, and the picture decoder
// the two share: pictures are read from memory, PCX through our own decoder.
#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <functional>

#include "catalogue/pictures/Pictures.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTreeWidget;

// The picture in bytes as Qt shows it; a null image when it is none.
QImage DecodePicture(std::string_view bytes, std::string_view extension);

class TQtPictureDecoder : public IPictureDecoder {
 public:
  std::optional<TPictureSize> Measure(std::string_view bytes, std::string_view extension) override;
};

class TAddImageDialog : public QDialog {
  Q_OBJECT
 public:
  // The preview's square side.
  static constexpr int kPreviewSide = 241;
  // form outlives the dialog; its ports show the error boxes.
  TAddImageDialog(TAddImage& form, IPrompter& prompter, QWidget* parent = nullptr);

  QLineEdit* DateBox() const { return date_; }
  QLineEdit* TitleBox() const { return title_; }
  QLineEdit* TypeBox() const { return type_; }
  QLineEdit* SizeBox() const { return size_; }
  QCheckBox* AutoSizeBox() const { return autoSize_; }
  QLabel* PreviewLabel() const { return preview_; }
  QPushButton* SelectButton() const { return select_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 public slots:
  void selectPicture();
  void autoSizeClicked();
  void acceptPicture();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showFields();
  void takeFields();
  void preview();

  TAddImage& form_;
  IPrompter& prompter_;
  QLineEdit* date_;
  QLineEdit* title_;
  QLineEdit* type_;
  QLineEdit* size_;
  QCheckBox* autoSize_;
  QLabel* preview_;
  QPushButton* select_;
  QPushButton* ok_;
  QPushButton* cancel_;
  bool shownOnce_ = false;
};

class TQtAddImageWindow : public IAddImageWindow {
 public:
  // prompter outlives the window.
  explicit TQtAddImageWindow(IPrompter& prompter, QWidget* parent = nullptr) : prompter_(prompter), parent_(parent) {}
  void SetParentWindow(QWidget* parent) { parent_ = parent; }
  void Run(TAddImage& form) override;

 private:
  IPrompter& prompter_;
  QWidget* parent_;
};

class TImagesPage : public QWidget {
  Q_OBJECT
 public:
  // part and prompter outlive the page; the page follows the part's list.
  TImagesPage(TPicturesPart& part, IPrompter& prompter, QWidget* parent = nullptr);
  ~TImagesPage() override;

  QTreeWidget* List() const { return list_; }
  QLabel* Image() const { return image_; }
  QLabel* Status() const { return status_; }
  QPushButton* AddButton() const { return add_; }
  QPushButton* ScanButton() const { return scan_; }
  QPushButton* RemoveButton() const { return remove_; }
  QPushButton* UpButton() const { return up_; }
  // Refills the list from the part and shows the selected picture.
  void Reload();

 public slots:
  void addPicture();
  void scanPicture();
  void removePicture();
  void movePictureUp();
  void movePictureDown();
  void editPicture();
  void showPicture();

 protected:
  // The picture is fitted again whenever its room changes size.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void run(const std::function<void()>& command);
  void selectionChanged();

  TPicturesPart& part_;
  IPrompter& prompter_;
  QTreeWidget* list_;
  // The picture or, in its place, the status text.
  QStackedWidget* stack_;
  QScrollArea* scroll_;
  QLabel* image_;
  QLabel* status_;
  QPushButton* add_;
  QPushButton* scan_;
  QPushButton* remove_;
  QPushButton* up_;
  QPushButton* down_;
  bool loading_ = false;
};
