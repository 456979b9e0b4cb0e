/*
 * Implements a disk-page B+tree index. Leaf pages hold keys with a six-byte RecordID payload, node
 * pages hold keys with four-byte child page numbers, and the pages of one level are chained by
 * left and right links. Each whole-tree call in QuandraBTree takes the page manager lock, clears
 * the operation's path and hands the root to the controller picked by the page's leaf flag. The
 * node controller recurses down, pushing each page and child index onto op.Path and op.Held, and
 * the leaf controller does the work. Inserts split overflowing pages upward through the held
 * parents, and deletes merge underflowing pages into a sibling and update separators along the
 * same path. Keys are flat byte strings built and ordered by TQuandraBTreeKeyRef, with one flag
 * byte plus data per column, and equal keys are kept in RecordID order.
 */
#include "engine/storage/index/QuandraBTreePages.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "classlib/LittleEndian.h"
#include "classlib/TextKeys.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraRuntimeErrors.h"

namespace {

// Bytes after the key in a leaf entry: the row's RecordID, read by RecordID::Load and matched byte
// for byte in FindEntry.
constexpr int32_t kLeafPayload = 6;
// Bytes after the key in a node entry: the child page number, written little-endian by PutChild
// and read by ChildAt.
constexpr int32_t kNodePayload = 4;

// Type codes whose key data ends at the first zero byte; BuildKey zeroes everything after it, so
// leftover bytes past the end never change the order.
bool IsAnsiText(uint8_t type) { return type == 1 || type == 3 || type == 19; }
// Type codes whose key data ends at the first zero 16-bit unit at an even offset, handled the same
// way.
bool IsWideText(uint8_t type) { return type == 2 || type == 4 || type == 20; }
// CHAR and VARCHAR, the text keys the raw-value comparison collates.
bool IsNarrowText(uint8_t type) { return type == 1 || type == 3; }

// Stateless controllers shared by every page; TQuandraBTreePage::Controller picks one by the
// page's leaf flag.
TQuandraBTreeLeafController gLeafController;
TQuandraBTreeNodeController gNodeController;

using Key = std::vector<uint8_t>;

// Copies entry i's key into a vector, so it survives later moves and removals in the page and the
// release of its buffer.
Key CopyKey(const TQuandraBTreePage& page, int32_t i) {
  return Key(page.KeyAddress(i), page.KeyAddress(i) + page.KeySize());
}

// The first or last key under a page, without touching the operation's path.
bool EdgeKey(TQuandraBTreeAccess& access, int32_t session, const TQuandraBTreePage& page, bool first, uint8_t* key,
             int32_t depth = 0) {
  // The depth cap stops the recursion on a damaged tree whose child links form a loop.
  if (depth >= TQuandraKeyPath::kMaxLevels) RaiseRangeError();
  const int32_t c = page.Count();
  // An empty page under the walk yields no key, and the caller's buffer is left as it was.
  if (c == 0) return false;
  const int32_t i = first ? 0 : c - 1;
  if (page.IsLeaf()) {
    std::memcpy(key, page.KeyAddress(i), page.KeySize());
    return true;
  }
  // Each level takes its own child holder and releases it before returning, so only the pages on
  // the current way down are held.
  TQuandraBTreePage child(access, session);
  child.Take(page.ChildAt(i));
  const bool found = EdgeKey(access, session, child, first, key, depth + 1);
  child.Release();
  return found;
}

bool EdgeKey(TQuandraBTreeAccess& access, int32_t session, const TQuandraBTreePage& page, bool first, Key& key) {
  // Sizes the vector to the tree's key length first, so the pointer overload can write straight
  // into it.
  key.assign(static_cast<size_t>(page.KeySize()), 0);
  return EdgeKey(access, session, page, first, key.data());
}

// Child page numbers are stored as 32-bit little-endian values, which is how ChildAt reads them.
void PutChild(uint8_t (&b)[4], int32_t pageNo) { classlib::PutLE32(b, static_cast<uint32_t>(pageNo)); }

void Split(TQuandraBTreeOperation& op, TQuandraBTreePage& page, int32_t level);
// RemoveFromNode calls AfterRemoval, which can merge again and come back to RemoveFromNode one
// level up, so a removal climbs the tree until a page no longer underflows.
void AfterRemoval(TQuandraBTreeOperation& op, TQuandraBTreePage& page, int32_t level);

// Entry idx leaves a node after a merge below it. With a merge into the left
// sibling, the separator above a node that loses its entry 0 becomes its
// entry 1; with a merge into the right sibling, the separator in front of the
// right sibling becomes the merged page's first key.
void RemoveFromNode(TQuandraBTreeOperation& op, TQuandraBTreePage& node, int32_t level, int32_t idx,
                    bool leftMerge, const Key* mergedFirstKey) {
  // Only nodes hold child entries; a leaf here means the path and the pages disagree.
  if (node.IsLeaf()) QuandraRaise(QuandraErr::BTreeNodeIsLeaf, QuandraMsg::SInternalIndexError);
  if (leftMerge) {
    // When entry 0 goes and another entry remains, the node's lower bound is a separator in the
    // nearest ancestor whose path index is above 0, and that separator takes entry 1's key.
    if (idx == 0 && node.Count() > 1) {
      const Key key1 = CopyKey(node, 1);
      // An index of 0 means the node is the leftmost child at that level, so the walk goes one
      // level higher; a node on the tree's left edge has no such separator and nothing changes.
      for (int32_t lvl = level - 1; lvl >= 0; --lvl) {
        const int32_t at = op.Path.Level(lvl).Index;
        if (at > 0) {
          op.Held[static_cast<size_t>(lvl)]->SetKey(at, key1.data());
          break;
        }
      }
    }
  } else if (mergedFirstKey) {
    // At this level the path index names the merged page's entry, so the right sibling's separator
    // is at + 1. When that entry is the last one, the sibling hangs under another parent, and its
    // separator sits at the first higher level not on its right edge. Example: index 2 of 5
    // entries sets entry 3.
    for (int32_t lvl = level; lvl >= 0; --lvl) {
      TQuandraBTreePage* held = op.Held[static_cast<size_t>(lvl)];
      const int32_t at = op.Path.Level(lvl).Index;
      if (at < held->Count() - 1) {
        held->SetKey(at + 1, mergedFirstKey->data());
        break;
      }
    }
  }
  node.RemoveEntryAt(idx);
  // The path's count is kept in step with the page, since later merges and splits read positions
  // from the path.
  op.Path.Level(level).Count = node.Count();
  // The node itself may now underflow or, as the root, be left with one child; AfterRemoval
  // handles both.
  AfterRemoval(op, node, level);
}

void MergeIntoLeft(TQuandraBTreeOperation& op, TQuandraBTreePage& page, TQuandraBTreePage& left, int32_t level) {
  TQuandraBTreeAccess& access = op.Access;
  // The page leaves the level's chain: its right neighbour's left link now skips it and points to
  // the left sibling.
  if (page.RightLink() != -1) {
    TQuandraBTreePage right(access, op.SessionID);
    right.Take(page.RightLink());
    right.SetLeftLink(page.LeftLink());
    right.Release();
  }
  // Index in the sibling where the page's entry 0 lands after the append.
  const int32_t at = left.Count();
  left.AppendEntries(page, page.Count());
  // Node searches start at entry 1, so a node's entry 0 key is never read, and after a root split
  // it is all zeros. Appended behind the sibling's entries, it must hold the real first key found
  // under the page.
  if (!page.IsLeaf() && page.Count() > 0) {
    // The page's entry 0 is now an inner separator of the sibling.
    Key first;
    if (EdgeKey(access, op.SessionID, page, true, first)) left.SetKey(at, first.data());
  }
  // The sibling takes over the page's place in the chain; the page is deleted only after its
  // entries have been copied.
  left.SetRightLink(page.RightLink());
  left.Release();
  access.Pages->DeletePage(op.SessionID, page.GetPageNo());
  // The parent's path index names the deleted page's entry, which goes next; leftMerge chooses
  // which separator RemoveFromNode updates.
  const int32_t parentLevel = level - 1;
  RemoveFromNode(op, *op.Held[static_cast<size_t>(parentLevel)], parentLevel, op.Path.Level(parentLevel).Index,
                 true, nullptr);
}

void MergeIntoRight(TQuandraBTreeOperation& op, TQuandraBTreePage& page, TQuandraBTreePage& right, int32_t level) {
  TQuandraBTreeAccess& access = op.Access;
  Key mergedFirst;
  // Read before the entries move: this key becomes the right sibling's new lower bound and is
  // passed up to RemoveFromNode. An empty page yields none.
  const bool hasFirst = EdgeKey(access, op.SessionID, page, true, mergedFirst);
  // Unlinks the page from the chain on its left side.
  if (page.LeftLink() != -1) {
    TQuandraBTreePage left(access, op.SessionID);
    left.Take(page.LeftLink());
    left.SetRightLink(page.RightLink());
    left.Release();
  }
  // The sibling's entry 0 becomes an inner entry after the prepend, so it is given the real first
  // key under it. With nothing prepended it stays entry 0 and is left alone.
  if (!right.IsLeaf() && right.Count() > 0 && page.Count() > 0) {
    Key first;
    if (EdgeKey(access, op.SessionID, right, true, first)) right.SetKey(0, first.data());
  }
  // PrependEntries shifts the sibling's own entries up by the page's count before copying the
  // page's entries in front.
  right.PrependEntries(page, page.Count());
  right.SetLeftLink(page.LeftLink());
  right.Release();
  access.Pages->DeletePage(op.SessionID, page.GetPageNo());
  const int32_t parentLevel = level - 1;
  RemoveFromNode(op, *op.Held[static_cast<size_t>(parentLevel)], parentLevel, op.Path.Level(parentLevel).Index,
                 false, hasFirst ? &mergedFirst : nullptr);
}

// Merging needs pages of the same kind and entry layout, and the joined entries must stay strictly
// inside one page. Say PageSize() is 1024, EntriesStart() 32 and EntrySize() 20: 30 + 18 entries
// use 992 bytes and merge, while 30 + 20 use 1032 and do not.
bool CanMerge(const TQuandraBTreePage& a, const TQuandraBTreePage& b) {
  return a.IsLeaf() == b.IsLeaf() && a.EntrySize() == b.EntrySize() && a.EntriesStart() == b.EntriesStart() &&
         (a.Count() + b.Count()) * a.EntrySize() + a.EntriesStart() < a.PageSize();
}

void AfterRemoval(TQuandraBTreeOperation& op, TQuandraBTreePage& page, int32_t level) {
  TQuandraBTreeAccess& access = op.Access;
  // The root never merges; it only loses height.
  if (page.IsRoot()) {
    // A root node with one child takes over the child: the tree gets lower.
    while (!page.IsLeaf() && page.Count() == 1) {
      TQuandraBTreePage child(access, op.SessionID);
      child.Take(page.ChildAt(0));
      // CopyEntries also copies the child's header, leaf flag and cleared root flag included. The
      // root flag is therefore set again, and the loop stops once a leaf has been pulled up.
      page.CopyEntries(child, 0, child.Count());
      page.SetRoot(true);
      access.Pages->DeletePage(op.SessionID, child.GetPageNo());
      child.Release();
    }
    page.SetDirty();
    return;
  }
  // Siblings come from the level's links, so either one may hang under another parent; the
  // separator updates in RemoveFromNode walk the path for that case. With no fitting sibling, the
  // page is only marked dirty.
  if (page.Underflows()) {
    if (page.LeftLink() != -1) {
      TQuandraBTreePage left(access, op.SessionID);
      left.Take(page.LeftLink());
      if (CanMerge(page, left)) {
        MergeIntoLeft(op, page, left, level);
        return;
      }
      left.Release();
    }
    if (page.RightLink() != -1) {
      TQuandraBTreePage right(access, op.SessionID);
      right.Take(page.RightLink());
      if (CanMerge(page, right)) {
        MergeIntoRight(op, page, right, level);
        return;
      }
      right.Release();
    }
  }
  page.SetDirty();
}

void Split(TQuandraBTreeOperation& op, TQuandraBTreePage& page, int32_t level) {
  TQuandraBTreeAccess& access = op.Access;
  const int32_t c = page.Count();
  // The lower h entries stay and the upper c - h move: 9 entries give h = 4, so 4 stay and 5 move,
  // leaving the larger half on the right.
  const int32_t h = c / 2;
  const uint16_t keySize = page.KeySize();
  // The root keeps its page number. Its entries go into two new pages and the root is rebuilt as a
  // node over them, so the tree gains a level and the rootPageNo callers pass in stays valid.
  if (page.IsRoot()) {
    TQuandraBTreePage left(access, op.SessionID), right(access, op.SessionID);
    left.TakeNew();
    right.TakeNew();
    left.CopyEntries(page, 0, h);
    right.CopyEntries(page, h, c - h);
    // CopyEntries copied the root's header as well, so the flags and links are overwritten here.
    left.SetRoot(false);
    right.SetRoot(false);
    left.SetLeftLink(page.LeftLink());
    left.SetRightLink(right.GetPageNo());
    right.SetLeftLink(left.GetPageNo());
    right.SetRightLink(page.RightLink());
    // Copied before the root's buffer is reset, because right's first key becomes the root's entry
    // 1 key.
    const Key rightKey = CopyKey(right, 0);
    // Node searches never compare entry 0's key, so the left child's entry gets zeros.
    const Key zeroKey(keySize, 0);
    uint8_t child[4];
    page.Reset();
    page.SetRoot(true);
    page.SetLeaf(false);
    page.SetKeySize(keySize);
    PutChild(child, left.GetPageNo());
    page.InsertEntryAt(0, zeroKey.data(), child, kNodePayload);
    PutChild(child, right.GetPageNo());
    page.InsertEntryAt(1, rightKey.data(), child, kNodePayload);
    // Zeroes the old root's entry bytes that lie past the two new entries.
    page.ClearTail();
    left.Release();
    right.Release();
    return;
  }
  // A non-root page needs a parent on the path at level - 1 to receive the separator.
  if (level < 1) QuandraRaise(QuandraErr::BTreeSplitNoParentNode, QuandraMsg::SInternalIndexError);
  TQuandraBTreePage added(access, op.SessionID);
  added.TakeNew();
  // The new page takes the upper half and is linked in between the page and its old right
  // neighbour.
  added.CopyEntries(page, h, c - h);
  added.SetLeftLink(page.GetPageNo());
  added.SetRightLink(page.RightLink());
  if (page.RightLink() != -1) {
    TQuandraBTreePage neighbour(access, op.SessionID);
    neighbour.Take(page.RightLink());
    neighbour.SetLeftLink(added.GetPageNo());
    neighbour.Release();
  }
  page.SetRightLink(added.GetPageNo());
  // Truncates the page to its lower half; ClearTail zeroes the old bytes of the moved entries.
  page.SetCount(h);
  page.ClearTail();
  // The new page's first key is its separator in the parent, copied before the page is released.
  const Key separator = CopyKey(added, 0);
  uint8_t child[4];
  PutChild(child, added.GetPageNo());
  added.Release();

  const int32_t parentLevel = level - 1;
  TQuandraBTreePage& parent = *op.Held[static_cast<size_t>(parentLevel)];
  if (parent.IsLeaf()) QuandraRaise(QuandraErr::BTreeSplitNoParentNode, QuandraMsg::SInternalIndexError);
  // Inserted right after the page's own entry, so the parent's children stay in level order.
  parent.InsertEntryAt(op.Path.Level(parentLevel).Index + 1, separator.data(), child, kNodePayload);
  // The parent may overflow in turn; splitting climbs the path until a page fits or the root
  // splits.
  if (parent.Overflows(parent.Count())) Split(op, parent, parentLevel);
}

// Candidate children of a node for a condition, lo .. hi.
void NodeCandidates(const TQuandraBTreePage& page, uint8_t kind, const uint8_t* key, int32_t& lo, int32_t& hi) {
  const int32_t c = page.Count();
  int32_t first = 0, last = 0;
  // Searches from entry 1, since entry 0's key is not a separator. On a miss, first is the
  // insertion point: the first separator above the key.
  const bool found = page.Search(key, 1, kQuandraSearchFirst, first) == kQuandraSearchFound;
  // The last separator below the key, or at or below it.
  const int32_t below = first - 1;
  int32_t atOrBelow = below;
  if (found) {
    page.Search(key, 1, kQuandraSearchLast, last);
    atOrBelow = last;
  }
  // Example with separators 10, 20, 30 at entries 1 to 3 and key 20: Equal gives 1..2, Less 0..1,
  // LessOrEqual 0..2, Greater 2..3 and GreaterOrEqual 1..3. Key 25, a miss, gives 2..2 for Equal.
  switch (kind) {
    case kQuandraCondEqual:
      lo = below;
      hi = found ? last : below;
      break;
    case kQuandraCondLess:
      lo = 0;
      hi = below;
      break;
    case kQuandraCondLessOrEqual:
      lo = 0;
      hi = atOrBelow;
      break;
    case kQuandraCondGreater:
      lo = atOrBelow;
      hi = c - 1;
      break;
    case kQuandraCondGreaterOrEqual:
      lo = below;
      hi = c - 1;
      break;
    default:
      lo = 0;
      hi = c - 1;
  }
  // On an empty node the search returns index 0 and below becomes -1; the clamps keep lo at 0 or
  // more and hi at the last child or less.
  lo = std::max(lo, 0);
  hi = std::min(hi, c - 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// TQuandraKeyPath

void TQuandraKeyPath::Push(int32_t pageNo, int32_t index, int32_t count) {
  // Depth is capped at kMaxLevels; CurrentLevel is left on the level just pushed.
  if (depth_ >= kMaxLevels) RaiseRangeError();
  levels_[static_cast<size_t>(depth_)] = {pageNo, index, count};
  CurrentLevel = depth_++;
}

// ---------------------------------------------------------------------------
// TQuandraBTreeKeyRef

int32_t TQuandraBTreeKeyRef::MaxKeySize(uint16_t pageSize) {
  // A leaf entry stays below half of the entry space, so a split leaves two
  // non-empty halves and an emptied page always merges.
  return (pageSize - TQuandraBTreePage::kHeaderSize - 1) / 2 - kLeafPayload;
}

// Columns are laid end to end in the order added, each with one flag byte before its data. Adding
// a 4-byte and then a 10-byte column to an empty key gives offsets 0 and 5, sizes 5 and 11, and
// KeySize 16.
void TQuandraBTreeKeyRef::AddColumn(int32_t recordOffset, int32_t fieldNo, int32_t dataSize, uint8_t dataType,
                                    bool descending, bool caseInsensitive) {
  TQuandraBTreeKeyColumn c;
  c.KeyOffset = KeySize;
  c.RecordOffset = recordOffset;
  c.FieldNo = fieldNo;
  c.Size = dataSize + 1;
  c.DataType = dataType;
  c.Descending = descending;
  c.CaseInsensitive = caseInsensitive;
  columns_.push_back(c);
  KeySize += c.Size;
  // Adding a column makes comparisons use all columns again.
  CompareColumnCount = ColumnCount();
}

void TQuandraBTreeKeyRef::BuildKey(const uint8_t* record, uint8_t* key) const {
  for (const TQuandraBTreeKeyColumn& c : columns_) {
    uint8_t* out = key + c.KeyOffset;
    const int32_t dataSize = c.Size - 1;
    // A set bit for the field marks the value null: flag byte 1 and all-zero data, so every null
    // of the column has the same bytes.
    if (::GetBit(c.FieldNo, record)) {
      out[0] = 1;
      std::memset(out + 1, 0, static_cast<size_t>(dataSize));
      continue;
    }
    out[0] = 0;
    std::memcpy(out + 1, record + c.RecordOffset, static_cast<size_t>(dataSize));
    int32_t used = dataSize;
    // Example: the 5 data bytes 'A', 'B', 0, 'x', 'y' give used = 2 and become 'A', 'B', 0, 0, 0.
    if (IsAnsiText(c.DataType)) {
      const void* zero = std::memchr(out + 1, 0, static_cast<size_t>(dataSize));
      if (zero) used = static_cast<int32_t>(static_cast<const uint8_t*>(zero) - (out + 1));
    } else if (IsWideText(c.DataType)) {
      // Steps two bytes at a time, so only a zero unit at an even offset ends the text.
      for (int32_t i = 0; i + 1 < dataSize; i += 2)
        if (out[1 + i] == 0 && out[2 + i] == 0) {
          used = i;
          break;
        }
    }
    if (used < dataSize) std::memset(out + 1 + used, 0, static_cast<size_t>(dataSize - used));
  }
}

// Returns a fresh KeySize-byte key filled through BuildKey.
std::vector<uint8_t> TQuandraBTreeKeyRef::MakeKey(const uint8_t* record) const {
  std::vector<uint8_t> key(static_cast<size_t>(KeySize));
  BuildKey(record, key.data());
  return key;
}

namespace {
// Reads both values through memcpy, which copes with unaligned key bytes, and returns -1, 0 or 1.
template <class T>
int CompareLE(const uint8_t* a, const uint8_t* b) {
  T x, y;
  std::memcpy(&x, a, sizeof(T));
  std::memcpy(&y, b, sizeof(T));
  return x < y ? -1 : (y < x ? 1 : 0);
}
}  // namespace

int TQuandraBTreeKeyRef::Compare(const uint8_t* a, const uint8_t* b) const {
  // CompareLE reads the stored bytes as native integers, so the build is limited to little-endian
  // hosts.
  static_assert(std::endian::native == std::endian::little);
  // CompareColumnCount can shorten the comparison to a prefix of the columns; the min keeps it
  // within the columns present.
  const int32_t n = std::min(CompareColumnCount, ColumnCount());
  // The fast paths apply only while ValueCompare is the standard QuandraCompareKeyValues, so a
  // replaced comparer sees every column.
  const bool standard = ValueCompare == QuandraCompareKeyValues;
  for (int32_t i = 0; i < n; ++i) {
    const TQuandraBTreeKeyColumn& c = columns_[static_cast<size_t>(i)];
    const uint8_t na = a[c.KeyOffset], nb = b[c.KeyOffset];
    const uint8_t* x = a + c.KeyOffset + 1;
    const uint8_t* y = b + c.KeyOffset + 1;
    int r;
    // Null sorts before any value and two nulls are equal: na set with nb clear gives -1.
    if (na || nb) {
      r = (na && nb) ? 0 : (na ? -1 : 1);
    } else if (standard && c.DataType == 7) {
      // Integer keys are the common case; spare them the general call.
      r = CompareLE<int32_t>(x, y);
    } else if (standard && c.DataType == 8) {
      r = CompareLE<int64_t>(x, y);
    } else if (standard && IsNarrowText(c.DataType)) {
      // Text keys, most of a catalogue's, are mostly plain ASCII: one pass over each.
      const auto size = static_cast<size_t>(c.Size - 1);
      const std::optional<int> plain = classlib::CollatePrintableTexts(
          reinterpret_cast<const char*>(x), size, reinterpret_cast<const char*>(y), size, c.CaseInsensitive);
      // CollatePrintableTexts gives no result for texts it cannot order itself, and the general
      // comparer then decides.
      r = plain ? *plain : ValueCompare(x, y, c.DataType, c.Size - 1, c.CaseInsensitive);
    } else {
      r = ValueCompare(x, y, c.DataType, c.Size - 1, c.CaseInsensitive);
    }
    // The first column that differs decides; a descending column flips its sign.
    if (r != 0) return c.Descending ? -r : r;
  }
  return 0;
}

// Orders two records without building keys, but only with the standard comparer and when every
// compared column is type 7 or 8. Otherwise it returns false and leaves result unset.
bool TQuandraBTreeKeyRef::CompareRecords(const uint8_t* a, const uint8_t* b, int32_t count, int& result) const {
  if (ValueCompare != QuandraCompareKeyValues) return false;
  // A count of 0, a negative count or one above the column count means all columns; count 2 of 3
  // compares the first two.
  const int32_t n = count > 0 && count <= ColumnCount() ? count : ColumnCount();
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t type = columns_[static_cast<size_t>(i)].DataType;
    if (type != 7 && type != 8) return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    const TQuandraBTreeKeyColumn& c = columns_[static_cast<size_t>(i)];
    // Null flags come straight from the records' bits here, ordered the same way as in Compare.
    const bool na = ::GetBit(c.FieldNo, a), nb = ::GetBit(c.FieldNo, b);
    int r;
    if (na || nb)
      r = (na && nb) ? 0 : (na ? -1 : 1);
    else if (c.DataType == 7)
      r = CompareLE<int32_t>(a + c.RecordOffset, b + c.RecordOffset);
    else
      r = CompareLE<int64_t>(a + c.RecordOffset, b + c.RecordOffset);
    if (r != 0) {
      result = c.Descending ? -r : r;
      return true;
    }
  }
  result = 0;
  return true;
}

// ---------------------------------------------------------------------------
// TQuandraBTreeOperation

void TQuandraBTreeOperation::Push(TQuandraBTreePage& page, int32_t index) {
  // Pushes the page and index, and points op.Held at the caller's holder for that depth so splits
  // and merges can reach the parent. Those pointers refer to holders in the running descent.
  const int32_t count = page.Count();
  Path.Push(page.GetPageNo(), index, count);
  Held[static_cast<size_t>(Path.Depth() - 1)] = &page;
  // An index equal to count, an insertion point past the last entry, leaves HasLeafID false.
  HasLeafID = page.IsLeaf() && index >= 0 && index < count;
  if (HasLeafID) LeafID = page.RecordIDAt(index);
}

// ---------------------------------------------------------------------------
// TQuandraBTreePage

TQuandraBTreePage::TQuandraBTreePage(TQuandraBTreeAccess& access, int32_t sessionID)
    : access_(&access), sessionID_(sessionID) {}

// Releases a page still held. Errors are swallowed, since a destructor that threw during unwinding
// would end the program.
TQuandraBTreePage::~TQuandraBTreePage() {
  if (!Page()) return;
  try {
    Release();
  } catch (...) {
  }
}

void TQuandraBTreePage::Take(int32_t pageNo) {
  if (Page()) Release();
  TQuandraPageManager& pages = *access_->Pages;
  // Uses the manager's locked calls while a PagesLock is active.
  SetPage(access_->PagesLocked ? pages.GetPageLocked(sessionID_, pageNo, access_->RefreshHook)
                               : pages.GetPage(sessionID_, pageNo, access_->RefreshHook));
  // A page that fails validation is released before the error goes on, so it is not left held.
  try {
    Validate();
  } catch (...) {
    Release();
    throw;
  }
}

// Gets a fresh page from the manager; callers write its header themselves through
// SetupEmptyRootLeaf or CopyEntries.
void TQuandraBTreePage::TakeNew() {
  if (Page()) Release();
  SetPage(access_->Pages->AddPage(sessionID_));
}

// The holder is cleared before the manager's release, so a second Release, or the destructor, does
// nothing even if that release throws.
void TQuandraBTreePage::Release() {
  TQuandraPage* page = Page();
  SetPage(nullptr);
  if (!page) return;
  if (access_->PagesLocked)
    access_->Pages->ReleasePageLocked(page);
  else
    access_->Pages->ReleasePage(page);
}

// A page read from a stream is trusted no further than its header says.
void TQuandraBTreePage::Validate() const {
  // The header must describe entries that fit the tree's key size and page size, and the page's
  // storage must hold at least a full page.
  const bool ok = QuandraBTreeBufferFits(Buffer(), access_->KeyRef->KeySize, PageSize()) &&
                  Page()->BufferSize >= PageSize();
  if (!ok) QuandraRaiseFmt(QuandraErr::BTreePageDamaged, QuandraMsg::SIndexPageDamaged, {GetPageNo()});
}


// Every write goes through here, so any change marks the page dirty; size is passed on to
// WritableBuffer.
uint8_t* TQuandraBTreePage::W(uint32_t size) {
  uint8_t* b = WritableBuffer(size);
  SetDirty();
  return b;
}

// Header layout these setters write: byte 0 is the root flag, byte 1 the leaf flag, bytes 2-5 the
// left link, 6-9 the right link, 12-13 the key size and 14-15 the entry count, all little-endian.
void TQuandraBTreePage::SetRoot(bool root) { W()[0] = root ? 1 : 0; }
void TQuandraBTreePage::SetLeaf(bool leaf) { W()[1] = leaf ? 1 : 0; }
void TQuandraBTreePage::SetLeftLink(int32_t pageNo) { classlib::PutLE32(W() + 2, static_cast<uint32_t>(pageNo)); }
void TQuandraBTreePage::SetRightLink(int32_t pageNo) { classlib::PutLE32(W() + 6, static_cast<uint32_t>(pageNo)); }
void TQuandraBTreePage::SetKeySize(uint16_t size) { classlib::PutLE16(W() + 12, size); }
void TQuandraBTreePage::SetCount(int32_t count) { classlib::PutLE16(W() + 14, static_cast<uint16_t>(count)); }

// Reads the 4-byte child number after entry i's key; asking a leaf for a child raises.
int32_t TQuandraBTreePage::ChildAt(int32_t i) const {
  if (IsLeaf()) QuandraRaise(QuandraErr::BTreeNodeIsLeaf, QuandraMsg::SInternalIndexError);
  return static_cast<int32_t>(classlib::GetLE32(PayloadAddress(i)));
}

// memmove lets key point inside this same buffer.
void TQuandraBTreePage::SetKey(int32_t i, const uint8_t* key) {
  uint8_t* b = W();
  std::memmove(b + EntriesStart() + i * EntrySize(), key, KeySize());
}

// Formats the whole buffer as an empty tree: a root leaf with no neighbours (links -1), no entries
// and the tree's key size.
void TQuandraBTreePage::SetupEmptyRootLeaf() {
  uint8_t* b = W();
  std::memset(b, 0, Page()->BufferSize);
  b[0] = 1;
  b[1] = 1;
  classlib::PutLE32(b + 2, static_cast<uint32_t>(-1));
  classlib::PutLE32(b + 6, static_cast<uint32_t>(-1));
  b[10] = 1;
  classlib::PutLE16(b + 12, static_cast<uint16_t>(access_->KeyRef->KeySize));
}

// Clears only the header and sets both links to -1; old entry bytes stay until the caller rebuilds
// the page and clears the tail, as Split does.
void TQuandraBTreePage::Reset() {
  uint8_t* b = W();
  std::memset(b, 0, kHeaderSize);
  classlib::PutLE32(b + 2, static_cast<uint32_t>(-1));
  classlib::PutLE32(b + 6, static_cast<uint32_t>(-1));
}

// Copies from's whole header, flags and links included, then n entries starting at index a. The
// buffer requested is start + n * es bytes, and ClearTail zeroes whatever lies beyond.
void TQuandraBTreePage::CopyEntries(const TQuandraBTreePage& from, int32_t a, int32_t n) {
  const int32_t start = from.EntriesStart();
  const int32_t es = from.EntrySize();
  uint8_t* b = W(static_cast<uint32_t>(start + n * es));
  std::memcpy(b, from.Buffer(), static_cast<size_t>(start));
  std::memcpy(b + start, from.Buffer() + start + a * es, static_cast<size_t>(n * es));
  SetCount(n);
  ClearTail();
}

// Appends from's first n entries after this page's own; links and flags are left to the caller.
void TQuandraBTreePage::AppendEntries(const TQuandraBTreePage& from, int32_t n) {
  const int32_t c = Count(), es = EntrySize(), start = EntriesStart();
  uint8_t* b = W(static_cast<uint32_t>(start + (c + n) * es));
  std::memcpy(b + start + c * es, from.Buffer() + from.EntriesStart(), static_cast<size_t>(n * es));
  SetCount(c + n);
}

// The existing entries move up n slots with memmove, since source and target overlap; then from's
// first n entries fill the front.
void TQuandraBTreePage::PrependEntries(const TQuandraBTreePage& from, int32_t n) {
  const int32_t c = Count(), es = EntrySize(), start = EntriesStart();
  uint8_t* b = W(static_cast<uint32_t>(start + (c + n) * es));
  std::memmove(b + start + n * es, b + start, static_cast<size_t>(c * es));
  std::memcpy(b + start, from.Buffer() + from.EntriesStart(), static_cast<size_t>(n * es));
  SetCount(c + n);
}

void TQuandraBTreePage::InsertEntryAt(int32_t i, const uint8_t* key, const uint8_t* payload, int32_t payloadSize) {
  const int32_t c = Count(), es = EntrySize(), start = EntriesStart(), ks = KeySize();
  // A full page holds the new entry for a moment, until it splits.
  const uint32_t size = Overflows(c + 1) ? uint32_t(PageSize()) + uint32_t(es) : uint32_t(PageSize());
  uint8_t* b = W(size);
  uint8_t* at = b + start + i * es;
  // Shifts entries i .. c-1 up one slot to open the gap; i equal to c appends.
  std::memmove(at + es, at, static_cast<size_t>((c - i) * es));
  std::memmove(at, key, static_cast<size_t>(ks));
  std::memcpy(at + ks, payload, static_cast<size_t>(payloadSize));
  // Zeroes any bytes of the slot beyond key and payload, so no stale bytes stay in the entry.
  if (es > ks + payloadSize) std::memset(at + ks + payloadSize, 0, static_cast<size_t>(es - ks - payloadSize));
  SetCount(c + 1);
}

void TQuandraBTreePage::RemoveEntryAt(int32_t i) {
  const int32_t c = Count();
  if (c == 0) QuandraRaise(QuandraErr::BTreeRemoveEntryPageEmpty, QuandraMsg::SIndexPageEmpty);
  const int32_t es = EntrySize(), start = EntriesStart();
  uint8_t* b = W();
  uint8_t* at = b + start + i * es;
  std::memmove(at, at + es, static_cast<size_t>((c - 1 - i) * es));
  // Zeroes the vacated last slot, so bytes past Count() stay zero.
  std::memset(b + start + (c - 1) * es, 0, static_cast<size_t>(es));
  SetCount(c - 1);
}

// Zeroes every byte past the last entry up to the end of the page's storage.
void TQuandraBTreePage::ClearTail() {
  uint8_t* b = W();
  const uint32_t used = static_cast<uint32_t>(EntriesStart() + Count() * EntrySize());
  if (used < Page()->BufferSize) std::memset(b + used, 0, Page()->BufferSize - used);
}

// Negative when key orders before entry i under the tree's KeyRef rules.
int TQuandraBTreePage::CompareKey(const uint8_t* key, int32_t i) const {
  return access_->KeyRef->Compare(key, KeyAddress(i));
}

namespace {
// Binary search from lowest over count entries; cmp(i) compares the key with
// entry i.
// The first or last of equal entries is found by halving on past an equal
// one, so a long run of equal keys costs no more than a short one.
template <class Cmp>
uint8_t SearchEntries(int32_t lowest, int32_t count, uint8_t mode, int32_t& index, Cmp cmp) {
  // equal remembers the latest equal entry, and the search keeps halving to its left in First mode
  // or to its right in Last mode. For keys 5, 7, 7, 7, 9 and key 7, First ends at index 1 and Last
  // at 3.
  int32_t low = lowest, high = count - 1, equal = -1;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const int r = cmp(mid);
    if (r == 0 && mode == kQuandraSearchAny) {
      index = mid;
      return kQuandraSearchFound;
    }
    if (r == 0) equal = mid;
    if (r < 0 || (r == 0 && mode == kQuandraSearchFirst))
      high = mid - 1;
    else
      low = mid + 1;
  }
  if (equal >= 0) {
    index = equal;
    return kQuandraSearchFound;
  }
  // On a miss, low is the insertion point, the first entry above the key: for keys 5, 7, 9 and key
  // 8 it is 2.
  index = low;
  return kQuandraSearchNotFound;
}

// Orders a key and a row's RecordID against leaf entry i: equal keys lie in
// RecordID order, so one row's entry is found by halving among them.
int CompareEntry(const TQuandraBTreePage& page, const uint8_t* key, const RecordID& id, int32_t i) {
  const int r = page.CompareKey(key, i);
  if (r != 0) return r;
  const RecordID other = page.RecordIDAt(i);
  return id < other ? -1 : (other < id ? 1 : 0);
}
}  // namespace

// Runs the buffer search, so pages and peeked raw buffers are searched the same way.
uint8_t TQuandraBTreePage::Search(const uint8_t* key, int32_t lowest, uint8_t mode, int32_t& index) const {
  return QuandraBTreeSearchBuffer(Buffer(), *access_->KeyRef, key, lowest, mode, index);
}

uint8_t QuandraBTreeSearchBuffer(const uint8_t* buffer, const TQuandraBTreeKeyRef& ref, const uint8_t* key,
                                 int32_t lowest, uint8_t mode, int32_t& index) {
  const int32_t c = QuandraBTreeBufferCount(buffer);
  // An empty page reports kQuandraSearchEmpty with index 0, not an ordinary miss.
  if (c == 0) {
    index = 0;
    return kQuandraSearchEmpty;
  }
  const uint8_t* entries = buffer + QuandraBTreeBufferEntriesStart(buffer);
  const int32_t es = QuandraBTreeBufferEntrySize(buffer);
  // A key compared on one integer column alone: the searched key is read
  // once and each entry compared here, inline (every descent runs this).
  if (const TQuandraBTreeKeyColumn* single = ref.SingleIntegerColumn()) {
    const uint8_t* column = entries + single->KeyOffset;
    // A null search key is kept as a flag; its value stays 0 and is never compared.
    const bool keyNull = key[single->KeyOffset] != 0;
    int32_t value = 0;
    if (!keyNull) std::memcpy(&value, key + single->KeyOffset + 1, sizeof value);
    const bool descending = single->Descending;
    return SearchEntries(lowest, c, mode, index, [&](int32_t i) {
      const uint8_t* e = column + static_cast<ptrdiff_t>(i) * es;
      int r;
      if (keyNull || e[0]) {
        // Same rules as Compare: null before values, two nulls equal, then the descending flip.
        r = (keyNull && e[0]) ? 0 : (keyNull ? -1 : 1);
      } else {
        int32_t v;
        std::memcpy(&v, e + 1, sizeof v);
        r = value < v ? -1 : (v < value ? 1 : 0);
      }
      return descending ? -r : r;
    });
  }
  return SearchEntries(lowest, c, mode, index, [&](int32_t i) { return ref.Compare(key, entries + i * es); });
}

// True when count entries would not fit in PageSize(). InsertEntryAt checks c + 1; callers check
// the count after inserting.
bool TQuandraBTreePage::Overflows(int32_t count) const { return count * EntrySize() + EntriesStart() > PageSize(); }

// True while less than half the entry area is in use. With PageSize() 1024, EntriesStart() 32 and
// EntrySize() 20, half of 992 is 496: 24 entries (480 bytes) underflow, 25 (500) do not.
bool TQuandraBTreePage::Underflows() const {
  return Count() * EntrySize() < (PageSize() - EntriesStart()) / 2;
}

TQuandraBTreePageController& TQuandraBTreePage::Controller() {
  if (IsLeaf()) return gLeafController;
  return gNodeController;
}

// ---------------------------------------------------------------------------
// Leaf controller

void TQuandraBTreeLeafController::InsertEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page,
                                              const uint8_t* key, const uint8_t* payload) {
  // The position is found in (key, RecordID) order, so rows with equal keys stay sorted by
  // RecordID; an exact duplicate goes in front of the one found.
  int32_t idx = 0;
  const RecordID id = RecordID::Load(payload);
  SearchEntries(0, page.Count(), kQuandraSearchAny, idx,
                [&](int32_t i) { return CompareEntry(page, key, id, i); });
  // The leaf's level must be on top of the path before Split, which finds the parent at op.Top() -
  // 1.
  op.Push(page, idx);
  page.InsertEntryAt(idx, key, payload, kLeafPayload);
  if (page.Overflows(page.Count())) Split(op, page, op.Top());
}

