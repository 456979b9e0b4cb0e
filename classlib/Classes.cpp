/*
 * Builds the stream helpers on the virtuals each stream kind supplies: size found by seeking,
 * whole transfers that check their counts, copying in chunks and reading whatever remains.
 */
#include "classlib/Classes.h"

#include <algorithm>
#include <vector>

namespace classlib {

// Seeking to the end moves the stream, so the old position is restored before the size is
// returned.
int64_t TStream::GetSize() {
  int64_t pos = Seek(int64_t(0), TSeekOrigin::soCurrent);
  int64_t size = Seek(int64_t(0), TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const int64_t total = count;
  // Copying 100000 bytes uses a 61441-byte buffer (0xF000 + 1): one chunk of 61441 bytes, then one
  // of 38559.
  std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(count, 0xF000)) + 1);
  while (count > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(buf.size())));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

std::string TStream::ReadRest() {
  constexpr int64_t kDirectLimit = int64_t(16) << 20;
  std::string out;
  // The reported size is trusted only up to 16 MiB for one direct read; the 4096-byte loop below
  // takes whatever else arrives.
  const int64_t announced = std::min(Size() - Position(), kDirectLimit);
  if (announced > 0) {
    out.resize(static_cast<size_t>(announced));
    size_t got = 0;
    while (got < out.size()) {
      const int32_t n = Read(out.data() + got, static_cast<int32_t>(out.size() - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
  }
  char buf[4096];
  for (int32_t n; (n = Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace classlib
