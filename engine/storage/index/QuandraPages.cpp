/*
 * Caches, isolates and stores index pages. TQuandraPageManager keeps page objects in three lists:
 * each session's private changed pages, committed_ as the shared cache, and detached_ for
 * committed objects still held after being replaced or deleted. GetPage looks in the session list,
 * then in committed_, then reads from storage. ReleasePage moves a dirty page into its session's
 * list, and CommitSessionPages stores those pages and makes them the committed copies, while a
 * rollback discards them. The memory manager stores one buffer per page number; the temporary
 * manager keeps low numbers in an inner memory manager and the rest in a temporary file. Page
 * objects are recycled through a ring pool, and live_ records every object not yet deleted.
 */
#include "engine/storage/index/QuandraPages.h"

#include <algorithm>
#include <cstring>

#include "classlib/LittleEndian.h"
#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

namespace {

using classlib::GetLE;
using classlib::PutLE;

// Raises the stream-format error with the field's name and the value read.
[[noreturn]] void BadField(int32_t code, const char* field, int64_t value) {
  QuandraRaiseFmt(code, QuandraMsg::SInvalidPageStream, {field, value});
}

// Bytes left between the stream's position and its end, used to refuse a length field before
// reading that many bytes.
int64_t Remaining(classlib::TStream& stream) { return stream.Size() - stream.Position(); }

}  // namespace

// Lays out a new page header: the four-byte marker, then little-endian fields at fixed offsets up
// to byte 32, three of them set to all ones and the rest to zero.
void InitPageHeader(uint8_t* b) {
  std::memcpy(b, "ACSP", 4);
  PutLE(b + 4, 0, 4);
  PutLE(b + 8, 0, 2);
  PutLE(b + 10, uint32_t(-1), 4);
  PutLE(b + 14, 0, 4);
  PutLE(b + 18, 0, 4);
  PutLE(b + 22, uint32_t(-1), 4);
  PutLE(b + 26, uint32_t(-1), 4);
  PutLE(b + 30, 0, 2);
}

// ---------------------------------------------------------------------------
// TQuandraPageList

TQuandraPage* TQuandraPageList::FindFar(int32_t pageNo) const {
  // Only numbers outside the vector's range live in this map; numbers below kTableLimit are found
  // in byNumber_.
  auto it = farNumbers_.find(pageNo);
  return it == farNumbers_.end() ? nullptr : it->second;
}

// Membership is read from the page's back pointer, so it costs no search.
bool TQuandraPageList::Contains(const TQuandraPage* page) const { return page->List == this; }

void TQuandraPageList::Link(TQuandraPage* page) {
  // Appends at the tail of the intrusive doubly linked list without touching count_ or the number
  // index; Append and MoveToEnd share it.
  page->prev_ = order_.tail_;
  page->next_ = nullptr;
  if (order_.tail_)
    order_.tail_->next_ = page;
  else
    order_.head_ = page;
  order_.tail_ = page;
}

void TQuandraPageList::Unlink(TQuandraPage* page) {
  (page->prev_ ? page->prev_->next_ : order_.head_) = page->next_;
  (page->next_ ? page->next_->prev_ : order_.tail_) = page->prev_;
  page->prev_ = page->next_ = nullptr;
}

void TQuandraPageList::Append(TQuandraPage* page) {
  Link(page);
  ++count_;
  page->List = this;
  // An unindexed list keeps only its order and count.
  if (!indexed_) return;
  const int32_t pageNo = page->PageNo;
  if (pageNo >= 0 && pageNo < kTableLimit) {
    const size_t at = static_cast<size_t>(pageNo);
    // The vector grows to at least twice its size. For example, page 5 in a vector of 4 resizes it
    // to max(6, 8) = 8 slots. A second page with the same number overwrites the slot.
    if (at >= byNumber_.size()) byNumber_.resize(std::max(at + 1, byNumber_.size() * 2), nullptr);
    byNumber_[at] = page;
  } else {
    farNumbers_[pageNo] = page;
  }
}

void TQuandraPageList::Remove(TQuandraPage* page) {
  Unlink(page);
  --count_;
  page->List = nullptr;
  if (!indexed_) return;
  const int32_t pageNo = page->PageNo;
  if (pageNo >= 0 && pageNo < kTableLimit) {
    const size_t at = static_cast<size_t>(pageNo);
    // The slot is cleared only if it still points at this object, so removing an older object of
    // the same number leaves the newer one findable.
    if (at < byNumber_.size() && byNumber_[at] == page) byNumber_[at] = nullptr;
    return;
  }
  auto it = farNumbers_.find(pageNo);
  if (it != farNumbers_.end() && it->second == page) farNumbers_.erase(it);
}

void TQuandraPageList::MoveToEnd(TQuandraPage* page) {
  // The tail is the most recently used end; TrimCommitted frees from the head.
  if (order_.tail_ == page) return;
  Unlink(page);
  Link(page);
}

// ---------------------------------------------------------------------------
// TQuandraPage

TQuandraPage::TQuandraPage(TQuandraPageManager& manager)
    : HeaderReserve(manager.HeaderReserve()), PageSize(manager.PageSize()), manager_(&manager) {}

TQuandraPage::~TQuandraPage() {
  try {
    FreeBuffer();
  } catch (...) {
  }
}

void TQuandraPage::AllocateBuffer() {
  // Any previous buffer is released first, and the new one is zeroed, owned by the page and given
  // a fresh header.
  FreeBuffer();
  Buffer = static_cast<uint8_t*>(MemoryManager().GetZeroedMem(PageSize));
  BufferSize = PageSize;
  OwnsBuffer = true;
  InitPageHeader(Buffer);
}

