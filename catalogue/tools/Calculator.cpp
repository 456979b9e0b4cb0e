/*
 * Runs the calculator as a state machine. Press dispatches each key: digits edit display_ as text,
 * operators fold the pending operation into accumulator_, and every computed number passes through
 * Show, which either formats it with NumberText or enters the error state. The display text is the
 * value of record, because Value parses it back, so arithmetic continues from the number as shown,
 * rounded to 15 significant digits. entering_ decides whether the next digit starts a new number,
 * typed_ whether an operator has a second operand to apply, and lastOp_ with lastOperand_ drive
 * repeated "=". KeyOfChar and KeyOfCaption map typed characters and button captions to keys.
 */
#include "catalogue/tools/Calculator.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The shortest text of value with at most 15 significant digits.
std::string NumberText(double value) {
  if (value == 0.0) return "0";  // also -0
  char buf[64];
  const double magnitude = std::fabs(value);
  // Magnitudes of 1e15 and up, or below 1e-10, take exponent form, since fixed form of 1e15 would
  // already need 16 integer digits.
  const bool scientific = magnitude >= 1e15 || magnitude < 1e-10;
  // Precision counts digits after the point, so 14 in scientific form leaves 15 significant digits
  // counting the leading one.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value,
                                 scientific ? std::chars_format::scientific : std::chars_format::fixed, scientific ? 14 : 15);
  std::string text(buf, end);
  if (!scientific) {
    // Fixed with 15 decimals: keep 15 significant digits, drop trailing zeros.
    int digits = 0;
    size_t cut = text.size();
    bool seenNonZero = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c < '0' || c > '9') continue;
      if (c != '0') seenNonZero = true;
      // Leading zeros, as in "0.00012", are not counted. cut lands on the first digit beyond the
      // 15th significant one.
      if (seenNonZero && ++digits > 15) {
        cut = i;
        break;
      }
    }
    if (cut < text.size()) {
      // Round the kept digits by printing again with the decimals left.
      const size_t point = text.find('.');
      // For 1234567.5, the fixed text has 7 integer digits and 15 decimals, so the 16th
      // significant digit is the 9th decimal. decimals becomes 8, the reprint is
      // "1234567.50000000", and trimming below gives "1234567.5".
      const int decimals = point == std::string::npos || cut <= point ? 0 : static_cast<int>(cut - point - 1);
      auto [e2, ec2] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
      text.assign(buf, e2);
    }
    if (text.find('.') != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
  }
  // Scientific: mantissa without trailing zeros.
  const size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  if (mantissa.find('.') != std::string::npos) {
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
  }
  return mantissa + text.substr(e);
}

}  // namespace

std::optional<TCalcKey> TCalculator::KeyOfChar(char c) {
  // Relies on Digit0 to Digit9 being consecutive in TCalcKey, so '7' gives Digit0 + 7.
  if (c >= '0' && c <= '9') return static_cast<TCalcKey>(static_cast<int>(TCalcKey::Digit0) + (c - '0'));
  switch (c) {
    case '.':
    case ',':
      return TCalcKey::Point;
    case '+':
      return TCalcKey::Add;
    case '-':
      return TCalcKey::Subtract;
    case '*':
      return TCalcKey::Multiply;
    case '/':
      return TCalcKey::Divide;
    case '=':
    case '\r':
    case '\n':
      return TCalcKey::Equals;
    case '%':
      return TCalcKey::Percent;
    case '\b':
      return TCalcKey::Back;
    case '\x1b':
      return TCalcKey::Clear;
    default:
      return std::nullopt;
  }
}

std::optional<TCalcKey> TCalculator::KeyOfCaption(std::string_view caption) {
  if (caption.size() == 1) {
    if (caption[0] == 'C') return TCalcKey::Clear;
    // Single-character captions reuse KeyOfChar, but ',' and control characters are keyboard-only,
    // so they give no key as captions.
    if (auto key = KeyOfChar(caption[0]); key && caption[0] != ',' && caption[0] >= ' ') return key;
  }
  struct TNamed {
    std::string_view Caption;
    TCalcKey Key;
  };
  static constexpr TNamed kNamed[] = {{"sqrt", TCalcKey::SquareRoot}, {"1/x", TCalcKey::Reciprocal},
                                      {"+/-", TCalcKey::Negate},      {"CE", TCalcKey::ClearEntry},
                                      {"Back", TCalcKey::Back},       {"MC", TCalcKey::MemoryClear},
                                      {"MR", TCalcKey::MemoryRecall}, {"MS", TCalcKey::MemoryStore},
                                      {"M+", TCalcKey::MemoryAdd}};
  for (const TNamed& n : kNamed)
    if (n.Caption == caption) return n.Key;
  return std::nullopt;
}

double TCalculator::Value() const {
  double value = 0.0;
  // A trailing point, as in "5.", parses. Text that does not parse, such as "Error", leaves value
  // at 0.
  std::from_chars(display_.data(), display_.data() + display_.size(), value);
  return value;
}

void TCalculator::Show(double value) {
  entering_ = false;
  // NaN or infinity, from division by zero, a negative root or overflow, enters the error state
  // and drops both the pending and the repeat operation, so only C or CE leave it.
  if (!std::isfinite(value)) {
    error_ = true;
    display_ = CalculatorMsg::kError;
    pending_ = TOp::None;
    lastOp_ = TOp::None;
    return;
  }
  display_ = NumberText(value);
}

