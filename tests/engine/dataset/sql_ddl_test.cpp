// Table and index statements run through the statement processor over the
// in-memory database; the definitions they leave are read back through a
// table component.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/storage/QuandraCursors.h"

namespace {

using FT = TQuandraFieldType;

// Each statement runs on a processor that is thrown away at once, and each table made through
// Create is dropped after the test; SetUp only starts the engine, and TearDown never shuts it
// down.
class SqlDdlTest : public ::testing::Test {
 protected:
  void SetUp() override { QuandraStartEngine(); }

  void TearDown() override {
    // Dropping runs newest first, so a table that refers to an earlier one, like ddl_child to
    // ddl_parent, goes before the table it refers to; CASCADE covers what depends on it, and a
    // drop that raises is swallowed so the other drops still run.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      try {
        Run("DROP TABLE " + *it + " CASCADE");
      } catch (...) {
      }
    }
  }

  // The processor lives only for this call, so no result stays open afterwards; a script such as
  // "START TRANSACTION; COMMIT" runs in one Execute, and RowsAffected is read once it has
  // finished.
  int64_t Run(const std::string& sql) {
    TQuandraLocalSQLProcessor processor(nullptr);
    processor.SetSQL(sql);
    processor.Execute();
    return processor.RowsAffected;
  }

  // Runs SQL and remembers NAME for dropping afterwards.
  void Create(const std::string& name, const std::string& sql) {
    // The name is recorded before the SQL runs, so a CREATE that raises still gets a drop attempt
    // in TearDown.
    created_.push_back(name);
    Run(sql);
  }

  // The native code of the engine error SQL raises, 0 when none, -1 for an
  // error of the dataset layer (which reports a refused row in its own).
  int32_t Code(const std::string& sql, std::string* message = nullptr) {
    // The engine's own exception is caught first so that its native code is what gets returned;
    // any other std::exception maps to -1 and is not confused with 0, which means the statement
    // raised nothing.
    try {
      Run(sql);
    } catch (const EQuandraException& e) {
      if (message) *message = e.what();
      return e.NativeError();
    } catch (const std::exception& e) {
      if (message) *message = e.what();
      return -1;
    }
    return 0;
  }

  // A component open on the table: its definitions as the table has them.
  std::unique_ptr<TQuandraTable> Open(const std::string& name) {
    // The component is opened before it is returned, so callers read its field, index and
    // constraint lists at once; it stays open until the pointer goes or Close is called.
    auto t = std::make_unique<TQuandraTable>();
    t->SetTableName(name);
    t->Open();
    return t;
  }

  std::vector<std::string> created_;
};

// With no target this returns the first constraint of KIND; with a target, each match is read as a
// references constraint and its TargetName is compared, which is a column for NotNull ("name") and
// an index for Unique ("by_bc").
const TQuandraConstraintDef* FindConstraint(const TQuandraConstraintDefs& defs, TQuandraConstraintKind kind,
                                            const std::string& target = {}) {
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TQuandraConstraintDef& def = defs.GetItem(i);
    if (def.Kind() != kind) continue;
    if (target.empty()) return &def;
    if (static_cast<const TQuandraConstraintDefReferences&>(def).TargetName() == target) return &def;
  }
  return nullptr;
}

