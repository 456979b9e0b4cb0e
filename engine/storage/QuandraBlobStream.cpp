/*
 * Presents one BLOB value held in a backing stream as a seekable byte stream, either raw
 * (algorithm None) or as a chain of compressed blocks that ReadChain loads into headers_ on open.
 * Reads find a block by dividing the position by the block size, then LoadBlock decompresses it
 * and checks its size and CRC. Writes only append, rewriting the partial last block before adding
 * new blocks at the chain end. SetSize grows by appending zeros, or cuts blocks and trims the
 * backing stream. After each size change, SizesChanged brings the descriptor's counts, the
 * compressed size and the rate in line with headers_.
 */
#include "engine/storage/QuandraBlobStream.h"

#include <algorithm>
#include <cstring>

#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraRuntimeErrors.h"

namespace {
constexpr int32_t kHeaderSize = CompressedStreamBlockHeader::kStoredSize;
}

// Four bands: mode 0, modes 1 to 3, modes 4 to 6, and anything above 6, each band with a larger
// block than the one before.
int32_t TQuandraCompressedBLOBStream::BlockSizeForMode(uint8_t mode) {
  if (mode == 0) return 102400;
  if (mode <= 3) return 524288;
  if (mode <= 6) return 1048576;
  return 1572864;
}

TQuandraCompressedBLOBStream::TQuandraCompressedBLOBStream(classlib::TStream& backing, bool newValue,
                                                           const BlobDescriptor& descriptor)
    : backing_(backing), descriptor_(descriptor),
      algorithm_(static_cast<TQuandraCompressionAlgorithm>(descriptor.Algorithm)) {
  // bzip2 and PPM cannot compress at mode 0; such a column works as mode 1.
  descriptor_.Mode = EffectiveCompressionMode(algorithm_, descriptor_.Mode);
  const int64_t start = descriptor_.StartPosition;
  // The backing stream is left at StartPosition because ReadChain checks the position rather than
  // seeking there itself.
  CheckedSetPosition(backing_, QuandraErr::BlobOpenSeekStart, start);

  if (Raw()) {
    const int64_t at = backing_.Position();
    // Raw values never reach ReadChain, so the landed position is checked here instead.
    if (at != start)
      QuandraRaiseFmt(QuandraErr::BlobOpenRawPositionMismatch, QuandraMsg::SCannotSetPosition,
                      {start, at, backing_.Size()});
    if (newValue) {
      descriptor_.UncompressedSize = 0;
    } else {
      const int64_t size = descriptor_.UncompressedSize;
      // An existing raw value must lie wholly in the backing stream: start 100 and size 50 need a
      // backing size of at least 150.
      if (size < 0 || backing_.Size() - start < size)
        QuandraRaiseFmt(QuandraErr::BlobOpenRawBackingTooSmall, QuandraMsg::SStreamTooSmall,
                        {backing_.Size(), start + size});
    }
    descriptor_.BlockCount = 0;
    // Raw values have no block headers, and their stored and raw sizes are the same.
    size_ = compressedSize_ = descriptor_.UncompressedSize;
    if (descriptor_.BlockSize > 0) SetCopyBlockSize(descriptor_.BlockSize);
    return;
  }

  if (newValue) {
    // Only a new value takes the mode's default block size; an existing value keeps its recorded
    // size, so its blocks still divide positions the same way.
    if (descriptor_.BlockSize == 0) descriptor_.BlockSize = BlockSizeForMode(descriptor_.Mode);
    descriptor_.BlockCount = 0;
    descriptor_.UncompressedSize = 0;
  }
  // Every position is split by the block size.
  if (descriptor_.BlockSize <= 0) QuandraRaise(QuandraErr::BlobOpenBlockSizeZero, QuandraMsg::SStreamBlockSizeZero);
  SetCopyBlockSize(descriptor_.BlockSize);
  // For a new value BlockCount is 0, so ReadChain only checks the position and resets the sizes
  // and position.
  ReadChain();
}

