/*
 * Chooses the template file name the program starts with. ChooseTemplate tries the command-line
 * argument first, which must pass IsBareFileName and name an existing regular file in the program
 * folder. Failing that, it uses the ListTemplates result: the only entry, or the user's pick
 * through IPickList, with the blank template when there is nothing to use.
 */
#include "catalogue/config/TemplateChoice.h"

#include <algorithm>
#include <system_error>

#include "classlib/Text.h"

bool IsBareFileName(std::string_view name) {
  // Rejecting "." and ".." as well as separators keeps programFolder / name inside the folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::vector<std::string> ListTemplates(const std::filesystem::path& programFolder) {
  std::vector<std::string> entries;
  const std::string_view ext = kTemplateExtension;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(programFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    // The match is case-sensitive and needs a stem: "a.tab" lists as "a", while ".tab" alone and
    // "A.TAB" are skipped.
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
    entries.push_back(name.substr(0, name.size() - ext.size()));
  }
  std::sort(entries.begin(), entries.end(),
            [](const std::string& a, const std::string& b) {
              const int order = classlib::CollateCompare(a, b, true);
              // Names the collation ranks equal fall back to byte order, so the sort gets a strict
              // order.
              return order != 0 ? order < 0 : a < b;
            });
  return entries;
}

std::string ChooseTemplate(const std::filesystem::path& programFolder, const std::optional<std::string>& argument,
                           IPickList& pickList) {
  if (argument && IsBareFileName(*argument)) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(programFolder / *argument, ec)) return *argument;
  }
  const std::vector<std::string> entries = ListTemplates(programFolder);
  if (entries.size() == 1) return entries.front() + kTemplateExtension;
  if (entries.empty()) return kBlankTemplate;
  const std::optional<size_t> picked = pickList.PickOne({kSelectTemplateCaption, "OK", entries});
  // A cancel (no value) or an index past the list gives the blank template.
  if (picked && *picked < entries.size()) return entries[*picked] + kTemplateExtension;
  return kBlankTemplate;
}