bool TQuandraBTreeLeafController::DeleteEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page,
                                              const uint8_t* key, const uint8_t* payload) {
  // FindEntry pushes the leaf with the entry's index, which the removal then reads from the top of
  // the path.
  if (!FindEntry(op, page, key, payload)) return false;
  const int32_t level = op.Top();
  page.RemoveEntryAt(op.Path.Level(level).Index);
  op.Path.Level(level).Count = page.Count();
  AfterRemoval(op, page, level);
  return true;
}

// A leaf has no children, so deleting its page is all there is to do.
void TQuandraBTreeLeafController::DeleteSubtree(TQuandraBTreeOperation& op, TQuandraBTreePage& page) {
  op.Access.Pages->DeletePage(op.SessionID, page.GetPageNo());
}

// Only checks that adjacent keys never descend; equal keys pass.
void TQuandraBTreeLeafController::CheckIntegrity(TQuandraBTreeOperation&, TQuandraBTreePage& page) {
  for (int32_t i = 0; i + 1 < page.Count(); ++i)
    if (page.CompareKey(page.KeyAddress(i), i + 1) > 0)
      QuandraRaiseFmt(QuandraErr::BTreeLeafKeysOutOfOrder, QuandraMsg::SIndexIntegrity, {page.GetPageNo(), i});
}

