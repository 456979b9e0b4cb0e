#include "engine/common/QuandraPpm.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

#include "classlib/LittleEndian.h"

namespace {

// ---------------------------------------------------------------------------
// Carry-less range coder. low and range are 32-bit; a byte leaves once the top
// bytes of low and low + range agree, and when range gets too small it is cut
// so that they soon agree, which is what makes carries impossible.

constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr int kBinBits = 14;  // binary contexts code against 2^14
constexpr uint32_t kBinScale = 1u << kBinBits;

class RangeEncoder {
 public:
  RangeEncoder(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void Encode(uint32_t cum, uint32_t freq, uint32_t total) {
    range_ /= total;
    low_ += cum * range_;
    range_ *= freq;
    Normalize();
  }
  void EncodeBinary(uint32_t cum, uint32_t freq) {
    range_ >>= kBinBits;
    low_ += cum * range_;
    range_ *= freq;
    Normalize();
  }
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      Put(uint8_t(low_ >> 24));
      low_ <<= 8;
    }
  }
  bool Overflowed() const { return overflow_; }
  size_t Written() const { return pos_; }

 private:
  void Normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBot) return;
        range_ = (0u - low_) & (kBot - 1);
      }
      Put(uint8_t(low_ >> 24));
      low_ <<= 8;
      range_ <<= 8;
    }
  }
  void Put(uint8_t b) {
    if (pos_ < capacity_) out_[pos_++] = b;
    else overflow_ = true;
  }

  uint8_t* out_;
  size_t capacity_;
  size_t pos_ = 0;
  bool overflow_ = false;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

class RangeDecoder {
 public:
  RangeDecoder(const uint8_t* in, size_t size) : in_(in), size_(size) {
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | Next();
  }

  // The count of the next symbol against total; the caller checks it is below
  // total before using it.
  uint32_t Count(uint32_t total) {
    range_ /= total;
    return (code_ - low_) / range_;
  }
  uint32_t BinaryCount() {
    range_ >>= kBinBits;
    return (code_ - low_) / range_;
  }
  void Consume(uint32_t cum, uint32_t freq) {
    low_ += cum * range_;
    range_ *= freq;
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBot) return;
        range_ = (0u - low_) & (kBot - 1);
      }
      code_ = (code_ << 8) | Next();
      low_ <<= 8;
      range_ <<= 8;
    }
  }
  // A whole stream is read exactly to its end, so any byte wanted past the
  // end means damaged data.
  bool RanPastEnd() const { return overrun_ != 0; }

 private:
  uint8_t Next() {
    if (pos_ < size_) return in_[pos_++];
    ++overrun_;
    return 0;
  }

  const uint8_t* in_;
  size_t size_;
  size_t pos_ = 0;
  uint32_t overrun_ = 0;
  uint32_t code_ = 0;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

// ---------------------------------------------------------------------------
// Model memory. Everything lives in one block and is addressed by 32-bit
// offsets into it (0 is nil). The bottom of the block holds the text seen so
// far; above it, 12-byte units hold contexts and symbol tables.
//
// Context (one unit):  +0 u16 symbol count (bits 0-8) | order << 9
//                      +2 u16 total frequency     } or, with one symbol,
//                      +4 u32 symbol table        } the state itself at +2
//                      +8 u32 suffix context
// State (6 bytes):     +0 symbol, +1 frequency, +2 u32 successor
//
// A successor below the units area points into the text (the context it
// leads to has been seen once and is built when it is needed again); at or
// above it, it is a context. In a context of the maximum order the successor
// is the context of the same order one symbol later.

constexpr uint32_t kUnit = 12;
constexpr uint32_t kStateSize = 6;
constexpr int kClassCount = 38;
constexpr uint32_t kMaxClassUnits = 128;  // 256 states
constexpr uint16_t kFreeStamp = 0xFFFF;   // no live block starts with it

constexpr uint32_t kMaxFreq = 124;
constexpr uint32_t kTotalLimit = 32000;  // keeps every coded total below kBot
constexpr int kPeriodBits = 7;
constexpr uint32_t kInterval = 1u << kPeriodBits;

constexpr int kSeeRows = 25;
constexpr int kSeeCols = 16;
constexpr int kBinRows = 128;
constexpr int kBinCols = 64;

