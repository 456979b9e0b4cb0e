// Date format texts and the texts parsed by them: the first byte splits the
// input into a format and a text. Parsing either succeeds or raises; whatever
// parses formats again, and a format built only of full date and time tokens
// parses its own output back to the same value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraDateFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = std::min<size_t>(data[0], size - 1);
  const std::string_view format(reinterpret_cast<const char*>(data + 1), split);
  // The text in a block of its exact size, so a read past its end is seen.
  const size_t textSize = size - 1 - split;
  std::unique_ptr<char[]> text(new char[textSize ? textSize : 1]);
  std::copy(data + 1 + split, data + size, text.get());

  const TDateFormater f(format);
  (void)f.GetResultLength();
  TQuandraDayTime v;
  try {
    v = f.ParseDayTime(std::string_view(text.get(), textSize));
  } catch (const classlib::Exception&) {
    return 0;
  }
  const std::string out = f.FormatDateTime(v);

  static const TDateFormater full("YYYY-MM-DD HH24:NN:SS.ZZZ");
  if (full.ParseDayTime(full.FormatDateTime(v)) != v) std::abort();
  return 0;
}
