// The barcode window "Edit Barcode" without widgets: the value of a
// barcode-type field, its drawing in the chosen symbology, scanning into the
// value box, the duplicate test and the hand-over to the label print window.
#pragma once

#include <optional>
#include <string>

#include "catalogue/barcodes/Barcode.h"
#include "catalogue/barcodes/BarcodeRecords.h"
#include "catalogue/ports/Ports.h"

class TEditBarcode {
 public:
  // The type list's entry at start; any value of a catalogue field is text,
  // which Code 128 B shows as it is.
  static constexpr const char* kDefaultType = "bcCode128B";

  // prompter (and duplicates, when given) outlive this. value is the field's
  // text; the box starts with it.
  TEditBarcode(std::string value, IPrompter& prompter, IBarcodeDuplicates* duplicates = nullptr)
      : value_(std::move(value)), box_(value_), prompter_(prompter), duplicates_(duplicates) {}

  // ---- the window's boxes
  const std::string& Value() const { return value_; }
  // Where the window's commands show their errors.
  IPrompter& Prompter() const { return prompter_; }
  const std::string& BoxText() const { return box_; }
  void SetBoxText(std::string text) { box_ = std::move(text); }
  std::string TypeName = kDefaultType;
  std::string Checksum = BarcodeMsg::kNo;
  std::string ChecksumMethod = BarcodeMsg::kModulo10;
  bool EnsureUnique = true;
  TBarcodeOptions Options() const { return BarcodeOptionsFrom(TypeName, Checksum, ChecksumMethod); }

  // The image: empty, or the last value drawn.
  const std::optional<TBarcodeDrawing>& Drawing() const { return drawing_; }
  // Empties the image and, for a non-empty value, draws it; an invalid value
  // shows "The entered barcode is not valid." and leaves the image empty.
  // Returns whether a barcode is shown.
  bool DisplayBarcode(const std::string& value);
  // Type, checksum and method changes: the box drawn again.
  bool Redraw() { return DisplayBarcode(box_); }

  // "Generate": with a non-empty box, the duplicate test (when "Ensure
  // Unique Barcode" is checked), then the drawing.
  void Generate();
  // "Scan Barcode": the input box "Scan Code"; a non-empty answer becomes
  // the box's text and the duplicate test runs. Cancel changes nothing.
  void Scan();
  // Shows the duplicate message when another record holds value.
  bool DuplicateBarcode(const std::string& value);
  // "OK": the box becomes the value when it differs, unless "Ensure Unique
  // Barcode" is checked and another record holds it. The window then closes.
  void Ok();
  // "Print Selected Barcode": an empty box gives "Please enter a barcode
  // value first."; otherwise the box is drawn. True when the label print
  // window is to be opened with the drawing.
  bool PrintSelected();

 private:
  std::string value_;
  std::string box_;
  IPrompter& prompter_;
  IBarcodeDuplicates* duplicates_;
  std::optional<TBarcodeDrawing> drawing_;
};