// Escape count a new two-symbol table starts with, by the probability the
// binary context gave its symbol (in sixteenths).
constexpr uint8_t kEscapeByBinProb[16] = {24, 14, 10, 8, 6, 5, 5, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct SeeContext {
  uint32_t summ;
  uint8_t shift;
  uint8_t count;

  void Init(uint32_t escape) {
    shift = kPeriodBits - 4;
    summ = escape << shift;
    count = 4;
  }
  // The current escape estimate; every use decays the running sum a little.
  uint32_t Mean() {
    uint32_t r = summ >> shift;
    summ -= r;
    return r + (r == 0);
  }
  // The symbol was found: lengthen the averaging period now and then.
  void Hit() {
    if (shift < kPeriodBits && --count == 0) {
      summ += summ;
      count = uint8_t(3 << shift++);
    }
  }
  void Escaped(uint32_t total) { summ += total; }
};

// A deterministic context starts near its Laplace-like estimate and adapts
// from there; every model starts from a copy of this table.
struct BinSummTable {
  uint16_t rows[kBinRows][kBinCols];
};
const BinSummTable& InitialBinSumm() {
  static const BinSummTable table = [] {
    BinSummTable t{};
    for (int r = 0; r < kBinRows; ++r)
      for (int c = 0; c < kBinCols; ++c)
        t.rows[r][c] = uint16_t(kBinScale - (4 * kBinScale) / (5 * uint32_t(r + 2)));
    return t;
  }();
  return table;
}

struct UnmaskedEntry {
  uint32_t state;
  uint32_t freq;
};

class PpmModel {
 public:
  static constexpr int kEnd = -1;
  static constexpr int kBroken = -2;

  PpmModel(uint8_t* memory, size_t size, int maxOrder) : mem_(memory), maxOrder_(maxOrder) {
    InitTables();
    heapEnd_ = uint32_t((size / kUnit) * kUnit - kUnit);  // the last unit stays a sentinel
    uint32_t unitsBytes = (heapEnd_ / 8 * 7) / kUnit * kUnit;
    firstUnitsStart_ = heapEnd_ - unitsBytes;
    initRunLength_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
    Restart();
    restarts_ = 0;
  }

  uint32_t Restarts() const { return restarts_; }

  // The bytes the model may have written since it started: the text up to
  // its highest point, the units from their lowest start to the highest
  // low-end allocation, and from the lowest high-end allocation to the end.
  struct Written {
    uint32_t textEnd, unitsStart, unitsEnd, hiStart;
  };
  Written WrittenSoFar() const {
    Written w = written_;
    w.textEnd = std::max(w.textEnd, textPos_);
    w.unitsStart = std::min(w.unitsStart, unitsStart_);
    w.unitsEnd = std::max(w.unitsEnd, loUnit_ + kUnit);
    w.hiStart = std::min(w.hiStart, hiUnit_);
    return w;
  }
  // Clears what the model wrote, so the block reads as zero again.
  void ClearWritten() {
    const Written w = WrittenSoFar();
    const uint32_t end = heapEnd_ + kUnit;
    std::memset(mem_, 0, std::min(w.textEnd, end));
    if (w.unitsStart < w.unitsEnd) std::memset(mem_ + w.unitsStart, 0, std::min(w.unitsEnd, end) - w.unitsStart);
    if (w.hiStart < end) std::memset(mem_ + w.hiStart, 0, end - w.hiStart);
  }
  size_t WrittenBytes() const {
    const Written w = WrittenSoFar();
    return size_t(w.textEnd) + (w.unitsEnd > w.unitsStart ? w.unitsEnd - w.unitsStart : 0) +
           (heapEnd_ + kUnit - w.hiStart);
  }

  void Encode(RangeEncoder& rc, int symbol) {
    NewSymbol();
    uint32_t ctx = maxCtx_;
    uint32_t found = 0;
    if (NumStats(ctx) == 1) {
      uint32_t s = OneState(ctx);
      uint16_t& p = binSumm_[BinRow(s)][BinCol(ctx, s)];
      if (Sym(s) == symbol) {
        rc.EncodeBinary(0, p);
        found = BinaryHit(s, p);
      } else {
        rc.EncodeBinary(p, kBinScale - p);
        BinaryMiss(s, p);
      }
    } else {
      uint32_t stats = Stats(ctx);
      uint32_t ns = NumStats(ctx);
      uint32_t total = Summ(ctx);
      uint32_t cum = 0;
      uint32_t i = 0;
      for (; i < ns; ++i) {
        uint32_t s = stats + i * kStateSize;
        if (Sym(s) == symbol) break;
        cum += Freq(s);
      }
      if (i < ns) {
        uint32_t s = stats + i * kStateSize;
        rc.Encode(cum, Freq(s), total);
        found = FirstHit(ctx, s, i);
      } else {
        rc.Encode(cum, total - cum, total);
        FirstMiss(ctx);
      }
    }
    while (!found) {
      ctx = NextUnmaskedSuffix(ctx);
      if (!ctx) return;  // only the end marker gets here
      UnmaskedEntry* list = unmasked_;
      SeeContext* see;
      uint32_t count, hiCnt, escape;
      PrepareMasked(ctx, list, count, hiCnt, see, escape);
      uint32_t total = hiCnt + escape;
      uint32_t cum = 0;
      uint32_t i = 0;
      for (; i < count; ++i) {
        if (Sym(list[i].state) == symbol) break;
        cum += list[i].freq;
      }
      if (i < count) {
        rc.Encode(cum, list[i].freq, total);
        found = MaskedHit(ctx, list[i].state, see);
      } else {
        rc.Encode(hiCnt, escape, total);
        MaskedMiss(ctx, list, count, see, total);
      }
    }
    Update(ctx, found);
  }

  int Decode(RangeDecoder& rc) {
    NewSymbol();
    uint32_t ctx = maxCtx_;
    uint32_t found = 0;
    if (NumStats(ctx) == 1) {
      uint32_t s = OneState(ctx);
      uint16_t& p = binSumm_[BinRow(s)][BinCol(ctx, s)];
      uint32_t count = rc.BinaryCount();
      if (count >= kBinScale) return kBroken;
      if (count < p) {
        rc.Consume(0, p);
        found = BinaryHit(s, p);
      } else {
        rc.Consume(p, kBinScale - p);
        BinaryMiss(s, p);
      }
    } else {
      uint32_t stats = Stats(ctx);
      uint32_t ns = NumStats(ctx);
      uint32_t total = Summ(ctx);
      uint32_t count = rc.Count(total);
      if (count >= total) return kBroken;
      uint32_t cum = 0;
      uint32_t i = 0;
      for (; i < ns; ++i) {
        uint32_t f = Freq(stats + i * kStateSize);
        if (count < cum + f) break;
        cum += f;
      }
      if (i < ns) {
        uint32_t s = stats + i * kStateSize;
        rc.Consume(cum, Freq(s));
        found = FirstHit(ctx, s, i);
      } else {
        rc.Consume(cum, total - cum);
        FirstMiss(ctx);
      }
    }
    while (!found) {
      ctx = NextUnmaskedSuffix(ctx);
      if (!ctx) return kEnd;
      UnmaskedEntry* list = unmasked_;
      SeeContext* see;
      uint32_t count, hiCnt, escape;
      PrepareMasked(ctx, list, count, hiCnt, see, escape);
      uint32_t total = hiCnt + escape;
      uint32_t target = rc.Count(total);
      if (target >= total) return kBroken;
      if (target < hiCnt) {
        uint32_t cum = 0;
        uint32_t i = 0;
        while (target >= cum + list[i].freq) cum += list[i++].freq;
        rc.Consume(cum, list[i].freq);
        found = MaskedHit(ctx, list[i].state, see);
      } else {
        rc.Consume(hiCnt, escape);
        MaskedMiss(ctx, list, count, see, total);
      }
    }
    int symbol = Sym(found);
    Update(ctx, found);
    return symbol;
  }

 private:
  // --- raw access -----------------------------------------------------------
  uint16_t Ld16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, mem_ + at, 2);
    return v;
  }
  uint32_t Ld32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, mem_ + at, 4);
    return v;
  }
  void St16(uint32_t at, uint16_t v) { std::memcpy(mem_ + at, &v, 2); }
  void St32(uint32_t at, uint32_t v) { std::memcpy(mem_ + at, &v, 4); }

  uint32_t NumStats(uint32_t c) const { return Ld16(c) & 0x1FFu; }
  uint32_t Order(uint32_t c) const { return uint32_t(Ld16(c)) >> 9; }
  void SetHead(uint32_t c, uint32_t numStats, uint32_t order) { St16(c, uint16_t(numStats | order << 9)); }
  uint32_t Summ(uint32_t c) const { return Ld16(c + 2); }
  void SetSumm(uint32_t c, uint32_t v) { St16(c + 2, uint16_t(v)); }
  uint32_t Stats(uint32_t c) const { return Ld32(c + 4); }
  void SetStats(uint32_t c, uint32_t v) { St32(c + 4, v); }
  uint32_t Suffix(uint32_t c) const { return Ld32(c + 8); }
  void SetSuffix(uint32_t c, uint32_t v) { St32(c + 8, v); }
  static uint32_t OneState(uint32_t c) { return c + 2; }

  int Sym(uint32_t s) const { return mem_[s]; }
  uint32_t Freq(uint32_t s) const { return mem_[s + 1]; }
  void SetFreq(uint32_t s, uint32_t f) { mem_[s + 1] = uint8_t(f); }
  uint32_t Succ(uint32_t s) const { return Ld32(s + 2); }
  void SetSucc(uint32_t s, uint32_t v) { St32(s + 2, v); }
  void SetState(uint32_t s, int sym, uint32_t freq, uint32_t succ) {
    mem_[s] = uint8_t(sym);
    mem_[s + 1] = uint8_t(freq);
    SetSucc(s, succ);
  }
  void SwapStates(uint32_t a, uint32_t b) {
    uint8_t t[kStateSize];
    std::memcpy(t, mem_ + a, kStateSize);
    std::memcpy(mem_ + a, mem_ + b, kStateSize);
    std::memcpy(mem_ + b, t, kStateSize);
  }
  bool IsRaw(uint32_t succ) const { return succ < unitsStart_; }
  static uint32_t UnitsForStates(uint32_t n) { return (n + 1) / 2; }

  // --- sub-allocator --------------------------------------------------------
  // Blocks come in 38 sizes (1-4, 6-12 by 2, 15-24 by 3, 28-128 by 4 units),
  // one free list per size. New blocks are cut from the gap between loUnit
  // (symbol tables, growing up) and hiUnit (contexts, growing down); when the
  // gap is gone, from larger free blocks, after merging neighbours now and
  // then, and last from the unused end of the text area.

  void InitTables() {
    for (int i = 0; i < kClassCount; ++i) {
      if (i < 4) unitsOf_[i] = uint8_t(i + 1);
      else if (i < 8) unitsOf_[i] = uint8_t(4 + 2 * (i - 3));
      else if (i < 12) unitsOf_[i] = uint8_t(12 + 3 * (i - 7));
      else unitsOf_[i] = uint8_t(24 + 4 * (i - 11));
    }
    for (uint32_t n = 1, c = 0; n <= kMaxClassUnits; ++n) {
      if (unitsOf_[c] < n) ++c;
      classOf_[n] = uint8_t(c);
    }
    classOf_[0] = 0;

    // SEE rows by the number of symbols left to choose from: one row each
    // for 1-4, then ever wider bands.
    for (int d = 0, row = 0, step = 1, inStep = 0, left = 1; d < 256; ++d) {
      ns2Row_[d] = uint8_t(row);
      if (--left == 0) {
        if (row < kSeeRows - 1) ++row;
        if (++inStep == 4) {
          inStep = 0;
          ++step;
        }
        left = step;
      }
    }
    for (int r = 0; r < kSeeRows; ++r)
      for (int c = 0; c < kSeeCols; ++c) see_[r][c].Init(uint32_t(6 * r + 8));
    std::memcpy(binSumm_, InitialBinSumm().rows, sizeof(binSumm_));
    std::memset(maskStamp_, 0, sizeof(maskStamp_));
    stamp_ = 0;
  }

  void ResetAllocator() {
    if (heapEnd_ != 0 && loUnit_ != 0) written_ = WrittenSoFar();
    textPos_ = 0;
    unitsStart_ = firstUnitsStart_;
    loUnit_ = unitsStart_;
    hiUnit_ = heapEnd_;
    std::memset(freeHead_, 0, sizeof(freeHead_));
    glueCountdown_ = 0;
    St16(heapEnd_, 0);
  }

  void Push(uint32_t block, int cls) {
    St32(block + 8, freeHead_[cls]);
    freeHead_[cls] = block;
  }
  uint32_t Pop(int cls) {
    uint32_t block = freeHead_[cls];
    freeHead_[cls] = Ld32(block + 8);
    return block;
  }
  // Files nu units starting at block in the free lists, largest sizes first.
  void FreeSpan(uint32_t block, uint32_t nu) {
    while (nu > 0) {
      uint32_t take = nu > kMaxClassUnits ? kMaxClassUnits : nu;
      int cls = classOf_[take];
      if (unitsOf_[cls] > take) --cls;
      Push(block, cls);
      block += unitsOf_[cls] * kUnit;
      nu -= unitsOf_[cls];
    }
  }

  uint32_t AllocContext() {
    if (hiUnit_ != loUnit_) return hiUnit_ -= kUnit;
    if (freeHead_[0]) return Pop(0);
    return AllocRare(0);
  }
  uint32_t AllocClass(int cls) {
    if (freeHead_[cls]) return Pop(cls);
    uint32_t bytes = unitsOf_[cls] * kUnit;
    if (hiUnit_ - loUnit_ >= bytes) {
      uint32_t block = loUnit_;
      loUnit_ += bytes;
      return block;
    }
    return AllocRare(cls);
  }
  uint32_t AllocUnits(uint32_t nu) { return AllocClass(classOf_[nu]); }

  uint32_t AllocRare(int cls) {
    if (glueCountdown_ == 0) {
      glueCountdown_ = 255;
      Glue();
      if (freeHead_[cls]) return Pop(cls);
    }
    for (int bigger = cls + 1; bigger < kClassCount; ++bigger) {
      if (freeHead_[bigger]) {
        uint32_t block = Pop(bigger);
        FreeSpan(block + unitsOf_[cls] * kUnit, unitsOf_[bigger] - unitsOf_[cls]);
        return block;
      }
    }
    --glueCountdown_;
    uint32_t bytes = unitsOf_[cls] * kUnit;
    if (unitsStart_ - textPos_ > bytes + 1) {
      unitsStart_ -= bytes;
      return unitsStart_;
    }
    return 0;
  }

  void FreeUnits(uint32_t block, uint32_t nu) { Push(block, classOf_[nu]); }

  // A table of oldNu units that needs one unit more; 0 when memory is out.
  uint32_t ExpandUnits(uint32_t block, uint32_t oldNu) {
    int from = classOf_[oldNu];
    int to = classOf_[oldNu + 1];
    if (from == to) return block;
    uint32_t fresh = AllocClass(to);
    if (!fresh) return 0;
    std::memcpy(mem_ + fresh, mem_ + block, oldNu * kUnit);
    Push(block, from);
    return fresh;
  }

  // Gives the tail of a table back when it needs fewer units.
  void ShrinkUnits(uint32_t block, uint32_t oldNu, uint32_t newNu) {
    uint32_t have = unitsOf_[classOf_[oldNu]];
    uint32_t keep = unitsOf_[classOf_[newNu]];
    if (keep < have) FreeSpan(block + keep * kUnit, have - keep);
  }

  // Merges free blocks that lie next to each other and files the results
  // again. Every unit from the text area's end to the heap end belongs to a
  // live block, a free block or the gap, and no live block starts with the
  // free stamp, so walking from a free block to the next start is safe.
  void Glue() {
    if (loUnit_ != hiUnit_) St16(loUnit_, 0);
    uint32_t head = 0;
    for (int cls = 0; cls < kClassCount; ++cls) {
      for (uint32_t p = freeHead_[cls]; p;) {
        uint32_t next = Ld32(p + 8);
        St16(p, kFreeStamp);
        St32(p + 4, unitsOf_[cls]);
        St32(p + 8, head);
        head = p;
        p = next;
      }
      freeHead_[cls] = 0;
    }
    for (uint32_t p = head; p; p = Ld32(p + 8)) {
      if (Ld16(p) != kFreeStamp) continue;
      uint32_t nu = Ld32(p + 4);
      for (;;) {
        uint32_t q = p + nu * kUnit;
        if (q >= heapEnd_ || Ld16(q) != kFreeStamp) break;
        nu += Ld32(q + 4);
        St16(q, 0);
      }
      St32(p + 4, nu);
    }
    // Keep only the merged heads, then file them; filing rewrites links
    // inside a span, which no longer matter once the span's head is taken.
    uint32_t merged = 0;
    for (uint32_t p = head; p;) {
      uint32_t next = Ld32(p + 8);
      if (Ld16(p) == kFreeStamp) {
        St32(p + 8, merged);
        merged = p;
      }
      p = next;
    }
    for (uint32_t p = merged; p;) {
      uint32_t next = Ld32(p + 8);
      uint32_t nu = Ld32(p + 4);
      St16(p, 0);
      FreeSpan(p, nu);
      p = next;
    }
  }

  // --- model ----------------------------------------------------------------

  void Restart() {
    ++restarts_;
    ResetAllocator();
    uint32_t root = AllocContext();
    uint32_t stats = AllocUnits(UnitsForStates(256));
    SetHead(root, 256, 0);
    SetSumm(root, 257);
    SetStats(root, stats);
    SetSuffix(root, 0);
    for (int i = 0; i < 256; ++i) SetState(stats + uint32_t(i) * kStateSize, i, 1, 0);
    maxCtx_ = root;
    runLength_ = initRunLength_;
    prevSuccess_ = 0;
  }

  void NewSymbol() {
    if (++stamp_ == 0) {
      std::memset(maskStamp_, 0, sizeof(maskStamp_));
      stamp_ = 1;
    }
    numMasked_ = 0;
  }
  void Mask(int sym) { maskStamp_[sym] = stamp_; }
  bool Masked(int sym) const { return maskStamp_[sym] == stamp_; }

  static uint32_t HighBits(int sym) { return sym >= 0x40 ? 8 : 0; }

  uint32_t BinRow(uint32_t s) const { return Freq(s) - 1; }
  uint32_t BinCol(uint32_t ctx, uint32_t s) const {
    uint32_t suffix = Suffix(ctx);
    uint32_t sns = suffix ? NumStats(suffix) : 1;
    uint32_t nsBand = sns <= 1 ? 0 : sns == 2 ? 2 : sns <= 11 ? 4 : 6;
    return prevSuccess_ + nsBand + prevHighBits_ + 2 * HighBits(Sym(s)) + (runLength_ >= 0 ? 32 : 0);
  }

  uint32_t BinaryHit(uint32_t s, uint16_t& p) {
    foundBinProb_ = p;
    p = uint16_t(p + kInterval - ((p + (1u << (kPeriodBits - 2))) >> kPeriodBits));
    if (Freq(s) < 128) SetFreq(s, Freq(s) + 1);
    prevSuccess_ = 1;
    ++runLength_;
    return s;
  }
  void BinaryMiss(uint32_t s, uint16_t& p) {
    p = uint16_t(p - ((p + (1u << (kPeriodBits - 2))) >> kPeriodBits));
    initEscape_ = kEscapeByBinProb[p >> 10];
    Mask(Sym(s));
    numMasked_ = 1;
    prevSuccess_ = 0;
    runLength_ = initRunLength_;
  }

  uint32_t FirstHit(uint32_t ctx, uint32_t s, uint32_t index) {
    uint32_t f = Freq(s);
    uint32_t total = Summ(ctx);
    if (index == 0) {
      prevSuccess_ = 2 * f > total ? 1 : 0;
      runLength_ += int(prevSuccess_);
    } else {
      prevSuccess_ = 0;
    }
    SetFreq(s, f + 4);
    SetSumm(ctx, total + 4);
    if (index > 0 && f + 4 > Freq(s - kStateSize)) {
      SwapStates(s, s - kStateSize);
      s -= kStateSize;
    }
    if (f + 4 > kMaxFreq || total + 4 > kTotalLimit) s = Rescale(ctx, s);
    return s;
  }
  void FirstMiss(uint32_t ctx) {
    uint32_t stats = Stats(ctx);
    uint32_t ns = NumStats(ctx);
    for (uint32_t i = 0; i < ns; ++i) Mask(Sym(stats + i * kStateSize));
    numMasked_ = ns;
    prevSuccess_ = 0;
    runLength_ = initRunLength_;
  }

  // The next context down that still has a symbol not masked; 0 past the
  // order-0 context.
  uint32_t NextUnmaskedSuffix(uint32_t ctx) {
    do {
      ctx = Suffix(ctx);
    } while (ctx && NumStats(ctx) <= numMasked_);
    return ctx;
  }

  void PrepareMasked(uint32_t ctx, UnmaskedEntry* list, uint32_t& count, uint32_t& hiCnt,
                     SeeContext*& see, uint32_t& escape) {
    uint32_t ns = NumStats(ctx);
    uint32_t stats = Stats(ctx);
    count = 0;
    hiCnt = 0;
    for (uint32_t i = 0; i < ns; ++i) {
      uint32_t s = stats + i * kStateSize;
      if (Masked(Sym(s))) continue;
      list[count++] = {s, Freq(s)};
      hiCnt += Freq(s);
    }
    see = nullptr;
    escape = 1;
    uint32_t suffix = Suffix(ctx);
    if (ns < 256 && suffix) {
      uint32_t diff = ns - numMasked_;
      uint32_t sns = NumStats(suffix);
      uint32_t col = (diff + ns < sns ? 1 : 0) + (Summ(ctx) < 11 * ns ? 2 : 0) +
                     (numMasked_ > diff ? 4 : 0) + prevHighBits_;
      see = &see_[ns2Row_[diff - 1]][col];
      escape = see->Mean();
    }
    if (hiCnt + escape > kBot) escape = kBot - hiCnt;
  }

  uint32_t MaskedHit(uint32_t ctx, uint32_t s, SeeContext* see) {
    if (see) see->Hit();
    uint32_t f = Freq(s) + 4;
    uint32_t total = Summ(ctx) + 4;
    SetFreq(s, f);
    SetSumm(ctx, total);
    if (f > kMaxFreq || total > kTotalLimit) s = Rescale(ctx, s);
    return s;
  }
  void MaskedMiss(uint32_t ctx, const UnmaskedEntry* list, uint32_t count, SeeContext* see,
                  uint32_t total) {
    if (see) see->Escaped(total);
    for (uint32_t i = 0; i < count; ++i) Mask(Sym(list[i].state));
    numMasked_ = NumStats(ctx);
  }

  // Halves the frequencies of a table, keeps it sorted, and in a context of
  // the maximum order (which no other context relies on) drops the symbols
  // that fall to zero. Returns where state s (same symbol) ends up.
  uint32_t Rescale(uint32_t ctx, uint32_t s) {
    uint32_t ns = NumStats(ctx);
    uint32_t stats = Stats(ctx);
    int sym = Sym(s);
    uint8_t moved[kStateSize];
    std::memcpy(moved, mem_ + s, kStateSize);
    std::memmove(mem_ + stats + kStateSize, mem_ + stats, s - stats);
    std::memcpy(mem_ + stats, moved, kStateSize);

    uint32_t sum = 0;
    for (uint32_t i = 0; i < ns; ++i) sum += Freq(stats + i * kStateSize);
    uint32_t escape = Summ(ctx) > sum ? Summ(ctx) - sum : 1;
    uint32_t adder = Order(ctx) < uint32_t(maxOrder_) ? 1 : 0;

    uint32_t newSum = 0;
    for (uint32_t i = 0; i < ns; ++i) {
      uint32_t at = stats + i * kStateSize;
      uint32_t f = (Freq(at) + (i == 0 ? 1 : adder)) >> 1;
      SetFreq(at, f);
      newSum += f;
      // insertion step: keep the table in falling frequency order
      for (uint32_t j = i; j > 0 && Freq(stats + (j - 1) * kStateSize) < f; --j)
        SwapStates(stats + j * kStateSize, stats + (j - 1) * kStateSize);
    }

    uint32_t keep = ns;
    while (keep > 1 && Freq(stats + (keep - 1) * kStateSize) == 0) --keep;
    escape += ns - keep;
    escape -= escape >> 1;
    if (keep < ns) {
      if (keep == 1) {
        uint8_t only[kStateSize];
        std::memcpy(only, mem_ + stats, kStateSize);
        FreeUnits(stats, UnitsForStates(ns));
        SetHead(ctx, 1, Order(ctx));
        std::memcpy(mem_ + OneState(ctx), only, kStateSize);
        uint32_t f = Freq(OneState(ctx));
        SetFreq(OneState(ctx), f > kMaxFreq / 3 ? kMaxFreq / 3 : f);
        return OneState(ctx);
      }
      ShrinkUnits(stats, UnitsForStates(ns), UnitsForStates(keep));
      SetHead(ctx, keep, Order(ctx));
    }
    SetSumm(ctx, newSum + escape);
    for (uint32_t i = 0; i < keep; ++i)
      if (Sym(stats + i * kStateSize) == sym) return stats + i * kStateSize;
    return stats;  // not reached: the found symbol never drops to zero
  }

  uint32_t FindState(uint32_t ctx, int sym) const {
    if (NumStats(ctx) == 1) return Sym(OneState(ctx)) == sym ? OneState(ctx) : 0;
    uint32_t stats = Stats(ctx);
    uint32_t ns = NumStats(ctx);
    for (uint32_t i = 0; i < ns; ++i)
      if (Sym(stats + i * kStateSize) == sym) return stats + i * kStateSize;
    return 0;
  }

  // After a symbol was found in a context, its lower neighbour learns a
  // little too (rarely seen symbols only).
  void BumpSuffix(uint32_t ctx, int sym) {
    if (NumStats(ctx) == 1) {
      uint32_t s = OneState(ctx);
      if (Sym(s) == sym && Freq(s) < 32) SetFreq(s, Freq(s) + 1);
      return;
    }
    uint32_t s = FindState(ctx, sym);
    if (!s) return;
    uint32_t stats = Stats(ctx);
    if (s != stats && Freq(s) >= Freq(s - kStateSize)) {
      SwapStates(s, s - kStateSize);
      s -= kStateSize;
    }
    if (Freq(s) < kMaxFreq - 9) {
      SetFreq(s, Freq(s) + 2);
      SetSumm(ctx, Summ(ctx) + 2);
      if (Summ(ctx) > kTotalLimit) Rescale(ctx, s);
    }
  }

  // Builds the contexts the text pointer of found state fs stands for: the
  // found context's own successor and those of the lower contexts that were
  // given the same text pointer in the same step. Returns the context that
  // follows fs, or 0 when memory ran out or the chain is not as expected.
  uint32_t CreateSuccessors(uint32_t foundCtx, uint32_t fs) {
    int sym = Sym(fs);
    uint32_t raw = Succ(fs);
    if (raw == 0 || raw >= textPos_) return 0;
    uint32_t pending[kPpmMaxOrder + 1];
    int n = 0;
    uint32_t pc = foundCtx;
    if (Order(foundCtx) < uint32_t(maxOrder_)) pending[n++] = fs;
    uint32_t base = 0;
    while (Suffix(pc)) {
      pc = Suffix(pc);
      uint32_t s = FindState(pc, sym);
      if (!s) return 0;
      uint32_t succ = Succ(s);
      if (succ != raw) {
        if (IsRaw(succ)) return 0;
        base = succ;
        break;
      }
      if (n > kPpmMaxOrder) return 0;
      pending[n++] = s;
    }
    if (!base) base = pc;
    if (n == 0) return base;
    if (Order(base) + uint32_t(n) > uint32_t(maxOrder_)) return 0;

    int upSym = mem_[raw];
    uint32_t upFreq = 1;
    if (NumStats(base) == 1) {
      uint32_t s = OneState(base);
      if (Sym(s) == upSym) upFreq = Freq(s);
    } else if (uint32_t s = FindState(base, upSym)) {
      uint32_t f = Freq(s);
      uint32_t rest = Summ(base) > f ? Summ(base) - f : 1;
      upFreq = 1 + (5 * f > rest ? 1 : 0) + (2 * f > rest ? (2 * f + rest) / (2 * rest) : 0);
      if (upFreq > kMaxFreq) upFreq = kMaxFreq;
    }
    for (int i = n - 1; i >= 0; --i) {
      uint32_t ctx = AllocContext();
      if (!ctx) return 0;
      SetHead(ctx, 1, Order(base) + 1);
      SetState(OneState(ctx), upSym, upFreq, raw + 1);
      SetSuffix(ctx, base);
      SetSucc(pending[i], ctx);
      base = ctx;
    }
    return base;
  }

  // Adds sym to a context that escaped it, with a frequency inherited from
  // the context where it was found. False when memory ran out.
  bool AddSymbol(uint32_t ctx, int sym, uint32_t succ, uint32_t foundFreq, uint32_t foundRest,
                 uint32_t foundNs) {
    uint32_t ns = NumStats(ctx);
    uint32_t total;
    if (ns == 1) {
      uint8_t only[kStateSize];
      std::memcpy(only, mem_ + OneState(ctx), kStateSize);
      uint32_t stats = AllocUnits(1);
      if (!stats) return false;
      std::memcpy(mem_ + stats, only, kStateSize);
      uint32_t f = Freq(stats);
      f = f < kMaxFreq / 4 - 1 ? 2 * f : kMaxFreq - 4;
      SetFreq(stats, f);
      SetStats(ctx, stats);
      total = f + initEscape_ + (foundNs > 3 ? 1 : 0);
    } else {
      if (ns % 2 == 0) {
        uint32_t stats = ExpandUnits(Stats(ctx), ns / 2);
        if (!stats) return false;
        SetStats(ctx, stats);
      }
      total = Summ(ctx);
      // A context that knows few of the symbols its found neighbour knows
      // is likely to meet more new ones.
      total += (2 * ns < foundNs ? 1 : 0) + ((4 * ns <= foundNs && total <= 8 * ns) ? 2 : 0);
    }
    // Inheritance: give sym the share it had where it was found, weighed
    // against this context's own total, in a few coarse steps.
    uint32_t num = 2 * foundFreq * (total + 6);
    uint32_t den = foundRest + total;
    uint32_t cf;
    if (num < 6 * den) {
      cf = 1 + (num > den ? 1 : 0) + (num >= 4 * den ? 1 : 0);
      total += 3;
    } else {
      cf = 4 + (num >= 9 * den ? 1 : 0) + (num >= 12 * den ? 1 : 0) + (num >= 15 * den ? 1 : 0);
      total += cf;
    }
    uint32_t at = Stats(ctx) + ns * kStateSize;
    SetState(at, sym, cf, succ);
    SetHead(ctx, ns + 1, Order(ctx));
    SetSumm(ctx, total);
    if (total > kTotalLimit) Rescale(ctx, at);
    return true;
  }

  // After sym was coded in foundCtx: teach the next lower context, append
  // sym to the text, find (or build) the context that follows, and add sym
  // to every higher context that escaped it, pointing them at the text.
  // Whenever memory runs out the model starts again from scratch; encoder and
  // decoder do so at the same symbol.
  void Update(uint32_t foundCtx, uint32_t fs) {
    int sym = Sym(fs);
    prevHighBits_ = HighBits(sym);
    uint32_t foundFreq = Freq(fs);
    uint32_t foundNs = NumStats(foundCtx);
    uint32_t foundRest;
    if (foundNs == 1) {
      uint32_t p = foundBinProb_ ? foundBinProb_ : 1;
      foundRest = foundFreq * (kBinScale - p) / p;
    } else {
      foundRest = Summ(foundCtx) > foundFreq ? Summ(foundCtx) - foundFreq : 1;
    }

    if (foundFreq < kMaxFreq / 4 && Suffix(foundCtx)) BumpSuffix(Suffix(foundCtx), sym);

    if (textPos_ + 2 >= unitsStart_) return Restart();
    mem_[textPos_++] = uint8_t(sym);
    uint32_t textSucc = textPos_;

    uint32_t next;
    uint32_t succ = Succ(fs);
    if (succ == 0) {
      SetSucc(fs, textSucc);
      next = foundCtx;
    } else if (IsRaw(succ)) {
      next = CreateSuccessors(foundCtx, fs);
      if (!next) return Restart();
      SetSucc(fs, next);
    } else {
      next = succ;
    }

    for (uint32_t ctx = maxCtx_; ctx != foundCtx; ctx = Suffix(ctx)) {
      if (!ctx || !AddSymbol(ctx, sym, textSucc, foundFreq, foundRest, foundNs))
        return Restart();
    }
    maxCtx_ = next;
  }

  uint8_t* mem_;
  int maxOrder_;
  uint32_t heapEnd_ = 0;
  uint32_t firstUnitsStart_ = 0;
  uint32_t textPos_ = 0;
  uint32_t unitsStart_ = 0;
  uint32_t loUnit_ = 0;
  uint32_t hiUnit_ = 0;
  uint32_t freeHead_[kClassCount] = {};
  Written written_ = {0, UINT32_MAX, 0, UINT32_MAX};
  int glueCountdown_ = 0;
  uint8_t unitsOf_[kClassCount] = {};
  uint8_t classOf_[kMaxClassUnits + 1] = {};

  uint32_t maxCtx_ = 0;
  uint32_t numMasked_ = 0;
  uint32_t prevSuccess_ = 0;
  uint32_t prevHighBits_ = 0;
  int runLength_ = 0;
  int initRunLength_ = 0;
  uint32_t initEscape_ = 3;  // never below 2 (the table's least)
  uint32_t foundBinProb_ = 0;
  uint32_t restarts_ = 0;
  uint32_t stamp_ = 0;
  uint32_t maskStamp_[256];
  // The escape path's candidates, kept here: a 2 kB array in the frame of every
  // coded symbol costs more than the symbol where stack memory is checked.
  UnmaskedEntry unmasked_[256];
  uint8_t ns2Row_[256] = {};
  uint16_t binSumm_[kBinRows][kBinCols];
  SeeContext see_[kSeeRows][kSeeCols];
};

}  // namespace

