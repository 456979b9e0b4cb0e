// Pages and page managers. A page manager owns the fixed-size pages of one
// table's indexes: it numbers them, hands them to sessions, keeps each
// session's modified copies apart from the committed pages until the session
// commits or rolls back, and stores committed content in memory or, past a
// limit, in a temporary file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "classlib/Classes.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraLock.h"
#include "engine/common/QuandraMessages.h"
#include "engine/common/QuandraStreams.h"

class TQuandraPage;
class TQuandraPageManager;

// Asked by GetPage whether a committed page should be read again; the table
// data implements it. Versions are 0 throughout this engine.
class TQuandraPageRefreshHook {
 public:
  virtual ~TQuandraPageRefreshHook() = default;
  virtual bool PageNeedsRefresh(uint32_t version, int32_t pageNo) = 0;
};

// The pages of one list (the committed list or one session's list), oldest
// first, with a lookup by page number; a number is in a list at most once.
// The order is linked through the pages themselves and the lookup is a table
// by page number, so a page moves in and out of lists without allocating.
class TQuandraPageList {
 public:
  // The pages oldest first, for range-for and front().
  class Order {
   public:
    class iterator {
     public:
      explicit iterator(TQuandraPage* page = nullptr) : page_(page) {}
      TQuandraPage* operator*() const { return page_; }
      iterator& operator++();
      iterator operator++(int) {
        iterator before = *this;
        ++*this;
        return before;
      }
      bool operator==(const iterator& other) const { return page_ == other.page_; }

     private:
      TQuandraPage* page_;
    };
    iterator begin() const { return iterator(head_); }
    iterator end() const { return iterator(); }
    TQuandraPage* front() const { return head_; }
    bool empty() const { return head_ == nullptr; }

   private:
    friend class TQuandraPageList;
    TQuandraPage* head_ = nullptr;
    TQuandraPage* tail_ = nullptr;
  };

  // An unindexed list may hold several objects of one number.
  explicit TQuandraPageList(bool indexed = true) : indexed_(indexed) {}
  TQuandraPageList(const TQuandraPageList&) = delete;
  TQuandraPageList& operator=(const TQuandraPageList&) = delete;

  int32_t Count() const { return count_; }
  // Inline: every page taken or read in place looks its number up here.
  TQuandraPage* Find(int32_t pageNo) const {
    if (pageNo >= 0 && pageNo < kTableLimit)
      return static_cast<size_t>(pageNo) < byNumber_.size() ? byNumber_[static_cast<size_t>(pageNo)] : nullptr;
    return FindFar(pageNo);
  }
  bool Contains(const TQuandraPage* page) const;
  void Append(TQuandraPage* page);
  void Remove(TQuandraPage* page);
  // Moves a page of this list to its end.
  void MoveToEnd(TQuandraPage* page);
  Order& Items() { return order_; }

 private:
  // Numbers past this go to the map, so a wild number cannot size the table.
  static constexpr int32_t kTableLimit = 1 << 20;

  TQuandraPage* FindFar(int32_t pageNo) const;
  void Link(TQuandraPage* page);
  void Unlink(TQuandraPage* page);

  Order order_;
  int32_t count_ = 0;
  bool indexed_;
  std::vector<TQuandraPage*> byNumber_;
  std::unordered_map<int32_t, TQuandraPage*> farNumbers_;
};
// One page as a session sees it.
class TQuandraPage {
 public:
  static constexpr int32_t kHeaderSize = 32;

  explicit TQuandraPage(TQuandraPageManager& manager);
  ~TQuandraPage();
  TQuandraPage(const TQuandraPage&) = delete;
  TQuandraPage& operator=(const TQuandraPage&) = delete;

  // A cleared buffer of page size with the page header, owned by the page.
  void AllocateBuffer();
  // Gives the page a private buffer of at least newSize bytes holding its
  // content; a borrowed buffer is copied, an owned one grown.
  void MakeWritable(uint32_t newSize);
  void FreeBuffer();

  TQuandraPageManager& Manager() const { return *manager_; }
  int32_t PageNo = -1;
  uint8_t* Buffer = nullptr;
  // Size of Buffer: at least PageSize, more while a page holds an entry over.
  uint32_t BufferSize = 0;
  bool OwnsBuffer = false;
  bool Dirty = false;
  int32_t UseCount = 0;
  TQuandraPageList* List = nullptr;
  int32_t SessionID = 0;
  uint32_t Version = 0;
  uint16_t HeaderReserve = 0;
  uint16_t PageSize = 0;

