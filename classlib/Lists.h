// The class library's string list and locked list.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"

namespace classlib {

enum class TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

// A list of texts, optionally kept sorted. Texts compare by the fixed collation
// (Text.h), case-insensitively unless CaseSensitive is set. Indexes out of range
// raise EListError.
class TStringList {
 public:
  TStringList() = default;
  // Copies the texts and settings, not the change handlers.
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  // Replaces a text; refused (EListError) on a sorted list.
  void Put(int index, std::string s);

  // Sorted: inserted at its place; an equal text already there is kept alone
  // (dupIgnore, returning its index), refused (dupError) or joined after the
  // equal ones (dupAccept). Unsorted: appended. Returns the index.
  int Add(std::string s);
  // Refused on a sorted list. index may be Count().
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear();

  // Index of the first text equal to s, or -1.
  int IndexOf(std::string_view s) const;
  // Binary search of a sorted list: true and the index of the first equal text,
  // or false and the index where s would go.
  bool Find(std::string_view s, int& index) const;
  void Sort();

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);

  // name=value entries: the part before the first separator, or "" without one.
  std::string Names(int index) const;
  int IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;
  // An empty value removes the entry.
  void SetValues(std::string_view name, std::string_view value);
  char NameValueSeparator = '=';

  // Every text followed by LineBreak. Setting splits at CR LF, LF or CR; a last
  // line break adds no empty line.
  std::string Text() const;
  void SetText(std::string_view text);
  std::string LineBreak = "\r\n";

  // Texts joined by Delimiter; a text holding a blank or control character,
  // the quote or the delimiter is quoted (inner quotes doubled). Setting also
  // splits at blanks outside quotes.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  char Delimiter = ',';
  char QuoteChar = '"';
  // DelimitedText with "," and '"', whatever Delimiter and QuoteChar say.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  // Lines from the stream's position to its end; text that is not UTF-8 is
  // read as Windows-1252, a byte-order mark is dropped.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::filesystem::path& fileName);
  void SaveToFile(const std::filesystem::path& fileName) const;

  // Change notifications; within BeginUpdate/EndUpdate they fire once, at the
  // outermost pair.
  std::function<void()> OnChanging;
  std::function<void()> OnChange;
  void BeginUpdate();
  void EndUpdate();

  std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
  std::vector<std::string>::const_iterator end() const { return items_.end(); }

 private:
  int CompareStrings(std::string_view a, std::string_view b) const;
  void CheckIndex(int index, bool allowEnd = false) const;
  void Changing();
  void Changed();
  void InsertItem(int index, std::string s);
  void SortItems();

  std::vector<std::string> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
  int updateCount_ = 0;
};

// A list guarded by a recursive lock. LockList gives the items for as long as
// the returned holder lives; the same thread may lock again.
template <class T>
class TThreadList {
 public:
  class TLocked {
   public:
    std::vector<T>& operator*() const { return *items_; }
    std::vector<T>* operator->() const { return items_; }

   private:
    friend class TThreadList;
    TLocked(std::recursive_mutex& m, std::vector<T>& items) : lock_(m), items_(&items) {}
    std::unique_lock<std::recursive_mutex> lock_;
    std::vector<T>* items_;
  };

  TLocked LockList() { return TLocked(mutex_, items_); }
  // For callers that lock and unlock in different places.
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

  TDuplicates Duplicates = TDuplicates::dupIgnore;

  // An item already present is ignored (dupIgnore) or refused (dupError).
  void Add(const T& item) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (Duplicates != TDuplicates::dupAccept) {
      for (const T& x : items_)
        if (x == item) {
          if (Duplicates == TDuplicates::dupError) throw EListError("List does not allow duplicates");
          return;
        }
    }
    items_.push_back(item);
  }
  // Removes the first equal item, if any.
  void Remove(const T& item) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (*it == item) {
        items_.erase(it);
        return;
      }
  }
  void Clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    items_.clear();
  }

 private:
  std::recursive_mutex mutex_;
  std::vector<T> items_;
};

}  // namespace classlib
