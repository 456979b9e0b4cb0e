/*
 * Checks a value against the rules of the chosen barcode type, turns it into a libzint request and
 * reads back the bars of libzint's vector output as rectangles sorted left to right. Prepare does
 * the checking and maps the type to a symbology, a check-character flag and an input mode;
 * EncodeBarcode hands that request to a zint symbol held by a unique_ptr with a deleter.
 * BarcodeValid is EncodeBarcode with its exception turned into false. Type names come from a table
 * indexed by the enum's position, and FitBarcodeOnLabel is separate geometry for placing the
 * picture.
 */
#include "catalogue/barcodes/Barcode.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Indexed by the numeric value of TBarcodeType, so this order must match the enum's order for name
// look-ups to give the right type.
constexpr std::array<const char*, kBarcodeTypeCount> kNames = {
    "bcCode_2_5_interleaved", "bcCode_2_5_industrial", "bcCode_2_5_matrix", "bcCode39",       "bcCode39Extended",
    "bcCode128A",             "bcCode128B",            "bcCode128C",        "bcCode93",       "bcCode93Extended",
    "bcCodeMSI",              "bcCodePostNet",         "bcCodeCodabar",     "bcCodeEAN8",     "bcCodeEAN13",
    "bcCodeUPC_A",            "bcCodeUPC_E0",          "bcCodeUPC_E1",      "bcCodeUPC_Supp2", "bcCodeUPC_Supp5",
    "bcCodeEAN128A",          "bcCodeEAN128B",         "bcCodeEAN128C"};

