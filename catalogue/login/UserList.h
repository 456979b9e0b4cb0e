// The user list "userlist.dat" in the program folder: which user names may
// open which databases. A database the list does not name is open to anyone.
// Passwords are kept only as salted Argon2id hashes; a row holding anything
// else is refused, never compared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/login/LoginMessages.h"

// A database name as the user typed it, made the one folder name it stands
// for: trimmed of spaces; nothing when it is empty after trimming, "." or
// "..", or holds "/", "\" or NUL.
std::optional<std::string> CanonicalDatabaseName(std::string_view typed);

struct TUserRow {
  std::string UserName;
  // "$argon2id$..." as made by HashPassword.
  std::string Password;
  std::string Database;
  bool operator==(const TUserRow&) const = default;
};

// The most rows a user list may announce; a larger count is damage.
inline constexpr int64_t kMaxUserRows = 100000;

// Reads the list; a missing file (no entry of that name) is an empty list. A
// list that is there but cannot be read whole (not a regular file, a link to
// nothing, unreadable, damaged, a count its rows do not match) raises
// EProgramFileError naming the file: no database may pass as unprotected
// because its row was lost.
std::vector<TUserRow> LoadUserList(const std::filesystem::path& file);
// Writes the list whole and atomically in the same layout. Raises
// classlib::EFileSaveError.
void SaveUserList(const std::filesystem::path& file, const std::vector<TUserRow>& rows);

// A salted Argon2id hash of password (libsodium's interactive limits). Raises
// classlib::Exception when the hash cannot be made.
std::string HashPassword(std::string_view password);
bool IsPasswordHash(std::string_view stored);

// The password manager's edits. SetUser adds the user for database, or
// replaces that row's password (names match ignoring ASCII case); RemoveUser
// returns whether a row went.
void SetUser(std::vector<TUserRow>& rows, std::string_view user, std::string_view database,
             std::string_view password);
bool RemoveUser(std::vector<TUserRow>& rows, std::string_view user, std::string_view database);

enum class TLoginCheck {
  Open,         // no row names the database
  Granted,      // a row matches name, user and password
  Denied,       // protected, and no row matches
  NotHashed,    // a row for this user and database holds no hash
};

// database must be canonical. Database and user names ignore ASCII case; the
// password must verify against the row's hash.
TLoginCheck CheckLogin(const std::vector<TUserRow>& rows, std::string_view database, std::string_view user,
                       std::string_view password);
