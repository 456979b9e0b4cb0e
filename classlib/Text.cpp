#include "classlib/Text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

#include "classlib/SysUtils.h"
#include "classlib/TextKeys.h"

namespace classlib {
namespace {

inline bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }

constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

uint64_t Word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The number of leading bytes of s below 0x80, counted eight at a time (a
// multiple of eight, or all of s).
size_t AsciiPrefix(std::string_view s) {
  size_t i = 0;
  while (i + 8 <= s.size() && (Word(s.data() + i) & kHighBits) == 0) i += 8;
  return i;
}

// Whether every byte of s is printable ASCII (0x20 to 0x7E), eight at a time.
bool IsPrintableAscii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    const uint64_t w = Word(s.data() + i), del = w ^ (0x7F * kEveryByte);
    const uint64_t high = w, below = (w - 0x20 * kEveryByte) & ~w, isDel = (del - kEveryByte) & ~del;
    if ((high | below | isDel) & kHighBits) return false;
  }
  for (; i < s.size(); ++i)
    if (s[i] < 0x20 || s[i] > 0x7E) return false;
  return true;
}

// ICU takes 32-bit lengths.
int32_t IcuLength(size_t n) {
  if (n > static_cast<size_t>(INT32_MAX)) throw ERangeError("Text too long for conversion");
  return static_cast<int32_t>(n);
}

}  // namespace

// ---- UTF-8 -----------------------------------------------------------------

size_t Utf8SequenceLength(std::string_view s, size_t pos, char32_t* cp) {
  if (pos >= s.size()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const size_t left = s.size() - pos;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    if (cp) *cp = b0;
    return 1;
  }
  size_t len;
  char32_t v;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    v = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    v = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (left < len) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 1; i < len; ++i) {
    if (!IsCont(p[i])) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  if (cp) *cp = v;
  return len;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = AsciiPrefix(s);
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = Utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t Utf8Length(std::string_view s) {
  size_t count = 0, i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      size_t n = Utf8SequenceLength(s, i);
      i += n ? n : 1;
    }
    ++count;
  }
  return count;
}

size_t Utf8CutBytes(std::string_view s, size_t maxBytes) {
  if (maxBytes >= s.size()) return s.size();
  const size_t n = maxBytes;
  // A sequence is at most 4 bytes, so its lead lies at most 3 bytes back.
  for (size_t k = 1; k <= 3 && k <= n; ++k) {
    const size_t j = n - k;
    if (IsCont(static_cast<unsigned char>(s[j]))) continue;
    size_t len = Utf8SequenceLength(s, j);
    return len > k ? j : n;
  }
  return n;
}

size_t Utf8ByteOffset(std::string_view s, size_t chars) {
  size_t i = 0;
  while (chars > 0 && i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      size_t n = Utf8SequenceLength(s, i);
      i += n ? n : 1;
    }
    --chars;
  }
  return i;
}

std::string_view Utf8Substr(std::string_view s, size_t start, size_t count) {
  std::string_view rest = s.substr(Utf8ByteOffset(s, start));
  return count == std::string_view::npos ? rest : rest.substr(0, Utf8ByteOffset(rest, count));
}

void AppendUtf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ---- Legacy text -------------------------------------------------------------

std::string Win1252ToUtf8(std::string_view bytes) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) out += c;
    else if (b < 0xA0) AppendUtf8(out, kHigh[b - 0x80]);
    else AppendUtf8(out, b);
  }
  return out;
}

std::string DecodeText(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Win1252ToUtf8(bytes);
}

std::string_view StripUtf8Bom(std::string_view s) {
  if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  return s;
}

// ---- UTF-16 ------------------------------------------------------------------

