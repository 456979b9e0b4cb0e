// The real program as both end-to-end tests start it and answer its windows.
#pragma once

#include <filesystem>
#include <memory>

#include "catalogue/program/ui/VaultiaProgram.h"

class TMainWindow;

namespace cataloguetest {
class TModalDriver;
}

namespace e2e {

// The program object over a prepared program folder, as Vaultia makes it: its
// prompter is the application's, the "Coins" template is chosen. No window
// yet, so the caller decides how the login is answered.
std::unique_ptr<TVaultiaProgram> MakeCoinsProgram(const std::filesystem::path& folder);

// Qt's own file dialog: the path typed into its name box, then accepted
// (selectFile leaves a box that has the focus alone).
void ExpectFileChosen(cataloguetest::TModalDriver& driver, const std::filesystem::path& file);

// "Import Data" of a list whose first column is the record name and second
// the denomination: the file opened, both columns mapped, the import
// performed and the form closed. What the driver still expects afterwards is
// the caller's to check.
void ImportList(cataloguetest::TModalDriver& driver, TMainWindow& window, const std::filesystem::path& file);

}  // namespace e2e
