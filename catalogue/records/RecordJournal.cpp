/*
 * Keeps an append-only log of record changes beside the table and replays it into the table on
 * open. The constructor opens or creates the file, and ReadHeader checks its magic, file code and
 * header checksum, then starts a fresh log or moves an unusable one aside whole. AddRow and
 * AddRemoval queue encoded payloads; Flush writes them as one checksummed entry at size_ and syncs
 * it. Replay reads entries from start_ and decodes and limit-checks each before applying it by
 * record ID. It copies any tail it cannot apply to a file of its own, then truncates. Reset
 * empties the log once the table was written whole.
 */
#include "catalogue/records/RecordJournal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "catalogue/formats/ProgramFile.h"
#include "catalogue/records/DatabaseLock.h"
#include "catalogue/records/RecordTable.h"
#include "classlib/DB.h"
#include "classlib/FileUtils.h"
#include "classlib/LittleEndian.h"
#include "engine/dataset/QuandraTable.h"

using namespace classlib;

namespace {

// Version 1 logs name no database and check only their entries' payloads;
// they are still read.
constexpr std::string_view kMagicStem = "VLTRLOG";
// Both magics share their first seven bytes, kMagicStem; ReadHeader uses this to tell a later
// version from a file that is no log.
constexpr std::string_view kMagic1 = "VLTRLOG1";
constexpr std::string_view kMagic2 = "VLTRLOG2";
// A file code is cut to 255 bytes so that its length fits the single byte Header writes before it.
constexpr size_t kMaxCode = 255;
constexpr uint8_t kRow = 1;
constexpr uint8_t kRemoval = 2;
// Entries written together: count, then each entry's length and payload.
// Only rows and removals are grouped.
constexpr uint8_t kGroup = 3;
// An entry is one record or one import: its BLOBs are bounded by the record
// table's columns.
constexpr uint32_t kMaxEntry = 256u << 20;

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file, int err) {
  throw EFileSaveError(what + " \"" + file.string() + "\": " + std::strerror(err));
}

void PutU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

uint32_t Checksum(std::string_view payload) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
}

uint32_t GetU32(std::string_view bytes) { return static_cast<uint32_t>(GetLE(bytes.data(), 4)); }

// A version 2 head is the length, the checksum of the length and the checksum of the payload, 4
// bytes each; a version 1 head lacks the middle one.
size_t EntryHeadSize(int version) { return version >= 2 ? 12 : 8; }

// Fills in the head (EntryHeadSize bytes) at the front of entry for the
// payload after it. Version 2 checks an entry's length apart from its payload,
// so that a damaged length is never taken for a torn last entry.
void PutEntryHead(std::string& entry, int version) {
  const size_t headSize = EntryHeadSize(version);
  const std::string_view payload = std::string_view(entry).substr(headSize);
  // For a 100-byte payload in version 2, bytes 0-3 hold 100, bytes 4-7 the CRC-32 of those four
  // bytes and bytes 8-11 the CRC-32 of the payload.
  PutLE(entry.data(), payload.size(), 4);
  if (version >= 2) PutLE(entry.data() + 4, Checksum(std::string_view(entry).substr(0, 4)), 4);
  PutLE(entry.data() + headSize - 4, Checksum(payload), 4);
}

std::string Header(const std::string& code) {
  // Magic, one length byte, the code, then the CRC-32 of everything before it: code "AB" gives 8 +
  // 1 + 2 + 4 = 15 bytes, which equals EmptySize("AB").
  std::string header(kMagic2);
  PutU8(header, static_cast<uint8_t>(code.size()));
  header += code;
  AppendLE(header, Checksum(header), 4);
  return header;
}