bool PpmModeParameters(int mode, int& order, int& memoryMB) {
  static constexpr int kOrder[9] = {2, 3, 4, 5, 7, 8, 10, 13, 16};
  static constexpr int kMemory[9] = {2, 3, 7, 16, 30, 30, 45, 100, 100};
  if (mode < 1 || mode > 9) return false;
  order = kOrder[mode - 1];
  memoryMB = kMemory[mode - 1];
  return true;
}

namespace {

// Model blocks kept between calls, all zero: a call of a size kept then
// costs clearing what its model wrote instead of mapping fresh pages and
// faulting them in. At most kParkedBlocks are kept (a compression and a
// decompression of different sizes take turns), and blocks whose model wrote
// more than kMaxParkedWrite are unmapped, so the memory kept stays small.
constexpr int kParkedBlocks = 2;
constexpr size_t kMaxParkedWrite = size_t(4) << 20;
struct ParkedBlock {
  uint8_t* data = nullptr;
  size_t size = 0;
};
std::mutex gParkedMutex;
ParkedBlock gParked[kParkedBlocks];

uint8_t* TakeParked(size_t size) {
  std::lock_guard<std::mutex> lock(gParkedMutex);
  for (ParkedBlock& parked : gParked) {
    if (parked.data && parked.size == size) {
      uint8_t* data = parked.data;
      parked = ParkedBlock{};
      return data;
    }
  }
  return nullptr;
}

}  // namespace