std::u16string Utf8ToUtf16(std::string_view s) {
  std::string fallback;
  if (!IsValidUtf8(s)) {
    fallback = Win1252ToUtf8(s);
    s = fallback;
  }
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    size_t n = Utf8SequenceLength(s, i, &cp);  // never 0: s is valid here
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

namespace {
// Code point at s[i] and the units it takes; an unpaired surrogate is U+FFFD.
char32_t NextUtf16(std::u16string_view s, size_t& i) {
  char16_t u = s[i++];
  if (u >= 0xD800 && u <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i]) - 0xDC00);
    ++i;
    return cp;
  }
  if (u >= 0xD800 && u <= 0xDFFF) return 0xFFFD;
  return u;
}

size_t Utf16Offset(std::u16string_view s, size_t cps) {
  size_t i = 0;
  while (cps > 0 && i < s.size()) {
    NextUtf16(s, i);
    --cps;
  }
  return i;
}
}  // namespace

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) AppendUtf8(out, NextUtf16(s, i));
  return out;
}

size_t Utf16Length(std::u16string_view s) {
  size_t i = 0, n = 0;
  while (i < s.size()) {
    NextUtf16(s, i);
    ++n;
  }
  return n;
}

std::u16string_view Utf16Substr(std::u16string_view s, size_t start, size_t count) {
  std::u16string_view rest = s.substr(Utf16Offset(s, start));
  return count == std::u16string_view::npos ? rest : rest.substr(0, Utf16Offset(rest, count));
}

// ---- Case mapping ------------------------------------------------------------

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {
// "" selects the root locale's case rules (nullptr would mean the default locale).
constexpr const char* kCaseLocale = "";

template <class Fn>
std::string MapUtf8(std::string_view s, Fn fn) {
  std::string out;
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode st = U_ZERO_ERROR;
  fn(kCaseLocale, 0, icu::StringPiece(s.data(), IcuLength(s.size())), sink, nullptr, st);
  if (U_FAILURE(st)) throw EConvertError(std::string("Case mapping failed: ") + u_errorName(st));
  return out;
}

template <class Fn>
std::u16string MapUtf16(std::u16string_view s, Fn fn) {
  if (s.empty()) return {};
  const int32_t len = IcuLength(s.size());
  std::u16string out(s.size() + 16, u'\0');
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = fn(kCaseLocale, 0, s.data(), len, out.data(), IcuLength(out.size()), nullptr, st);
  if (st == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(n), u'\0');
    st = U_ZERO_ERROR;
    n = fn(kCaseLocale, 0, s.data(), len, out.data(), n, nullptr, st);
  }
  if (U_FAILURE(st)) throw EConvertError(std::string("Case mapping failed: ") + u_errorName(st));
  out.resize(static_cast<size_t>(n));
  return out;
}
}  // namespace

std::string AnsiUpperCase(std::string_view s) {
  return MapUtf8(s, [](auto&&... a) { icu::CaseMap::utf8ToUpper(a...); });
}
std::string AnsiLowerCase(std::string_view s) {
  return MapUtf8(s, [](auto&&... a) { icu::CaseMap::utf8ToLower(a...); });
}
std::u16string WideUpperCase(std::u16string_view s) {
  return MapUtf16(s, [](auto&&... a) { return icu::CaseMap::toUpper(a...); });
}
std::u16string WideLowerCase(std::u16string_view s) {
  return MapUtf16(s, [](auto&&... a) { return icu::CaseMap::toLower(a...); });
}

// ---- Comparison --------------------------------------------------------------

