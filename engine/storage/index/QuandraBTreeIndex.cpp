#include "engine/storage/index/QuandraBTreeIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

namespace {

using Key = std::vector<uint8_t>;

// Sets the key ref's compare column count for a while.
class CompareColumns {
 public:
  CompareColumns(TQuandraBTreeKeyRef& ref, int32_t count) : ref_(ref), saved_(ref.CompareColumnCount) {
    ref.CompareColumnCount = count > 0 && count <= ref.ColumnCount() ? count : ref.ColumnCount();
  }
  ~CompareColumns() { ref_.CompareColumnCount = saved_; }
  CompareColumns(const CompareColumns&) = delete;
  CompareColumns& operator=(const CompareColumns&) = delete;

 private:
  TQuandraBTreeKeyRef& ref_;
  int32_t saved_;
};

// The key of a record buffer, on the stack when it is small; without a
// record, a key of zeros.
class KeyOf {
 public:
  KeyOf(const TQuandraBTreeKeyRef& ref, const uint8_t* record) {
    if (ref.KeySize > int32_t(sizeof small_)) large_.resize(static_cast<size_t>(ref.KeySize));
    if (record)
      ref.BuildKey(record, data());
    else
      std::memset(data(), 0, static_cast<size_t>(ref.KeySize));
  }
  uint8_t* data() { return large_.empty() ? small_ : large_.data(); }

 private:
  uint8_t small_[64];
  std::vector<uint8_t> large_;
};

// Holds the page manager's lock while alive; takes and releases nest in it.
class PagesHeld {
 public:
  explicit PagesHeld(TQuandraBTreeAccess& access) : access_(access), was_(access.PagesLocked) {
    access_.Pages->Lock();
    access_.PagesLocked = true;
  }
  ~PagesHeld() {
    access_.PagesLocked = was_;
    access_.Pages->Unlock();
  }
  PagesHeld(const PagesHeld&) = delete;
  PagesHeld& operator=(const PagesHeld&) = delete;

