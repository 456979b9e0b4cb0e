/*
 * Wraps a tree of expression nodes with the settings and services it is evaluated under, and
 * forwards binding, evaluation and aggregation calls to the root node. Each expression copies the
 * process-wide services pointer when it is constructed, so SetQuandraExprServices must run before
 * expressions are created for them to see it. Binding to a cursor or operator prepares the tree;
 * record buffers are then swapped and the tree evaluated. Most methods treat a missing root as an
 * empty expression, while EvaluateBoolean and GetFieldReference raise.
 */
#include "engine/sql/expressions/QuandraExpressions.h"

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

namespace {
// Existing expressions hold their own copy, so changing this later only affects expressions built
// afterwards.
TQuandraExprServices* gServices = nullptr;
}  // namespace

void SetQuandraExprServices(TQuandraExprServices* services) { gServices = services; }
TQuandraExprServices* QuandraExprServices() { return gServices; }

TQuandraExpression::TQuandraExpression() : Services(QuandraExprServices()) {}

TQuandraExpression::TQuandraExpression(std::unique_ptr<TQuandraExprNode> root)
    : Root(std::move(root)), Services(QuandraExprServices()) {}

// The spare key and the kept condition's key buffer are owned by this expression and released
// through the memory manager only when set.
TQuandraExpression::~TQuandraExpression() {
  if (spareKey_) MemoryManager().FreeAndNillMem(spareKey_);
  if (keptKey_.Condition.KeyBuffer) MemoryManager().FreeAndNillMem(keptKey_.Condition.KeyBuffer);
}

void TQuandraExpression::Clear() { Root.reset(); }

std::unique_ptr<TQuandraExpression> TQuandraExpression::CloneParsed(const TSQLCommand& command) const {
  // A partially comparing or cursor-bound expression is not cloned; the copy never carries a
  // cursor binding.
  if (PartialCompare || Cursor) return nullptr;
  auto copy = std::make_unique<TQuandraExpression>();
  // An empty root gives an empty copy; only a failed clone of an existing root returns null.
  if (Root && !(copy->Root = Root->CloneParsed(command))) return nullptr;
  copy->Lexer = Lexer;
  CopySettingsTo(*copy);
  return copy;
}

namespace {

// Depth-first walk that copies each parameter constant's value from the command token at its
// ParamToken index. Returns the number of constants updated, or -1 at the first index that is out
// of range, names a non-parameter token, or has no value; constants updated before that failure
// keep their new values. Example: parameter constants at tokens 3 and 7, both valid, return 2.
int32_t RefreshParameterNodes(TQuandraExprNode& node, const TSQLCommand& command) {
  int32_t count = 0;
  if (TQuandraExprNodeConst* constant = node.AsConst(); constant && constant->ParamToken >= 0) {
    const size_t at = static_cast<size_t>(constant->ParamToken);
    if (at >= command.size() || command[at].Kind != tktParameter || !command[at].Value) return -1;
    constant->Value.Assign(*command[at].Value, true);
    count = 1;
  }
  for (auto& child : node.Children) {
    const int32_t n = RefreshParameterNodes(*child, command);
    if (n < 0) return -1;
    count += n;
  }
  return count;
}

}  // namespace

int32_t TQuandraExpression::RefreshParameters(const TSQLCommand& command) {
  if (!Root) return 0;
  const int32_t count = RefreshParameterNodes(*Root, command);
  // The tree is re-prepared only when some value changed; a count of 0 or -1 skips Prepare.
  if (count > 0) Root->Prepare();
  return count;
}

void TQuandraExpression::CopySettingsTo(TQuandraExpression& to) const {
  to.CaseInsensitive = CaseInsensitive;
  to.PartialCompare = PartialCompare;
  to.RawNullCompare = RawNullCompare;
  to.InMemory = InMemory;
  to.DatabaseName = DatabaseName;
  to.SessionName = SessionName;
  to.Params = Params;
  to.Services = Services;
}

TQuandraExprNodeContext TQuandraExpression::NodeContext() const {
  TQuandraExprNodeContext context;
  context.Query.DatabaseName = DatabaseName;
  context.Query.SessionName = SessionName;
  context.Query.InMemory = InMemory;
  context.Query.Params = Params;
  context.Services = Services;
  return context;
}

TQuandraVariant* TQuandraExpression::Evaluate(bool allowNull) {
  if (!Root) return nullptr;
  TQuandraVariant& value = Root->GetValue();
  // The null is overwritten in the root's own value, so later reads of that node also see false.
  if (value.IsNull() && !allowNull) {
    value.Clear(TQuandraDataType::Boolean);
    value.SetAsBoolean(false);
  }
  return &value;
}

