#include "engine/common/QuandraMemory.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

namespace {

constexpr size_t kReservedOffset = 0;       // 1 for a block in a reserved range
constexpr size_t kReservedPagesOffset = 1;  // its pages (u32)
constexpr size_t kSizeOffset = 7;           // size at header + 7 .. +10
constexpr size_t kMethodOffset = 11;        // method byte
constexpr size_t kSignatureOffset = 12;     // signature directly before the data

struct MethodRow {
  uint64_t limit;
  TQuandraAllocMethod method;
};
constexpr MethodRow kMethodTable[4] = {
    {726, TQuandraAllocMethod::ProcessHeap},
    {64500, TQuandraAllocMethod::GlobalMemory},
    {1048576, TQuandraAllocMethod::ProcessHeap},
    {4294967295ULL, TQuandraAllocMethod::GlobalMemory},
};

unsigned char* HeaderOf(const void* data) {
  return const_cast<unsigned char*>(static_cast<const unsigned char*>(data)) -
         TQuandraMemoryManager::kHeaderSize;
}

uint32_t ReadU32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void WriteU32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

bool SignatureOk(const void* data) {
  return ReadU32(HeaderOf(data) + kSignatureOffset) == TQuandraMemoryManager::kSignature;
}

// Both methods come from the C heap (its blocks are 16-byte aligned), so a
// block can be resized in place whatever method its sizes pick; the method
// is still recorded in each block. Zeroed blocks come from calloc, which
// writes nothing into fresh pages; a small one is cleared by hand, since
// calloc passes by the C heap's per-thread cache (a record buffer each
// statement cost three times as much).
void* Obtain(size_t total, bool zeroed = false) {
  constexpr size_t kSmallZeroed = 1024;
  void* p = zeroed && total > kSmallZeroed ? std::calloc(1, total) : std::malloc(total);
  if (!p) throw std::bad_alloc();
  // From behind the header, which Allocate writes (and which keeps the
  // compiler from turning malloc and memset back into calloc).
  constexpr size_t kHeader = TQuandraMemoryManager::kHeaderSize;
  if (zeroed && total <= kSmallZeroed) std::memset(static_cast<unsigned char*>(p) + kHeader, 0, total - kHeader);
  return p;
}

size_t PageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

uint64_t RoundToPages(uint64_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }

bool IsReserved(const unsigned char* header) { return header[kReservedOffset] == 1; }

uint64_t ReservedBytes(const unsigned char* header) {
  return uint64_t(ReadU32(header + kReservedPagesOffset)) * PageSize();
}

// Address room for a growable block of TOTAL bytes: eight times that, at
// least 64 MB, at most the largest block. Only the pages written take memory.
uint64_t RoomFor(uint64_t total) {
  constexpr uint64_t kLeast = uint64_t(64) << 20;
  constexpr uint64_t kMost = uint64_t(4) << 30;
  return RoundToPages(std::clamp(total * 8, kLeast, std::max(kMost, total)));
}

// ROOM bytes of address space with the first COMMIT of them usable (and
// zero); null when the system refuses.
unsigned char* MapReserved(uint64_t room, uint64_t commit) {
  void* p = ::mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (::mprotect(p, RoundToPages(commit), PROT_READ | PROT_WRITE) != 0) {
    ::munmap(p, room);
    return nullptr;
  }
  auto* header = static_cast<unsigned char*>(p);
  header[kReservedOffset] = 1;
  WriteU32(header + kReservedPagesOffset, static_cast<uint32_t>(room / PageSize()));
  return header;
}

uint64_t TotalOf(const unsigned char* header) {
  return uint64_t(ReadU32(header + kSizeOffset)) + TQuandraMemoryManager::kHeaderSize +
         TQuandraMemoryManager::kTailSize;
}

// Under the address sanitizer, the slack from a reserved block's end to its
// last usable page reads as an overrun, as past a heap block.
void PoisonSlack(unsigned char* header, uint64_t total, bool poison) {
  if (poison)
    ASAN_POISON_MEMORY_REGION(header + total, RoundToPages(total) - total);
  else
    ASAN_UNPOISON_MEMORY_REGION(header + total, RoundToPages(total) - total);
}

[[gnu::noinline, gnu::cold]] void Unmap(unsigned char* header) {
  PoisonSlack(header, TotalOf(header), false);
  ::munmap(header, ReservedBytes(header));
}

void Release(void* block) {
  auto* header = static_cast<unsigned char*>(block);
  if (IsReserved(header)) [[unlikely]]
    Unmap(header);
  else
    std::free(block);
}

// Writes a block's size, method, signature and tail marker.
void* Seal(unsigned char* block, uint32_t size) {
  const uint64_t total = uint64_t(size) + TQuandraMemoryManager::kHeaderSize + TQuandraMemoryManager::kTailSize;
  WriteU32(block + kSizeOffset, size);
  block[kMethodOffset] = static_cast<unsigned char>(TQuandraMemoryManager::MethodForTotal(total));
  WriteU32(block + kSignatureOffset, TQuandraMemoryManager::kSignature);
  WriteU32(block + TQuandraMemoryManager::kHeaderSize + size, TQuandraMemoryManager::kTailMarker);
  return block + TQuandraMemoryManager::kHeaderSize;
}

}  // namespace

