/*
 * Tests TStringList in sorted and unsorted use. It covers insertion under each duplicate policy
 * and case setting, a fixed collation with binary search, and index errors. It also covers reading
 * and writing line, comma and delimited text, name=value access, and change notifications batched
 * by BeginUpdate and EndUpdate. Loading and saving go through streams and files, including a BOM
 * and Windows-1252 input. TThreadList is checked last: LockList returns a holder that keeps other
 * threads out until it is destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "classlib/Lists.h"
#include "classlib/Streams.h"
#include "tests/support/TempDir.h"

using namespace classlib;

namespace {

// Copies the items through the list's iterators, so a whole list can be compared in one EXPECT_EQ.
std::vector<std::string> Items(const TStringList& l) { return {l.begin(), l.end()}; }

using V = std::vector<std::string>;

}  // namespace

TEST(StringList, SortedAddHonoursDuplicatesAndCase) {
  struct {
    TDuplicates dup;
    bool caseSensitive;
    std::vector<int> results;  // index returned by each Add, -1 for a refusal
    V expected;
  } cases[] = {
      {TDuplicates::dupIgnore, false, {0, 0, 1, 2, 0}, {"a", "b", "c"}},
      {TDuplicates::dupAccept, false, {0, 0, 2, 3, 1}, {"a", "a", "b", "B", "c"}},
      {TDuplicates::dupError, false, {0, 0, -1, 2, -1}, {"a", "b", "c"}},
      {TDuplicates::dupIgnore, true, {0, 0, 2, 3, 0}, {"a", "b", "B", "c"}},
      {TDuplicates::dupError, true, {0, 0, 2, 3, -1}, {"a", "b", "B", "c"}},
  };
  // Trace for dupAccept, case-insensitive: "b" goes to 0, then "a" to 0 in front of it, and "B"
  // counts as equal to "b" and goes after it at 2. Then "c" goes to 3, and the second "a" goes
  // after the first at 1.
  for (const auto& c : cases) {
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(c.dup);
    l.SetCaseSensitive(c.caseSensitive);
    std::vector<int> results;
    // Under dupIgnore, Add of a string already present returns the existing index without
    // inserting, so "B" gives 1 in the first row.
    for (const char* s : {"b", "a", "B", "c", "a"}) {
      try {
        results.push_back(l.Add(s));
      } catch (const EListError&) {
        results.push_back(-1);
      }
    }
    EXPECT_EQ(results, c.results) << int(c.dup) << " " << c.caseSensitive;
    EXPECT_EQ(Items(l), c.expected) << int(c.dup) << " " << c.caseSensitive;
  }
}

TEST(StringList, SortsByTheFixedCollation) {
  TStringList l;
  for (const char* s : {"b", "\xC3\xA4", "Z", "a", "10", "9", "A"}) l.Add(s);
  l.SetCaseSensitive(true);
  l.SetSorted(true);
  // Digits compare character by character, so "10" comes before "9". With case on, "a" precedes
  // "A", and "ä" follows both and precedes "b".
  EXPECT_EQ(Items(l), (V{"10", "9", "a", "A", "\xC3\xA4", "b", "Z"}));
  l.SetCaseSensitive(false);  // re-sorts; "a" and "A" keep their order
  EXPECT_EQ(Items(l), (V{"10", "9", "a", "A", "\xC3\xA4", "b", "Z"}));

  // The catalogue's search list: record IDs, sorted, duplicates ignored.
  TStringList ids;
  ids.SetSorted(true);
  for (const char* s : {"10", "9", "100", "10", "9"}) ids.Add(s);
  EXPECT_EQ(Items(ids), (V{"10", "100", "9"}));
  int index = -1;
  // Find sets index either to the match or to the insertion point. "11" falls between "100" and
  // "9".
  EXPECT_TRUE(ids.Find("100", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(ids.Find("11", index));
  EXPECT_EQ(index, 2);  // where it would go
  EXPECT_EQ(ids.IndexOf("9"), 2);
  EXPECT_EQ(ids.IndexOf("8"), -1);
  ids.Delete(0);
  EXPECT_EQ(Items(ids), (V{"100", "9"}));
}

TEST(StringList, UnsortedEditingAndIndexErrors) {
  TStringList l;
  l.Add("one");
  l.Add("Two");
  l.Insert(0, "zero");
  // An index equal to Count appends. An index of 5 on a four-item list is refused below.
  l.Insert(3, "three");
  l.Put(1, "ONE");
  EXPECT_EQ(Items(l), (V{"zero", "ONE", "Two", "three"}));
  EXPECT_EQ(l.IndexOf("two"), 2);  // case-insensitive by default
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("two"), -1);
  // Both one below zero and one equal to Count are out of range for reading, deleting and putting.
  for (int bad : {-1, 4}) {
    EXPECT_THROW(l.Strings(bad), EListError);
    EXPECT_THROW(l.Delete(bad), EListError);
    EXPECT_THROW(l.Put(bad, "x"), EListError);
  }
  EXPECT_THROW(l.Insert(5, "x"), EListError);
  try {
    // The message carries the bad index in parentheses.
    l.Delete(7);
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (7)");
  }
  l.SetSorted(true);
  // A sorted list refuses positional Insert and Put, and neither refusal changes the count.
  EXPECT_THROW(l.Insert(0, "x"), EListError);
  EXPECT_THROW(l.Put(0, "x"), EListError);
  EXPECT_EQ(l.Count(), 4);
}

TEST(StringList, Text) {
  struct {
    std::string in;
    V lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n", {""}},
      {"a\r\r\nb", {"a", "", "b"}},
  };
  // CR LF, lone LF and lone CR each end a line, and a final break adds no empty item. "a\r\r\nb"
  // is a CR followed by a CR LF, which gives an empty middle line.
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.in);
    EXPECT_EQ(Items(l), c.lines) << c.in;
  }
  TStringList l;
  l.Add("x");
  l.Add("y");
  // Text ends every line, the last included, with LineBreak, which defaults to CR LF.
  EXPECT_EQ(l.Text(), "x\r\ny\r\n");
  l.LineBreak = "\n";
  EXPECT_EQ(l.Text(), "x\ny\n");
}

TEST(StringList, CommaAndDelimitedText) {
  struct {
    std::string in;
    V items;
  } reads[] = {
      {"a b,c, \"d e\" ,\"f\"\"g\",,h,", {"a", "b", "c", "d e", "f\"g", "", "h", ""}},
      {"  ,x", {"", "x"}},
      {"", {}},
      {"\"abc", {"abc"}},
      {"\"a\"b,c", {"a", "b", "c"}},
      {"\xC3\xA4\xC3\xB6,\xE2\x82\xAC", {"\xC3\xA4\xC3\xB6", "\xE2\x82\xAC"}},
  };
  // Unquoted items end at commas and spaces. Quoted items may hold both, with a doubled quote
  // standing for one quote. A trailing comma adds an empty item, and text right after a closing
  // quote starts a new item.
  for (const auto& c : reads) {
    TStringList l;
    l.SetCommaText(c.in);
    EXPECT_EQ(Items(l), c.items) << c.in;
  }
  struct {
    V items;
    std::string out;
  } writes[] = {
      {{"a", "", "b c", "d\"e", "f,g"}, "a,,\"b c\",\"d\"\"e\",\"f,g\""},
      {{""}, "\"\""},
      {{}, ""},
      {{"tab\there"}, "\"tab\there\""},
  };
  // Items holding spaces, quotes, commas or tabs are quoted on output. An empty item is quoted
  // only when it is the sole item, so every write reads back to the same items.
  for (const auto& c : writes) {
    TStringList l;
    for (const auto& s : c.items) l.Add(s);
    EXPECT_EQ(l.CommaText(), c.out);
    TStringList back;
    back.SetCommaText(l.CommaText());
    EXPECT_EQ(Items(back), c.items);
  }
  TStringList l;
  l.Delimiter = ';';
  // With ';' as delimiter, a space still splits items, so "b c" becomes two. CommaText uses ','
  // and so leaves "d;e" unquoted.
  l.SetDelimitedText("a;b c;\"d;e\"");
  EXPECT_EQ(Items(l), (V{"a", "b", "c", "d;e"}));
  EXPECT_EQ(l.DelimitedText(), "a;b;c;\"d;e\"");
  EXPECT_EQ(l.CommaText(), "a,b,c,d;e");
}

TEST(StringList, NamesAndValues) {
  TStringList l;
  // Names splits at the first '=', so "x=1=2" gives name "x" and value "1=2". "noeq" has an empty
  // name, while "=v" gives the name "".
  for (const char* s : {"Name=Value", "x=1=2", "noeq", "=v"}) l.Add(s);
  EXPECT_EQ(l.Names(0), "Name");
  EXPECT_EQ(l.Names(1), "x");
  EXPECT_EQ(l.Names(2), "");
  // Lookups by name ignore case, as IndexOfName("X") also shows.
  EXPECT_EQ(l.Values("name"), "Value");
  EXPECT_EQ(l.Values("x"), "1=2");
  EXPECT_EQ(l.Values("noeq"), "");
  EXPECT_EQ(l.Values(""), "v");
  EXPECT_EQ(l.IndexOfName("X"), 1);
  l.SetValues("x", "new");
  // A name not present is appended at the end.
  l.SetValues("y", "yy");
  l.SetValues("Name", "");  // removes the entry
  EXPECT_EQ(Items(l), (V{"x=new", "noeq", "=v", "y=yy"}));

  TStringList sorted;
  sorted.SetSorted(true);
  // On a sorted list, SetValues inserts in order and replaces the value of a name already present.
  sorted.SetValues("b", "1");
  sorted.SetValues("a", "2");
  sorted.SetValues("b", "0");
  EXPECT_EQ(Items(sorted), (V{"a=2", "b=0"}));
}

TEST(StringList, ChangeNotifications) {
  TStringList l;
  int changing = 0, changed = 0;
  l.OnChanging = [&] { ++changing; };
  l.OnChange = [&] { ++changed; };
  // Each Add fires OnChanging and OnChange once.
  l.Add("a");
  l.Add("b");
  EXPECT_EQ(changed, 2);
  l.SetText("x\ny\nz");  // one notification for the whole text
  EXPECT_EQ(changing, 3);
  EXPECT_EQ(changed, 3);
  // Inside the update the delete and the clear fire nothing. EndUpdate sends one change, taking
  // changed from 3 to 4.
  l.BeginUpdate();
  l.Delete(0);
  l.Clear();
  l.EndUpdate();
  EXPECT_EQ(changed, 4);
  l.SetSorted(true);
  l.Add("q");
  l.Add("Q");  // ignored duplicate: no change
  EXPECT_EQ(changed, 6);  // the sort, then the add
  TStringList copy = l;  // handlers stay with the original
  copy.Add("r");
  EXPECT_EQ(changed, 6);
}

TEST(StringList, StreamsAndFiles) {
  TMemoryStream m;
  // The UTF-8 byte order mark is dropped, and LF and a missing final break are accepted.
  const std::string bytes = "\xEF\xBB\xBF" "first\r\nsecond\nthird";
  m.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  m.SetPosition(0);
  TStringList l;
  l.LoadFromStream(m);
  EXPECT_EQ(Items(l), (V{"first", "second", "third"}));

  // The bytes 0xE9 and 0xEF are not valid UTF-8 here, so they are read as Windows-1252 and stored
  // as C3 A9 and C3 AF.
  TStringStream legacy("caf\xE9\r\nna\xEFve");  // Windows-1252
  l.LoadFromStream(legacy);
  EXPECT_EQ(Items(l), (V{"caf\xC3\xA9", "na\xC3\xAFve"}));

  TStringStream out;
  out.WriteString("head:");
  // Writes at the stream's position after "head:", with no byte order mark and CR LF after every
  // line.
  l.SaveToStream(out);
  EXPECT_EQ(out.DataString(), "head:caf\xC3\xA9\r\nna\xC3\xAFve\r\n");

  testsupport::TempDir dir;
  l.SaveToFile(dir / "lines.txt");
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "lines.txt"), "caf\xC3\xA9\r\nna\xC3\xAFve\r\n");
  TStringList back;
  back.LoadFromFile(dir / "lines.txt");
  EXPECT_EQ(Items(back), Items(l));
  // A missing file raises EFOpenError.
  EXPECT_THROW(back.LoadFromFile(dir / "missing.txt"), EFOpenError);
}

TEST(ThreadList, LockedAddsFromManyThreads) {
  TThreadList<int> list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) list.Add(i);  // every thread adds the same values
    });
  for (auto& th : threads) th.join();
  {
    auto items = list.LockList();
    // Four threads each add 0 to 499. Only one copy of each value stays, so 500 items remain out
    // of 2000 adds.
    EXPECT_EQ(items->size(), 500u);
    auto again = list.LockList();  // the same thread may lock again
    again->push_back(-1);
  }
  // Removing a value that is absent, 12345, is no error.
  list.Remove(-1);
  list.Remove(12345);
  EXPECT_EQ(list.LockList()->size(), 500u);
  list.Duplicates = TDuplicates::dupError;
  // dupError raises on a value already present. dupAccept then lets a second 3 in, making 501.
  EXPECT_THROW(list.Add(3), EListError);
  list.Duplicates = TDuplicates::dupAccept;
  list.Add(3);
  EXPECT_EQ(list.LockList()->size(), 501u);

  // A holder keeps other threads out until it goes.
  bool added = false;
  std::thread other;
  {
    // While this holder lives, the other thread's Add must wait for the lock.
    auto items = list.LockList();
    other = std::thread([&] {
      list.Add(9999);
      added = true;
    });
    // The pause gives the other thread time to block in Add. A size still at 501 shows it has not
    // got in.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(items->size(), 501u);
  }
  // Once the holder goes at the closing brace, the waiting Add completes, giving 502.
  other.join();
  EXPECT_TRUE(added);
  EXPECT_EQ(list.LockList()->size(), 502u);
}