void TQuandraPage::MakeWritable(uint32_t newSize) {
  // Copy on write. A page with no buffer, or a size below the page size, is refused.
  if (!Buffer) QuandraRaise(QuandraErr::PagesMakeWritableNoBuffer, QuandraMsg::SPageBufferNil);
  if (newSize < PageSize) QuandraRaise(QuandraErr::PagesMakeWritableTooSmall, QuandraMsg::SInvalidPageModification);
  // An owned buffer is resized in place, with any growth zeroed; an equal size returns at once.
  if (OwnsBuffer) {
    if (newSize == BufferSize) return;
    void* p = Buffer;
    MemoryManager().ReallocMemZeroed(p, newSize);
    Buffer = static_cast<uint8_t*>(p);
    BufferSize = newSize;
    return;
  }
  // A borrowed buffer, such as storage's own, is copied into one the page owns. An exact page-size
  // copy comes from the manager's spare buffers, and bytes beyond the page size are zeroed.
  auto* copy =
      newSize == PageSize ? manager_->TakePageBuffer() : static_cast<uint8_t*>(MemoryManager().GetMem(newSize));
  std::memcpy(copy, Buffer, PageSize);
  std::memset(copy + PageSize, 0, newSize - PageSize);
  Buffer = copy;
  BufferSize = newSize;
  OwnsBuffer = true;
}

void TQuandraPage::FreeBuffer() {
  // Only an owned buffer is freed; a borrowed pointer is just dropped, leaving storage's buffer
  // intact.
  if (OwnsBuffer && Buffer) {
    void* p = Buffer;
    MemoryManager().FreeAndNillMem(p);
  }
  Buffer = nullptr;
  BufferSize = 0;
  OwnsBuffer = false;
}

// ---------------------------------------------------------------------------
// TQuandraPageController

uint8_t* TQuandraPageController::WritableBuffer(uint32_t size) {
  // The buffer is made owned and at least max(size, PageSize) bytes long. It never shrinks,
  // because a larger current size is kept.
  const uint32_t needed = std::max<uint32_t>(size, page_->PageSize);
  if (!page_->OwnsBuffer || page_->BufferSize < needed) page_->MakeWritable(std::max(needed, page_->BufferSize));
  // The caller changes the content through the pointer.
  page_->Manager().NoteChange();
  return page_->Buffer;
}

// ---------------------------------------------------------------------------
// TQuandraPageSet

bool TQuandraPageSet::Contains(const TQuandraPage* page) const {
  // Open addressing with linear probing over a power-of-two slot array. A null slot ends a probe,
  // while the tombstone marks an erased slot so probes continue past it.
  if (slots_.empty() || !page || page == Tombstone()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(page);; i = (i + 1) & mask) {
    const TQuandraPage* p = slots_[i];
    if (p == page) return true;
    if (!p) return false;
  }
}

void TQuandraPageSet::Insert(TQuandraPage* page) {
  if (!page || page == Tombstone() || Contains(page)) return;
  // At most half the slots filled, so a probe always ends at an empty one.
  if ((used_ + 1) * 2 > slots_.size()) Rebuild(count_ + 1);
  const size_t mask = slots_.size() - 1;
  size_t i = Home(page);
  while (slots_[i] && slots_[i] != Tombstone()) i = (i + 1) & mask;
  if (!slots_[i]) ++used_;
  slots_[i] = page;
  ++count_;
}

void TQuandraPageSet::Erase(const TQuandraPage* page) {
  if (slots_.empty() || !page || page == Tombstone()) return;
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(page); slots_[i]; i = (i + 1) & mask) {
    if (slots_[i] == page) {
      // The slot becomes a tombstone rather than empty, so pages further along the same probe stay
      // reachable; used_ stays the same.
      slots_[i] = Tombstone();
      --count_;
      return;
    }
  }
}

void TQuandraPageSet::Rebuild(size_t minimumCount) {
  std::vector<TQuandraPage*> old;
  old.swap(slots_);
  int bits = 4;
  while ((size_t(1) << bits) < minimumCount * 4) ++bits;
  bits_ = bits;
  slots_.assign(size_t(1) << bits, nullptr);
  count_ = used_ = 0;
  for (TQuandraPage* p : old)
    if (p && p != Tombstone()) Insert(p);
}

// ---------------------------------------------------------------------------
// TQuandraPageManager

