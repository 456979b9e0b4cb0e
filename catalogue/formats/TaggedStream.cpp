/*
 * Encodes and decodes the filer's tagged values over a byte string. The writer appends each value
 * as its tag byte followed by a little-endian payload, choosing the smallest integer tag, and the
 * short or long string tag by size. The reader keeps a position into caller-owned bytes. Each Read
 * method peeks the tag with NextValue and checks through Need that the whole value is present
 * before moving on, so a truncated value raises kReadError and a wrong tag raises kInvalidValue.
 * SkipValue walks any value and descends into lists up to kMaxValueNesting.
 */
#include "catalogue/formats/TaggedStream.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "classlib/Extended.h"
#include "classlib/LittleEndian.h"

namespace {

// Raised when the bytes run out before a value or length they announce; kInvalidValue is for a tag
// the caller did not expect.
constexpr const char* kReadError = "Stream read error";
constexpr const char* kInvalidValue = "Invalid property value";
constexpr const char* kNestingTooDeep = "Stream read error: lists nested too deeply";

[[noreturn]] void Fail(const char* message) { throw ECatalogueFormatError(message); }

// Folds only ASCII A to Z, so WriteIdent matches "TRUE" or "NIL" in any case while every other
// byte must be equal.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// ---- writer ----

void TTaggedWriter::WriteInteger(int64_t value) {
  // For example 200 falls outside the int8 range and is written as tag 3 with bytes C8 00; -1 is
  // tag 2 with the single byte FF, the low byte of its two's complement.
  if (value >= -128 && value <= 127) {
    WriteValue(TValueType::vaInt8);
    classlib::AppendLE(out_, static_cast<uint64_t>(value), 1);
  } else if (value >= -32768 && value <= 32767) {
    WriteValue(TValueType::vaInt16);
    classlib::AppendLE(out_, static_cast<uint64_t>(value), 2);
  } else if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
    WriteValue(TValueType::vaInt32);
    classlib::AppendLE(out_, static_cast<uint64_t>(value), 4);
  } else {
    WriteValue(TValueType::vaInt64);
    classlib::AppendLE(out_, static_cast<uint64_t>(value), 8);
  }
}

void TTaggedWriter::WriteString(std::string_view text) {
  if (text.size() <= 255) {
    WriteValue(TValueType::vaString);
    classlib::AppendLE(out_, text.size(), 1);
  } else {
    // A longer text needs the 4-byte length, which ReadString refuses above the int32 maximum, so
    // writing it is refused here as well.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      throw ECatalogueFormatError("Stream write error: string too long");
    WriteValue(TValueType::vaLString);
    classlib::AppendLE(out_, text.size(), 4);
  }
  out_.append(text);
}

void TTaggedWriter::WriteFloat(long double value) {
  WriteValue(TValueType::vaExtended);
  // A NaN is stored as the default quiet NaN of its sign, whatever its payload.
  if (std::isnan(value)) value = std::copysign(std::numeric_limits<long double>::quiet_NaN(), value);
  const classlib::TExtended80 bytes = classlib::LongDoubleToExtended(value);
  WriteBytes(bytes.data(), bytes.size());
}

void TTaggedWriter::WriteIdent(std::string_view ident) {
  // An identifier spelled "TRUE" is stored as tag 9 and reads back through ReadIdent as "True", so
  // the letter case of these four names is not kept.
  if (SameAscii(ident, "False")) {
    WriteValue(TValueType::vaFalse);
  } else if (SameAscii(ident, "True")) {
    WriteValue(TValueType::vaTrue);
  } else if (SameAscii(ident, "Null")) {
    WriteValue(TValueType::vaNull);
  } else if (SameAscii(ident, "nil")) {
    WriteValue(TValueType::vaNil);
  } else {
    WriteValue(TValueType::vaIdent);
    WriteStr(ident);
  }
}

void TTaggedWriter::WriteSet(const std::vector<std::string>& elements) {
  WriteValue(TValueType::vaSet);
  for (const auto& e : elements) {
    // An empty name would end the set early.
    if (e.empty()) throw ECatalogueFormatError("Stream write error: empty set element");
    WriteStr(e);
  }
  WriteStr("");
}

void TTaggedWriter::WriteBinary(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw ECatalogueFormatError("Stream write error: binary value too long");
  WriteValue(TValueType::vaBinary);
  classlib::AppendLE(out_, bytes.size(), 4);
  out_.append(bytes);
}

void TTaggedWriter::WriteStr(std::string_view text) {
  if (text.size() > 255) throw ECatalogueFormatError("Stream write error: name longer than 255 bytes");
  classlib::AppendLE(out_, text.size(), 1);
  out_.append(text);
}

// ---- reader ----

void TTaggedReader::Need(size_t size) const {
  // Every read below calls this before moving pos_, so the size is compared with the bytes
  // actually left.
  if (size > Remaining()) Fail(kReadError);
}

void TTaggedReader::ReadBytes(void* out, size_t size) {
  Need(size);
  std::memcpy(out, data_.data() + pos_, size);
  pos_ += size;
}

uint8_t TTaggedReader::ReadByte() {
  Need(1);
  return static_cast<uint8_t>(data_[pos_++]);
}

std::string TTaggedReader::ReadCounted(size_t size) {
  Need(size);
  std::string s(data_.substr(pos_, size));
  pos_ += size;
  return s;
}

TValueType TTaggedReader::NextValue() const {
  Need(1);
  return static_cast<TValueType>(static_cast<uint8_t>(data_[pos_]));
}

TValueType TTaggedReader::ReadValue() { return static_cast<TValueType>(ReadByte()); }

