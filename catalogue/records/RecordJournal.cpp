#include "catalogue/records/RecordJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "catalogue/records/RecordTable.h"
#include "classlib/DB.h"
#include "classlib/FileUtils.h"
#include "engine/dataset/QuandraTable.h"

using namespace classlib;

namespace {

constexpr std::string_view kMagic = "VLTRLOG1";
constexpr uint8_t kRow = 1;
constexpr uint8_t kRemoval = 2;
// Entries written together: count, then each entry's length and payload.
constexpr uint8_t kGroup = 3;
// An entry is one record: its BLOBs are bounded by the record table's columns.
constexpr uint32_t kMaxEntry = 256u << 20;

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file, int err) {
  throw EFileSaveError(what + " \"" + file.string() + "\": " + std::strerror(err));
}

void PutU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
void PutU16(std::string& out, uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

uint32_t Checksum(std::string_view payload) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
}

void AppendEntry(std::string& out, const std::string& payload) {
  PutU32(out, static_cast<uint32_t>(payload.size()));
  PutU32(out, Checksum(payload));
  out += payload;
}

// Reads a payload front to back; any read past its end throws.
class TPayloadReader {
 public:
  explicit TPayloadReader(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Number(int width) {
    Need(static_cast<size_t>(width));
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes_[at_ + i])) << (8 * i);
    at_ += static_cast<size_t>(width);
    return v;
  }
  std::string_view Bytes(size_t n) {
    Need(n);
    std::string_view s = bytes_.substr(at_, n);
    at_ += n;
    return s;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  void Need(size_t n) const {
    if (bytes_.size() - at_ < n) throw Exception("Record log entry is cut short");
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

void SetValue(TField& field, std::string_view value) {
  if (field.IsBlob()) {
    field.Clear();
    if (value.empty()) return;
  }
  if (field.DataType() == ftLargeint) {
    int64_t n = 0;
    std::from_chars(value.data(), value.data() + value.size(), n);
    field.SetAsLargeInt(n);
    return;
  }
  field.SetAsString(value);
}

}  // namespace

TRecordJournal::TRecordJournal(const std::filesystem::path& folder) : file_(folder / kFileName) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(file_, ec);
  fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) Fail("Cannot open", file_, errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    Fail("Cannot open", file_, EINVAL);
  }
  try {
    ReadEntries();
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  if (!existed) SyncFolder(folder);
}

TRecordJournal::~TRecordJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void TRecordJournal::ReadEntries() {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read", file_, errno);
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  size_t good = 0;
  if (bytes.size() >= kMagic.size() && std::string_view(bytes).substr(0, kMagic.size()) == kMagic) {
    good = kMagic.size();
    while (bytes.size() - good >= 8) {
      TPayloadReader head(std::string_view(bytes).substr(good, 8));
      const uint32_t length = static_cast<uint32_t>(head.Number(4));
      const uint32_t sum = static_cast<uint32_t>(head.Number(4));
      if (length == 0 || length > kMaxEntry || bytes.size() - good - 8 < length) break;
      const std::string_view payload = std::string_view(bytes).substr(good + 8, length);
      if (Checksum(payload) != sum) break;
      read_.emplace_back(payload);
      good += 8 + length;
    }
  }
  // A log that is not ours, or ends in a torn entry, is cut back to what
  // was written whole; new entries follow that.
  if (good != bytes.size() || good == 0) {
    if (good == 0) {
      if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, kMagic.data(), kMagic.size(), 0) !=
                                           static_cast<ssize_t>(kMagic.size()))
        Fail("Cannot write", file_, errno);
      good = kMagic.size();
    } else if (::ftruncate(fd_, static_cast<off_t>(good)) != 0) {
      Fail("Cannot write", file_, errno);
    }
    if (::fdatasync(fd_) != 0) Fail("Cannot write", file_, errno);
  }
  size_ = good;
  if (::lseek(fd_, static_cast<off_t>(size_), SEEK_SET) < 0) Fail("Cannot write", file_, errno);
}

size_t TRecordJournal::Replay(TQuandraTable& data) {
  if (read_.empty()) return 0;
  std::unordered_map<int64_t, TBookmark> rows;
  TField& idField = data.FieldByName(TRecordTable::kRecordID);
  for (data.First(); !data.Eof(); data.Next())
    if (!idField.IsNull()) rows[idField.AsLargeInt()] = data.GetBookmark();
  const size_t applied = read_.size();
  try {
    for (const std::string& entry : read_) Apply(entry, data, rows);
  } catch (const Exception& e) {
    // Only a file that is not ours has whole entries that do not apply.
    throw Exception("The change log \"" + file_.string() + "\" cannot be applied: " + e.what());
  }
  read_.clear();
  data.First();
  return applied;
}