void TQuandraCompressedBLOBStream::ReadChain() {
  const int64_t start = descriptor_.StartPosition;
  const int32_t blockSize = descriptor_.BlockSize;
  int64_t at = backing_.Position();
  if (at != start)
    QuandraRaiseFmt(QuandraErr::BlobReadChainPositionMismatch, QuandraMsg::SCannotSetPosition,
                    {start, at, backing_.Size()});
  const int64_t backingSize = backing_.Size();
  const int64_t count = descriptor_.BlockCount;
  // A negative count in the descriptor counts as damage before any header is read.
  if (count < 0)
    QuandraRaiseFmt(QuandraErr::BlobReadChainDamaged, QuandraMsg::SStreamTooSmall, {backingSize, at + kHeaderSize});
  size_ = compressedSize_ = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (backingSize - at < kHeaderSize)
      QuandraRaiseFmt(QuandraErr::BlobReadChainDamaged, QuandraMsg::SStreamTooSmall, {backingSize, at + kHeaderSize});
    // The first header is read at the checked start position; later ones need a seek, since
    // reading a header leaves the stream before that block's stored bytes.
    if (i > 0) CheckedSetPosition(backing_, QuandraErr::BlobReadChainSeekHeader, at);
    uint8_t bytes[kHeaderSize];
    CheckedRead(bytes, kHeaderSize, backing_, QuandraErr::BlobReadChainDamaged);
    const CompressedStreamBlockHeader h = CompressedStreamBlockHeader::Load(bytes);
    // Every block but the last is full and the next header follows the
    // stored bytes; anything else would send reads outside the raw blocks.
    const bool last = i == count - 1;
    // With block size 300 and 3 blocks, blocks 0 and 1 must each hold exactly 300 raw bytes and
    // block 2 from 1 to 300; every NextOffset must be the header size plus CompSize.
    if (h.CompSize < 0 || h.UncompSize < 1 || h.UncompSize > blockSize || (!last && h.UncompSize != blockSize) ||
        h.NextOffset != int64_t(kHeaderSize) + h.CompSize)
      QuandraRaiseFmt(QuandraErr::BlobReadChainDamaged, QuandraMsg::SDamagedBlockHeader,
                      {i, h.CompSize, h.UncompSize, h.NextOffset});
    // The stored bytes must also fit in the backing stream, so that a later LoadBlock cannot read
    // past its end.
    if (backingSize - at - kHeaderSize < h.CompSize)
      QuandraRaiseFmt(QuandraErr::BlobReadChainDamaged, QuandraMsg::SStreamTooSmall,
                      {backingSize, at + kHeaderSize + h.CompSize});
    size_ += h.UncompSize;
    compressedSize_ += h.CompSize;
    // The position is kept beside each header; LoadBlock, Append and Cut reach blocks only through
    // these positions.
    headers_.Append(h, at);
    at += h.NextOffset;  // within the stream: the stored bytes fit
  }
  position_ = 0;
  SizesChanged();
}

void TQuandraCompressedBLOBStream::SizesChanged() {
  descriptor_.UncompressedSize = size_;
  if (Raw()) {
    compressedSize_ = size_;
    compressionRate_ = 0;
    return;
  }
  descriptor_.BlockCount = headers_.Count();
  compressedSize_ = 0;
  for (int64_t i = 0; i < headers_.Count(); ++i) compressedSize_ += headers_.Header(i).CompSize;
  // The rate is the percentage saved: 1000 raw bytes stored in 250 give (1 - 0.25) * 100 = 75; an
  // empty value gives 0, and stored data larger than the raw data gives a negative rate.
  compressionRate_ = size_ > 0 ? (1.0 - double(compressedSize_) / double(size_)) * 100.0 : 0.0;
}

int64_t TQuandraCompressedBLOBStream::ChainEnd() const {
  // With no blocks, the chain ends where its first block would start.
  if (headers_.Count() == 0) return descriptor_.StartPosition;
  const int64_t last = headers_.Count() - 1;
  // The next block goes right after the last block's stored bytes.
  return headers_.Position(last) + headers_.Header(last).NextOffset;
}

