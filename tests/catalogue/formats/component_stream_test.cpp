/*
 * Tests WriteComponent and ReadComponent, which store a TStoredComponent behind a "TPF0" signature
 * as tagged values through TTaggedWriter and TTaggedReader. A component holds a class name, a
 * name, an ordered list of typed properties and its child components. The tests check exact bytes
 * for a small component and round trips of every value kind and of a child with flags and
 * position. They also check that rewriting what was read gives the same bytes. Cut, mis-signed,
 * over-nested or ambiguous input must raise ECatalogueFormatError, and the writer refuses
 * components whose bytes would read back as something else.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogue/formats/ComponentStream.h"

namespace {

// Properties keep dotted names such as "Font.Height" as single names. MaxFontSize 70000 needs the
// four-byte integer form. This component also serves as the child in the round-trip test and as
// the base of the damaged streams.
TStoredComponent FontDialog() {
  TStoredComponent c;
  c.ClassName = "TFontDialog";
  c.Name = "ItemFont";
  c.Set("Font.Charset", TStoredValue::OfIdent("DEFAULT_CHARSET"));
  c.Set("Font.Color", TStoredValue::OfIdent("clWindowText"));
  c.Set("Font.Height", TStoredValue::OfInteger(-11));
  c.Set("Font.Name", TStoredValue::OfString("MS Sans Serif"));
  c.Set("Font.Style", TStoredValue::OfSet({"fsBold", "fsUnderline"}));
  c.Set("MinFontSize", TStoredValue::OfInteger(0));
  c.Set("MaxFontSize", TStoredValue::OfInteger(70000));
  return c;
}

// The expected string is the whole 42-byte layout. Reading it must consume every byte, Find looks
// up property names without regard to case, and it returns null for a name not present.
TEST(ComponentStream, WritesTheFilerLayoutAndReadsItBack) {
  TStoredComponent color;
  color.ClassName = "TColorDialog";
  color.Name = "BorderColor";
  color.Set("Color", TStoredValue::OfInteger(0x00FF8000));
  std::string out;
  TTaggedWriter w(out);
  WriteComponent(w, color);
  EXPECT_EQ(out, std::string("TPF0\x0CTColorDialog\x0B" "BorderColor\x05" "Color\x04\x00\x80\xFF\x00\x00\x00", 42));

  TTaggedReader r(out);
  TStoredComponent back = ReadComponent(r);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(back.ClassName, "TColorDialog");
  EXPECT_EQ(back.Name, "BorderColor");
  ASSERT_NE(back.Find("color"), nullptr);  // property names match without case
  EXPECT_EQ(back.Find("Color")->Integer, 0x00FF8000);
  EXPECT_EQ(back.Find("Font"), nullptr);
}

// One property of each kind: float, both booleans, and a 300-byte string that must come back as
// vaLString. It also has binary holding zero bytes, a value beyond 32 bits that must come back as
// vaInt64, nested lists including an empty one, and a nil.
TEST(ComponentStream, EveryValueKindAndChildrenRoundTrip) {
  TStoredComponent tree;
  tree.ClassName = "TTreeView";
  tree.Name = "DescriptionTree";
  tree.Set("Left", TStoredValue::OfInteger(8));
  tree.Set("Indent", TStoredValue::OfFloat(19.5L));
  tree.Set("ReadOnly", TStoredValue::OfBoolean(true));
  tree.Set("HideSelection", TStoredValue::OfBoolean(false));
  tree.Set("Hint", TStoredValue::OfString(std::string(300, 'h')));
  tree.Set("Items.Data", TStoredValue::OfBinary(std::string("\x01\x00\x00\x00\xFF", 5)));
  tree.Set("Big", TStoredValue::OfInteger(int64_t{1} << 40));
  tree.Set("Strings", TStoredValue::OfList({TStoredValue::OfString("a"), TStoredValue::OfInteger(300),
                                            TStoredValue::OfList({})}));
  tree.Set("PopupMenu", TStoredValue{});
  // A default TStoredValue is given the vaNil type by hand, so the nil kind is exercised too.
  tree.Properties.back().Value.Type = TValueType::vaNil;
  tree.Children.push_back(FontDialog());
  // With Flags 2 the child's position is written and must be read back as ChildPos.
  tree.Children.back().Flags = 2;  // child position stored
  tree.Children.back().ChildPos = 3;

  std::string out;
  TTaggedWriter w(out);
  WriteComponent(w, tree);
  TTaggedReader r(out);
  TStoredComponent back = ReadComponent(r);
  EXPECT_TRUE(r.AtEnd());
  ASSERT_EQ(back.Properties.size(), tree.Properties.size());
  for (size_t i = 0; i < tree.Properties.size(); ++i) {
    SCOPED_TRACE(tree.Properties[i].Name);
    EXPECT_EQ(back.Properties[i].Name, tree.Properties[i].Name);
    EXPECT_TRUE(back.Properties[i].Value == tree.Properties[i].Value);
  }
  EXPECT_EQ(back.Find("Hint")->Type, TValueType::vaLString);
  EXPECT_EQ(back.Find("Big")->Type, TValueType::vaInt64);
  ASSERT_EQ(back.Children.size(), 1u);
  const TStoredComponent& font = back.Children[0];
  EXPECT_EQ(font.Flags, 2);
  EXPECT_EQ(font.ChildPos, 3);
  EXPECT_EQ(font.Find("Font.Style")->Set, (std::vector<std::string>{"fsBold", "fsUnderline"}));
  EXPECT_EQ(font.Find("Font.Name")->Text, "MS Sans Serif");
  EXPECT_EQ(font.Find("Font.Charset")->Text, "DEFAULT_CHARSET");
  EXPECT_EQ(font.Find("Font.Height")->Integer, -11);

  // Written again, the stream is the same bytes.
  std::string again;
  // Identical bytes on rewrite show that reading keeps everything the writer uses, including
  // property order.
  TTaggedWriter w2(again);
  WriteComponent(w2, back);
  EXPECT_EQ(again, out);
}

TEST(ComponentStream, DamagedStreamsRaise) {
  std::string good;
  TTaggedWriter w(good);
  WriteComponent(w, FontDialog());
  // Every cut of a valid stream is an error, never an overread.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    TTaggedReader r(std::string_view(good).substr(0, n));
    EXPECT_THROW(ReadComponent(r), ECatalogueFormatError);
  }
  std::string wrongSignature = good;
  // Byte 3 is the last character of the signature, so the stream no longer starts with "TPF0".
  wrongSignature[3] = '1';
  TTaggedReader r1(wrongSignature);
  EXPECT_THROW(ReadComponent(r1), ECatalogueFormatError);

  // Children nested far deeper than any stored form.
  std::string deep = "TPF0";
  // Each repeat opens one more child before any closes, 1000 levels deep, and the reader is
  // expected to raise on such depth.
  for (int i = 0; i < 1000; ++i) deep += std::string("\x01X\x01Y\x00", 5);
  TTaggedReader r2(deep);
  EXPECT_THROW(ReadComponent(r2), ECatalogueFormatError);

  // A property value of a kind the filer never writes.
  std::string odd("TPF0\x01X\x01Y\x01P\x0E\x00\x00", 13);
  TTaggedReader r3(odd);
  EXPECT_THROW(ReadComponent(r3), ECatalogueFormatError);

  // A child of no class behind a flags prefix: it would write back as the
  // end of its parent's children, so it is refused, and never written.
  std::string noClass("TPF0\x01X\x01Y\x00\xF0\x00\x01Z\x00\x00\x00", 16);
  TTaggedReader r4(noClass);
  EXPECT_THROW(ReadComponent(r4), ECatalogueFormatError);
  TStoredComponent parent = FontDialog();
  // The added child has an empty ClassName, which is exactly the case refused on reading above, so
  // writing it must raise too.
  parent.Children.emplace_back();
  std::string out;
  TTaggedWriter w4(out);
  EXPECT_THROW(WriteComponent(w4, parent), ECatalogueFormatError);

  // A class name as long as a prefix byte (240 bytes or more) behind a flags
  // prefix: written without flags, its length would read back as a prefix.
  std::string longClass("TPF0\xF0\xF0", 6);
  longClass += std::string(240, 'C') + std::string("\x01Y\x00\x00", 4);
  TTaggedReader r5(longClass);
  EXPECT_THROW(ReadComponent(r5), ECatalogueFormatError);
  TStoredComponent named = FontDialog();
  named.ClassName.assign(240, 'C');
  std::string out5;
  TTaggedWriter w5(out5);
  EXPECT_THROW(WriteComponent(w5, named), ECatalogueFormatError);
  // 239 bytes is the longest class name accepted behind flags, and it reads back unchanged.
  named.ClassName.assign(239, 'C');
  std::string out6;
  TTaggedWriter w6(out6);
  WriteComponent(w6, named);
  TTaggedReader r6(out6);
  EXPECT_EQ(ReadComponent(r6).ClassName, named.ClassName);
}

}  // namespace
