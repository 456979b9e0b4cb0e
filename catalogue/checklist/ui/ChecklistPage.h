// The checklist page: a list with a tick and two texts per feature, and the
// "Edit Feature" window.
#pragma once

#include <QDialog>
#include <QWidget>

#include "catalogue/checklist/Checklist.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class TFeatureDialog : public QDialog {
  Q_OBJECT
 public:
  TFeatureDialog(const TFeatureEntry& entry, const std::array<std::string, 3>& captions, IPrompter& prompter,
                 QWidget* parent = nullptr);
  TFeatureEntry Entry() const;
  QLabel* Title() const { return title_; }
  QCheckBox* Tick() const { return tick_; }
  QLineEdit* Text(int i) const { return i == 0 ? text1_ : text2_; }
  // The double click on the title: the input box renames the feature.
  void renameTitle();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  IPrompter& prompter_;
  std::string titleText_;
  QLabel* title_;
  QCheckBox* tick_;
  QLineEdit* text1_;
  QLineEdit* text2_;
};

class TQtFeatureEditor : public IFeatureEditor {
 public:
  TQtFeatureEditor(IPrompter& prompter, QWidget* parent) : prompter_(prompter), parent_(parent) {}
  TFeatureEntry EditFeature(const TFeatureEntry& entry, const std::array<std::string, 3>& captions) override;

 private:
  IPrompter& prompter_;
  QWidget* parent_;
};

class TChecklistPage : public QWidget {
  Q_OBJECT
 public:
  // part and editor outlive the page.
  TChecklistPage(TChecklistPart& part, IFeatureEditor& editor, QWidget* parent = nullptr);
  QTreeWidget* List() const { return list_; }
  QPushButton* EditButton() const { return edit_; }
  // The part's checklist (another record, or captions changed).
  void Reload();

 public slots:
  void editItem();

 private:
  TChecklistPart& part_;
  IFeatureEditor& editor_;
  QTreeWidget* list_;
  QPushButton* edit_;
  bool loading_ = false;
};
