// Loading schema definitions from arbitrary bytes: damage must end in the
// engine's error. Whatever loads must save, and what it saves must load back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/common/QuandraException.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"
#include "engine/common/QuandraStreams.h"

namespace {

// Byte 0 picks the loader: field, index and constraint collections, or one
// sequence definition.
std::unique_ptr<TQuandraMetaObjectDefs> MakeCollection(uint8_t which) {
  switch (which % 4) {
    case 0: return std::make_unique<TQuandraFieldDefs>();
    case 1: return std::make_unique<TQuandraIndexDefs>();
    case 2: return std::make_unique<TQuandraConstraintDefs>();
    default: return nullptr;
  }
}

std::string Save(const std::function<void(classlib::TStream&)>& save) {
  TQuandraMemoryStream out;
  save(out);
  return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

void Load(const std::function<void(classlib::TStream&)>& load, const void* data, size_t size) {
  TQuandraMemoryStream in;
  in.Write(data, static_cast<int32_t>(size));
  in.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
  load(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  auto first = MakeCollection(data[0]);
  TQuandraSequenceDef sequence;
  std::function<void(classlib::TStream&)> load, save;
  if (first) {
    load = [&](classlib::TStream& s) { first->LoadFromStream(s); };
    save = [&](classlib::TStream& s) { first->SaveToStream(s); };
  } else {
    load = [&](classlib::TStream& s) { sequence.LoadFromStream(s); };
    save = [&](classlib::TStream& s) { sequence.SaveToStream(s); };
  }
  try {
    Load(load, data + 1, size - 1);
  } catch (const EQuandraException&) {
    return 0;
  }
  if (auto* fields = dynamic_cast<TQuandraFieldDefs*>(first.get())) {
    try {
      fields->CalculateLayout();
    } catch (const EQuandraException&) {
    }
  }
  // A loaded definition is always writable, and its form is stable.
  const std::string once = Save(save);
  Load(load, once.data(), once.size());
  if (Save(save) != once) __builtin_trap();
  return 0;
}
