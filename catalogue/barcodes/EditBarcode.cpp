/*
 * Implements the Edit Barcode logic: the drawing, the duplicate test and the box commands, which
 * report their errors through the prompter rather than returning them to the window.
 */
#include "catalogue/barcodes/EditBarcode.h"

bool TEditBarcode::DisplayBarcode(const std::string& value) {
  // Reset first, so an empty or invalid value leaves no old image behind.
  drawing_.reset();
  if (value.empty()) return false;
  try {
    drawing_ = EncodeBarcode(value, Options());
    return true;
  } catch (const EBarcodeInvalid& e) {
    prompter_.Error(e.what());
    return false;
  }
}

bool TEditBarcode::DuplicateBarcode(const std::string& value) {
  if (!duplicates_ || value.empty() || !duplicates_->IsDuplicate(value)) return false;
  prompter_.Error(BarcodeMsg::kDuplicate);
  return true;
}

void TEditBarcode::Generate() {
  if (box_.empty()) return;
  // The duplicate result is only shown, not acted on: the drawing is made either way.
  if (EnsureUnique) DuplicateBarcode(box_);
  DisplayBarcode(box_);
}

void TEditBarcode::Scan() {
  std::optional<std::string> code = prompter_.InputText(BarcodeMsg::kScanCode, BarcodeMsg::kScanCode, std::string());
  if (!code || code->empty()) return;
  box_ = *code;
  DuplicateBarcode(box_);
}

void TEditBarcode::Ok() {
  // An unchanged box skips the duplicate test, so the record's own value never counts against it.
  if (box_ == value_) return;
  if (EnsureUnique && DuplicateBarcode(box_)) return;
  value_ = box_;
}

bool TEditBarcode::PrintSelected() {
  if (box_.empty()) {
    prompter_.Error(BarcodeMsg::kEnterValueFirst);
    return false;
  }
  return DisplayBarcode(box_);
}
