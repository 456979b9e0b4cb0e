// Boxes bound to a string column: they take at most the column's size in
// bytes of UTF-8. Typed or pasted text past the limit is cut where the column
// ends (whole characters only), as a box's own length limit cuts it.
#pragma once

#include <QValidator>
#include <cstddef>

class QComboBox;
class QLineEdit;

class TColumnLimitValidator : public QValidator {
 public:
  TColumnLimitValidator(size_t maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}
  State validate(QString& input, int& pos) const override;

 private:
  size_t maxBytes_;
};

void LimitToColumn(QLineEdit* edit, size_t maxBytes);
void LimitToColumn(QComboBox* box, size_t maxBytes);
