#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "catalogue/config/TemplateState.h"
#include "catalogue/tools/Calculator.h"
#include "catalogue/tools/Tools.h"

namespace {

// Presses the keys named by their captions, separated by blanks ("12" is the
// keys 1 and 2), and returns the display.
std::string Keys(TCalculator& calc, const std::string& keys) {
  std::istringstream in(keys);
  std::string word;
  while (in >> word) {
    if (auto key = TCalculator::KeyOfCaption(word)) {
      calc.Press(*key);
      continue;
    }
    for (char c : word) {
      auto key = TCalculator::KeyOfChar(c);
      EXPECT_TRUE(key.has_value()) << "no key " << c;
      if (key) calc.Press(*key);
    }
  }
  return calc.Display();
}

struct TCalcCase {
  const char* Keys;
  const char* Display;
};

TEST(Calculator, Arithmetic) {
  const std::vector<TCalcCase> cases = {
      {"", "0"},
      {"123", "123"},
      {"0 0 7", "7"},
      {"1.5 + 2.25 =", "3.75"},
      {"2 + 3 * 4 =", "20"},  // left to right, as a desk calculator
      {"10 - 4 - 3 =", "3"},
      {"7 / 2 =", "3.5"},
      {"1 / 3 =", "0.333333333333333"},
      {"2 / 3 =", "0.666666666666667"},
      {"0.1 + 0.2 =", "0.3"},
      {"5 + =", "10"},           // the missing operand is the first one
      {"2 + 3 = = =", "11"},     // "=" again repeats "+ 3"
      {"9 - 2 = 10 =", "8"},     // and applies it to a new number
      {"3 * + 4 =", "7"},        // the last operator pressed counts
      {"200 + 10 % =", "220"},   // 10% of 200
      {"50 %", "0.5"},
      {"9 sqrt", "3"},
      {"2 + 9 sqrt =", "5"},
      {"4 1/x", "0.25"},
      {"5 +/-", "-5"},
      {"5 +/- +/-", "5"},
      {"3 +/- * 2 =", "-6"},
      {"1.2.3", "1.23"},         // one decimal point
      {". 5", "0.5"},
      {"123 Back", "12"},
      {"1 Back Back", "0"},
      {"2 + 3 = Back", "5"},     // a result is not edited
      {"1234567890123456789", "123456789012345"},
      {"99999999 * 9999999 =", "999999890000001"},
      {"99999999 * 99999999 =", "9.9999998e+15"},  // past 15 digits
      {"1 / 1000000000000 =", "1e-12"},
      {"1 / 0 =", "Error"},
      {"1 / 0 = 5 + 2 =", "Error"},  // only C or CE leave an error
      {"1 / 0 = C 5 + 2 =", "7"},
      {"1 / 0 = CE 4", "4"},
      {"4 +/- sqrt", "Error"},
      {"0 1/x", "Error"},
      {"2 + 5 CE 3 =", "5"},
      {"2 * 5 C", "0"},
      {"7 MS C MR + 1 =", "8"},
      {"7 MS 3 M+ MR", "10"},
      {"7 MS MC MR", "0"},
      {"2 + 3 MS =", "5"},
      {"6 + MR =", "6"},          // an empty memory recalls 0
  };
  for (const TCalcCase& c : cases) {
    TCalculator calc;
    EXPECT_EQ(Keys(calc, c.Keys), c.Display) << c.Keys;
  }
}

TEST(Calculator, MemoryOutlivesClearAndKeysFromTheKeyboard) {
  TCalculator calc;
  Keys(calc, "42 MS");
  EXPECT_TRUE(calc.HasMemory());
  Keys(calc, "C");
  EXPECT_TRUE(calc.HasMemory());
  EXPECT_EQ(Keys(calc, "MR"), "42");
  Keys(calc, "MC");
  EXPECT_FALSE(calc.HasMemory());

  EXPECT_EQ(TCalculator::KeyOfChar(','), TCalcKey::Point);
  EXPECT_EQ(TCalculator::KeyOfChar('\r'), TCalcKey::Equals);
  EXPECT_EQ(TCalculator::KeyOfChar('\x1b'), TCalcKey::Clear);
  EXPECT_EQ(TCalculator::KeyOfChar('\b'), TCalcKey::Back);
  EXPECT_FALSE(TCalculator::KeyOfChar('x').has_value());
}

TEST(Tools, AboutTextAndCalendarPosition) {
  TTemplateState state;
  state.Attributes[0] = {"Coins", "Application Name"};
  const TAboutText about = AboutText(state);
  EXPECT_EQ(about.ApplicationName, "Coins");
  EXPECT_EQ(about.Version, "Software Version 1.57");

  EXPECT_EQ(CalendarPosition(1920, 1080), (TScreenPoint{910, 440}));
  EXPECT_EQ(CalendarPosition(1025, 769), (TScreenPoint{462, 284}));
  EXPECT_EQ(CalendarPosition(0, 0), (TScreenPoint{-50, -100}));
}

}  // namespace
