#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/barcodes/Barcode.h"
#include "catalogue/barcodes/EditBarcode.h"
#include "catalogue/barcodes/LabelSheet.h"
#include "tests/catalogue/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

using cataloguetest::RunCommand;

struct TypeCase {
  const char* Name;
  TBarcodeType Type;
  const char* Valid;
  const char* Invalid;
};

// One valid and one invalid value per symbology, in the type list's order.
const TypeCase kTypeCases[] = {
    {"bcCode_2_5_interleaved", TBarcodeType::Code25Interleaved, "1234567890", "12A4"},
    {"bcCode_2_5_industrial", TBarcodeType::Code25Industrial, "12345", "12-45"},
    {"bcCode_2_5_matrix", TBarcodeType::Code25Matrix, "987654", "98 54"},
    {"bcCode39", TBarcodeType::Code39, "ABC-123 $/+%.", "abc"},
    {"bcCode39Extended", TBarcodeType::Code39Extended, "abc~{}", "caf\xc3\xa9"},
    {"bcCode128A", TBarcodeType::Code128A, "ABC\x01" "123", "abc"},
    {"bcCode128B", TBarcodeType::Code128B, "Hello, world 128!", "tab\there"},
    {"bcCode128C", TBarcodeType::Code128C, "123456", "12345"},
    {"bcCode93", TBarcodeType::Code93, "CODE 93", "code93"},
    {"bcCode93Extended", TBarcodeType::Code93Extended, "code93", "\xc3\xa9t\xc3\xa9"},
    {"bcCodeMSI", TBarcodeType::MSI, "1234567", "12E4"},
    {"bcCodePostNet", TBarcodeType::PostNet, "12345", "1234"},
    {"bcCodeCodabar", TBarcodeType::Codabar, "A40156B", "40E56"},
    {"bcCodeEAN8", TBarcodeType::EAN8, "1234567", "123456"},
    {"bcCodeEAN13", TBarcodeType::EAN13, "400638133393", "40063813339A"},
    {"bcCodeUPC_A", TBarcodeType::UPCA, "03600029145", "036000291453"},
    {"bcCodeUPC_E0", TBarcodeType::UPCE0, "123456", "1123456"},
    {"bcCodeUPC_E1", TBarcodeType::UPCE1, "1123456", "0123456"},
    {"bcCodeUPC_Supp2", TBarcodeType::UPCSupp2, "12", "123"},
    {"bcCodeUPC_Supp5", TBarcodeType::UPCSupp5, "54495", "5449"},
    {"bcCodeEAN128A", TBarcodeType::EAN128A, "[10]ABC123", "[10]abc"},
    {"bcCodeEAN128B", TBarcodeType::EAN128B, "(01)12345678901231(10)ab12", "0112345678901231"},
    {"bcCodeEAN128C", TBarcodeType::EAN128C, "[01]12345678901231", "[10]AB12"},
};

TEST(BarcodeTypes, NamesInListOrderSelectTheirSymbology) {
  ASSERT_EQ(std::size(kTypeCases), static_cast<size_t>(kBarcodeTypeCount));
  for (int i = 0; i < kBarcodeTypeCount; ++i) {
    SCOPED_TRACE(kTypeCases[i].Name);
    EXPECT_STREQ(BarcodeTypeNames()[i], kTypeCases[i].Name);
    EXPECT_EQ(static_cast<int>(BarcodeTypeFromName(kTypeCases[i].Name)), i);
    EXPECT_EQ(BarcodeTypeFromName(std::string(kTypeCases[i].Name) + "   "), kTypeCases[i].Type);
  }
  EXPECT_EQ(BarcodeTypeFromName("bcQR"), TBarcodeType::Code25Interleaved);
  EXPECT_EQ(BarcodeTypeFromName(""), TBarcodeType::Code25Interleaved);
}