// The example of a table with a sequence, a required column with a default
// and an unnamed primary key.
TEST_F(SqlDdlTest, CreateTableWithSequenceDefaultAndPrimaryKey) {
  // Two sequence options follow the base type, and they are expected back as Increment 2 and
  // InitialValue 10 on the field definition.
  Create("ddl_example",
         "CREATE TABLE ddl_example (id AUTOINC(INTEGER, INCREMENT 2, INITIALVALUE 10), "
         "name VARCHAR(20) NOT NULL DEFAULT 'x', PRIMARY KEY (id))");
  auto t = Open("ddl_example");
  ASSERT_EQ(t->AdvFieldDefs().Count(), 2);
  const TQuandraAdvFieldDef& id = t->AdvFieldDefs().Items(0);
  EXPECT_EQ(id.FieldType, static_cast<uint8_t>(FT::AutoInc));
  EXPECT_EQ(id.Increment, 2);
  EXPECT_EQ(id.InitialValue, 10);
  const TQuandraAdvFieldDef& name = t->AdvFieldDefs().Items(1);
  EXPECT_EQ(name.FieldType, static_cast<uint8_t>(FT::Varchar));
  EXPECT_EQ(name.Size, 20);
  EXPECT_TRUE(name.Required);
  EXPECT_EQ(name.DefaultValue.GetAsString(), "x");

  ASSERT_EQ(t->IndexDefs().Count(), 1);
  const classlib::TIndexDef& pk = t->IndexDefs()[0];
  EXPECT_TRUE(pk.Options().Contains(classlib::ixPrimary));
  EXPECT_EQ(pk.Fields(), "id");
  // The unnamed key's name must be "C_PK$id" and then only digits: a size above 7 requires at
  // least one more character, and find_first_not_of from 7 returning npos means every one of them
  // is a digit. For example, "C_PK$id3" passes, and "C_PK$id" fails here.
  ASSERT_GT(pk.Name().size(), 7u);
  EXPECT_EQ(pk.Name().substr(0, 7), "C_PK$id");
  EXPECT_EQ(pk.Name().find_first_not_of("0123456789", 7), std::string::npos) << pk.Name();
  EXPECT_NE(FindConstraint(t->EngineConstraintDefs(), TQuandraConstraintKind::PrimaryKey), nullptr);
  EXPECT_NE(FindConstraint(t->EngineConstraintDefs(), TQuandraConstraintKind::NotNull, "name"), nullptr);
}

// Every name of the type-name table makes a column of its type; INT and TEXT
// are no type names here.
TEST_F(SqlDdlTest, EveryTypeNameMakesItsColumnType) {
  std::string sql = "CREATE TABLE ddl_types (";
  // There is one column per row of the type-name table, named c0, c1 and so on; string and bytes
  // types get "(12)" because a VARCHAR without a size is refused (30233 in the next test).
  for (size_t i = 0; i < SQLFieldTypes.size(); ++i) {
    const TSQLFieldType& row = SQLFieldTypes[i];
    if (i > 0) sql += ", ";
    sql += "c" + std::to_string(i) + " " + row.SQLName;
    if (IsStringFieldType(row.FieldType) || IsBytesFieldType(row.FieldType)) sql += "(12)";
  }
  Create("ddl_types", sql + ")");
  auto t = Open("ddl_types");
  ASSERT_EQ(t->AdvFieldDefs().Count(), static_cast<int32_t>(SQLFieldTypes.size()));
  for (size_t i = 0; i < SQLFieldTypes.size(); ++i) {
    const TQuandraAdvFieldDef& def = t->AdvFieldDefs().Items(static_cast<int32_t>(i));
    EXPECT_EQ(def.FieldType, static_cast<uint8_t>(SQLFieldTypes[i].FieldType)) << SQLFieldTypes[i].SQLName;
    // Only string columns have their size checked, even though bytes columns were given "(12)"
    // too.
    if (IsStringFieldType(SQLFieldTypes[i].FieldType)) {
      EXPECT_EQ(def.Size, 12) << SQLFieldTypes[i].SQLName;
    }
  }
  // Neither name is in the table, and both are refused with the same code.
  EXPECT_EQ(Code("CREATE TABLE ddl_int (a INT)"), 30232);
  EXPECT_EQ(Code("CREATE TABLE ddl_text (a TEXT)"), 30232);
}

