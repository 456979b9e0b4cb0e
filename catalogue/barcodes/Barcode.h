// Barcodes of the barcode-type fields: the 23 symbologies the barcode window
// offers, the check of a value against its symbology and the drawing as
// vectors (bars as rectangles), so a barcode prints sharp at any resolution.
// Encoding is libzint's; the rules on what a value may hold are ours.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/barcodes/BarcodesMessages.h"
#include "classlib/SysUtils.h"

// In the order of the type list; the position is the symbology.
enum class TBarcodeType {
  Code25Interleaved,
  Code25Industrial,
  Code25Matrix,
  Code39,
  Code39Extended,
  Code128A,
  Code128B,
  Code128C,
  Code93,
  Code93Extended,
  MSI,
  PostNet,
  Codabar,
  EAN8,
  EAN13,
  UPCA,
  UPCE0,
  UPCE1,
  UPCSupp2,
  UPCSupp5,
  EAN128A,
  EAN128B,
  EAN128C,
};
inline constexpr int kBarcodeTypeCount = 23;

// "bcCode_2_5_interleaved" .. "bcCodeEAN128C", in type order.
const std::array<const char*, kBarcodeTypeCount>& BarcodeTypeNames();
// The type of a list entry (trailing blanks ignored); an unknown name gives
// the first type.
TBarcodeType BarcodeTypeFromName(std::string_view name);

struct TBarcodeOptions {
  TBarcodeType Type = TBarcodeType::Code25Interleaved;
  // A check character is added exactly when both are set. It is the
  // symbology's optional one: modulo 10 for the 2 of 5 codes and MSI, modulo
  // 43 for Code 39, modulo 16 for Codabar. Code 93, Code 128, EAN-128,
  // PostNet, EAN and UPC always carry theirs; the others have none.
  bool Checksum = false;
  bool Modulo10 = false;
};

// The window's choices: checksum "Yes"/"No", method "csmModulo10"/"None".
TBarcodeOptions BarcodeOptionsFrom(std::string_view typeName, std::string_view checksum, std::string_view method);

// A value the symbology cannot show; what() is the window's message.
class EBarcodeInvalid : public classlib::Exception {
 public:
  EBarcodeInvalid() : classlib::Exception(BarcodeMsg::kNotValid) {}
};

struct TBarRect {
  double X = 0, Y = 0, Width = 0, Height = 0;
};

// A barcode as rectangles in symbol units (one unit is half a module), left
// to right, the quiet zones the symbology asks for included in Width.
struct TBarcodeDrawing {
  double Width = 0;
  double Height = 0;
  std::vector<TBarRect> Bars;
  // The data handed to the encoder (Codabar's added start and stop letters
  // included; check characters the encoder adds are not).
  std::string Text;
  // Height / width: the picture's ratio for fitting it onto a label.
  double Ratio() const { return Width > 0 ? Height / Width : 0; }
};

// Encodes value; raises EBarcodeInvalid when the symbology cannot hold it:
// - 2 of 5 codes, MSI, PostNet, Code 128C, EAN-128C: digits (Code 128C an
//   even count; PostNet 5, 9 or 11 digits);
// - Code 39 and Code 93: 0-9, A-Z, space and - . $ / + %; their extended
//   forms and Code 128B/EAN-128B printable ASCII; Code 128A/EAN-128A ASCII
//   without lower case;
// - Codabar: 0-9 and - $ : / . +, between start and stop letters A-D, which
//   are added ("A" ... "B") when the value has none;
// - EAN-8, EAN-13, UPC-A: 7, 12 and 11 digits, or one more when that is the
//   right check digit; UPC-E: 6 digits, or with its number system in front
//   (0 for UPC-E0, 1 for UPC-E1), or that with its check digit; the UPC
//   supplements 2 and 5 digits;
// - EAN-128: GS1 data, application identifiers in [] or ().
TBarcodeDrawing EncodeBarcode(std::string_view value, const TBarcodeOptions& options);
// Whether EncodeBarcode takes value.
bool BarcodeValid(std::string_view value, const TBarcodeOptions& options);

// The EAN/UPC check digit of a string of digits (the digits without their
// check digit, weights 3 and 1 from the right); nothing for non-digits.
std::optional<char> EanCheckDigit(std::string_view digits);

// ---- pictures on labels

struct TLayoutRect {
  double Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TLayoutRect&) const = default;
};

// Where the barcode picture goes on a label: the label shrunk by
// round(0.15 x height) at top and bottom and round(0.1 x width) at each side;
// the picture (ratio = height / width) fitted into that, aspect kept, at its
// top-left corner, moved down by textHeight. Units are the device's.
TLayoutRect FitBarcodeOnLabel(const TLayoutRect& label, double ratio, double textHeight = 0);