TQuandraMemoryManager& MemoryManager() {
  static TQuandraMemoryManager manager;
  return manager;
}

TQuandraAllocMethod TQuandraMemoryManager::MethodForTotal(uint64_t total) {
  for (const auto& row : kMethodTable)
    if (total <= row.limit) return row.method;
  return TQuandraAllocMethod::GlobalMemory;
}

TQuandraAllocMethod TQuandraMemoryManager::BlockMethod(const void* p) {
  return static_cast<TQuandraAllocMethod>(HeaderOf(p)[kMethodOffset]);
}

void* TQuandraMemoryManager::GetMem(uint32_t size) { return Allocate(size, false); }

void* TQuandraMemoryManager::Allocate(uint32_t size, bool zeroed) {
  if (size == 0) QuandraRaise(QuandraErr::MemoryAllocZeroSize, QuandraMsg::SCannotAllocZero);
  try {
    uint64_t total = uint64_t(size) + kHeaderSize + kTailSize;
    if (total > kMethodTable[3].limit) throw std::bad_alloc();
    unsigned char* block = static_cast<unsigned char*>(Obtain(static_cast<size_t>(total), zeroed));
    std::memset(block, 0, kSizeOffset);
    return Seal(block, size);
  } catch (const EQuandraException&) {
    throw;
  } catch (const std::exception& e) {
    QuandraRaiseFmt(QuandraErr::MemoryAllocFailed, QuandraMsg::SGetMemError, {std::string(e.what())});
  }
}

void* TQuandraMemoryManager::GetZeroedMem(uint32_t size) { return Allocate(size, true); }

void* TQuandraMemoryManager::GetGrowableMem(uint32_t size) {
  const uint64_t total = uint64_t(size) + kHeaderSize + kTailSize;
  if (size == 0 || total < kReservedBlockMin) return Allocate(size, true);
  unsigned char* block = MapReserved(RoomFor(total), total);
  // Without the room (an address-space limit), from the heap as any block.
  if (!block) return Allocate(size, true);
  void* p = Seal(block, size);
  PoisonSlack(block, total, true);
  return p;
}

bool TQuandraMemoryManager::IsReservedBlock(const void* p) { return p && IsReserved(HeaderOf(p)); }

void TQuandraMemoryManager::FreeAndNillMem(void*& p) {
  if (!p) return;
  try {
    if (!SignatureOk(p)) QuandraRaise(QuandraErr::MemoryFreeInvalidPointer, QuandraMsg::SInvalidPointer);
    unsigned char* header = HeaderOf(p);
    uint32_t size = ReadU32(header + kSizeOffset);
    uint32_t tail = ReadU32(static_cast<unsigned char*>(p) + size);
    // Spoil the signature so a second release of the same block is caught
    // while the memory has not been reused.
    WriteU32(header + kSignatureOffset, 0);
    Release(header);
    p = nullptr;
    if (tail != kTailMarker) QuandraRaise(QuandraErr::MemoryFreeOverrun, QuandraMsg::SMemoryOverrun);
  } catch (const EQuandraException&) {
    throw;
  } catch (const std::exception& e) {
    QuandraRaiseFmt(QuandraErr::MemoryFreeFailed, QuandraMsg::SFreeAndNilMemError, {std::string(e.what())});
  }
}