TEST(BarcodeTypes, ValidValueDrawsAndInvalidGivesTheMessage) {
  for (const TypeCase& c : kTypeCases) {
    SCOPED_TRACE(c.Name);
    TBarcodeOptions options{c.Type};
    TBarcodeDrawing d = EncodeBarcode(c.Valid, options);
    EXPECT_GT(d.Bars.size(), 3u);
    EXPECT_GT(d.Width, 0);
    for (const TBarRect& bar : d.Bars) {
      EXPECT_GE(bar.X, 0);
      EXPECT_LE(bar.X + bar.Width, d.Width + 1e-3);
      EXPECT_LE(bar.Y + bar.Height, d.Height + 1e-3);
    }
    try {
      EncodeBarcode(c.Invalid, options);
      ADD_FAILURE() << "accepted " << c.Invalid;
    } catch (const EBarcodeInvalid& e) {
      EXPECT_STREQ(e.what(), "The entered barcode is not valid.");
    }
    EXPECT_FALSE(BarcodeValid("", options));
  }
}

TEST(BarcodeTypes, Ean13CheckDigit) {
  EXPECT_EQ(EanCheckDigit("400638133393"), '1');
  EXPECT_EQ(EanCheckDigit("590123412345"), '7');
  EXPECT_EQ(EanCheckDigit("978014300723"), '4');
  EXPECT_EQ(EanCheckDigit("000000000000"), '0');
  EXPECT_EQ(EanCheckDigit("9638507"), '4');  // EAN-8
  EXPECT_EQ(EanCheckDigit("12a"), std::nullopt);
  EXPECT_EQ(EanCheckDigit(""), std::nullopt);
  // Twelve digits take their check digit; thirteen must carry the right one.
  TBarcodeOptions ean13{TBarcodeType::EAN13, true, true};
  EXPECT_TRUE(BarcodeValid("400638133393", ean13));
  EXPECT_TRUE(BarcodeValid("4006381333931", ean13));
  EXPECT_FALSE(BarcodeValid("4006381333932", ean13));
  EXPECT_FALSE(BarcodeValid("40063813339", ean13));
}

TEST(BarcodeTypes, ChecksumAddsTheOptionalCheckOnlyWithModulo10) {
  auto bars = [](TBarcodeType t, bool checksum, bool modulo10) {
    return EncodeBarcode("1234567", {t, checksum, modulo10}).Bars.size();
  };
  for (TBarcodeType t : {TBarcodeType::Code25Industrial, TBarcodeType::Code25Matrix, TBarcodeType::MSI}) {
    EXPECT_GT(bars(t, true, true), bars(t, false, true));
    EXPECT_EQ(bars(t, true, false), bars(t, false, false));
  }
  TBarcodeOptions o = BarcodeOptionsFrom("bcCodeMSI", "Yes", "csmModulo10");
  EXPECT_TRUE(o.Checksum && o.Modulo10);
  o = BarcodeOptionsFrom("bcCodeMSI", "No", "None");
  EXPECT_FALSE(o.Checksum || o.Modulo10);
}

TEST(BarcodeTypes, Supplement5IsFiveDigitsOfBars) {
  TBarcodeDrawing two = EncodeBarcode("12", {TBarcodeType::UPCSupp2});
  TBarcodeDrawing five = EncodeBarcode("54495", {TBarcodeType::UPCSupp5});
  // EAN-5: a start of two bars, five characters of two bars each and four
  // one-bar separators; EAN-2 has two characters and one separator.
  EXPECT_GT(five.Width, two.Width);
  EXPECT_EQ(five.Bars.size(), 2u + 5u * 2u + 4u);
  EXPECT_EQ(two.Bars.size(), 2u + 2u * 2u + 1u);
}

// Bar widths in narrow bars, left to right.
std::vector<int> BarWidths(const TBarcodeDrawing& d) {
  double narrow = 1e9;
  for (const TBarRect& b : d.Bars) narrow = std::min(narrow, b.Width);
  std::vector<int> widths;
  for (const TBarRect& b : d.Bars) widths.push_back(static_cast<int>(std::lround(b.Width / narrow)));
  return widths;
}

