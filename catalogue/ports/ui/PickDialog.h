// The pick list: a caption, a list of entries and OK / Cancel. A double
// click or Enter picks the current entry.
#pragma once

#include <QDialog>
#include <optional>

#include "catalogue/ports/Ports.h"

class QListWidget;
class QPushButton;

class TPickDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TPickDialog(const TPickRequest& request, QWidget* parent = nullptr);

  // The entry picked when the dialog was accepted.
  std::optional<size_t> Picked() const;
  QListWidget* List() const { return list_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  void updateOk();

  QListWidget* list_;
  QPushButton* ok_;
};
