/*
 * Keeps TStringList, a vector of strings held either in insertion order or sorted by
 * CompareStrings, which is case-insensitive unless caseSensitive_ is set. Each change is wrapped
 * in Changing and Changed, which fire OnChanging and OnChange only while updateCount_ is zero, so
 * that BeginUpdate and EndUpdate turn a batch into one pair of events. A sorted list places
 * strings by binary search in Add and refuses Put and Insert. Name=value access, line text,
 * delimited text, streams and files all build on Add, Delete and Clear.
 */
#include "classlib/Lists.h"

#include <algorithm>

#include "classlib/FileUtils.h"
#include "classlib/Streams.h"
#include "classlib/Text.h"

namespace classlib {

// OnChanging, OnChange and updateCount_ are not taken from other.
TStringList::TStringList(const TStringList& other)
    : NameValueSeparator(other.NameValueSeparator),
      LineBreak(other.LineBreak),
      Delimiter(other.Delimiter),
      QuoteChar(other.QuoteChar),
      items_(other.items_),
      sorted_(other.sorted_),
      caseSensitive_(other.caseSensitive_),
      duplicates_(other.duplicates_) {}

// This list keeps its own handlers and update count, and the copy fires them once.
TStringList& TStringList::operator=(const TStringList& other) {
  if (&other == this) return *this;
  Changing();
  NameValueSeparator = other.NameValueSeparator;
  LineBreak = other.LineBreak;
  Delimiter = other.Delimiter;
  QuoteChar = other.QuoteChar;
  items_ = other.items_;
  sorted_ = other.sorted_;
  caseSensitive_ = other.caseSensitive_;
  duplicates_ = other.duplicates_;
  Changed();
  return *this;
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return CollateCompare(a, b, !caseSensitive_);
}

void TStringList::CheckIndex(int index, bool allowEnd) const {
  // allowEnd lets index == Count() pass, for inserting at the end.
  if (index < 0 || index > Count() || (index == Count() && !allowEnd))
    throw EListError(Format("List index out of bounds (%d)", {index}));
}

void TStringList::Changing() {
  if (updateCount_ == 0 && OnChanging) OnChanging();
}

void TStringList::Changed() {
  if (updateCount_ == 0 && OnChange) OnChange();
}

void TStringList::BeginUpdate() {
  // Only the outermost BeginUpdate fires OnChanging.
  if (updateCount_ == 0) Changing();
  ++updateCount_;
}

void TStringList::EndUpdate() {
  // An unmatched EndUpdate is ignored; OnChange fires when the outermost one closes.
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) Changed();
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, std::string s) {
  // Setting an item by position could break the sort order.
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)] = std::move(s);
  Changed();
}

// Does not check the index; Add and Insert supply a valid one.
void TStringList::InsertItem(int index, std::string s) {
  Changing();
  items_.insert(items_.begin() + index, std::move(s));
  Changed();
}

int TStringList::Add(std::string s) {
  if (!sorted_) {
    InsertItem(Count(), std::move(s));
    return Count() - 1;
  }
  int index;
  // On a miss, Find leaves index at the insertion point.
  if (Find(s, index)) {
    switch (duplicates_) {
      case TDuplicates::dupIgnore: return index;
      case TDuplicates::dupError: throw EListError("String list does not allow duplicates");
      case TDuplicates::dupAccept:
        while (index < Count() && CompareStrings(items_[static_cast<size_t>(index)], s) == 0) ++index;
        break;
    }
  }
  InsertItem(index, std::move(s));
  return index;
}

void TStringList::Insert(int index, std::string s) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  CheckIndex(index, true);
  InsertItem(index, std::move(s));
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int index;
    // lower_bound yields the first of any equal items.
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[static_cast<size_t>(i)], s) == 0) return i;
  return -1;
}

bool TStringList::Find(std::string_view s, int& index) const {
  // lower_bound is correct only when the items are in CompareStrings order.
  auto it = std::lower_bound(items_.begin(), items_.end(), s, [this](const std::string& item, std::string_view v) {
    return CompareStrings(item, v) < 0;
  });
  index = static_cast<int>(it - items_.begin());
  return it != items_.end() && CompareStrings(*it, s) == 0;
}

void TStringList::SortItems() {
  // stable_sort keeps equal strings in their present order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const std::string& a, const std::string& b) { return CompareStrings(a, b) < 0; });
}

void TStringList::Sort() {
  Changing();
  SortItems();
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (value == sorted_) return;
  // Sorts before the flag is set; turning sorting off leaves the current order.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == caseSensitive_) return;
  caseSensitive_ = value;
  // The new comparison may order items differently, so a sorted list is sorted again.
  if (sorted_) Sort();
}