 private:
  friend class TQuandraPageList;
  friend class TQuandraPageManager;
  TQuandraPageManager* manager_;
  TQuandraPage* prev_ = nullptr;
  TQuandraPage* next_ = nullptr;
  // Freed by the manager and kept for reuse.
  bool pooled_ = false;
};

inline TQuandraPageList::Order::iterator& TQuandraPageList::Order::iterator::operator++() {
  page_ = page_->next_;
  return *this;
}

// A thin handle over one page for the code that reads and changes it.
class TQuandraPageController {
 public:
  explicit TQuandraPageController(TQuandraPage* page = nullptr) : page_(page) {}
  virtual ~TQuandraPageController() = default;

  TQuandraPage* Page() const { return page_; }
  void SetPage(TQuandraPage* page) { page_ = page; }
  int32_t GetPageNo() const { return page_->PageNo; }
  void SetPageNo(int32_t pageNo) { page_->PageNo = pageNo; }
  uint16_t PageSize() const { return page_->PageSize; }
  const uint8_t* Buffer() const { return page_->Buffer; }
  // The buffer for a change: the page gets its private copy first, so the
  // committed content stays as it is until the session commits.
  uint8_t* WritableBuffer(uint32_t size = 0);
  void SetDirty() { page_->Dirty = true; }
  void MakeWritable(uint32_t newSize) { page_->MakeWritable(newSize); }

 private:
  TQuandraPage* page_;
};

// Addresses of page objects, open addressed: every release looks one up.
class TQuandraPageSet {
 public:
  bool Contains(const TQuandraPage* page) const;
  void Insert(TQuandraPage* page);
  void Erase(const TQuandraPage* page);
  template <class F>
  void ForEach(F&& f) const {
    for (TQuandraPage* p : slots_)
      if (p && p != Tombstone()) f(p);
  }