TPpmAllocator::~TPpmAllocator() { StopPpmAllocator(*this); }

bool StartPpmAllocator(TPpmAllocator& allocator, int memoryMB) {
  if (memoryMB < 1 || memoryMB > kPpmMaxMemoryMB) return false;
  size_t size = size_t(memoryMB) << 20;
  if (allocator.data_ && allocator.size_ == size) {
    // Hands the pages back: they read as zero again and cost nothing until
    // the model touches them.
    if (::madvise(allocator.data_, size, MADV_DONTNEED) != 0) std::memset(allocator.data_, 0, size);
    return true;
  }
  StopPpmAllocator(allocator);
  if ((allocator.data_ = TakeParked(size)) != nullptr) {
    allocator.size_ = size;
    return true;
  }
  // A mapping of its own: zero until touched, so a model uses memory as the
  // data fills it, not as the info word announces.
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  allocator.data_ = static_cast<uint8_t*>(p);
  allocator.size_ = size;
  return true;
}

void StopPpmAllocator(TPpmAllocator& allocator) {
  if (!allocator.data_) return;
  ::munmap(allocator.data_, allocator.size_);
  allocator.data_ = nullptr;
  allocator.size_ = 0;
}

void ParkPpmAllocator(TPpmAllocator& allocator) {
  if (!allocator.data_) return;
  {
    // The newest goes last; when all are taken the oldest makes room.
    std::lock_guard<std::mutex> lock(gParkedMutex);
    ParkedBlock* slot =
        std::find_if(std::begin(gParked), std::end(gParked), [](const ParkedBlock& p) { return !p.data; });
    if (slot == std::end(gParked)) slot = std::begin(gParked);
    std::rotate(slot, slot + 1, std::end(gParked));
    ParkedBlock& last = gParked[kParkedBlocks - 1];
    std::swap(last.data, allocator.data_);
    std::swap(last.size, allocator.size_);
  }
  StopPpmAllocator(allocator);
}

