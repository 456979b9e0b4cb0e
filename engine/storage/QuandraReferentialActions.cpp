#include "engine/storage/QuandraReferentialActions.h"

#include <deque>
#include <map>
#include <set>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

namespace {

std::string Upper(const std::string& s) { return QuandraNameKey(s); }

struct RowKey {
  std::string table;  // upper-cased
  RecordID id;
  friend bool operator<(const RowKey& a, const RowKey& b) {
    if (a.table != b.table) return a.table < b.table;
    return a.id < b.id;
  }
};

struct RowState {
  std::string table;  // as the tables interface names it
  TQuandraRowImage old;
  TQuandraRowImage cur;
  bool origin = false;
  bool updated = false;
  bool skipForeignKeys = false;
  bool keyQueued = false;
  std::optional<TQuandraKeyImage> processedKey;  // the new key whose actions already ran
  int changes = 0;
};

// Paths of a cascade may meet at one row and hand it new values more than
// once; a row changed this often means actions that never settle.
constexpr int kMaxChangesPerRow = 100;

// A referencing row that must not keep a key its parent table gives up.
// Under a restricting key (no action given) the row it references may not
// change its key at all: another row taking the old key would silently
// become the parent.
struct Watch {
  RowKey row;
  TQuandraForeignKeyLink link;
  std::string parentTable;
  bool byUpdate;
  bool restricting;
};

struct Event {
  RowKey row;
  bool isDelete;
};

class Planner {
 public:
  Planner(TQuandraReferentialTables& tables) : tables_(tables) {}

  TQuandraCascadePlan Run(const std::string& table, bool update, const std::vector<TQuandraCascadeOrigin>& origins);

 private:
  RowState& Touch(const RowKey& key, const std::string& table);
  void MarkDeleted(const RowKey& key, const std::string& table);
  void Process(const Event& ev);
  void Apply(const RowKey& y, const TQuandraForeignKeyLink& link, TQuandraFKAction action,
             const std::string& parentTable, const TQuandraRowImage& parentRow, bool byUpdate);
  void CheckGivenUpKeys();