// Reads a payload front to back; any read past its end throws.
class TPayloadReader {
 public:
  explicit TPayloadReader(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Number(int width) {
    Need(static_cast<size_t>(width));
    const uint64_t v = GetLE(bytes_.data() + at_, width);
    at_ += static_cast<size_t>(width);
    return v;
  }
  std::string_view Bytes(size_t n) {
    Need(n);
    std::string_view s = bytes_.substr(at_, n);
    at_ += n;
    return s;
  }
  std::string_view Rest() { return Bytes(bytes_.size() - at_); }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  void Need(size_t n) const {
    // Compares the remaining size instead of adding n to at_, so a huge n cannot overflow the
    // test.
    if (bytes_.size() - at_ < n) throw Exception("an entry is cut short");
  }
  std::string_view bytes_;
  size_t at_ = 0;
};

void SyncFolder(const std::filesystem::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// Returns false on an error other than EINTR or at end of file, so a file shorter than asked
// fails; callers use EIO when errno is 0.
bool ReadAt(int fd, char* into, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

void WriteAt(int fd, std::string_view bytes, uint64_t offset, const std::filesystem::path& file) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes makes no progress and is reported as ENOSPC.
    if (n <= 0) Fail("Cannot write", file, n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
}

// The first of folder/name, name.1, name.2, ... that take takes (it returns
// false while the name is taken).
template <typename Take>
std::filesystem::path TakeFreeName(const std::filesystem::path& folder, const std::string& name, Take take) {
  // Tries at most 1000 names, name through name.999, then fails with EEXIST.
  for (int n = 0; n < 1000; ++n) {
    const std::filesystem::path target = folder / (n == 0 ? name : name + "." + std::to_string(n));
    if (take(target)) return target;
  }
  Fail("Cannot create", folder / name, EEXIST);
}

void SetValue(TField& field, std::string_view value) {
  if (field.IsBlob()) {
    field.Clear();
    if (value.empty()) return;
  }
  if (field.DataType() == ftLargeint) {
    int64_t n = 0;
    // from_chars leaves n at 0 when value does not start with an integer.
    std::from_chars(value.data(), value.data() + value.size(), n);
    field.SetAsLargeInt(n);
    return;
  }
  field.SetAsString(value);
}

// One row or removal of an entry; a row's columns stay encoded.
struct TChange {
  uint8_t Kind = 0;
  int64_t ID = 0;
  // Points into the payload it was decoded from, which must outlive it; Replay applies an entry's
  // changes before it reuses its payload buffer.
  std::string_view Columns;
};

// Calls each(name, isNull, value) for every column of a row.
template <typename Each>
void ForEachColumn(std::string_view columns, Each each) {
  // A row is a 2-byte column count, then per column a 1-byte name length, the name, a 1-byte null
  // flag (non-zero for NULL), a 4-byte value length and the value, as EncodeRecordRow writes them.
  TPayloadReader r(columns);
  const uint16_t count = static_cast<uint16_t>(r.Number(2));
  for (uint16_t i = 0; i < count; ++i) {
    const std::string_view name = r.Bytes(static_cast<size_t>(r.Number(1)));
    const bool isNull = r.Number(1) != 0;
    const std::string_view value = r.Bytes(static_cast<size_t>(r.Number(4)));
    each(name, isNull, value);
  }
  if (!r.AtEnd()) throw Exception("a row has bytes after its columns");
}

TChange DecodeChange(std::string_view payload) {
  TPayloadReader r(payload);
  TChange change;
  change.Kind = static_cast<uint8_t>(r.Number(1));
  if (change.Kind == kGroup) throw Exception("a group holds a group, which this program never writes");
  if (change.Kind != kRow && change.Kind != kRemoval)
    throw Exception("an entry is of a kind this program does not know (" + std::to_string(change.Kind) + ")");
  change.ID = static_cast<int64_t>(r.Number(8));
  if (change.ID < 1) throw Exception("an entry names the record ID " + std::to_string(change.ID));
  if (change.Kind == kRow) {
    change.Columns = r.Rest();
    // Walks the columns with no action, only so that a malformed row raises now, before Replay
    // applies any change of the entry.
    ForEachColumn(change.Columns, [](std::string_view, bool, std::string_view) {});
  } else if (!r.AtEnd()) {
    throw Exception("a removal has bytes after its record ID");
  }
  return change;
}

// The changes of one entry, all checked; raises Exception saying why not.
std::vector<TChange> DecodeEntry(std::string_view payload) {
  std::vector<TChange> changes;
  // A group is told by its first byte; an empty payload goes to DecodeChange, which raises "an
  // entry is cut short".
  if (payload.empty() || static_cast<uint8_t>(payload[0]) != kGroup) {
    changes.push_back(DecodeChange(payload));
    return changes;
  }
  TPayloadReader r(payload);
  r.Number(1);
  const uint32_t count = static_cast<uint32_t>(r.Number(4));
  for (uint32_t i = 0; i < count; ++i) changes.push_back(DecodeChange(r.Bytes(static_cast<size_t>(r.Number(4)))));
  if (!r.AtEnd()) throw Exception("a group has bytes after its entries");
  return changes;
}

// Whether the changes keep the table within the record limit; rows maps the
// IDs in it now.
bool WithinLimit(const std::vector<TChange>& changes, int64_t count,
                 const std::unordered_map<int64_t, TBookmark>& rows) {
  // Records, for each ID already seen in this entry, whether it holds a row after the changes so
  // far; unseen IDs fall back to rows. With ID 5 in the table, removal 5 then row 5 lowers count
  // by one and raises it back.
  std::unordered_map<int64_t, bool> present;
  for (const TChange& c : changes) {
    const auto known = present.find(c.ID);
    const bool there = known != present.end() ? known->second : rows.count(c.ID) > 0;
    if (c.Kind == kRow && !there) {
      if (++count > TRecordTable::kRecordLimit) return false;
    } else if (c.Kind == kRemoval && there) {
      --count;
    }
    present[c.ID] = c.Kind == kRow;
  }
  return true;
}

void Apply(const TChange& change, TQuandraTable& data, std::unordered_map<int64_t, TBookmark>& rows) {
  const auto found = rows.find(change.ID);
  if (change.Kind == kRemoval) {
    if (found != rows.end()) {
      data.GotoBookmark(found->second);
      data.Delete();
      rows.erase(found);
    }
    return;
  }
  if (found != rows.end()) {
    data.GotoBookmark(found->second);
    data.Edit();
  } else {
    data.Append();
  }
  try {
    ForEachColumn(change.Columns, [&](std::string_view name, bool isNull, std::string_view value) {
      TField* field = data.Fields().FindField(name);
      // Columns the table does not have are skipped.
      if (!field) return;
      if (isNull)
        field->Clear();
      else
        SetValue(*field, value);
    });
    // Set after the columns, so the entry's ID wins over any record ID column among them.
    data.FieldByName(TRecordTable::kRecordID).SetAsLargeInt(change.ID);
    data.Post();
  } catch (...) {
    // Cancel drops the half-written edit or append so data is not left in edit state; Replay then
    // catches the exception.
    data.Cancel();
    throw;
  }
  // Taken after Post, so an appended row's ID maps to it for later entries.
  rows[change.ID] = data.GetBookmark();
}

}  // namespace

uint64_t TRecordJournal::EmptySize(const std::string& databaseCode) {
  return kMagic2.size() + 1 + std::min(databaseCode.size(), kMaxCode) + 4;
}

TRecordJournal::TRecordJournal(const std::filesystem::path& folder, const std::string& databaseCode,
                               bool takeLoggedCode)
    : folder_(folder), file_(folder / kFileName), code_(databaseCode.substr(0, kMaxCode)) {
  std::error_code ec;
  // Checked before the open with O_CREAT, so existed tells whether the constructor made the file.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(file_, ec));
  // O_NOFOLLOW makes open fail on a symbolic link, and the fstat below refuses anything but a
  // regular file.
  fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) Fail("Cannot open", file_, errno);
  try {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) Fail("Cannot open", file_, EINVAL);
    if (st.st_nlink > 1) throw Exception(LinkedFileMessage(file_));
    size_ = static_cast<uint64_t>(st.st_size);
    ReadHeader(takeLoggedCode);
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  // A newly made file is synced into the folder so its name survives a crash.
  if (!existed) SyncFolder(folder);
}

TRecordJournal::~TRecordJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void TRecordJournal::ReadHeader(bool takeLoggedCode) {
  try {
    // Refuses what is larger than the program reads.
    TProgramFile::Open(file_, kMaxBytes);
  } catch (const EProgramFileError& e) {
    KeepWholeAside(e.what());
    return;
  }
  // Reads at most the longest header, 8 + 1 + 255 + 4 = 268 bytes; the header of 255 spaces is
  // built only for its size.
  std::string head(static_cast<size_t>(std::min<uint64_t>(size_, Header(std::string(kMaxCode, ' ')).size())), '\0');
  if (!ReadAt(fd_, head.data(), head.size(), 0)) Fail("Cannot read", file_, errno ? errno : EIO);
  // An empty new file gives an empty magic, which is a prefix of both magics, so WriteHeader
  // starts it.
  const std::string_view magic = std::string_view(head).substr(0, std::min(head.size(), kMagic1.size()));
  // A file cut short while it was made holds no entry.
  if (head.size() < kMagic1.size() &&
      (kMagic1.substr(0, magic.size()) == magic || kMagic2.substr(0, magic.size()) == magic)) {
    WriteHeader();
    return;
  }
  if (magic == kMagic1) {
    version_ = 1;
    // Version 1 has no code and no header checksum, so its entries start right after the magic.
    start_ = kMagic1.size();
    return;
  }
  if (magic != kMagic2) {
    // A file that starts with "VLTRLOG" but has another eighth byte is taken as a later version.
    const bool later = magic.substr(0, kMagicStem.size()) == kMagicStem;
    KeepWholeAside(ProgramFileMessage(
        file_, later ? "it is of a later version of the program" : "it is not a change log of this program"));
    return;
  }
  if (head.size() <= kMagic2.size()) {
    WriteHeader();
    return;
  }
  // Byte 8 is the code length; with code "AB" the header is 15 bytes.
  const size_t codeSize = static_cast<uint8_t>(head[kMagic2.size()]);
  const size_t headerSize = kMagic2.size() + 1 + codeSize + 4;
  if (head.size() < headerSize) {
    // Cut short as it was made: no entry follows.
    if (Header(code_).compare(0, head.size(), head) == 0) {
      WriteHeader();
      return;
    }
    KeepWholeAside(ProgramFileMessage(file_, "its header is damaged"));
    return;
  }
  if (Checksum(std::string_view(head).substr(0, headerSize - 4)) !=
      GetU32(std::string_view(head).substr(headerSize - 4))) {
    KeepWholeAside(ProgramFileMessage(file_, "its header is damaged"));
    return;
  }
  const std::string logged = head.substr(kMagic2.size() + 1, codeSize);
  if (logged != code_) {
    if (!takeLoggedCode) {
      KeepWholeAside(ProgramFileMessage(file_, "it belongs to another database (file code \"" + logged + "\")"));
      return;
    }
    code_ = logged;
  }
  version_ = 2;
  start_ = headerSize;
}

void TRecordJournal::WriteHeader() {
  const std::string header = Header(code_);
  // Truncating first drops any old bytes past the header; start_ and size_ then both point just
  // after it, so the log holds no entry.
  if (::ftruncate(fd_, 0) != 0) Fail("Cannot write", file_, errno);
  WriteAt(fd_, header, 0, file_);
  if (::fdatasync(fd_) != 0) Fail("Cannot write", file_, errno);
  version_ = 2;
  start_ = size_ = header.size();
}

void TRecordJournal::KeepWholeAside(const std::string& message) {
  const std::filesystem::path kept = TakeFreeName(folder_, kKeptFileName, [&](const std::filesystem::path& target) {
    // RENAME_NOREPLACE never overwrites an earlier kept file, so EEXIST moves on to the next name.
    if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) Fail("Cannot keep the change log as", target, errno);
    return false;
  });
  ::close(fd_);
  // The old descriptor now refers to the renamed file; O_EXCL makes a new file under the log's
  // name and fails if one appeared in between.
  fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) Fail("Cannot open", file_, errno);
  WriteHeader();
  // Makes both the rename and the new file's name durable in the folder.
  SyncFolder(folder_);
  // Kept for the next Replay, which hands it out once.
  problem_ = message + " It is kept as \"" + kept.string() + "\"; none of it is in the database.";
}

