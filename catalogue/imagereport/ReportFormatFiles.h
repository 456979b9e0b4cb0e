// The image report's format files: ".irp" files the user saves and loads,
// and "LastReport.rp1", the settings in force when the window last closed.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "catalogue/imagereport/ImageReport.h"
#include "catalogue/ports/Ports.h"

// "LastReport.rp1" in the program folder when it can be written there, else
// in the user's configuration folder ($XDG_CONFIG_HOME or ~/.config, "vaultia").
std::filesystem::path LastReportPath(const std::filesystem::path& programFolder,
                                     const std::function<const char*(const char*)>& getenv);

// Silent: a missing or damaged file leaves the format as far as it was read.
void LoadLastReport(const std::filesystem::path& file, TImageReportFormat& format);
// Silent: a failure leaves the old file.
void SaveLastReport(const std::filesystem::path& file, const TImageReportFormat& format);

// "Save Report Format": asks for a name (".irp" added when it has no
// extension), asks before overwriting (No asks for a name again), writes and
// tells where. Returns the file written.
std::optional<std::filesystem::path> SaveReportFormatAs(IFileChooser& files, IPrompter& prompter,
                                                        const TImageReportFormat& format);
// "Load Report Form": reads the chosen file into format; an invalid file says
// so (what was read before the damage stays applied). Returns whether it loaded.
bool LoadReportFormatFrom(IFileChooser& files, IPrompter& prompter, const std::filesystem::path& folder,
                          TImageReportFormat& format);