namespace {

// Ends a call's model: a block it wrote little of is cleared and parked for
// the next call, any other is unmapped.
void FinishModel(TPpmAllocator& memory, PpmModel& model) {
  if (model.WrittenBytes() <= kMaxParkedWrite) {
    model.ClearWritten();
    ParkPpmAllocator(memory);
  } else {
    StopPpmAllocator(memory);
  }
}

}  // namespace

size_t PpmCompress(const void* input, size_t inputSize, void* output, size_t outputSize,
                   int order, int memoryMB, TPpmCounters* counters) {
  if (order < 1 || order > kPpmMaxOrder || memoryMB < 1 || memoryMB > kPpmMaxMemoryMB) return 0;
  if (!output || outputSize < 4 || (!input && inputSize > 0)) return 0;
  uint8_t* out = static_cast<uint8_t*>(output);
  classlib::PutLE32(out, PpmInfoWord(order, memoryMB));

  TPpmAllocator memory;
  if (!StartPpmAllocator(memory, memoryMB)) return 0;
  // On the stack (about 21 kB of tables): a heap object per call cost more
  // than coding a short value.
  PpmModel model(memory.Data(), memory.Size(), order);
  RangeEncoder rc(out + 4, outputSize - 4);
  const uint8_t* in = static_cast<const uint8_t*>(input);
  for (size_t i = 0; i < inputSize && !rc.Overflowed(); ++i) model.Encode(rc, in[i]);
  if (!rc.Overflowed()) {
    model.Encode(rc, PpmModel::kEnd);
    rc.Flush();
  }
  if (counters) counters->restarts = model.Restarts();
  FinishModel(memory, model);
  if (rc.Overflowed()) return 0;
  return 4 + rc.Written();
}

