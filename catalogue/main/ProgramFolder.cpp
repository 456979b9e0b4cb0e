/*
 * Works out where the program folder is, readies it at start, and reads the program's own command
 * line. ResolveProgramFolder picks the folder from --root or from the environment, which it reads
 * through a TEnvironmentReader; ProcessEnvironment gives the real process environment, and tests
 * can pass a fake. PrepareProgramFolder is meant to run on the resolved folder: it creates the
 * folder, removes what interrupted saves and killed sessions left behind, and copies in the
 * shipped templates only while the folder holds none. ParseCommandLine's Root and Template are the
 * usual inputs to these two.
 */
#include "catalogue/main/ProgramFolder.h"

#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "catalogue/config/SettingsRecord.h"
#include "catalogue/config/TemplateChoice.h"
#include "catalogue/formats/ProgramFile.h"
#include "catalogue/pictures/Pictures.h"
#include "classlib/FileUtils.h"
#include "classlib/SysUtils.h"

namespace fs = std::filesystem;

namespace {

// A template is a table file, which the engine reads up to 2 GB.
constexpr uintmax_t kMaxShippedTemplateBytes = 0x7FFFFFFF;

}  // namespace

TEnvironmentReader ProcessEnvironment() {
  // std::getenv returns null for an unset variable, and that becomes nullopt; a variable set to an
  // empty string is still returned as an empty string.
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

fs::path ResolveProgramFolder(const std::optional<std::string>& rootArgument, const TEnvironmentReader& environment) {
  // A variable that is set but empty counts as unset, so VAULTIA_HOME="" falls through to the next
  // choice instead of naming the current directory.
  auto set = [&](const std::string& name) -> std::optional<std::string> {
    auto value = environment(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  fs::path folder;
  if (rootArgument && !rootArgument->empty()) {
    folder = *rootArgument;
  } else if (auto home = set(kProgramFolderVariable)) {
    folder = *home;
  } else if (auto data = set("XDG_DATA_HOME"); data && fs::path(*data).is_absolute()) {
    folder = fs::path(*data) / "vaultia";
  } else if (auto user = set("HOME")) {
    folder = fs::path(*user) / ".local" / "share" / "vaultia";
  } else {
    throw classlib::Exception("No program folder: give --root, or set VAULTIA_HOME or HOME.");
  }
  std::error_code ec;
  // A relative folder is made absolute against the current directory. lexically_normal then
  // removes "." and ".." without touching the disk, so "/a/./b/../c" becomes "/a/c".
  fs::path absolute = fs::absolute(folder, ec);
  if (ec) throw classlib::Exception("The program folder \"" + folder.string() + "\" cannot be used: " + ec.message());
  return absolute.lexically_normal();
}

int PrepareProgramFolder(const fs::path& folder, const fs::path& shippedTemplates) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // This check also rejects a path that exists but is not a folder.
  if (ec || !fs::is_directory(folder, ec))
    throw classlib::Exception("The program folder \"" + folder.string() + "\" cannot be created.");
  // What saves of the templates and the settings left when they were killed.
  classlib::RemoveStaleTemporaryFiles(folder, [](std::string_view target) {
    // A leftover belongs to a save only when its target is the settings file or ends with the
    // template extension; a name that is only the extension does not count.
    const std::string_view ext = kTemplateExtension;
    return target == TSettingsRecord::kFileName ||
           (target.size() > ext.size() && target.substr(target.size() - ext.size()) == ext);
  });
  // Copies of the pictures a program killed last time was showing.
  RemoveTempImages(folder);
  // A folder with any template at all gets no copies and 0 is returned, so shipped templates the
  // user deleted are not brought back.
  if (!ListTemplates(folder).empty()) return 0;
  int copied = 0;
  for (const std::string& entry : ListTemplates(shippedTemplates)) {
    // ListTemplates gives names without their extension, so the extension is added back here.
    const std::string name = entry + kTemplateExtension;
    std::error_code ec;
    if (fs::exists(folder / name, ec)) continue;
    // Whole or not at all: a template cut short would be taken as the
    // user's own at the next start.
    try {
      // A file that cannot be read, or that is too large, yields nothing and is not counted. An
      // exception skips just that template, and the loop goes on with the rest.
      if (std::optional<std::string> bytes = ReadProgramFile(shippedTemplates / name, kMaxShippedTemplateBytes)) {
        classlib::SaveFileAtomically(folder / name, *bytes);
        ++copied;
      }
    } catch (const std::exception&) {
    }
  }
  // Only the templates actually written are counted.
  return copied;
}

fs::path ShippedTemplateFolder(const fs::path& executable) { return executable.parent_path() / "templates"; }

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // Accepts "name value", which uses up the next argument by moving i forward, and "name=value".
    // For example, "--root=/x" gives "/x", while a final "--root" with nothing after it raises.
    auto option = [&](const std::string& name, std::optional<std::string>& target) {
      if (a == name) {
        if (i + 1 >= arguments.size()) throw classlib::Exception("The option " + name + " needs a value.");
        target = arguments[++i];
        return true;
      }
      // rfind starting at position 0 works as a prefix test.
      if (a.rfind(name + "=", 0) == 0) {
        target = a.substr(name.size() + 1);
        return true;
      }
      return false;
    };
    if (option("--root", line.Root) || option("--screenshot", line.Screenshot) || option("--login", line.Login))
      continue;
    // A lone "-" is not an option, so it can be taken as the template name.
    if (a.size() > 1 && a[0] == '-') throw classlib::Exception("Unknown option " + a + ".");
    // Only the first argument that is not an option becomes the template; any later ones are
    // ignored.
    if (!line.Template) line.Template = a;
  }
  return line;
}