std::filesystem::path TRecordJournal::KeepTailAside(uint64_t offset) {
  int out = -1;
  const std::filesystem::path kept = TakeFreeName(folder_, kKeptFileName, [&](const std::filesystem::path& target) {
    // O_EXCL never opens an existing kept file, so EEXIST tries the next name.
    out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out >= 0) return true;
    if (errno != EEXIST) Fail("Cannot create", target, errno);
    return false;
  });
  try {
    std::string chunk(1u << 16, '\0');
    for (uint64_t at = offset; at < size_;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size_ - at));
      if (!ReadAt(fd_, chunk.data(), n, at)) Fail("Cannot read", file_, errno ? errno : EIO);
      // Byte at of the log lands at at - offset, so the kept file starts with the entry that
      // failed.
      WriteAt(out, std::string_view(chunk).substr(0, n), at - offset, kept);
      at += n;
    }
    if (::fsync(out) != 0) Fail("Cannot write", kept, errno);
  } catch (...) {
    ::close(out);
    ::unlink(kept.c_str());
    throw;
  }
  ::close(out);
  SyncFolder(folder_);
  return kept;
}

TRecordJournal::TReplay TRecordJournal::Replay(TQuandraTable& data) {
  TReplay result;
  // The problem KeepWholeAside left is reported even when the new log holds no entry.
  result.Problem = std::exchange(problem_, {});
  if (size_ <= start_) return result;
  std::unordered_map<int64_t, TBookmark> rows;
  TField& idField = data.FieldByName(TRecordTable::kRecordID);
  // Maps each record ID in the table to its row; rows with a NULL ID are left out.
  for (data.First(); !data.Eof(); data.Next())
    if (!idField.IsNull()) rows[idField.AsLargeInt()] = data.GetBookmark();
  const size_t headSize = EntryHeadSize(version_);
  std::string head(headSize, '\0'), payload;
  std::string damage;
  uint64_t at = start_;
  while (at < size_ && damage.empty()) {
    // Shorter than its length says, at the end of the file: a write cut short.
    if (size_ - at < headSize) break;
    if (!ReadAt(fd_, head.data(), headSize, at)) Fail("Cannot read", file_, errno ? errno : EIO);
    const uint32_t length = GetU32(head);
    // In version 2 a length whose own checksum fails is damage, never a torn entry.
    if (version_ >= 2 && Checksum(std::string_view(head).substr(0, 4)) != GetU32(std::string_view(head).substr(4))) {
      damage = "an entry's length is damaged";
      break;
    }
    if (length == 0 || length > kMaxEntry) {
      damage = "an entry's length is " + std::to_string(length);
      break;
    }
    // Reached only with a length that passed its checks, so a payload the file cannot hold in full
    // is a torn write.
    if (size_ - at - headSize < length) break;
    payload.resize(length);
    if (!ReadAt(fd_, payload.data(), length, at + headSize)) Fail("Cannot read", file_, errno ? errno : EIO);
    // A whole payload with a wrong checksum is damage, even when it is the last entry.
    if (Checksum(payload) != GetU32(std::string_view(head).substr(headSize - 4))) {
      damage = "an entry's checksum does not match";
      break;
    }
    try {
      // Decoding and the limit check both run before Apply, so a bad entry raises before any of
      // its changes reach data.
      const std::vector<TChange> changes = DecodeEntry(payload);
      if (!WithinLimit(changes, data.RecordCount(), rows))
        throw Exception("it would make more than " + std::to_string(TRecordTable::kRecordLimit) + " records");
      for (const TChange& change : changes) {
        Apply(change, data, rows);
        // Removals count too, since their IDs were handed out.
        result.HighestID = std::max(result.HighestID, change.ID);
      }
    } catch (const Exception& e) {
      damage = e.what();
      break;
    }
    ++result.Applied;
    at += headSize + length;
  }
  if (!damage.empty()) {
    // The tail from the failing entry on is copied aside before the truncation below, so a failed
    // copy raises and leaves the log whole.
    const std::filesystem::path kept = KeepTailAside(at);
    const std::string applied = result.Applied == 0
                                    ? " None of its entries is in the database;"
                                    : " What came before (" + std::to_string(result.Applied) +
                                          (result.Applied == 1 ? " entry" : " entries") + ") is in the database;";
    result.Problem = ProgramFileMessage(file_, damage) + applied + " the rest is kept in \"" + kept.string() + "\".";
  }
  // Cuts off a torn or kept-aside tail; at is then the end of the last applied entry.
  if (at < size_) {
    if (::ftruncate(fd_, static_cast<off_t>(at)) != 0 || ::fdatasync(fd_) != 0) Fail("Cannot write", file_, errno);
    size_ = at;
  }
  // Leaves the cursor on the first row, wherever Apply moved it.
  data.First();
  return result;
}