namespace {
uint64_t NextManagerSerial() {
  // Atomic, so managers made on different threads still get distinct serials, starting at 1.
  static std::atomic<uint64_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

TQuandraPageManager::TQuandraPageManager(uint16_t pageSize, uint16_t headerReserve)
    : pageSize_(pageSize), headerReserve_(headerReserve), serial_(NextManagerSerial()) {}

TQuandraPageManager::~TQuandraPageManager() {
  // Deletes every page object the manager still knows of, listed or pooled, before freeing the
  // spare buffers.
  live_.ForEach([](TQuandraPage* page) { delete page; });
  try {
    TrimSpareBuffers(0);
  } catch (...) {
  }
}

uint8_t* TQuandraPageManager::TakePageBuffer() {
  std::lock_guard guard(lock_);
  // A spare buffer is reused when there is one; a new one is not zeroed, since callers overwrite
  // the whole page.
  if (spareBuffers_.empty()) return static_cast<uint8_t*>(MemoryManager().GetMem(pageSize_));
  uint8_t* buffer = spareBuffers_.back();
  spareBuffers_.pop_back();
  return buffer;
}

void TQuandraPageManager::TrimSpareBuffers(size_t keep) {
  // Takes no lock itself; it is called from the commit, which holds the lock, and from the
  // destructor.
  while (spareBuffers_.size() > keep) {
    void* p = spareBuffers_.back();
    spareBuffers_.pop_back();
    MemoryManager().FreeAndNillMem(p);
  }
}

TQuandraPageManager::SessionRecord& TQuandraPageManager::Session(int32_t sessionID) {
  // The last record looked up is cached. Its pointer stays valid because the map owns each record
  // through a unique_ptr.
  if (lastSession_ && lastSessionID_ == sessionID) return *lastSession_;
  auto& slot = sessions_[sessionID];
  // Created on first use, unlike FindSession, which only looks.
  if (!slot) slot = std::make_unique<SessionRecord>();
  lastSessionID_ = sessionID;
  lastSession_ = slot.get();
  return *slot;
}

TQuandraPageManager::SessionRecord* TQuandraPageManager::FindSession(int32_t sessionID) {
  if (lastSession_ && lastSessionID_ == sessionID) return lastSession_;
  auto it = sessions_.find(sessionID);
  if (it == sessions_.end()) return nullptr;
  lastSessionID_ = sessionID;
  lastSession_ = it->second.get();
  return lastSession_;
}

void TQuandraPageManager::PoolAppend(TQuandraPage* page) {
  if (!pool_) pool_ = std::make_unique<TQuandraPage*[]>(kPoolLimit);
  // A ring of kPoolLimit slots starting at poolOldest_; FreePageObject makes room before appending
  // when the ring is full.
  pool_[(poolOldest_ + poolCount_) % kPoolLimit] = page;
  ++poolCount_;
}

TQuandraPage* TQuandraPageManager::PoolTakeOldest() {
  // Assumes the ring is not empty; both callers check poolCount_ first.
  TQuandraPage* page = pool_[poolOldest_];
  poolOldest_ = (poolOldest_ + 1) % kPoolLimit;
  --poolCount_;
  return page;
}

TQuandraPage* TQuandraPageManager::NewPageObject() {
  // The objects freed last wait a while, so a late release of one of them
  // still finds it pooled and is refused.
  if (poolCount_ > kPoolDelay) {
    TQuandraPage* page = PoolTakeOldest();
    page->pooled_ = false;
    return page;
  }
  // A fresh object is recorded in live_, which IsLivePage consults to refuse releases of deleted
  // objects.
  auto page = std::make_unique<TQuandraPage>(*this);
  live_.Insert(page.get());
  return page.release();
}

void TQuandraPageManager::FreePageObject(TQuandraPage* page) {
  // Leaving its list first also clears the object's slot in that list's number index.
  if (page->List) page->List->Remove(page);
  // With the ring full, the oldest pooled object is deleted for real and erased from live_, so a
  // late release of it is refused instead of read.
  if (poolCount_ >= kPoolLimit) {
    TQuandraPage* oldest = PoolTakeOldest();
    live_.Erase(oldest);
    delete oldest;
  }
  // Back to the state of a new object.
  try {
    page->FreeBuffer();
  } catch (...) {
    // Even when freeing fails, the object is left without a buffer.
    page->Buffer = nullptr;
    page->BufferSize = 0;
    page->OwnsBuffer = false;
  }
  // Reset to the state of a new object and marked pooled, so NewPageObject can hand it out again.
  page->PageNo = -1;
  page->Dirty = false;
  page->UseCount = 0;
  page->SessionID = 0;
  page->Version = 0;
  page->pooled_ = true;
  PoolAppend(page);
}

TQuandraPage* TQuandraPageManager::AddPage(int32_t sessionID) {
  std::lock_guard guard(lock_);
  NoteChange();
  SessionRecord& session = Session(sessionID);
  TQuandraPage* page = NewPageObject();
  try {
    AllocatePage(*page);
    // The number is recorded in Created so that a rollback frees it again.
    session.Created.Append(page->PageNo);
  } catch (...) {
    // A number is given back only when the allocation assigned one and a buffer; pooled and new
    // objects carry -1 until then.
    if (page->PageNo >= 0 && page->Buffer) {
      try {
        FreePageNumber(page->PageNo);
      } catch (...) {
      }
    }
    FreePageObject(page);
    throw;
  }
  // A new page starts dirty, held once by the creating session, and in that session's private
  // list.
  page->Dirty = true;
  page->UseCount = 1;
  page->SessionID = sessionID;
  page->Version = GetCurrentVersion();
  session.Pages.Append(page);
  return page;
}

void TQuandraPageManager::DeletePage(int32_t sessionID, int32_t pageNo) {
  std::lock_guard guard(lock_);
  NoteChange();
  SessionRecord& session = Session(sessionID);
  // Only recorded, and duplicates are ignored: the number is freed at commit and forgotten at
  // rollback.
  if (!session.Deleted.Contains(pageNo)) session.Deleted.Append(pageNo);
}

TQuandraPage* TQuandraPageManager::GetPage(int32_t sessionID, int32_t pageNo, TQuandraPageRefreshHook* hook) {
  std::lock_guard guard(lock_);
  return GetPageLocked(sessionID, pageNo, hook);
}

TQuandraPage* TQuandraPageManager::GetPageLocked(int32_t sessionID, int32_t pageNo, TQuandraPageRefreshHook* hook) {
  SessionRecord* session = FindSession(sessionID);
  // Lookup order is the session's own changed copy, then the shared committed copy, then storage.
  TQuandraPage* page = session ? session->Pages.Find(pageNo) : nullptr;
  if (!page) {
    page = committed_.Find(pageNo);
    if (!page) {
      page = NewPageObject();
      page->PageNo = pageNo;
      page->SessionID = sessionID;
      try {
        // A page that cannot be read is recycled before the error passes on, so no object is left
        // half-made in a list.
        ReadPage(*page);
      } catch (...) {
        FreePageObject(page);
        throw;
      }
      page->Version = GetCurrentVersion();
      committed_.Append(page);
    } else {
      const bool refresh = !hook || hook->PageNeedsRefresh(page->Version, page->PageNo);
      // A cached copy is re-read only when the hook allows it (or there is no hook), its version
      // is older than the current one, and nobody holds it.
      if (refresh && page->Version != GetCurrentVersion() && page->UseCount == 0) {
        NoteChange();
        ReadPage(*page);
        page->Version = GetCurrentVersion();
      }
    }
  }
  // A page held by another session is refused; an unheld page passes to whichever session asks.
  if (page->UseCount >= 1 && page->SessionID != sessionID)
    QuandraRaise(QuandraErr::PagesGetPageOtherSession, QuandraMsg::SPageUsedByOtherSession);
  page->SessionID = sessionID;
  ++page->UseCount;
  return page;
}

// A read-only look that takes no use count. Null tells the caller to use GetPage instead: a stale
// committed copy, one held by another session, or a missing or short buffer.
const uint8_t* TQuandraPageManager::PeekPageLocked(int32_t sessionID, int32_t pageNo) {
  SessionRecord* session = FindSession(sessionID);
  TQuandraPage* page = session ? session->Pages.Find(pageNo) : nullptr;
  if (!page) {
    page = committed_.Find(pageNo);
    // A number not cached anywhere is served straight from storage, which may also answer null.
    if (!page) return StoredPageContent(pageNo);
    if (page->Version != GetCurrentVersion()) return nullptr;
  }
  if (page->UseCount >= 1 && page->SessionID != sessionID) return nullptr;
  if (!page->Buffer || page->BufferSize < page->PageSize) return nullptr;
  return page->Buffer;
}

void TQuandraPageManager::ReleasePage(TQuandraPage* page) {
  std::lock_guard guard(lock_);
  ReleasePageLocked(page);
}

void TQuandraPageManager::ReleasePageLocked(TQuandraPage* page) {
  // A page object that no longer exists is not read at all.
  if (!IsLivePage(page)) QuandraRaise(QuandraErr::PagesReleaseNotHeld, QuandraMsg::SPageReleasedTooEarly);
  if (page->PageNo == -1) QuandraRaise(QuandraErr::PagesReleaseNoPageNumber, QuandraMsg::SInvalidPageNumber);
  if (!page->List || !page->List->Contains(page))
    QuandraRaise(QuandraErr::PagesReleaseNotHeld, QuandraMsg::SPageReleasedTooEarly);
  if (page->UseCount - 1 < 0)
    QuandraRaiseFmt(QuandraErr::PagesReleaseUseCountNegative, QuandraMsg::SInvalidUseCount,
                    {page->UseCount - 1, page->PageNo});
  --page->UseCount;
  if (page->List == &detached_) {
    // A detached page leaves at its last release: dirty, it joins its holder's session list, and
    // clean, it is recycled.
    if (page->UseCount == 0) {
      if (page->Dirty) {
        detached_.Remove(page);
        Session(page->SessionID).Pages.Append(page);
      } else {
        FreePageObject(page);
      }
    }
    return;
  }
  const bool inCommitted = page->List == &committed_;
  if (page->UseCount == 0 && inCommitted) {
    // At its last release, a dirty committed page becomes a private session page, while a clean
    // one moves to the most recently used end.
    if (page->Dirty) {
      committed_.Remove(page);
      Session(page->SessionID).Pages.Append(page);
    } else {
      committed_.MoveToEnd(page);
    }
  }
  if (inCommitted) TrimCommitted();
}

void TQuandraPageManager::TrimCommitted() {
  // Walks from the least recently used end, freeing unheld pages until the count is within
  // kListCapacity; held pages are skipped. next is taken first because freeing unlinks the page.
  for (TQuandraPage* page = committed_.Items().front(); committed_.Count() > kListCapacity && page;) {
    TQuandraPage* next = page->next_;
    if (page->UseCount == 0) FreePageObject(page);
    page = next;
  }
}

void TQuandraPageManager::CommitSessionPages(int32_t sessionID) {
  std::lock_guard guard(lock_);
  SessionRecord* session = FindSession(sessionID);
  if (!session) return;
  NoteChange();
  // One new version stamps every page of this commit.
  const uint32_t version = GetNewVersion();
  // Every page is checked before the first is written, so a refused commit
  // changes nothing.
  for (TQuandraPage* page : session->Pages.Items()) {
    if (!page->Dirty) QuandraRaiseFmt(QuandraErr::PagesCommitPageNotDirty, QuandraMsg::SPageNotDirty, {page->PageNo});
    if (page->UseCount != 0)
      QuandraRaiseFmt(QuandraErr::PagesCommitPageInUse, QuandraMsg::SCannotRemoveUsedPage,
                      {page->PageNo, page->UseCount});
  }
  // At most kSpareLimit spare buffers survive the commit, and never more than the number of pages
  // committed.
  const size_t keepSpares = std::min<size_t>(kSpareLimit, size_t(session->Pages.Count()));
  // Room first, so storing a page cannot fail halfway through the commit.
  spareBuffers_.reserve(spareBuffers_.size() + size_t(session->Pages.Count()));
  while (session->Pages.Count() > 0) {
    TQuandraPage* page = session->Pages.Items().front();
    // A page deleted in the same session is not stored but still passes into committed_; the
    // deleted-number loop below frees it or detaches it there.
    if (session->Deleted.Count() == 0 || !session->Deleted.Contains(page->PageNo)) StorePage(*page);
    page->Dirty = false;
    page->Version = version;
    session->Pages.Remove(page);
    // The committed copy replaces any older object of the same number.
    if (TQuandraPage* old = committed_.Find(page->PageNo)) {
      if (old->UseCount == 0) {
        // An unheld old copy is recycled; a held one moves to detached_, so its holder keeps its
        // buffer until the release.
        FreePageObject(old);
      } else {
        committed_.Remove(old);
        detached_.Append(old);
      }
    }
    committed_.Append(page);
  }
  for (int32_t i = 0; i < session->Deleted.Count(); ++i) {
    const int32_t pageNo = session->Deleted[i];
    // Deleted numbers go back to storage only now, after their pages left the session list.
    FreePageNumber(pageNo);
    if (TQuandraPage* page = committed_.Find(pageNo)) {
      if (page->UseCount == 0) {
        FreePageObject(page);
      } else {
        committed_.Remove(page);
        detached_.Append(page);
      }
    }
  }
  if (session->Deleted.Count() > 0) session->Deleted.SetCount(0);
  if (session->Created.Count() > 0) session->Created.SetCount(0);
  // Committing can push committed_ past its capacity, and the spares above the limit are freed.
  TrimCommitted();
  TrimSpareBuffers(keepSpares);
}

void TQuandraPageManager::StorePage(TQuandraPage& page) {
  // A copy back would read the whole private buffer again, long after it was
  // written when a transaction touched many pages.
  bool readers = false;
  // A holder that borrows storage's buffer directly would lose its content if that buffer were
  // handed over and reused, so such pages are copied instead.
  if (TQuandraPage* old = committed_.Find(page.PageNo)) readers = old->UseCount > 0 && !old->OwnsBuffer;
  for (TQuandraPage* old : detached_.Items()) readers |= old->PageNo == page.PageNo && !old->OwnsBuffer;
  // Otherwise the page's own buffer becomes storage's, and the buffer it replaced is kept as a
  // spare. A manager that cannot take it over answers null, and the content is copied with
  // WritePage.
  void* replaced = readers ? nullptr : HandOverPage(page);
  if (replaced)
    spareBuffers_.push_back(static_cast<uint8_t*>(replaced));
  else
    WritePage(page);
}

void TQuandraPageManager::RollbackSessionPages(int32_t sessionID) {
  std::lock_guard guard(lock_);
  SessionRecord* session = FindSession(sessionID);
  if (!session) return;
  NoteChange();
  // All pages are checked first, so a refused rollback changes nothing.
  for (TQuandraPage* page : session->Pages.Items()) {
    if (!page->Dirty) QuandraRaiseFmt(QuandraErr::PagesRollbackPageNotDirty, QuandraMsg::SPageNotDirty, {page->PageNo});
    if (page->UseCount != 0)
      QuandraRaiseFmt(QuandraErr::PagesRollbackPageInUse, QuandraMsg::SCannotRemoveUsedPage,
                      {page->PageNo, page->UseCount});
  }
  // Numbers allocated by the session are freed, its changed page objects are recycled with their
  // changes, and its deletions are forgotten.
  for (int32_t i = 0; i < session->Created.Count(); ++i) FreePageNumber(session->Created[i]);
  session->Created.SetCount(0);
  while (session->Pages.Count() > 0) FreePageObject(session->Pages.Items().front());
  session->Deleted.SetCount(0);
}

void TQuandraPageManager::Destroy() {
  std::lock_guard guard(lock_);
  // Only checks that no session has uncommitted pages; it frees nothing.
  for (auto& [id, session] : sessions_)
    if (session->Pages.Count() > 0)
      QuandraRaiseFmt(QuandraErr::PagesDestroyUncommittedPages, QuandraMsg::SCannotFreeNotCommitedPages, {ClassName()});
}

void TQuandraPageManager::DropCachedPages() {
  // Refuses while any page is uncommitted, held or detached, so no cached object can outlive the
  // storage being replaced; otherwise every committed object is recycled.
  bool busy = false;
  for (auto& [id, session] : sessions_) busy |= session->Pages.Count() > 0;
  for (TQuandraPage* page : committed_.Items()) busy |= page->UseCount != 0;
  busy |= detached_.Count() > 0;
  if (busy) QuandraRaiseFmt(QuandraErr::PagesDropCachedPagesInUse, QuandraMsg::SPagesInUseOnLoad, {ClassName()});
  NoteChange();
  while (committed_.Count() > 0) FreePageObject(committed_.Items().front());
}

int32_t TQuandraPageManager::CommittedPageObjects() {
  std::lock_guard guard(lock_);
  return committed_.Count();
}

int32_t TQuandraPageManager::SessionPageObjects(int32_t sessionID) {
  std::lock_guard guard(lock_);
  SessionRecord* session = FindSession(sessionID);
  return session ? session->Pages.Count() : 0;
}

// ---------------------------------------------------------------------------
// TQuandraMemoryPageManager

TQuandraMemoryPageManager::TQuandraMemoryPageManager() : TQuandraPageManager(kPageSize, 0) {}

TQuandraMemoryPageManager::~TQuandraMemoryPageManager() {
  try {
    FreeBuffers();
  } catch (...) {
  }
}

void TQuandraMemoryPageManager::FreeBuffers() {
  // Frees every stored page buffer and empties the list, whatever the allocation bits say.
  for (uint8_t*& b : buffers_) {
    void* p = b;
    MemoryManager().FreeAndNillMem(p);
    b = nullptr;
  }
  buffers_.clear();
}

bool TQuandraMemoryPageManager::IsAllocated(int32_t pageNo) const {
  // Range-checked, so any number outside the bitmap counts as not allocated.
  return pageNo >= 0 && pageNo < bitmap_.Size() && bitmap_.GetBit(pageNo);
}

const uint8_t* TQuandraMemoryPageManager::StoredBuffer(int32_t pageNo) const {
  // Answers by number alone, allocated or not.
  return pageNo >= 0 && pageNo < BufferCount() ? buffers_[static_cast<size_t>(pageNo)] : nullptr;
}

const uint8_t* TQuandraMemoryPageManager::StoredPageContent(int32_t pageNo) {
  // IsAllocated without its range check raising: every look-up passes here.
  const bool allocated = pageNo >= 0 && pageNo < bitmap_.Size() && ::GetBit(pageNo, bitmap_.Buffer());
  return allocated && pageNo < BufferCount() ? buffers_[static_cast<size_t>(pageNo)] : nullptr;
}

void TQuandraMemoryPageManager::AllocatePage(TQuandraPage& page) {
  std::lock_guard guard(lock_);
  int32_t number = 0;
  // The lowest free number is reused first; with none free, the one after the highest is taken.
  // For example, with capacity 8 fully used and highest 7, number 8 grows the capacity by
  // growStep_.
  if (!bitmap_.FindFirst(false, number)) {
    number = capacity_ == 0 ? 0 : highest_ + 1;
    if (number >= capacity_) {
      capacity_ += growStep_;
      bitmap_.SetSize(capacity_);
    }
  }
  // A set bit here means the bitmap and the chosen number disagree, and the allocation is refused.
  if (bitmap_.GetBit(number))
    QuandraRaise(QuandraErr::PagesMemAllocatePageTaken, QuandraMsg::SNotReleasedPageAllocated);
  if (number >= BufferCount()) {
    // Buffers grow to cover the number and at least growStep_ more, each zeroed. For example, 8
    // buffers with a step of 16 and number 8 grow to max(9, 24) = 24.
    const size_t length = std::max<size_t>(size_t(number) + 1, buffers_.size() + size_t(growStep_));
    buffers_.reserve(length);
    while (buffers_.size() < length)
      buffers_.push_back(static_cast<uint8_t*>(MemoryManager().GetZeroedMem(pageSize_)));
  }
  ++allocatedCount_;
  bitmap_.SetBit(number, true);
  highest_ = std::max(highest_, number);
  page.FreeBuffer();
  page.PageNo = number;
  // The page borrows storage's buffer without copying, so a write goes through MakeWritable's copy
  // first.
  page.Buffer = buffers_[static_cast<size_t>(number)];
  page.BufferSize = pageSize_;
  page.OwnsBuffer = false;
}

void TQuandraMemoryPageManager::FreePageNumber(int32_t pageNo) {
  std::lock_guard guard(lock_);
  // An unallocated number is ignored, so a double free does nothing.
  if (!IsAllocated(pageNo)) return;
  --allocatedCount_;
  bitmap_.SetBit(pageNo, false);
  // A free page keeps no old keys: every buffer goes into the stream form.
  if (pageNo < BufferCount()) std::memset(buffers_[static_cast<size_t>(pageNo)], 0, pageSize_);
}

void TQuandraMemoryPageManager::ReadPage(TQuandraPage& page) {
  std::lock_guard guard(lock_);
  if (!IsAllocated(page.PageNo) || page.PageNo >= BufferCount())
    QuandraRaise(QuandraErr::PagesMemReadPageNotAllocated, QuandraMsg::SNotReleasedPageAllocated);
  // The page borrows the stored buffer; nothing is copied.
  page.FreeBuffer();
  page.Buffer = buffers_[static_cast<size_t>(page.PageNo)];
  page.BufferSize = pageSize_;
  page.OwnsBuffer = false;
}

void TQuandraMemoryPageManager::WritePage(TQuandraPage& page) {
  std::lock_guard guard(lock_);
  if (!IsAllocated(page.PageNo) || page.PageNo >= BufferCount())
    QuandraRaise(QuandraErr::PagesMemWritePageNotAllocated, QuandraMsg::SNotReleasedPageAllocated);
  uint8_t* stored = buffers_[static_cast<size_t>(page.PageNo)];
  // Nothing is copied when the page already points at the stored buffer.
  if (page.Buffer && page.Buffer != stored) std::memcpy(stored, page.Buffer, pageSize_);
}

uint8_t* TQuandraMemoryPageManager::HandOverPage(TQuandraPage& page) {
  std::lock_guard guard(lock_);
  // Only an owned buffer of exactly the page size, on an allocated number, can be taken over; null
  // tells the caller to copy instead.
  if (!page.OwnsBuffer || page.BufferSize != pageSize_ || !IsAllocated(page.PageNo) || page.PageNo >= BufferCount())
    return nullptr;
  uint8_t* replaced = buffers_[static_cast<size_t>(page.PageNo)];
  buffers_[static_cast<size_t>(page.PageNo)] = page.Buffer;
  // The page now borrows the buffer it owned; the replaced one is returned for the caller to keep
  // or free.
  page.OwnsBuffer = false;
  return replaced;
}

void TQuandraMemoryPageManager::Destroy() {
  std::lock_guard guard(lock_);
  TQuandraPageManager::Destroy();
  // Beyond the base check, any page number still allocated is refused.
  if (allocatedCount_ > 0) QuandraRaise(QuandraErr::PagesMemDestroyPagesAllocated, QuandraMsg::SIndexPagesNotReleased);
}

void TQuandraMemoryPageManager::SaveToStream(classlib::TStream& stream) {
  std::lock_guard guard(lock_);
  // Layout: capacity, highest page, growth step (4 bytes each), page size, header reserve (2 bytes
  // each), allocated count (4 bytes), all little-endian, then the bitmap and capacity whole pages.
  CheckedWriteLE(stream, static_cast<uint64_t>(capacity_), 4, QuandraErr::PagesMemSaveCapacityFailed);
  CheckedWriteLE(stream, static_cast<uint64_t>(highest_), 4, QuandraErr::PagesMemSaveHighestPageFailed);
  CheckedWriteLE(stream, static_cast<uint64_t>(growStep_), 4, QuandraErr::PagesMemSaveGrowthStepFailed);
  CheckedWriteLE(stream, static_cast<uint64_t>(pageSize_), 2, QuandraErr::PagesMemSavePageSizeFailed);
  CheckedWriteLE(stream, static_cast<uint64_t>(headerReserve_), 2, QuandraErr::PagesMemSaveHeaderReserveFailed);
  CheckedWriteLE(stream, static_cast<uint64_t>(allocatedCount_), 4, QuandraErr::PagesMemSavePageCountFailed);
  bitmap_.SaveToStream(stream);
  std::vector<uint8_t> zeros;
  for (int32_t i = 0; i < capacity_; ++i) {
    const uint8_t* buffer = i < BufferCount() ? buffers_[static_cast<size_t>(i)] : nullptr;
    // A number without a buffer is written as zeros, so the stream always holds exactly capacity
    // pages.
    if (!buffer) {
      zeros.assign(pageSize_, 0);
      buffer = zeros.data();
    }
    CheckedWrite(buffer, pageSize_, stream, QuandraErr::PagesMemSavePageFailed);
  }
}

void TQuandraMemoryPageManager::LoadFromStream(classlib::TStream& stream) {
  std::lock_guard guard(lock_);
  // Refuses to load while any cached page is held or uncommitted; cached committed copies are
  // dropped.
  DropCachedPages();
  const int32_t capacity = CheckedReadI32(stream, QuandraErr::PagesMemLoadBadCapacity);
  if (capacity < 0) BadField(QuandraErr::PagesMemLoadBadCapacity, "capacity", capacity);
  const int32_t highest = CheckedReadI32(stream, QuandraErr::PagesMemLoadBadHighestPage);
  // highest runs from -1 to capacity - 1; with capacity 0, both -1 and 0 pass.
  if (highest < -1 || highest >= std::max(capacity, 1))
    BadField(QuandraErr::PagesMemLoadBadHighestPage, "highest page", highest);
  const int32_t growStep = CheckedReadI32(stream, QuandraErr::PagesMemLoadBadGrowthStep);
  if (growStep < 1 || growStep > 1000000) BadField(QuandraErr::PagesMemLoadBadGrowthStep, "growth step", growStep);
  const uint16_t pageSize = CheckedReadU16(stream, QuandraErr::PagesMemLoadBadPageSize);
  if (pageSize != kPageSize) BadField(QuandraErr::PagesMemLoadBadPageSize, "page size", pageSize);
  const uint16_t reserve = CheckedReadU16(stream, QuandraErr::PagesMemLoadBadHeaderReserve);
  if (reserve != 0) BadField(QuandraErr::PagesMemLoadBadHeaderReserve, "header reserve", reserve);
  const int32_t count = CheckedReadI32(stream, QuandraErr::PagesMemLoadBadPageCount);
  if (count < 0 || count > capacity) BadField(QuandraErr::PagesMemLoadBadPageCount, "page count", count);
  TQuandraBitsArray bitmap;
  bitmap.LoadFromStream(stream);
  // The bitmap must cover exactly capacity numbers, with exactly count bits set.
  if (bitmap.Size() != capacity) BadField(QuandraErr::PagesMemLoadBadPageCount, "allocation bits", bitmap.Size());
  if (bitmap.SetBitsCount() != count)
    BadField(QuandraErr::PagesMemLoadBadPageCount, "allocated bits", bitmap.SetBitsCount());
  // The stream's length is checked against every page before anything is allocated.
  if (int64_t(capacity) * pageSize > Remaining(stream))
    QuandraRaiseFmt(QuandraErr::PagesMemLoadPagesShort, QuandraMsg::SCannotReadStream,
                    {stream.Position(), stream.Size(), int64_t(capacity) * pageSize, 0});

  std::vector<uint8_t*> buffers;
  try {
    buffers.reserve(static_cast<size_t>(capacity));
    // Not zeroed: each page is read whole, or the load fails and frees it.
    for (int32_t i = 0; i < capacity; ++i) {
      buffers.push_back(static_cast<uint8_t*>(MemoryManager().GetMem(pageSize)));
      CheckedRead(buffers.back(), pageSize, stream, QuandraErr::PagesMemLoadPagesShort);
    }
  } catch (...) {
    for (uint8_t* b : buffers) {
      void* p = b;
      try {
        MemoryManager().FreeAndNillMem(p);
      } catch (...) {
      }
    }
    throw;
  }
  // State is replaced only after every field and page has been read, so a failed load leaves the
  // old pages untouched.
  FreeBuffers();
  buffers_ = std::move(buffers);
  capacity_ = capacity;
  highest_ = highest;
  growStep_ = growStep;
  allocatedCount_ = count;
  bitmap_.SetSize(0);
  // The bitmap is emptied and resized, and then the loaded bits are copied in.
  bitmap_.SetSize(capacity);
  for (int32_t i = 0; i < capacity; ++i)
    if (bitmap.GetBit(i)) bitmap_.SetBit(i, true);
}

// ---------------------------------------------------------------------------
// TQuandraTemporaryPageManager

TQuandraTemporaryPageManager::TQuandraTemporaryPageManager(int32_t memoryPageLimit)
    : TQuandraPageManager(kPageSize, 0), inner_(std::make_unique<TQuandraMemoryPageManager>()) {
  // A negative limit becomes a tenth of the available memory in pages. For example, with 40,000
  // pages' worth available, 4,000 pages stay in memory.
  memoryLimit_ = memoryPageLimit >= 0
                     ? memoryPageLimit
                     : static_cast<int32_t>(MemoryManager().GetAvailableMemory() / 10 / kPageSize);
}

TQuandraTemporaryPageManager::~TQuandraTemporaryPageManager() = default;

void TQuandraTemporaryPageManager::EnsureFile() {
  if (!file_) file_ = MakeTempFileStream();
}

void TQuandraTemporaryPageManager::AllocatePage(TQuandraPage& page) {
  std::lock_guard guard(lock_);
  // Below the limit, numbers come from the inner memory manager, which reuses freed ones, and
  // capacity_ follows its highest number plus one.
  if (capacity_ < memoryLimit_) {
    inner_->AllocatePage(page);
    capacity_ = std::max(capacity_, page.PageNo + 1);
    if (bitmap_.Size() < capacity_) bitmap_.SetSize(capacity_);
    bitmap_.SetBit(page.PageNo, true);
    ++allocatedCount_;
    return;
  }
  // Past the limit, each page takes the next number and the file grows to cover it. For example,
  // limit 4 and capacity 4 give number 4 and a file of 5 pages. File numbers are never reused, and
  // the page gets a buffer of its own.
  const int32_t number = capacity_;
  EnsureFile();
  file_->SetSize(int64_t(pageSize_) * (int64_t(number) + 1));
  page.AllocateBuffer();
  capacity_ = number + 1;
  bitmap_.SetSize(capacity_);
  bitmap_.SetBit(number, true);
  ++allocatedCount_;
  page.PageNo = number;
}

void TQuandraTemporaryPageManager::FreePageNumber(int32_t pageNo) {
  std::lock_guard guard(lock_);
  // An unallocated number is ignored.
  if (pageNo < 0 || pageNo >= bitmap_.Size() || !bitmap_.GetBit(pageNo)) return;
  --allocatedCount_;
  bitmap_.SetBit(pageNo, false);
  if (InMemory(pageNo)) {
    inner_->FreePageNumber(pageNo);
  } else if (file_ && int64_t(pageNo + 1) * pageSize_ <= file_->GetSize()) {
    // Freed file pages are never reused; their old keys go.
    std::vector<uint8_t> zeros(pageSize_, 0);
    file_->Seek(int64_t(pageNo) * pageSize_, classlib::TSeekOrigin::soBeginning);
    file_->WriteBuffer(zeros.data(), pageSize_);
  }
}

void TQuandraTemporaryPageManager::ReadPage(TQuandraPage& page) {
  std::lock_guard guard(lock_);
  if (page.PageNo < 0 || page.PageNo >= bitmap_.Size() || !bitmap_.GetBit(page.PageNo))
    QuandraRaise(QuandraErr::PagesTempReadPageNotAllocated, QuandraMsg::SNotReleasedPageAllocated);
  if (InMemory(page.PageNo)) {
    inner_->ReadPage(page);
    return;
  }
  // No file yet means no file page can have been stored.
  if (!file_) throw classlib::EReadError("Stream read error");
  // File pages are read into a buffer the page owns, allocated when it has none or only borrows
  // one.
  if (!page.Buffer || !page.OwnsBuffer) page.AllocateBuffer();
  file_->Seek(int64_t(page.PageNo) * pageSize_, classlib::TSeekOrigin::soBeginning);
  file_->ReadBuffer(page.Buffer, pageSize_);
}

const uint8_t* TQuandraTemporaryPageManager::StoredPageContent(int32_t pageNo) {
  const bool allocated = pageNo >= 0 && pageNo < bitmap_.Size() && ::GetBit(pageNo, bitmap_.Buffer());
  // File pages have no buffer to peek at, so a peek answers null and the caller uses GetPage.
  return allocated && InMemory(pageNo) ? inner_->StoredPageContent(pageNo) : nullptr;
}

void TQuandraTemporaryPageManager::WritePage(TQuandraPage& page) {
  std::lock_guard guard(lock_);
  if (page.PageNo < 0 || page.PageNo >= bitmap_.Size() || !bitmap_.GetBit(page.PageNo))
    QuandraRaise(QuandraErr::PagesTempWritePageNotAllocated, QuandraMsg::SNotReleasedPageAllocated);
  if (InMemory(page.PageNo)) {
    inner_->WritePage(page);
    return;
  }
  EnsureFile();
  // The whole buffer is written at the number's offset.
  file_->Seek(int64_t(page.PageNo) * pageSize_, classlib::TSeekOrigin::soBeginning);
  file_->WriteBuffer(page.Buffer, pageSize_);
}

uint8_t* TQuandraTemporaryPageManager::HandOverPage(TQuandraPage& page) {
  std::lock_guard guard(lock_);
  const bool allocated = page.PageNo >= 0 && page.PageNo < bitmap_.Size() && bitmap_.GetBit(page.PageNo);
  // Only memory pages can be taken over; file pages are always copied.
  return allocated && InMemory(page.PageNo) ? inner_->HandOverPage(page) : nullptr;
}

void TQuandraTemporaryPageManager::Destroy() {
  std::lock_guard guard(lock_);
  TQuandraPageManager::Destroy();
  if (allocatedCount_ > 0) QuandraRaise(QuandraErr::PagesTempDestroyPagesAllocated, QuandraMsg::SIndexPagesNotReleased);
}

void TQuandraTemporaryPageManager::SaveToStream(classlib::TStream& stream) {
  std::lock_guard guard(lock_);
  // Layout: the inner manager's stream, the bitmap, capacity, memory limit, page size, header
  // reserve, count, an 8-byte file size, then the raw file content.
  inner_->SaveToStream(stream);
  bitmap_.SaveToStream(stream);
  CheckedWriteLE(stream, static_cast<uint64_t>(capacity_), 4, QuandraErr::PagesTempSaveCapacityFailed);
  CheckedWriteLE(stream, static_cast<uint64_t>(memoryLimit_), 4, QuandraErr::PagesTempSaveMemoryLimitFailed);
  CheckedWriteLE(stream, static_cast<uint64_t>(pageSize_), 2, QuandraErr::PagesTempSavePageSizeFailed);
  CheckedWriteLE(stream, static_cast<uint64_t>(headerReserve_), 2, QuandraErr::PagesTempSaveHeaderReserveFailed);
  CheckedWriteLE(stream, static_cast<uint64_t>(allocatedCount_), 4, QuandraErr::PagesTempSavePageCountFailed);
  const int64_t fileSize = file_ ? file_->GetSize() : 0;
  CheckedWriteLE(stream, static_cast<uint64_t>(fileSize), 8, QuandraErr::PagesTempSaveFileSizeFailed);
  if (fileSize > 0) {
    file_->Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
    stream.CopyFrom(*file_, fileSize);
  }
}

void TQuandraTemporaryPageManager::LoadFromStream(classlib::TStream& stream) {
  std::lock_guard guard(lock_);
  DropCachedPages();
  // The new inner manager and file are built apart, so a failed load leaves the current ones in
  // place.
  auto inner = std::make_unique<TQuandraMemoryPageManager>();
  inner->LoadFromStream(stream);
  TQuandraBitsArray bitmap;
  bitmap.LoadFromStream(stream);
  const int32_t capacity = CheckedReadI32(stream, QuandraErr::PagesTempLoadBadCapacity);
  // Capacity must equal the bitmap's size, and count must equal its set bits.
  if (capacity < 0 || capacity != bitmap.Size()) BadField(QuandraErr::PagesTempLoadBadCapacity, "capacity", capacity);
  const int32_t limit = CheckedReadI32(stream, QuandraErr::PagesTempLoadBadMemoryLimit);
  if (limit < 0) BadField(QuandraErr::PagesTempLoadBadMemoryLimit, "memory page limit", limit);
  const uint16_t pageSize = CheckedReadU16(stream, QuandraErr::PagesTempLoadBadPageSize);
  if (pageSize != kPageSize) BadField(QuandraErr::PagesTempLoadBadPageSize, "page size", pageSize);
  const uint16_t reserve = CheckedReadU16(stream, QuandraErr::PagesTempLoadBadHeaderReserve);
  if (reserve != 0) BadField(QuandraErr::PagesTempLoadBadHeaderReserve, "header reserve", reserve);
  const int32_t count = CheckedReadI32(stream, QuandraErr::PagesTempLoadBadPageCount);
  if (count < 0 || count > capacity || count != bitmap.SetBitsCount())
    BadField(QuandraErr::PagesTempLoadBadPageCount, "page count", count);
  const int64_t fileSize = CheckedReadI64(stream, QuandraErr::PagesTempLoadBadFileSize);
  // The file size is checked against the stream's remaining bytes before any copy.
  if (fileSize < 0 || fileSize > Remaining(stream))
    BadField(QuandraErr::PagesTempLoadBadFileSize, "file size", fileSize);
  // Pages below the limit must be the inner manager's.
  for (int32_t i = 0; i < std::min(capacity, limit); ++i)
    if (bitmap.GetBit(i) && !inner->IsAllocated(i)) BadField(QuandraErr::PagesTempLoadBadPageCount, "page", i);

  std::unique_ptr<TQuandraFileStream> file;
  if (fileSize > 0) {
    file = MakeTempFileStream();
    file->CopyFrom(stream, fileSize);
  }
  // Everything is replaced only after every check and copy succeeded.
  inner_ = std::move(inner);
  file_ = std::move(file);
  memoryLimit_ = limit;
  capacity_ = capacity;
  allocatedCount_ = count;
  bitmap_.SetSize(0);
  bitmap_.SetSize(capacity);
  for (int32_t i = 0; i < capacity; ++i)
    if (bitmap.GetBit(i)) bitmap_.SetBit(i, true);
}