bool TQuandraExpression::EvaluateBoolean() {
  if (!Root) QuandraRaise(QuandraErr::ExprEvaluateNoRoot, QuandraMsg::SValueIsNull);
  return Evaluate(false)->GetAsBoolean();
}

// Only the root's type counts, so a field nested inside a larger expression gives false here.
bool TQuandraExpression::IsFieldReference() const {
  return dynamic_cast<const TQuandraExprNodeField*>(Root.get()) != nullptr;
}

bool TQuandraExpression::IsConstant() const {
  return dynamic_cast<const TQuandraExprNodeConst*>(Root.get()) != nullptr;
}

void TQuandraExpression::GetFieldReference(std::string& qualifier, std::string& fieldName) const {
  auto* field = dynamic_cast<const TQuandraExprNodeField*>(Root.get());
  if (!field) QuandraRaise(QuandraErr::ExprNodeNotField, QuandraMsg::SNodeIsNotField);
  qualifier = field->Qualifier();
  fieldName = field->FieldName();
}

bool TQuandraExpression::HasAggregate() { return Root && Root->HasAggregate(); }
bool TQuandraExpression::IsCountAll() { return Root && Root->IsCountAll(); }

void TQuandraExpression::StartAggregation() {
  if (Root) Root->StartAggregation();
}

void TQuandraExpression::Accumulate() {
  if (Root) Root->Accumulate();
}

// An empty expression reports an Unknown type and zero sizes.
TQuandraFieldType TQuandraExpression::GetDataType() {
  return Root ? Root->GetDataType() : TQuandraFieldType::Unknown;
}

int32_t TQuandraExpression::GetDataSize() { return Root ? Root->GetDataSize() : 0; }
int32_t TQuandraExpression::GetSecondarySize() { return Root ? Root->GetSecondarySize() : 0; }

void TQuandraExpression::BindToOperator(TQuandraExprOperator* op) {
  if (!Root) return;
  Root->BindToOperator(op);
  Root->Prepare();
}

void TQuandraExpression::BindToCursor(TQuandraExprCursor* cursor) {
  if (!Root) return;
  Root->BindToCursor(cursor);
  // Recording the cursor lets EvaluateRecord restore its buffer; BindToOperator records none.
  Cursor = cursor;
  Root->Prepare();
}

void TQuandraExpression::SetRecordBuffer(const void* buffer) {
  if (!Root) return;
  // Only the buffer changes; what Prepare settles depends on the binding,
  // which BindToCursor and BindToOperator prepare.
  Root->SetRecordBuffer(buffer);
}

bool TQuandraExpression::EvaluateRecord(const void* buffer) {
  // With no root every record passes.
  if (!Root) return true;
  SetRecordBuffer(buffer);
  // The fields go back to the cursor's own buffer whatever the evaluation does.
  struct Rebind {
    TQuandraExpression& e;
    ~Rebind() {
      try {
        // Unbound expressions get a null buffer; exceptions are swallowed so that a throw from the
        // destructor cannot escape while an evaluation exception may already be propagating.
        e.SetRecordBuffer(e.Cursor ? e.Cursor->RecordBuffer() : nullptr);
      } catch (...) {
      }
    }
  } rebind{*this};
  return EvaluateBoolean();
}

void TQuandraExpression::ResolveSelectListAliases(const std::vector<TQuandraExprSelectItem>& selectList) {
  if (Root) Root->ResolveSelectListAliases(selectList);
}

// Visits every node with an explicit stack and raises on the first field that op matches to more
// than one column, naming it as qualifier.field or just the field name when unqualified. op must
// be non-null whenever the tree holds a field.
void TQuandraExpression::CheckUnambiguous(TQuandraExprOperator* op) const {
  std::vector<TQuandraExprNode*> pending;
  if (Root) pending.push_back(Root.get());
  while (!pending.empty()) {
    TQuandraExprNode* node = pending.back();
    pending.pop_back();
    if (TQuandraExprNodeField* field = node->AsField()) {
      if (op->FindColumns(field->FieldName(), field->Qualifier(), false, nullptr) > 1)
        QuandraRaiseFmt(
            QuandraErr::ExprAmbiguousColumn, QuandraMsg::SAmbiguousFieldReference,
            {field->Qualifier().empty() ? field->FieldName() : field->Qualifier() + "." + field->FieldName()});
    }
    for (int32_t i = 0; i < node->ChildCount(); ++i) pending.push_back(node->Child(i));
  }
}
