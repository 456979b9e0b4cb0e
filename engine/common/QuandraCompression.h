// Whole-buffer compression by algorithm number and mode (zlib, bzip2, PPM),
// the algorithm names of table definitions and scripts, and the CRC-32 that
// checksums BLOB blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Stored as one byte in definitions and table streams.
enum class TQuandraCompressionAlgorithm : uint8_t { None = 0, Zlib = 1, Bzip = 2, Ppm = 3 };

// Compresses inputSize bytes with the algorithm at mode 0..9 (zlib: deflate
// level; bzip2: block size in 100 kB, 0 fails; PPM: model order and memory,
// 0 fails). True only when output holds at least one byte; on false the
// output is empty. Algorithm None and empty input give false.
bool CompressBuffer(TQuandraCompressionAlgorithm algorithm, uint8_t mode, const void* input, int32_t inputSize,
                    std::vector<uint8_t>& output);

// Decompresses inputSize bytes. expectedSize goes in as the raw size the caller
// expects (0 when unknown) and comes out as the size produced. The output never
// grows past a known expected size or past the decompression limit, and grows
// only as decoded data arrives, whatever was expected: longer data, damaged
// or truncated input, or a decoder that stops making progress give false with
// an empty output and expectedSize 0.
bool DecompressBuffer(TQuandraCompressionAlgorithm algorithm, const void* input, int32_t inputSize,
                      int32_t& expectedSize, std::vector<uint8_t>& output);

// The most one decompression may produce: an expected size above it is
// refused before anything is decoded, and output of unknown size stops there.
// Defaults to 2^31-1; a process that reads files it cannot trust lowers it.
inline constexpr int64_t kQuandraMaxDecompressedBytes = 0x7FFFFFFFLL;
int64_t QuandraDecompressLimit();
void SetQuandraDecompressLimit(int64_t bytes);

// "NONE", "ZLIB", "BZIP", "PPM" in any letter case; anything else is None.
TQuandraCompressionAlgorithm CompressionAlgorithmByName(std::string_view name);
// The name of 0..3; a larger number raises the range error.
std::string CompressionAlgorithmName(uint8_t number);

// bzip2 and PPM refuse mode 0; a definition that asks for it gets mode 1.
uint8_t EffectiveCompressionMode(TQuandraCompressionAlgorithm algorithm, uint8_t mode);

// The reflected CRC-32 (polynomial 0xEDB88320) without the initial and final
// complement: callers start from 0. Nil data or length < 1 returns value.
uint32_t UpdateCrc32(uint32_t value, const void* data, int32_t length);
