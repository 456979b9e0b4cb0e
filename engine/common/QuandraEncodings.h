// Byte-to-text encodings for BLOB literals (hexadecimal, Base64, UU, XX, copy),
// looked up by a numeric format id, and whole-string case conversion of wide
// texts.
//
// Each format is a class whose one constant object stands for the class
// itself: the registry holds pointers to these class objects, and the
// operations are virtual so a derived format inherits what it does not change.
// Bytes and encoded texts are both held in std::string.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraMessages.h"

// The error of this unit; it carries no native code.
class EStringFormat : public classlib::Exception {
 public:
  using classlib::Exception::Exception;
};

class TStringFormat {
 public:
  TStringFormat(const TStringFormat&) = delete;
  TStringFormat& operator=(const TStringFormat&) = delete;
  virtual ~TStringFormat() = default;

  // The class object (the copy format).
  static const TStringFormat& Class();

  // What a format does: decode and encode, name itself, and check input.
  virtual std::string Decode(std::string_view text) const;
  virtual std::string Encode(std::string_view bytes) const;
  virtual std::string_view Name() const { return "copy Input to Output"; }
  virtual int32_t FormatId() const { return 1; }
  virtual bool IsValid(std::string_view input, bool decoding) const;
  // The symbols followed by the further characters tolerated in encoded input.
  virtual std::string_view CharTable() const { return {}; }

 protected:
  TStringFormat() = default;
  // Decoding: every character occurs in the character table.
  bool AllInCharTable(std::string_view input) const;
};

class TStringFormat_HEX : public TStringFormat {
 public:
  static const TStringFormat_HEX& Class();
  std::string Decode(std::string_view text) const override;
  std::string Encode(std::string_view bytes) const override;
  std::string_view Name() const override { return "Hexadecimal"; }
  int32_t FormatId() const override { return 16; }
  bool IsValid(std::string_view input, bool decoding) const override;
  std::string_view CharTable() const override;

 protected:
  TStringFormat_HEX() = default;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
 public:
  static const TStringFormat_HEXL& Class();
  std::string_view Name() const override { return "Hexadecimal lowercase"; }
  int32_t FormatId() const override { return 1016; }
  std::string_view CharTable() const override;

 protected:
  TStringFormat_HEXL() = default;
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
 public:
  static const TStringFormat_MIME64& Class();
  std::string Decode(std::string_view text) const override;
  std::string Encode(std::string_view bytes) const override;
  std::string_view Name() const override { return "MIME Base 64"; }
  int32_t FormatId() const override { return 4196; }
  std::string_view CharTable() const override;

 protected:
  TStringFormat_MIME64() = default;
};

class TStringFormat_UU : public TStringFormat {
 public:
  static const TStringFormat_UU& Class();
  std::string Decode(std::string_view text) const override;
  std::string Encode(std::string_view bytes) const override;
  std::string_view Name() const override { return "UU Coding"; }
  int32_t FormatId() const override { return 21845; }
  bool IsValid(std::string_view input, bool decoding) const override;
  std::string_view CharTable() const override;

 protected:
  TStringFormat_UU() = default;
  // The 64 symbols, value order.
  virtual std::string_view Symbols() const;
  // A character read as the symbol of value 0 besides the first symbol (the
  // space of old UU encoders), or 0 when there is none.
  virtual char ZeroAlias() const { return ' '; }
};

class TStringFormat_XX : public TStringFormat_UU {
 public:
  static const TStringFormat_XX& Class();
  std::string_view Name() const override { return "XX Coding"; }
  int32_t FormatId() const override { return 22616; }
  std::string_view CharTable() const override;

 protected:
  TStringFormat_XX() = default;
  std::string_view Symbols() const override;
  char ZeroAlias() const override { return 0; }
};

// A format class as the registry holds it.
using TStringFormatClass = const TStringFormat*;

// The registered class with that id, or nullptr; id -1 selects 4196.
TStringFormatClass FindStringFormat(int32_t formatId);
// Registers classes; one whose id is already present replaces that entry in
// place, one whose id is -1 is left out.
void RegisterFormatClasses(std::initializer_list<TStringFormatClass> classes);

// A negative length means the input is zero-terminated. Empty or missing input,
// or format id 0, gives the empty text.
std::string EncodeToFormat(const void* bytes, int32_t length, int32_t formatId);
std::string EncodeToFormat(std::string_view bytes, int32_t formatId);
std::string DecodeFromFormat(const char* text, int32_t length, int32_t formatId);
std::string DecodeFromFormat(std::string_view text, int32_t formatId);

// Every character converted by its simple (one-to-one) case mapping, so the
// text keeps its length.
std::u16string WideUpperCase(std::u16string_view text);
std::u16string WideLowerCase(std::u16string_view text);

namespace QuandraMsg {
inline constexpr TQuandraMessage SStringFormatNotExists{"SStringFormatNotExists",
                                                        "String Format \"%d\" not exists."};
inline constexpr TQuandraMessage SStringFormatInvalidInput{"SStringFormatInvalidInput",
                                                           "Input is not an valid %s Format."};
}  // namespace QuandraMsg
