// B-tree pages: the page layout of index nodes and leaves, the key layout built
// from a record, and the page-level algorithms (binary search, insertion with
// splitting, deletion with merging, positioning for a condition, integrity
// check). Page buffers go unchanged into the page manager's stream form.
//
// Page header, little-endian at byte 0: root flag (1), leaf flag (1), left
// sibling (int32), right sibling (int32), new-root mark (1), record-ID flag
// (1), key size (uint16), entry count (uint16), extra header bytes (uint16).
// Entries follow at 18 + extra: a leaf entry is the key and the row's 6-byte
// RecordID, a node entry the key and a child's int32 page number. A node's
// entry 0 key is never compared.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "classlib/LittleEndian.h"
#include "engine/storage/index/QuandraKeyCompare.h"
#include "engine/common/QuandraMessages.h"
#include "engine/storage/index/QuandraPages.h"
#include "engine/common/QuandraRecordID.h"

// Condition kinds of positioning and scans.
enum : uint8_t {
  kQuandraCondNone = 0,
  kQuandraCondEqual = 1,
  kQuandraCondLess = 2,
  kQuandraCondGreater = 3,
  kQuandraCondLessOrEqual = 4,
  kQuandraCondGreaterOrEqual = 5,
};

struct TQuandraKeyPathLevel {
  int32_t PageNo = -1;
  int32_t Index = 0;
  int32_t Count = 0;
};

// A position in an index: per level from the root, the page, the entry index
// in it and its entry count. It points at the leaf entry of its deepest level.
class TQuandraKeyPath {
 public:
  static constexpr int32_t kMaxLevels = 32;

  void Clear() { depth_ = CurrentLevel = 0; }
  // A 33rd level raises the range error.
  void Push(int32_t pageNo, int32_t index, int32_t count);
  void Pop() {
    if (depth_ > 0) --depth_;
  }
  int32_t Depth() const { return depth_; }
  bool IsEmpty() const { return depth_ == 0; }
  TQuandraKeyPathLevel& Level(int32_t i) { return levels_[static_cast<size_t>(i)]; }
  const TQuandraKeyPathLevel& Level(int32_t i) const { return levels_[static_cast<size_t>(i)]; }
  TQuandraKeyPathLevel& Leaf() { return levels_[static_cast<size_t>(depth_ - 1)]; }
  const TQuandraKeyPathLevel& Leaf() const { return levels_[static_cast<size_t>(depth_ - 1)]; }

  int32_t CurrentLevel = 0;

 private:
  std::array<TQuandraKeyPathLevel, kMaxLevels> levels_{};
  int32_t depth_ = 0;
};

struct TQuandraBTreeKeyColumn {
  int32_t KeyOffset = 0;     // of the flag byte
  int32_t RecordOffset = 0;  // of the column's data in a record buffer
  int32_t FieldNo = 0;       // bit in the record's null bitmap
  int32_t Size = 0;          // data size + 1
  uint8_t DataType = 0;      // base data type
  bool Descending = false;
  bool CaseInsensitive = false;
};

// The key layout of one index: per column a NULL flag byte (1 = NULL) and the
// column's bytes as the record buffer holds them.
class TQuandraBTreeKeyRef {
 public:
  // Keys above this size would not leave room for two entries in a leaf.
  static int32_t MaxKeySize(uint16_t pageSize = TQuandraMemoryPageManager::kPageSize);

  void AddColumn(int32_t recordOffset, int32_t fieldNo, int32_t dataSize, uint8_t dataType, bool descending,
                 bool caseInsensitive);
  int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  const TQuandraBTreeKeyColumn& Column(int32_t i) const { return columns_[static_cast<size_t>(i)]; }

  // Builds the key of a record buffer; NULL columns and the bytes after a
  // text's terminator are zero, since keys are stored in files.
  void BuildKey(const uint8_t* record, uint8_t* key) const;
  std::vector<uint8_t> MakeKey(const uint8_t* record) const;
  // Compares over CompareColumnCount leading columns: -1, 0 or +1. NULL sorts
  // first; a descending column reverses its own result.
  int Compare(const uint8_t* a, const uint8_t* b) const;
  // The same comparison over the leading COUNT columns (all when COUNT is out
  // of range) read straight from two record buffers, when those columns are
  // integers under the standard value comparison; false otherwise.
  bool CompareRecords(const uint8_t* a, const uint8_t* b, int32_t count, int& result) const;
  // The column when the comparison is over one 32-bit integer column with the
  // standard value comparison, else null.
  const TQuandraBTreeKeyColumn* SingleIntegerColumn() const {
    if (std::min(CompareColumnCount, ColumnCount()) != 1 || ValueCompare != QuandraCompareKeyValues) return nullptr;
    return columns_.front().DataType == 7 ? &columns_.front() : nullptr;
  }