void TQuandraCompressedBLOBStream::LoadBlock(int64_t i, std::vector<uint8_t>& raw) {
  const CompressedStreamBlockHeader& h = headers_.Header(i);
  const int64_t at = headers_.Position(i) + kHeaderSize;
  // Every block but the last must be full: with size 1200000 and block size 524288, block 2
  // expects 1200000 - 1048576 = 151424 bytes.
  const int64_t expected = std::min<int64_t>(descriptor_.BlockSize, size_ - i * descriptor_.BlockSize);
  if (h.UncompSize != expected)
    QuandraRaiseFmt(QuandraErr::BlobLoadBlockSizeMismatch, QuandraMsg::SDecompressSizeMismatch,
                    {expected, h.UncompSize});
  const int64_t backingSize = backing_.Size();
  if (h.CompSize < 0 || backingSize - at < h.CompSize)
    QuandraRaiseFmt(QuandraErr::BlobLoadBlockReadFailed, QuandraMsg::SCannotReadStream,
                    {at, backingSize, h.CompSize, 0});
  std::vector<uint8_t> stored(static_cast<size_t>(h.CompSize));
  CheckedSetPosition(backing_, QuandraErr::BlobLoadBlockReadFailed, at);
  CheckedRead(stored.data(), h.CompSize, backing_, QuandraErr::BlobLoadBlockReadFailed);
  int32_t produced = h.UncompSize;
  // produced goes in as the expected raw size and comes back as the number of bytes actually
  // decompressed into raw.
  if (!DecompressBuffer(algorithm_, stored.data(), h.CompSize, produced, raw))
    QuandraRaiseFmt(QuandraErr::BlobLoadBlockDecompressFailed, QuandraMsg::SDecompressFailed,
                    {int(descriptor_.Algorithm), h.CompSize, produced});
  if (produced != h.UncompSize)
    QuandraRaiseFmt(QuandraErr::BlobLoadBlockSizeMismatch, QuandraMsg::SDecompressSizeMismatch,
                    {produced, h.UncompSize});
  // The CRC of the decompressed bytes must match the header's, which catches damaged data that
  // still decompresses to the right length.
  const uint32_t crc = UpdateCrc32(0, raw.data(), produced);
  if (crc != h.Crc32)
    QuandraRaiseFmt(QuandraErr::BlobLoadBlockCrcMismatch, QuandraMsg::SDecompressCrcMismatch, {crc, h.Crc32});
}

CompressedStreamBlockHeader TQuandraCompressedBLOBStream::Pack(const uint8_t* raw, int32_t length) {
  CompressedStreamBlockHeader h;
  h.UncompSize = length;
  // The CRC covers the raw bytes, which is what LoadBlock checks after decompressing.
  h.Crc32 = UpdateCrc32(0, raw, length);
  std::vector<uint8_t> stored;
  if (!CompressBuffer(algorithm_, descriptor_.Mode, raw, length, stored))
    QuandraRaiseFmt(QuandraErr::BlobPackCompressFailed, QuandraMsg::SCompressFailed,
                    {int(descriptor_.Algorithm), int(descriptor_.Mode), length, 0});
  h.CompSize = static_cast<int32_t>(stored.size());
  h.NextOffset = kHeaderSize + int64_t(h.CompSize);
  // packed_ holds the stored bytes until the caller writes them; the next Pack replaces them, so
  // they must be written before any further Pack call.
  packed_ = std::move(stored);
  return h;
}

CompressedStreamBlockHeader TQuandraCompressedBLOBStream::StoreBlock(int64_t headerPosition, const uint8_t* raw,
                                                                     int32_t length) {
  const CompressedStreamBlockHeader h = Pack(raw, length);
  CheckedSetPosition(backing_, QuandraErr::BlobStoreBlockSeekFailed, headerPosition);
  uint8_t bytes[kHeaderSize];
  h.Store(bytes);
  // The header and its stored bytes are written back to back, which matches NextOffset being the
  // header size plus CompSize.
  CheckedWrite(bytes, kHeaderSize, backing_, QuandraErr::BlobStoreBlockWriteHeader);
  CheckedWrite(packed_.data(), h.CompSize, backing_, QuandraErr::BlobStoreBlockWriteData);
  return h;
}

// Appends count bytes at the end of the value: first into the partial last
// block, then into new blocks after it.
int32_t TQuandraCompressedBLOBStream::Append(const uint8_t* data, int32_t count) {
  const int32_t blockSize = descriptor_.BlockSize;
  int32_t done = 0;
  // A remainder means the last block is partial: with block size 100 and size 250, block 2 holds
  // 50 bytes and takes up to 50 more before any new block starts.
  if (size_ % blockSize != 0) {
    const int64_t last = headers_.Count() - 1;
    std::vector<uint8_t> raw;
    LoadBlock(last, raw);
    const int32_t offset = static_cast<int32_t>(raw.size());
    const int32_t take = std::min(count, blockSize - offset);
    raw.resize(static_cast<size_t>(offset + take));
    std::memcpy(raw.data() + offset, data, static_cast<size_t>(take));
    // The partial block is recompressed at its own header position; because it is the last block,
    // a longer result overwrites nothing else.
    headers_.Header(last) = StoreBlock(headers_.Position(last), raw.data(), offset + take);
    done = take;
    size_ += take;
    position_ = size_;
    SizesChanged();
  }
  if (done < count) {
    // New blocks begin where the last block's stored bytes now end, which accounts for the
    // rewritten block's new length.
    int64_t at = ChainEnd();
    CheckedSetPosition(backing_, QuandraErr::BlobAppendSeekEnd, at);
    while (done < count) {
      const int32_t take = std::min(count - done, blockSize);
      const CompressedStreamBlockHeader h = StoreBlock(at, data + done, take);
      headers_.Append(h, at);
      at += h.NextOffset;
      done += take;
      size_ += take;
      position_ = size_;
      // Sizes are refreshed after every block, so the descriptor matches the blocks already
      // written even if a later block raises.
      SizesChanged();
    }
  }
  // A rewritten last block may be shorter than the one it replaced.
  TrimBacking(ChainEnd(), QuandraErr::BlobAppendTrimFailed);
  MarkModified();
  return done;
}

