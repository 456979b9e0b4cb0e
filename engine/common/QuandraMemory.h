// The engine's guarded allocator: every block carries its size, allocation
// method and a signature in front of the data and a marker behind it, so a
// wrong pointer or an overrun is caught when the block is sized, resized or freed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/common/QuandraMessages.h"

enum class TQuandraAllocMethod : uint8_t { ProcessHeap = 0, GlobalMemory = 2 };

class TQuandraMemoryManager {
 public:
  static constexpr uint32_t kSignature = 0xACCACCAC;
  static constexpr uint32_t kTailMarker = 0xACCEACCE;
  // Header: padding (a reserved block keeps its flag and room there), size
  // (u32), method (u8), signature (u32). The padding keeps the data pointer
  // 16-byte aligned; the signature sits right before it.
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kTailSize = 4;

  void* GetMem(uint32_t size);
  void* GetZeroedMem(uint32_t size);
  // A zeroed block for a store that keeps growing (a table's records). A
  // large one lies in an address range reserved for its growth, so that
  // ReallocMem grows it where it lies: pages a resize moves elsewhere cost a
  // fault each at their next touch on some virtual machines. Sized, resized,
  // checked and freed as any block.
  void* GetGrowableMem(uint32_t size);
  // ReallocMem for a growable block: one that outgrows the heap moves into a
  // reserved range once (the added room is not zeroed).
  void ReallocGrowable(void*& p, uint32_t newSize);
  // Whether P lies in a reserved range (for tests).
  static bool IsReservedBlock(const void* p);
  // Growable blocks of this total size (data + header + tail) and more are
  // reserved; smaller ones come from the heap.
  static constexpr uint64_t kReservedBlockMin = uint64_t(1) << 20;
  void FreeAndNillMem(void*& p);
  void ReallocMem(void*& p, uint32_t newSize, bool zeroFill = false);
  void ReallocMemZeroed(void*& p, uint32_t newSize) { ReallocMem(p, newSize, true); }
  uint32_t GetMemSize(const void* p) const;
  // Block P of SIZE bytes, checked as FreeAndNillMem checks it, marked as
  // given back (a second release or a size query raises) but kept for its
  // holder's reuse. False, nothing done, for another size or a failed check:
  // free it as usual then.
  bool SetAside(void* p, uint32_t size) noexcept;
  // A block set aside, live again with its bytes as they were.
  void* TakeBack(void* p) noexcept;
  uint32_t GetAvailableMemory() const;
  // Whether GetZeroedMem of this size costs no more than GetMem (fresh heap pages come zeroed).
  static bool ZeroingIsCheap(uint32_t size) {
    return MethodForTotal(uint64_t(size) + kHeaderSize + kTailSize) == TQuandraAllocMethod::ProcessHeap;
  }

  // memmove semantics.
  static void Move(const void* source, void* dest, size_t count);

  // Large runs, for row stores that outgrow a block: BYTES (a multiple of
  // kLargeRunBytes) of zeroed memory straight from the system, aligned to
  // kLargeRunBytes and offered to the kernel for huge pages, so that each run
  // is one page fault where 4 kB pages would take 512 (a fault is dear).
  // Without the guard header; give it back with FreeLargeRun and the same size.
  // Raises 30015 when the system refuses.
  static constexpr size_t kLargeRunBytes = size_t(2) << 20;
  static void* GetLargeRun(size_t bytes);
  static void FreeLargeRun(void* run, size_t bytes) noexcept;

  // The method the table picks for a block of this total size (data + header + tail).
  static TQuandraAllocMethod MethodForTotal(uint64_t total);
  // The method recorded in a live block (for diagnostics and tests).
  static TQuandraAllocMethod BlockMethod(const void* p);

  template <class T>
  void FreeAndNil(T*& p) {
    void* v = p;
    try {
      FreeAndNillMem(v);
    } catch (...) {
      p = static_cast<T*>(v);
      throw;
    }
    p = nullptr;
  }

 private:
  void* Allocate(uint32_t size, bool zeroed);
};

// The process-wide manager.
TQuandraMemoryManager& MemoryManager();

namespace QuandraMsg {
inline constexpr TQuandraMessage SCannotAllocZero{"SCannotAllocZero", "Cannot alocate 0 bytes"};
inline constexpr TQuandraMessage SGetMemError{"SGetMemError", "GetMem error: %s"};
inline constexpr TQuandraMessage SInvalidPointer{"SInvalidPointer", "Invalid pointer"};
inline constexpr TQuandraMessage SMemoryOverrun{"SMemoryOverrun", "Memory overrun detected"};
inline constexpr TQuandraMessage SFreeAndNilMemError{"SFreeAndNilMemError", "FreeAndNillMem error: %s"};
inline constexpr TQuandraMessage SReallocMemError{"SReallocMemError", "ReallocMem error: %s"};
}  // namespace QuandraMsg