  int32_t KeySize = 0;
  int32_t PayloadSize = 6;
  int32_t CompareColumnCount = 0;
  TQuandraKeyValueCompare ValueCompare = QuandraCompareKeyValues;

 private:
  std::vector<TQuandraBTreeKeyColumn> columns_;
};

// What tree pages need of their index.
struct TQuandraBTreeAccess {
  TQuandraPageManager* Pages = nullptr;
  TQuandraBTreeKeyRef* KeyRef = nullptr;
  TQuandraPageRefreshHook* RefreshHook = nullptr;
  // Set while a tree operation holds the page manager's lock.
  bool PagesLocked = false;
};

class TQuandraBTreePage;

// The state of one tree operation: the session, the key path it pushes onto,
// and the page held at each level of that path.
struct TQuandraBTreeOperation {
  TQuandraBTreeOperation(TQuandraBTreeAccess& access, int32_t sessionID, TQuandraKeyPath& path)
      : Access(access), SessionID(sessionID), Path(path) {}
  TQuandraBTreeAccess& Access;
  int32_t SessionID;
  TQuandraKeyPath& Path;
  std::array<TQuandraBTreePage*, TQuandraKeyPath::kMaxLevels> Held{};
  // The RecordID of the leaf entry pushed last, read while its page was held.
  RecordID LeafID;
  bool HasLeafID = false;

  // Pushes a level for a page and remembers the page as held there.
  void Push(TQuandraBTreePage& page, int32_t index);
  int32_t Top() const { return Path.Depth() - 1; }
};

// Page search outcomes.
enum : uint8_t { kQuandraSearchFound = 1, kQuandraSearchNotFound = 2, kQuandraSearchEmpty = 5 };
// Among equal keys: the first, the last, or the one the search hit.
enum : uint8_t { kQuandraSearchFirst = 0, kQuandraSearchLast = 1, kQuandraSearchAny = 2 };

class TQuandraBTreePageController;

// The header fields of a page buffer (a page's own or a copy of it).
inline int32_t QuandraBTreeBufferCount(const uint8_t* b) { return static_cast<int32_t>(classlib::GetLE16(b + 14)); }
inline int32_t QuandraBTreeBufferEntriesStart(const uint8_t* b) {
  return 18 + static_cast<int32_t>(classlib::GetLE16(b + 16));
}
inline int32_t QuandraBTreeBufferEntrySize(const uint8_t* b) {
  return static_cast<int32_t>(classlib::GetLE16(b + 12)) + (b[1] != 0 ? 6 : 4) + (b[11] != 0 ? 6 : 0);
}
// Whether a page buffer's header can be trusted for a tree of KEYSIZE-byte
// keys and pages of PAGESIZE bytes (a page read from a stream is trusted no
// further than that).
inline bool QuandraBTreeBufferFits(const uint8_t* b, int32_t keySize, int32_t pageSize) {
  return b && b[0] <= 1 && b[1] <= 1 && static_cast<int32_t>(classlib::GetLE16(b + 12)) == keySize && keySize > 0 &&
         int64_t(QuandraBTreeBufferCount(b)) * QuandraBTreeBufferEntrySize(b) + QuandraBTreeBufferEntriesStart(b) <=
             pageSize;
}
// The child page entry I of an inner page buffer points to.
inline int32_t QuandraBTreeBufferChildAt(const uint8_t* b, int32_t i) {
  const uint8_t* p = b + QuandraBTreeBufferEntriesStart(b) + i * QuandraBTreeBufferEntrySize(b) +
                     static_cast<int32_t>(classlib::GetLE16(b + 12));
  return static_cast<int32_t>(classlib::GetLE32(p));
}
// TQuandraBTreePage::Search over a page buffer.
uint8_t QuandraBTreeSearchBuffer(const uint8_t* buffer, const TQuandraBTreeKeyRef& ref, const uint8_t* key,
                                 int32_t lowest, uint8_t mode, int32_t& index);

// One page of a tree, held for a session while the object lives.
class TQuandraBTreePage : public TQuandraPageController {
 public:
  static constexpr int32_t kHeaderSize = 18;

  TQuandraBTreePage(TQuandraBTreeAccess& access, int32_t sessionID);
  ~TQuandraBTreePage() override;
  TQuandraBTreePage(const TQuandraBTreePage&) = delete;
  TQuandraBTreePage& operator=(const TQuandraBTreePage&) = delete;

