// The calculator of the tools menu: a desk calculator's keys and display.
// Operators chain left to right as on a desk calculator (2 + 3 * 4 = gives
// 20); "=" pressed again repeats the last operation. A result that is not a
// number (division by zero, the root of a negative number, overflow) shows
// "Error" until "C" or "CE".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/tools/ToolsMessages.h"

enum class TCalcKey {
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Point,
  Add, Subtract, Multiply, Divide,
  Equals,
  Percent,     // x% of the first operand when an operation is pending, else x / 100
  SquareRoot,
  Reciprocal,  // 1/x
  Negate,      // +/-
  Clear,       // C: everything but the memory
  ClearEntry,  // CE: the number being entered
  Back,        // the last digit entered
  MemoryClear, MemoryRecall, MemoryStore, MemoryAdd,
};

class TCalculator {
 public:
  // Digits a typed number may have.
  static constexpr int kMaxDigits = 15;

  void Press(TCalcKey key);
  // The key a typed character stands for: digits, "." and ",", + - * / =,
  // Enter (CR or LF), "%", Backspace (BS), Escape (ESC, as C); else none.
  static std::optional<TCalcKey> KeyOfChar(char c);
  // The keys' own captions ("7", "+", "sqrt", "MC" ...), for tests and tables.
  static std::optional<TCalcKey> KeyOfCaption(std::string_view caption);

  // What the display shows: the number with "." as decimal point, at most 15
  // significant digits, no exponent below 1e15; or "Error".
  const std::string& Display() const { return display_; }
  bool HasMemory() const { return memory_ != 0.0; }

 private:
  enum class TOp { None, Add, Subtract, Multiply, Divide };

  double Value() const;
  void Show(double value);
  void Apply(TOp op, double left, double right);
  void Digit(char digit);
  void Operator(TOp op);
  // A computed number that the pending operation takes as its operand.
  void Operand(double value);

  std::string display_ = "0";
  bool entering_ = false;  // display_ holds a number being typed
  bool typed_ = false;     // an operand was given since the last operator
  double accumulator_ = 0.0;
  TOp pending_ = TOp::None;
  // What "=" repeats.
  TOp lastOp_ = TOp::None;
  double lastOperand_ = 0.0;
  double memory_ = 0.0;
  bool error_ = false;
};
