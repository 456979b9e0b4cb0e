#include "pictureserver/BmpReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "classlib/LittleEndian.h"

namespace imagora {
namespace {

constexpr size_t kFileHeader = 14;
constexpr size_t kCoreHeader = 12;  // the old header: 16-bit sizes, 3-byte colours
constexpr size_t kInfoHeader = 40;
constexpr size_t kOs2Header = 64;  // its compression codes 3 and 4 mean other things

enum : uint32_t { kPlain = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

[[noreturn]] void Invalid() { throw EImagoraError("Bitmap image is not valid"); }

class TReader {
 public:
  explicit TReader(std::string_view bytes) : b_(bytes) {}
  size_t Size() const { return b_.size(); }
  // The caller has checked that the bytes exist.
  uint32_t U8(size_t at) const { return static_cast<uint8_t>(b_[at]); }
  uint32_t U16(size_t at) const { return static_cast<uint32_t>(classlib::GetLE(b_.data() + at, 2)); }
  uint32_t U32(size_t at) const { return static_cast<uint32_t>(classlib::GetLE(b_.data() + at, 4)); }
  bool Has(size_t at, uint64_t count) const { return at <= b_.size() && count <= b_.size() - at; }

 private:
  std::string_view b_;
};

// One colour channel of a 16- or 32-bit pixel, scaled to 0..255.
class TChannel {
 public:
  TChannel() = default;
  explicit TChannel(uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = static_cast<uint32_t>(std::countr_zero(mask));
    max_ = mask >> shift_;
  }
  uint32_t operator()(uint32_t pixel) const {
    if (max_ == 0) return 0;
    uint64_t v = (pixel & mask_) >> shift_;
    return static_cast<uint32_t>((v * 255 + max_ / 2) / max_);
  }

 private:
  uint32_t mask_ = 0;
  uint32_t shift_ = 0;
  uint64_t max_ = 0;
};

struct THeader {
  int64_t width = 0;
  int64_t height = 0;  // rows, always positive
  bool topDown = false;
  uint32_t bits = 0;
  uint32_t compression = kPlain;
  uint32_t colourCount = 0;  // declared entries of the colour table, 0 = all
  size_t infoSize = 0;
  size_t pixelOffset = 0;
};

THeader ReadHeader(const TReader& in, int64_t maxPixels) {
  if (!in.Has(0, kFileHeader + 4) || in.U8(0) != 'B' || in.U8(1) != 'M') Invalid();
  THeader h;
  h.pixelOffset = in.U32(10);
  h.infoSize = in.U32(kFileHeader);
  if (!in.Has(kFileHeader, h.infoSize)) Invalid();
  const size_t at = kFileHeader;
  if (h.infoSize == kCoreHeader) {
    h.width = in.U16(at + 4);
    h.height = in.U16(at + 6);
    h.bits = in.U16(at + 10);
  } else if (h.infoSize >= kInfoHeader) {
    h.width = static_cast<int32_t>(in.U32(at + 4));
    h.height = static_cast<int32_t>(in.U32(at + 8));
    h.bits = in.U16(at + 14);
    h.compression = in.U32(at + 16);
    h.colourCount = in.U32(at + 32);
    if (h.infoSize == kOs2Header && h.compression > kRle4) Invalid();
  } else {
    Invalid();
  }
  if (h.height < 0) {
    h.height = -h.height;
    h.topDown = true;
  }
  if (h.width <= 0 || h.height <= 0) Invalid();
  if (h.width > kMaxBitmapSide || h.height > kMaxBitmapSide || h.width * h.height > maxPixels)
    throw EImagoraError("Bitmap image is too large");
  bool known = false;
  switch (h.compression) {
    case kPlain:
      known = h.bits == 1 || h.bits == 4 || h.bits == 8 || h.bits == 16 || h.bits == 24 || h.bits == 32;
      break;
    case kRle8:
      known = h.bits == 8;
      break;
    case kRle4:
      known = h.bits == 4;
      break;
    case kBitFields:
      known = h.bits == 16 || h.bits == 32;
      break;
  }
  if (!known || h.pixelOffset > in.Size()) Invalid();
  return h;
}

// Where the decoding of a stored row of a run-length picture starts: its
// first code and column. kNotEntered: the stream never reaches the row.
struct TRowStart {
  size_t pos;
  int64_t x;
};
constexpr size_t kNotEntered = SIZE_MAX;

}  // namespace

class TBmpRows::TDecoder {
 public:
  TDecoder(std::string_view bytes, int64_t maxPixels) : in_(bytes), h_(ReadHeader(in_, maxPixels)) {
    size_t tableAt = kFileHeader + h_.infoSize;
    if (h_.compression == kBitFields) {
      // The 40-byte header keeps its masks after itself, the longer ones inside.
      constexpr size_t kMasks = 12;
      size_t masksAt = kFileHeader + kInfoHeader;
      if (h_.infoSize < kInfoHeader + kMasks) {
        masksAt = tableAt;
        if (!in_.Has(masksAt, kMasks)) Invalid();
        tableAt += kMasks;
      }
      red_ = TChannel(in_.U32(masksAt));
      green_ = TChannel(in_.U32(masksAt + 4));
      blue_ = TChannel(in_.U32(masksAt + 8));
    } else if (h_.bits == 16) {
      red_ = TChannel(0x7C00);
      green_ = TChannel(0x03E0);
      blue_ = TChannel(0x001F);
    } else if (h_.bits == 32) {
      red_ = TChannel(0xFF0000);
      green_ = TChannel(0x00FF00);
      blue_ = TChannel(0x0000FF);
    }
    if (h_.bits <= 8) ReadColourTable(tableAt);

    // Plain rows must all be in the file; a run-length stream is walked
    // whole, so that a damaged one is refused before any row is read.
    if (RunLength())
      IndexRuns();
    else if (!in_.Has(h_.pixelOffset, Stride() * static_cast<uint64_t>(h_.height)))
      Invalid();
  }

