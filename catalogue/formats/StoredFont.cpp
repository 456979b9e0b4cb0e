/*
 * Converts colours and fonts between plain values and the stored components of a colour or font
 * dialog. Colours are matched to names through one table, case-insensitively when reading. A
 * colour with a name is written as its identifier, and any other as an integer. For each value the
 * writers leave out, the matching reader's default is that same value.
 */
#include "catalogue/formats/StoredFont.h"

#include <array>
#include <vector>
#include <cmath>


namespace {

struct TColorName {
  const char* Name;
  uint32_t Value;
};

// The class library's named colours, plain ones first.
constexpr std::array<TColorName, 47> kColorNames{{
    {"clBlack", 0x000000},           {"clMaroon", 0x000080},
    {"clGreen", 0x008000},           {"clOlive", 0x008080},
    {"clNavy", 0x800000},            {"clPurple", 0x800080},
    {"clTeal", 0x808000},            {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},          {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},            {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},            {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},            {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},      {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},           {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},          {"clDefault", 0x20000000},
    {"clScrollBar", 0x80000000},     {"clBackground", 0x80000001},
    {"clActiveCaption", 0x80000002}, {"clInactiveCaption", 0x80000003},
    {"clMenu", 0x80000004},          {"clWindow", 0x80000005},
    {"clWindowFrame", 0x80000006},   {"clMenuText", 0x80000007},
    {"clWindowText", 0x80000008},    {"clCaptionText", 0x80000009},
    {"clActiveBorder", 0x8000000A},  {"clInactiveBorder", 0x8000000B},
    {"clAppWorkSpace", 0x8000000C},  {"clHighlight", 0x8000000D},
    {"clHighlightText", 0x8000000E}, {"clBtnFace", 0x8000000F},
    {"clBtnShadow", 0x80000010},     {"clGrayText", 0x80000011},
    {"clBtnText", 0x80000012},       {"clInactiveCaptionText", 0x80000013},
    {"clBtnHighlight", 0x80000014},  {"cl3DDkShadow", 0x80000015},
    {"cl3DLight", 0x80000016},       {"clInfoText", 0x80000017},
    {"clInfoBk", 0x80000018},
}};

// Only A to Z are folded, so names compare case-insensitively in ASCII and all other bytes must
// match exactly; "CLRED" matches "clRed".
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ColorToIdent(TStoredColor color) {
  for (const auto& c : kColorNames) {
    if (static_cast<TStoredColor>(c.Value) == color) return std::string(c.Name);
  }
  return std::nullopt;
}

std::optional<TStoredColor> IdentToColor(std::string_view ident) {
  for (const auto& c : kColorNames) {
    if (SameAscii(c.Name, ident)) return static_cast<TStoredColor>(c.Value);
  }
  return std::nullopt;
}

TStoredColor ColorFromStoredValue(const TStoredValue& value) {
  // An integer is taken as the colour's bits, and an identifier must be a known name. A string or
  // any other kind raises.
  if (value.IsInteger()) return static_cast<TStoredColor>(value.Integer);
  if (value.Type == TValueType::vaIdent) {
    if (auto c = IdentToColor(value.Text)) return *c;
    throw ECatalogueFormatError("Unknown colour name '" + value.Text + "'");
  }
  throw ECatalogueFormatError("A colour value is neither a number nor a colour name");
}

TStoredValue ColorToStoredValue(TStoredColor color) {
  // 0x0000FF is written as the identifier clRed, while 0x123456 stays an integer.
  if (auto name = ColorToIdent(color)) return TStoredValue::OfIdent(*name);
  return TStoredValue::OfInteger(color);
}

TRgb ColorToRgb(TStoredColor color) {
  auto value = static_cast<uint32_t>(color);
  // With the high bit set, the low byte picks a system colour; any value not listed below reads as
  // black.
  if (value & 0x80000000u) {
    switch (value & 0xFF) {
      case 0x05: case 0x0E: case 0x14: return {255, 255, 255};  // window, highlight text, button highlight
      case 0x0F: case 0x04: case 0x16: case 0x18: return {240, 240, 240};
      case 0x10: case 0x11: return {160, 160, 160};
      case 0x0D: case 0x02: return {0, 120, 215};
      default: return {0, 0, 0};
    }
  }
  // clNone and clDefault have no RGB of their own and read as black.
  if (value == 0x1FFFFFFFu || value == 0x20000000u) return {0, 0, 0};
  // The value is 0x00BBGGRR, so 0x0000FF gives R 255, G 0, B 0. RgbToColor packs the parts back
  // the same way.
  return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
          static_cast<uint8_t>((value >> 16) & 0xFF)};
}

