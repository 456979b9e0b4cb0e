/*
 * Tests the named query parameter and its list. It covers the stream form (name length, name
 * bytes, then the value), errors on damaged or short streams and on short writes, how Assign
 * treats the name, case-insensitive lookup, and value copies that no longer follow the parameter.
 * A memory stream stands in for real storage, and ShortStream cuts writes off after a byte budget
 * so that each write-failure path is reached.
 */
#include <gtest/gtest.h>

#include <string>

#include "classlib/SysUtils.h"
#include "engine/sql/lexer/QuandraSQLParams.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/engine/common/MemStream.h"

namespace {

using DT = TQuandraDataType;

// Accepts only the first `budget` bytes written.
class ShortStream : public TestMemStream {
 public:
  explicit ShortStream(int32_t budget) : budget_(budget) {}
  // Returns the number of bytes taken, so a write past the budget reports fewer than were asked;
  // once the budget is spent it returns 0 without writing.
  int32_t Write(const void* buffer, int32_t count) override {
    const int32_t n = std::min(count, budget_);
    budget_ -= n;
    return n > 0 ? TestMemStream::Write(buffer, n) : 0;
  }

 private:
  int32_t budget_;
};

// Little-endian 32-bit form, lowest byte first, which is how the name length is expected in the
// stream.
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

TEST(SQLParam, StreamFormRoundTrips) {
  // The first name is 7 bytes long, hence Le32(7). The empty name and the NULL Date cover the edge
  // cases on reload.
  TQuandraSQLParam text("Stra\xC3\x9F" "e"), number("n"), empty(""), null("nothing");
  text.SetAsString("Main; DROP");
  number.SetAsInteger(-7);
  empty.SetAsDouble(2.5);
  null.Clear(DT::Date);

  TestMemStream stream;
  for (const TQuandraSQLParam* p : {&text, &number, &empty, &null}) p->SaveToStream(stream);
  // Name length, name bytes, then the value as a plain value writes itself.
  TestMemStream plain;
  text.TQuandraVariant::SaveToStream(plain);
  EXPECT_EQ(stream.bytes().substr(0, 4 + 7 + plain.bytes().size()), Le32(7) + "Stra\xC3\x9F" "e" + plain.bytes());

  stream.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
  for (const TQuandraSQLParam* p : {&text, &number, &empty, &null}) {
    // back starts with a different name and an Integer value, so the load must overwrite both.
    TQuandraSQLParam back("old");
    back.SetAsInteger(1);
    back.LoadFromStream(stream);
    EXPECT_EQ(back.Name(), p->Name());
    EXPECT_EQ(back.DataType(), p->DataType());
    EXPECT_EQ(back.IsNull(), p->IsNull());
    if (!p->IsNull()) {
      EXPECT_EQ(back.GetAsString(), p->GetAsString());
    }
  }
  // All four were read back and no bytes are left over.
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(SQLParam, UntrustedStreamsAndShortWrites) {
  TQuandraSQLParam p;
  // A name longer than the bytes left is refused before anything is allocated.
  for (const std::string& bytes : {Le32(0xFFFFFFFFu), Le32(6) + "abc", Le32(0x7FFFFFFF) + "x", std::string("\x01\x00", 2)}) {
    TestMemStream s(bytes);
    EXPECT_EQ(EngineErrorCode([&] { p.LoadFromStream(s); }), 11190) << bytes.size();
  }
  // The name is there but the value is not.
  TestMemStream cut(Le32(1) + "a");
  EXPECT_EQ(EngineErrorCode([&] { p.LoadFromStream(cut); }), 10183);

  TQuandraSQLParam named("abc");
  named.SetAsInteger(3);
  struct Case {
    int32_t budget, code;
  };
  // "abc" is written as 4 length bytes and then 3 name bytes. Budgets 0 and 3 fail inside the
  // length, 4 and 6 inside the name, and 7 only in the value, each with its own code.
  for (const Case c : {Case{0, 11192}, Case{3, 11192}, Case{4, 11193}, Case{6, 11193}, Case{7, 10179}}) {
    ShortStream s(c.budget);
    EXPECT_EQ(EngineErrorCode([&] { named.SaveToStream(s); }), c.code) << c.budget;
  }
}

TEST(SQLParam, AssignTakesTheNameOnlyFromAParameter) {
  TQuandraSQLParam source("src"), target("dst");
  source.SetAsString("v");
  // Assigning from a parameter copies its name and its value, and IsBorrowed is false afterwards.
  target.Assign(source, true);
  EXPECT_EQ(target.Name(), "src");
  EXPECT_EQ(target.GetAsString(), "v");
  EXPECT_FALSE(target.IsBorrowed());

  TQuandraVariant plain(DT::Integer);
  plain.SetAsInteger(9);
  // From a plain value only the value changes; the name stays.
  target.Assign(plain, true);
  EXPECT_EQ(target.Name(), "src");
  EXPECT_EQ(target.GetAsInteger(), 9);

  // Through the base class, as generic code calls it.
  TQuandraVariant& asValue = target;
  // Called through a base-class reference, a parameter source still brings its name along.
  asValue.Assign(source, false);
  EXPECT_EQ(target.Name(), "src");
  EXPECT_EQ(target.GetAsString(), "v");
}

TEST(SQLParams, ListAndLookup) {
  TQuandraSQLParams params;
  EXPECT_EQ(params.Count(), 0);
  EXPECT_EQ(params.FindParam("a"), nullptr);
  // A new item starts as an unnamed NULL.
  TQuandraSQLParam& first = params.Add();
  EXPECT_TRUE(first.IsNull());
  EXPECT_EQ(first.Name(), "");
  first.SetName("\xC3\xA4pfel");  // "äpfel"
  first.SetAsInteger(1);
  params.Add().SetName("Id");
  params.Add().SetName("ID");
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(&params.Items(0), &first);

  // Letter case is ignored beyond ASCII too; the first of equal names wins.
  EXPECT_EQ(params.FindParam("\xC3\x84PFEL"), &first);
  // Both Id and ID match iD; the earlier one, Items(1), is returned.
  EXPECT_EQ(params.FindParam("iD"), &params.Items(1));
  EXPECT_EQ(params.FindParam("I"), nullptr);
  EXPECT_EQ(params.FindParam(""), nullptr);

  // Indexes out of range in either direction throw a list error.
  EXPECT_THROW(params.Items(3), classlib::EListError);
  EXPECT_THROW(params.Items(-1), classlib::EListError);
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
  EXPECT_EQ(params.FindParam("id"), nullptr);
}

TEST(SQLParams, CopiesAreIndependentValues) {
  TQuandraSQLParams params;
  TQuandraSQLParam& p = params.Add();
  p.SetName("p");
  p.SetAsString("before");
  // Lookup ignores case (P finds p), and the copy is a plain value, not a parameter.
  std::shared_ptr<const TQuandraVariant> copy = params.CopyParamValue("P");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(dynamic_cast<const TQuandraSQLParam*>(copy.get()), nullptr);
  p.SetAsString("after");
  EXPECT_EQ(copy->GetAsString(), "before");
  // The copy has its own data, so later changes to the parameter do not reach it.
  EXPECT_NE(copy->Data(), p.Data());
  EXPECT_EQ(params.CopyParamValue("q"), nullptr);
}

}  // namespace