std::string TStringList::Names(int index) const {
  const std::string& s = Strings(index);
  const size_t p = s.find(NameValueSeparator);
  // The name is the text before the first separator; an item without one has an empty name.
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

int TStringList::IndexOfName(std::string_view name) const {
  // Scans linearly even on a sorted list, because the sort is by the whole string.
  for (int i = 0; i < Count(); ++i) {
    std::string_view s = items_[static_cast<size_t>(i)];
    const size_t p = s.find(NameValueSeparator);
    if (p != std::string_view::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  if (i < 0) return {};
  const std::string& s = items_[static_cast<size_t>(i)];
  // IndexOfName found a separator in this item, so find cannot return npos here.
  return s.substr(s.find(NameValueSeparator) + 1);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  // An empty value removes the entry instead of storing "name=".
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string entry = std::string(name) + NameValueSeparator + std::string(value);
  if (i < 0) {
    Add(std::move(entry));
  } else if (sorted_) {  // the new entry may sort elsewhere
    // Delete and Add together raise only one pair of change events.
    BeginUpdate();
    Delete(i);
    Add(std::move(entry));
    EndUpdate();
  } else {
    Put(i, std::move(entry));
  }
}

std::string TStringList::Text() const {
  std::string out;
  for (const auto& s : items_) {
    out += s;
    // Every line, the last one too, ends with LineBreak.
    out += LineBreak;
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  BeginUpdate();
  try {
    Clear();
    size_t i = 0;
    while (i < text.size()) {
      const size_t start = i;
      while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
      Add(std::string(text.substr(start, i - start)));
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
    }
  } catch (...) {
    // Closes the update on failure as well, so updateCount_ is not left raised.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

namespace {
// Takes control bytes and space; the cast keeps UTF-8 bytes at or above 128 from counting as
// blank.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string JoinDelimited(const std::vector<std::string>& items, char delimiter, char quote) {
  // A single empty item becomes two quote characters, so it reads back as one item and not as
  // none.
  if (items.size() == 1 && items[0].empty()) return std::string(2, quote);
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += delimiter;
    const std::string& s = items[i];
    // Quotes an item that holds a blank, a quote or the delimiter, doubling each inner quote: say
    // "hi" becomes "say ""hi""".
    const bool needsQuotes =
        std::any_of(s.begin(), s.end(), [&](char c) { return IsBlank(c) || c == quote || c == delimiter; });
    if (!needsQuotes) {
      out += s;
      continue;
    }
    out += quote;
    for (char c : s) {
      if (c == quote) out += quote;
      out += c;
    }
    out += quote;
  }
  return out;
}

std::vector<std::string> SplitDelimited(std::string_view text, char delimiter, char quote) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && IsBlank(text[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string item;
    // An unquoted item ends at a blank as well as at the delimiter, so "a b" splits into "a" and
    // "b".
    if (text[i] == quote) {
      ++i;
      while (i < n) {
        if (text[i] == quote) {
          // A doubled quote stands for one quote; a quote that never closes runs to the end of the
          // text.
          if (i + 1 < n && text[i + 1] == quote) {
            item += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      const size_t start = i;
      while (i < n && !IsBlank(text[i]) && text[i] != delimiter) ++i;
      item.assign(text.substr(start, i - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (i < n && text[i] == delimiter) {
      ++i;
      if (i == n) items.emplace_back();  // a trailing delimiter ends with an empty text
      skipBlanks();
    }
  }
  return items;
}
}  // namespace

std::string TStringList::DelimitedText() const { return JoinDelimited(items_, Delimiter, QuoteChar); }

void TStringList::SetDelimitedText(std::string_view text) {
  // Parses first, so the old items are cleared only once the split has finished.
  auto items = SplitDelimited(text, Delimiter, QuoteChar);
  BeginUpdate();
  try {
    Clear();
    for (auto& s : items) Add(std::move(s));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Always uses comma and double quote, whatever Delimiter and QuoteChar are.
std::string TStringList::CommaText() const { return JoinDelimited(items_, ',', '"'); }

void TStringList::SetCommaText(std::string_view text) {
  // The list's own delimiter and quote are put back whether or not the parse throws.
  const char d = Delimiter, q = QuoteChar;
  Delimiter = ',';
  QuoteChar = '"';
  try {
    SetDelimitedText(text);
  } catch (...) {
    Delimiter = d;
    QuoteChar = q;
    throw;
  }
  Delimiter = d;
  QuoteChar = q;
}

void TStringList::LoadFromStream(TStream& stream) {
  std::string bytes;
  char buf[65536];
  int32_t n;
  while ((n = stream.Read(buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  SetText(DecodeText(StripUtf8Bom(bytes)));
}

void TStringList::SaveToStream(TStream& stream) const {
  const std::string text = Text();
  TStringStream source(text);
  stream.CopyFrom(source, 0);
}

void TStringList::LoadFromFile(const std::filesystem::path& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// Goes through a temporary file that is renamed over fileName, so a failed save leaves the old
// file in place.
void TStringList::SaveToFile(const std::filesystem::path& fileName) const { SaveFileAtomically(fileName, Text()); }

}  // namespace classlib