// Parse errors, each at its own site. None of them leaves a table behind.
TEST_F(SqlDdlTest, ParseErrorsRaiseTheirCodes) {
  // The table ddl_err exists so that the REFERENCES, ALTER, INDEX and DROP cases reach their own
  // error site instead of one for a missing table, and so that CREATE TABLE ddl_err collides and
  // raises 30247.
  Create("ddl_err", "CREATE TABLE ddl_err (a INTEGER, name VARCHAR(10), PRIMARY KEY (a))");
  const struct {
    const char* sql;
    int32_t code;
  } cases[] = {
      {"CREATE TABLE ddl_x (a VARCHAR)", 30233},
      {"CREATE TABLE ddl_x (a VARCHAR(x))", 30235},
      {"CREATE TABLE ddl_x (a INTEGER DEFAULT 1 DEFAULT 2)", 30299},
      {"CREATE TABLE ddl_x (a INTEGER) extra", 30246},
      {"CREATE TABLE ddl_x (a INTEGER NOT 5)", 2011},
      // Words the grammar does not know are refused, not passed over.
      {"CREATE TABLE ddl_x (a INTEGER UNIQE)", 30229},
      {"CREATE TABLE ddl_x (a INTEGER REFERENCES ddl_err)", 30229},
      {"CREATE TABLE ddl_x (a INTEGER, PRIMARY KEY (a DECS))", 30245},
      {"CREATE TABLE ddl_x (a AUTOINC(INTEGER, STEP 1))", 30295},
      {"CREATE TABLE ddl_x (a AUTOINC(VARCHAR))", 30295},
      {"CREATE TABLE ddl_x (a AUTOINCINTEGER(INTEGER))", 30294},
      {"CREATE TABLE ddl_x (a AUTOINC(INCREMENT x))", 30292},
      {"CREATE TABLE ddl_x (a AUTOINC(INCREMENT 99999999999999999999))", 30291},
      {"CREATE TABLE ddl_x (a INTEGER, FOREIGN (a) REFERENCES ddl_err)", 11467},
      {"CREATE TABLE ddl_x (a INTEGER, FOREIGN KEY (a) REFERENCE ddl_err)", 11477},
      {"CREATE TABLE ddl_x (a INTEGER, FOREIGN KEY (a) REFERENCES ddl_err MATCH SIMPLE)", 11471},
      {"CREATE TABLE ddl_x (a INTEGER, FOREIGN KEY (a) REFERENCES ddl_err ON INSERT CASCADE)", 11472},
      {"CREATE TABLE ddl_x (a INTEGER, FOREIGN KEY (a) REFERENCES ddl_err ON DELETE CASCADE ON x CASCADE)", 11473},
      {"CREATE TABLE ddl_x (a INTEGER, FOREIGN KEY (a) REFERENCES ddl_err ON DELETE SET x)", 11474},
      {"CREATE TABLE ddl_x (a INTEGER, FOREIGN KEY (a) REFERENCES ddl_err ON DELETE NO x)", 11475},
      {"CREATE TABLE ddl_x (a INTEGER, FOREIGN KEY (a) REFERENCES ddl_err ON DELETE RESTRICT)", 11476},
      {"CREATE TABLE ddl_err (a INTEGER)", 30247},
      {"ALTER TABLE ddl_err FROB (c INTEGER)", 30253},
      {"ALTER TABLE ddl_err SELECT (c INTEGER)", 30252},
      {"ALTER TABLE ddl_err RENAME a b", 30352},
      {"ALTER TABLE ddl_err DROP CONSTRAINT x y", 11496},
      {"RENAME TABLE ddl_err ddl_y", 30355},
      {"CREATE INDEX i ON ddl_err (a DECS)", 30276},
      {"CREATE INDEX i ddl_err (a)", 30270},
      {"CREATE INDEX i FROM ddl_err (a)", 30271},
      {"CREATE UNIQUE TABLE i", 30268},
      {"CREATE INDEX IF EXISTS i ON ddl_err (a)", 11237},
      {"DROP INDEX ddl_err", 30279},
      {"DROP INDEX ddl_err i", 30280},
      {"DROP INDEX IF NOT ddl_err.i", 11242},
      {"DROP TABLE ddl_err RESTRICT extra", 30246},
      {"START", 10845},
      {"START WORK", 10846},
      {"COMMIT NOFLUSH extra", 30246},
  };
  // The cases run one by one and in order, each on its own processor, so one failure does not hide
  // the next.
  for (const auto& c : cases) EXPECT_EQ(Code(c.sql), c.code) << c.sql;
  // Exists is asked on a component that is never opened, which confirms that neither the failed
  // CREATEs nor the RENAME left ddl_x or ddl_y behind.
  auto t = std::make_unique<TQuandraTable>();
  t->SetTableName("ddl_x");
  EXPECT_FALSE(t->Exists());
  t->SetTableName("ddl_y");
  EXPECT_FALSE(t->Exists());
}