bool TQuandraBTreeLeafController::FindEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page,
                                            const uint8_t* key, const uint8_t* payload) {
  int32_t i = 0;
  const RecordID id = RecordID::Load(payload);
  // Tried first: in a tree kept in RecordID order, halving finds the row.
  if (SearchEntries(0, page.Count(), kQuandraSearchAny, i,
                    [&](int32_t at) { return CompareEntry(page, key, id, at); }) == kQuandraSearchFound) {
    op.Push(page, i);
    return true;
  }
  // Equal keys from a tree written in another order: walk them.
  if (page.Search(key, 0, kQuandraSearchFirst, i) != kQuandraSearchFound) return false;
  for (const int32_t c = page.Count(); i < c && page.CompareKey(key, i) == 0; ++i)
    if (std::memcmp(page.PayloadAddress(i), payload, kLeafPayload) == 0) {
      op.Push(page, i);
      return true;
    }
  return false;
}

// An empty leaf returns false without pushing, so the node above can pop and try elsewhere.
bool TQuandraBTreeLeafController::FirstEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page) {
  if (page.Count() == 0) return false;
  op.Push(page, 0);
  return true;
}

bool TQuandraBTreeLeafController::LastEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page) {
  if (page.Count() == 0) return false;
  op.Push(page, page.Count() - 1);
  return true;
}