 private:
  TQuandraBTreeAccess& access_;
  bool was_;
};

void RequireBuffer(const void* buffer, int32_t code) {
  if (!buffer) QuandraRaise(code, QuandraMsg::SNilPointer);
}

std::array<uint8_t, 6> Payload(const RecordID& id) {
  std::array<uint8_t, 6> p{};
  id.Store(p.data());
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// TQuandraKeyPathCache

void TQuandraKeyPathCache::Clear(int32_t sessionID) {
  last_ = nullptr;
  if (sessionID == -1) {
    entries_.clear();
    return;
  }
  std::erase_if(entries_, [&](const Entry& e) { return e.SessionID == sessionID; });
}

std::unique_ptr<TQuandraKeyPath> TQuandraKeyPathCache::Take(int32_t sessionID, const RecordID& id, bool reset) {
  return std::make_unique<TQuandraKeyPath>(Hold(sessionID, id, reset));
}

TQuandraKeyPath& TQuandraKeyPathCache::Hold(int32_t sessionID, const RecordID& id, bool reset) {
  Entry* e = Find(sessionID);
  if (!e) {
    last_ = nullptr;
    entries_.push_back(Entry{sessionID, id, TQuandraKeyPath()});
    last_ = &entries_.back();
    return last_->Path;
  }
  if (reset || e->ID != id) e->Path.Clear();
  return e->Path;
}

void TQuandraKeyPathCache::RaiseNoEntry(int32_t sessionID, const RecordID& id) const {
  QuandraRaiseFmt(QuandraErr::BTreeStoreKeyPathNoSession, QuandraMsg::SKeyPathNotFound,
                  {sessionID, id.PageNo, int(id.PageItemNo), Count()});
}

// ---------------------------------------------------------------------------
// TQuandraBTreeIndex

TQuandraBTreeIndex::TQuandraBTreeIndex(TQuandraIndexHost& host) : TQuandraIndex(host) {}

TQuandraBTreeAccess& TQuandraBTreeIndex::Access() {
  access_.Pages = host_.GetPageManager(temporary_);
  if (!access_.Pages) QuandraRaise(QuandraErr::BTreeAccessNoPageManager, QuandraMsg::SNilPointer);
  access_.KeyRef = &keyRef_;
  access_.RefreshHook = host_.GetRefreshHook();
  return access_;
}

void TQuandraBTreeIndex::BuildKeyRef() {
  if (!host_.HasFieldManager()) QuandraRaise(QuandraErr::BTreeBuildKeyRefNoFieldManager, QuandraMsg::SPointerIsNil);
  const TQuandraFieldDefs* fields = host_.GetFieldDefs();
  if (!fields) QuandraRaise(QuandraErr::BTreeBuildKeyRefNoFieldDefs, QuandraMsg::SPointerIsNil);
  TQuandraBTreeKeyRef ref;
  for (int32_t i = 0; i < def_.GetColumnCount(); ++i) {
    const TQuandraIndexColumn& column = def_.GetColumn(i);
    const int32_t fieldNo = fields->IndexOfName(column.Name());
    if (fieldNo < 0)
      QuandraRaiseFmt(QuandraErr::BTreeBuildKeyRefFieldNotFound, QuandraMsg::SCannotFindIndexField, {column.Name()});
    const TQuandraFieldDef& field = fields->GetItem(fieldNo);
    ref.AddColumn(field.DataOffset(), fieldNo, field.DataSize(), static_cast<uint8_t>(field.DataType()),
                  column.Descending(), column.CaseInsensitive());
  }
  const int32_t max = TQuandraBTreeKeyRef::MaxKeySize();
  if (ref.KeySize > max)
    QuandraRaiseFmt(QuandraErr::BTreeKeyTooLarge, QuandraMsg::SIndexKeyTooLarge, {ref.KeySize, max});
  keyRef_ = std::move(ref);
  leaf_.PageNo = -1;
  leaf_.Filled = false;
  nodes_.Root = -1;
  nodes_.Count = 0;
}

void TQuandraBTreeIndex::ClearKeyPaths(int32_t sessionID) { cache_.Clear(sessionID); }

void TQuandraBTreeIndex::OpenIndex(const TQuandraIndexDef& def) {
  TQuandraIndex::OpenIndex(def);
  BuildKeyRef();
}

void TQuandraBTreeIndex::CreateIndex(int32_t sessionID, TQuandraIndexDef& def) {
  TQuandraIndex::CreateIndex(sessionID, def);
  BuildKeyRef();
  def_.SetRootPage(QuandraBTree::CreateRoot(Access(), sessionID));
  def.SetRootPage(def_.RootPage());
  try {
    const bool unique = def_.Unique() || def_.Primary();
    host_.ForEachRow(sessionID, [&](const uint8_t* buffer, const RecordID& id) {
      if (unique && !IsKeyUnique(sessionID, buffer))
        QuandraRaiseFmt(QuandraErr::BTreeCreateIndexDuplicateKey, QuandraMsg::SUniqueIndexDuplicate, {def_.Name()});
      InsertRecord(TQuandraIndexRow{sessionID, buffer, nullptr, id});
    });
  } catch (...) {
    // The half-built tree's pages go with the session's next commit.
    try {
      DropIndex(sessionID);
    } catch (...) {
    }
    def.SetRootPage(-1);
    throw;
  }
  def.SetRootPage(def_.RootPage());
}

void TQuandraBTreeIndex::DropIndex(int32_t sessionID) {
  cache_.Clear(-1);
  if (def_.RootPage() == -1) return;
  TQuandraKeyPath path;
  TQuandraBTreeOperation op(Access(), sessionID, path);
  QuandraBTree::DeleteTree(op, def_.RootPage());
  def_.SetRootPage(-1);
}

void TQuandraBTreeIndex::CheckIntegrity(int32_t sessionID) {
  if (def_.RootPage() == -1) return;
  TQuandraKeyPath path;
  TQuandraBTreeOperation op(Access(), sessionID, path);
  QuandraBTree::CheckIntegrity(op, def_.RootPage());
}

std::unique_ptr<TQuandraKeyPath> TQuandraBTreeIndex::CreatePosition() { return std::make_unique<TQuandraKeyPath>(); }

void TQuandraBTreeIndex::FreePosition(std::unique_ptr<TQuandraKeyPath>& position) { position.reset(); }

bool TQuandraBTreeIndex::FindRecord(int32_t sessionID, const RecordID& id, TQuandraKeyPath& position,
                                    const uint8_t* buffer) {
  position.Clear();
  if (def_.RootPage() == -1) return false;
  RequireBuffer(buffer, QuandraErr::BTreeFindRecordNoBuffer);
  KeyOf key(keyRef_, buffer);
  const auto payload = Payload(id);
  CompareColumns all(keyRef_, 0);
  TQuandraBTreeOperation op(Access(), sessionID, position);
  return QuandraBTree::Find(op, def_.RootPage(), key.data(), payload.data());
}

bool TQuandraBTreeIndex::FirstPosition(int32_t sessionID, TQuandraKeyPath& path) {
  path.Clear();
  if (def_.RootPage() == -1) return false;
  TQuandraBTreeOperation op(Access(), sessionID, path);
  return QuandraBTree::First(op, def_.RootPage());
}

bool TQuandraBTreeIndex::LastPosition(int32_t sessionID, TQuandraKeyPath& path) {
  path.Clear();
  if (def_.RootPage() == -1) return false;
  TQuandraBTreeOperation op(Access(), sessionID, path);
  return QuandraBTree::Last(op, def_.RootPage());
}

bool TQuandraBTreeIndex::PositionFor(int32_t sessionID, TQuandraKeyPath& path, uint8_t direction,
                                     const TQuandraScanSearchCondition* condition, RecordID* leafID) {
  path.Clear();
  if (def_.RootPage() == -1) return false;
  const uint8_t kind = condition ? static_cast<uint8_t>(condition->Kind) : uint8_t(kQuandraCondNone);
  if (kind != kQuandraCondNone && !condition->KeyBuffer)
    QuandraRaise(QuandraErr::BTreePositionForNoKeyBuffer, QuandraMsg::SNilPointer);
  KeyOf key(keyRef_, kind != kQuandraCondNone ? static_cast<const uint8_t*>(condition->KeyBuffer) : nullptr);
  CompareColumns columns(keyRef_, condition ? condition->KeyColumnCount : 0);
  TQuandraBTreeOperation op(Access(), sessionID, path);
  const int through = kind == kQuandraCondEqual ? PositionEqualThroughCopies(op, direction, key.data()) : -1;
  const bool found = through >= 0 ? through == 1 : QuandraBTree::Position(op, def_.RootPage(), direction, kind, key.data());
  if (found && leafID) {
    if (!op.HasLeafID) QuandraRaise(QuandraErr::BTreeInvalidPosition, QuandraMsg::SIndexInvalidPosition);
    *leafID = op.LeafID;
  }
  return found;
}

int TQuandraBTreeIndex::PositionEqualThroughCopies(TQuandraBTreeOperation& op, uint8_t direction,
                                                   const uint8_t* key) {
  TQuandraBTreeAccess& access = op.Access;
  TQuandraPageManager& pages = *access.Pages;
  PagesHeld held(access);
  const int32_t root = def_.RootPage();
  if (!nodes_.Stand(pages, op.SessionID, root)) return -1;
  op.Path.Clear();
  TQuandraBTreePage page(access, op.SessionID);
  int32_t pageNo = root;
  for (;;) {
    const int32_t copy = nodes_.Find(pageNo);
    const uint8_t* bytes = copy >= 0 ? nodes_.Bytes[static_cast<size_t>(copy)].data() : nullptr;
    if (!bytes) {
      page.Take(pageNo);
      if (page.IsLeaf()) {
        const bool found = page.Controller().Position(op, page, direction, kQuandraCondEqual, key);
        page.Release();
        if (!found) op.Path.Clear();
        return found ? 1 : 0;
      }
      bytes = page.Buffer();
      if (const uint8_t* copied = nodes_.Add(pageNo, bytes, page.PageSize())) {
        bytes = copied;
        page.Release();
      }
    }
    // The one child an equality can lie in; a separator equal to the key
    // leaves more than one, which the whole descent handles.
    const int32_t count = QuandraBTreeBufferCount(bytes);
    int32_t first = 0;
    if (count == 0 || QuandraBTreeSearchBuffer(bytes, keyRef_, key, 1, kQuandraSearchFirst, first) != kQuandraSearchNotFound) {
      page.Release();
      return -1;
    }
    const int32_t at = std::clamp(first - 1, 0, count - 1);
    op.Path.Push(pageNo, at, count);
    pageNo = QuandraBTreeBufferChildAt(bytes, at);
    page.Release();
  }
}

namespace {

// Where an entry of one integer key column sorts, as TQuandraBTreeKeyRef::
// Compare orders it: NULL first, a descending column reversed.
template <bool Descending>
int64_t IntegerOrder(const uint8_t* column) {
  int32_t v;
  std::memcpy(&v, column + 1, sizeof v);
  const int64_t value = Descending ? -int64_t(v) : int64_t(v);
  return column[0] ? (Descending ? INT64_MAX : INT64_MIN) : value;
}

// Among entries LOWEST to COUNT - 1, the first whose sort order (ORDER_AT of
// its number) is not below ORDER (COUNT when none), and whether it is ORDER.
// ADDRESS_AT gives where an entry's order is read.
template <class OrderAt, class AddressAt>
int32_t LowerBound(int32_t lowest, int32_t count, int64_t order, bool& equal, OrderAt orderAt, AddressAt addressAt) {
  int32_t low = lowest;
  int32_t n = count - lowest;
  if (n <= 0) {
    equal = false;
    return low;
  }
  // Without branches on the data: each step halves the range. A node is
  // larger than the caches keep between look-ups, so the two entries the next
  // step may read are asked for while this one waits for its own.
  while (n > 1) {
    const int32_t half = n / 2;
    if (const int32_t next = (n - half) / 2; next > 0) {
      __builtin_prefetch(addressAt(low + next - 1));
      __builtin_prefetch(addressAt(low + half + next - 1));
    }
    low = orderAt(low + half - 1) < order ? low + half : low;
    n -= half;
  }
  const int64_t last = orderAt(low);
  if (last < order) {
    equal = false;
    return low + 1;
  }
  equal = last == order;
  return low;
}

// How far either side of its guessed place a key is looked for.
constexpr int32_t kGuessReach = 8;

// The orders a node's keys lie within, when its parent told them: at or
// above Low, below High.
struct KeySpan {
  int64_t Low = 0, High = 0;
  bool Known = false;
};

// LowerBound over orders of integer keys. Keys are mostly spread evenly
// (numbers given in turn), so where the key would lie between the first and
// the last (or within the span the parent told) tells a few entries to read,
// instead of the several cache lines a halving search waits on in turn; the
// halving search when it tells wrong.
template <class OrderAt, class AddressAt>
int32_t GuessedLowerBound(int32_t lowest, int32_t count, int64_t order, bool& equal, OrderAt orderAt,
                          AddressAt addressAt, const KeySpan& told = {}) {
  if (count - lowest > 2 * kGuessReach + 2) {
    // The span told spares reading the last entry, mostly a cache line of
    // its own, before the guess.
    int64_t first = told.Low, last = told.High;
    if (!told.Known) {
      first = orderAt(lowest);
      last = orderAt(count - 1);
      if (last != INT64_MAX) ++last;
    }
    // NULL orders lie at the ends of the int64 range and 32-bit keys within
    // 2^32 of each other: the product below stays within 64 bits.
    if (first < order && order < last && first != INT64_MIN && last != INT64_MAX &&
        static_cast<uint64_t>(last - first) <= UINT32_MAX) {
      const auto span = static_cast<uint64_t>(order - first);
      const auto width = static_cast<uint64_t>(last - first);
      const auto guess = lowest + static_cast<int32_t>(span * static_cast<uint64_t>(count - lowest) / width);
      const int32_t low = std::max(lowest, guess - kGuessReach);
      const int32_t high = std::min(count - 1, guess + kGuessReach);
      for (int32_t i = low; i < high; i += 4) __builtin_prefetch(addressAt(i));
      __builtin_prefetch(addressAt(high));
      // The first entry at or above the key lies after LOW and by HIGH.
      if (orderAt(low) < order && orderAt(high) >= order)
        return LowerBound(low + 1, high + 1, order, equal, orderAt, addressAt);
    }
  }
  return LowerBound(lowest, count, order, equal, orderAt, addressAt);
}

// GuessedLowerBound over entries of one integer key column; COLUMN is entry
// 0's key column, ES the entry size.
template <bool Descending>
int32_t IntegerLowerBound(const uint8_t* column, int32_t es, int32_t lowest, int32_t count, int64_t order,
                          bool& equal, const KeySpan& told) {
  const auto at = [column, es](int32_t i) { return column + static_cast<ptrdiff_t>(i) * es; };
  return GuessedLowerBound(
      lowest, count, order, equal, [at](int32_t i) { return IntegerOrder<Descending>(at(i)); }, at, told);
}

// The span of child C of a node of COUNT entries whose key orders ORDER_AT
// gives: from its own key to the next one's (entry 0's is never set).
template <class OrderAt>
KeySpan ChildSpan(int32_t c, int32_t count, OrderAt orderAt) {
  if (c < 1 || c + 1 >= count) return {};
  return {orderAt(c), orderAt(c + 1), true};
}

}  // namespace

int TQuandraBTreeIndex::FindIntegerEqual(int32_t sessionID, const TQuandraBTreeKeyColumn& column,
                                         const uint8_t* record, RecordID& id) {
  // Access() in full only for a page taken.
  TQuandraPageManager* manager = host_.GetPageManager(temporary_);
  if (!manager) return -1;
  TQuandraPageManager& pages = *manager;
  access_.Pages = manager;
  PagesHeld held(access_);
  const int32_t root = def_.RootPage();
  if (root == -1) return 0;
  // As PositionEqualThroughCopies: copies only from the second descent over
  // an unchanged tree, so a tree that changes between look-ups copies nothing.
  const bool copying = nodes_.Stand(pages, sessionID, root);
  const bool descending = column.Descending;
  int64_t order;
  if (::GetBit(column.FieldNo, record)) {
    order = descending ? INT64_MAX : INT64_MIN;
  } else {
    int32_t v;
    std::memcpy(&v, record + column.RecordOffset, sizeof v);
    order = descending ? -int64_t(v) : int64_t(v);
  }
  const int32_t keySize = keyRef_.KeySize;
  const uint16_t pageSize = pages.PageSize();
  // Only a page that cannot be read in place is taken.
  std::optional<TQuandraBTreePage> taken;
  int32_t pageNo = root;
  KeySpan told;
  for (int32_t depth = 0; depth < TQuandraKeyPath::kMaxLevels; ++depth) {
    if (const int32_t copy = nodes_.Find(pageNo); copy >= 0) {
      const uint8_t* bytes = nodes_.Bytes[static_cast<size_t>(copy)].data();
      const int32_t count = QuandraBTreeBufferCount(bytes);
      std::vector<int64_t>& orders = nodes_.Orders[static_cast<size_t>(copy)];
      if (orders.size() != static_cast<size_t>(count)) {
        const int32_t es = QuandraBTreeBufferEntrySize(bytes);
        const uint8_t* keys = bytes + QuandraBTreeBufferEntriesStart(bytes) + column.KeyOffset;
        orders.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
          orders[static_cast<size_t>(i)] = descending ? IntegerOrder<true>(keys + static_cast<ptrdiff_t>(i) * es)
                                                      : IntegerOrder<false>(keys + static_cast<ptrdiff_t>(i) * es);
      }
      bool equal = false;
      const int64_t* read = orders.data();
      const auto orderAt = [read](int32_t i) { return read[i]; };
      const int32_t at =
          GuessedLowerBound(1, count, order, equal, orderAt, [read](int32_t i) { return read + i; }, told);
      // The one child an equality can lie in; a separator equal to the key
      // leaves more than one, which the general descent handles.
      if (count == 0 || equal) return -1;
      const int32_t child = std::clamp(at - 1, 0, count - 1);
      told = ChildSpan(child, count, orderAt);
      pageNo = QuandraBTreeBufferChildAt(bytes, child);
      continue;
    }
    const uint8_t* bytes = pages.PeekPageLocked(sessionID, pageNo);
    // A page failing the checks of TQuandraBTreePage::Take is taken, which
    // raises as it should.
    if (!QuandraBTreeBufferFits(bytes, keySize, pageSize)) {
      if (!taken) taken.emplace(Access(), sessionID);
      taken->Take(pageNo);
      bytes = taken->Buffer();
    }
    // Copied for the next look-ups; this one reads the page itself.
    if (copying && bytes[1] == 0) nodes_.Add(pageNo, bytes, pageSize);
    const int32_t count = QuandraBTreeBufferCount(bytes);
    const int32_t es = QuandraBTreeBufferEntrySize(bytes);
    const uint8_t* entries = bytes + QuandraBTreeBufferEntriesStart(bytes);
    const uint8_t* keys = entries + column.KeyOffset;
    const bool leaf = bytes[1] != 0;
    // A node's entry 0 key is never compared.
    const int32_t lowest = leaf ? 0 : 1;
    bool equal = false;
    const int32_t at = descending ? IntegerLowerBound<true>(keys, es, lowest, count, order, equal, told)
                                  : IntegerLowerBound<false>(keys, es, lowest, count, order, equal, told);
    if (leaf) {
      if (!equal) return 0;
      id = RecordID::Load(entries + static_cast<ptrdiff_t>(at) * es + keySize);
      return 1;
    }
    // The one child an equality can lie in; a separator equal to the key
    // leaves more than one, which the general descent handles.
    if (count == 0 || equal) return -1;
    const int32_t child = std::clamp(at - 1, 0, count - 1);
    const auto entryAt = [keys, es](int32_t i) { return keys + static_cast<ptrdiff_t>(i) * es; };
    told = descending ? ChildSpan(child, count, [entryAt](int32_t i) { return IntegerOrder<true>(entryAt(i)); })
                      : ChildSpan(child, count, [entryAt](int32_t i) { return IntegerOrder<false>(entryAt(i)); });
    pageNo = QuandraBTreeBufferChildAt(bytes, child);
    if (taken) taken->Release();
  }
  return -1;
}

bool TQuandraBTreeIndex::MoveNext(int32_t sessionID, TQuandraKeyPath& path) {
  if (path.IsEmpty()) QuandraRaise(QuandraErr::BTreeMoveEmptyPath, QuandraMsg::SIndexInvalidPosition);
  int32_t level = path.Depth() - 1;
  while (level >= 0 && path.Level(level).Index >= path.Level(level).Count - 1) --level;
  if (level < 0) return false;
  ++path.Level(level).Index;
  // Within the leaf no page is needed.
  if (level == path.Depth() - 1) return true;
  TQuandraBTreePage page(Access(), sessionID);
  for (int32_t lvl = level + 1; lvl < path.Depth(); ++lvl) {
    page.Take(path.Level(lvl).PageNo);
    const int32_t right = page.RightLink();
    if (right == -1) QuandraRaise(QuandraErr::BTreeMoveNextNoRightLink, QuandraMsg::SIndexInvalidPageNumber);
    page.Take(right);
    path.Level(lvl) = {right, 0, page.Count()};
  }
  page.Release();
  return true;
}

bool TQuandraBTreeIndex::MovePrior(int32_t sessionID, TQuandraKeyPath& path) {
  if (path.IsEmpty()) QuandraRaise(QuandraErr::BTreeMoveEmptyPath, QuandraMsg::SIndexInvalidPosition);
  int32_t level = path.Depth() - 1;
  while (level >= 0 && path.Level(level).Index <= 0) --level;
  if (level < 0) return false;
  --path.Level(level).Index;
  // Within the leaf no page is needed.
  if (level == path.Depth() - 1) return true;
  TQuandraBTreePage page(Access(), sessionID);
  for (int32_t lvl = level + 1; lvl < path.Depth(); ++lvl) {
    page.Take(path.Level(lvl).PageNo);
    const int32_t left = page.LeftLink();
    if (left == -1) QuandraRaise(QuandraErr::BTreeMovePriorNoLeftLink, QuandraMsg::SIndexInvalidPageNumber);
    page.Take(left);
    path.Level(lvl) = {left, page.Count() - 1, page.Count()};
  }
  page.Release();
  return true;
}

RecordID TQuandraBTreeIndex::RecordAt(int32_t sessionID, const TQuandraKeyPath& path) {
  if (path.IsEmpty()) QuandraRaise(QuandraErr::BTreeInvalidPosition, QuandraMsg::SIndexInvalidPosition);
  TQuandraBTreeAccess& access = Access();
  TQuandraPageManager& pages = *access.Pages;
  const int32_t pageNo = path.Leaf().PageNo;
  const int32_t i = path.Leaf().Index;
  const bool same = leaf_.PageNo == pageNo && leaf_.SessionID == sessionID && leaf_.Serial == pages.Serial() &&
                    leaf_.Changes == pages.ChangeCount();
  if (same && leaf_.Filled) {
    if (i < 0 || i >= leaf_.Count) QuandraRaise(QuandraErr::BTreeInvalidPosition, QuandraMsg::SIndexInvalidPosition);
    return RecordID::Load(leaf_.Entries.data() + size_t(i) * size_t(leaf_.EntrySize) + size_t(leaf_.KeySize));
  }
  // One hold of the page manager's lock for the take and the release.
  PagesHeld held(access);
  TQuandraBTreePage leaf(access, sessionID);
  leaf.Take(pageNo);
  // A path kept across a change of the tree may no longer fit its page.
  if (!leaf.IsLeaf() || i < 0 || i >= leaf.Count())
    QuandraRaise(QuandraErr::BTreeInvalidPosition, QuandraMsg::SIndexInvalidPosition);
  const RecordID id = leaf.RecordIDAt(i);
  const uint64_t changes = pages.ChangeCount();
  if (same && leaf_.Changes == changes) {
    const size_t size = size_t(leaf.Count()) * size_t(leaf.EntrySize());
    leaf_.Entries.assign(leaf.EntryAddress(0), leaf.EntryAddress(0) + size);
    leaf_.Count = leaf.Count();
    leaf_.EntrySize = leaf.EntrySize();
    leaf_.KeySize = leaf.KeySize();
    leaf_.Filled = true;
  } else {
    leaf_.Serial = pages.Serial();
    leaf_.Changes = changes;
    leaf_.SessionID = sessionID;
    leaf_.PageNo = pageNo;
    leaf_.Filled = false;
  }
  leaf.Release();
  return id;
}

bool TQuandraBTreeIndex::NextInLeaf(int32_t sessionID, const RecordID& id, RecordID& next) {
  // Only from the leaf RecordAt copied, while the tree is as it was then.
  TQuandraKeyPath* path = cache_.PathOf(sessionID, id);
  if (!path || !leaf_.Filled || leaf_.SessionID != sessionID) return false;
  TQuandraKeyPathLevel& at = path->Leaf();
  if (at.PageNo != leaf_.PageNo || at.Count != leaf_.Count || at.Index < 0 || at.Index + 1 >= leaf_.Count) return false;
  const TQuandraPageManager* pages = host_.GetPageManager(temporary_);
  if (!pages || leaf_.Serial != pages->Serial() || leaf_.Changes != pages->ChangeCount()) return false;
  ++at.Index;
  next = RecordID::Load(leaf_.Entries.data() + size_t(at.Index) * size_t(leaf_.EntrySize) + size_t(leaf_.KeySize));
  cache_.Store(sessionID, next, *path);
  return true;
}

double TQuandraBTreeIndex::RelativePosition(const TQuandraKeyPath& path) {
  double numerator = 0, denominator = 1;
  for (int32_t lvl = path.Depth() - 1; lvl >= 0; --lvl) {
    numerator += double(path.Level(lvl).Index) * denominator;
    denominator *= double(std::max(path.Level(lvl).Count, 1));
  }
  return numerator / denominator;
}

void TQuandraBTreeIndex::GetRecord(int32_t sessionID, TQuandraIndexRecordRequest& request) {
  if (request.Direction == 0) QuandraRaise(QuandraErr::BTreeGetRecordNoDirection, QuandraMsg::SInvalidGetRecordMode);
  if (def_.RootPage() == -1) {
    request.Result = 2;
    return;
  }
  const bool forward = request.Direction == 1;
  // The cached path moves in place (a scan moves once per row). Unless the
  // move reaches a row it is emptied, so the next move finds its row again.
  TQuandraKeyPath& path = cache_.Hold(sessionID, request.ID, request.AtStart || request.AtEnd);
  struct Kept {
    TQuandraKeyPath& Path;
    bool Done = false;
    ~Kept() {
      if (!Done) Path.Clear();
    }
  } kept{path};
  bool found = false;
  if (request.AtStart || request.AtEnd) {
    // From before the first row only a move forward reaches a row, and from
    // after the last only a move back.
    if (request.AtStart && forward) found = FirstPosition(sessionID, path);
    else if (request.AtEnd && !forward) found = LastPosition(sessionID, path);
    if (!found) {
      request.Result = forward ? 2 : 1;
      (forward ? request.AtEnd : request.AtStart) = true;
      (forward ? request.AtStart : request.AtEnd) = false;
      return;
    }
  } else {
    if (path.IsEmpty() &&
        !FindRecord(sessionID, request.ID, path, static_cast<const uint8_t*>(request.Buffer))) {
      request.Result = 3;
      return;
    }
    if (!(forward ? MoveNext(sessionID, path) : MovePrior(sessionID, path))) {
      request.Result = forward ? 2 : 1;
      (forward ? request.AtEnd : request.AtStart) = true;
      return;
    }
  }
  const RecordID id = RecordAt(sessionID, path);
  if (!host_.FetchRecord(sessionID, id, request.Buffer)) {
    request.Result = 3;
    return;
  }
  request.Result = 0;
  request.AtStart = request.AtEnd = false;
  request.ID = id;
  cache_.Store(sessionID, id, path);
  kept.Done = true;
}

int TQuandraBTreeIndex::ComparePositions(const TQuandraKeyPath* a, const TQuandraKeyPath* b) {
  if (!a) QuandraRaise(QuandraErr::BTreeComparePositionsNoFirst, QuandraMsg::SNilPointer);
  if (!b) QuandraRaise(QuandraErr::BTreeComparePositionsNoSecond, QuandraMsg::SNilPointer);
  if (a->Depth() != b->Depth())
    QuandraRaise(QuandraErr::BTreeComparePositionsDepthDiffers, QuandraMsg::SInvalidKeyPath);
  for (int32_t lvl = 0; lvl < a->Depth(); ++lvl) {
    if (a->Level(lvl).PageNo != b->Level(lvl).PageNo)
      QuandraRaise(QuandraErr::BTreeComparePositionsPageDiffers, QuandraMsg::SInvalidKeyPath);
    if (a->Level(lvl).Index != b->Level(lvl).Index) return a->Level(lvl).Index < b->Level(lvl).Index ? -1 : 1;
  }
  return 0;
}

template <class Visit>
void TQuandraBTreeIndex::WalkLeaves(int32_t sessionID, int32_t pageNo, bool rightwards, Visit&& visit) {
  // A damaged chain that loops would visit more pages than there are.
  int64_t budget = int64_t(Access().Pages->GetPageCount()) + 1;
  TQuandraBTreePage page(Access(), sessionID);
  while (pageNo != -1) {
    if (--budget < 0) QuandraRaiseFmt(QuandraErr::BTreePageDamaged, QuandraMsg::SIndexPageDamaged, {pageNo});
    page.Take(pageNo);
    if (!page.IsLeaf()) QuandraRaiseFmt(QuandraErr::BTreePageDamaged, QuandraMsg::SIndexPageDamaged, {pageNo});
    if (!visit(page)) break;
    pageNo = rightwards ? page.RightLink() : page.LeftLink();
  }
  page.Release();
}

int64_t TQuandraBTreeIndex::GetRecNo(int32_t sessionID, const RecordID& id, TQuandraIndexRecordFilter* filter,
                                     const uint8_t* buffer) {
  TQuandraKeyPath path;
  if (!FindRecord(sessionID, id, path, buffer)) return -1;
  const int32_t leafNo = path.Leaf().PageNo;
  const int32_t upTo = path.Leaf().Index;
  int64_t n = 0;
  WalkLeaves(sessionID, leafNo, false, [&](TQuandraBTreePage& page) {
    const int32_t last = page.GetPageNo() == leafNo ? std::min(upTo, page.Count() - 1) : page.Count() - 1;
    if (!filter) {
      n += last + 1;
    } else {
      for (int32_t i = 0; i <= last; ++i)
        if (filter->ContainsOrCollect(page.RecordIDAt(i))) ++n;
    }
    return true;
  });
  return n;
}

void TQuandraBTreeIndex::GetRecordByRecNo(int32_t sessionID, TQuandraIndexRecordFilter* filter, RecordID& id,
                                          int64_t position) {
  TQuandraKeyPath path;
  if (!FirstPosition(sessionID, path))
    QuandraRaise(QuandraErr::BTreeGetRecordByRecNoEmpty, QuandraMsg::SEmptyIndexRecord);
  int64_t n = 0;
  bool found = false;
  WalkLeaves(sessionID, path.Leaf().PageNo, true, [&](TQuandraBTreePage& page) {
    for (int32_t i = 0; i < page.Count(); ++i) {
      const RecordID at = page.RecordIDAt(i);
      if (filter && !filter->ContainsOrCollect(at)) continue;
      if (++n == position) {
        id = at;
        found = true;
        return false;
      }
    }
    return true;
  });
  if (!found) QuandraRaise(QuandraErr::BTreeGetRecordByRecNoTooLarge, QuandraMsg::SRecNoTooLarge);
}

void TQuandraBTreeIndex::RemoveDuplicates(int32_t sessionID, TQuandraIndexRecordFilter& filter) {
  TQuandraKeyPath path;
  if (!FirstPosition(sessionID, path)) return;
  CompareColumns all(keyRef_, 0);
  Key kept;
  WalkLeaves(sessionID, path.Leaf().PageNo, true, [&](TQuandraBTreePage& page) {
    for (int32_t i = 0; i < page.Count(); ++i) {
      const RecordID at = page.RecordIDAt(i);
      if (!filter.ContainsOrCollect(at)) continue;
      if (!kept.empty() && keyRef_.Compare(kept.data(), page.KeyAddress(i)) == 0) {
        filter.Remove(at);
      } else {
        kept.assign(page.KeyAddress(i), page.KeyAddress(i) + page.KeySize());
      }
    }
    return true;
  });
}

std::unique_ptr<TQuandraIndexScan> TQuandraBTreeIndex::CreateScan() {
  if (!spareScan_) return std::make_unique<TQuandraIndexScan>();
  std::unique_ptr<TQuandraIndexScan> scan = std::move(spareScan_);
  scan->Direction = 1;
  scan->Started = false;
  scan->EndPending = false;
  scan->EndPath.reset();
  scan->Current.Clear();
  scan->CheckedLeaf = -1;
  return scan;
}

void TQuandraBTreeIndex::FreeScan(std::unique_ptr<TQuandraIndexScan>& scan) {
  // One scan object is kept: a key look-up creates and frees one each time.
  if (scan && !spareScan_)
    spareScan_ = std::move(scan);
  else
    scan.reset();
}

bool TQuandraBTreeIndex::FindEndPath(int32_t sessionID, TQuandraIndexScan& scan, uint8_t direction,
                                     const TQuandraScanSearchCondition* bound) {
  auto end = std::make_unique<TQuandraKeyPath>();
  // An end bound that no entry meets leaves no rows to produce.
  if (!PositionFor(sessionID, *end, direction == 1 ? 0 : 1, bound)) return false;
  scan.EndPath = std::move(end);
  return true;
}

bool TQuandraBTreeIndex::ScanNext(int32_t sessionID, bool restart, TQuandraIndexScan* scan, RecordID& id,
                                  const uint8_t* buffer, const TQuandraScanSearchCondition* endCondition,
                                  const TQuandraScanSearchCondition* startCondition, uint8_t direction) {
  if (!scan) QuandraRaise(QuandraErr::BTreeScanNextNoScan, QuandraMsg::SPointerIsNil);
  if (restart && scan->Started) QuandraRaise(QuandraErr::BTreeInvalidScanParams, QuandraMsg::SIndexInvalidParams);
  const uint8_t d = direction != 0 ? 1 : 0;
  if (!restart && scan->Started && !scan->EndPending && d == scan->Direction && StepInCopiedLeaf(sessionID, *scan, id))
    return true;
  if (def_.RootPage() == -1) return false;

  // Whether the current position is itself the next row, or a step comes first.
  bool produceCurrent = false;
  // The current entry's RecordID as the positioning read it.
  RecordID currentID;
  bool haveCurrentID = false;
  if (restart || !scan->Started) {
    TQuandraKeyPath& current = scan->Current;
    if (startCondition) {
      const bool atStart = PositionFor(sessionID, current, d, startCondition, &currentID);
      if (!atStart) return false;  // nothing satisfies the start condition
      produceCurrent = true;
      haveCurrentID = true;
      if (!restart) {
        TQuandraKeyPath row;
        if (!FindRecord(sessionID, id, row, buffer)) return false;
        const int order = ComparePositions(&row, &current);
        if (d == 1 ? order >= 0 : order <= 0) {
          current = row;
          produceCurrent = false;
          haveCurrentID = false;
        }
      }
    } else if (restart) {
      if (!(d == 1 ? FirstPosition(sessionID, current) : LastPosition(sessionID, current))) return false;
      produceCurrent = true;
    } else {
      if (!FindRecord(sessionID, id, current, buffer)) return false;
    }
    if (!scan->Started) {
      scan->EndPath.reset();
      scan->EndPending = false;
      const TQuandraScanSearchCondition* bound = endCondition ? endCondition : startCondition;
      if (bound && bound == startCondition && produceCurrent) {
        // The start position is the near end of what the bound allows, so the
        // first row lies within it; the far end is looked for only when a
        // second row is asked for (a key look-up mostly stops at the first).
        scan->EndPending = true;
      } else if (bound && !FindEndPath(sessionID, *scan, d, bound)) {
        return false;
      }
    }
  } else if (scan->EndPending) {
    const TQuandraScanSearchCondition* bound = endCondition ? endCondition : startCondition;
    scan->EndPending = false;
    if (bound && !FindEndPath(sessionID, *scan, d, bound)) return false;
  }
  if (!produceCurrent && !(d == 1 ? MoveNext(sessionID, scan->Current) : MovePrior(sessionID, scan->Current)))
    return false;
  // Every row, the first included, must lie within the end bound.
  scan->CheckedLeaf = -1;
  if (scan->EndPath) {
    const int order = ComparePositions(&scan->Current, scan->EndPath.get());
    if (d == 1 ? order > 0 : order < 0) return false;
  }
  scan->CheckedLeaf = scan->Current.Leaf().PageNo;
  id = produceCurrent && haveCurrentID ? currentID : RecordAt(sessionID, scan->Current);
  if (!scan->Started) {
    scan->Direction = d;
    scan->Started = true;
  }
  return true;
}

inline bool TQuandraBTreeIndex::CopiedLeafServes(int32_t sessionID, const TQuandraIndexScan& scan,
                                                 const TQuandraKeyPathLevel& leaf) const {
  if (leaf.PageNo != scan.CheckedLeaf) return false;
  // Entries before the end's own leaf all lie before the end.
  if (scan.EndPath && (scan.EndPath->IsEmpty() || scan.EndPath->Leaf().PageNo == leaf.PageNo)) return false;
  if (!leaf_.Filled || leaf_.PageNo != leaf.PageNo || leaf_.SessionID != sessionID) return false;
  const TQuandraPageManager* pages = host_.GetPageManager(temporary_);
  return pages && leaf_.Serial == pages->Serial() && leaf_.Changes == pages->ChangeCount();
}

inline RecordID TQuandraBTreeIndex::CopiedLeafID(int32_t i) const {
  return RecordID::Load(leaf_.Entries.data() + size_t(i) * size_t(leaf_.EntrySize) + size_t(leaf_.KeySize));
}

bool TQuandraBTreeIndex::StepInCopiedLeaf(int32_t sessionID, TQuandraIndexScan& scan, RecordID& id) {
  TQuandraKeyPath& path = scan.Current;
  if (path.IsEmpty()) return false;
  TQuandraKeyPathLevel& leaf = path.Leaf();
  const int32_t next = leaf.Index + (scan.Direction == 1 ? 1 : -1);
  if (next < 0 || next >= leaf.Count || next >= leaf_.Count || !CopiedLeafServes(sessionID, scan, leaf)) return false;
  leaf.Index = next;
  id = CopiedLeafID(next);
  return true;
}

int32_t TQuandraBTreeIndex::ScanNextRun(int32_t sessionID, TQuandraIndexScan* scan, RecordID* ids, int32_t capacity) {
  if (!scan || !scan->Started || scan->EndPending || capacity <= 0) return 0;
  TQuandraKeyPath& path = scan->Current;
  if (path.IsEmpty()) return 0;
  TQuandraKeyPathLevel& leaf = path.Leaf();
  const bool forward = scan->Direction == 1;
  // StepInCopiedLeaf's checks hold for every entry up to the leaf's edge.
  if (!CopiedLeafServes(sessionID, *scan, leaf)) return 0;
  const int32_t count = std::min(leaf.Count, leaf_.Count);
  if (leaf.Index < 0 || leaf.Index > count) return 0;
  const int32_t left = forward ? count - 1 - leaf.Index : leaf.Index;
  const int32_t n = std::min(left, capacity);
  if (n <= 0) return 0;
  int32_t at = leaf.Index;
  for (int32_t k = 0; k < n; ++k) {
    at += forward ? 1 : -1;
    ids[k] = CopiedLeafID(at);
  }
  leaf.Index = at;
  return n;
}

bool TQuandraBTreeIndex::FindFirstEqual(int32_t sessionID, const TQuandraScanSearchCondition& condition,
                                        RecordID& id) {
  if (condition.Kind != TQuandraScanKind::Equal)
    QuandraRaise(QuandraErr::BTreeInvalidScanParams, QuandraMsg::SIndexInvalidParams);
  const int32_t columns = keyRef_.ColumnCount();
  const int32_t compared =
      condition.KeyColumnCount > 0 && condition.KeyColumnCount <= columns ? condition.KeyColumnCount : columns;
  if (compared == 1 && condition.KeyBuffer && keyRef_.ValueCompare == QuandraCompareKeyValues &&
      keyRef_.Column(0).DataType == 7) {
    const int r = FindIntegerEqual(sessionID, keyRef_.Column(0), static_cast<const uint8_t*>(condition.KeyBuffer), id);
    if (r >= 0) return r == 1;
  }
  // Where ScanNext's start positions such a scan, and the entry it yields there.
  return PositionFor(sessionID, lookupPath_, 1, &condition, &id);
}

int TQuandraBTreeIndex::CompareRecordKeys(const uint8_t* a, const uint8_t* b, int32_t columnCount) {
  RequireBuffer(a, QuandraErr::BTreeCompareRecordKeysNoBuffer);
  RequireBuffer(b, QuandraErr::BTreeCompareRecordKeysNoBuffer);
  if (int r; keyRef_.CompareRecords(a, b, columnCount, r)) return r;
  KeyOf ka(keyRef_, a), kb(keyRef_, b);
  CompareColumns columns(keyRef_, columnCount);
  return keyRef_.Compare(ka.data(), kb.data());
}

int TQuandraBTreeIndex::ConditionSide(const TQuandraScanSearchCondition* condition) {
  if (!condition) return 0;
  switch (static_cast<uint8_t>(condition->Kind)) {
    case kQuandraCondGreater:
    case kQuandraCondGreaterOrEqual: return -1;
    case kQuandraCondLess:
    case kQuandraCondLessOrEqual: return 1;
    default: return 0;
  }
}

int64_t TQuandraBTreeIndex::EstimateRecordCount(int32_t sessionID, const TQuandraScanSearchCondition* a,
                                                const TQuandraScanSearchCondition* b, int64_t total) {
  if (def_.RootPage() == -1) return 0;
  const TQuandraScanSearchCondition* lower = a;
  const TQuandraScanSearchCondition* upper = b;
  if (ConditionSide(a) >= 0) std::swap(lower, upper);
  TQuandraKeyPath path;
  if (!PositionFor(sessionID, path, 1, lower)) return 0;
  const double p1 = RelativePosition(path);
  if (!PositionFor(sessionID, path, 0, upper)) return 0;
  const double p2 = RelativePosition(path);
  const int64_t estimate = std::llround((p2 - p1) * double(total));
  return std::clamp<int64_t>(estimate, 0, std::max<int64_t>(total, 0));
}

bool TQuandraBTreeIndex::IsKeyUnique(int32_t sessionID, const uint8_t* buffer) {
  if (def_.RootPage() == -1 || !(def_.Unique() || def_.Primary())) return true;
  RequireBuffer(buffer, QuandraErr::BTreeIsKeyUniqueNoBuffer);
  KeyOf key(keyRef_, buffer);
  CompareColumns all(keyRef_, 0);
  TQuandraKeyPath path;
  TQuandraBTreeOperation op(Access(), sessionID, path);
  insertPlace_.Valid = false;
  // The walk an insert takes answers at once unless a separator equals the key.
  const int probe = QuandraBTree::ProbeInsert(op, def_.RootPage(), key.data());
  if (probe < 0) return !QuandraBTree::Position(op, def_.RootPage(), 1, kQuandraCondEqual, key.data());
  if (probe == 0 && keyRef_.KeySize <= int32_t(insertPlace_.Key.size())) {
    InsertPlace& place = insertPlace_;
    place.SessionID = sessionID;
    place.Root = def_.RootPage();
    place.Serial = access_.Pages->Serial();
    place.Changes = access_.Pages->ChangeCount();
    place.Leaf = path.Leaf();
    std::memcpy(place.Key.data(), key.data(), static_cast<size_t>(keyRef_.KeySize));
    place.Valid = true;
  }
  return probe == 0;
}

bool TQuandraBTreeIndex::CheckUniqueOnUpdate(int32_t sessionID, const uint8_t* oldBuffer, const uint8_t* newBuffer) {
  if (CompareRecordKeys(oldBuffer, newBuffer, 0) != 0) return IsKeyUnique(sessionID, newBuffer);
  return true;
}

void TQuandraBTreeIndex::InsertRecord(const TQuandraIndexRow& row) {
  RequireBuffer(row.Buffer, QuandraErr::BTreeInsertRecordNoBuffer);
  cache_.Clear(-1);
  if (def_.RootPage() == -1) def_.SetRootPage(QuandraBTree::CreateRoot(Access(), row.SessionID));
  KeyOf key(keyRef_, row.Buffer);
  const auto payload = Payload(row.ID);
  CompareColumns all(keyRef_, 0);
  TQuandraKeyPath path;
  TQuandraBTreeOperation op(Access(), row.SessionID, path);
  // Right after the uniqueness check of the same key, with no page changed
  // since, the leaf it found takes the entry without a second walk.
  const InsertPlace& place = insertPlace_;
  const bool placed = place.Valid && place.SessionID == row.SessionID && place.Root == def_.RootPage() &&
                      place.Serial == access_.Pages->Serial() && place.Changes == access_.Pages->ChangeCount() &&
                      keyRef_.KeySize <= TQuandraBTreeKeyRef::MaxKeySize(access_.Pages->PageSize()) &&
                      std::memcmp(place.Key.data(), key.data(), static_cast<size_t>(keyRef_.KeySize)) == 0 &&
                      QuandraBTree::InsertAtLeaf(op, place.Leaf, key.data(), payload.data());
  insertPlace_.Valid = false;
  if (!placed) QuandraBTree::Insert(op, def_.RootPage(), key.data(), payload.data());
}

void TQuandraBTreeIndex::DeleteRecord(const TQuandraIndexRow& row) {
  RequireBuffer(row.Buffer, QuandraErr::BTreeDeleteRecordNoBuffer);
  cache_.Clear(-1);
  bool deleted = false;
  if (def_.RootPage() != -1) {
    KeyOf key(keyRef_, row.Buffer);
    const auto payload = Payload(row.ID);
    CompareColumns all(keyRef_, 0);
    TQuandraKeyPath path;
    TQuandraBTreeOperation op(Access(), row.SessionID, path);
    deleted = QuandraBTree::Delete(op, def_.RootPage(), key.data(), payload.data());
  }
  if (!deleted) QuandraRaise(QuandraErr::BTreeDeleteRecordNotFound, QuandraMsg::SIndexEntryNotFound);
}

void TQuandraBTreeIndex::UpdateRecord(const TQuandraIndexRow& row) {
  if (CompareRecordKeys(row.OldBuffer, row.Buffer, 0) == 0) return;
  DeleteRecord(TQuandraIndexRow{row.SessionID, row.OldBuffer, nullptr, row.ID});
  InsertRecord(row);
}
