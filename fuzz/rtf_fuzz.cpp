// Notes from arbitrary bytes: the RTF reader never fails on them, and what it
// read writes out and reads back as the same rich text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/notes/Rtf.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TRichText read = ReadRtf(bytes);
  const std::string written = WriteRtf(read);
  const TRichText again = ReadRtf(written);
  if (read.Empty())
    Check(written.empty() && again.Empty());
  else
    Check(again == read);
  Check(WriteRtf(again) == written);
  (void)NotesPlainText(bytes);
  return 0;
}
