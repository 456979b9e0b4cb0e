// Field and index definitions, parameters, the variant and the error form.
#include <gtest/gtest.h>

#include "classlib/DBFieldDefs.h"
#include "classlib/DBParams.h"
#include "tests/classlib/db_testdataset.h"

using namespace dbtest;

// Messages carry the owning dataset's name and a colon when there is one: 'Vec:' for this dataset,
// nothing after SetName(""), and nothing for definitions with no dataset. FieldTypeName gives the
// type's name without the ft prefix.
TEST(DatabaseError, NamesTheDataset) {
  VectorDataSet ds({});
  try {
    ds.FieldDefs().Find("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Vec: Field 'x' not found");
  }
  ds.SetName("");
  try {
    ds.FieldDefs().Find("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'x' not found");
  }
  TFieldDefs loose;  // no dataset: no prefix
  try {
    loose.Find("y");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'y' not found");
  }
  EXPECT_STREQ(FieldTypeName(ftLargeint), "Largeint");
  EXPECT_STREQ(FieldTypeName(ftFMTBcd), "FMTBcd");
}

// Definitions are found ignoring case, and adding a name that differs only in case raises. IndexOf
// is 0-based while FieldNo is 1-based, so Picture is at index 1 with FieldNo 2. CreateField copies
// the name, the size and the required flag given as Add's fourth argument, and binds the field to
// the dataset.
TEST(FieldDefs, AddFindAndCreateFields) {
  VectorDataSet ds({});
  TFieldDefs& defs = ds.FieldDefs();
  defs.Add("Name", ftString, 80, true);
  defs.Add("Picture", ftBlob, 10000000);
  EXPECT_THROW(defs.Add("NAME", ftInteger), EDatabaseError);
  EXPECT_EQ(defs.IndexOf("picture"), 1);
  EXPECT_EQ(defs.Find("PICTURE").FieldNo(), 2);
  EXPECT_THROW(defs.Find("nope"), EDatabaseError);
  EXPECT_THROW(defs[2], EDatabaseError);

  TField* name = defs[0].CreateField(ds);
  EXPECT_EQ(name->FieldName(), "Name");
  EXPECT_EQ(name->Size(), 80);
  EXPECT_TRUE(name->Required());
  EXPECT_EQ(name->DataSet(), &ds);
  EXPECT_EQ(defs[1].CreateField(ds)->Size(), 10000000);

  TFieldDefs copy;
  // Assign copies the definitions, so clearing the source leaves the copy with both.
  copy.Assign(defs);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[1].DataType(), ftBlob);
  defs.Clear();
  EXPECT_EQ(copy.Count(), 2);
}

// NewFieldOfType picks a field class per type. ftFmtMemo shares TMemoField and ftTypedBinary
// shares TBlobField, yet each field still reports the type it was made for. Types with no class
// give null, and CreateField on such a definition raises, naming the field.
TEST(FieldDefs, FieldClassPerType) {
  struct Case {
    TFieldType type;
    std::function<bool(TField*)> isClass;
  };
  // is takes a typed null pointer only to carry its type. The predicate it returns casts to that
  // type, and decltype on probe needs no capture.
  auto is = [](auto* probe) { return [](TField* f) { return dynamic_cast<decltype(probe)>(f) != nullptr; }; };
  const Case cases[] = {
      {ftString, is((TStringField*)nullptr)},        {ftFixedChar, is((TFixedCharField*)nullptr)},
      {ftWideString, is((TWideStringField*)nullptr)}, {ftSmallint, is((TSmallintField*)nullptr)},
      {ftInteger, is((TIntegerField*)nullptr)},      {ftWord, is((TWordField*)nullptr)},
      {ftAutoInc, is((TAutoIncField*)nullptr)},      {ftLargeint, is((TLargeintField*)nullptr)},
      {ftFloat, is((TFloatField*)nullptr)},          {ftCurrency, is((TCurrencyField*)nullptr)},
      {ftBoolean, is((TBooleanField*)nullptr)},      {ftDate, is((TDateField*)nullptr)},
      {ftTime, is((TTimeField*)nullptr)},            {ftDateTime, is((TDateTimeField*)nullptr)},
      {ftTimeStamp, is((TSQLTimeStampField*)nullptr)}, {ftBytes, is((TBytesField*)nullptr)},
      {ftVarBytes, is((TVarBytesField*)nullptr)},    {ftBlob, is((TBlobField*)nullptr)},
      {ftGraphic, is((TGraphicField*)nullptr)},      {ftMemo, is((TMemoField*)nullptr)},
      {ftFmtMemo, is((TMemoField*)nullptr)},         {ftTypedBinary, is((TBlobField*)nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.type));
    std::unique_ptr<TField> f = NewFieldOfType(c.type);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->DataType(), c.type);
    EXPECT_TRUE(c.isClass(f.get()));
  }
  for (TFieldType t : {ftBCD, ftFMTBcd, ftCursor, ftADT, ftVariant, ftUnknown}) EXPECT_EQ(NewFieldOfType(t), nullptr);
  VectorDataSet ds({});
  ds.FieldDefs().Add("Amount", ftBCD);
  try {
    ds.FieldDefs()[0].CreateField(ds);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Vec: Field 'Amount' is of an unknown type");
  }
}