namespace {
inline int Sign(int v) { return (v > 0) - (v < 0); }

int CompareBytes(std::string_view a, std::string_view b) { return Sign(a.compare(b)); }

// The two master collators, made once; each thread clones its own.
struct MasterCollators {
  UCollator* caseSensitive = nullptr;
  UCollator* caseInsensitive = nullptr;
  MasterCollators() {
    UErrorCode st = U_ZERO_ERROR;
    caseSensitive = ucol_open("root", &st);
    ucol_setAttribute(caseSensitive, UCOL_NORMALIZATION_MODE, UCOL_ON, &st);
    ucol_setAttribute(caseSensitive, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &st);
    ucol_setAttribute(caseSensitive, UCOL_NUMERIC_COLLATION, UCOL_OFF, &st);
    ucol_setAttribute(caseSensitive, UCOL_CASE_FIRST, UCOL_OFF, &st);
    ucol_setAttribute(caseSensitive, UCOL_CASE_LEVEL, UCOL_OFF, &st);
    ucol_setAttribute(caseSensitive, UCOL_FRENCH_COLLATION, UCOL_OFF, &st);
    ucol_setAttribute(caseSensitive, UCOL_STRENGTH, UCOL_TERTIARY, &st);
    caseInsensitive = Clone(caseSensitive, st);
    ucol_setAttribute(caseInsensitive, UCOL_STRENGTH, UCOL_SECONDARY, &st);
    if (U_FAILURE(st)) {
      Close();
      throw Exception(std::string("Cannot open the text collation: ") + u_errorName(st));
    }
  }
  ~MasterCollators() { Close(); }
  void Close() {
    if (caseSensitive) ucol_close(caseSensitive);
    if (caseInsensitive) ucol_close(caseInsensitive);
    caseSensitive = caseInsensitive = nullptr;
  }
  static UCollator* Clone(const UCollator* c, UErrorCode& st) {
    if (U_FAILURE(st)) return nullptr;
#if U_ICU_VERSION_MAJOR_NUM >= 71
    return ucol_clone(c, &st);
#else
    return ucol_safeClone(c, nullptr, nullptr, &st);
#endif
  }
};

// Never destroyed: destructors of other static objects compare text at exit.
const MasterCollators& Masters() {
  static const MasterCollators* masters = new MasterCollators;
  return *masters;
}

struct ThreadCollators {
  UCollator* caseSensitive = nullptr;
  UCollator* caseInsensitive = nullptr;
  ThreadCollators() {
    const MasterCollators& m = Masters();
    UErrorCode st = U_ZERO_ERROR;
    caseSensitive = MasterCollators::Clone(m.caseSensitive, st);
    caseInsensitive = MasterCollators::Clone(m.caseInsensitive, st);
    if (U_FAILURE(st)) {
      Close();
      throw Exception(std::string("Cannot clone the text collation: ") + u_errorName(st));
    }
  }
  ~ThreadCollators() { Close(); }
  void Close() {
    if (caseSensitive) ucol_close(caseSensitive);
    if (caseInsensitive) ucol_close(caseInsensitive);
    caseSensitive = caseInsensitive = nullptr;
  }
};

// Set once this thread's collators are gone (the main thread's go before static
// objects are destroyed and before exit handlers run).
thread_local bool threadCollatorsGone = false;

struct ThreadCollatorsHolder {
  ThreadCollators collators;
  ~ThreadCollatorsHolder() { threadCollatorsGone = true; }
};

std::mutex& MasterLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

template <class Compare>
auto Collate(bool caseInsensitive, Compare&& compare) {
  if (!threadCollatorsGone) {
    thread_local ThreadCollatorsHolder holder;
    return compare(caseInsensitive ? holder.collators.caseInsensitive : holder.collators.caseSensitive);
  }
  // A collator serves one thread at a time: the shared ones go under a lock.
  const MasterCollators& m = Masters();
  std::lock_guard guard(MasterLock());
  return compare(caseInsensitive ? m.caseInsensitive : m.caseSensitive);
}

int FromCollationResult(UCollationResult r) { return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0); }

// The collation of plain ASCII text read off the collator once, so that keys
// such as an index's compare without a call into it. A plain character is one
// collation element with a primary weight and the common secondary weight
// (controls are ignorable and are not plain). The root order has no
// contraction among ASCII characters, so two plain texts compare by their
// primary weights, then, case-sensitively, by each character's tertiary rank
// among those of its primary weight: the collator's own answer (a test checks
// it against the collator).
struct TAsciiOrder {
  std::array<uint16_t, 128> Primary{};  // 0: not plain
  std::array<uint8_t, 128> Tertiary{};
  bool PrintablePlain = false;  // every character from 0x20 to 0x7E is plain
};