// Picks the first entry in scan order (nonzero direction is ascending) that meets the condition.
// It returns false when this leaf has none, and the node above then tries its next candidate
// child.
bool TQuandraBTreeLeafController::Position(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t direction,
                                           uint8_t kind, const uint8_t* key) {
  const int32_t c = page.Count();
  if (c == 0) return false;
  const bool ascending = direction != 0;
  int32_t idx = -1;
  int32_t at = 0;
  switch (kind) {
    case kQuandraCondEqual:
      if (page.Search(key, 0, ascending ? kQuandraSearchFirst : kQuandraSearchLast, at) == kQuandraSearchFound)
        idx = at;
      break;
    case kQuandraCondLess:
      // Ascending, the lowest entry qualifies only if it lies below the key.
      if (ascending) {
        if (page.CompareKey(key, 0) > 0) idx = 0;
      } else {
        // A First-mode search gives the first entry at or above the key, so at - 1 is the last one
        // below it: keys 5, 7, 9 with key 7 give at 1 and idx 0.
        page.Search(key, 0, kQuandraSearchFirst, at);
        idx = at - 1;
      }
      break;
    case kQuandraCondLessOrEqual:
      if (ascending) {
        if (page.CompareKey(key, 0) >= 0) idx = 0;
      } else {
        // A hit in Last mode gives the last equal entry; a miss gives the first entry above the
        // key, so the one before it is taken.
        idx = page.Search(key, 0, kQuandraSearchLast, at) == kQuandraSearchFound ? at : at - 1;
      }
      break;
    case kQuandraCondGreater:
      if (ascending) {
        // Steps past the last equal entry, or on a miss takes the first entry above: keys 5, 7, 9
        // with key 7 give idx 2.
        idx = page.Search(key, 0, kQuandraSearchLast, at) == kQuandraSearchFound ? at + 1 : at;
      } else if (page.CompareKey(key, c - 1) < 0) {
        idx = c - 1;
      }
      break;
    case kQuandraCondGreaterOrEqual:
      if (ascending) {
        page.Search(key, 0, kQuandraSearchFirst, at);
        idx = at;
      } else if (page.CompareKey(key, c - 1) <= 0) {
        idx = c - 1;
      }
      break;
    default:
      idx = ascending ? 0 : c - 1;
  }
  // Covers the -1 of the no-match cases and the c of a Greater search past the last entry.
  if (idx < 0 || idx >= c) return false;
  op.Push(page, idx);
  return true;
}