void TQuandraCompressedBLOBStream::TrimBacking(int64_t end, int32_t code) {
  // Only shrinks: a backing stream already at or below end is left unchanged.
  if (backing_.Size() <= end) return;
  backing_.SetSize(end);
  if (backing_.Size() != end) QuandraRaiseFmt(code, QuandraMsg::SInvalidStreamSize, {backing_.Size(), end});
}

int32_t TQuandraCompressedBLOBStream::Read(void* buffer, int32_t count) {
  // A count below 1, a negative position, or a position at or past the end returns 0 without
  // touching the backing stream.
  if (count < 1 || position_ < 0 || position_ >= size_) return 0;
  if (Raw()) {
    // Raw reads are capped at the bytes left in the value, and the position then follows what the
    // backing stream actually delivered.
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(count, size_ - position_));
    const int64_t start = descriptor_.StartPosition;
    if (backing_.Seek(start + position_, classlib::TSeekOrigin::soBeginning) != start + position_) return 0;
    const int32_t got = backing_.Read(buffer, want);
    position_ = backing_.Position() - start;
    return got;
  }
  const int32_t blockSize = descriptor_.BlockSize;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  std::vector<uint8_t> raw;
  while (done < count && position_ < size_) {
    // Position 1000 with block size 300 falls in block 3 at offset 100.
    const int64_t block = position_ / blockSize;
    const int32_t offset = static_cast<int32_t>(position_ % blockSize);
    // Each pass decompresses the whole block, even when only a few of its bytes are copied out.
    LoadBlock(block, raw);
    int64_t piece = std::min<int64_t>(blockSize - offset, count - done);
    piece = std::min(piece, size_ - position_);
    if (piece <= 0 || offset + piece > int64_t(raw.size()))
      QuandraRaiseFmt(QuandraErr::BlobReadBlockTooShort, QuandraMsg::SCannotReadSize, {piece});
    std::memcpy(out + done, raw.data() + offset, static_cast<size_t>(piece));
    done += static_cast<int32_t>(piece);
    position_ += piece;
  }
  return done;
}

int32_t TQuandraCompressedBLOBStream::Write(const void* buffer, int32_t count) {
  if (count < 1) return 0;
  if (Raw()) {
    const int64_t start = descriptor_.StartPosition;
    // Raw writes go straight to the backing stream and may extend it; the value's size then
    // becomes whatever the backing stream holds past start.
    if (backing_.Seek(start + position_, classlib::TSeekOrigin::soBeginning) != start + position_) return 0;
    const int32_t written = backing_.Write(buffer, count);
    position_ = backing_.Position() - start;
    size_ = backing_.Size() - start;
    SizesChanged();
    if (written > 0) MarkModified();
    return written;
  }
  // Compressed blocks are never rewritten in the middle, so a write starting before the end stores
  // nothing.
  if (position_ < size_) return 0;
  if (position_ > size_) {
    const int64_t target = position_;
    // Zero-filling up to the position makes the written bytes land exactly there; both position
    // and size must end up at the target.
    Grow(target);
    if (position_ != target)
      QuandraRaiseFmt(QuandraErr::BlobWriteGrowPosition, QuandraMsg::SCannotSetPosition, {target, position_, size_});
    if (size_ != target)
      QuandraRaiseFmt(QuandraErr::BlobWriteGrowSize, QuandraMsg::SInvalidStreamSize, {size_, target});
  }
  return Append(static_cast<const uint8_t*>(buffer), count);
}

