// Feeds arbitrary text to the expression parser as a condition, a value or
// a filter, then evaluates what parsed over one row: every outcome must be a
// tree or the engine's (or the class library's) error, never a crash, a hang
// or a leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/sql/expressions/QuandraExpressions.h"
#include "engine/sql/lexer/QuandraLexer.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// One row: a = 7, s = 'abc', d = NULL (a Date).
class Row : public TQuandraExprCursor {
 public:
  Row() {
    buffer_[0] = 0x04;  // d is NULL
    a_.SetAsInteger(7);
    s_.SetAsString("abc");
  }
  bool FindColumn(std::string_view name, TQuandraExprColumn& column) const override {
    static const struct {
      const char* name;
      TQuandraFieldType type;
      int32_t size;
    } kColumns[] = {{"A", TQuandraFieldType::Integer, 0},
                    {"S", TQuandraFieldType::Varchar, 10},
                    {"D", TQuandraFieldType::Date, 0}};
    for (int i = 0; i < 3; ++i)
      if (classlib::SameText(name, kColumns[i].name)) {
        column.Number = i;
        column.Name = kColumns[i].name;
        column.FieldType = kColumns[i].type;
        column.DataType = FieldTypeToDataType(kColumns[i].type);
        column.Size = kColumns[i].size;
        return true;
      }
    return false;
  }
  bool FindColumnByID(int32_t, TQuandraExprColumn&) const override { return false; }
  void* RecordBuffer() const override { return const_cast<uint8_t*>(buffer_); }
  void GetColumnValue(const void*, int32_t column, TQuandraVariant& value) override {
    if (column == 0) value.Assign(a_, true);
    if (column == 1) value.Assign(s_, true);
  }
  void* NewRecordBuffer() override { return MemoryManager().GetZeroedMem(8); }
  void SetColumnValue(void*, int32_t, const TQuandraVariant&) override {}

 private:
  uint8_t buffer_[8] = {};
  TQuandraVariant a_{TQuandraDataType::Integer};
  TQuandraVariant s_{TQuandraDataType::Varchar};
};

// Parameters named after their type: p... is an integer, t... a text.
class Params : public TQuandraSQLParamSource {
 public:
  std::shared_ptr<const TQuandraVariant> CopyParamValue(std::string_view name) const override {
    if (name.empty()) return nullptr;
    auto v = std::make_shared<TQuandraVariant>();
    if (name[0] == 'p' || name[0] == 'P')
      v->SetAsInteger(static_cast<int32_t>(name.size()));
    else if (name[0] == 't' || name[0] == 'T')
      v->SetAsString(name);
    else
      return nullptr;
    return v;
  }
};

void Exercise(TQuandraExpression& e) {
  if (e.IsEmpty()) return;
  e.GetDataType();
  e.GetDataSize();
  e.Evaluate(true);
  e.Evaluate(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Row row;
  static const Params params;
  const uint8_t mode = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  TQuandraExpression e;
  e.Params = &params;
  e.Services = nullptr;
  try {
    if (mode % 3 == 2) {
      e.ParseFilter(&row, text, mode & 4, mode & 8);
      Check(e.Lexer == nullptr);
    } else {
      TQuandraLexer lexer(text, &params);
      if (!lexer.NextCommand()) return 0;
      e.Cursor = (mode & 16) ? &row : nullptr;
      const int32_t before = lexer.GetTokenNo();
      if (mode % 3 == 0)
        e.ParseSearchCondition(lexer);
      else
        e.ParseValue(lexer);
      // A parse moves forward, and a condition always yields a tree.
      Check(lexer.GetTokenNo() >= before);
      if (mode % 3 == 0) Check(!e.IsEmpty());
      if (!e.Cursor && !e.IsEmpty()) e.BindToCursor(&row);
    }
    Exercise(e);
  } catch (const classlib::Exception&) {
    // EQuandraException and the class library's conversion and range errors.
  }
  return 0;
}
