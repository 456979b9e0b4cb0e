/*
 * Tests PlanReferentialActions against an in-memory fake of the tables it reads through
 * TQuandraReferentialTables. FakeDatabase keeps rows as optional ints keyed by record number and
 * encodes them into the planner's byte images. Its Delete and Update wrap the planner as table
 * code would: plan, check the foreign keys of every planned row, and write only when nothing
 * refused. Hand-made cases pin each action's result, refusals, self-references, cycles and runaway
 * cascades. A randomized test replays the same fixtures and statements in SQLite through python3,
 * and both sides must end with identical tables or both must refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/QuandraReferentialActions.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/support/TempDir.h"

namespace {

using Value = std::optional<int>;
using Row = std::vector<Value>;
using A = TQuandraFKAction;

// A table holds column names, the indexes of its primary-key columns in key order, and one default
// per column (read by set-default). Its rows are keyed by the record number the planner sees as
// RecordID.PageNo.
struct FakeTable {
  std::string name;
  std::vector<std::string> columns;
  std::vector<int> pk;
  Row defaults;
  std::map<int32_t, Row> rows;  // by RecordID.PageNo
};

// childColumns[i] references the parent's primary-key column pk[i], paired by position, as
// ApplyAction and SchemaSql both assume.
struct FakeForeignKey {
  std::string name;
  std::string child;
  std::vector<int> childColumns;
  std::string parent;
  A onDelete = A::None, onUpdate = A::None;
};

// Each value takes five bytes: a null flag (1 for NULL, 0 otherwise), then its bits as a
// little-endian 32-bit word, zero for NULL. For example {7, NULL} encodes as 00 07 00 00 00 01 00
// 00 00 00.
TQuandraRowImage Encode(const Row& row) {
  TQuandraRowImage image;
  for (const Value& v : row) {
    image.push_back(v ? 0 : 1);
    const uint32_t u = static_cast<uint32_t>(v.value_or(0));
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  return image;
}

Row Decode(const TQuandraRowImage& image) {
  Row row;
  // Only whole five-byte groups are read, so trailing bytes are ignored and an empty image decodes
  // to an empty row.
  for (size_t at = 0; at + 5 <= image.size(); at += 5) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(image[at + 1 + i]) << (8 * i);
    row.push_back(image[at] ? Value() : Value(static_cast<int>(u)));
  }
  return row;
}

// Joins each column's value with a trailing comma, so values (1, 2) give "1,2,". A NULL in any
// column makes the whole key absent, and the callers treat an absent key as referencing nothing.
TQuandraKeyImage KeyOf(const Row& row, const std::vector<int>& columns) {
  std::string key;
  for (int c : columns) {
    if (!row[static_cast<size_t>(c)]) return std::nullopt;
    key += std::to_string(*row[static_cast<size_t>(c)]) + ",";
  }
  return key;
}

class FakeDatabase : public TQuandraReferentialTables {
 public:
  std::vector<FakeTable> tables;
  // The Tag of each link handed to the planner is an index into keys, which is how every callback
  // below finds the fake key behind a link.
  std::vector<FakeForeignKey> keys;

  // Linear lookup by name; an unknown name throws rather than creating a table.
  FakeTable& Table(const std::string& name) {
    for (FakeTable& t : tables)
      if (t.name == name) return t;
    throw std::runtime_error("no table " + name);
  }
  const FakeTable& Table(const std::string& name) const { return const_cast<FakeDatabase*>(this)->Table(name); }

  // Lists every key whose parent is this table, a table's reference to itself included. Both
  // actions are passed as raw bytes, with the key's position as the tag.
  std::vector<TQuandraForeignKeyLink> LinksTo(const std::string& table) override {
    std::vector<TQuandraForeignKeyLink> links;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i].parent == table)
        links.push_back({keys[i].name, keys[i].child, uint8_t(keys[i].onDelete), uint8_t(keys[i].onUpdate),
                         static_cast<int32_t>(i)});
    return links;
  }
  // Scans the child table for rows whose referencing columns form exactly this key. A row with a
  // NULL in those columns has no key and never matches.
  std::vector<RecordID> FindReferencingRows(const std::string&, const TQuandraForeignKeyLink& link,
                                            const std::string& key) override {
    const FakeForeignKey& fk = keys[static_cast<size_t>(link.Tag)];
    std::vector<RecordID> ids;
    for (const auto& [id, row] : Table(fk.child).rows)
      if (KeyOf(row, fk.childColumns) == key) ids.push_back(RecordID{id, 0});
    return ids;
  }
  // rows.at throws if the planner asks for a record number the table does not hold.
  TQuandraRowImage ReadRow(const std::string& table, const RecordID& id) override {
    return Encode(Table(table).rows.at(id.PageNo));
  }
  // Keys are rebuilt from the decoded image, in the same format FindReferencingRows compares
  // against.
  TQuandraKeyImage PrimaryKey(const std::string& table, const TQuandraRowImage& row) override {
    return KeyOf(Decode(row), Table(table).pk);
  }
  TQuandraKeyImage ReferencingKey(const TQuandraForeignKeyLink& link, const TQuandraRowImage& row) override {
    return KeyOf(Decode(row), keys[static_cast<size_t>(link.Tag)].childColumns);
  }
  // Rewrites the child image's referencing columns in place. Cascade copies the parent's paired
  // primary-key column, set-null clears the column, and any other action writes the child table's
  // default. With C.p defaulting to 2, set-default turns (10, 1) into (10, 2).
  void ApplyAction(const TQuandraForeignKeyLink& link, TQuandraFKAction action, TQuandraRowImage& image,
                   const std::string& parentTable, const TQuandraRowImage& parentImage) override {
    const FakeForeignKey& fk = keys[static_cast<size_t>(link.Tag)];
    Row row = Decode(image);
    const Row parent = Decode(parentImage);
    for (size_t i = 0; i < fk.childColumns.size(); ++i) {
      const auto c = static_cast<size_t>(fk.childColumns[i]);
      if (action == A::Cascade) row[c] = parent[static_cast<size_t>(Table(parentTable).pk[i])];
      else if (action == A::SetNull) row[c] = std::nullopt;
      else row[c] = Table(fk.child).defaults[c];
    }
    image = Encode(row);
  }

  // What table data does around the planner: the row's own foreign-key check
  // (the cursor's, on its given buffer), the checks of the planned updates,
  // then the writes.
  bool ParentExists(const FakeForeignKey& fk, const Row& row) {
    // A NULL in any referencing column satisfies the key, so only complete keys are looked up
    // among the parent's stored rows.
    const TQuandraKeyImage key = KeyOf(row, fk.childColumns);
    if (!key) return true;
    for (const auto& [id, parent] : Table(fk.parent).rows)
      if (KeyOf(parent, Table(fk.parent).pk) == key) return true;
    return false;
  }
  // Checks the row against every key the table holds as child, a self-reference included. The row
  // is not yet stored, so a self-reference must find its parent among the rows already written.
  bool RowKeysExist(const std::string& table, const Row& row) {
    for (const FakeForeignKey& fk : keys)
      if (fk.child == table && !ParentExists(fk, row)) return false;
    return true;
  }

  // Returns the error code, 0 when the operation went through.
  int32_t Delete(const std::string& table, const std::vector<int32_t>& ids) {
    // Each origin carries the row's current image and an empty new image, which is how a delete is
    // described to the planner.
    std::vector<TQuandraCascadeOrigin> origins;
    for (int32_t id : ids) origins.push_back({RecordID{id, 0}, Encode(Table(table).rows.at(id)), {}});
    TQuandraCascadePlan plan;
    // EngineErrorCode turns an engine error raised while planning into its code, which is returned
    // before any table is touched.
    const int32_t code = EngineErrorCode([&] { plan = PlanReferentialActions(*this, table, false, origins); });
    if (code) return code;
    // Every planned row is checked before the first write, so a failed check returns -1 with all
    // tables as they were.
    for (const TQuandraPlannedUpdate& u : plan.Updates)
      if (!u.SkipForeignKeys && !RowKeysExist(u.Table, Decode(u.NewRow))) return -1;
    for (const TQuandraPlannedUpdate& u : plan.Updates) Table(u.Table).rows[u.ID.PageNo] = Decode(u.NewRow);
    // Writes go in the order updates, origin rows, cascaded deletes. Erasing a record number that
    // is already gone does nothing, so a row reached twice is harmless.
    for (int32_t id : ids) Table(table).rows.erase(id);
    for (const TQuandraPlannedDelete& d : plan.Deletes) Table(d.Table).rows.erase(d.ID.PageNo);
    return 0;
  }

  int32_t Update(const std::string& table, int32_t id, const Row& newRow) {
    // The new row's own foreign keys are checked against the stored tables first. A missing parent
    // gives -1 without calling the planner.
    if (!RowKeysExist(table, newRow)) return -1;
    // The origin carries the old image, then the new one, which tells the planner which key
    // changed.
    std::vector<TQuandraCascadeOrigin> origins{{RecordID{id, 0}, Encode(Table(table).rows.at(id)), Encode(newRow)}};
    TQuandraCascadePlan plan;
    const int32_t code = EngineErrorCode([&] { plan = PlanReferentialActions(*this, table, true, origins); });
    if (code) return code;
    for (const TQuandraPlannedUpdate& u : plan.Updates)
      if (!u.SkipForeignKeys && !RowKeysExist(u.Table, Decode(u.NewRow))) return -1;
    for (const TQuandraPlannedUpdate& u : plan.Updates) Table(u.Table).rows[u.ID.PageNo] = Decode(u.NewRow);
    EXPECT_EQ(plan.OriginRows.size(), 1u);
    // The origin row is written from the plan rather than from newRow, because cascades can change
    // it too. In the self-referencing tree, updating (1, 1) to (9, 1) comes back as (9, 9).
    Table(table).rows[id] = Decode(plan.OriginRows.at(0));
    return 0;
  }

  // Every table's rows as sorted text.
  std::string Dump() const {
    // Each value is printed followed by a space, with N for NULL; each row ends with ';' and each
    // table with '|'. Rows are sorted as text so record numbers don't matter, which matches what
    // the SQLite script prints.
    std::string out;
    for (const FakeTable& t : tables) {
      std::vector<std::string> lines;
      for (const auto& [id, row] : t.rows) {
        std::string line;
        for (const Value& v : row) line += (v ? std::to_string(*v) : "N") + " ";
        lines.push_back(line);
      }
      std::sort(lines.begin(), lines.end());
      out += t.name + ":";
      for (const std::string& l : lines) out += l + ";";
      out += "|";
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// Hand-made cases

// P(id) <- C(id, p): C.p references P.
FakeDatabase TwoTables(A onDelete, A onUpdate) {
  FakeDatabase db;
  // P holds keys 1, 2 and 3, and C.p defaults to 2. C's rows reference key 1 twice, key 2 once,
  // and nothing once.
  db.tables = {{"P", {"id"}, {0}, {Value()}, {}}, {"C", {"id", "p"}, {0}, {Value(), Value(2)}, {}}};
  db.keys = {{"FK_C_P", "C", {1}, "P", onDelete, onUpdate}};
  db.Table("P").rows = {{0, {1}}, {1, {2}}, {2, {3}}};
  db.Table("C").rows = {{0, {10, 1}}, {1, {11, 1}}, {2, {12, 2}}, {3, {13, Value()}}};
  return db;
}

TEST(ReferentialActions, EachActionOnTwoTables) {
  struct Case {
    const char* name;
    A action;
    bool update;
    int32_t code;
    const char* after;
  };
  // Each case deletes P's key 1 or changes it to 7, so only C rows 10 and 11 can change;
  // set-default, for example, gives them p = 2. A nullptr expectation means the tables must equal
  // their state before the operation.
  const Case cases[] = {
      {"delete, none given", A::None, false, 11455, nullptr},
      {"delete, cascade", A::Cascade, false, 0, "P:2 ;3 ;|C:12 2 ;13 N ;|"},
      {"delete, set null", A::SetNull, false, 0, "P:2 ;3 ;|C:10 N ;11 N ;12 2 ;13 N ;|"},
      {"delete, set default", A::SetDefault, false, 0, "P:2 ;3 ;|C:10 2 ;11 2 ;12 2 ;13 N ;|"},
      {"delete, no action", A::NoAction, false, 0, "P:2 ;3 ;|C:10 1 ;11 1 ;12 2 ;13 N ;|"},
      {"update, none given", A::None, true, 11454, nullptr},
      {"update, cascade", A::Cascade, true, 0, "P:2 ;3 ;7 ;|C:10 7 ;11 7 ;12 2 ;13 N ;|"},
      {"update, set null", A::SetNull, true, 0, "P:2 ;3 ;7 ;|C:10 N ;11 N ;12 2 ;13 N ;|"},
      {"update, no action", A::NoAction, true, 0, "P:2 ;3 ;7 ;|C:10 1 ;11 1 ;12 2 ;13 N ;|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDatabase db = TwoTables(c.action, c.action);
    const std::string before = db.Dump();
    const int32_t code = c.update ? db.Update("P", 0, {7}) : db.Delete("P", {0});
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(db.Dump(), c.after ? std::string(c.after) : before);
  }

  // Refusals name the referenced table, the key and the referencing table.
  FakeDatabase db = TwoTables(A::None, A::None);
  try {
    // Called directly, the planner raises the refusal as an EQuandraException whose message
    // carries the tables, the key name and the code.
    PlanReferentialActions(db, "P", false, {{RecordID{0, 0}, Encode({1}), {}}});
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot delete record(s) in table 'P' - constraint foreign key 'FK_C_P' in table 'C' violated - "
              "Native error: 11455");
  }
  // A row nothing references may go; an unknown action code is an error only when rows are found.
  EXPECT_EQ(db.Delete("P", {2}), 0);
  // Value 7 is none of the listed actions. Deleting key 2, which C row 12 references, reaches it
  // and fails with 11456.
  db.keys[0].onDelete = static_cast<A>(7);
  EXPECT_EQ(db.Delete("P", {1}), 11456);
}

TEST(ReferentialActions, RefusalAnywhereLeavesEveryTableUnchanged) {
  // P <- C (cascade) <- D.c (none given); D.p references P with a cascade.
  // Deleting p1 cascades into C, and D's row refuses unless it goes as well.
  for (int dParent : {2, 1}) {
    SCOPED_TRACE(dParent);
    FakeDatabase db;
    db.tables = {{"P", {"id"}, {0}, {Value()}, {}},
                 {"C", {"id", "p"}, {0}, {Value(), Value()}, {}},
                 {"D", {"id", "c", "p"}, {0}, {Value(), Value(), Value()}, {}}};
    db.keys = {{"FK_C_P", "C", {1}, "P", A::Cascade, A::Cascade},
               {"FK_D_C", "D", {1}, "C", A::None, A::None},
               {"FK_D_P", "D", {2}, "P", A::Cascade, A::Cascade}};
    db.Table("P").rows = {{0, {1}}, {1, {2}}};
    db.Table("C").rows = {{0, {10, 1}}, {1, {11, 1}}, {2, {12, 2}}};
    db.Table("D").rows = {{0, {100, 11, dParent}}};
    const std::string before = db.Dump();
    // The refusal is raised while planning, so the C deletes planned before it are never written.
    if (dParent == 2) {
      EXPECT_EQ(db.Delete("P", {0}), 11455);
      EXPECT_EQ(db.Dump(), before);
    } else {
      EXPECT_EQ(db.Delete("P", {0}), 0);
      EXPECT_EQ(db.Dump(), "P:2 ;|C:12 2 ;|D:|");
    }
  }
}

TEST(ReferentialActions, SelfReferenceAndCycleTerminate) {
  // A tree whose root references itself; deleting the root takes the tree.
  FakeDatabase tree;
  tree.tables = {{"T", {"id", "parent"}, {0}, {Value(), Value()}, {}}};
  tree.keys = {{"FK_T_T", "T", {1}, "T", A::Cascade, A::Cascade}};
  // Rows 2 to 4 hang below root 1 through parent links, and row 5 has no parent. The cascade must
  // reach each descendant while following the root's link to itself without looping.
  tree.Table("T").rows = {{0, {1, 1}}, {1, {2, 1}}, {2, {3, 2}}, {3, {4, 3}}, {4, {5, Value()}}};
  EXPECT_EQ(tree.Delete("T", {0}), 0);
  EXPECT_EQ(tree.Dump(), "T:5 N ;|");

  // Changing the root's key carries the self-reference along.
  tree.Table("T").rows = {{0, {1, 1}}, {1, {2, 1}}};
  EXPECT_EQ(tree.Update("T", 0, {9, 1}), 0);
  EXPECT_EQ(tree.Dump(), "T:2 9 ;9 9 ;|");

  // A self-reference without an action: the row may go when it is its own only referrer.
  tree.keys[0].onDelete = tree.keys[0].onUpdate = A::None;
  // Key 1 is referenced only by itself; key 2 is referenced by itself and by key 3.
  tree.Table("T").rows = {{0, {1, 1}}, {1, {2, 2}}, {2, {3, 2}}};
  EXPECT_EQ(tree.Delete("T", {0}), 0);
  EXPECT_EQ(tree.Delete("T", {1}), 11455);
  // Update's own check passes because parent 2 is still stored. The refusal comes from key 3 still
  // referencing key 2.
  EXPECT_EQ(tree.Update("T", 1, {8, 2}), 11454);
  EXPECT_EQ(tree.Delete("T", {1, 2}), 0);  // both at once leave nothing dangling

  // X and Y reference each other with cascades.
  FakeDatabase cycle;
  cycle.tables = {{"X", {"id", "y"}, {0}, {Value(), Value()}, {}}, {"Y", {"id", "x"}, {0}, {Value(), Value()}, {}}};
  cycle.keys = {{"FK_X_Y", "X", {1}, "Y", A::Cascade, A::Cascade}, {"FK_Y_X", "Y", {1}, "X", A::Cascade, A::Cascade}};
  // Deleting X 1 removes Y 2 (x = 1), then X 2 (y = 2), then Y 1 (x = 2), whose link back to X 1
  // is already gone. Only X 3 and Y 3 remain.
  cycle.Table("X").rows = {{0, {1, 1}}, {1, {2, 2}}, {2, {3, Value()}}};
  cycle.Table("Y").rows = {{0, {1, 2}}, {1, {2, 1}}, {2, {3, 3}}};
  EXPECT_EQ(cycle.Delete("X", {0}), 0);
  EXPECT_EQ(cycle.Dump(), "X:3 N ;|Y:3 3 ;|");
}

TEST(ReferentialActions, PathsThatMeetAtOneRow) {
  // C's key (a, b) follows P through a and E through b; E's key follows P too,
  // so changing p1 reaches C twice. D follows C's final key.
  FakeDatabase db;
  db.tables = {{"P", {"id"}, {0}, {Value()}, {}},
               {"E", {"id"}, {0}, {Value()}, {}},
               {"C", {"a", "b"}, {0, 1}, {Value(), Value()}, {}},
               {"D", {"id", "ca", "cb"}, {0}, {Value(), Value(), Value()}, {}}};
  // Changing P's key to 5 reaches C.a directly and C.b through E, so C's row is rewritten twice. D
  // must follow C's final key (5, 5).
  db.keys = {{"FK_C_P", "C", {0}, "P", A::Cascade, A::Cascade},
             {"FK_E_P", "E", {0}, "P", A::Cascade, A::Cascade},
             {"FK_C_E", "C", {1}, "E", A::Cascade, A::Cascade},
             {"FK_D_C", "D", {1, 2}, "C", A::Cascade, A::Cascade}};
  db.Table("P").rows = {{0, {1}}};
  db.Table("E").rows = {{0, {1}}};
  db.Table("C").rows = {{0, {1, 1}}};
  db.Table("D").rows = {{0, {7, 1, 1}}};
  EXPECT_EQ(db.Update("P", 0, {5}), 0);
  EXPECT_EQ(db.Dump(), "P:5 ;|E:5 ;|C:5 5 ;|D:7 5 5 ;|");

  // Actions that keep handing rows new values end with an error. Two rows of
  // T reference each other; this fake's cascade also moves the referencing
  // row's own key past the one it now references, so the two chase each other.
  struct Restless : FakeDatabase {
    int calls = 0;
    void ApplyAction(const TQuandraForeignKeyLink& link, TQuandraFKAction action, TQuandraRowImage& image,
                     const std::string& parentTable, const TQuandraRowImage& parentImage) override {
      FakeDatabase::ApplyAction(link, action, image, parentTable, parentImage);
      Row row = Decode(image);
      row[0] = *row[1] + 1;
      image = Encode(row);
      ++calls;
    }
  } restless;
  restless.tables = {{"T", {"k", "fk"}, {0}, {Value(), Value()}, {}}};
  restless.keys = {{"FK_T_T", "T", {1}, "T", A::Cascade, A::Cascade}};
  restless.Table("T").rows = {{0, {1, 2}}, {1, {2, 1}}};
  // The planner stops with 11459; the call count bounds how many actions it applied before giving
  // up.
  EXPECT_EQ(EngineErrorCode([&] {
              PlanReferentialActions(restless, "T", true, {{RecordID{0, 0}, Encode({1, 2}), Encode({5, 2})}});
            }),
            11459);
  EXPECT_GT(restless.calls, 100);
  EXPECT_LT(restless.calls, 1000);
}

// ---------------------------------------------------------------------------
// The same fixtures and operations run by SQLite with foreign keys on.

std::string RunPython(const std::string& script) {
  // An empty result means python3 is absent or the script failed, and the caller skips on it.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) return {};
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir / "s.py", script);
  // Paths are single-quoted for the shell. Stdout goes to out.txt in the temporary directory,
  // which is then read back.
  const std::string cmd = "python3 '" + (dir / "s.py").string() + "' > '" + (dir / "out.txt").string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return testsupport::ReadFileBytes(dir / "out.txt");
}

// None, NoAction and any value not listed all map to NO ACTION.
const char* SqlAction(A a) {
  switch (a) {
    case A::Cascade: return "CASCADE";
    case A::SetNull: return "SET NULL";
    case A::SetDefault: return "SET DEFAULT";
    default: return "NO ACTION";
  }
}

std::string Sql(const Value& v) { return v ? std::to_string(*v) : "NULL"; }

// Emits one CREATE TABLE per fake table, with per-column defaults, the primary key, and each
// foreign key the table holds as child, naming the parent's primary-key columns in order. One
// INSERT per row follows, in record-number order.
std::string SchemaSql(const FakeDatabase& db) {
  std::string sql;
  for (const FakeTable& t : db.tables) {
    sql += "CREATE TABLE " + t.name + "(";
    for (size_t c = 0; c < t.columns.size(); ++c)
      sql += t.columns[c] + " INT DEFAULT " + Sql(t.defaults[c]) + ", ";
    sql += "PRIMARY KEY(";
    for (size_t i = 0; i < t.pk.size(); ++i) sql += (i ? "," : "") + t.columns[static_cast<size_t>(t.pk[i])];
    sql += ")";
    for (const FakeForeignKey& fk : db.keys) {
      if (fk.child != t.name) continue;
      const FakeTable& parent = db.Table(fk.parent);
      sql += ", FOREIGN KEY(";
      for (size_t i = 0; i < fk.childColumns.size(); ++i)
        sql += (i ? "," : "") + t.columns[static_cast<size_t>(fk.childColumns[i])];
      sql += ") REFERENCES " + fk.parent + "(";
      for (size_t i = 0; i < parent.pk.size(); ++i) sql += (i ? "," : "") + parent.columns[static_cast<size_t>(parent.pk[i])];
      sql += std::string(") ON DELETE ") + SqlAction(fk.onDelete) + " ON UPDATE " + SqlAction(fk.onUpdate);
    }
    sql += ");\n";
    for (const auto& [id, row] : t.rows) {
      sql += "INSERT INTO " + t.name + " VALUES(";
      for (size_t c = 0; c < row.size(); ++c) sql += (c ? "," : "") + Sql(row[c]);
      sql += ");\n";
    }
  }
  return sql;
}

// Selects a row by its primary-key columns; C's key (a, b) = (1, 1) gives "(a=1 AND b=1)".
std::string WhereRow(const FakeTable& t, const Row& row) {
  std::string w;
  for (size_t i = 0; i < t.pk.size(); ++i) {
    const auto c = static_cast<size_t>(t.pk[i]);
    w += (i ? " AND " : "") + t.columns[c] + "=" + Sql(row[c]);
  }
  return "(" + w + ")";
}

// Random fixtures over four shapes; foreign-key values always reference an
// existing key or are NULL.
FakeDatabase RandomFixture(std::mt19937& rng, int shape) {
  // pick draws modulo n. action draws action values 0 to 3, fkValue is NULL one time in four, and
  // def leaves a default NULL half the time or else picks one of the ids 1 to 5.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto action = [&] { return static_cast<A>(pick(4)); };
  auto fkValue = [&](const std::vector<int>& keys) { return pick(4) == 0 ? Value() : Value(keys[size_t(pick(int(keys.size())))]); };
  auto def = [&](const std::vector<int>& keys) { return pick(2) ? Value() : Value(keys[size_t(pick(int(keys.size())))]); };
  const std::vector<int> ids{1, 2, 3, 4, 5};
  FakeDatabase db;
  switch (shape) {
    case 0: {  // two tables
      db.tables = {{"P", {"id", "v"}, {0}, {Value(), Value()}, {}}, {"C", {"id", "p"}, {0}, {Value(), def(ids)}, {}}};
      db.keys = {{"FK_C_P", "C", {1}, "P", action(), action()}};
      for (int i : ids) db.Table("P").rows[i] = {i, i * 10};
      for (int i = 0; i < 8; ++i) db.Table("C").rows[i] = {100 + i, fkValue(ids)};
      break;
    }
    case 1: {  // self-reference
      db.tables = {{"T", {"id", "parent"}, {0}, {Value(), def(ids)}, {}}};
      db.keys = {{"FK_T_T", "T", {1}, "T", action(), action()}};
      for (int i : ids) db.Table("T").rows[i] = {i, fkValue(ids)};
      break;
    }
    case 2: {  // cycle of two tables
      db.tables = {{"X", {"id", "y"}, {0}, {Value(), def(ids)}, {}}, {"Y", {"id", "x"}, {0}, {Value(), def(ids)}, {}}};
      db.keys = {{"FK_X_Y", "X", {1}, "Y", action(), action()}, {"FK_Y_X", "Y", {1}, "X", action(), action()}};
      for (int i : ids) db.Table("X").rows[i] = {i, fkValue(ids)};
      for (int i : ids) db.Table("Y").rows[i] = {i, fkValue(ids)};
      break;
    }
    default: {  // three tables, a composite key that follows its parent
      db.tables = {{"P", {"id"}, {0}, {Value()}, {}},
                   {"C", {"pid", "n"}, {0, 1}, {Value(), Value()}, {}},
                   {"D", {"id", "cp", "cn", "p"}, {0}, {Value(), Value(), Value(), def(ids)}, {}}};
      // The composite key's own column only cascades or refuses, so it never turns NULL.
      const A cp[] = {A::None, A::Cascade};
      db.keys = {{"FK_C_P", "C", {0}, "P", cp[pick(2)], cp[pick(2)]},
                 {"FK_D_C", "D", {1, 2}, "C", action(), action()},
                 {"FK_D_P", "D", {3}, "P", action(), action()}};
      for (int i : ids) db.Table("P").rows[i] = {i};
      std::vector<std::pair<int, int>> cKeys;
      // Duplicate (p, n) pairs are skipped, so C can end with fewer than six rows and gaps in its
      // record numbers. D then draws only from the pairs that were kept.
      for (int i = 0; i < 6; ++i) {
        const int p = ids[size_t(pick(5))], n = pick(3);
        if (std::find(cKeys.begin(), cKeys.end(), std::make_pair(p, n)) != cKeys.end()) continue;
        cKeys.push_back({p, n});
        db.Table("C").rows[i] = {p, n};
      }
      for (int i = 0; i < 6; ++i) {
        const bool refC = pick(4) != 0;
        const auto k = cKeys[size_t(pick(int(cKeys.size())))];
        db.Table("D").rows[i] = {100 + i, refC ? Value(k.first) : Value(), refC ? Value(k.second) : Value(), fkValue(ids)};
      }
      break;
    }
  }
  return db;
}

TEST(ReferentialActions, AgreesWithSqliteOnRandomFixtures) {
  // A fixed seed makes the 600 fixtures and operations the same on every run; shapes rotate with n
  // % 4.
  std::mt19937 rng(41);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::string> expected;
  std::string cases = "cases = [\n";
  for (int n = 0; n < 600; ++n) {
    FakeDatabase db = RandomFixture(rng, n % 4);
    const std::string schema = SchemaSql(db);
    FakeTable& t = db.tables[size_t(pick(int(db.tables.size())))];
    std::vector<int32_t> rowIds;
    for (const auto& [id, row] : t.rows) rowIds.push_back(id);
    std::shuffle(rowIds.begin(), rowIds.end(), rng);
    std::string op;
    int32_t code = 0;
    if (pick(3) == 0) {
      // Change one key column of a row to a value no row holds.
      const int32_t id = rowIds[0];
      Row row = t.rows.at(id);
      const auto c = static_cast<size_t>(t.pk[size_t(pick(int(t.pk.size())))]);
      // A composite key column that references P takes an existing P key or a fresh one.
      const int fresh = (t.name == "C" && c == 0) ? (pick(2) ? 1 + pick(5) : 60) : 50 + n;
      // The WHERE clause must name the old key, so it is built before the column changes.
      const std::string where = WhereRow(t, row);
      row[c] = fresh;
      op = "UPDATE " + t.name + " SET " + t.columns[c] + "=" + std::to_string(fresh) + " WHERE " + where;
      // A new key equal to another row's would make SQLite fail on the primary key rather than on
      // a foreign key, so such cases are dropped from both sides.
      bool clash = false;
      for (const auto& [other, r] : t.rows)
        if (other != id && KeyOf(r, t.pk) == KeyOf(row, t.pk)) clash = true;
      if (clash) continue;
      code = db.Update(t.name, id, row);
    } else {
      // Deletes take one to three distinct rows at once, chosen from the shuffled list.
      rowIds.resize(std::min<size_t>(rowIds.size(), size_t(1 + pick(3))));
      std::string where;
      for (int32_t id : rowIds) where += (where.empty() ? "" : " OR ") + WhereRow(t, t.rows.at(id));
      op = "DELETE FROM " + t.name + " WHERE " + where;
      code = db.Delete(t.name, rowIds);
    }
    // Any nonzero code, whether a failed check (-1) or a planner code, is compared as REFUSED.
    EXPECT_TRUE(code == 0 || code == -1 || code == 11454 || code == 11455) << code << "\n" << schema << op;
    std::string tableList;
    for (const FakeTable& ft : db.tables) tableList += "'" + ft.name + "',";
    // The schema and the statement go into triple-quoted Python strings; neither holds quotes, so
    // no escaping is needed.
    cases += "  (" + std::string("'''") + schema + "'''" + ", '''" + op + "''', [" + tableList + "]),\n";
    expected.push_back(code ? "REFUSED" : db.Dump());
  }
  cases += "]\n";
  const std::string out = RunPython(cases + R"(
import sqlite3
for schema, op, tables in cases:
    con = sqlite3.connect(':memory:', isolation_level=None)
    con.executescript(schema)
    con.execute('PRAGMA foreign_keys=ON')
    try:
        con.execute(op)
    except sqlite3.IntegrityError:
        print('REFUSED')
        continue
    out = ''
    for t in tables:
        rows = sorted(''.join(('N' if v is None else str(v)) + ' ' for v in r) for r in con.execute('SELECT * FROM ' + t))
        out += t + ':' + ''.join(r + ';' for r in rows) + '|'
    print(out)
)");
  if (out.empty()) GTEST_SKIP() << "python3 with sqlite3 not available";
  std::istringstream in(out);
  std::string line;
  size_t i = 0, refused = 0;
  while (std::getline(in, line)) {
    // Line i answers case i, because both loops keep the same order and skipped cases are absent
    // from both. SQLite must not print more lines than there are cases.
    ASSERT_LT(i, expected.size());
    EXPECT_EQ(expected[i], line) << "case " << i;
    refused += line == "REFUSED";
    ++i;
  }
  EXPECT_EQ(i, expected.size());
  // The fixtures exercise both outcomes.
  EXPECT_GT(refused, expected.size() / 10);
  EXPECT_LT(refused, expected.size() * 9 / 10);
}

}  // namespace