// Negative numbers are read wherever a number stands, and value limits are
// kept in the column's own type.
TEST_F(SqlDdlTest, SignedNumbersAndValueLimitsKeepTheColumnType) {
  // Signs appear on every number, including "+7", and each column's limits must come back in its
  // own type: doubles for FLOAT, text for VARCHAR, a date from TODATE, and NOMAXVALUE as null.
  Create("ddl_limits",
         "CREATE TABLE ddl_limits (id AUTOINC(INTEGER, INCREMENT -1, INITIALVALUE -5, MINVALUE -100, "
         "MAXVALUE +7, CYCLED), f FLOAT MINVALUE -0.5 MAXVALUE 2.5, s VARCHAR(5) MINVALUE 'A' MAXVALUE 'M', "
         "d DATE MINVALUE TODATE('1/2/2000','M/D/YYYY') NOMAXVALUE, n INTEGER DEFAULT -3 MINVALUE -10)");
  auto t = Open("ddl_limits");
  const TQuandraAdvFieldDefs& defs = t->AdvFieldDefs();
  ASSERT_EQ(defs.Count(), 5);
  EXPECT_EQ(defs.Items(0).Increment, -1);
  EXPECT_EQ(defs.Items(0).InitialValue, -5);
  EXPECT_EQ(defs.Items(0).MinSequenceValue, -100);
  EXPECT_EQ(defs.Items(0).MaxSequenceValue, 7);
  EXPECT_TRUE(defs.Items(0).Cycled);
  EXPECT_EQ(defs.Items(1).MinValue.DataType(), TQuandraDataType::Double);
  EXPECT_DOUBLE_EQ(defs.Items(1).MinValue.GetAsDouble(), -0.5);
  EXPECT_DOUBLE_EQ(defs.Items(1).MaxValue.GetAsDouble(), 2.5);
  EXPECT_TRUE(defs.Items(2).MinValue.IsText());
  EXPECT_EQ(defs.Items(2).MinValue.GetAsString(), "A");
  EXPECT_EQ(defs.Items(2).MaxValue.GetAsString(), "M");
  EXPECT_EQ(defs.Items(3).MinValue.DataType(), TQuandraDataType::Date);
  // TODATE reads '1/2/2000' against 'M/D/YYYY' as month 1, day 2, so the limit equals
  // EncodeDate(2000, 1, 2).
  EXPECT_EQ(defs.Items(3).MinValue.GetAsDate(), classlib::EncodeDate(2000, 1, 2));
  EXPECT_TRUE(defs.Items(3).MaxValue.IsNull());
  EXPECT_EQ(defs.Items(4).DefaultValue.GetAsInteger(), -3);
  EXPECT_EQ(defs.Items(4).MinValue.GetAsInteger(), -10);
  // A limit that does not convert to the column's type is refused.
  EXPECT_NE(Code("CREATE TABLE ddl_bad_limit (a INTEGER MINVALUE 'A')"), 0);
}

