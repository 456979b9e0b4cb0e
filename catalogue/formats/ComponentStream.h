// Stored components: "TPF0", then per component its class name and name as
// short strings, its properties (name, tagged value) up to a list end, and its
// child components up to a second list end. The export file keeps a tree view
// this way and the report format files keep font and colour dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/formats/TaggedStream.h"

// One property value of any kind the filer writes.
struct TStoredValue {
  TValueType Type = TValueType::vaNull;
  int64_t Integer = 0;             // vaInt8 .. vaInt64
  long double Float = 0;           // vaExtended
  std::string Text;                // vaString, vaLString, vaIdent, vaBinary
  std::vector<std::string> Set;    // vaSet
  std::vector<TStoredValue> Items; // vaList

  static TStoredValue OfInteger(int64_t v);
  static TStoredValue OfFloat(long double v);
  static TStoredValue OfString(std::string v);
  static TStoredValue OfIdent(std::string v);
  static TStoredValue OfBoolean(bool v);
  static TStoredValue OfSet(std::vector<std::string> v);
  static TStoredValue OfBinary(std::string v);
  static TStoredValue OfList(std::vector<TStoredValue> v);

  bool IsInteger() const;
  bool IsString() const { return Type == TValueType::vaString || Type == TValueType::vaLString; }
  bool operator==(const TStoredValue& other) const;
};

struct TStoredProperty {
  std::string Name;  // sub-object properties are dotted: "Font.Name"
  TStoredValue Value;
};

struct TStoredComponent {
  // Filer flags (1 inherited, 2 child position, 4 inline); written as a
  // prefix byte only when not 0.
  uint8_t Flags = 0;
  int32_t ChildPos = 0;
  std::string ClassName;
  std::string Name;
  std::vector<TStoredProperty> Properties;
  std::vector<TStoredComponent> Children;

  // The property of that name (case-insensitive, as the filer matches them), or null.
  const TStoredValue* Find(std::string_view name) const;
  void Set(std::string name, TStoredValue value);
};

// Writes "TPF0" and the component with its children.
void WriteComponent(TTaggedWriter& writer, const TStoredComponent& component);
// Reads what WriteComponent wrote; raises ECatalogueFormatError.
TStoredComponent ReadComponent(TTaggedReader& reader);

void WriteStoredValue(TTaggedWriter& writer, const TStoredValue& value);
TStoredValue ReadStoredValue(TTaggedReader& reader);