  int32_t Width() const { return static_cast<int32_t>(h_.width); }
  int32_t Height() const { return static_cast<int32_t>(h_.height); }

  void ReadRow(int64_t y, uint32_t* row) const {
    const int64_t stored = h_.topDown ? y : h_.height - 1 - y;
    if (RunLength())
      DecodeRunRow(stored, row);
    else
      DecodeRow(stored, row);
  }

 private:
  bool RunLength() const { return h_.compression == kRle8 || h_.compression == kRle4; }

  void ReadColourTable(size_t at) {
    const uint32_t full = 1u << h_.bits;
    const uint32_t count = h_.colourCount == 0 || h_.colourCount > full ? full : h_.colourCount;
    const size_t entry = h_.infoSize == kCoreHeader ? 3 : 4;
    if (!in_.Has(at, uint64_t{count} * entry)) Invalid();
    for (uint32_t i = 0; i < count; ++i, at += entry)
      palette_[i] = in_.U8(at + 2) << 16 | in_.U8(at + 1) << 8 | in_.U8(at);
    // Indexes past the declared table stay black.
  }

  // Stored rows are padded to 32 bits.
  uint64_t Stride() const { return (static_cast<uint64_t>(h_.width) * h_.bits + 31) / 32 * 4; }

  // The constructor has checked that every row is there.
  void DecodeRow(int64_t r, uint32_t* row) const {
    const size_t at = h_.pixelOffset + static_cast<size_t>(static_cast<uint64_t>(r) * Stride());
    const uint32_t indexMask = (1u << (h_.bits < 8 ? h_.bits : 8)) - 1;
    for (int64_t x = 0; x < h_.width; ++x) {
      switch (h_.bits) {
        case 1:
        case 4:
        case 8: {
          const uint64_t bit = static_cast<uint64_t>(x) * h_.bits;
          const uint32_t shift = 8 - h_.bits - static_cast<uint32_t>(bit % 8);
          row[x] = palette_[(in_.U8(at + bit / 8) >> shift) & indexMask];
          break;
        }
        case 16:
          row[x] = Masked(in_.U16(at + 2 * x));
          break;
        case 24: {
          const size_t p = at + 3 * x;
          row[x] = in_.U8(p + 2) << 16 | in_.U8(p + 1) << 8 | in_.U8(p);
          break;
        }
        default:
          row[x] = Masked(in_.U32(at + 4 * x));
          break;
      }
    }
  }

  uint32_t Masked(uint32_t pixel) const { return red_(pixel) << 16 | green_(pixel) << 8 | blue_(pixel); }

