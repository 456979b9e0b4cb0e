// The login windows' message texts.
#pragma once

namespace LoginMsg {
// Shown only when the field is empty; a name of spaces alone reaches the invalid-name message
// instead.
inline constexpr const char* kEnterDatabaseName = "Please enter database name.";
inline constexpr const char* kIncorrectLogin = "The entered user name or password is incorrect.";
inline constexpr const char* kDatabaseOpened = "Database Opened !";
inline constexpr const char* kDatabaseNotFound = "The selected database could not be found.";
// Create shows it alone; Login adds the failure's own text after a blank line.
inline constexpr const char* kDatabaseNotOpened = "The selected database could not be opened.";
inline constexpr const char* kDatabaseExists = "A database with the selected name already exists.";
inline constexpr const char* kDatabaseCreated =
    "New Database Created.  Use the password manager to create users and passwords.";
inline constexpr const char* kEnterName = "Please enter a name for your database.";
inline constexpr const char* kEnterType = "Please enter database type.";
// The database's file as the user protected it; the file's path and the reason follow the colon.
inline constexpr const char* kDataUnreadable = "The database could not be opened: this file cannot be read";
// MayOpen picks this or the plural by how many of its two files are read-only, then appends the
// paths and the question below.
inline constexpr const char* kDataReadOnly = "This database file is read-only";
inline constexpr const char* kDataReadOnlyMany = "These database files are read-only";
inline constexpr const char* kDataReadOnlyAsk =
    "If you open the database, saving it replaces what is read-only (keeping its permissions).  Open the database "
    "anyway ?";
inline constexpr const char* kDatabaseNameInvalid =
    "A database name is one folder name: it may not be \".\" or \"..\" nor hold \"/\" or \"\\\".";
// Shown when a row for this user and database holds no password hash and no other row's hash
// matched.
inline constexpr const char* kPasswordNotHashed =
    "The password of this user is stored unprotected. Use the password manager to set it again.";
}  // namespace LoginMsg
