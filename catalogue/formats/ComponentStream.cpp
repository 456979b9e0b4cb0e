/*
 * Reads and writes a tree of stored components on top of the tagged reader and writer. The stream
 * is a signature, then recursively for each component an optional flags prefix, the class name,
 * the name, the properties up to a list end and the children up to a second list end. One depth
 * limit, kMaxValueNesting, bounds list nesting inside a value and, separately, component nesting.
 * Reading rejects the shapes that writing refuses, such as an empty or over-long class name.
 * TStoredValue's factories pick the tag from the value, and equality ignores integer width and
 * short or long string form.
 */
#include "catalogue/formats/ComponentStream.h"

namespace {

// Case folding covers ASCII A-Z only; other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The flag bit that says a child position integer follows the prefix.
constexpr uint8_t kFlagChildPos = 2;

// depth counts list nesting within one value and starts at 0 for every property.
TStoredValue ReadValueAt(TTaggedReader& reader, int depth) {
  TStoredValue v;
  // NextValue only looks at the tag; the branch's own read then consumes it. Tag-only kinds
  // consume just the tag through ReadValue, leaving the payload fields at their defaults.
  v.Type = reader.NextValue();
  switch (v.Type) {
    case TValueType::vaList:
      // Checked before the list is opened: the outermost list is at depth 0, so at most
      // kMaxValueNesting lists nest; scalars never count.
      if (depth >= kMaxValueNesting) throw ECatalogueFormatError("Stream read error: lists nested too deeply");
      reader.ReadListBegin();
      while (!reader.EndOfList()) v.Items.push_back(ReadValueAt(reader, depth + 1));
      reader.ReadListEnd();
      return v;
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
    // All four widths are read as 64-bit, so Type keeps the stored width while Integer holds the
    // value.
    case TValueType::vaInt64: v.Integer = reader.ReadInt64(); return v;
    case TValueType::vaExtended: v.Float = reader.ReadFloat(); return v;
    case TValueType::vaString:
    case TValueType::vaLString: v.Text = reader.ReadString(); return v;
    case TValueType::vaIdent: v.Text = reader.ReadIdent(); return v;
    case TValueType::vaFalse:
    case TValueType::vaTrue:
    case TValueType::vaNil:
    case TValueType::vaNull: reader.ReadValue(); return v;
    case TValueType::vaBinary: v.Text = reader.ReadBinary(); return v;
    case TValueType::vaSet: v.Set = reader.ReadSet(); return v;
  }
  // Reached for any tag outside the kinds above.
  throw ECatalogueFormatError("Invalid property value");
}

void WriteComponentData(TTaggedWriter& writer, const TStoredComponent& c, int depth) {
  if (depth >= kMaxValueNesting) throw ECatalogueFormatError("Stream write error: components nested too deeply");
  if (c.Flags != 0) {
    // The high nibble marks a prefix and the low nibble holds the flags, e.g. Flags 2 with
    // ChildPos 5 writes byte 0xF2, then the integer 5.
    uint8_t prefix = static_cast<uint8_t>(0xF0 | (c.Flags & 0x0F));
    writer.WriteBytes(&prefix, 1);
    // ChildPos is written only with flag bit 2 set; otherwise it is not stored at all.
    if (c.Flags & kFlagChildPos) writer.WriteInteger(c.ChildPos);
  }
  // An empty class name would read back as the end of its parent's children,
  // one of 240 bytes or more (its length byte) as a flags prefix.
  if (c.ClassName.empty()) throw ECatalogueFormatError("Stream write error: component without a class name");
  if (c.ClassName.size() >= 0xF0) throw ECatalogueFormatError("Stream write error: class name too long");
  writer.WriteStr(c.ClassName);
  writer.WriteStr(c.Name);
  for (const auto& p : c.Properties) {
    writer.WriteStr(p.Name);
    WriteStoredValue(writer, p.Value);
  }
  // The first list end closes the properties; the children follow and are closed by the second one
  // at 420.
  writer.WriteListEnd();
  for (const auto& child : c.Children) WriteComponentData(writer, child, depth + 1);
  writer.WriteListEnd();
}

TStoredComponent ReadComponentData(TTaggedReader& reader, int depth) {
  if (depth >= kMaxValueNesting) throw ECatalogueFormatError("Stream read error: components nested too deeply");
  TStoredComponent c;
  // A prefix byte $F0..$FF carries the filer flags; a class name is never that long.
  uint8_t first = static_cast<uint8_t>(reader.NextValue());
  if ((first & 0xF0) == 0xF0) {
    // The prefix byte is consumed only after it has been recognised as one; otherwise it stays as
    // the class name's first byte.
    reader.ReadValue();
    c.Flags = first & 0x0F;
    // Without flag bit 2, ChildPos keeps its default of 0.
    if (c.Flags & kFlagChildPos) c.ChildPos = reader.ReadInteger();
  }
  c.ClassName = reader.ReadStr();
  // Only behind a flags prefix can a class name be empty or 240 bytes long or
  // more; written again, the one would end the parent's children and the
  // other's length read as a prefix.
  if (c.ClassName.empty() || c.ClassName.size() >= 0xF0) throw ECatalogueFormatError("Invalid stream format");
  c.Name = reader.ReadStr();
  while (!reader.EndOfList()) {
    TStoredProperty p;
    p.Name = reader.ReadStr();
    // A property must have a name; an empty one fails the whole read.
    if (p.Name.empty()) throw ECatalogueFormatError("Invalid property value");
    // Value depth and component depth are counted apart, so a deep component can still hold nested
    // lists.
    p.Value = ReadValueAt(reader, 0);
    c.Properties.push_back(std::move(p));
  }
  reader.ReadListEnd();
  while (!reader.EndOfList()) c.Children.push_back(ReadComponentData(reader, depth + 1));
  reader.ReadListEnd();
  return c;
}

}  // namespace

