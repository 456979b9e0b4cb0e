/*
 * Checks how TChecklist turns a record's checklist value into items and back, and how
 * TChecklistPart edits a feature. Item captions come from the template's feature names, not from
 * the stored value, while ticks and sub-items come from the record. Fresh builds the value for a
 * new record, Load reads a stored one, and Value returns the bytes written from the current items.
 * Expected bytes are built with TTaggedWriter or WriteChecklist, so the tests compare whole
 * encodings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalogue/checklist/Checklist.h"
#include "catalogue/formats/TaggedStream.h"
#include "tests/catalogue/support/FakePorts.h"

namespace {

// Features F1 to F100, plus attribute values at 12 to 14 that the feature editor receives as its
// three captions.
TTemplateState Features() {
  TTemplateState state;
  for (int i = 0; i < TTemplateState::kFeatureCount; ++i) state.Features[i] = "F" + std::to_string(i + 1);
  state.Attributes[12].Value = "Skill";
  state.Attributes[13].Value = "Version";
  state.Attributes[14].Value = "Note";
  return state;
}

TEST(Checklist, NewRecordBytes) {
  TTemplateState state = Features();
  TChecklist list;
  list.Fresh(state);
  std::string expected;
  TTaggedWriter w(expected);
  // A fresh value is the item count, then for each item its caption, a count of 2, two empty
  // strings and an unticked flag.
  w.WriteInteger(100);
  for (int i = 0; i < 100; ++i) {
    w.WriteString("F" + std::to_string(i + 1));
    w.WriteInteger(2);
    w.WriteString("");
    w.WriteString("");
    w.WriteBoolean(false);
  }
  EXPECT_EQ(list.Value(), expected);
  // Golden start: int8 100, string "F1", int8 2, two empty strings, false.
  EXPECT_EQ(list.Value().substr(0, 11), std::string("\x02\x64\x06\x02" "F1\x02\x02\x06\x00\x06", 11));
}

TEST(Checklist, CaptionsComeFromTheTemplateAndExtraItemsRoundTrip) {
  TTemplateState state = Features();
  // 102 items: two more than the template has features.
  std::vector<TChecklistItem> stored(102);
  for (size_t i = 0; i < stored.size(); ++i) stored[i].Caption = "stored " + std::to_string(i);
  stored[1].Ticked = true;
  stored[1].SubItems = {"v2", "ok"};
  stored[101].SubItems = {"one", "two", "three"};
  const std::string bytes = WriteChecklist(stored);

  TChecklist list;
  ASSERT_TRUE(list.Load(bytes, state));
  ASSERT_EQ(list.Items().size(), 102u);
  // The stored caption is replaced by the template's F2, but the tick and sub-items stay.
  EXPECT_EQ(list.Items()[1].Caption, "F2");
  EXPECT_TRUE(list.Items()[1].Ticked);
  EXPECT_EQ(list.Items()[1].SubItem(1), "ok");
  // Items past the template's 100 features keep their stored captions.
  EXPECT_EQ(list.Items()[100].Caption, "stored 100");
  std::vector<TChecklistItem> back = ReadChecklist(list.Value());
  // Writing back keeps the extra item whole, and the written value carries the template captions.
  EXPECT_EQ(back[101], stored[101]);
  EXPECT_EQ(back[5].Caption, "F6");
}

TEST(Checklist, EmptyAndDamagedValues) {
  TTemplateState state = Features();
  TChecklist list;
  // An empty value is a new record: Load succeeds with 100 fresh items.
  EXPECT_TRUE(list.Load("", state));
  EXPECT_EQ(list.Items().size(), 100u);

  std::string good = WriteChecklist(std::vector<TChecklistItem>(3));
  for (const std::string& damaged : {good.substr(0, good.size() - 1), std::string("\x04\xff\xff\xff\x7f", 5),
                                     std::string("\x06\x01x", 3)}) {
    // Each damaged value fails to load and falls back to fresh items, yet Value still returns the
    // damaged bytes until the user edits.
    EXPECT_FALSE(list.Load(damaged, state));
    EXPECT_EQ(list.Items().size(), 100u);
    EXPECT_EQ(list.Value(), damaged);  // kept until edited
  }
  // An edit rewrites the value from the items, and the result reads again.
  list.SetTicked(0, true);
  EXPECT_TRUE(ReadChecklist(list.Value())[0].Ticked);
}

// New records in a row share one fresh list; whatever changed the list in
// between (an edit, a loaded record, renamed features) must not leak into the
// next fresh one, nor an earlier written value.
TEST(Checklist, FreshAfterAChangeIsFreshAgain) {
  auto freshBytes = [](const TTemplateState& state) {
    std::vector<TChecklistItem> items(TTemplateState::kFeatureCount);
    for (size_t i = 0; i < items.size(); ++i) items[i].Caption = state.Features[i];
    return WriteChecklist(items);
  };
  std::vector<TChecklistItem> other(3);
  other[0].Ticked = true;
  const std::string otherBytes = WriteChecklist(other);
  struct Case {
    const char* name;
    std::function<void(TChecklist&, TTemplateState&)> change;
  } cases[] = {
      {"ticked", [](TChecklist& l, TTemplateState&) { l.SetTicked(3, true); }},
      {"item set", [](TChecklist& l, TTemplateState&) { l.SetItem(0, TChecklistItem{"X", {"a", "b"}, true}); }},
      {"record loaded", [&](TChecklist& l, TTemplateState& s) { ASSERT_TRUE(l.Load(otherBytes, s)); }},
      {"damaged record loaded", [](TChecklist& l, TTemplateState& s) { ASSERT_FALSE(l.Load("\x06\x01x", s)); }},
      {"feature renamed", [](TChecklist&, TTemplateState& s) { s.Features[4] = "Renamed"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTemplateState state = Features();
    TChecklist list;
    list.Fresh(state);
    EXPECT_EQ(list.Value(), freshBytes(state));
    c.change(list, state);
    (void)list.Value();
    list.Fresh(state);
    // After a rename, freshBytes is built from the state as it is now.
    EXPECT_EQ(list.Value(), freshBytes(state));
    EXPECT_EQ(list.Items(), ReadChecklist(freshBytes(state)));
  }
}

// Records what the part showed and returns Answer, or the entry unchanged when none is set.
class FakeFeatureEditor : public IFeatureEditor {
 public:
  TFeatureEntry EditFeature(const TFeatureEntry& entry, const std::array<std::string, 3>& captions) override {
    Shown = entry;
    Captions = captions;
    return Answer ? *Answer : entry;
  }
  std::optional<TFeatureEntry> Answer;
  TFeatureEntry Shown;
  std::array<std::string, 3> Captions;
};

TEST(Checklist, EditRenamesTheFeatureForEveryRecord) {
  TTemplateState state = Features();
  cataloguetest::FakePrompter prompter;
  TChecklistPart part(state, &prompter);
  FakeFeatureEditor editor;
  // Adding with no index shows an empty entry.
  part.EditItem(std::nullopt, editor);
  EXPECT_EQ(editor.Shown.Title, "");

  // Bytes taken before the rename; loading them afterwards shows whether the rename reaches other
  // records.
  const std::string otherRecord = part.List().Value();
  editor.Answer = TFeatureEntry{"Seven", true, "1.0", "fine"};
  // Index 6 is the seventh feature, F7.
  part.EditItem(6, editor);
  EXPECT_EQ(editor.Shown.Title, "F7");
  EXPECT_EQ(editor.Captions, (std::array<std::string, 3>{"Skill", "Version", "Note"}));
  EXPECT_EQ(state.Features[6], "Seven");
  EXPECT_EQ(part.List().Items()[6].SubItem(0), "1.0");

  TChecklist other;
  ASSERT_TRUE(other.Load(otherRecord, state));
  EXPECT_EQ(other.Items()[6].Caption, "Seven");
  // The caption follows the renamed template, but the tick set in the edit belongs only to the
  // edited record.
  EXPECT_FALSE(other.Items()[6].Ticked);

  // The name is kept in the template's column of 80 bytes: cut on a
  // character, and the user is told.
  EXPECT_TRUE(prompter.Shown.empty());
  std::string longName;
  // Each character is three bytes; 27 of them make 81 bytes, one past the column.
  for (int i = 0; i < 27; ++i) longName += "\xE6\x97\xA5";  // 81 bytes
  editor.Answer = TFeatureEntry{longName, true, "1.0", "fine"};
  part.EditItem(7, editor);
  // 80 bytes would split the 27th character, so the name stops at 26 characters, 78 bytes.
  EXPECT_EQ(state.Features[7], longName.substr(0, 78));
  EXPECT_EQ(part.List().Items()[7].Caption, longName.substr(0, 78));
  EXPECT_EQ(prompter.Shown,
            std::vector<std::string>{"info: " + std::string(ChecklistMsg::kTitleShortened) + longName.substr(0, 78)});
}

}  // namespace