// The one element of a character; nothing when it has none or more.
std::optional<int32_t> SingleElement(UCollationElements* it, char16_t c) {
  UErrorCode st = U_ZERO_ERROR;
  ucol_setText(it, &c, 1, &st);
  const int32_t first = ucol_next(it, &st);
  if (U_FAILURE(st) || first == UCOL_NULLORDER || ucol_next(it, &st) != UCOL_NULLORDER || U_FAILURE(st))
    return std::nullopt;
  return first;
}

TAsciiOrder ReadAsciiOrder(UCollator* c) {
  TAsciiOrder order;
  UErrorCode st = U_ZERO_ERROR;
  const char16_t a = u'a';
  UCollationElements* it = ucol_openElements(c, &a, 1, &st);
  if (U_FAILURE(st)) return order;
  const std::optional<int32_t> reference = SingleElement(it, a);
  for (char16_t ch = 1; ch < 128; ++ch) {
    const std::optional<int32_t> e = SingleElement(it, ch);
    if (reference && e && ucol_primaryOrder(*e) != 0 && ucol_secondaryOrder(*e) == ucol_secondaryOrder(*reference))
      order.Primary[ch] = static_cast<uint16_t>(ucol_primaryOrder(*e));
  }
  ucol_closeElements(it);
  for (char16_t x = 1; x < 128; ++x) {
    for (char16_t y = 1; y < 128 && order.Primary[x]; ++y)
      if (y != x && order.Primary[y] == order.Primary[x] && ucol_strcoll(c, &y, 1, &x, 1) == UCOL_LESS)
        ++order.Tertiary[x];
  }
  order.PrintablePlain = std::all_of(order.Primary.begin() + 0x20, order.Primary.begin() + 0x7F,
                                     [](uint16_t p) { return p != 0; });
  return order;
}

const TAsciiOrder& AsciiOrder() {
  static const TAsciiOrder order = Collate(false, ReadAsciiOrder);
  return order;
}

// The collator's answer for two texts known to be plain ASCII whose first
// `from` characters are the same.
template <class Char>
[[gnu::always_inline]] inline int ComparePlain(std::basic_string_view<Char> a, std::basic_string_view<Char> b,
                                               bool caseInsensitive, const TAsciiOrder& order, size_t from = 0) {
  int tertiary = 0;
  for (size_t i = from, n = std::min(a.size(), b.size()); i < n; ++i) {
    if (a[i] == b[i]) continue;
    const auto x = static_cast<size_t>(a[i]), y = static_cast<size_t>(b[i]);
    if (order.Primary[x] != order.Primary[y]) return order.Primary[x] < order.Primary[y] ? -1 : 1;
    if (tertiary == 0 && order.Tertiary[x] != order.Tertiary[y]) tertiary = order.Tertiary[x] < order.Tertiary[y] ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return caseInsensitive ? 0 : tertiary;
}

// The collator's answer for two plain ASCII texts; nothing for other texts.
template <class Char>
std::optional<int> CompareAscii(std::basic_string_view<Char> a, std::basic_string_view<Char> b,
                                bool caseInsensitive) {
  const TAsciiOrder& order = AsciiOrder();
  auto plain = [&](std::basic_string_view<Char> s) {
    if constexpr (std::is_same_v<Char, char>)
      if (order.PrintablePlain && IsPrintableAscii(s)) return true;
    for (Char c : s)
      if (static_cast<uint32_t>(c) >= 128 || order.Primary[static_cast<size_t>(c)] == 0) return false;
    return true;
  };
  if (!plain(a) || !plain(b)) return std::nullopt;
  return ComparePlain(a, b, caseInsensitive, order);
}

// The length of the text up to p's first NUL byte (or all size bytes) when
// every byte of it is printable ASCII. Eight bytes at a time: the first byte
// flagged in a word is exact, since a borrow only runs up from a flagged byte.
[[gnu::always_inline]] inline std::optional<size_t> PrintableTextLength(const char* p, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t w = Word(p + i), del = w ^ (0x7F * kEveryByte);
    const uint64_t below = (w - 0x20 * kEveryByte) & ~w, isDel = (del - kEveryByte) & ~del;
    if (const uint64_t flagged = (w | below | isDel) & kHighBits) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(flagged)) / 8;
      if (p[at] != 0) return std::nullopt;
      return at;
    }
  }
  for (; i < size; ++i) {
    if (p[i] == 0) return i;
    if (p[i] < 0x20 || p[i] > 0x7E) return std::nullopt;
  }
  return size;
}
}  // namespace