// Index names are unique ignoring case. GetIndexForFields matches field names ignoring case, so
// RecordID finds recordid_key. An exact field list wins over a longer index whose list starts with
// it. Asking for case-insensitive matching finds only a case-insensitive index, so Name;City then
// finds nothing. A field that is not leading (City), a partial name (Nam) or an empty list finds
// nothing.
TEST(IndexDefs, LookupsAndSearchByFields) {
  TIndexDefs defs;
  defs.Add("recordid_key", "recordid", {ixPrimary, ixUnique});
  defs.Add("name_city", "Name;City", {});
  defs.Add("name_ci", "name", {ixCaseInsensitive});
  defs.Add("expr", "Name", {ixExpression});
  EXPECT_THROW(defs.Add("RECORDID_KEY", "x", {}), EDatabaseError);
  EXPECT_EQ(defs.Find("NAME_CITY").Fields(), "Name;City");
  EXPECT_THROW(defs.Find("missing"), EDatabaseError);
  EXPECT_TRUE(defs[0].Options().Contains(ixPrimary));
  EXPECT_FALSE(defs[0].Options().Contains(ixDescending));

  struct Case {
    const char* fields;
    bool caseInsensitive;
    const char* expected;  // index name, nullptr for none
  };
  const Case cases[] = {
      {"RecordID", false, "recordid_key"},
      {"name;city", false, "name_city"},
      {"Name", false, "name_ci"},  // exact match before a longer index
      {"Name", true, "name_ci"},
      {"Name;City", true, nullptr},
      {"City", false, nullptr},
      {"Nam", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    TIndexDef* def = defs.GetIndexForFields(c.fields, c.caseInsensitive);
    if (c.expected) {
      ASSERT_NE(def, nullptr);
      EXPECT_EQ(def->Name(), c.expected);
    } else {
      EXPECT_EQ(def, nullptr);
    }
  }
  defs.Delete(2);
  // With name_ci gone, name matches name_city by its leading field. The expression index, although
  // its text is Name, is not taken.
  EXPECT_EQ(defs.GetIndexForFields("name", false)->Name(), "name_city");  // a leading part
  // FindIndexForFields raises where GetIndexForFields would return null.
  EXPECT_THROW(defs.FindIndexForFields("City"), EDatabaseError);

  TIndexDefs copy;
  defs[1].SetDescFields("City");
  copy.Assign(defs);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy[1].DescFields(), "City");
  // Assigned again at the same count: every field follows, and the copy's
  // definitions stay its own.
  TIndexDef& kept = copy[1];
  defs[1].SetName("renamed");
  defs[1].SetFields("City;Name");
  defs[1].SetDescFields("");
  defs[1].SetCaseInsFields("Name");
  defs[1].SetOptions(TIndexOptions{ixUnique});
  // The copy already has three entries, so each entry is updated in place: same object, same
  // collection, every property copied.
  copy.Assign(defs);
  EXPECT_EQ(&copy[1], &kept);
  EXPECT_EQ(kept.Collection(), &copy);
  EXPECT_EQ(kept.Name(), "renamed");
  EXPECT_EQ(kept.Fields(), "City;Name");
  EXPECT_EQ(kept.DescFields(), "");
  EXPECT_EQ(kept.CaseInsFields(), "Name");
  EXPECT_TRUE(kept.Options() == TIndexOptions{ixUnique});
  defs.Delete(0);
  // After the source loses its first entry, the copy shrinks to two and follows the source's
  // order.
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[0].Name(), "renamed");
}