void TRecordJournal::Apply(std::string_view entry, TQuandraTable& data,
                           std::unordered_map<int64_t, TBookmark>& rows) {
  TPayloadReader r(entry);
  const uint8_t kind = static_cast<uint8_t>(r.Number(1));
  if (kind == kGroup) {
    const uint32_t count = static_cast<uint32_t>(r.Number(4));
    for (uint32_t i = 0; i < count; ++i) Apply(r.Bytes(static_cast<size_t>(r.Number(4))), data, rows);
    return;
  }
  const int64_t id = static_cast<int64_t>(r.Number(8));
  const auto found = rows.find(id);
  if (kind == kRemoval) {
    if (found != rows.end()) {
      data.GotoBookmark(found->second);
      data.Delete();
      rows.erase(found);
    }
    return;
  }
  if (kind != kRow) throw Exception("Record log entry of unknown kind in \"" + file_.string() + "\"");
  if (found != rows.end()) {
    data.GotoBookmark(found->second);
    data.Edit();
  } else {
    data.Append();
  }
  try {
    const uint16_t count = static_cast<uint16_t>(r.Number(2));
    for (uint16_t i = 0; i < count; ++i) {
      const std::string_view name = r.Bytes(static_cast<size_t>(r.Number(1)));
      const bool isNull = r.Number(1) != 0;
      const std::string_view value = r.Bytes(static_cast<size_t>(r.Number(4)));
      TField* field = data.Fields().FindField(name);
      if (!field) continue;
      if (isNull)
        field->Clear();
      else
        SetValue(*field, value);
    }
    data.FieldByName(TRecordTable::kRecordID).SetAsLargeInt(id);
    data.Post();
  } catch (...) {
    data.Cancel();
    throw;
  }
  rows[id] = data.GetBookmark();
}

std::string EncodeRecordRow(TQuandraTable& data) {
  std::string payload;
  PutU8(payload, kRow);
  PutU64(payload, static_cast<uint64_t>(data.FieldByName(TRecordTable::kRecordID).AsLargeInt()));
  TFields& fields = data.Fields();
  PutU16(payload, static_cast<uint16_t>(fields.Count()));
  for (int i = 0; i < fields.Count(); ++i) {
    TField& f = fields[i];
    const std::string& name = f.FieldName();
    PutU8(payload, static_cast<uint8_t>(name.size()));
    payload += name.substr(0, 255);
    const bool isNull = f.IsNull();
    PutU8(payload, isNull ? 1 : 0);
    const std::string value = isNull ? std::string() : f.AsString();
    PutU32(payload, static_cast<uint32_t>(value.size()));
    payload += value;
  }
  return payload;
}

void TRecordJournal::AddRow(const std::string& row) { queued_.push_back(row); }

void TRecordJournal::AddRemoval(int64_t recordID) {
  std::string payload;
  PutU8(payload, kRemoval);
  PutU64(payload, static_cast<uint64_t>(recordID));
  queued_.push_back(std::move(payload));
}

void TRecordJournal::Flush() {
  if (queued_.empty()) return;
  std::string entry;
  if (queued_.size() == 1) {
    AppendEntry(entry, queued_.front());
  } else {
    std::string group;
    PutU8(group, kGroup);
    PutU32(group, static_cast<uint32_t>(queued_.size()));
    for (const std::string& payload : queued_) {
      PutU32(group, static_cast<uint32_t>(payload.size()));
      group += payload;
    }
    AppendEntry(entry, group);
  }
  const char* p = entry.data();
  size_t left = entry.size();
  off_t at = static_cast<off_t>(size_);
  while (left > 0) {
    const ssize_t n = ::pwrite(fd_, p, left, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      // No torn entry stays for a later one to follow.
      if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
      }
      Fail("Cannot write", file_, err);
    }
    p += n;
    left -= static_cast<size_t>(n);
    at += n;
  }
  if (::fdatasync(fd_) != 0) {
    const int err = errno;
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
    }
    Fail("Cannot write", file_, err);
  }
  size_ += entry.size();
  queued_.clear();
}

void TRecordJournal::Reset() {
  if (::ftruncate(fd_, static_cast<off_t>(kMagic.size())) != 0 || ::fdatasync(fd_) != 0)
    Fail("Cannot write", file_, errno);
  size_ = kMagic.size();
  queued_.clear();
  read_.clear();
}
