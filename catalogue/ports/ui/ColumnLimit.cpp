#include "catalogue/ports/ui/ColumnLimit.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <string>

#include "catalogue/ports/ColumnLimit.h"

QValidator::State TColumnLimitValidator::validate(QString& input, int& pos) const {
  std::u16string text = input.toStdU16String();
  if (Utf8SizeOfUtf16(text) <= maxBytes_) return Acceptable;
  pos = static_cast<int>(FitToColumn(text, static_cast<size_t>(std::max(pos, 0)), maxBytes_));
  input = QString::fromStdU16String(text);
  return Acceptable;
}

void LimitToColumn(QLineEdit* edit, size_t maxBytes) {
  // Bytes are never fewer than UTF-16 units, so the box's own limit in units
  // is left as it is.
  edit->setValidator(new TColumnLimitValidator(maxBytes, edit));
}

void LimitToColumn(QComboBox* box, size_t maxBytes) { box->setValidator(new TColumnLimitValidator(maxBytes, box)); }