 private:
  static TQuandraPage* Tombstone() { return reinterpret_cast<TQuandraPage*>(uintptr_t(1)); }
  size_t Home(const TQuandraPage* page) const {
    return static_cast<size_t>((uint64_t(reinterpret_cast<uintptr_t>(page)) * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  void Rebuild(size_t minimumCount);

  std::vector<TQuandraPage*> slots_;
  int bits_ = 0;
  size_t count_ = 0;
  // Filled slots, tombstones included.
  size_t used_ = 0;
};

class TQuandraPageManager {
 public:
  static constexpr int32_t kListCapacity = 30;

  TQuandraPageManager(uint16_t pageSize, uint16_t headerReserve);
  virtual ~TQuandraPageManager();
  TQuandraPageManager(const TQuandraPageManager&) = delete;
  TQuandraPageManager& operator=(const TQuandraPageManager&) = delete;

  // What a page store implements: counting, versions, storing its own
  // state, and allocating, freeing, reading and writing pages.
  virtual int32_t GetPageCount() { return allocatedCount_; }
  virtual uint32_t GetNewVersion() { return 0; }
  virtual uint32_t GetCurrentVersion() { return 0; }
  virtual void LoadFromStream(classlib::TStream&) {}
  virtual void SaveToStream(classlib::TStream&) {}
  virtual void AllocatePage(TQuandraPage& page) = 0;
  virtual void FreePageNumber(int32_t pageNo) = 0;
  virtual void ReadPage(TQuandraPage& page) = 0;
  virtual void WritePage(TQuandraPage& page) = 0;
  // Instead of a write: the page's private buffer becomes the stored content
  // of its number and the page reads it from there. Returns the stored buffer
  // it replaced, for the caller to free; null where the store must copy.
  virtual uint8_t* HandOverPage(TQuandraPage& /*page*/) { return nullptr; }
  virtual void Flush() {}

  TQuandraPage* AddPage(int32_t sessionID);
  void DeletePage(int32_t sessionID, int32_t pageNo);
  TQuandraPage* GetPage(int32_t sessionID, int32_t pageNo, TQuandraPageRefreshHook* hook = nullptr);
  void ReleasePage(TQuandraPage* page);
  // The same for a caller that holds Lock() already.
  TQuandraPage* GetPageLocked(int32_t sessionID, int32_t pageNo, TQuandraPageRefreshHook* hook = nullptr);
  void ReleasePageLocked(TQuandraPage* page);
  // The bytes GetPageLocked would show the session, found without taking a
  // page object, for a caller holding Lock() that reads them before it
  // unlocks (a read-only descent). Null where taking the page would do more
  // than find it: read it from a file, refresh it, raise; take it then.
  const uint8_t* PeekPageLocked(int32_t sessionID, int32_t pageNo);
  // A committed page's stored content, read in place under Lock(); null when
  // it is not allocated or must be read in.
  virtual const uint8_t* StoredPageContent(int32_t /*pageNo*/) { return nullptr; }
  void CommitSessionPages(int32_t sessionID);
  void RollbackSessionPages(int32_t sessionID);
  // The checks of destruction: raises while a session holds uncommitted
  // pages. The destructor itself frees without checking.
  virtual void Destroy();

  uint16_t PageSize() const { return pageSize_; }
  uint16_t HeaderReserve() const { return headerReserve_; }
  virtual const char* ClassName() const = 0;

  // For tests and diagnostics.
  int32_t CommittedPageObjects();
  int32_t SessionPageObjects(int32_t sessionID);

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  // Moves whenever any page content a session may see can have changed (a
  // write, a commit, a rollback, a page added or freed, a load). A reader may
  // keep what it read from a page while the pair (Serial, ChangeCount) stays.
  uint64_t Serial() const { return serial_; }
  uint64_t ChangeCount() const { return changes_.load(std::memory_order_acquire); }
  void NoteChange() { changes_.fetch_add(1, std::memory_order_acq_rel); }

  // A page-size memory block for a page's private copy: one a commit replaced,
  // or a new one.
  uint8_t* TakePageBuffer();

 protected:
  struct SessionRecord {
    TQuandraPageList Pages;
    TQuandraIntegerArray Created{0, 100, 10};
    TQuandraIntegerArray Deleted{0, 100, 10};
  };
  SessionRecord& Session(int32_t sessionID);
  SessionRecord* FindSession(int32_t sessionID);
  // Raises unless no page object is in use and no session has pages; then
  // drops the committed page objects (a load replaces what they show).
  void DropCachedPages();
  void FreePageObject(TQuandraPage* page);

  int32_t allocatedCount_ = 0;
  uint16_t pageSize_;
  uint16_t headerReserve_;
  TQuandraRecursiveLock lock_;

 private:
  TQuandraPage* NewPageObject();
  void TrimCommitted();
  // Stores a committed page: its buffer is handed over where no other page
  // object can still read the stored buffer it replaces, else copied.
  void StorePage(TQuandraPage& page);
  // Frees the spare buffers past `keep`.
  void TrimSpareBuffers(size_t keep);
  // Whether a pointer is a page object of this manager in use.
  bool IsLivePage(TQuandraPage* page) const { return page && live_.Contains(page) && !page->pooled_; }

  TQuandraPageList committed_;
  // Committed objects that a newer commit replaced while another session
  // still held them; freed when released.
  TQuandraPageList detached_{false};
  std::unordered_map<int32_t, std::unique_ptr<SessionRecord>> sessions_;
  // Every page object of this manager, pooled ones included; a release of
  // anything else, or of a pooled one, is refused.
  TQuandraPageSet live_;
  // Freed page objects kept for reuse, oldest first: cached pages come and go
  // on every look-up that leaves the committed list's window. A ring made at
  // the first free, since most managers (a loaded table's) never free one.
  // Room for the page objects a long transaction's commit drops from the
  // committed list, which the next transaction takes again.
  static constexpr size_t kPoolDelay = 2 * kListCapacity;
  static constexpr size_t kPoolLimit = kPoolDelay + 1024;
  void PoolAppend(TQuandraPage* page);
  TQuandraPage* PoolTakeOldest();
  std::unique_ptr<TQuandraPage*[]> pool_;
  size_t poolOldest_ = 0;
  size_t poolCount_ = 0;
  // Stored buffers a commit replaced, kept for the next private copies: a long
  // transaction otherwise frees and allocates a page's worth for every page it
  // touches, and the allocator's bins grow cold with them. A commit keeps at
  // most as many as it stored, so a small one gives back a big one's spares.
  static constexpr size_t kSpareLimit = 1024;
  std::vector<uint8_t*> spareBuffers_;
  // The session a lookup found last (session records are never removed).
  int32_t lastSessionID_ = 0;
  SessionRecord* lastSession_ = nullptr;
  // Unique per manager object, so a new manager at a freed address is told apart.
  const uint64_t serial_;
  std::atomic<uint64_t> changes_{0};
};

// Pages kept in engine memory blocks, one per page number.
class TQuandraMemoryPageManager : public TQuandraPageManager {
 public:
  static constexpr uint16_t kPageSize = 4096;
  static constexpr int32_t kGrowStep = 50;

  TQuandraMemoryPageManager();
  ~TQuandraMemoryPageManager() override;

  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) override;
  void AllocatePage(TQuandraPage& page) override;
  void FreePageNumber(int32_t pageNo) override;
  void ReadPage(TQuandraPage& page) override;
  void WritePage(TQuandraPage& page) override;
  uint8_t* HandOverPage(TQuandraPage& page) override;
  void Destroy() override;
  const uint8_t* StoredPageContent(int32_t pageNo) override;
  const char* ClassName() const override { return "TQuandraMemoryPageManager"; }

  int32_t Capacity() const { return capacity_; }
  int32_t BufferCount() const { return static_cast<int32_t>(buffers_.size()); }
  bool IsAllocated(int32_t pageNo) const;
  // The committed content of a page number.
  const uint8_t* StoredBuffer(int32_t pageNo) const;

 private:
  void FreeBuffers();

  std::vector<uint8_t*> buffers_;
  TQuandraBitsArray bitmap_;
  int32_t capacity_ = 0;
  int32_t growStep_ = kGrowStep;
  int32_t highest_ = -1;
};

// Page numbers below a limit live in an inner memory page manager, the rest in
// a temporary file at number × page size. File page numbers are never reused.
class TQuandraTemporaryPageManager : public TQuandraPageManager {
 public:
  static constexpr uint16_t kPageSize = 4096;

  // A negative limit is computed from the free memory: a tenth of it in pages.
  explicit TQuandraTemporaryPageManager(int32_t memoryPageLimit = -1);
  ~TQuandraTemporaryPageManager() override;

  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) override;
  void AllocatePage(TQuandraPage& page) override;
  void FreePageNumber(int32_t pageNo) override;
  void ReadPage(TQuandraPage& page) override;
  void WritePage(TQuandraPage& page) override;
  uint8_t* HandOverPage(TQuandraPage& page) override;
  void Destroy() override;
  const uint8_t* StoredPageContent(int32_t pageNo) override;
  const char* ClassName() const override { return "TQuandraTemporaryPageManager"; }

  int32_t MemoryPageLimit() const { return memoryLimit_; }
  int32_t Capacity() const { return capacity_; }
  bool HasFile() const { return file_ != nullptr; }
  std::string FileName() const { return file_ ? file_->FileName() : std::string(); }
  int64_t FileSize() const { return file_ ? file_->GetSize() : 0; }

 private:
  void EnsureFile();
  bool InMemory(int32_t pageNo) const { return pageNo < memoryLimit_; }

  std::unique_ptr<TQuandraMemoryPageManager> inner_;
  std::unique_ptr<TQuandraFileStream> file_;
  TQuandraBitsArray bitmap_;
  int32_t memoryLimit_ = 0;
  int32_t capacity_ = 0;
};

// Writes the 32-byte page header of a fresh page buffer.
void InitPageHeader(uint8_t* buffer);

namespace QuandraMsg {
inline constexpr TQuandraMessage SPageBufferNil{"SPageBufferNil", "Invalid page buffer. Buffer is Nil"};
inline constexpr TQuandraMessage SInvalidPageModification{"SInvalidPageModification", "Invalid page modification"};
inline constexpr TQuandraMessage SPageUsedByOtherSession{"SPageUsedByOtherSession", "Page is used by other session"};
inline constexpr TQuandraMessage SInvalidPageNumber{"SInvalidPageNumber", "Invalid page number"};
inline constexpr TQuandraMessage SPageReleasedTooEarly{"SPageReleasedTooEarly", "Used page was released too early"};
inline constexpr TQuandraMessage SInvalidUseCount{"SInvalidUseCount", "Error - invalid use count = %d, pageNo = %d"};
inline constexpr TQuandraMessage SPageNotDirty{"SPageNotDirty", "Page is not dirty, pageNo = %d"};
inline constexpr TQuandraMessage SCannotRemoveUsedPage{"SCannotRemoveUsedPage",
                                                       "Cannot remove used page, pageNo = %d, UseCount = %d"};
inline constexpr TQuandraMessage SCannotFreeNotCommitedPages{
    "SCannotFreeNotCommitedPages", "Cannot free not commited pages, page manager classname = %s"};
inline constexpr TQuandraMessage SNotReleasedPageAllocated{"SNotReleasedPageAllocated",
                                                           "Not released page is allocated"};
inline constexpr TQuandraMessage SIndexPagesNotReleased{"SIndexPagesNotReleased", "Index pages are not released"};
inline constexpr TQuandraMessage SPagesInUseOnLoad{"SPagesInUseOnLoad",
                                                   "Cannot load pages while pages are in use, page manager classname = %s"};
inline constexpr TQuandraMessage SInvalidPageStream{"SInvalidPageStream", "Invalid page data in stream: %s = %d"};
}  // namespace QuandraMsg
