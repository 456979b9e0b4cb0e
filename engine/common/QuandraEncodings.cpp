/*
 * Converts byte strings to and from printable text in six registered formats (a plain copy,
 * hexadecimal in upper and lower case, Base64, UU and XX) and maps wide text to upper or lower
 * case. EncodeToFormat and DecodeFromFormat resolve a numeric id through FindStringFormat, run the
 * class's IsValid check, and then call its virtual Encode or Decode. The lowercase hex class
 * reuses the hex coding with its own table, Base64 inherits the hex IsValid check, and XX reuses
 * the UU coding through the virtual Symbols and ZeroAlias. A process-wide registry, built lazily
 * with the built-in classes and guarded by one mutex, maps ids to the static class objects. The
 * case functions decode UTF-16, map each code point with ICU, and encode it again.
 */
#include "engine/common/QuandraEncodings.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Characters that separate groups in hand-written literals.
#define QUANDRA_HEX_PUNCT "()[]{},;:-_/\\*+'\"\t\n\r"

// Encode emits only the first 16 characters, as the digits 0 to 15. When decoding, IsValid accepts
// any character listed here, so the prefix markers, the space, lowercase digits and the separators
// pass, and anything else makes DecodeFromFormat raise EStringFormat.
constexpr std::string_view kHexTable = "0123456789ABCDEFX$ abcdefhHx" QUANDRA_HEX_PUNCT;
// Holds the same set of characters as kHexTable with the letter digits in the other case. Encode's
// 16-character prefix therefore gives lowercase output, while the set accepted for decoding stays
// identical.
constexpr std::string_view kHexLowerTable = "0123456789abcdefX$ ABCDEFhHx" QUANDRA_HEX_PUNCT;
// The first 64 characters are the Base64 symbols in value order, so 'A' is 0 and '/' is 63. '='
// and the characters after it only pass the decoding check: Decode reads '=' as padding and skips
// the rest.
constexpr std::string_view kMime64Table =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*'\"\t\n\r";
// Symbol values run from the backquote (0) through '_' (63) in ASCII order. The space and the
// line-break characters after them are only tolerated; UU Decode also reads the space as value 0
// through ZeroAlias.
constexpr std::string_view kUUTable =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ \t\n\r";
// '+' is 0 and '-' is 1, followed by the digits, then the uppercase and lowercase letters up to
// value 63. The characters after the 64th only pass the decoding check and are dropped by Decode,
// since XX has no zero alias.
constexpr std::string_view kXXTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\n\r";

#undef QUANDRA_HEX_PUNCT

// 45 bytes make 15 groups, so a full line is 60 symbols plus the length symbol and '\n', which is
// the 62 that UU Encode reserves per line. The highest length symbol used is sym[45], well inside
// the 64 symbols.
constexpr size_t kUULineBytes = 45;

// Decoding reads digits case-insensitively whatever the table's digit case.
constexpr std::string_view kHexDecodeSymbols = "0123456789ABCDEFX$";

