// Which template the program starts with: the command-line argument, the
// only template of the program folder, or the user's pick.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ports/Ports.h"

inline constexpr const char* kTemplateExtension = ".tab";
inline constexpr const char* kBlankTemplate = "Blank.tab";
inline constexpr const char* kSelectTemplateCaption = "Select Template";

// A plain file name with no folder part: the argument may name only a file
// of the program folder, so that shut-down never writes outside it.
bool IsBareFileName(std::string_view name);

// The pick-list entries: the program folder's "*.tab" files, each without
// its final ".tab", in collation order.
std::vector<std::string> ListTemplates(const std::filesystem::path& programFolder);

// The template file name (a bare name of the program folder): the argument
// when it names an existing file there; else the only template; else the
// user's pick from "Select Template"; "Blank.tab" when cancelled or none.
std::string ChooseTemplate(const std::filesystem::path& programFolder, const std::optional<std::string>& argument,
                           IPickList& pickList);