// ParseSQL turns each :name into ? and, with true, creates one parameter per distinct name. Names
// match ignoring case and keep the spelling first seen, so :x and :X give one parameter. Colons
// inside single or double quotes and inside comments are left alone. An unquoted :: becomes a
// single colon. A double-quoted name may hold spaces, and a colon with no name after it stays as
// it is. With false, the text is the same and no parameters are made.
TEST(Params, ParseSQL) {
  struct Case {
    const char* sql;
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"select * from t where a = :a and b=:B_2", "select * from t where a = ? and b=?", {"a", "B_2"}},
      {"where a = :x or b = :X", "where a = ? or b = ?", {"x"}},
      {"where s = ':no' and d = \"col:umn\" and t = :yes", "where s = ':no' and d = \"col:umn\" and t = ?", {"yes"}},
      {"select '10::30', 10::30 -- :c\n/* :d */ :e", "select '10::30', 10:30 -- :c\n/* :d */ ?", {"e"}},
      {"where :\"first name\" = 1", "where ? = 1", {"first name"}},
      {"a = : b and :", "a = : b and :", {}},
      {"where x = :p\xc3\xa9", "where x = ?", {"p\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TParams params;
    EXPECT_EQ(params.ParseSQL(c.sql, true), c.text);
    std::vector<std::string> names;
    for (int i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
    EXPECT_EQ(names, c.names);
    TParams none;
    EXPECT_EQ(none.ParseSQL(c.sql, false), c.text);
    EXPECT_EQ(none.Count(), 0);
  }
}

// A new parameter is null and unbound, and reads 0 and empty text. A value binds it and sets
// DataType from the value's kind. 5000000000 needs more than 32 bits, so it gives ftLargeint, and
// AsInteger raises. SetAsInteger switches the type to ftInteger. A blob keeps its zero byte, and
// lookup by name ignores case.
TEST(Params, ValuesTypesAndCopies) {
  TParams params;
  TParam& id = params.CreateParam(ftUnknown, "ID", ptInput);
  TParam& pic = params.CreateParam(ftUnknown, "Pic", ptInput);
  params.CreateParam(ftUnknown, "Unset", ptInput);
  EXPECT_TRUE(id.IsNull());
  EXPECT_FALSE(id.Bound());
  EXPECT_EQ(id.AsInteger(), 0);
  EXPECT_EQ(id.AsString(), "");

  id.SetValue(Variant(5000000000LL));
  EXPECT_EQ(id.DataType(), ftLargeint);  // the kind of the first value
  EXPECT_TRUE(id.Bound());
  EXPECT_EQ(id.AsLargeInt(), 5000000000LL);
  EXPECT_THROW(id.AsInteger(), EVariantError);
  id.SetAsInteger(12);
  EXPECT_EQ(id.DataType(), ftInteger);
  EXPECT_EQ(id.AsString(), "12");
  pic.SetAsBlob(std::string("\0ab", 3));
  EXPECT_EQ(pic.DataType(), ftBlob);
  EXPECT_EQ(pic.AsBlob(), std::string("\0ab", 3));
  EXPECT_EQ(params.ParamByName("pic").AsBlob().size(), 3u);
  EXPECT_EQ(params.FindParam("nothing"), nullptr);
  EXPECT_THROW(params.ParamByName("nothing"), EDatabaseError);
  EXPECT_THROW(params[3], EDatabaseError);

  // Values move to same-named parameters only.
  TParams other;
  other.CreateParam(ftUnknown, "id", ptInput);
  other.CreateParam(ftUnknown, "Extra", ptInput);
  // AssignValues copies value, type and bound flag to the same-named parameter, matching ignoring
  // case. The target keeps its own name, and unmatched parameters stay unbound.
  other.AssignValues(params);
  EXPECT_EQ(other[0].AsInteger(), 12);
  EXPECT_EQ(other[0].DataType(), ftInteger);
  EXPECT_TRUE(other[0].Bound());
  EXPECT_FALSE(other[1].Bound());
  EXPECT_EQ(other[0].Name(), "id");

  TParams copy;
  // Assign copies every parameter, values included.
  copy.Assign(params);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy[1].AsBlob(), std::string("\0ab", 3));

  // A field's value and type.
  VectorDataSet ds({{"When", ftDate}});
  ds.Open();
  ds.Append();
  ds.FieldByName("When").SetAsDateTime(100.5);
  TParam p;
  // AssignField takes the field's name, type and value. Through the ftDate field, 100.5 reads back
  // as 100.0.
  p.AssignField(ds.FieldByName("When"));
  EXPECT_EQ(p.Name(), "When");
  EXPECT_EQ(p.DataType(), ftDate);
  EXPECT_EQ(p.AsDateTime(), 100.0);
  ds.FieldByName("When").Clear();
  // A null field value still marks the parameter bound.
  p.AssignFieldValue(ds.FieldByName("When"), ds.FieldByName("When").Value());
  EXPECT_TRUE(p.IsNull());
  EXPECT_TRUE(p.Bound());
}

TEST(Variant, ConversionTable) {
  struct Case {
    Variant v;
    const char* asString;  // nullptr: raises
    const char* asInt;
    const char* asDouble;
    const char* asBool;
  };
  const Case cases[] = {
      {Variant(), "", "0", "0", "False"},
      {Variant::Null(), nullptr, nullptr, nullptr, nullptr},
      {Variant(true), "True", "-1", "-1", "True"},
      {Variant(42), "42", "42", "42", "True"},
      {Variant(2.5), "2.5", "2", "2.5", "True"},
      {Variant(-3.5), "-3.5", "-4", "-3.5", "True"},
      {Variant("17"), "17", "17", "17", "True"},
      {Variant(" 1.5e1 "), " 1.5e1 ", "15", "15", "True"},
      {Variant("FALSE"), "FALSE", nullptr, nullptr, "False"},
      {Variant("abc"), "abc", nullptr, nullptr, nullptr},
      {Variant(u"w\u00e9"), "w\xc3\xa9", nullptr, nullptr, nullptr},
      {Variant::FromDate(45000.75), "2023-03-15 18:00:00", "45001", "45000.75", "True"},
      {Variant::FromCurrency(Currency::FromScaled(25000)), "2.5", "2", "2.5", "True"},
      {Variant::FromCurrency(Currency::FromScaled(35000)), "3.5", "4", "3.5", "True"},
      {Variant::FromWord(65535), "65535", "65535", "65535", "True"},
      {Variant::FromBytes("ab"), "ab", nullptr, nullptr, nullptr},
      {Variant::Array({Variant(1)}), nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Variant::TypeName(c.v.VarType()));
    // check compares the conversion's text, or expects EVariantError when no text is given.
    auto check = [](const char* expected, const std::function<std::string()>& get) {
      if (expected) EXPECT_EQ(get(), expected);
      else EXPECT_THROW(get(), EVariantError);
    };
    check(c.asString, [&] { return c.v.AsString(); });
    // Numeric and boolean results are turned back into a Variant, so every column compares one
    // string form.
    check(c.asInt, [&] { return Variant(static_cast<long long>(c.v.AsInt64())).AsString(); });
    check(c.asDouble, [&] { return Variant(c.v.AsDouble()).AsString(); });
    check(c.asBool, [&] { return Variant(c.v.AsBoolean()).AsString(); });
  }
  EXPECT_THROW(Variant(5000000000LL).AsInteger(), EVariantError);
  // Equality compares numbers across kinds, and narrow and wide strings by content. A number never
  // equals a string, and bytes never equal a string. Null equals Null but not an unassigned
  // Variant.
  EXPECT_EQ(Variant(1), Variant(1.0));
  EXPECT_EQ(Variant::FromSmallint(7), Variant(7LL));
  EXPECT_EQ(Variant::FromCurrency(Currency::FromScaled(15000)), Variant(1.5));
  EXPECT_FALSE(Variant::FromBytes("a") == Variant("a"));
  try {
    Variant::Null().AsInt64();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (Int64)");
  }
  EXPECT_EQ(Variant("a"), Variant(u"a"));
  EXPECT_FALSE(Variant(1) == Variant("1"));
  EXPECT_EQ(Variant::Null(), Variant::Null());
  EXPECT_FALSE(Variant::Null() == Variant());
  EXPECT_EQ(Variant::Array({Variant(1), Variant("x")}).AsArray().size(), 2u);
}
