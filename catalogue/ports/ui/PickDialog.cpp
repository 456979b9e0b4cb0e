/*
 * Builds the pick list from a TPickRequest and reports the chosen row after a modal run. OK is
 * enabled only while some row is current, and Picked checks both the dialog's result and the row.
 */
#include "catalogue/ports/ui/PickDialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TPickDialog::TPickDialog(const TPickRequest& request, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromStdString(request.Caption));
  setObjectName("PickDialog");
  list_ = new QListWidget(this);
  list_->setObjectName("PickList");
  for (const auto& entry : request.Entries) list_->addItem(QString::fromStdString(entry));
  // Preselecting row 0 lets Enter or OK pick the first entry at once; an empty list has no current
  // row, so OK stays disabled.
  if (list_->count() > 0) list_->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(QString::fromStdString(request.OkCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Enter on an entry or a double click accepts without going through OK.
  connect(list_, &QListWidget::itemActivated, this, [this] { accept(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  connect(list_, &QListWidget::currentRowChanged, this, [this] { updateOk(); });
  // Needed for the initial state because setCurrentRow above fired currentRowChanged before that
  // signal was connected.
  updateOk();
  resize(320, 280);
}

void TPickDialog::updateOk() { ok_->setEnabled(list_->currentRow() >= 0); }

std::optional<size_t> TPickDialog::Picked() const {
  // Cancel, Escape or closing the window give nothing.
  if (result() != QDialog::Accepted || list_->currentRow() < 0) return std::nullopt;
  return static_cast<size_t>(list_->currentRow());
}
