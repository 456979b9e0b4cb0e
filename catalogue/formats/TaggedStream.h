// The tagged value stream of the class library's filer: each value is one tag
// byte and its payload, little-endian, with no header. The catalogue's small
// data files, several BLOB values and the stored components ("TPF0") use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/formats/FormatError.h"

enum class TValueType : uint8_t {
  vaNull = 0,  // end of a list
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,  // 10-byte float
  vaString = 6,    // 1-byte length
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,  // 4-byte length; a tree view keeps its nodes this way
  vaSet = 11,
  vaLString = 12,  // 4-byte length
  vaNil = 13,
  vaInt64 = 19,
};

// Lists (and components inside components) deeper than this are refused so a
// hostile stream cannot exhaust the call stack.
inline constexpr int kMaxValueNesting = 64;

// Appends values to a byte string.
class TTaggedWriter {
 public:
  explicit TTaggedWriter(std::string& out) : out_(out) {}

  void WriteValue(TValueType type) { out_.push_back(static_cast<char>(type)); }
  // Smallest of tags 2, 3, 4 that holds the value; 19 beyond 32 bits.
  void WriteInteger(int64_t value);
  // Tag 6 up to 255 bytes, else tag 12.
  void WriteString(std::string_view text);
  void WriteBoolean(bool value) { WriteValue(value ? TValueType::vaTrue : TValueType::vaFalse); }
  void WriteFloat(long double value);
  // "False", "True", "nil" and "Null" take their own tags, as the filer does.
  void WriteIdent(std::string_view ident);
  void WriteSet(const std::vector<std::string>& elements);
  void WriteBinary(std::string_view bytes);
  void WriteListBegin() { WriteValue(TValueType::vaList); }
  void WriteListEnd() { WriteValue(TValueType::vaNull); }
  // An untagged short string (1-byte length): class, component and property names.
  void WriteStr(std::string_view text);
  void WriteSignature() { out_.append("TPF0"); }
  void WriteBytes(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }

 private:
  std::string& out_;
};

// Reads values from bytes held by the caller. Every length is checked against
// the bytes left; failures raise ECatalogueFormatError.
class TTaggedReader {
 public:
  explicit TTaggedReader(std::string_view data, size_t position = 0) : data_(data), pos_(position) {}

  size_t Position() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }

  // The next tag without consuming it.
  TValueType NextValue() const;
  TValueType ReadValue();
  // Tags 2, 3 and 4, sign-extended.
  int32_t ReadInteger();
  // Tags 2, 3, 4 and 19.
  int64_t ReadInt64();
  // Tags 6 and 12.
  std::string ReadString();
  // True for tag 9, false for any other tag; the tag is consumed either way.
  bool ReadBoolean();
  // Tag 5; an integer tag is taken as its value.
  long double ReadFloat();
  std::string ReadIdent();
  std::vector<std::string> ReadSet();
  std::string ReadBinary();
  void ReadListBegin();
  void ReadListEnd();
  // True (without consuming) when the next tag ends a list.
  bool EndOfList() const { return NextValue() == TValueType::vaNull; }
  std::string ReadStr();
  void ReadSignature();
  // Skips one value of any kind, lists included.
  void SkipValue() { SkipValue(0); }

  void ReadBytes(void* out, size_t size);

 private:
  void Need(size_t size) const;
  void SkipValue(int depth);
  std::string ReadCounted(size_t size);
  uint8_t ReadByte();

  std::string_view data_;
  size_t pos_;
};
