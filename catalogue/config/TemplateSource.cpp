/*
 * Converts a TTemplateState to and from its readable section-and-key text. Parsing runs one
 * TParser over the text line by line. A header closes the previous section and sets which part of
 * the state later keys fill, keys are checked for repeats per section, and the first fault raises
 * ETemplateSourceError with its line number. Formatting walks the state in the documented section
 * order through TFormatter, writing only non-empty values. Both directions share one escape
 * scheme, so values round-trip through EscapeTemplateValue and UnescapeTemplateValue.
 */
#include "catalogue/config/TemplateSource.h"

#include <charconv>
#include <set>
#include <vector>

#include "catalogue/config/ConfigTable.h"

namespace {

constexpr const char* kHex = "0123456789ABCDEF";

// Choice trees written as lines: every line ends with CR LF and holds no other CR or LF.
bool IsPlainLines(std::string_view tree) {
  // A tree must end in CR LF, so the split in FormatTemplateSource always finds a terminator;
  // "a\r\nb" without the final pair, or a bare LF, is written whole as choicedata instead.
  if (tree.size() < 2 || tree.substr(tree.size() - 2) != "\r\n") return false;
  for (size_t i = 0; i < tree.size(); ++i) {
    if (tree[i] == '\r' && (i + 1 >= tree.size() || tree[i + 1] != '\n')) return false;
    if (tree[i] == '\n' && (i == 0 || tree[i - 1] != '\r')) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Holds the parse in progress: the current section kind and its 0-based indexes, the choice lines
// gathered for an open field section, and the headers and keys seen so far.
class TParser {
 public:
  explicit TParser(std::string_view text) : text_(text) {}

  TTemplateState Run() {
    size_t pos = 0;
    while (pos < text_.size()) {
      // Lines are split at LF and a CR before it is dropped, so sources with CR LF or LF endings
      // both parse; a last line with no ending still counts.
      size_t end = text_.find('\n', pos);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = text_.substr(pos, end - pos);
      pos = end + 1;
      ++lineNo_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      std::string_view t = Trim(line);
      // Lines are trimmed first, so an indented "  # note" is also a comment.
      if (t.empty() || t.front() == '#') continue;
      if (t.front() == '[') {
        // A lone "[" fails here, since its last character is the opening bracket.
        if (t.back() != ']') Fail("a section header must end with \"]\"");
        OpenSection(Trim(t.substr(1, t.size() - 2)));
        continue;
      }
      // Only the first "=" splits, so a value may hold "=" but a key cannot.
      size_t eq = t.find('=');
      if (eq == std::string_view::npos) Fail("expected \"key = value\"");
      SetValue(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
    }
    // The last section has no following header to close it, so its gathered choices are stored
    // here.
    CloseSection();
    return std::move(state_);
  }

 private:
  enum class Kind { None, Field, Features, Checkboxes, Grid, GridColumn, Attribute };

  [[noreturn]] void Fail(const std::string& what) const {
    throw ETemplateSourceError("line " + std::to_string(lineNo_) + ": " + what);
  }

  // from_chars takes no leading "+" or spaces and p must reach the end, so "3x" and "+3" fail; the
  // range is checked after, so "[field 51]" fails against 1..50.
  int Number(std::string_view text, int low, int high) const {
    int value = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size() || value < low || value > high)
      Fail("\"" + std::string(text) + "\" is not a number from " + std::to_string(low) + " to " +
           std::to_string(high));
    return value;
  }

  void OpenSection(std::string_view header) {
    CloseSection();
    std::vector<std::string_view> words;
    size_t pos = 0;
    // Runs of spaces give empty pieces, which are dropped, so "grid  1   column 2" still gives
    // four words.
    while (pos < header.size()) {
      size_t end = header.find(' ', pos);
      if (end == std::string_view::npos) end = header.size();
      if (end > pos) words.push_back(header.substr(pos, end - pos));
      pos = end + 1;
    }
    // An empty pattern word matches any word, so {"grid", "", "column", ""} matches "grid 1 column
    // 2"; the word count must match exactly, so "grid 1" never reaches the column branch.
    auto is = [&](std::initializer_list<std::string_view> pattern) {
      if (words.size() != pattern.size()) return false;
      size_t i = 0;
      for (auto w : pattern) {
        if (!w.empty() && words[i] != w) return false;
        ++i;
      }
      return true;
    };
    if (is({"field", ""})) {
      kind_ = Kind::Field;
      // Headers use 1-based numbers: "field 3" fills index 2.
      index_ = Number(words[1], 1, TTemplateState::kStoredFieldCount) - 1;
    } else if (is({"features"})) {
      kind_ = Kind::Features;
    } else if (is({"checkboxes"})) {
      kind_ = Kind::Checkboxes;
    } else if (is({"grid", ""})) {
      kind_ = Kind::Grid;
      index_ = Number(words[1], 1, TTemplateState::kGridCount) - 1;
    } else if (is({"grid", "", "column", ""})) {
      kind_ = Kind::GridColumn;
      index_ = Number(words[1], 1, TTemplateState::kGridCount) - 1;
      column_ = Number(words[3], 1, TGridConfig::kColumnCount) - 1;
    } else if (is({"attribute", ""})) {
      kind_ = Kind::Attribute;
      index_ = Number(words[1], 1, TTemplateState::kAttributeCount) - 1;
    } else {
      Fail("unknown section [" + std::string(header) + "]");
    }
    // This runs only once the header is known to be valid, so an unknown section is reported as
    // unknown rather than as repeated; keys are then counted afresh for the new section.
    if (!sections_.insert(std::string(header)).second) Fail("section [" + std::string(header) + "] given twice");
    keys_.clear();
  }

  void CloseSection() {
    // Only a field section gathers choices, and an empty result leaves the stored tree untouched.
    if (kind_ == Kind::Field && !choices_.empty()) state_.ChoiceTrees[index_] = std::move(choices_);
    choices_.clear();
    kind_ = Kind::None;
  }

  void Store(std::string& target, std::string_view raw) {
    std::string value = Unescape(raw);
    // The limit applies to the unescaped bytes, so "\x41" counts as one byte.
    if (value.size() > static_cast<size_t>(TConfigTable::kStringSize))
      Fail("value longer than " + std::to_string(TConfigTable::kStringSize) + " bytes");
    target = std::move(value);
  }

  std::string Unescape(std::string_view raw) const {
    try {
      // The free function's error carries no line number, so it is raised again through Fail to
      // add one.
      return UnescapeTemplateValue(raw);
    } catch (const ETemplateSourceError& e) {
      Fail(e.Message());
    }
  }

  void SetValue(std::string_view key, std::string_view raw) {
    // Choice lines repeat; every other key is given once per section.
    const bool repeats = kind_ == Kind::Field && key == "choice";
    if (!repeats && !keys_.insert(std::string(key)).second) Fail("\"" + std::string(key) + "\" given twice");
    auto unknown = [&]() { Fail("unknown key \"" + std::string(key) + "\" here"); };
    switch (kind_) {
      case Kind::None: Fail("a value outside any section");
      case Kind::Field:
        if (key == "name") {
          Store(state_.FieldNames[index_], raw);
        } else if (key == "type") {
          Store(state_.FieldTypes[index_], raw);
        } else if (key == "choice") {
          if (keys_.count("choicedata")) Fail("\"choice\" and \"choicedata\" in one field");
          keys_.insert("choice");
          // "choice" skips the repeat check above, so it is recorded by hand for the later
          // "choicedata" test. Each line is unescaped and ended with CR LF: lines "a" and "\tb"
          // rebuild "a", CR LF, tab, "b", CR LF.
          choices_ += Unescape(raw);
          choices_ += "\r\n";
        } else if (key == "choicedata") {
          if (keys_.count("choice")) Fail("\"choice\" and \"choicedata\" in one field");
          // The whole tree as given, unescaped, with no CR LF appended.
          choices_ = Unescape(raw);
        } else {
          unknown();
        }
        break;
      case Kind::Features:
        // In [features] and [checkboxes] the key itself is the 1-based slot: "7 = x" fills
        // Features[6].
        Store(state_.Features[Number(key, 1, TTemplateState::kFeatureCount) - 1], raw);
        break;
      case Kind::Checkboxes:
        if (key == "caption")
          Store(state_.CheckboxCaption, raw);
        else
          Store(state_.Checkboxes[Number(key, 1, TTemplateState::kCheckboxCount) - 1], raw);
        break;
      case Kind::Grid:
        if (key != "columns") unknown();
        // The count is unescaped and then read as a number from 0 to 10, not stored as text.
        state_.Grids[index_].ColCount = Number(Unescape(raw), 0, TGridConfig::kColumnCount);
        break;
      case Kind::GridColumn: {
        auto& c = state_.Grids[index_].Columns[column_];
        if (key == "name")
          Store(c.Name, raw);
        else if (key == "datatype")
          Store(c.DataType, raw);
        else if (key == "updatefield")
          Store(c.UpdateField, raw);
        else if (key == "updatetype")
          Store(c.UpdateType, raw);
        else
          unknown();
        break;
      }
      case Kind::Attribute:
        if (key == "key")
          Store(state_.Attributes[index_].Key, raw);
        else if (key == "value")
          Store(state_.Attributes[index_].Value, raw);
        else
          unknown();
        break;
    }
  }

  std::string_view text_;
  int lineNo_ = 0;
  Kind kind_ = Kind::None;
  int index_ = 0;
  int column_ = 0;
  std::string choices_;
  // Exact header texts seen so far in the source.
  std::set<std::string> sections_;
  // Keys seen in the current section, cleared at each header.
  std::set<std::string> keys_;
  TTemplateState state_;
};

class TFormatter {
 public:
  void Section(const std::string& header) {
    // A blank line separates sections; none goes before the first.
    if (!out_.empty()) out_ += '\n';
    out_ += "[" + header + "]\n";
  }
  void Value(const std::string& key, std::string_view value) {
    out_ += key + " = " + EscapeTemplateValue(value) + "\n";
  }
  void ValueIfSet(const std::string& key, std::string_view value) {
    if (!value.empty()) Value(key, value);
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

// Escapes a value so it survives the line-based, trimmed "key = value" form: " x" becomes "\x20x"
// and byte 0x01 becomes "\x01", while bytes 0x80 and above pass unchanged.
std::string EscapeTemplateValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F || (c == ' ' && (i == 0 || i + 1 == value.size()))) {
      // Spaces at either end would be lost to the trimming around "=".
      out += "\\x";
      // High nibble, then low nibble: 0x7F gives "7" then "F".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UnescapeTemplateValue(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The pre-increment moves to the escape letter; a "\" as the last character has none.
    if (++i >= text.size()) throw ETemplateSourceError("a value ends with a lone \"\\\"");
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 'x': {
        int value = 0;
        // Both digits must exist: in "\x4" the 'x' sits at index 1 of 3, so i + 2 reaches the size
        // and it fails.
        if (i + 2 >= text.size()) throw ETemplateSourceError("\"\\x\" needs two hex digits");
        auto [p, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // p must stop after exactly two characters, so "\x4g" fails; base 16 accepts digits in
        // either case.
        if (ec != std::errc() || p != text.data() + i + 3) throw ETemplateSourceError("\"\\x\" needs two hex digits");
        out += static_cast<char>(value);
        i += 2;
        break;
      }
      default: throw ETemplateSourceError(std::string("unknown escape \"\\") + text[i] + "\"");
    }
  }
  return out;
}

TTemplateState ParseTemplateSource(std::string_view text) { return TParser(text).Run(); }

// Sections come in the documented order, with fields, grids and attributes in number order, so a
// source already in this form comes back unchanged.
std::string FormatTemplateSource(const TTemplateState& s) {
  TFormatter f;
  for (int n = 1; n <= TTemplateState::kStoredFieldCount; ++n) {
    const auto& name = s.FieldNames[n - 1];
    const auto& type = s.FieldTypes[n - 1];
    const auto& tree = s.ChoiceTrees[n - 1];
    // A field with nothing set gets no section at all.
    if (name.empty() && type.empty() && tree.empty()) continue;
    f.Section("field " + std::to_string(n));
    f.ValueIfSet("name", name);
    f.ValueIfSet("type", type);
    if (tree.empty()) continue;
    // A tree that cannot be split into CR LF lines is written whole as one escaped value.
    if (!IsPlainLines(tree)) {
      f.Value("choicedata", tree);
      continue;
    }
    // Each CR LF ends a line; a tree line keeps its leading tab or space, which escaping protects
    // from the parser's trimming.
    for (size_t pos = 0; pos < tree.size();) {
      size_t end = tree.find("\r\n", pos);
      f.Value("choice", std::string_view(tree).substr(pos, end - pos));
      pos = end + 2;
    }
  }
  bool anyFeature = false;
  for (const auto& feature : s.Features) anyFeature = anyFeature || !feature.empty();
  if (anyFeature) {
    f.Section("features");
    for (int n = 1; n <= TTemplateState::kFeatureCount; ++n) f.ValueIfSet(std::to_string(n), s.Features[n - 1]);
  }
  bool anyCheckbox = !s.CheckboxCaption.empty();
  for (const auto& c : s.Checkboxes) anyCheckbox = anyCheckbox || !c.empty();
  if (anyCheckbox) {
    f.Section("checkboxes");
    f.ValueIfSet("caption", s.CheckboxCaption);
    for (int n = 1; n <= TTemplateState::kCheckboxCount; ++n) f.ValueIfSet(std::to_string(n), s.Checkboxes[n - 1]);
  }
  for (int g = 1; g <= TTemplateState::kGridCount; ++g) {
    const auto& grid = s.Grids[g - 1];
    // The [grid G] section is written only for a non-zero count, but its column sections are
    // checked one by one below, so columns can appear without it.
    if (grid.ColCount != 0) {
      f.Section("grid " + std::to_string(g));
      f.Value("columns", std::to_string(grid.ColCount));
    }
    for (int k = 1; k <= TGridConfig::kColumnCount; ++k) {
      const auto& c = grid.Columns[k - 1];
      // A column whose four strings are all empty is skipped.
      if (c == TGridColumnConfig{}) continue;
      f.Section("grid " + std::to_string(g) + " column " + std::to_string(k));
      f.ValueIfSet("name", c.Name);
      f.ValueIfSet("datatype", c.DataType);
      f.ValueIfSet("updatefield", c.UpdateField);
      f.ValueIfSet("updatetype", c.UpdateType);
    }
  }
  for (int n = 1; n <= TTemplateState::kAttributeCount; ++n) {
    const auto& a = s.Attributes[n - 1];
    if (a.Key.empty() && a.Value.empty()) continue;
    f.Section("attribute " + std::to_string(n));
    f.ValueIfSet("key", a.Key);
    f.ValueIfSet("value", a.Value);
  }
  return f.Take();
}