// The position of c doubles as its value. For kHexDecodeSymbols the digits give 0 to 15, while 'X'
// and '$' give 16 and 17, which hex Decode treats as a prefix; -1 means c is not a symbol.
int SymbolValue(std::string_view symbols, char c) {
  const size_t pos = symbols.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// Raises only the ASCII letters a to z, whatever the locale. This lets 'x' match 'X' and lowercase
// hex digits match the uppercase decode symbols.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Format classes kept in registration order. The mutex guards the vector for lookups and for later
// registrations.
struct Registry {
  std::mutex lock;
  std::vector<TStringFormatClass> classes;
};

// The caller must hold r.lock or be the one-time initializer. A duplicate id overwrites the
// existing slot, so the order and size of the vector stay the same. A null class or id -1 is
// ignored, which keeps -1 free as the default alias that FindStringFormat resolves.
void RegisterLocked(Registry& r, TStringFormatClass cls) {
  if (cls == nullptr || cls->FormatId() == -1) return;
  for (auto& existing : r.classes) {
    if (existing->FormatId() == cls->FormatId()) {
      existing = cls;
      return;
    }
  }
  r.classes.push_back(cls);
}

// The function-local static is initialized once, even if threads race on first use. The built-in
// classes are therefore in place before any lookup or registration can see the registry.
Registry& TheRegistry() {
  static Registry* registry = [] {
    auto* r = new Registry;  // lives for the whole process; never destroyed during exit
    // Registers ids 1, 16, 1016, 4196, 21845 and 22616 in that order. RegisterLocked runs without
    // the lock here because no other thread can reach the registry until the initializer returns.
    for (TStringFormatClass cls :
         {static_cast<TStringFormatClass>(&TStringFormat::Class()), static_cast<TStringFormatClass>(&TStringFormat_HEX::Class()),
          static_cast<TStringFormatClass>(&TStringFormat_HEXL::Class()),
          static_cast<TStringFormatClass>(&TStringFormat_MIME64::Class()),
          static_cast<TStringFormatClass>(&TStringFormat_UU::Class()),
          static_cast<TStringFormatClass>(&TStringFormat_XX::Class())})
      RegisterLocked(*r, cls);
    return r;
  }();
  return *registry;
}

// Turns an unknown id into EStringFormat carrying the id, so both entry points share one error
// path.
TStringFormatClass FormatOrRaise(int32_t formatId) {
  TStringFormatClass cls = FindStringFormat(formatId);
  if (cls == nullptr)
    throw EStringFormat(classlib::Format(QuandraMsg::SStringFormatNotExists.Text(), {formatId}));
  return cls;
}

// Null data gives an empty view, which the entry points answer with an empty result. A negative
// length measures up to the first zero byte, so such input never carries a zero byte.
std::string_view ViewOf(const void* data, int32_t length) {
  if (data == nullptr) return {};
  const char* p = static_cast<const char*>(data);
  return length < 0 ? std::string_view(p, std::strlen(p)) : std::string_view(p, static_cast<size_t>(length));
}

// Walks the text one code point at a time: a surrogate pair is mapped as one code point, not as
// two halves. reserve is only a size hint.
template <class Map>
std::u16string MapCodePoints(std::u16string_view text, Map map) {
  std::u16string out;
  out.reserve(text.size());
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U16_NEXT(text.data(), i, n, c);  // a lone surrogate comes back as itself
    c = map(c);
    // A mapped result above the BMP is split again into a lead and a trail unit. A lone surrogate
    // counts as BMP and goes out as a single unit.
    if (U_IS_BMP(c)) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

}  // namespace

// ---- copy format -------------------------------------------------------------

const TStringFormat& TStringFormat::Class() {
  static const TStringFormat cls;
  return cls;
}

// The copy format passes data through unchanged in both directions and accepts any input.
std::string TStringFormat::Decode(std::string_view text) const { return std::string(text); }
std::string TStringFormat::Encode(std::string_view bytes) const { return std::string(bytes); }
bool TStringFormat::IsValid(std::string_view, bool) const { return true; }

// Returns true for empty input. With the base class's empty table, any non-empty input fails.
bool TStringFormat::AllInCharTable(std::string_view input) const {
  const std::string_view table = CharTable();
  for (char c : input)
    if (table.find(c) == std::string_view::npos) return false;
  return true;
}

// ---- hexadecimal -------------------------------------------------------------

const TStringFormat_HEX& TStringFormat_HEX::Class() {
  static const TStringFormat_HEX cls;
  return cls;
}
std::string_view TStringFormat_HEX::CharTable() const { return kHexTable; }

// Encoding accepts any bytes. Decoding requires every character to be in this object's CharTable,
// so HEXL and MIME64, which inherit this method, are checked against their own tables.
bool TStringFormat_HEX::IsValid(std::string_view input, bool decoding) const {
  return !decoding || AllInCharTable(input);
}

// Writes the high nibble and then the low nibble of each byte. For example, 0xA7 gives "A7" here
// and "a7" for HEXL, whose CharTable supplies lowercase digits. The output is always twice the
// input length.
std::string TStringFormat_HEX::Encode(std::string_view bytes) const {
  const std::string_view digits = CharTable().substr(0, 16);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

// Trace of "0x4A 42": '0' becomes a pending high nibble. 'x', read as 'X' (value 16), is the first
// prefix and clears both the output and the pending nibble. '4' and 'A' then give 0x4A, the space
// is skipped, and '4' and '2' give 0x42. A later 'X' or '$' is skipped without clearing anything.
std::string TStringFormat_HEX::Decode(std::string_view text) const {
  std::string out;
  out.reserve(text.size() / 2);
  bool prefixSeen = false;
  int high = -1;
  for (char c : text) {
    const int v = SymbolValue(kHexDecodeSymbols, AsciiUpper(c));
    if (v < 0) continue;  // separators and the other tolerated characters
    if (v >= 16) {
      // The first 0x / $ restarts the output: what stood before it was not data.
      if (!prefixSeen) {
        prefixSeen = true;
        out.clear();
        high = -1;
      }
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      // high is between 0 and 15, so (high << 4) | v always fits in one byte.
      out.push_back(static_cast<char>((high << 4) | v));
      high = -1;
    }
  }
  return out;  // a trailing single nibble is dropped
}

const TStringFormat_HEXL& TStringFormat_HEXL::Class() {
  static const TStringFormat_HEXL cls;
  return cls;
}
std::string_view TStringFormat_HEXL::CharTable() const { return kHexLowerTable; }

// ---- MIME Base64 -------------------------------------------------------------

const TStringFormat_MIME64& TStringFormat_MIME64::Class() {
  static const TStringFormat_MIME64 cls;
  return cls;
}
std::string_view TStringFormat_MIME64::CharTable() const { return kMime64Table; }

// Each three bytes form a 24-bit value that is cut into four 6-bit indexes. For example, bytes
// 0x4D 0x61 leave rest 2 with v = 0x4D6100, which gives indexes 19, 22 and 4 ("TWE") and then one
// '='.
std::string TStringFormat_MIME64::Encode(std::string_view bytes) const {
  const std::string_view sym = kMime64Table.substr(0, 64);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                       uint32_t(uint8_t(bytes[i + 2]));
    out.push_back(sym[(v >> 18) & 63]);
    out.push_back(sym[(v >> 12) & 63]);
    out.push_back(sym[(v >> 6) & 63]);
    out.push_back(sym[v & 63]);
  }
  // The one or two leftover bytes are zero-extended to 24 bits. One byte yields two symbols and
  // two '=', and two bytes yield three symbols and one '='.
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out.push_back(sym[(v >> 18) & 63]);
    out.push_back(sym[(v >> 12) & 63]);
    out.push_back(rest == 2 ? sym[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Collects groups of four symbol values. '=' is kept as -1 so that it still takes a position,
// while every other character outside the 64 symbols is dropped before grouping.
std::string TStringFormat_MIME64::Decode(std::string_view text) const {
  const std::string_view sym = kMime64Table.substr(0, 64);
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  // flush only runs once all four entries are set, because the final partial group is padded
  // first. No unset entry is ever read.
  int group[4];
  int filled = 0;
  auto flush = [&] {
    // Only the symbols before the first pad carry bits.
    int symbols = 0;
    while (symbols < 4 && group[symbols] >= 0) ++symbols;
    // Positions after the first pad count as 0 bits. Decoding "TWE=": the values 19, 22, 4 and -1
    // give 3 symbols and v = 0x4D6100, so the bytes 0x4D and 0x61 are written.
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 6) | uint32_t(k < symbols ? group[k] : 0);
    // A group yields one byte fewer than its symbol count, so a group with one symbol, or with a
    // pad first, yields nothing.
    if (symbols >= 2) out.push_back(static_cast<char>(v >> 16));
    if (symbols >= 3) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (symbols == 4) out.push_back(static_cast<char>(v & 0xFF));
    filled = 0;
  };
  for (char c : text) {
    int v;
    if (c == '=') {
      v = -1;
    } else {
      v = SymbolValue(sym, c);
      if (v < 0) continue;  // line breaks and the other tolerated characters
    }
    group[filled++] = v;
    if (filled == 4) flush();
  }
  // Trailing symbols without padding are completed as if '=' followed them, so "TWE" decodes like
  // "TWE=".
  if (filled > 0) {
    while (filled < 4) group[filled++] = -1;  // completed with "="
    flush();
  }
  return out;
}

// ---- UU and XX ---------------------------------------------------------------

const TStringFormat_UU& TStringFormat_UU::Class() {
  static const TStringFormat_UU cls;
  return cls;
}
std::string_view TStringFormat_UU::CharTable() const { return kUUTable; }
// Symbols is virtual so that XX runs this class's Encode and Decode with its own alphabet.
std::string_view TStringFormat_UU::Symbols() const { return kUUTable.substr(0, 64); }

bool TStringFormat_UU::IsValid(std::string_view input, bool decoding) const {
  return !decoding || AllInCharTable(input);
}

// Cuts the input into lines of up to 45 bytes. Each line starts with the symbol for its byte count
// and carries every three bytes as four symbols. Zero-filled bytes of a short last group come out
// as value-0 symbols: 4 bytes give sym[4] and then 8 data symbols. Empty input gives empty output.
std::string TStringFormat_UU::Encode(std::string_view bytes) const {
  const std::string_view sym = Symbols();
  std::string out;
  out.reserve((bytes.size() + kUULineBytes - 1) / kUULineBytes * 62 + 4);
  for (size_t start = 0; start < bytes.size(); start += kUULineBytes) {
    const size_t n = std::min(kUULineBytes, bytes.size() - start);
    // The count symbol is the table entry at the line's byte count, and Decode reads it back as
    // the line's first value.
    out.push_back(sym[n]);
    for (size_t i = 0; i < n; i += 3) {
      uint8_t b[3] = {0, 0, 0};
      for (size_t k = 0; k < 3 && i + k < n; ++k) b[k] = static_cast<uint8_t>(bytes[start + i + k]);
      out.push_back(sym[b[0] >> 2]);
      out.push_back(sym[((b[0] & 3) << 4) | (b[1] >> 4)]);
      out.push_back(sym[((b[1] & 15) << 2) | (b[2] >> 6)]);
      out.push_back(sym[b[2] & 63]);
    }
    out.push_back('\n');
  }
  return out;
}

// Decodes line by line. CR and LF each end a line, so "\r\n" leaves an empty line between them,
// which is skipped. Inside a line only symbols and the zero alias are kept, and the first value is
// the number of bytes the line yields.
std::string TStringFormat_UU::Decode(std::string_view text) const {
  const std::string_view sym = Symbols();
  const char zeroAlias = ZeroAlias();
  std::string out;
  std::vector<int> values;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    values.clear();
    for (size_t i = pos; i < end; ++i) {
      const char c = text[i];
      int v = SymbolValue(sym, c);
      // For UU a space reads as 0. XX's ZeroAlias returns 0, which switches this test off, so an
      // XX space is dropped.
      if (v < 0 && zeroAlias != 0 && c == zeroAlias) v = 0;
      if (v >= 0) values.push_back(v);
    }
    pos = end + 1;
    // A line without symbols yields no bytes and decoding goes on with the next line.
    if (values.empty()) continue;
    const size_t count = static_cast<size_t>(values[0]);
    // Symbols missing at the end of a line (stripped trailing blanks) read as 0.
    auto at = [&](size_t k) { return k < values.size() ? values[k] : 0; };
    // Each four symbols supply up to three bytes, and output stops exactly at count. With count 4,
    // the group at k=1 gives three bytes and the group at k=5 gives one, whatever symbols follow
    // on the line.
    for (size_t produced = 0, k = 1; produced < count; k += 4) {
      const uint32_t v = (uint32_t(at(k)) << 18) | (uint32_t(at(k + 1)) << 12) | (uint32_t(at(k + 2)) << 6) |
                         uint32_t(at(k + 3));
      for (int shift = 16; shift >= 0 && produced < count; shift -= 8, ++produced)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  }
  return out;
}

const TStringFormat_XX& TStringFormat_XX::Class() {
  static const TStringFormat_XX cls;
  return cls;
}
std::string_view TStringFormat_XX::CharTable() const { return kXXTable; }
// XX's 64 symbols, in value order, come from kXXTable.
std::string_view TStringFormat_XX::Symbols() const { return kXXTable.substr(0, 64); }

// ---- registry and entry points ----------------------------------------------

TStringFormatClass FindStringFormat(int32_t formatId) {
  // Id -1 is replaced by the Base64 class's id, 4196, before the lookup.
  if (formatId == -1) formatId = TStringFormat_MIME64::Class().FormatId();
  Registry& r = TheRegistry();
  // The scan runs under the registry lock. The pointer returned is a static class object, so it
  // stays usable after the lock is released.
  std::lock_guard guard(r.lock);
  for (TStringFormatClass cls : r.classes)
    if (cls->FormatId() == formatId) return cls;
  return nullptr;
}

// All classes are registered under one lock hold. If the list names the same id twice, the later
// class ends up in the earlier one's slot.
void RegisterFormatClasses(std::initializer_list<TStringFormatClass> classes) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  for (TStringFormatClass cls : classes) RegisterLocked(r, cls);
}

std::string EncodeToFormat(std::string_view bytes, int32_t formatId) {
  // Empty input or id 0 returns empty before any lookup, so id 0 never reaches the registry.
  if (bytes.empty() || formatId == 0) return {};
  TStringFormatClass cls = FormatOrRaise(formatId);
  // Every built-in class returns true here for encoding, so the built-in formats do not fail this
  // check.
  if (!cls->IsValid(bytes, false))
    throw EStringFormat(classlib::Format(QuandraMsg::SStringFormatInvalidInput.Text(), {cls->Name()}));
  return cls->Encode(bytes);
}

std::string EncodeToFormat(const void* bytes, int32_t length, int32_t formatId) {
  // ViewOf settles the null and negative-length cases before the common overload applies the empty
  // check.
  return EncodeToFormat(ViewOf(bytes, length), formatId);
}

std::string DecodeFromFormat(std::string_view text, int32_t formatId) {
  if (text.empty() || formatId == 0) return {};
  TStringFormatClass cls = FormatOrRaise(formatId);
  // For hex, Base64, UU and XX, one character missing from CharTable rejects the whole text. The
  // copy format accepts anything.
  if (!cls->IsValid(text, true))
    throw EStringFormat(classlib::Format(QuandraMsg::SStringFormatInvalidInput.Text(), {cls->Name()}));
  return cls->Decode(text);
}

std::string DecodeFromFormat(const char* text, int32_t length, int32_t formatId) {
  // A negative length reads the text up to its terminating zero.
  return DecodeFromFormat(ViewOf(text, length), formatId);
}

// ---- wide case ---------------------------------------------------------------

std::u16string WideUpperCase(std::u16string_view text) {
  // u_toupper maps each code point on its own, never into several characters. The result has as
  // many code points as the input.
  return MapCodePoints(text, [](UChar32 c) { return u_toupper(c); });
}

std::u16string WideLowerCase(std::u16string_view text) {
  // u_tolower likewise maps each code point on its own.
  return MapCodePoints(text, [](UChar32 c) { return u_tolower(c); });
}