// Picks the smallest width holding the value, e.g. 100 gives vaInt8, 200 and -129 give vaInt16,
// 100000 gives vaInt32 and 3000000000 gives vaInt64.
TStoredValue TStoredValue::OfInteger(int64_t v) {
  TStoredValue r;
  r.Integer = v;
  if (v >= -128 && v <= 127) r.Type = TValueType::vaInt8;
  else if (v >= -32768 && v <= 32767) r.Type = TValueType::vaInt16;
  else if (v >= INT32_MIN && v <= INT32_MAX) r.Type = TValueType::vaInt32;
  else r.Type = TValueType::vaInt64;
  return r;
}

TStoredValue TStoredValue::OfFloat(long double v) {
  TStoredValue r;
  r.Type = TValueType::vaExtended;
  r.Float = v;
  return r;
}

TStoredValue TStoredValue::OfString(std::string v) {
  TStoredValue r;
  // The cut is at 255 bytes: 255 bytes give vaString and 256 give vaLString.
  r.Type = v.size() <= 255 ? TValueType::vaString : TValueType::vaLString;
  r.Text = std::move(v);
  return r;
}

TStoredValue TStoredValue::OfIdent(std::string v) {
  TStoredValue r;
  r.Type = TValueType::vaIdent;
  r.Text = std::move(v);
  return r;
}

TStoredValue TStoredValue::OfBoolean(bool v) {
  TStoredValue r;
  // A boolean is its tag alone; Integer stays 0.
  r.Type = v ? TValueType::vaTrue : TValueType::vaFalse;
  return r;
}

TStoredValue TStoredValue::OfSet(std::vector<std::string> v) {
  TStoredValue r;
  r.Type = TValueType::vaSet;
  r.Set = std::move(v);
  return r;
}

TStoredValue TStoredValue::OfBinary(std::string v) {
  TStoredValue r;
  r.Type = TValueType::vaBinary;
  r.Text = std::move(v);
  return r;
}

TStoredValue TStoredValue::OfList(std::vector<TStoredValue> v) {
  TStoredValue r;
  r.Type = TValueType::vaList;
  r.Items = std::move(v);
  return r;
}

bool TStoredValue::IsInteger() const {
  return Type == TValueType::vaInt8 || Type == TValueType::vaInt16 || Type == TValueType::vaInt32 ||
         Type == TValueType::vaInt64;
}

bool TStoredValue::operator==(const TStoredValue& o) const {
  // Integers compare by value across widths, so an 8-bit 5 equals a 32-bit 5; an integer never
  // equals a non-integer.
  if (IsInteger() || o.IsInteger()) return IsInteger() && o.IsInteger() && Integer == o.Integer;
  // vaString and vaLString compare by text, but neither equals a vaIdent with the same text.
  if (IsString() || o.IsString()) return IsString() && o.IsString() && Text == o.Text;
  // Everything else compares all fields, including Type, so vaNil differs from vaNull and floats
  // must match exactly.
  return Type == o.Type && Float == o.Float && Text == o.Text && Set == o.Set && Items == o.Items;
}

// The first match in stored order wins when names differ only in case.
const TStoredValue* TStoredComponent::Find(std::string_view name) const {
  for (const auto& p : Properties)
    if (SameName(p.Name, name)) return &p.Value;
  return nullptr;
}

// Replaces the first case-insensitive match and keeps that property's stored spelling and
// position; a new name is appended at the end.
void TStoredComponent::Set(std::string name, TStoredValue value) {
  for (auto& p : Properties)
    if (SameName(p.Name, name)) {
      p.Value = std::move(value);
      return;
    }
  Properties.push_back({std::move(name), std::move(value)});
}

void WriteStoredValue(TTaggedWriter& writer, const TStoredValue& v) {
  switch (v.Type) {
    case TValueType::vaList:
      writer.WriteListBegin();
      for (const auto& item : v.Items) {
        // A Null item would read back as the end of the list.
        if (item.Type == TValueType::vaNull) throw ECatalogueFormatError("Stream write error: Null inside a list");
        WriteStoredValue(writer, item);
      }
      writer.WriteListEnd();
      return;
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
    // Every width goes through WriteInteger, whatever width tag the value carries.
    case TValueType::vaInt64: writer.WriteInteger(v.Integer); return;
    case TValueType::vaExtended: writer.WriteFloat(v.Float); return;
    case TValueType::vaString:
    case TValueType::vaLString: writer.WriteString(v.Text); return;
    case TValueType::vaIdent: writer.WriteIdent(v.Text); return;
    case TValueType::vaFalse:
    case TValueType::vaTrue:
    case TValueType::vaNil:
    // These kinds are written as their type tag alone.
    case TValueType::vaNull: writer.WriteValue(v.Type); return;
    case TValueType::vaBinary: writer.WriteBinary(v.Text); return;
    case TValueType::vaSet: writer.WriteSet(v.Set); return;
  }
  // Reached for a Type outside the kinds above.
  throw ECatalogueFormatError("Stream write error: unknown value kind");
}

// The public read starts value nesting at 0.
TStoredValue ReadStoredValue(TTaggedReader& reader) { return ReadValueAt(reader, 0); }

void WriteComponent(TTaggedWriter& writer, const TStoredComponent& component) {
  writer.WriteSignature();
  WriteComponentData(writer, component, 0);
}

TStoredComponent ReadComponent(TTaggedReader& reader) {
  // The signature is checked before the top component is read.
  reader.ReadSignature();
  return ReadComponentData(reader, 0);
}