// The FOREIGN KEY clause with its match and both ON clauses in either order.
TEST_F(SqlDdlTest, ForeignKeyClausesInEitherOrder) {
  Create("ddl_parent", "CREATE TABLE ddl_parent (id INTEGER, PRIMARY KEY pk_parent (id))");
  // The two keys give their ON clauses in opposite orders, and fk_b uses bracketed names. The
  // expected numbers pin the mapping: no MATCH gives 0 and FULL gives 1; CASCADE gives 1, SET NULL
  // 2, SET DEFAULT 3 and NO ACTION 4.
  Create("ddl_child",
         "CREATE TABLE ddl_child (a INTEGER, b INTEGER, "
         "FOREIGN KEY fk_a (a) REFERENCES ddl_parent ON DELETE CASCADE ON UPDATE SET NULL, "
         "FOREIGN KEY fk_b ([b]) REFERENCES [ddl_parent] MATCH FULL ON UPDATE NO ACTION ON DELETE SET DEFAULT)");
  auto t = Open("ddl_child");
  const TQuandraForeignKeyDef* a = t->ForeignKeyDefs().Find("fk_a");
  const TQuandraForeignKeyDef* b = t->ForeignKeyDefs().Find("fk_b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->ReferenceTableName, "ddl_parent");
  EXPECT_EQ(a->Columns, "a");
  EXPECT_EQ(a->MatchType, 0);
  EXPECT_EQ(a->DeleteAction, 1);
  EXPECT_EQ(a->UpdateAction, 2);
  EXPECT_EQ(b->MatchType, 1);
  EXPECT_EQ(b->DeleteAction, 3);
  EXPECT_EQ(b->UpdateAction, 4);
  t->Close();
  auto parent = Open("ddl_parent");
  EXPECT_EQ(parent->IndexDefs()[0].Name(), "pk_parent");
}

// DESC and NOCASE on primary-key and index columns reach the index.
TEST_F(SqlDdlTest, KeyMarksReachTheIndexes) {
  // The column-level PRIMARY KEY on a and the table-level one on b end up as a single primary key
  // over a and then b, as the two-column check and the "C_PK$a$b" prefix show.
  Create("ddl_marks",
         "CREATE TABLE ddl_marks (a VARCHAR(10) PRIMARY KEY NOCASE, b INTEGER, c VARCHAR(10), "
         "PRIMARY KEY (b DESC))");
  Run("CREATE UNIQUE INDEX by_bc ON ddl_marks (b DESC, c NOCASE)");
  auto t = Open("ddl_marks");
  const TQuandraIndexDefs& defs = t->EngineIndexDefs();
  const TQuandraIndexDef* pk = nullptr;
  // The scan keeps the last index marked Primary, and only one is expected.
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (defs.GetItem(i).Primary()) pk = &defs.GetItem(i);
  ASSERT_NE(pk, nullptr);
  ASSERT_EQ(pk->GetColumnCount(), 2);
  EXPECT_EQ(pk->GetColumn(0).Name(), "a");
  EXPECT_TRUE(pk->GetColumn(0).CaseInsensitive());
  EXPECT_FALSE(pk->GetColumn(0).Descending());
  EXPECT_TRUE(pk->GetColumn(1).Descending());
  EXPECT_EQ(pk->Name().substr(0, 8), "C_PK$a$b");
  const TQuandraIndexDef* bc = defs.FindIndexDef("by_bc");
  ASSERT_NE(bc, nullptr);
  EXPECT_TRUE(bc->Unique());
  EXPECT_TRUE(bc->GetColumn(0).Descending());
  EXPECT_FALSE(bc->GetColumn(0).CaseInsensitive());
  EXPECT_TRUE(bc->GetColumn(1).CaseInsensitive());
  // A UNIQUE index made by CREATE INDEX is also listed as a Unique constraint whose target is the
  // index name.
  EXPECT_NE(FindConstraint(t->EngineConstraintDefs(), TQuandraConstraintKind::Unique, "by_bc"), nullptr);
}

// Index statements: IF NOT EXISTS and IF EXISTS, and a missing table, which
// raises (or under IF EXISTS does nothing) and is never created on the way.
TEST_F(SqlDdlTest, IndexStatementsAndMissingTables) {
  // UNIQUE on b makes an index whose name starts with "C_Unique$b", and it is the only index left
  // once by_a is dropped.
  Create("ddl_idx", "CREATE TABLE ddl_idx (a INTEGER, b VARCHAR(10) UNIQUE)");
  Run("CREATE INDEX by_a ON ddl_idx (a)");
  EXPECT_NE(Code("CREATE INDEX by_a ON ddl_idx (b)"), 0);
  // IF NOT EXISTS only checks the index name, so this returns 0 even though the columns differ
  // from by_a's.
  EXPECT_EQ(Code("CREATE INDEX IF NOT EXISTS by_a ON ddl_idx (b)"), 0);
  EXPECT_EQ(Code("DROP INDEX IF EXISTS ddl_idx.nosuch"), 0);
  EXPECT_NE(Code("DROP INDEX ddl_idx.nosuch"), 0);
  Run("DROP INDEX ddl_idx.by_a");
  {
    auto t = Open("ddl_idx");
    ASSERT_EQ(t->IndexDefs().Count(), 1);
    EXPECT_EQ(t->IndexDefs()[0].Name().substr(0, 10), "C_Unique$b");
    EXPECT_TRUE(t->IndexDefs()[0].Options().Contains(classlib::ixUnique));
  }
  std::string message;
  // For a missing table, ALTER raises 30391 and CREATE INDEX raises 30392 even under IF NOT
  // EXISTS. DROP INDEX raises 30393 but gives 0 under IF EXISTS, and DROP TABLE gives 0 with no IF
  // EXISTS at all.
  EXPECT_EQ(Code("ALTER TABLE ddl_nosuch ADD (c INTEGER)", &message), 30391);
  EXPECT_NE(message.find("Table 'ddl_nosuch' does not exist"), std::string::npos) << message;
  EXPECT_EQ(Code("CREATE INDEX i ON ddl_nosuch (a)"), 30392);
  EXPECT_EQ(Code("CREATE INDEX IF NOT EXISTS i ON ddl_nosuch (a)"), 30392);
  EXPECT_EQ(Code("DROP INDEX ddl_nosuch.i"), 30393);
  EXPECT_EQ(Code("DROP INDEX IF EXISTS ddl_nosuch.i"), 0);
  EXPECT_EQ(Code("DROP TABLE ddl_nosuch"), 0);
  TQuandraTable probe;
  probe.SetTableName("ddl_nosuch");
  EXPECT_FALSE(probe.Exists());
}

TEST_F(SqlDdlTest, AlterAddPrimaryKeyWhenOneExistsRaises) {
  Create("ddl_pk2", "CREATE TABLE ddl_pk2 (a INTEGER, b INTEGER, PRIMARY KEY (a))");
  std::string message;
  // The code raised is 30265, while 30394 is expected only inside the message text.
  EXPECT_EQ(Code("ALTER TABLE ddl_pk2 ADD PRIMARY KEY (b)", &message), 30265);
  EXPECT_NE(message.find("30394"), std::string::npos) << message;
  EXPECT_EQ(message.find("teble"), std::string::npos) << message;
  Create("ddl_pk0", "CREATE TABLE ddl_pk0 (a INTEGER, b INTEGER)");
  // On a table without a primary key, the added key keeps its given name and lists b among its
  // descending fields.
  Run("ALTER TABLE ddl_pk0 ADD PRIMARY KEY pk0 (b DESC)");
  auto t = Open("ddl_pk0");
  ASSERT_EQ(t->IndexDefs().Count(), 1);
  EXPECT_EQ(t->IndexDefs()[0].Name(), "pk0");
  EXPECT_EQ(t->IndexDefs()[0].DescFields(), "b");
}

// A table rebuilt by ALTER keeps naming itself in its constraints: a NOT NULL
// violation names the user's table, not the work table it was built as.
TEST_F(SqlDdlTest, ConstraintsOfARebuiltTableNameTheTable) {
  Create("K", "CREATE TABLE K (a INTEGER, b VARCHAR(5) NOT NULL, PRIMARY KEY (a))");
  const char* alters[] = {"ALTER TABLE K ADD (c INTEGER)", "ALTER TABLE K DROP c",
                          "ALTER TABLE K ALTER (b VARCHAR(8) NOT NULL)"};
  // The three ALTERs build on each other against the same table K, and the NOT NULL check is
  // repeated after each one, ending with b widened to VARCHAR(8).
  for (const char* alter : alters) {
    SCOPED_TRACE(alter);
    Run(alter);
    std::string message;
    EXPECT_NE(Code("INSERT INTO K (a) VALUES (1)", &message), 0);
    EXPECT_NE(message.find("$C_NotNull$K$b"), std::string::npos) << message;
    EXPECT_EQ(message.find("TEMP_TABLE"), std::string::npos) << message;
    auto t = Open("K");
    const auto* notNull = static_cast<const TQuandraConstraintDefReferences*>(
        FindConstraint(t->EngineConstraintDefs(), TQuandraConstraintKind::NotNull, "b"));
    ASSERT_NE(notNull, nullptr);
    EXPECT_EQ(notNull->Name(), "$C_NotNull$K$b");
    EXPECT_EQ(notNull->TableName(), "K");
  }
}

TEST_F(SqlDdlTest, TransactionStatements) {
  // Three statements in one script give 0 rows affected.
  EXPECT_EQ(Run("START TRANSACTION; COMMIT; COMMIT NOFLUSH"), 0);
  std::string message;
  EXPECT_EQ(Code("ROLLBACK", &message), 30390);
  EXPECT_NE(message.find("Transactions are not supported: nothing was undone"), std::string::npos);
}

// Rows affected: one for VALUES or a row of defaults, the rows copied for
// INSERT ... SELECT; a failing copy reports nothing and leaves no row.
TEST_F(SqlDdlTest, InsertReportsRowsAffected) {
  Create("ddl_ins", "CREATE TABLE ddl_ins (a INTEGER PRIMARY KEY, b VARCHAR(5))");
  // Rows affected add up across the script: one for the full row, and one for the row that lists
  // only a.
  EXPECT_EQ(Run("INSERT INTO ddl_ins VALUES (1, 'x'); INSERT INTO ddl_ins (a) VALUES (2)"), 2);
  Create("ddl_ins2", "CREATE TABLE ddl_ins2 (a INTEGER PRIMARY KEY, b VARCHAR(5))");
  // Both rows of ddl_ins are copied; the next statement copies only a = 1 as 11, which leaves
  // ddl_ins2 with 1, 2 and 11.
  EXPECT_EQ(Run("INSERT INTO ddl_ins2 SELECT a, b FROM ddl_ins"), 2);
  EXPECT_EQ(Run("INSERT INTO ddl_ins2 (a, b) SELECT a + 10, b FROM ddl_ins WHERE a = 1"), 1);
  EXPECT_EQ(Code("INSERT INTO ddl_ins2 SELECT a + 20, b FROM ddl_ins2"), 0);
  EXPECT_NE(Code("INSERT INTO ddl_ins2 SELECT a + 20, b FROM ddl_ins2"), 0);
  auto t = Open("ddl_ins2");
  EXPECT_EQ(t->RecordCount(), 6);
  // INSERT into a missing table raises 11505, which is not the code ALTER raises in the same case
  // (30391).
  EXPECT_EQ(Code("INSERT INTO ddl_missing VALUES (1)"), 11505);
}

}  // namespace
