// The catalogue's tagged value streams and stored components from arbitrary
// bytes: reading either succeeds or raises the format error. Whatever was
// read writes out, and what it writes reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/formats/ComponentStream.h"
#include "catalogue/formats/TaggedStream.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string WriteValues(const std::vector<TStoredValue>& values) {
  std::string out;
  TTaggedWriter w(out);
  for (const TStoredValue& v : values) WriteStoredValue(w, v);
  return out;
}

std::vector<TStoredValue> ReadValues(std::string_view bytes) {
  TTaggedReader r(bytes);
  std::vector<TStoredValue> values;
  while (!r.AtEnd()) values.push_back(ReadStoredValue(r));
  return values;
}

std::string WriteOne(const TStoredComponent& c) {
  std::string out;
  TTaggedWriter w(out);
  WriteComponent(w, c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    TStoredComponent c;
    try {
      TTaggedReader r(bytes);
      c = ReadComponent(r);
    } catch (const ECatalogueFormatError&) {
      return 0;
    }
    const std::string once = WriteOne(c);
    TTaggedReader again(once);
    Check(WriteOne(ReadComponent(again)) == once);
    return 0;
  }
  // The typed reads the program makes, one after another, as far as they go.
  {
    TTaggedReader r(bytes);
    try {
      for (int i = 0; !r.AtEnd() && i < 4096; ++i) {
        switch ((i + data[0] / 2) % 5) {
          case 0: (void)r.ReadInteger(); break;
          case 1: (void)r.ReadString(); break;
          case 2: (void)r.ReadBoolean(); break;
          case 3: r.SkipValue(); break;
          default: (void)r.ReadInt64(); break;
        }
        Check(r.Position() <= bytes.size());
      }
    } catch (const ECatalogueFormatError&) {
    }
  }
  std::vector<TStoredValue> values;
  try {
    values = ReadValues(bytes);
  } catch (const ECatalogueFormatError&) {
    return 0;
  }
  // Compared as bytes: a stored float may be a NaN, which equals nothing.
  const std::string once = WriteValues(values);
  Check(WriteValues(ReadValues(once)) == once);
  return 0;
}