// True for an empty string. Prepare refuses an empty value before any type check, but the EAN-128
// data collected from outside the brackets can be empty and still passes.
bool AllOf(std::string_view s, bool (*ok)(unsigned char)) {
  for (unsigned char c : s)
    if (!ok(c)) return false;
  return true;
}
bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool Code39Char(unsigned char c) {
  return Digit(c) || (c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '.' || c == '$' || c == '/' || c == '+' ||
         c == '%';
}
bool PrintableAscii(unsigned char c) { return c >= 32 && c <= 126; }
bool Ascii(unsigned char c) { return c <= 127; }
// Codes 0 to 95: control characters, digits, upper case and punctuation, but no lower case.
bool Code128AChar(unsigned char c) { return c <= 95; }
bool CodabarChar(unsigned char c) {
  return Digit(c) || c == '-' || c == '$' || c == ':' || c == '/' || c == '.' || c == '+';
}
bool CodabarGuard(unsigned char c) { return c >= 'A' && c <= 'D'; }

[[noreturn]] void Invalid() { throw EBarcodeInvalid(); }

// The value with a check digit that must be right, or without it.
struct TEanForm {
  std::string Data;
  bool WithCheck = false;
};
// The length is the count without a check digit. For EAN-13, a 12-digit value is taken as it
// stands, a 13-digit one must end in its correct check digit, and any other length is refused.
TEanForm EanDigits(std::string_view value, size_t length) {
  if (!AllOf(value, Digit)) Invalid();
  if (value.size() == length) return {std::string(value), false};
  if (value.size() == length + 1) {
    if (EanCheckDigit(value.substr(0, length)) != value.back()) Invalid();
    return {std::string(value), true};
  }
  Invalid();
}

struct TZintRequest {
  int Symbology = 0;
  std::string Data;
  int Option2 = 0;
  int InputMode = DATA_MODE;
};

TZintRequest Prepare(std::string_view value, const TBarcodeOptions& o) {
  if (value.empty()) Invalid();
  // A check character is requested only when both options are set.
  const bool check = o.Checksum && o.Modulo10;
  TZintRequest r;
  r.Data = std::string(value);
  switch (o.Type) {
    case TBarcodeType::Code25Interleaved:
    case TBarcodeType::Code25Industrial:
    case TBarcodeType::Code25Matrix:
      if (!AllOf(value, Digit)) Invalid();
      r.Symbology = o.Type == TBarcodeType::Code25Interleaved  ? BARCODE_C25INTER
                    : o.Type == TBarcodeType::Code25Industrial ? BARCODE_C25IND
                                                               : BARCODE_C25STANDARD;
      r.Option2 = check ? 1 : 0;
      break;
    case TBarcodeType::Code39:
      if (!AllOf(value, Code39Char)) Invalid();
      r.Symbology = BARCODE_CODE39;
      r.Option2 = check ? 1 : 0;
      break;
    case TBarcodeType::Code39Extended:
      if (!AllOf(value, Ascii)) Invalid();
      r.Symbology = BARCODE_EXCODE39;
      r.Option2 = check ? 1 : 0;
      break;
    // Code 128A and 128C both map to BARCODE_CODE128; only the character rules checked here tell
    // them apart.
    case TBarcodeType::Code128A:
      if (!AllOf(value, Code128AChar)) Invalid();
      r.Symbology = BARCODE_CODE128;
      break;
    case TBarcodeType::Code128B:
      if (!AllOf(value, PrintableAscii)) Invalid();
      r.Symbology = BARCODE_CODE128B;
      break;
    case TBarcodeType::Code128C:
      // Digits in pairs: "1234" passes and "123" is refused.
      if (!AllOf(value, Digit) || value.size() % 2 != 0) Invalid();
      r.Symbology = BARCODE_CODE128;
      break;
    case TBarcodeType::Code93:
      if (!AllOf(value, Code39Char)) Invalid();
      r.Symbology = BARCODE_CODE93;
      break;
    case TBarcodeType::Code93Extended:
      if (!AllOf(value, Ascii)) Invalid();
      r.Symbology = BARCODE_CODE93;
      break;
    case TBarcodeType::MSI:
      if (!AllOf(value, Digit)) Invalid();
      r.Symbology = BARCODE_MSI_PLESSEY;
      r.Option2 = check ? 1 : 0;
      break;
    case TBarcodeType::PostNet:
      if (!AllOf(value, Digit) || (value.size() != 5 && value.size() != 9 && value.size() != 11)) Invalid();
      r.Symbology = BARCODE_POSTNET;
      break;
    case TBarcodeType::Codabar: {
      std::string_view inner = value;
      // "A123B" counts as guarded and encodes as given, while "123" becomes "A123B". "AB" is
      // refused because nothing is left between the guards. A lone "A" is refused as well: it is
      // too short to be guarded, and A is not a data character.
      const bool guarded = value.size() >= 2 && CodabarGuard(value.front()) && CodabarGuard(value.back());
      if (guarded) inner = value.substr(1, value.size() - 2);
      if (inner.empty() || !AllOf(inner, CodabarChar)) Invalid();
      if (!guarded) r.Data = "A" + std::string(value) + "B";
      r.Symbology = BARCODE_CODABAR;
      r.Option2 = check ? 1 : 0;
      break;
    }
    case TBarcodeType::EAN8:
    case TBarcodeType::EAN13: {
      // The _CHK symbologies receive the value with its check digit, which was already verified
      // here, instead of one the encoder appends.
      TEanForm f = EanDigits(value, o.Type == TBarcodeType::EAN8 ? 7 : 12);
      r.Data = f.Data;
      r.Symbology = f.WithCheck ? BARCODE_EANX_CHK : BARCODE_EANX;
      break;
    }
    case TBarcodeType::UPCA: {
      TEanForm f = EanDigits(value, 11);
      r.Data = f.Data;
      r.Symbology = f.WithCheck ? BARCODE_UPCA_CHK : BARCODE_UPCA;
      break;
    }
    case TBarcodeType::UPCE0:
    case TBarcodeType::UPCE1: {
      const char system = o.Type == TBarcodeType::UPCE0 ? '0' : '1';
      if (!AllOf(value, Digit)) Invalid();
      std::string data(value);
      // Under UPC-E0, "123456" becomes "0123456" and encodes as BARCODE_UPCE; an 8-digit
      // "0123456x" uses BARCODE_UPCE_CHK. "1123456" under UPC-E0 is refused by the number-system
      // test below.
      if (data.size() == 6) data.insert(data.begin(), system);
      if (data.size() != 7 && data.size() != 8) Invalid();
      if (data.front() != system) Invalid();
      r.Data = data;
      r.Symbology = data.size() == 8 ? BARCODE_UPCE_CHK : BARCODE_UPCE;
      break;
    }
    case TBarcodeType::UPCSupp2:
    case TBarcodeType::UPCSupp5:
      // Both supplements go to BARCODE_EANX; the length check here keeps them at exactly 2 or 5
      // digits.
      if (!AllOf(value, Digit) || value.size() != (o.Type == TBarcodeType::UPCSupp2 ? 2u : 5u)) Invalid();
      r.Symbology = BARCODE_EANX;
      break;
    case TBarcodeType::EAN128A:
    case TBarcodeType::EAN128B:
    case TBarcodeType::EAN128C: {
      // value is non-empty here because of the check at the top.
      if (value.front() != '[' && value.front() != '(') Invalid();
      // The data outside the identifier brackets decides the code set.
      std::string data;
      const char close = value.front() == '[' ? ']' : ')';
      bool inAI = false;
      // For "[01]12345678901231[10]ABC", the characters inside brackets are skipped, so data is
      // "12345678901231ABC". That is refused under EAN-128C because of "ABC", and accepted under
      // EAN-128B.
      for (char c : value) {
        if (c == value.front()) inAI = true;
        else if (c == close) inAI = false;
        else if (!inAI) data += c;
      }
      bool ok = o.Type == TBarcodeType::EAN128A   ? AllOf(data, Code128AChar)
                : o.Type == TBarcodeType::EAN128B ? AllOf(data, PrintableAscii)
                                                  : AllOf(data, Digit);
      if (!ok) Invalid();
      r.Symbology = BARCODE_GS1_128;
      // GS1 input, with parentheses marking the identifiers when the value begins with '('.
      r.InputMode = GS1_MODE | (value.front() == '(' ? GS1PARENS_MODE : 0);
      break;
    }
  }
  return r;
}

// The symbol is freed on every path out of EncodeBarcode, including the throws from Invalid.
struct TZintDelete {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

}  // namespace

const std::array<const char*, kBarcodeTypeCount>& BarcodeTypeNames() { return kNames; }

TBarcodeType BarcodeTypeFromName(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (int i = 0; i < kBarcodeTypeCount; ++i)
    if (name == kNames[i]) return static_cast<TBarcodeType>(i);
  return TBarcodeType::Code25Interleaved;
}

TBarcodeOptions BarcodeOptionsFrom(std::string_view typeName, std::string_view checksum, std::string_view method) {
  return {BarcodeTypeFromName(typeName), checksum == BarcodeMsg::kYes, method == BarcodeMsg::kModulo10};
}

// For "400638133393", the weighted sum from the right is 89, so the result is (10 − 9) % 10 = 1,
// giving "4006381333931". The final % 10 turns a sum that ends in 0 into '0' instead of 10.
std::optional<char> EanCheckDigit(std::string_view digits) {
  if (digits.empty() || !AllOf(digits, Digit)) return std::nullopt;
  int sum = 0;
  int weight = 3;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 3 ? 1 : 3;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

TBarcodeDrawing EncodeBarcode(std::string_view value, const TBarcodeOptions& options) {
  TZintRequest r = Prepare(value, options);
  // ZBarcode_Create returns null only when it cannot allocate.
  std::unique_ptr<zint_symbol, TZintDelete> s(ZBarcode_Create());
  if (!s) throw std::bad_alloc();
  s->symbology = r.Symbology;
  s->option_2 = r.Option2;
  s->input_mode = r.InputMode;
  // No human-readable text under the bars.
  s->show_hrt = 0;
  // Guard bars as long as the others: the picture is bars only.
  s->guard_descent = 0;
  // A value the symbology only tolerates (a length outside its standard) is refused.
  s->warn_level = WARN_FAIL_ALL;
  // The final 0 is the rotation angle.
  const int rc = ZBarcode_Encode_and_Buffer_Vector(s.get(), reinterpret_cast<const unsigned char*>(r.Data.data()),
                                                   static_cast<int>(r.Data.size()), 0);
  // With WARN_FAIL_ALL set, warnings come back as nonzero codes too, so every one of them is
  // refused here.
  if (rc != 0 || !s->vector) Invalid();
  TBarcodeDrawing d;
  d.Width = s->vector->width;
  d.Height = s->vector->height;
  // Only rectangles in libzint's foreground colour (-1) are bars.
  for (const zint_vector_rect* rect = s->vector->rectangles; rect; rect = rect->next)
    if (rect->colour == -1) d.Bars.push_back({rect->x, rect->y, rect->width, rect->height});
  // Left to right, whatever order the encoder drew them in.
  std::stable_sort(d.Bars.begin(), d.Bars.end(), [](const TBarRect& a, const TBarRect& b) { return a.X < b.X; });
  // The data as sent, e.g. "A123B" for a Codabar value "123".
  d.Text = r.Data;
  if (d.Bars.empty() || d.Width <= 0 || d.Height <= 0) Invalid();
  return d;
}

bool BarcodeValid(std::string_view value, const TBarcodeOptions& options) {
  try {
    EncodeBarcode(value, options);
    return true;
  } catch (const EBarcodeInvalid&) {
    return false;
  }
}

// Label {0,0,200,100}, ratio 0.5, textHeight 10: dy = 15 and dx = 20 give the area {20,15,160,70}.
// The width of 160 would need a height of 80, which exceeds 70, so the height becomes 70 and the
// width round(140) = 140, giving {20,25,140,70}.
TLayoutRect FitBarcodeOnLabel(const TLayoutRect& label, double ratio, double textHeight) {
  const double dy = std::round(0.15 * label.Height);
  const double dx = std::round(0.1 * label.Width);
  TLayoutRect area{label.Left + dx, label.Top + dy, label.Width - 2 * dx, label.Height - 2 * dy};
  TLayoutRect r{area.Left, area.Top + textHeight, 0, 0};
  // A degenerate ratio or area gives a zero-sized rectangle at the area's corner, moved down by
  // textHeight.
  if (ratio <= 0 || area.Width <= 0 || area.Height <= 0) return r;
  if (ratio >= 1) {
    r.Height = area.Height;
    r.Width = std::round(r.Height / ratio);
    if (r.Width > area.Width) {
      r.Width = area.Width;
      r.Height = ratio * r.Width;
    }
  } else {
    r.Width = area.Width;
    r.Height = std::round(ratio * r.Width);
    if (r.Height > area.Height) {
      r.Height = area.Height;
      r.Width = std::round(r.Height / ratio);
    }
  }
  return r;
}