void TQuandraMemoryManager::ReallocMem(void*& p, uint32_t newSize, bool zeroFill) {
  try {
    if (!p) {
      p = Allocate(newSize, zeroFill);
      return;
    }
    if (!SignatureOk(p)) QuandraRaise(QuandraErr::MemoryReallocInvalidPointer, QuandraMsg::SInvalidPointer);
    if (newSize == 0) QuandraRaise(QuandraErr::MemoryAllocZeroSize, QuandraMsg::SCannotAllocZero);
    unsigned char* header = HeaderOf(p);
    const uint32_t oldSize = ReadU32(header + kSizeOffset);
    // An overrun block is given up as a release would.
    if (ReadU32(static_cast<unsigned char*>(p) + oldSize) != kTailMarker) FreeAndNillMem(p);
    const uint64_t total = uint64_t(newSize) + kHeaderSize + kTailSize;
    if (total > kMethodTable[3].limit) throw std::bad_alloc();
    if (IsReserved(header)) {
      // Within its room the block grows where it lies; past it, into a room
      // of its own size's measure.
      const uint64_t oldTotal = uint64_t(oldSize) + kHeaderSize + kTailSize;
      if (total <= ReservedBytes(header)) {
        // Pages given back on a shrink are unmapped, to come back zeroed.
        const uint64_t used = RoundToPages(total), wasUsed = RoundToPages(oldTotal);
        if (used > wasUsed && ::mprotect(header, used, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
        PoisonSlack(header, oldTotal, false);
        if (used < wasUsed) {
          ::madvise(header + used, wasUsed - used, MADV_DONTNEED);
          ::mprotect(header + used, wasUsed - used, PROT_NONE);
        }
        p = Seal(header, newSize);
        PoisonSlack(header, total, true);
      } else {
        unsigned char* block = MapReserved(RoomFor(total), total);
        if (!block) throw std::bad_alloc();
        std::memcpy(block + kHeaderSize, p, std::min(oldSize, newSize));
        WriteU32(header + kSignatureOffset, 0);
        Unmap(header);
        p = Seal(block, newSize);
        PoisonSlack(block, total, true);
      }
      if (zeroFill && newSize > oldSize) std::memset(static_cast<unsigned char*>(p) + oldSize, 0, newSize - oldSize);
      return;
    }
    // In place where the heap can: a large block's pages are moved, not
    // copied into fresh ones (a growing result would touch every page again).
    // The signature is spoilt first, so that a stale pointer to a block that
    // moved is caught as after a release.
    WriteU32(header + kSignatureOffset, 0);
    auto* block = static_cast<unsigned char*>(std::realloc(header, static_cast<size_t>(total)));
    if (!block) {
      WriteU32(header + kSignatureOffset, kSignature);
      throw std::bad_alloc();
    }
    p = Seal(block, newSize);
    if (zeroFill && newSize > oldSize) std::memset(static_cast<unsigned char*>(p) + oldSize, 0, newSize - oldSize);
  } catch (const std::exception& e) {
    QuandraRaiseFmt(QuandraErr::MemoryReallocFailed, QuandraMsg::SReallocMemError, {std::string(e.what())});
  }
}

void TQuandraMemoryManager::ReallocGrowable(void*& p, uint32_t newSize) {
  if (p && !IsReservedBlock(p) && uint64_t(newSize) + kHeaderSize + kTailSize >= kReservedBlockMin) {
    const uint32_t oldSize = GetMemSize(p);
    void* grown = GetGrowableMem(newSize);
    if (IsReservedBlock(grown)) {
      std::memcpy(grown, p, std::min(oldSize, newSize));
      try {
        FreeAndNillMem(p);
      } catch (...) {
        FreeAndNillMem(grown);
        throw;
      }
      p = grown;
      return;
    }
    FreeAndNillMem(grown);
  }
  ReallocMem(p, newSize);
}

uint32_t TQuandraMemoryManager::GetMemSize(const void* p) const {
  if (!p) return 0;
  if (!SignatureOk(p)) QuandraRaise(QuandraErr::MemoryGetSizeInvalidPointer, QuandraMsg::SInvalidPointer);
  return ReadU32(HeaderOf(p) + kSizeOffset);
}

bool TQuandraMemoryManager::SetAside(void* p, uint32_t size) noexcept {
  if (!p || !SignatureOk(p)) return false;
  unsigned char* header = HeaderOf(p);
  if (ReadU32(header + kSizeOffset) != size || ReadU32(static_cast<unsigned char*>(p) + size) != kTailMarker)
    return false;
  WriteU32(header + kSignatureOffset, 0);
  return true;
}

void* TQuandraMemoryManager::TakeBack(void* p) noexcept {
  WriteU32(HeaderOf(p) + kSignatureOffset, kSignature);
  return p;
}

uint32_t TQuandraMemoryManager::GetAvailableMemory() const {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  uint64_t bytes = uint64_t(info.freeram) * info.mem_unit;
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFULL));
}

void TQuandraMemoryManager::Move(const void* source, void* dest, size_t count) {
  if (count) std::memmove(dest, source, count);
}

void* TQuandraMemoryManager::GetLargeRun(size_t bytes) {
  if (bytes == 0 || bytes % kLargeRunBytes != 0)
    QuandraRaiseFmt(QuandraErr::MemoryAllocFailed, QuandraMsg::SGetMemError, {std::string("size")});
  // Mapped with one run's slack, then trimmed to the aligned run.
  const size_t mapped = bytes + kLargeRunBytes;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) QuandraRaiseFmt(QuandraErr::MemoryAllocFailed, QuandraMsg::SGetMemError, {std::string("mmap")});
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kLargeRunBytes - 1) & ~uintptr_t(kLargeRunBytes - 1);
  if (aligned > start) ::munmap(p, aligned - start);
  if (const size_t tail = start + mapped - (aligned + bytes); tail > 0)
    ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  // Only advice: without huge pages the run is faulted 4 kB at a time.
  ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void TQuandraMemoryManager::FreeLargeRun(void* run, size_t bytes) noexcept {
  if (run) ::munmap(run, bytes);
}