// Both controllers use EdgeKey, which walks down to a leaf without pushing anything onto the path.
bool TQuandraBTreeLeafController::FirstKey(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t* key) {
  return EdgeKey(op.Access, op.SessionID, page, true, key);
}

bool TQuandraBTreeLeafController::LastKey(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t* key) {
  return EdgeKey(op.Access, op.SessionID, page, false, key);
}

// ---------------------------------------------------------------------------
// Node controller

namespace {

// Whether the first entry under a page is at or below (key, id). Read in
// place where the page manager shows the bytes, since a delete among many
// equal keys asks this of several pages.
bool FirstEntryNotAbove(TQuandraBTreeOperation& op, int32_t pageNo, const uint8_t* key, const RecordID& id) {
  TQuandraBTreeAccess& access = op.Access;
  const int32_t keySize = access.KeyRef->KeySize;
  TQuandraBTreePage taken(access, op.SessionID);
  for (int32_t depth = 0;; ++depth) {
    if (depth >= TQuandraKeyPath::kMaxLevels) RaiseRangeError();
    // A peek is tried only under the pages lock. Otherwise, or when the peeked bytes fail the
    // buffer check, the page is taken into one reused holder.
    const uint8_t* b = access.PagesLocked ? access.Pages->PeekPageLocked(op.SessionID, pageNo) : nullptr;
    if (!QuandraBTreeBufferFits(b, keySize, access.Pages->PageSize())) {
      taken.Take(pageNo);
      b = taken.Buffer();
    }
    if (QuandraBTreeBufferCount(b) == 0) return false;
    const uint8_t* first = b + QuandraBTreeBufferEntriesStart(b);
    // Byte 1 is the leaf flag; a node sends the walk down its child 0.
    if (b[1] != 0) {
      const int r = access.KeyRef->Compare(key, first);
      // Equal keys fall back to RecordID: true when the first entry's RecordID is not above id.
      return r != 0 ? r > 0 : !(id < RecordID::Load(first + keySize));
    }
    pageNo = QuandraBTreeBufferChildAt(b, 0);
  }
}

// Among the candidate children lo .. hi of a key, the one where (key, id)
// belongs in RecordID order: the last whose first entry is not above it.
// The last child is tried first, since new rows mostly have the highest ID.
int32_t ChildInRecordOrder(TQuandraBTreeOperation& op, const TQuandraBTreePage& page, const uint8_t* key,
                           const RecordID& id, int32_t lo, int32_t hi) {
  // With lo 2 and hi 6, child 6 is checked first. If its first entry lies above (key, id),
  // children 3 to 5 are halved, and lo is the answer when none fits, since lo's range starts below
  // the key.
  if (hi <= lo || FirstEntryNotAbove(op, page.ChildAt(hi), key, id)) return hi;
  int32_t found = lo;
  for (int32_t low = lo + 1, high = hi - 1; low <= high;) {
    const int32_t mid = (low + high) / 2;
    if (FirstEntryNotAbove(op, page.ChildAt(mid), key, id)) {
      found = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return found;
}

}  // namespace

void TQuandraBTreeNodeController::InsertEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page,
                                              const uint8_t* key, const uint8_t* payload) {
  // An empty node has no child to descend to and is reported as a damaged page.
  if (page.Count() == 0)
    QuandraRaiseFmt(QuandraErr::BTreePageDamaged, QuandraMsg::SIndexPageDamaged, {page.GetPageNo()});
  int32_t idx = 0;
  // On a miss, the insertion point is the first separator above the key, so the child before it is
  // the only one whose range holds the key: separators 10, 20, 30 and key 25 give idx 3, then 2.
  if (page.Search(key, 1, kQuandraSearchAny, idx) != kQuandraSearchFound) {
    --idx;
  } else {
    // A separator equals the key, so rows with that key may lie in several children; the child
    // that keeps RecordID order is chosen.
    int32_t lo = 0, hi = 0;
    NodeCandidates(page, kQuandraCondEqual, key, lo, hi);
    idx = ChildInRecordOrder(op, page, key, RecordID::Load(payload), lo, hi);
  }
  // The node is pushed before the descent so a split below can insert into it through op.Held.
  op.Push(page, idx);
  TQuandraBTreePage child(op.Access, op.SessionID);
  child.Take(page.ChildAt(idx));
  child.Controller().InsertEntry(op, child, key, payload);
  child.Release();
}

namespace {

// Tries each child whose range may hold the key until one answers true; the
// path keeps the way down to that child.
bool DescendEqualCandidates(TQuandraBTreeOperation& op, TQuandraBTreePage& page, const uint8_t* key,
                            const uint8_t* payload,
                            bool (TQuandraBTreePageController::*visit)(TQuandraBTreeOperation&, TQuandraBTreePage&,
                                                                       const uint8_t*, const uint8_t*)) {
  if (page.Count() == 0) return false;
  int32_t lo = 0, hi = 0;
  NodeCandidates(page, kQuandraCondEqual, key, lo, hi);
  // The child the row's place in RecordID order names first; the others only
  // when it is not there (a tree written in another order, or no such row).
  const int32_t likely = lo < hi ? ChildInRecordOrder(op, page, key, RecordID::Load(payload), lo, hi) : lo;
  // Pass lo - 1 visits the likely child; later passes go through lo .. hi and skip it. With lo 1,
  // hi 3 and likely 3, the order is 3, 1, 2.
  for (int32_t n = lo - 1; n <= hi; ++n) {
    const int32_t idx = n < lo ? likely : n;
    if (n >= lo && idx == likely) continue;
    op.Push(page, idx);
    TQuandraBTreePage child(op.Access, op.SessionID);
    child.Take(page.ChildAt(idx));
    if ((child.Controller().*visit)(op, child, key, payload)) {
      child.Release();
      return true;
    }
    child.Release();
    // A miss pops this level, so the next child is pushed at the same depth.
    op.Path.Pop();
  }
  return false;
}

}  // namespace

bool TQuandraBTreeNodeController::DeleteEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page,
                                              const uint8_t* key, const uint8_t* payload) {
  return DescendEqualCandidates(op, page, key, payload, &TQuandraBTreePageController::DeleteEntry);
}