// Symbologies the reader does not know, against their published patterns.
TEST(BarcodeTypes, KnownBarPatterns) {
  // MSI: start "110", a bit 1 is "110" and a bit 0 "100", stop "1001".
  EXPECT_EQ(BarWidths(EncodeBarcode("1234", {TBarcodeType::MSI})),
            (std::vector<int>{2, 1, 1, 1, 2, 1, 1, 2, 1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 1}));
  // MSI with its modulo 10 check digit (for 1234: 4).
  std::vector<int> checked = BarWidths(EncodeBarcode("1234", {TBarcodeType::MSI, true, true}));
  EXPECT_EQ(std::vector<int>(checked.end() - 6, checked.end()), (std::vector<int>{1, 2, 1, 1, 1, 1}));
  // PostNet: full frame bars around five bars per digit and the check digit
  // (1+2+3+4+5 = 15, so 5); a 1 is a full bar, a 0 a half bar.
  TBarcodeDrawing postnet = EncodeBarcode("12345", {TBarcodeType::PostNet});
  std::string pattern;
  double full = 0;
  for (const TBarRect& b : postnet.Bars) full = std::max(full, b.Height);
  for (const TBarRect& b : postnet.Bars) pattern += b.Height > 0.75 * full ? '1' : '0';
  EXPECT_EQ(pattern, "1" "00011" "00101" "00110" "01001" "01010" "01010" "1");
  // Industrial 2 of 5: start "wide wide narrow", each digit five bars of
  // which two are wide (1 = wide n n n wide), stop "wide narrow wide".
  EXPECT_EQ(BarWidths(EncodeBarcode("1", {TBarcodeType::Code25Industrial})),
            (std::vector<int>{3, 3, 1, 3, 1, 1, 1, 3, 3, 1, 3}));
}

// The drawing as a grey image, 2 pixels per unit, with a white margin.
void WritePgm(const TBarcodeDrawing& d, const std::filesystem::path& file) {
  const int scale = 2, margin = 40;
  const int w = static_cast<int>(std::ceil(d.Width)) * scale + 2 * margin;
  const int h = static_cast<int>(std::ceil(d.Height)) * scale + 2 * margin;
  std::vector<unsigned char> px(static_cast<size_t>(w) * h, 255);
  for (const TBarRect& b : d.Bars)
    for (int y = static_cast<int>(std::lround(b.Y * scale)); y < std::lround((b.Y + b.Height) * scale); ++y)
      for (int x = static_cast<int>(std::lround(b.X * scale)); x < std::lround((b.X + b.Width) * scale); ++x)
        px[static_cast<size_t>(y + margin) * w + x + margin] = 0;
  std::ofstream out(file, std::ios::binary);
  out << "P5\n" << w << " " << h << "\n255\n";
  out.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
}

bool HaveZbar() {
  int status = 0;
  RunCommand("command -v zbarimg >/dev/null 2>/dev/null", &status);
  return status == 0;
}

TEST(BarcodeReadBack, ZbarReadsWhatWasDrawn) {
  if (!HaveZbar()) GTEST_SKIP() << "zbarimg missing";
  struct Case {
    TBarcodeType Type;
    const char* Value;
    bool Checksum;
    const char* Read;  // zbarimg's "TYPE:data"
  };
  const Case cases[] = {
      {TBarcodeType::EAN8, "1234567", false, "EAN-8:12345670"},
      {TBarcodeType::EAN13, "400638133393", true, "EAN-13:4006381333931"},
      {TBarcodeType::EAN13, "5901234123457", false, "EAN-13:5901234123457"},
      {TBarcodeType::UPCA, "03600029145", false, "UPC-A:036000291452"},
      {TBarcodeType::UPCE0, "123456", false, "UPC-E:01234565"},
      {TBarcodeType::Code39, "ABC-123", false, "CODE-39:ABC-123"},
      {TBarcodeType::Code39Extended, "Hello", false, "CODE-39:H+E+L+L+O"},
      {TBarcodeType::Code93, "CODE 93", false, "CODE-93:CODE 93"},
      {TBarcodeType::Code93Extended, "Code93", false, "CODE-93:Code93"},
      {TBarcodeType::Code128A, "ABC123", false, "CODE-128:ABC123"},
      {TBarcodeType::Code128B, "Hello, world!", false, "CODE-128:Hello, world!"},
      {TBarcodeType::Code128C, "12345678", false, "CODE-128:12345678"},
      {TBarcodeType::Code25Interleaved, "1234567890", false, "I2/5:1234567890"},
      {TBarcodeType::Code25Interleaved, "123456789", true, "I2/5:1234567895"},
      {TBarcodeType::Codabar, "40156", false, "Codabar:A40156B"},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    const auto file = dir / "code.pgm";
    WritePgm(EncodeBarcode(c.Value, {c.Type, c.Checksum, true}), file);
    int status = 0;
    std::string out = RunCommand("zbarimg -q -Supca.enable -Supce.enable '" + file.string() + "' 2>/dev/null", &status);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    EXPECT_EQ(out, c.Read);
  }
}

