// The BLOB text formats (hexadecimal, Base64, UU, XX, copy) from arbitrary
// text: decoding either gives bytes or raises the format's error, and any
// bytes encode in every format and decode back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/common/QuandraEncodings.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr int32_t kFormats[] = {1, 16, 1016, 4196, 21845, 22616};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const int32_t format = kFormats[data[0] % 6];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const TStringFormat* f = FindStringFormat(format);
  Check(f != nullptr);
  (void)f->IsValid(text, true);
  (void)f->IsValid(text, false);
  try {
    (void)DecodeFromFormat(text, format);
  } catch (const classlib::Exception&) {
  }
  // The input as bytes: every format gives them back.
  for (int32_t id : kFormats) {
    const std::string encoded = EncodeToFormat(text, id);
    Check(DecodeFromFormat(encoded, id) == text);
  }
  return 0;
}
