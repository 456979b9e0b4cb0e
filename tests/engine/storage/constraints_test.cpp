/*
 * Tests the free constraint helpers: the decision on NULL foreign key columns before any look-up,
 * range checks of one value against optional bounds, and the builders of constraint and action
 * names with their suffixes and prefixes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/common/QuandraArrays.h"
#include "engine/storage/QuandraConstraints.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using O = TQuandraFKNullOutcome;

// As the table shows: type 0 passes on any NULL; type 1 fails on a partly NULL key but passes when
// all columns are NULL; type 2 looks up unless every column is NULL. For a one-column key, one
// NULL means all NULL, so it passes.
TEST(ForeignKeyNulls, MatchTypesDecideBeforeAnyLookUp) {
  struct Case {
    uint8_t match;
    int32_t nulls, columns;
    O outcome;
  };
  const Case cases[] = {
      {0, 0, 2, O::LookUp},   {0, 1, 2, O::Passes},   {0, 2, 2, O::Passes},
      {1, 0, 2, O::LookUp},   {1, 1, 2, O::Violates}, {1, 2, 2, O::Passes},
      {2, 0, 2, O::LookUp},   {2, 1, 2, O::LookUp},   {2, 2, 2, O::Passes},
      {1, 0, 1, O::LookUp},   {1, 1, 1, O::Passes},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ForeignKeyNullOutcome(c.match, c.nulls, c.columns, "FK", "T"), c.outcome)
        << int(c.match) << " " << c.nulls << "/" << c.columns;
  // A match type outside 0 to 2 throws 11421, and the message names both the key and the table.
  try {
    ForeignKeyNullOutcome(3, 0, 1, "FK_A", "ORDERS");
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 11421);
    EXPECT_EQ(std::string(e.what()),
              "Error checking constraint foreign key 'FK_A' in table 'ORDERS' - invalid match type = 3 - Native error: "
              "11421");
  }
}

// A bound is set only when a case has one; a variant left unset means that side is not tested.
struct Bounds {
  TQuandraVariant minimum, maximum;
};

TEST(CheckConstraint, RangeWithNullBounds) {
  // Every call rewrites one static slot, so a returned reference stays valid only until the next
  // call; each one here is used at once.
  auto integer = [](int32_t v) {
    static int32_t slot;
    slot = v;
    return TQuandraValueRef{&slot, 4, TQuandraDataType::Integer, false};
  };
  struct Case {
    const char* name;
    bool hasMin;
    int32_t min;
    bool hasMax;
    int32_t max;
    bool valueNull;
    int32_t value;
    int32_t code;
  };
  const Case cases[] = {
      {"inside", true, 1, true, 10, false, 5, 0},
      {"at both bounds", true, 5, true, 5, false, 5, 0},
      {"below", true, 1, true, 10, false, 0, 30029},
      {"above", true, 1, true, 10, false, 11, 30030},
      {"NULL value passes", true, 1, true, 10, true, 0, 0},
      {"no minimum tests only the maximum", false, 0, true, 10, false, -1000, 0},
      {"no minimum, above", false, 0, true, 10, false, 11, 30030},
      {"no maximum", true, 1, false, 0, false, 1 << 30, 0},
      {"no bounds", false, 0, false, 0, false, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bounds b;
    if (c.hasMin) b.minimum.SetAsInteger(c.min);
    if (c.hasMax) b.maximum.SetAsInteger(c.max);
    TQuandraValueRef value = integer(c.value);
    // The null flag is set after the reference is built, so a NULL case still carries a value,
    // which must be ignored.
    value.IsNull = c.valueNull;
    EXPECT_EQ(EngineErrorCode([&] { CheckValueInRange("C1", "QTY", value, b.minimum, b.maximum); }), c.code);
  }

  // A bound of another numeric type compares by value; the message shows the bound.
  Bounds b;
  // A double minimum of 2.5 against the integer 2 must fail as too low. Only the start of the
  // message is compared, because the formatted bound follows it.
  b.minimum.SetAsDouble(2.5);
  try {
    CheckValueInRange("$C_Check$T$QTY", "QTY", integer(2), b.minimum, b.maximum);
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 75),
              "Constraint '$C_Check$T$QTY' violated. Value in field 'QTY' cannot be lower ");
  }
  // Texts compare by the collation.
  Bounds t;
  t.minimum.SetAsString("b");
  t.maximum.SetAsString("m");
  // The length 2 counts the terminator. "k" lies between "b" and "m" and passes, while "x" is
  // above "m" and fails with 30030.
  const char text[] = "k";
  EXPECT_EQ(EngineErrorCode([&] {
              CheckValueInRange("C", "F", {text, 2, TQuandraDataType::Char, false}, t.minimum, t.maximum);
            }),
            0);
  const char late[] = "x";
  EXPECT_EQ(EngineErrorCode([&] {
              CheckValueInRange("C", "F", {late, 2, TQuandraDataType::Char, false}, t.minimum, t.maximum);
            }),
            30030);
}

TEST(ConstraintNames, StemsSuffixesAndPrefix) {
  SeedUniqueNames(5);
  std::set<std::string> taken;
  auto isTaken = [&](const std::string& n) { return taken.count(n) > 0; };
  // A free name is "$", the kind, "$", the table, "$", and the column, with no suffix.
  EXPECT_EQ(MakeStemName("C_NotNull", "t", "c", isTaken), "$C_NotNull$t$c");
  taken.insert("$C_NotNull$t$c");
  const std::string second = MakeStemName("C_NotNull", "t", "c", isTaken);
  ASSERT_GT(second.size(), 14u);
  EXPECT_EQ(second.substr(0, 14), "$C_NotNull$t$c");
  // A taken stem gets a numeric suffix appended, below 65535.
  EXPECT_LT(std::stoi(second.substr(14)), 65535);
  EXPECT_EQ(MakeStemName("S_Autoinc", "Items", "ID", isTaken), "$S_Autoinc$Items$ID");

  // An action name is the key name plus "_Action"; if that is taken, "_" and a suffix follow.
  EXPECT_EQ(MakeActionName("FK1", isTaken), "FK1_Action");
  taken.insert("FK1_Action");
  const std::string action = MakeActionName("FK1", isTaken);
  EXPECT_EQ(action.substr(0, 11), "FK1_Action_");
  EXPECT_GT(action.size(), 11u);

  // The prefix is matched regardless of case. A shorter name such as "QuandraFK" passes unchanged,
  // and a name that is only the prefix fails with 11585.
  EXPECT_EQ(StripFKTempPrefix("QuandraFKTNP_FK1"), "FK1");
  EXPECT_EQ(StripFKTempPrefix("quandrafktnp_FK1"), "FK1");
  EXPECT_EQ(StripFKTempPrefix("FK1"), "FK1");
  EXPECT_EQ(StripFKTempPrefix("QuandraFK"), "QuandraFK");
  EXPECT_EQ(EngineErrorCode([] { StripFKTempPrefix("QuandraFKTNP_"); }), 11585);
}

}  // namespace
