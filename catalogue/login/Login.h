// The login window's logic: log in to a database folder under the program
// folder, or create one. Database names are checked to be one folder name
// before the user list or the disk is asked anything.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/login/LoginMessages.h"
#include "catalogue/ports/Ports.h"

class TRecordModel;

inline constexpr const char* kUserListFile = "userlist.dat";

// What the database information dialog hands back when closed with OK.
struct TDatabaseInfo {
  std::string Name;
  std::string Author;
  std::string Description;
  std::string Type;
  std::string DateCreated;
  std::string DateUpdated;
};

// The dialog's OK: the message that keeps it open, or nothing when it may
// close; an empty description then takes the name.
std::optional<std::string> CheckDatabaseInfo(TDatabaseInfo& info);

class TLogin {
 public:
  // Both must outlive the login.
  TLogin(std::filesystem::path programFolder, IPrompter& prompter, TRecordModel& records)
      : folder_(std::move(programFolder)), prompter_(prompter), records_(records) {}

  // "Login": true when the database is open (the window closes).
  bool Login(const std::string& database, const std::string& user, const std::string& password);
  // "Create Database" with what the dialog returned; nothing (Cancel) or an
  // empty name creates nothing. True when the database is created and open.
  bool Create(const std::optional<TDatabaseInfo>& dialog);
  // The canonical name of the database last opened or created.
  const std::string& Database() const { return database_; }

 private:
  std::optional<std::string> CheckedName(const std::string& typed);
  // The database's files ("data.dat", its state file) as the user protected
  // them: one that cannot be read is named and the database not opened; for
  // read-only ones the user decides.
  bool MayOpen(const std::filesystem::path& databaseFolder);

  std::filesystem::path folder_;
  IPrompter& prompter_;
  TRecordModel& records_;
  std::string database_;
};
