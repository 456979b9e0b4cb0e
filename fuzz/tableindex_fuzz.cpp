// A loaded table walked through each of its indexes: every order is walked,
// keys of a row are looked up again, a range is applied, and rows are
// appended and deleted. Damage must end in the engine's error at load or
// at the operation, never in a crash, an overrun or a leak.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzTables.h"

namespace {

constexpr int kRowLimit = 64;

void Try(void (*op)(TQuandraTable&), TQuandraTable& t) {
  try {
    op(t);
  } catch (const classlib::Exception&) {
    try {
      t.Cancel();
    } catch (const classlib::Exception&) {
    }
  }
}

// The current row's values of the index fields, in index order.
std::vector<classlib::Variant> KeyValues(TQuandraTable& t, const std::string& fields) {
  std::vector<classlib::Variant> values;
  values.reserve(size_t(std::count(fields.begin(), fields.end(), ';')) + 1);
  size_t start = 0;
  while (start <= fields.size()) {
    size_t end = fields.find(';', start);
    if (end == std::string::npos) end = fields.size();
    if (classlib::TField* f = t.FindField(fields.substr(start, end - start))) values.push_back(f->Value());
    start = end + 1;
  }
  return values;
}

void Exercise(TQuandraTable& t) {
  fuzztables::Walk(t, kRowLimit);
  const int indexes = t.IndexDefs().Count();
  for (int i = 0; i < indexes && i < 4; ++i) {
    // Selecting an index refreshes the definitions: keep copies.
    const std::string name = t.IndexDefs()[i].Name();
    const std::string fields = t.IndexDefs()[i].Fields();
    try {
      t.SetIndexName(name);
      const int rows = fuzztables::Walk(t, kRowLimit);
      if (rows == 0) continue;
      t.Last();
      const std::vector<classlib::Variant> key = KeyValues(t, fields);
      t.FindKey(key);
      fuzztables::ReadRow(t);
      fuzztables::ReadBlobsBothWays(t);
      t.SetKeyFields(TQuandraKeyIndex::RangeStart, key);
      t.SetKeyFields(TQuandraKeyIndex::RangeEnd, key);
      t.ApplyRange();
      fuzztables::Walk(t, kRowLimit);
      t.CancelRange();
    } catch (const classlib::Exception&) {
    }
  }
  // A copy of the first row appended, then the row under the cursor deleted,
  // in the last index order selected.
  Try([](TQuandraTable& table) {
    table.First();
    if (table.Eof()) return;
    std::vector<classlib::Variant> values;
    values.reserve(size_t(table.FieldCount()));
    for (int f = 0; f < table.FieldCount(); ++f) values.push_back(table.Fields()[f].Value());
    table.Append();
    for (int f = 0; f < table.FieldCount(); ++f)
      if (!table.Fields()[f].ReadOnly()) table.Fields()[f].SetValue(values[size_t(f)]);
    table.Post();
  }, t);
  Try([](TQuandraTable& table) {
    table.First();
    if (!table.Eof()) table.Delete();
    table.Last();
    if (!table.Eof()) table.Delete();
  }, t);
  t.SetIndexName("");
  fuzztables::Walk(t, kRowLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  fuzztables::StartEngineOnce();
  TQuandraTable t;
  t.SetDatabaseName("MEMORY");
  t.SetTableName("FuzzIndexes");
  if (fuzztables::Load(t, data, size)) {
    try {
      t.Open();
      Exercise(t);
    } catch (const classlib::Exception&) {
    }
  }
  fuzztables::Drop(t);
  return 0;
}