// Deletes every child subtree before the node itself, depth first, pushing and popping the path
// around each child.
void TQuandraBTreeNodeController::DeleteSubtree(TQuandraBTreeOperation& op, TQuandraBTreePage& page) {
  for (int32_t i = 0; i < page.Count(); ++i) {
    op.Push(page, i);
    TQuandraBTreePage child(op.Access, op.SessionID);
    child.Take(page.ChildAt(i));
    child.Controller().DeleteSubtree(op, child);
    child.Release();
    op.Path.Pop();
  }
  op.Access.Pages->DeletePage(op.SessionID, page.GetPageNo());
}

void TQuandraBTreeNodeController::CheckIntegrity(TQuandraBTreeOperation& op, TQuandraBTreePage& page) {
  const int32_t c = page.Count();
  const int32_t self = page.GetPageNo();
  for (int32_t i = 0; i < c; ++i) {
    const int32_t childNo = page.ChildAt(i);
    bool circular = childNo == self;
    // A child that is this page, or any page already on the path, would make the walk loop.
    for (int32_t lvl = 0; lvl < op.Path.Depth(); ++lvl) circular |= op.Path.Level(lvl).PageNo == childNo;
    if (circular) QuandraRaiseFmt(QuandraErr::BTreeNodeCircularLink, QuandraMsg::SIndexCircularLinks, {self, i});
    TQuandraBTreePage child(op.Access, op.SessionID);
    child.Take(childNo);
    // Neighbouring children must link to each other; links at the node's two ends are not checked
    // here.
    if (i > 0 && child.LeftLink() != page.ChildAt(i - 1))
      QuandraRaiseFmt(QuandraErr::BTreeNodeBadLeftLink, QuandraMsg::SIndexInvalidLeafLink, {self, i});
    if (i < c - 1 && child.RightLink() != page.ChildAt(i + 1))
      QuandraRaiseFmt(QuandraErr::BTreeNodeBadRightLink, QuandraMsg::SIndexInvalidLeafLink, {self, i});
    op.Push(page, i);
    child.Controller().CheckIntegrity(op, child);
    op.Path.Pop();
    child.Release();
  }
  Key edge(page.KeySize());
  // Entry 0's key is skipped both in the key order check and as a bound; separator i must lie
  // between the last key under child i - 1 and the first key under child i.
  for (int32_t i = 1; i < c; ++i) {
    if (i + 1 < c && page.CompareKey(page.KeyAddress(i), i + 1) > 0)
      QuandraRaiseFmt(QuandraErr::BTreeNodeKeysOutOfOrder, QuandraMsg::SIndexIntegrity, {self, i});
    TQuandraBTreePage child(op.Access, op.SessionID);
    child.Take(page.ChildAt(i - 1));
    if (EdgeKey(op.Access, op.SessionID, child, false, edge.data()) && page.CompareKey(edge.data(), i) > 0)
      QuandraRaiseFmt(QuandraErr::BTreeNodeKeyBelowLeftChild, QuandraMsg::SIndexIntegrity, {self, i});
    // Take releases child i - 1 before taking child i, so one holder serves both.
    child.Take(page.ChildAt(i));
    if (EdgeKey(op.Access, op.SessionID, child, true, edge.data()) && page.CompareKey(edge.data(), i) < 0)
      QuandraRaiseFmt(QuandraErr::BTreeNodeKeyAboveRightChild, QuandraMsg::SIndexIntegrity, {self, i});
    child.Release();
  }
}