  // Takes an existing page and checks its header against the key layout.
  void Take(int32_t pageNo);
  // Adds a new page to the session.
  void TakeNew();
  // Hands the page back to the manager.
  void Release();
  bool Held() const { return Page() != nullptr; }

  bool IsRoot() const { return Buffer()[0] != 0; }
  bool IsLeaf() const { return Buffer()[1] != 0; }
  int32_t LeftLink() const { return static_cast<int32_t>(classlib::GetLE32(Buffer() + 2)); }
  int32_t RightLink() const { return static_cast<int32_t>(classlib::GetLE32(Buffer() + 6)); }
  uint16_t KeySize() const { return classlib::GetLE16(Buffer() + 12); }
  int32_t Count() const { return classlib::GetLE16(Buffer() + 14); }
  uint16_t Extra() const { return classlib::GetLE16(Buffer() + 16); }
  int32_t EntrySize() const { return KeySize() + (IsLeaf() ? 6 : 4) + (Buffer()[11] != 0 ? 6 : 0); }
  int32_t EntriesStart() const { return kHeaderSize + Extra(); }

  void SetRoot(bool root);
  void SetLeaf(bool leaf);
  void SetLeftLink(int32_t pageNo);
  void SetRightLink(int32_t pageNo);
  void SetCount(int32_t count);
  void SetKeySize(uint16_t size);

  const uint8_t* EntryAddress(int32_t i) const { return Buffer() + EntriesStart() + i * EntrySize(); }
  const uint8_t* KeyAddress(int32_t i) const { return EntryAddress(i); }
  const uint8_t* PayloadAddress(int32_t i) const { return EntryAddress(i) + KeySize(); }
  int32_t ChildAt(int32_t i) const;
  RecordID RecordIDAt(int32_t i) const { return RecordID::Load(PayloadAddress(i)); }
  void SetKey(int32_t i, const uint8_t* key);

  void SetupEmptyRootLeaf();
  void Reset();
  // Copies the header and entries a .. a+n-1 of another page; the rest of
  // this page is cleared.
  void CopyEntries(const TQuandraBTreePage& from, int32_t a, int32_t n);
  void AppendEntries(const TQuandraBTreePage& from, int32_t n);
  void PrependEntries(const TQuandraBTreePage& from, int32_t n);
  // Opens a gap at i and writes an entry there (the buffer grows by one entry
  // when the page is full); count + 1.
  void InsertEntryAt(int32_t i, const uint8_t* key, const uint8_t* payload, int32_t payloadSize);
  // Removes entry i and clears the freed bytes.
  void RemoveEntryAt(int32_t i);
  // Clears everything after the last entry.
  void ClearTail();

  // Binary search from index lowest; sets index to the entry found or to the
  // insertion point.
  uint8_t Search(const uint8_t* key, int32_t lowest, uint8_t mode, int32_t& index) const;
  int CompareKey(const uint8_t* key, int32_t i) const;
  // Whether count entries need more than the page.
  bool Overflows(int32_t count) const;
  bool Underflows() const;

  TQuandraBTreePageController& Controller();
  TQuandraBTreeAccess& Access() const { return *access_; }
  int32_t SessionID() const { return sessionID_; }

 private:
  void Validate() const;
  // The buffer for a change, which marks the page dirty.
  uint8_t* W(uint32_t size = 0);

  TQuandraBTreeAccess* access_;
  int32_t sessionID_;
};

// Page-level operations, by the page's leaf flag.
class TQuandraBTreePageController {
 public:
  virtual ~TQuandraBTreePageController() = default;
  virtual void InsertEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page, const uint8_t* key,
                           const uint8_t* payload) = 0;
  virtual bool DeleteEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page, const uint8_t* key,
                           const uint8_t* payload) = 0;
  virtual void DeleteSubtree(TQuandraBTreeOperation& op, TQuandraBTreePage& page) = 0;
  virtual void CheckIntegrity(TQuandraBTreeOperation& op, TQuandraBTreePage& page) = 0;
  virtual bool FindEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page, const uint8_t* key,
                         const uint8_t* payload) = 0;
  virtual bool FirstEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page) = 0;
  virtual bool LastEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page) = 0;
  virtual bool Position(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t direction, uint8_t kind,
                        const uint8_t* key) = 0;
  virtual bool FirstKey(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t* key) = 0;
  virtual bool LastKey(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t* key) = 0;
};

