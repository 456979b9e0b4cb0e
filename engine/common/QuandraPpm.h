// Compression algorithm 3: a PPM model of order up to 16 (information
// inheritance, secondary escape estimation, binary contexts) over a
// carry-less range coder, with its own sub-allocator in one memory block.
//
// Compressed form: a 4-byte little-endian info word, then the coder output
// for the input bytes and an end marker (the escape out of the order-0
// context), closed by the coder's 4 flush bytes. The raw length is not stored.
//
// Every call builds its own model in its own memory, so calls may overlap;
// a call reuses the cleared block of an earlier one when the size matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Variant number in bits 12-15 of the info word.
inline constexpr uint32_t kPpmVariant = 6;
inline constexpr int kPpmMaxOrder = 16;
inline constexpr int kPpmMaxMemoryMB = 256;

// (order - 1) | (memory MB - 1) << 4 | variant << 12. Order must be 1..16 and
// memory 1..256 MB.
constexpr uint32_t PpmInfoWord(int order, int memoryMB) {
  return uint32_t(order - 1) | (uint32_t(memoryMB - 1) << 4) | (kPpmVariant << 12);
}

// Model order and memory for a compression mode. Mode 0 and modes above 9
// have none: the result is false.
bool PpmModeParameters(int mode, int& order, int& memoryMB);

// The model memory of one call. The destructor releases whatever is held, so
// a call cut short by an exception leaks nothing.
class TPpmAllocator {
 public:
  TPpmAllocator() = default;
  ~TPpmAllocator();
  TPpmAllocator(const TPpmAllocator&) = delete;
  TPpmAllocator& operator=(const TPpmAllocator&) = delete;

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  friend bool StartPpmAllocator(TPpmAllocator& allocator, int memoryMB);
  friend void StopPpmAllocator(TPpmAllocator& allocator);
  friend void ParkPpmAllocator(TPpmAllocator& allocator);
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Makes the allocator hold exactly memoryMB << 20 bytes, cleared to zero. A
// block of that size already held stays in use (and is cleared again); any
// other is released first, and a parked block of that size is taken. The block is a mapping of its own whose pages take
// memory only once the model touches them. False when memoryMB is out of range or the memory
// cannot be had.
bool StartPpmAllocator(TPpmAllocator& allocator, int memoryMB);
// Releases the model memory.
void StopPpmAllocator(TPpmAllocator& allocator);
// Releases the model memory, which must read as zero again, into a one-block
// cache that the next start of the same size takes (thread-safe).
void ParkPpmAllocator(TPpmAllocator& allocator);

// Counters a caller may ask for (tests, diagnostics).
struct TPpmCounters {
  uint32_t restarts = 0;  // times the model was rebuilt because its memory ran out
};

// Compresses inputSize bytes into output (outputSize bytes available).
// Returns the bytes written including the info word; 0 when the order or
// memory is out of range, the memory cannot be had, or the output would not
// hold the result.
size_t PpmCompress(const void* input, size_t inputSize, void* output, size_t outputSize,
                   int order, int memoryMB, TPpmCounters* counters = nullptr);

// Decodes into output, writing at most outputSize bytes. Order and memory
// come from the info word. Returns the bytes decoded; 0 when the variant is
// not ours, the memory cannot be had, the data would decode to more than
// outputSize bytes, runs past its end or puts the coder in a state no encoder
// produces.
size_t PpmDecompress(const void* input, size_t inputSize, void* output, size_t outputSize);
// The same into a vector that grows as symbols are decoded, never past limit
// bytes; it holds the decoded bytes, or nothing when the result is 0.
size_t PpmDecompress(const void* input, size_t inputSize, std::vector<uint8_t>& output, size_t limit);