namespace {

// A column's text, nothing for NULL; a text column is read once for both.
std::optional<std::string> ColumnValue(const TField& f) {
  if (f.DataType() == ftString) {
    const Variant v = f.Value();
    if (v.IsNull()) return std::nullopt;
    return v.AsString();
  }
  if (f.IsNull()) return std::nullopt;
  return f.AsString();
}

}  // namespace

std::string EncodeRecordRow(TQuandraTable& data) {
  std::string payload;
  PutU8(payload, kRow);
  // Payload layout: kind, 8-byte record ID, then the columns as ForEachColumn reads them.
  AppendLE(payload, static_cast<uint64_t>(data.FieldByName(TRecordTable::kRecordID).AsLargeInt()), 8);
  TFields& fields = data.Fields();
  AppendLE(payload, static_cast<uint16_t>(fields.Count()), 2);
  for (int i = 0; i < fields.Count(); ++i) {
    TField& f = fields[i];
    const std::string& name = f.FieldName();
    PutU8(payload, static_cast<uint8_t>(name.size()));
    payload.append(name, 0, 255);
    const std::optional<std::string> value = ColumnValue(f);
    // The null flag is 1 for NULL, which then carries a zero length and no value.
    PutU8(payload, value ? 0 : 1);
    AppendLE(payload, static_cast<uint32_t>(value ? value->size() : 0), 4);
    if (value) payload += *value;
  }
  return payload;
}