int64_t TTaggedReader::ReadInt64() {
  int bytes;
  switch (NextValue()) {
    case TValueType::vaInt8: bytes = 1; break;
    case TValueType::vaInt16: bytes = 2; break;
    case TValueType::vaInt32: bytes = 4; break;
    case TValueType::vaInt64: bytes = 8; break;
    default: Fail(kInvalidValue);
  }
  // Checks the tag and the payload together before consuming either, so a failure leaves the
  // position on the tag.
  Need(1 + static_cast<size_t>(bytes));
  ++pos_;
  uint64_t raw = classlib::GetLE(data_.data() + pos_, bytes);
  pos_ += bytes;
  // Sign-extends the narrower payloads: for tag 2 with byte FF, sign is 0x80, the bit is set and
  // every bit above the low eight is filled, giving -1; byte 7F stays 127.
  if (bytes < 8) {
    uint64_t sign = uint64_t{1} << (8 * bytes - 1);
    if (raw & sign) raw |= ~((sign << 1) - 1);
  }
  return static_cast<int64_t>(raw);
}

int32_t TTaggedReader::ReadInteger() {
  // Tag 19 is refused even when its value would fit in 32 bits; tags 2 to 4 always fit after sign
  // extension.
  if (NextValue() == TValueType::vaInt64) Fail(kInvalidValue);
  return static_cast<int32_t>(ReadInt64());
}

std::string TTaggedReader::ReadString() {
  switch (NextValue()) {
    case TValueType::vaString: {
      Need(2);
      ++pos_;
      return ReadCounted(ReadByte());
    }
    case TValueType::vaLString: {
      Need(5);
      ++pos_;
      const auto raw = static_cast<uint32_t>(classlib::GetLE(data_.data() + pos_, 4));
      // A length above the int32 maximum is treated as damage rather than as a size to allocate.
      if (raw > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) Fail(kReadError);
      Need(4 + size_t{raw});
      pos_ += 4;
      return ReadCounted(raw);
    }
    default: Fail(kInvalidValue);
  }
}

bool TTaggedReader::ReadBoolean() { return ReadValue() == TValueType::vaTrue; }

long double TTaggedReader::ReadFloat() {
  // ReadInt64 fails with kInvalidValue for any tag that is neither an integer nor extended.
  if (NextValue() != TValueType::vaExtended) return static_cast<long double>(ReadInt64());
  Need(11);
  ++pos_;
  classlib::TExtended80 bytes;
  ReadBytes(bytes.data(), bytes.size());
  return classlib::ExtendedToLongDouble(bytes);
}

std::string TTaggedReader::ReadIdent() {
  // The tag is consumed before it is checked, unlike ReadSet or ReadBinary, which fail with the
  // position still on the tag.
  switch (ReadValue()) {
    case TValueType::vaIdent: return ReadStr();
    case TValueType::vaFalse: return "False";
    case TValueType::vaTrue: return "True";
    case TValueType::vaNil: return "nil";
    case TValueType::vaNull: return "Null";
    default: Fail(kInvalidValue);
  }
}

std::vector<std::string> TTaggedReader::ReadSet() {
  if (NextValue() != TValueType::vaSet) Fail(kInvalidValue);
  ++pos_;
  std::vector<std::string> elements;
  // Each element is a short string; the loop ends at the first empty one, as WriteSet writes it,
  // or fails when the bytes run out first.
  for (;;) {
    std::string e = ReadStr();
    if (e.empty()) return elements;
    elements.push_back(std::move(e));
  }
}

std::string TTaggedReader::ReadBinary() {
  if (NextValue() != TValueType::vaBinary) Fail(kInvalidValue);
  Need(5);
  ++pos_;
  const auto raw = static_cast<uint32_t>(classlib::GetLE(data_.data() + pos_, 4));
  pos_ += 4;
  if (raw > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) Fail(kReadError);
  return ReadCounted(raw);
}

void TTaggedReader::ReadListBegin() {
  if (NextValue() != TValueType::vaList) Fail(kInvalidValue);
  ++pos_;
}

void TTaggedReader::ReadListEnd() {
  if (NextValue() != TValueType::vaNull) Fail(kInvalidValue);
  ++pos_;
}

std::string TTaggedReader::ReadStr() { return ReadCounted(ReadByte()); }

void TTaggedReader::ReadSignature() {
  Need(4);
  // The signature is four bare bytes with no tag, as WriteSignature appends them.
  if (data_.substr(pos_, 4) != "TPF0") Fail("Invalid stream format");
  pos_ += 4;
}

void TTaggedReader::SkipValue(int depth) {
  switch (NextValue()) {
    case TValueType::vaList:
      // Depth counts the enclosing lists, so a 65th nested list raises kNestingTooDeep instead of
      // recursing further.
      if (depth >= kMaxValueNesting) Fail(kNestingTooDeep);
      ++pos_;
      while (!EndOfList()) SkipValue(depth + 1);
      // Consumes the vaNull that closed the list; EndOfList only peeked at it.
      ++pos_;
      return;
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
    case TValueType::vaInt64: ReadInt64(); return;
    case TValueType::vaExtended: ReadFloat(); return;
    case TValueType::vaString:
    case TValueType::vaLString: ReadString(); return;
    case TValueType::vaIdent:
    case TValueType::vaFalse:
    case TValueType::vaTrue:
    case TValueType::vaNil:
    case TValueType::vaNull: ReadIdent(); return;
    case TValueType::vaBinary: ReadBinary(); return;
    case TValueType::vaSet: ReadSet(); return;
  }
  // Tags outside the enumeration, such as 14 to 18, fall out of the switch to here.
  Fail(kInvalidValue);
}
