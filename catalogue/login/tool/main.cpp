// vaultia-users: the password manager for the user list "userlist.dat".
// Passwords are read from standard input (first line), never from the
// command line, and stored only as salted hashes.
//
//   vaultia-users LIST set USER DATABASE      add the user or change the password
//   vaultia-users LIST remove USER DATABASE
//   vaultia-users LIST show                   users and databases, no passwords
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "catalogue/login/UserList.h"

namespace {

int Usage() {
  std::cerr << "usage: vaultia-users LIST set USER DATABASE   (password on standard input)\n"
               "       vaultia-users LIST remove USER DATABASE\n"
               "       vaultia-users LIST show\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string list = argv[1];
  const std::string command = argv[2];
  try {
    std::vector<TUserRow> rows = LoadUserList(list);
    if (command == "show" && argc == 3) {
      for (const TUserRow& row : rows)
        std::cout << row.UserName << '\t' << row.Database << (IsPasswordHash(row.Password) ? "" : "\t(unprotected)")
                  << '\n';
      return 0;
    }
    if (argc != 5) return Usage();
    const std::string user = argv[3];
    std::optional<std::string> database = CanonicalDatabaseName(argv[4]);
    if (!database) {
      std::cerr << LoginMsg::kDatabaseNameInvalid << '\n';
      return 1;
    }
    if (command == "set") {
      std::string password;
      std::getline(std::cin, password);
      if (!password.empty() && password.back() == '\r') password.pop_back();
      SetUser(rows, user, *database, password);
    } else if (command == "remove") {
      if (!RemoveUser(rows, user, *database)) {
        std::cerr << "No such user for that database.\n";
        return 1;
      }
    } else {
      return Usage();
    }
    SaveUserList(list, rows);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