// Rows come encoded by the caller and are queued as they are; nothing reaches the file before
// Flush.
void TRecordJournal::AddRow(const std::string& row) { queued_.push_back(row); }

void TRecordJournal::AddRemoval(int64_t recordID) {
  std::string payload;
  PutU8(payload, kRemoval);
  AppendLE(payload, static_cast<uint64_t>(recordID), 8);
  queued_.push_back(std::move(payload));
}

void TRecordJournal::Flush() {
  if (queued_.empty()) return;
  // The entry is made in place behind its head: an import's group is large.
  std::string entry(EntryHeadSize(version_), '\0');
  // One payload is the entry itself; several become a group, whose payload starts with kGroup so
  // that DecodeEntry tells the two apart.
  if (queued_.size() == 1) {
    entry += queued_.front();
  } else {
    // Reserves the whole entry at once: the head, 5 bytes for kind and count, and 4 length bytes
    // per payload. Two payloads of 20 and 30 bytes in version 2 give 12 + 5 + 24 + 34 = 75.
    size_t size = entry.size() + 5;
    for (const std::string& payload : queued_) size += 4 + payload.size();
    entry.reserve(size);
    PutU8(entry, kGroup);
    AppendLE(entry, static_cast<uint32_t>(queued_.size()), 4);
    for (const std::string& payload : queued_) {
      AppendLE(entry, static_cast<uint32_t>(payload.size()), 4);
      entry += payload;
    }
  }
  PutEntryHead(entry, version_);
  try {
    // Written at size_, the end of the last whole entry.
    WriteAt(fd_, entry, size_, file_);
    if (::fdatasync(fd_) != 0) Fail("Cannot write", file_, errno);
  } catch (...) {
    // No torn entry stays for a later one to follow.
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
    }
    throw;
  }
  // size_ moves and the queue empties only after the sync, so a failed Flush can be retried with
  // the same entries.
  size_ += entry.size();
  queued_.clear();
}

void TRecordJournal::Reset() {
  // A log of the older format, or of another file code, starts anew.
  if (version_ >= 2 && start_ == EmptySize(code_)) {
    // The header already matches code_ in the current format, so only the entries are cut.
    if (::ftruncate(fd_, static_cast<off_t>(start_)) != 0 || ::fdatasync(fd_) != 0) Fail("Cannot write", file_, errno);
    size_ = start_;
  } else {
    // Rewriting the header also turns a version 1 log into version 2.
    WriteHeader();
  }
  queued_.clear();
}
