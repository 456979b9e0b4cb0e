/*
 * Logs in to or creates a database folder under the program folder, reporting every refusal
 * through the prompter and returning false. Login goes from the typed name to CheckedName, the
 * user list and CheckLogin, then checks that data.dat exists, lets MayOpen weigh its protection,
 * and only then asks the record model to open it. Create resets the model's database state from
 * the dialog and writes it to disk. The canonical name is stored only after success.
 */
#include "catalogue/login/Login.h"

#include <system_error>

#include "catalogue/config/FileProtection.h"
#include "catalogue/formats/ProgramFile.h"
#include "catalogue/login/UserList.h"
#include "catalogue/records/RecordModel.h"
#include "classlib/SysUtils.h"

// The name is checked before the type, so with both empty only the name message shows.
std::optional<std::string> CheckDatabaseInfo(TDatabaseInfo& info) {
  if (info.Name.empty()) return LoginMsg::kEnterName;
  if (info.Type.empty()) return LoginMsg::kEnterType;
  if (info.Description.empty()) info.Description = info.Name;
  return std::nullopt;
}

std::optional<std::string> TLogin::CheckedName(const std::string& typed) {
  std::optional<std::string> name = CanonicalDatabaseName(typed);
  if (!name) prompter_.Error(LoginMsg::kDatabaseNameInvalid);
  return name;
}

bool TLogin::MayOpen(const std::filesystem::path& databaseFolder) {
  // The record table and its state file are both replaced by the saves.
  std::string readOnly;
  int readOnlyCount = 0;
  // An unreadable file stops at once, even if an earlier one was read-only; read-only ones are
  // gathered so a single question covers both.
  for (const char* name : {"data.dat", "data.dat.nex"}) {
    const std::filesystem::path file = databaseFolder / name;
    const TFileAccess access = CheckFileAccess(file);
    const std::string named = "\n" + file.string() + "\n(" + access.Reason + ")";
    if (access.Protection == TFileProtection::Unreadable) {
      // Grouping the string pieces first makes the sum a std::string that the const char* message
      // can be added to.
      prompter_.Error(LoginMsg::kDataUnreadable + (":\n" + named));
      return false;
    }
    if (access.Protection == TFileProtection::ReadOnly) {
      readOnly += named;
      ++readOnlyCount;
    }
  }
  if (readOnly.empty()) return true;
  // The count picks the wording: with both files read-only the plural message lists two paths, and
  // only a Yes answer opens.
  const char* said = readOnlyCount == 1 ? LoginMsg::kDataReadOnly : LoginMsg::kDataReadOnlyMany;
  return prompter_.Confirm(said + (":\n" + readOnly) + "\n\n" + LoginMsg::kDataReadOnlyAsk) == TPromptAnswer::Yes;
}

bool TLogin::Login(const std::string& database, const std::string& user, const std::string& password) {
  if (database.empty()) {
    prompter_.Error(LoginMsg::kEnterDatabaseName);
    return false;
  }
  std::optional<std::string> name = CheckedName(database);
  if (!name) return false;
  std::vector<TUserRow> users;
  try {
    users = LoadUserList(folder_ / kUserListFile);
  } catch (const classlib::Exception& e) {
    // Which databases the list protects is unknown: none opens.
    prompter_.Error(e.what());
    return false;
  }
  // Open means no row names this database; Granted means a row's hash matched the password.
  switch (CheckLogin(users, *name, user, password)) {
    case TLoginCheck::Open:
    case TLoginCheck::Granted: break;
    case TLoginCheck::Denied: prompter_.Error(LoginMsg::kIncorrectLogin); return false;
    case TLoginCheck::NotHashed: prompter_.Error(LoginMsg::kPasswordNotHashed); return false;
  }
  const std::filesystem::path databaseFolder = folder_ / *name;
  std::error_code ec;
  // The error_code overload makes a folder that cannot be inspected read as not found instead of
  // throwing.
  if (!std::filesystem::is_regular_file(databaseFolder / "data.dat", ec)) {
    prompter_.Error(LoginMsg::kDatabaseNotFound);
    return false;
  }
  if (!MayOpen(databaseFolder)) return false;
  try {
    records_.OpenDatabase(databaseFolder);
  } catch (const EDatabaseInUse& e) {
    prompter_.Error(e.what());
    return false;
  } catch (const EProgramFileError& e) {
    prompter_.Error(std::string(LoginMsg::kDatabaseNotOpened) + "\n\n" + e.what());
    return false;
  } catch (const classlib::Exception& e) {
    prompter_.Error(std::string(LoginMsg::kDatabaseNotOpened) + "\n\n" + (databaseFolder / "data.dat").string() +
                    ": " + e.what());
    return false;
  }
  database_ = *name;
  prompter_.Information(LoginMsg::kDatabaseOpened);
  return true;
}

bool TLogin::Create(const std::optional<TDatabaseInfo>& dialog) {
  // Cancel and an empty name return false without any message.
  if (!dialog || dialog->Name.empty()) return false;
  std::optional<std::string> name = CheckedName(dialog->Name);
  if (!name) return false;
  const std::filesystem::path databaseFolder = folder_ / *name;
  std::error_code ec;
  if (std::filesystem::exists(databaseFolder, ec)) {
    prompter_.Error(LoginMsg::kDatabaseExists);
    return false;
  }
  // Banners, the third list and the agreement flag are cleared so nothing from the database open
  // before carries into the new one; the title is the canonical name, not the name as typed.
  TDatabaseState& state = records_.Database();
  state.TopBanner.clear();
  state.BottomBanner.clear();
  state.ThirdList.clear();
  state.Agree = false;
  state.Title = *name;
  state.Author = dialog->Author;
  state.Description = dialog->Description;
  // The template's application name: web publishing and the export need it.
  state.Type = dialog->Type;
  state.DateCreated = dialog->DateCreated;
  state.DateUpdated = dialog->DateUpdated;
  try {
    // On disk at once, so the database can be logged in to after a restart;
    // the folder appears only with its files in it.
    records_.CreateDatabase(databaseFolder);
  } catch (const classlib::Exception&) {
    prompter_.Error(LoginMsg::kDatabaseNotOpened);
    return false;
  }
  database_ = *name;
  prompter_.Information(LoginMsg::kDatabaseCreated);
  return true;
}