int CompareStr(std::string_view a, std::string_view b) { return CompareBytes(a, b); }

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CollateCompare(std::string_view a, std::string_view b, bool caseInsensitive, int64_t maxChars) {
  if (maxChars >= 0) {
    a = Utf8Left(a, static_cast<size_t>(maxChars));
    b = Utf8Left(b, static_cast<size_t>(maxChars));
  }
  const int32_t la = IcuLength(a.size()), lb = IcuLength(b.size());
  // Equal bytes collate equal: most name look-ups end here without loading the collation.
  if (a == b) return 0;
  std::optional<int> ascii = CompareAscii(a, b, caseInsensitive);
  UErrorCode st = U_ZERO_ERROR;
  int res = ascii ? *ascii : Collate(caseInsensitive, [&](UCollator* c) {
    return FromCollationResult(ucol_strcollUTF8(c, a.data(), la, b.data(), lb, &st));
  });
  if (U_FAILURE(st)) throw EConvertError(std::string("Text comparison failed: ") + u_errorName(st));
  if (res == 0 && !caseInsensitive) res = CompareBytes(a, b);
  return res;
}

std::optional<int> CollatePrintableTexts(const char* a, size_t sizeA, const char* b, size_t sizeB,
                                         bool caseInsensitive) {
  const std::optional<size_t> la = PrintableTextLength(a, sizeA);
  if (!la) return std::nullopt;
  const std::optional<size_t> lb = PrintableTextLength(b, sizeB);
  if (!lb) return std::nullopt;
  const std::string_view x(a, *la), y(b, *lb);
  // Equal characters order nothing: a shared start is passed eight bytes at a time.
  const size_t n = std::min(x.size(), y.size());
  size_t same = 0;
  while (same + 8 <= n && Word(a + same) == Word(b + same)) same += 8;
  while (same < n && a[same] == b[same]) ++same;
  // Equal texts collate equal, as in CollateCompare, without loading the collation.
  if (same == n && x.size() == y.size()) return 0;
  const TAsciiOrder& order = AsciiOrder();
  if (!order.PrintablePlain) return std::nullopt;
  const int res = ComparePlain(x, y, caseInsensitive, order, same);
  return res == 0 && !caseInsensitive ? CompareBytes(x, y) : res;
}

int CollateCompare(std::u16string_view a, std::u16string_view b, bool caseInsensitive, int64_t maxChars) {
  if (maxChars >= 0) {
    a = Utf16Substr(a, 0, static_cast<size_t>(maxChars));
    b = Utf16Substr(b, 0, static_cast<size_t>(maxChars));
  }
  const int32_t la = IcuLength(a.size()), lb = IcuLength(b.size());
  if (a == b) return 0;
  std::optional<int> ascii = CompareAscii(a, b, caseInsensitive);
  int res = ascii ? *ascii : Collate(caseInsensitive, [&](UCollator* c) {
    return FromCollationResult(ucol_strcoll(c, a.data(), la, b.data(), lb));
  });
  if (res == 0 && !caseInsensitive) res = Sign(u_strCompare(a.data(), la, b.data(), lb, true));
  return res;
}

}  // namespace classlib