TStoredColor RgbToColor(TRgb rgb) {
  return static_cast<TStoredColor>(rgb.R | (rgb.G << 8) | (rgb.B << 16));
}

int TStoredFont::PointSize() const {
  // MulDiv rounds half away from zero.
  return static_cast<int>(-std::lround(Height * 72.0 / 96.0));
}

int32_t TStoredFont::HeightForPoints(int points) {
  // This is the inverse: 8 points give 8 * 96 / 72 = 10.67, which rounds to 11 and is stored as
  // -11, so the default height survives the round trip.
  return static_cast<int32_t>(-std::lround(points * 96.0 / 72.0));
}

TStoredComponent FontDialogComponent(const TStoredFont& font, std::string name) {
  TStoredComponent c;
  c.ClassName = "TFontDialog";
  c.Name = std::move(name);
  // The filer's order is the order the font publishes its properties.
  if (font.Charset != 1) c.Set("Font.Charset", TStoredValue::OfInteger(font.Charset));
  if (font.Color != kColorWindowText) c.Set("Font.Color", ColorToStoredValue(font.Color));
  c.Set("Font.Height", TStoredValue::OfInteger(font.Height));
  c.Set("Font.Name", TStoredValue::OfString(font.Name));
  std::vector<std::string> style;
  if (font.Bold) style.emplace_back("fsBold");
  if (font.Italic) style.emplace_back("fsItalic");
  if (font.Underline) style.emplace_back("fsUnderline");
  if (font.StrikeOut) style.emplace_back("fsStrikeOut");
  // An empty style set is not written at all.
  if (!style.empty()) c.Set("Font.Style", TStoredValue::OfSet(std::move(style)));
  return c;
}

TStoredFont FontFromComponent(const TStoredComponent& component) {
  TStoredFont font;
  if (const auto* v = component.Find("Font.Charset"); v && v->IsInteger()) font.Charset = static_cast<int32_t>(v->Integer);
  // A Color of another kind, or with an unknown name, raises here rather than being skipped.
  if (const auto* v = component.Find("Font.Color")) font.Color = ColorFromStoredValue(*v);
  if (const auto* v = component.Find("Font.Height"); v && v->IsInteger()) font.Height = static_cast<int32_t>(v->Integer);
  // Font.Size in points is used only when no Font.Height is present, so a stored height wins.
  if (const auto* v = component.Find("Font.Size"); v && v->IsInteger() && !component.Find("Font.Height")) {
    font.Height = TStoredFont::HeightForPoints(static_cast<int>(v->Integer));
  }
  if (const auto* v = component.Find("Font.Name"); v && v->IsString()) font.Name = v->Text;
  // Style members are matched case-insensitively and unknown ones are ignored. Flags absent from
  // the set stay false.
  if (const auto* v = component.Find("Font.Style"); v && v->Type == TValueType::vaSet) {
    for (const auto& e : v->Set) {
      if (SameAscii(e, "fsBold")) font.Bold = true;
      else if (SameAscii(e, "fsItalic")) font.Italic = true;
      else if (SameAscii(e, "fsUnderline")) font.Underline = true;
      else if (SameAscii(e, "fsStrikeOut")) font.StrikeOut = true;
    }
  }
  return font;
}

TStoredComponent ColorDialogComponent(TStoredColor color, std::string name) {
  TStoredComponent c;
  c.ClassName = "TColorDialog";
  c.Name = std::move(name);
  // Black is left out, and ColorFromComponent answers black when Color is missing, so the two
  // agree.
  if (color != kColorBlack) c.Set("Color", ColorToStoredValue(color));
  return c;
}

TStoredColor ColorFromComponent(const TStoredComponent& component) {
  if (const auto* v = component.Find("Color")) return ColorFromStoredValue(*v);
  return kColorBlack;
}
