#include "catalogue/login/UserList.h"

#include <sodium.h>

#include "catalogue/formats/ProgramFile.h"
#include "catalogue/formats/TaggedStream.h"
#include "classlib/FileUtils.h"
#include "classlib/SysUtils.h"
#include "classlib/Text.h"

namespace {

// The user list is a small file; anything far larger is not one.
constexpr uintmax_t kMaxUserListBytes = 64 * 1024 * 1024;

void StartSodium() {
  if (sodium_init() < 0) throw classlib::Exception("The password library could not be started.");
}

// The costs HashPassword writes are the most a row may ask for: checking a
// password costs what its hash says, on the window thread, and a hash asking
// for years of work or terabytes of memory would hold the login for ever.
constexpr unsigned long long kMaxTimeCost = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr unsigned long long kMaxMemoryCostKiB = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;

// Reads "<key>=<decimal>" at text's start, then the separator; nothing when
// the form is not that or the number is out of all reason.
std::optional<unsigned long long> TakeNumber(std::string_view& text, std::string_view key, char separator) {
  if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != '=') return std::nullopt;
  text.remove_prefix(key.size() + 1);
  unsigned long long value = 0;
  size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    if (digits == 19) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[digits] - '0');
  }
  if (digits == 0 || digits >= text.size() || text[digits] != separator) return std::nullopt;
  text.remove_prefix(digits + 1);
  return value;
}

// Whether the hash's costs ("$argon2id$v=19$m=..,t=..,p=..$") are readable
// and within what the password manager writes.
bool CostWithinBounds(std::string_view hash) {
  std::string_view rest = hash.substr(std::string_view("$argon2id$").size());
  if (rest.starts_with("v=") && !TakeNumber(rest, "v", '$')) return false;
  const auto memory = TakeNumber(rest, "m", ',');
  const auto time = memory ? TakeNumber(rest, "t", ',') : std::nullopt;
  const bool formed = time && TakeNumber(rest, "p", '$');
  return formed && *memory <= kMaxMemoryCostKiB && *time <= kMaxTimeCost;
}

}  // namespace

std::optional<std::string> CanonicalDatabaseName(std::string_view typed) {
  size_t first = typed.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  size_t last = typed.find_last_not_of(' ');
  std::string_view name = typed.substr(first, last - first + 1);
  if (name == "." || name == "..") return std::nullopt;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

std::vector<TUserRow> LoadUserList(const std::filesystem::path& file) {
  std::optional<std::string> data = ReadProgramFile(file, kMaxUserListBytes);
  std::vector<TUserRow> rows;
  if (!data) return rows;
  // A list cut short would leave out the rows that protect a database, so
  // only a list read whole, exactly as many rows as it announces, counts.
  try {
    TTaggedReader reader(*data);
    const int64_t count = reader.ReadInt64();
    if (count < 1 || count - 1 > kMaxUserRows) throw ECatalogueFormatError("row count " + std::to_string(count));
    for (int64_t i = 1; i < count; ++i) {
      std::string columns[5];
      for (auto& column : columns) column = reader.ReadString();
      if (IsPasswordHash(columns[2]) && !CostWithinBounds(columns[2]))
        throw ECatalogueFormatError("the password of row " + std::to_string(i) +
                                    " costs more to check than the password manager sets");
      rows.push_back({columns[1], columns[2], columns[4]});
    }
    if (!reader.AtEnd()) throw ECatalogueFormatError("bytes after the last row");
  } catch (const ECatalogueFormatError& e) {
    throw EProgramFileError(ProgramFileMessage(file, std::string("it is damaged (") + e.what() + ")"));
  }
  return rows;
}

void SaveUserList(const std::filesystem::path& file, const std::vector<TUserRow>& rows) {
  std::string out;
  TTaggedWriter writer(out);
  writer.WriteInteger(static_cast<int64_t>(rows.size()) + 1);
  for (const TUserRow& row : rows) {
    writer.WriteString("");
    writer.WriteString(row.UserName);
    writer.WriteString(row.Password);
    writer.WriteString("");
    writer.WriteString(row.Database);
  }
  classlib::SaveFileAtomically(file, out);
}

std::string HashPassword(std::string_view password) {
  StartSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw classlib::Exception("The password could not be protected: out of memory.");
  return hash;
}

void SetUser(std::vector<TUserRow>& rows, std::string_view user, std::string_view database,
             std::string_view password) {
  std::string hash = HashPassword(password);
  for (TUserRow& row : rows) {
    if (classlib::SameText(row.UserName, user) && classlib::SameText(row.Database, database)) {
      row.Password = std::move(hash);
      return;
    }
  }
  rows.push_back({std::string(user), std::move(hash), std::string(database)});
}

bool RemoveUser(std::vector<TUserRow>& rows, std::string_view user, std::string_view database) {
  return std::erase_if(rows, [&](const TUserRow& row) {
           return classlib::SameText(row.UserName, user) && classlib::SameText(row.Database, database);
         }) > 0;
}

bool IsPasswordHash(std::string_view stored) {
  return stored.starts_with("$argon2id$") && stored.size() < crypto_pwhash_STRBYTES;
}

TLoginCheck CheckLogin(const std::vector<TUserRow>& rows, std::string_view database, std::string_view user,
                       std::string_view password) {
  bool isProtected = false;
  bool notHashed = false;
  for (const TUserRow& row : rows) {
    std::optional<std::string> rowDatabase = CanonicalDatabaseName(row.Database);
    if (!rowDatabase || !classlib::SameText(*rowDatabase, database)) continue;
    isProtected = true;
    if (!classlib::SameText(row.UserName, user)) continue;
    if (!IsPasswordHash(row.Password)) {
      notHashed = true;
      continue;
    }
    StartSodium();
    std::string stored = row.Password;  // NUL-terminated for the verifier
    if (crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0) return TLoginCheck::Granted;
  }
  if (!isProtected) return TLoginCheck::Open;
  return notHashed ? TLoginCheck::NotHashed : TLoginCheck::Denied;
}