bool TQuandraBTreeNodeController::FindEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page,
                                            const uint8_t* key, const uint8_t* payload) {
  return DescendEqualCandidates(op, page, key, payload, &TQuandraBTreePageController::FindEntry);
}

bool TQuandraBTreeNodeController::FirstEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page) {
  if (page.Count() == 0) return false;
  op.Push(page, 0);
  TQuandraBTreePage child(op.Access, op.SessionID);
  child.Take(page.ChildAt(0));
  const bool found = child.Controller().FirstEntry(op, child);
  child.Release();
  if (!found) op.Path.Pop();
  return found;
}

bool TQuandraBTreeNodeController::LastEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page) {
  const int32_t c = page.Count();
  if (c == 0) return false;
  op.Push(page, c - 1);
  TQuandraBTreePage child(op.Access, op.SessionID);
  child.Take(page.ChildAt(c - 1));
  const bool found = child.Controller().LastEntry(op, child);
  child.Release();
  if (!found) op.Path.Pop();
  return found;
}

bool TQuandraBTreeNodeController::Position(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t direction,
                                           uint8_t kind, const uint8_t* key) {
  if (page.Count() == 0) return false;
  int32_t lo = 0, hi = 0;
  NodeCandidates(page, kind, key, lo, hi);
  const bool ascending = direction != 0;
  for (int32_t n = 0; n <= hi - lo; ++n) {
    const int32_t idx = ascending ? lo + n : hi - n;
    op.Push(page, idx);
    TQuandraBTreePage child(op.Access, op.SessionID);
    child.Take(page.ChildAt(idx));
    if (child.Controller().Position(op, child, direction, kind, key)) {
      child.Release();
      return true;
    }
    child.Release();
    op.Path.Pop();
  }
  return false;
}