void TQuandraCompressedBLOBStream::Grow(int64_t newSize) {
  const int64_t extension = newSize - size_;
  if (extension <= 0)
    QuandraRaiseFmt(QuandraErr::BlobGrowNotLarger, QuandraMsg::SInvalidExtensionSize, {newSize, size_, extension});
  position_ = size_;
  const int32_t blockSize = descriptor_.BlockSize;
  // One zero buffer of at most one block serves every piece: an extension of 700 with block size
  // 300 appends 300, 300, then 100.
  std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(blockSize, extension)), 0);
  int64_t left = extension;
  while (left > 0) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(left, blockSize));
    const int64_t before = position_;
    // Append fills a partial last block first, so the pieces need not line up with block
    // boundaries; Append also marks the value modified.
    const int32_t written = Append(zeros.data(), piece);
    if (written != piece)
      QuandraRaiseFmt(QuandraErr::BlobGrowWriteFailed, QuandraMsg::SCannotWriteStream, {before, size_, piece, written});
    left -= piece;
  }
}

void TQuandraCompressedBLOBStream::Cut(int64_t newSize) {
  const int32_t blockSize = descriptor_.BlockSize;
  // newSize 650 with block size 300 keeps 2 full blocks and a 50-byte rest in block 2, for a count
  // of 3.
  const int64_t full = newSize / blockSize;
  const int32_t rest = static_cast<int32_t>(newSize % blockSize);
  const int64_t count = full + (rest > 0 ? 1 : 0);
  if (rest > 0) {
    std::vector<uint8_t> raw;
    // The kept block is loaded before size_ changes, because LoadBlock checks its raw length
    // against the old size.
    LoadBlock(full, raw);
    CompressedStreamBlockHeader h = Pack(raw.data(), rest);
    const int64_t at = headers_.Position(full);
    headers_.SetCount(count);
    // The backing stream is cut at the kept block's old header, and the repacked block is then
    // appended at the new end.
    TrimBacking(at, QuandraErr::BlobCutTrimFailed);
    CheckedSetPosition(backing_, QuandraErr::BlobCutSeekEnd, backing_.Size());
    h.NextOffset = kHeaderSize + int64_t(h.CompSize);
    // The header's recorded position becomes the place where it is actually written.
    headers_.Position(full) = backing_.Size();
    uint8_t bytes[kHeaderSize];
    h.Store(bytes);
    if (backing_.Write(bytes, kHeaderSize) != kHeaderSize)
      QuandraRaise(QuandraErr::BlobCutWriteHeader, QuandraMsg::SErrorWritingStream);
    if (backing_.Write(packed_.data(), h.CompSize) != h.CompSize)
      QuandraRaise(QuandraErr::BlobCutWriteData, QuandraMsg::SErrorWritingStream);
    headers_.Header(full) = h;
  } else {
    // Cut the removed blocks off the backing stream as well, so their bytes
    // do not stay behind in what the owner stores.
    const int64_t at = full < headers_.Count() ? headers_.Position(full) : ChainEnd();
    headers_.SetCount(count);
    TrimBacking(at, QuandraErr::BlobCutTrimFailed);
  }
  size_ = newSize;
}

void TQuandraCompressedBLOBStream::SetSize(int64_t newSize) {
  if (newSize < 0) RaiseRangeError();
  if (Raw()) {
    const int64_t start = descriptor_.StartPosition;
    // An empty value whose backing ends before its start has nothing to cut;
    // the room in front of the start is only made by the first write.
    if (newSize > 0 || backing_.Size() > start) backing_.SetSize(start + newSize);
    if (newSize != size_) MarkModified();
    size_ = newSize;
  } else if (newSize > size_) {
    // Growing marks the value modified through Append, so only the cut path marks it here.
    Grow(newSize);
  } else if (newSize < size_) {
    Cut(newSize);
    MarkModified();
  }
  // size_ is set on every path, including an unchanged size, before SizesChanged refreshes the
  // descriptor.
  size_ = newSize;
  SizesChanged();
  // A position past the new end is pulled back to the end.
  if (position_ > newSize) position_ = newSize;
}

int64_t TQuandraCompressedBLOBStream::Seek(int64_t offset, classlib::TSeekOrigin origin) {
  int64_t base;
  switch (origin) {
    case classlib::TSeekOrigin::soBeginning: base = 0; break;
    case classlib::TSeekOrigin::soCurrent: base = position_; break;
    case classlib::TSeekOrigin::soEnd: base = size_; break;
    default: return position_;
  }
  int64_t target;
  // An offset whose sum with the base would overflow leaves the position unchanged and returns it.
  if (__builtin_add_overflow(base, offset, &target)) return position_;
  if (target < 0) target = 0;
  position_ = target;
  if (Raw()) {
    const int64_t start = descriptor_.StartPosition;
    // For raw values the position follows where the backing stream actually lands, measured from
    // start.
    position_ = backing_.Seek(start + target, classlib::TSeekOrigin::soBeginning) - start;
  }
  return position_;
}
