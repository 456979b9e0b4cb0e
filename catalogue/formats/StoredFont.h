// Fonts and colours as the class library stores them in a font or colour
// dialog component: "Font.Height" in pixels at 96 dpi (negative: character
// height), "Font.Color" an integer or a colour identifier, "Font.Style" a set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/formats/ComponentStream.h"

// A colour value of the class library: 0x00BBGGRR, or a system colour with
// the high bit set (clWindowText is 0x80000008).
using TStoredColor = int32_t;

inline constexpr TStoredColor kColorBlack = 0x000000;
inline constexpr TStoredColor kColorWindowText = static_cast<TStoredColor>(0x80000008u);

// "clRed" for 0x0000FF; nothing when the colour has no name.
std::optional<std::string> ColorToIdent(TStoredColor color);
// Case-insensitive; nothing for an unknown name.
std::optional<TStoredColor> IdentToColor(std::string_view ident);
// A stored colour value (integer or identifier); raises on any other kind.
TStoredColor ColorFromStoredValue(const TStoredValue& value);
TStoredValue ColorToStoredValue(TStoredColor color);

// The RGB parts of a plain colour; system colours map to the usual light-theme
// values (window text black, window white, button face light grey).
struct TRgb {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TRgb&) const = default;
};
TRgb ColorToRgb(TStoredColor color);
TStoredColor RgbToColor(TRgb rgb);

struct TStoredFont {
  std::string Name = "MS Sans Serif";
  int32_t Height = -11;  // pixels at 96 dpi; negative counts the character height
  TStoredColor Color = kColorWindowText;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  int32_t Charset = 1;  // DEFAULT_CHARSET

  // Points as the class library computes them: -Height * 72 / 96, rounded.
  int PointSize() const;
  static int32_t HeightForPoints(int points);
  bool operator==(const TStoredFont&) const = default;
};

// The stored font dialog (class "TFontDialog") whose "Font.*" properties hold
// the font; only properties that differ from the class defaults are written.
TStoredComponent FontDialogComponent(const TStoredFont& font, std::string name = "ItemFont");
// Takes the font from any stored component's "Font.*" properties; properties
// it does not know are ignored, missing ones keep their defaults.
TStoredFont FontFromComponent(const TStoredComponent& component);

// The stored colour dialog (class "TColorDialog"); "Color" is left out when black.
TStoredComponent ColorDialogComponent(TStoredColor color, std::string name);
TStoredColor ColorFromComponent(const TStoredComponent& component);