bool TQuandraBTreeNodeController::FirstKey(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t* key) {
  return EdgeKey(op.Access, op.SessionID, page, true, key);
}

bool TQuandraBTreeNodeController::LastKey(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t* key) {
  return EdgeKey(op.Access, op.SessionID, page, false, key);
}

// ---------------------------------------------------------------------------
// Whole-tree operations

namespace QuandraBTree {

namespace {
// Holds the page manager's lock for a whole tree operation, so the takes and
// releases of its pages only nest in it.
class PagesLock {
 public:
  explicit PagesLock(TQuandraBTreeAccess& access) : access_(access), pages_(*access.Pages), was_(access.PagesLocked) {
    pages_.Lock();
    access_.PagesLocked = true;
  }
  ~PagesLock() {
    access_.PagesLocked = was_;
    pages_.Unlock();
  }
  PagesLock(const PagesLock&) = delete;
  PagesLock& operator=(const PagesLock&) = delete;

 private:
  TQuandraBTreeAccess& access_;
  TQuandraPageManager& pages_;
  // The PagesLocked value from before the lock, restored on exit.
  bool was_;
};

// Runs f on the root under the pages lock with an empty path. The root holder is declared after
// the lock, so if f throws, the root is released before the lock is dropped.
template <class F>
auto FromRoot(TQuandraBTreeOperation& op, int32_t rootPageNo, F&& f) {
  PagesLock lock(op.Access);
  op.Path.Clear();
  TQuandraBTreePage root(op.Access, op.SessionID);
  root.Take(rootPageNo);
  auto result = f(root);
  root.Release();
  return result;
}
}  // namespace

void Insert(TQuandraBTreeOperation& op, int32_t rootPageNo, const uint8_t* key, const uint8_t* payload) {
  // Checked on every insert against the page size, before the lock is taken or any page touched.
  const int32_t max = TQuandraBTreeKeyRef::MaxKeySize(op.Access.Pages->PageSize());
  if (op.Access.KeyRef->KeySize > max)
    QuandraRaiseFmt(QuandraErr::BTreeKeyTooLarge, QuandraMsg::SIndexKeyTooLarge, {op.Access.KeyRef->KeySize, max});
  FromRoot(op, rootPageNo, [&](TQuandraBTreePage& root) {
    root.Controller().InsertEntry(op, root, key, payload);
    return 0;
  });
}

bool Delete(TQuandraBTreeOperation& op, int32_t rootPageNo, const uint8_t* key, const uint8_t* payload) {
  return FromRoot(op, rootPageNo,
                  [&](TQuandraBTreePage& root) { return root.Controller().DeleteEntry(op, root, key, payload); });
}

bool Find(TQuandraBTreeOperation& op, int32_t rootPageNo, const uint8_t* key, const uint8_t* payload) {
  return FromRoot(op, rootPageNo,
                  [&](TQuandraBTreePage& root) { return root.Controller().FindEntry(op, root, key, payload); });
}

bool First(TQuandraBTreeOperation& op, int32_t rootPageNo) {
  return FromRoot(op, rootPageNo, [&](TQuandraBTreePage& root) { return root.Controller().FirstEntry(op, root); });
}

bool Last(TQuandraBTreeOperation& op, int32_t rootPageNo) {
  return FromRoot(op, rootPageNo, [&](TQuandraBTreePage& root) { return root.Controller().LastEntry(op, root); });
}

bool Position(TQuandraBTreeOperation& op, int32_t rootPageNo, uint8_t direction, uint8_t kind, const uint8_t* key) {
  return FromRoot(op, rootPageNo, [&](TQuandraBTreePage& root) {
    return root.Controller().Position(op, root, direction, kind, key);
  });
}

// Descends by key alone. It returns 1 when the leaf already holds the key and 0 when it does not,
// with the leaf's index on the path, or -1 as soon as a node is empty or has a separator equal to
// the key, where the key alone cannot pick the child.
int ProbeInsert(TQuandraBTreeOperation& op, int32_t rootPageNo, const uint8_t* key) {
  return FromRoot(op, rootPageNo, [&](TQuandraBTreePage& root) {
    TQuandraBTreePage child(op.Access, op.SessionID);
    TQuandraBTreePage* page = &root;
    for (;;) {
      int32_t idx = 0;
      if (page->IsLeaf()) {
        const bool found = page->Search(key, 0, kQuandraSearchFirst, idx) == kQuandraSearchFound;
        op.Push(*page, idx);
        return found ? 1 : 0;
      }
      if (page->Count() == 0 || page->Search(key, 1, kQuandraSearchAny, idx) == kQuandraSearchFound) return -1;
      --idx;
      op.Push(*page, idx);
      const int32_t next = page->ChildAt(idx);
      // Take releases the previous child, so one holder serves the whole walk.
      child.Take(next);
      page = &child;
    }
  });
}

// Inserts straight into a leaf level recorded on a path, but only if the page is still a leaf with
// the same count, the index is in 0 .. count and one more entry fits without a split. Otherwise
// nothing changes and false is returned.
bool InsertAtLeaf(TQuandraBTreeOperation& op, const TQuandraKeyPathLevel& leaf, const uint8_t* key,
                  const uint8_t* payload) {
  PagesLock lock(op.Access);
  TQuandraBTreePage page(op.Access, op.SessionID);
  page.Take(leaf.PageNo);
  const bool fits = page.IsLeaf() && page.Count() == leaf.Count && leaf.Index >= 0 && leaf.Index <= leaf.Count &&
                    !page.Overflows(leaf.Count + 1);
  if (fits) page.InsertEntryAt(leaf.Index, key, payload, kLeafPayload);
  page.Release();
  return fits;
}

// Frees every page of the tree, the root included.
void DeleteTree(TQuandraBTreeOperation& op, int32_t rootPageNo) {
  FromRoot(op, rootPageNo, [&](TQuandraBTreePage& root) {
    root.Controller().DeleteSubtree(op, root);
    return 0;
  });
}

// Walks the whole tree and raises on the first bad key order, sibling link or loop.
void CheckIntegrity(TQuandraBTreeOperation& op, int32_t rootPageNo) {
  FromRoot(op, rootPageNo, [&](TQuandraBTreePage& root) {
    root.Controller().CheckIntegrity(op, root);
    return 0;
  });
}

// Makes an empty tree: one new page formatted as an empty root leaf, whose number stays the root
// through later splits and merges.
int32_t CreateRoot(TQuandraBTreeAccess& access, int32_t sessionID) {
  const int32_t max = TQuandraBTreeKeyRef::MaxKeySize(access.Pages->PageSize());
  if (access.KeyRef->KeySize > max)
    QuandraRaiseFmt(QuandraErr::BTreeKeyTooLarge, QuandraMsg::SIndexKeyTooLarge, {access.KeyRef->KeySize, max});
  TQuandraBTreePage root(access, sessionID);
  root.TakeNew();
  root.SetupEmptyRootLeaf();
  const int32_t pageNo = root.GetPageNo();
  root.Release();
  return pageNo;
}

}  // namespace QuandraBTree