void TCalculator::Apply(TOp op, double left, double right) {
  double result = right;
  switch (op) {
    case TOp::Add:
      result = left + right;
      break;
    case TOp::Subtract:
      result = left - right;
      break;
    case TOp::Multiply:
      result = left * right;
      break;
    case TOp::Divide:
      result = right == 0.0 ? NAN : left / right;
      break;
    case TOp::None:
      break;
  }
  Show(result);
  // accumulator_ is read back from the display, so the next step uses the shown, rounded value.
  // After an error it is 0.
  accumulator_ = Value();
}

void TCalculator::Digit(char digit) {
  // The first digit after an operator, "=", a computed value or MS replaces the display instead of
  // extending it.
  if (!entering_) {
    display_ = "0";
    entering_ = true;
  }
  typed_ = true;
  int digits = 0;
  for (char c : display_)
    if (c >= '0' && c <= '9') ++digits;
  // A lone zero is replaced, so 0 then 7 shows "7", not "07"; a point after it gives "0.".
  if (display_ == "0" || display_ == "-0") {
    if (digit == '.') {
      display_ += '.';
    } else {
      display_.back() = digit;
    }
    return;
  }
  if (digit == '.') {
    if (display_.find('.') == std::string::npos) display_ += '.';
    return;
  }
  // Further digits are ignored once 15 are shown, and a leading zero counts, so "0.12345678901234"
  // is full.
  if (digits < kMaxDigits) display_ += digit;
}

void TCalculator::Operator(TOp op) {
  // Chaining: in 2 + 3 *, the pending + is applied to 2 and 3, and 5 is shown and kept as the left
  // operand.
  if (pending_ != TOp::None && typed_) {
    Apply(pending_, accumulator_, Value());
    if (error_) return;
  } else {
    // No operand since the last operator, so the new operator replaces the pending one: 2 + * 3 =
    // gives 6.
    accumulator_ = Value();
  }
  pending_ = op;
  lastOp_ = TOp::None;
  entering_ = false;
  typed_ = false;
}

void TCalculator::Operand(double value) {
  Show(value);
  typed_ = true;
}

void TCalculator::Press(TCalcKey key) {
  // In the error state every key but C and CE is ignored.
  if (error_ && key != TCalcKey::Clear && key != TCalcKey::ClearEntry) return;
  switch (key) {
    case TCalcKey::Point:
      Digit('.');
      return;
    case TCalcKey::Add:
      Operator(TOp::Add);
      return;
    case TCalcKey::Subtract:
      Operator(TOp::Subtract);
      return;
    case TCalcKey::Multiply:
      Operator(TOp::Multiply);
      return;
    case TCalcKey::Divide:
      Operator(TOp::Divide);
      return;
    case TCalcKey::Equals:
      if (pending_ != TOp::None) {
        lastOp_ = pending_;
        lastOperand_ = Value();
        pending_ = TOp::None;
        Apply(lastOp_, accumulator_, lastOperand_);
        typed_ = false;
      } else if (lastOp_ != TOp::None) {
        Apply(lastOp_, Value(), lastOperand_);
      } else {
        // Nothing to apply, so the display is only reformatted: "5." shows "5".
        Show(Value());
      }
      return;
    case TCalcKey::Percent:
      // With 200 + pending, 10 % gives 20 as the second operand and = gives 220; without a pending
      // operation, 10 % gives 0.1.
      Operand(pending_ != TOp::None ? accumulator_ * Value() / 100.0 : Value() / 100.0);
      return;
    case TCalcKey::SquareRoot: {
      const double v = Value();
      // Operand sets typed_, so a following operator or "=" takes this result as its second
      // operand.
      Operand(v < 0 ? NAN : std::sqrt(v));
      return;
    }
    case TCalcKey::Reciprocal: {
      const double v = Value();
      Operand(v == 0.0 ? NAN : 1.0 / v);
      return;
    }
    case TCalcKey::Negate:
      typed_ = true;
      // Only the text changes, and entering_ is kept so typing can go on after the sign; a lone
      // "0" is left unsigned.
      if (display_ == "0") return;
      if (display_[0] == '-')
        display_.erase(0, 1);
      else
        display_.insert(0, 1, '-');
      return;
    case TCalcKey::Clear: {
      // Assigning a fresh calculator resets every field, so memory is saved first and put back.
      const double memory = memory_;
      *this = TCalculator();
      memory_ = memory;
      return;
    }
    case TCalcKey::ClearEntry:
      display_ = "0";
      error_ = false;
      entering_ = false;
      // typed_ lets the next operator apply the pending operation to 0 or to the number typed
      // after CE.
      typed_ = true;
      return;
    case TCalcKey::Back:
      // Only a number being typed is edited; a result stays as it is.
      if (!entering_) return;
      display_.pop_back();
      // Removing the last digit of "7" or "-7" leaves "0".
      if (display_.empty() || display_ == "-") display_ = "0";
      return;
    case TCalcKey::MemoryClear:
      memory_ = 0.0;
      return;
    case TCalcKey::MemoryRecall:
      Operand(memory_);
      return;
    case TCalcKey::MemoryStore:
      memory_ = Value();
      // The next digit starts a new number instead of extending the stored one.
      entering_ = false;
      return;
    case TCalcKey::MemoryAdd:
      memory_ += Value();
      // A sum that overflows clears the memory instead of keeping infinity.
      if (!std::isfinite(memory_)) memory_ = 0.0;
      entering_ = false;
      return;
    default:
      // Only Digit0 to Digit9 reach here, and the key's offset from Digit0 gives the character.
      Digit(static_cast<char>('0' + (static_cast<int>(key) - static_cast<int>(TCalcKey::Digit0))));
      return;
  }
}
