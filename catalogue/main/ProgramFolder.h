// The program folder: where templates, settings, database folders and every
// other file of the program live. Every path the program uses is relative to
// it; nothing depends on the working directory after start.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

inline constexpr const char* kProgramFolderVariable = "VAULTIA_HOME";
// The local server's temporary folder and the export folder, relative to the
// program folder.
inline constexpr const char* kTempFolder = "Data/Database/temp";
inline constexpr const char* kExportFolder = "Data/Database/HOARD";

// Reads an environment variable; nothing when unset.
using TEnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;
TEnvironmentReader ProcessEnvironment();

// The folder given by --root, else $VAULTIA_HOME, else $XDG_DATA_HOME/vaultia
// (an absolute XDG_DATA_HOME only), else $HOME/.local/share/vaultia. Relative
// folders are made absolute against the current directory. Raises
// classlib::Exception when none can be formed.
std::filesystem::path ResolveProgramFolder(const std::optional<std::string>& rootArgument,
                                           const TEnvironmentReader& environment);

// Creates the folder when missing and, when it holds no "*.tab" file, copies
// every "*.tab" file of shippedTemplates into it (existing files are never
// overwritten). Raises classlib::Exception when the folder cannot be made.
// Returns the number of templates copied.
int PrepareProgramFolder(const std::filesystem::path& folder, const std::filesystem::path& shippedTemplates);

// The shipped templates beside the program: "templates" in the program's own folder.
std::filesystem::path ShippedTemplateFolder(const std::filesystem::path& executable);

// The command line of the program (after the toolkit took its own options):
// "--root DIR" or "--root=DIR", "--screenshot FILE", "--login DATABASE" (logs
// in to an unprotected database without the login window, for unattended
// pictures), and the template name, the first other argument.
struct TCommandLine {
  std::optional<std::string> Root;
  std::optional<std::string> Screenshot;
  std::optional<std::string> Login;
  std::optional<std::string> Template;
};
// Raises classlib::Exception on an option without its value or an unknown option.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);