  TQuandraReferentialTables& tables_;
  std::map<RowKey, RowState> rows_;
  std::set<RowKey> deleted_;
  std::vector<RowKey> deleteOrder_, updateOrder_;
  std::map<std::pair<RowKey, std::string>, TQuandraKeyImage> applied_;
  std::vector<Watch> watches_;
  std::deque<Event> queue_;
};

RowState& Planner::Touch(const RowKey& key, const std::string& table) {
  auto it = rows_.find(key);
  if (it != rows_.end()) return it->second;
  RowState& st = rows_[key];
  st.table = table;
  st.old = tables_.ReadRow(table, key.id);
  st.cur = st.old;
  return st;
}

void Planner::MarkDeleted(const RowKey& key, const std::string& table) {
  Touch(key, table);
  deleted_.insert(key);
  deleteOrder_.push_back(key);
  queue_.push_back({key, true});
}

void Planner::Apply(const RowKey& y, const TQuandraForeignKeyLink& link, TQuandraFKAction action,
                    const std::string& parentTable, const TQuandraRowImage& parentRow, bool byUpdate) {
  RowState& st = Touch(y, link.ReferencingTable);
  TQuandraRowImage changed = st.cur;
  tables_.ApplyAction(link, action, changed, parentTable, parentRow);
  const TQuandraKeyImage result = tables_.ReferencingKey(link, changed);
  watches_.push_back({y, link, parentTable, byUpdate, false});

  // The same action again (another path to the same parent) changes nothing
  // unless the parent's key changed once more in between.
  const auto appliedKey = std::make_pair(y, Upper(link.ForeignKeyName));
  if (auto it = applied_.find(appliedKey); it != applied_.end() && it->second == result) return;
  applied_[appliedKey] = result;
  if (++st.changes > kMaxChangesPerRow)
    QuandraRaiseFmt(QuandraErr::RefActionsDoNotSettle, QuandraMsg::SFKActionsDoNotSettle,
                    {parentTable, link.ForeignKeyName, link.ReferencingTable});

  const TQuandraKeyImage keyBefore = tables_.PrimaryKey(st.table, st.cur);
  st.cur = std::move(changed);
  if (action == TQuandraFKAction::Cascade) st.skipForeignKeys = true;
  if (!st.updated && !st.origin) {
    st.updated = true;
    updateOrder_.push_back(y);
  }
  if (!st.keyQueued && tables_.PrimaryKey(st.table, st.cur) != keyBefore) {
    st.keyQueued = true;
    queue_.push_back({y, false});
  }
}

void Planner::Process(const Event& ev) {
  RowState& st = rows_.at(ev.row);
  TQuandraKeyImage parentKey = tables_.PrimaryKey(st.table, st.old);
  if (!ev.isDelete) {
    st.keyQueued = false;
    if (deleted_.count(ev.row)) return;
    // No update action runs while the key stays what its referencing rows
    // last followed (at first the stored key).
    const TQuandraKeyImage newKey = tables_.PrimaryKey(st.table, st.cur);
    if (newKey == (st.processedKey ? *st.processedKey : parentKey)) return;
    st.processedKey = newKey;
  }
  if (!parentKey) return;  // NULL references nothing

  // Copies: the loop below may change the parent row itself (a self-reference).
  const std::string parentTable = st.table;
  const TQuandraRowImage parentRow = st.cur;
  for (const TQuandraForeignKeyLink& link : tables_.LinksTo(parentTable)) {
    const uint8_t code = ev.isDelete ? link.OnDelete : link.OnUpdate;
    if (code == static_cast<uint8_t>(TQuandraFKAction::NoAction)) continue;
    const std::vector<RecordID> ids = tables_.FindReferencingRows(parentTable, link, *parentKey);
    if (ids.empty()) continue;
    if (code > static_cast<uint8_t>(TQuandraFKAction::NoAction))
      QuandraRaiseFmt(QuandraErr::RefPlanInvalidAction, QuandraMsg::SInvalidFKAction,
                      {int(code), parentTable, link.ForeignKeyName, link.ReferencingTable});
    const auto action = static_cast<TQuandraFKAction>(code);
    for (const RecordID& id : ids) {
      const RowKey y{Upper(link.ReferencingTable), id};
      if (deleted_.count(y)) continue;
      // A row this operation moved away from the key, other than by following
      // this parent, no longer references it.
      if (auto it = rows_.find(y); it != rows_.end() && !applied_.count({y, Upper(link.ForeignKeyName)}) &&
                                   tables_.ReferencingKey(link, it->second.cur) != parentKey)
        continue;
      if (action == TQuandraFKAction::None) {
        watches_.push_back({y, link, parentTable, !ev.isDelete, true});
      } else if (action == TQuandraFKAction::Cascade && ev.isDelete) {
        MarkDeleted(y, link.ReferencingTable);
      } else {
        Apply(y, link, action, parentTable, parentRow, !ev.isDelete);
      }
    }
  }
}

void Planner::CheckGivenUpKeys() {
  // Keys the operation takes away from each table, less those it hands out again.
  std::map<std::string, std::set<std::string>> givenUp, taken;
  for (const auto& [key, st] : rows_) {
    const TQuandraKeyImage before = tables_.PrimaryKey(st.table, st.old);
    if (deleted_.count(key)) {
      if (before) givenUp[key.table].insert(*before);
      continue;
    }
    const TQuandraKeyImage after = tables_.PrimaryKey(st.table, st.cur);
    if (before == after) continue;
    if (before) givenUp[key.table].insert(*before);
    if (after) taken[key.table].insert(*after);
  }
  for (const Watch& w : watches_) {
    if (deleted_.count(w.row)) continue;
    auto it = rows_.find(w.row);
    const TQuandraKeyImage key = tables_.ReferencingKey(
        w.link, it != rows_.end() ? it->second.cur : tables_.ReadRow(w.link.ReferencingTable, w.row.id));
    if (!key) continue;
    const std::string parent = Upper(w.parentTable);
    if (givenUp[parent].count(*key) && (w.restricting || !taken[parent].count(*key)))
      QuandraRaiseFmt(w.byUpdate ? QuandraErr::RefPlanUpdateReferenced : QuandraErr::RefPlanDeleteReferenced,
                      w.byUpdate ? QuandraMsg::SCannotUpdateReferenced : QuandraMsg::SCannotDeleteReferenced,
                      {w.parentTable, w.link.ForeignKeyName, w.link.ReferencingTable});
  }
}

TQuandraCascadePlan Planner::Run(const std::string& table, bool update,
                                 const std::vector<TQuandraCascadeOrigin>& origins) {
  for (const TQuandraCascadeOrigin& o : origins) {
    const RowKey key{Upper(table), o.ID};
    if (rows_.count(key)) continue;
    RowState& st = rows_[key];
    st.table = table;
    st.origin = true;
    // An origin given without its row is read here: keys come from rows.
    st.old = o.OldRow.empty() ? tables_.ReadRow(table, o.ID) : o.OldRow;
    st.cur = update && !o.NewRow.empty() ? o.NewRow : st.old;
    if (update) {
      st.keyQueued = true;
      queue_.push_back({key, false});
    } else {
      deleted_.insert(key);
      queue_.push_back({key, true});
    }
  }
  while (!queue_.empty()) {
    const Event ev = queue_.front();
    queue_.pop_front();
    Process(ev);
  }
  CheckGivenUpKeys();

  TQuandraCascadePlan plan;
  for (const RowKey& key : deleteOrder_) plan.Deletes.push_back({rows_.at(key).table, key.id});
  for (const RowKey& key : updateOrder_) {
    if (deleted_.count(key)) continue;
    const RowState& st = rows_.at(key);
    plan.Updates.push_back({st.table, key.id, st.old, st.cur, st.skipForeignKeys});
  }
  if (update)
    for (const TQuandraCascadeOrigin& o : origins) plan.OriginRows.push_back(rows_.at(RowKey{Upper(table), o.ID}).cur);
  return plan;
}

}  // namespace

TQuandraCascadePlan PlanReferentialActions(TQuandraReferentialTables& tables, const std::string& table, bool update,
                                           const std::vector<TQuandraCascadeOrigin>& origins) {
  return Planner(tables).Run(table, update, origins);
}
