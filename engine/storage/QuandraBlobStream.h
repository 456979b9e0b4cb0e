// One BLOB value seen as a plain stream of raw bytes, held in a backing stream
// as a chain of separately compressed blocks. Each block is a 20-byte header
// {stored size, raw size, CRC-32 of the raw bytes, distance to the next
// header} and its stored bytes; every block but the last holds exactly one
// block size of raw bytes, which makes random access a division. Algorithm 0
// keeps the raw bytes as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraCompression.h"
#include "engine/common/QuandraStreams.h"

// What a value is opened with; the stream keeps it current.
struct BlobDescriptor {
  int32_t BlockSize = 0;
  int64_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  int64_t StartPosition = 0;
  uint8_t Algorithm = 0;  // TQuandraCompressionAlgorithm
  uint8_t Mode = 0;
};

class TQuandraCompressedBLOBStream : public TQuandraStream {
 public:
  // Opens the value at descriptor.StartPosition of backing (which stays with
  // its owner). A new value starts empty; an existing one is checked against
  // the backing stream block by block.
  TQuandraCompressedBLOBStream(classlib::TStream& backing, bool newValue, const BlobDescriptor& descriptor);
  ~TQuandraCompressedBLOBStream() override = default;

  using TQuandraStream::Seek;
  using TQuandraStream::SetSize;
  int64_t GetSize() override { return size_; }
  // Grows with zero bytes or cuts; the backing stream is cut with the value.
  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  // Appends only: a write before the end stores nothing and returns 0; one
  // past the end first fills the gap with zeros.
  int32_t Write(const void* buffer, int32_t count) override;
  // Positions below 0 become 0; past the end is allowed.
  int64_t Seek(int64_t offset, classlib::TSeekOrigin origin) override;

  const BlobDescriptor& Descriptor() const { return descriptor_; }
  int64_t CompressedSize() const { return compressedSize_; }
  double CompressionRate() const { return compressionRate_; }
  const TQuandraCompressedStreamBlockHeadersArray& Headers() const { return headers_; }

  // The block size a new value opened with block size 0 takes.
  static int32_t BlockSizeForMode(uint8_t mode);

 private:
  bool Raw() const { return algorithm_ == TQuandraCompressionAlgorithm::None; }
  void ReadChain();
  // The raw bytes of block i, decompressed and checked.
  void LoadBlock(int64_t i, std::vector<uint8_t>& raw);
  // Compresses raw bytes into a header for the block at headerPosition.
  CompressedStreamBlockHeader Pack(const uint8_t* raw, int32_t length);
  CompressedStreamBlockHeader StoreBlock(int64_t headerPosition, const uint8_t* raw, int32_t length);
  int32_t Append(const uint8_t* data, int32_t count);
  void Grow(int64_t newSize);
  void Cut(int64_t newSize);
  int64_t ChainEnd() const;
  void TrimBacking(int64_t end, int32_t code);
  void SizesChanged();

  classlib::TStream& backing_;
  BlobDescriptor descriptor_;
  TQuandraCompressionAlgorithm algorithm_;
  TQuandraCompressedStreamBlockHeadersArray headers_;
  int64_t size_ = 0;
  int64_t compressedSize_ = 0;
  double compressionRate_ = 0;
  int64_t position_ = 0;
  std::vector<uint8_t> packed_;  // the stored bytes of the last block Pack made
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SStreamTooSmall{"SStreamTooSmall",
                                                 "Stream size = %d too small. Should be at least = %d"};
inline constexpr TQuandraMessage SCompressFailed{
    "SCompressFailed", "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d"};
inline constexpr TQuandraMessage SDecompressFailed{"SDecompressFailed",
                                                   "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d"};
inline constexpr TQuandraMessage SDecompressSizeMismatch{
    "SDecompressSizeMismatch", "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d"};
inline constexpr TQuandraMessage SDecompressCrcMismatch{"SDecompressCrcMismatch",
                                                        "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d"};
inline constexpr TQuandraMessage SCannotReadSize{"SCannotReadSize", "Cannot read from stream. ReadSize = %d"};
inline constexpr TQuandraMessage SInvalidStreamSize{"SInvalidStreamSize", "Invalid stream size = %d. Should be = %d"};
inline constexpr TQuandraMessage SInvalidExtensionSize{
    "SInvalidExtensionSize", "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d"};
inline constexpr TQuandraMessage SErrorWritingStream{"SErrorWritingStream", "Error writing to stream"};
inline constexpr TQuandraMessage SDamagedBlockHeader{
    "SDamagedBlockHeader", "Damaged block header. Block = %d, CompSize = %d, UncompSize = %d, NextOffset = %d"};
}  // namespace QuandraMsg