namespace {

// Decodes symbols into sink until the end marker; sink(byte) returns false
// when the byte has no room. 0 on any failure.
template <class Sink>
size_t DecodePpm(const void* input, size_t inputSize, Sink&& sink) {
  if (!input || inputSize < 8) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint32_t word = classlib::GetLE32(in);
  if (((word >> 12) & 15) != kPpmVariant) return 0;
  int order = int(word & 15) + 1;
  int memoryMB = int((word >> 4) & 255) + 1;

  TPpmAllocator memory;
  if (!StartPpmAllocator(memory, memoryMB)) return 0;
  PpmModel model(memory.Data(), memory.Size(), order);
  RangeDecoder rc(in + 4, inputSize - 4);
  size_t produced = 0;
  bool ok = true;
  for (;;) {
    int sym = model.Decode(rc);
    if (sym == PpmModel::kEnd) break;
    if (sym < 0 || rc.RanPastEnd() || !sink(uint8_t(sym), produced)) {
      ok = false;
      break;
    }
    ++produced;
  }
  FinishModel(memory, model);
  if (!ok || rc.RanPastEnd()) return 0;
  return produced;
}

}  // namespace

size_t PpmDecompress(const void* input, size_t inputSize, void* output, size_t outputSize) {
  if (!output || outputSize == 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(output);
  return DecodePpm(input, inputSize, [&](uint8_t b, size_t at) {
    if (at == outputSize) return false;
    out[at] = b;
    return true;
  });
}

size_t PpmDecompress(const void* input, size_t inputSize, std::vector<uint8_t>& output, size_t limit) {
  output.clear();
  if (limit == 0) return 0;
  // The first bytes go to the stack and are copied out once the stream has
  // ended well, so a short value, or a damaged stream, costs no growing heap
  // buffer. Past them the output starts at a size the input could fill at an
  // ordinary ratio and doubles from there, so it follows the decoded data.
  constexpr size_t kFirst = 4096;
  uint8_t first[kFirst];
  size_t capacity = 0;
  const size_t produced = DecodePpm(input, inputSize, [&](uint8_t b, size_t at) {
    if (at == limit) return false;
    if (at < kFirst) {
      first[at] = b;
      return true;
    }
    if (at >= capacity) {
      const size_t grown = std::min(limit, std::max(capacity * 2, std::max(inputSize * 4, 2 * kFirst)));
      output.resize(grown);
      if (capacity == 0) std::memcpy(output.data(), first, kFirst);
      capacity = grown;
    }
    output[at] = b;
    return true;
  });
  if (produced == 0) {
    output.clear();
    output.shrink_to_fit();
    return 0;
  }
  if (produced <= kFirst) output.assign(first, first + produced);
  else output.resize(produced);
  return produced;
}