class TQuandraBTreeLeafController : public TQuandraBTreePageController {
 public:
  void InsertEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page, const uint8_t* key,
                   const uint8_t* payload) override;
  bool DeleteEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page, const uint8_t* key,
                   const uint8_t* payload) override;
  void DeleteSubtree(TQuandraBTreeOperation& op, TQuandraBTreePage& page) override;
  void CheckIntegrity(TQuandraBTreeOperation& op, TQuandraBTreePage& page) override;
  bool FindEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page, const uint8_t* key,
                 const uint8_t* payload) override;
  bool FirstEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page) override;
  bool LastEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page) override;
  bool Position(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t direction, uint8_t kind,
                const uint8_t* key) override;
  bool FirstKey(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t* key) override;
  bool LastKey(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t* key) override;
};

class TQuandraBTreeNodeController : public TQuandraBTreePageController {
 public:
  void InsertEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page, const uint8_t* key,
                   const uint8_t* payload) override;
  bool DeleteEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page, const uint8_t* key,
                   const uint8_t* payload) override;
  void DeleteSubtree(TQuandraBTreeOperation& op, TQuandraBTreePage& page) override;
  void CheckIntegrity(TQuandraBTreeOperation& op, TQuandraBTreePage& page) override;
  bool FindEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page, const uint8_t* key,
                 const uint8_t* payload) override;
  bool FirstEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page) override;
  bool LastEntry(TQuandraBTreeOperation& op, TQuandraBTreePage& page) override;
  bool Position(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t direction, uint8_t kind,
                const uint8_t* key) override;
  bool FirstKey(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t* key) override;
  bool LastKey(TQuandraBTreeOperation& op, TQuandraBTreePage& page, uint8_t* key) override;
};

// Whole-tree operations from a root page.
namespace QuandraBTree {
void Insert(TQuandraBTreeOperation& op, int32_t rootPageNo, const uint8_t* key, const uint8_t* payload);
bool Delete(TQuandraBTreeOperation& op, int32_t rootPageNo, const uint8_t* key, const uint8_t* payload);
bool Find(TQuandraBTreeOperation& op, int32_t rootPageNo, const uint8_t* key, const uint8_t* payload);
bool First(TQuandraBTreeOperation& op, int32_t rootPageNo);
bool Last(TQuandraBTreeOperation& op, int32_t rootPageNo);
bool Position(TQuandraBTreeOperation& op, int32_t rootPageNo, uint8_t direction, uint8_t kind, const uint8_t* key);
// Walks down the way an insert of key goes, pushing each level onto op.Path;
// the leaf level's index is where the key would go. 1 when the leaf holds an
// equal key, 0 when not, -1 when the walk cannot tell (a separator equal to
// the key, where equal keys may lie in more than one child; an empty node).
int ProbeInsert(TQuandraBTreeOperation& op, int32_t rootPageNo, const uint8_t* key);
// Inserts into the leaf a ProbeInsert ended at, with nothing changed since:
// false, with nothing done, when the leaf no longer has the count the probe
// saw or has no room for the entry (a split needs the whole path).
bool InsertAtLeaf(TQuandraBTreeOperation& op, const TQuandraKeyPathLevel& leaf, const uint8_t* key,
                  const uint8_t* payload);
void DeleteTree(TQuandraBTreeOperation& op, int32_t rootPageNo);
void CheckIntegrity(TQuandraBTreeOperation& op, int32_t rootPageNo);
// A new page set up as an empty root leaf; returns its number.
int32_t CreateRoot(TQuandraBTreeAccess& access, int32_t sessionID);
}  // namespace QuandraBTree

namespace QuandraMsg {
inline constexpr TQuandraMessage SInternalIndexError{"SInternalIndexError", "Internal index error"};
inline constexpr TQuandraMessage SIndexPageEmpty{"SIndexPageEmpty", "Index error: page is empty"};
inline constexpr TQuandraMessage SIndexIntegrity{"SIndexIntegrity", "Index integrity violated. PageNo=%d EntryNo=%d"};
inline constexpr TQuandraMessage SIndexCircularLinks{"SIndexCircularLinks",
                                                     "Index integrity violated. Circular links. PageNo=%d EntryNo=%d"};
inline constexpr TQuandraMessage SIndexInvalidLeafLink{
    "SIndexInvalidLeafLink", "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d"};
inline constexpr TQuandraMessage SIndexPageDamaged{"SIndexPageDamaged", "Index page is damaged. PageNo = %d"};
inline constexpr TQuandraMessage SIndexKeyTooLarge{"SIndexKeyTooLarge",
                                                   "Index key too large. Key size = %d, maximum = %d"};
}  // namespace QuandraMsg