  // Runs, absolute runs, end of line, delta and end of picture. Every step
  // reads at least two bytes, so a damaged stream ends with its bytes. Rows
  // are only ever entered downwards, each once: the walk notes where each
  // starts, and the stream is refused where it runs out before the picture ends.
  void IndexRuns() {
    const bool four = h_.compression == kRle4;
    rowStarts_.assign(static_cast<size_t>(h_.height), TRowStart{kNotEntered, 0});
    size_t pos = h_.pixelOffset;
    int64_t x = 0;
    int64_t r = 0;
    rowStarts_[0] = {pos, 0};
    auto enter = [&] {
      if (r < h_.height) rowStarts_[static_cast<size_t>(r)] = {pos, x};
    };
    while (r < h_.height) {
      if (!in_.Has(pos, 2)) Invalid();
      const uint32_t n = in_.U8(pos);
      const uint32_t c = in_.U8(pos + 1);
      pos += 2;
      if (n > 0) {
        x += n;
      } else if (c == 0) {
        x = 0;
        ++r;
        enter();
      } else if (c == 1) {
        break;
      } else if (c == 2) {
        if (!in_.Has(pos, 2)) Invalid();
        x += in_.U8(pos);
        const uint32_t down = in_.U8(pos + 1);
        pos += 2;
        if (down > 0) {
          r += down;
          enter();
        }
      } else {
        const size_t bytes = four ? (c + 1) / 2 : c;
        if (!in_.Has(pos, bytes)) Invalid();
        x += c;
        pos += bytes + (bytes & 1);  // absolute runs end on a 16-bit boundary
      }
    }
  }

  // One stored row from where the walk entered it to where the stream leaves
  // it; pixels outside the picture are dropped, pixels never written keep colour 0.
  void DecodeRunRow(int64_t r, uint32_t* row) const {
    std::fill(row, row + h_.width, palette_[0]);
    const TRowStart start = rowStarts_[static_cast<size_t>(r)];
    if (start.pos == kNotEntered) return;
    const bool four = h_.compression == kRle4;
    size_t pos = start.pos;
    int64_t x = start.x;
    auto put = [&](uint32_t index) {
      if (x < h_.width) row[x] = palette_[index];
      ++x;
    };
    for (;;) {
      if (!in_.Has(pos, 2)) Invalid();  // the walk has been here
      const uint32_t n = in_.U8(pos);
      const uint32_t c = in_.U8(pos + 1);
      pos += 2;
      if (n > 0) {
        if (x >= h_.width) {
          x += n;
          continue;
        }
        for (uint32_t k = 0; k < n; ++k) put(four ? (k % 2 == 0 ? c >> 4 : c & 0x0F) : c);
      } else if (c == 0 || c == 1) {
        return;
      } else if (c == 2) {
        if (!in_.Has(pos, 2)) Invalid();
        if (in_.U8(pos + 1) > 0) return;
        x += in_.U8(pos);
        pos += 2;
      } else {
        const size_t bytes = four ? (c + 1) / 2 : c;
        if (!in_.Has(pos, bytes)) Invalid();
        for (uint32_t k = 0; k < c; ++k) {
          const uint32_t v = in_.U8(pos + (four ? k / 2 : k));
          put(four ? (k % 2 == 0 ? v >> 4 : v & 0x0F) : v);
        }
        pos += bytes + (bytes & 1);
      }
    }
  }

  TReader in_;
  THeader h_;
  std::array<uint32_t, 256> palette_{};
  TChannel red_, green_, blue_;
  std::vector<TRowStart> rowStarts_;  // run-length pictures: one a stored row
};

TBmpRows::TBmpRows(std::string_view bytes, int64_t maxPixels)
    : decoder_(std::make_unique<TDecoder>(bytes, maxPixels)) {}
TBmpRows::~TBmpRows() = default;
int32_t TBmpRows::Width() const { return decoder_->Width(); }
int32_t TBmpRows::Height() const { return decoder_->Height(); }
void TBmpRows::ReadRow(int32_t y, uint32_t* row) const { decoder_->ReadRow(y, row); }

TBmpImage DecodeBmp(std::string_view bytes, int64_t maxPixels) {
  const TBmpRows rows(bytes, maxPixels);
  TBmpImage image;
  image.Width = rows.Width();
  image.Height = rows.Height();
  image.Pixels.resize(static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height));
  for (int32_t y = 0; y < image.Height; ++y)
    rows.ReadRow(y, image.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.Width));
  return image;
}

}  // namespace imagora