TEST(BarcodeLabel, FittingKeepsTheAspectInsideTheShrunkLabel) {
  // A 200 x 100 label: 15 units off top and bottom, 20 off each side.
  const TLayoutRect label{10, 20, 200, 100};
  // Wide picture: full width, height from the ratio.
  EXPECT_EQ(FitBarcodeOnLabel(label, 0.25, 0), (TLayoutRect{30, 35, 160, 40}));
  // Wide, but too tall at full width: full height, width from the ratio.
  EXPECT_EQ(FitBarcodeOnLabel(label, 0.5, 0), (TLayoutRect{30, 35, 140, 70}));
  // Tall picture: full height, width from the ratio.
  EXPECT_EQ(FitBarcodeOnLabel(label, 2.0, 0), (TLayoutRect{30, 35, 35, 70}));
  // Text lines above move the picture down.
  EXPECT_EQ(FitBarcodeOnLabel(label, 0.25, 12), (TLayoutRect{30, 47, 160, 40}));
  // Tall and too wide at full height (a narrow label): width kept.
  const TLayoutRect narrow{0, 0, 50, 400};
  TLayoutRect r = FitBarcodeOnLabel(narrow, 2.0, 0);
  EXPECT_EQ(r.Width, 40);
  EXPECT_EQ(r.Height, 80);
  // Nothing to draw into.
  EXPECT_EQ(FitBarcodeOnLabel({0, 0, 0, 0}, 1.0).Width, 0);
}

}  // namespace

namespace {

// Which labels of the sheet hold bars.
std::vector<int> LabelsWithBars(const TLabelTemplate& sheet, const TPrintDocument& doc) {
  std::vector<int> labels;
  for (int i = 0; i < sheet.Layout.LabelsPerPage(); ++i) {
    const TPrintRect box = sheet.Layout.LabelBox(i);
    int inside = 0;
    for (const TPrintItem& item : doc.Pages[0].Items) {
      const auto& r = std::get<TPrintRectangle>(item);
      if (r.Box.X >= box.X && r.Box.Right() <= box.Right() + 1e-9 && r.Box.Y >= box.Y &&
          r.Box.Bottom() <= box.Bottom() + 1e-9)
        ++inside;
    }
    if (inside) labels.push_back(i + 1);
  }
  return labels;
}

TEST(BarcodeLabel, ChosenLabelOrTheWholePage) {
  EXPECT_EQ(LabelNumber(2, 3, 3), 8);
  EXPECT_EQ(LabelNumber(1, 1, 3), 1);
  EXPECT_EQ(LabelNumber(3, 10, 3), 30);
  const TLabelTemplate& sheet = LabelTemplateByName("Letter, 3 x 10 labels of 2.625 x 1 in");
  EXPECT_EQ(&LabelTemplateByName("no such sheet"), &LabelTemplates().front());
  TBarcodeDrawing code = EncodeBarcode("VAULT-42", {TBarcodeType::Code128B});
  TPrintDocument one = BarcodeLabelSheet(sheet, code, 8, false);
  ASSERT_EQ(one.PageCount(), 1);
  EXPECT_EQ(one.Pages[0].Items.size(), code.Bars.size());
  EXPECT_EQ(LabelsWithBars(sheet, one), (std::vector<int>{8}));
  TPrintDocument all = BarcodeLabelSheet(sheet, code, 8, true);
  EXPECT_EQ(LabelsWithBars(sheet, all).size(), 30u);
  EXPECT_EQ(all.Pages[0].Items.size(), 30 * code.Bars.size());
  EXPECT_TRUE(BarcodeLabelSheet(sheet, code, 31, false).Pages[0].Items.empty());
  // On the label: inside the margins of the fitting rule, aspect kept.
  const TPrintRect label = sheet.Layout.LabelBox(7);
  const TPrintRect box = BarcodeBoxOnLabel(label, code.Ratio());
  EXPECT_NEAR(box.X, label.X + 0.2625, 1e-3);
  EXPECT_NEAR(box.Y, label.Y + 0.15, 1e-3);
  EXPECT_LE(box.Bottom(), label.Bottom() - 0.15 + 1e-3);
  EXPECT_NEAR(box.Height / box.Width, code.Ratio(), 0.01);
}

}  // namespace
