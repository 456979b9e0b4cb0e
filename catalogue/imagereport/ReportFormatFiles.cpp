/*
 * Reads and writes image report formats in two ways. One is the silent last-settings file, whose
 * location LastReportPath picks. The other is user-chosen .irp files, saved and loaded through the
 * file chooser and prompter ports. Every read goes through ReadProgramFile with a 4 MiB cap, and
 * every write goes through SaveFileAtomically.
 */
#include "catalogue/imagereport/ReportFormatFiles.h"

#include <unistd.h>

#include <optional>

#include "catalogue/formats/ProgramFile.h"
#include "classlib/FileUtils.h"
#include "classlib/SysUtils.h"

namespace {

constexpr const char* kFilter = "Report Format|*.irp";
// Format files are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxFormatFile = 4 * 1024 * 1024;

}  // namespace

std::filesystem::path LastReportPath(const std::filesystem::path& programFolder,
                                     const std::function<const char*(const char*)>& getenv) {
  // The program folder wins whenever access reports it writable. Otherwise only an absolute
  // XDG_CONFIG_HOME is used, then an absolute HOME. With neither, the unwritable program folder is
  // still returned.
  if (::access(programFolder.c_str(), W_OK) == 0) return programFolder / kLastReportFile;
  std::filesystem::path base;
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = getenv("HOME"); home && *home == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return programFolder / kLastReportFile;
  }
  return base / "vaultia" / kLastReportFile;
}

void LoadLastReport(const std::filesystem::path& file, TImageReportFormat& format) {
  try {
    std::optional<std::string> bytes = ReadProgramFile(file, kMaxFormatFile);
    if (bytes) ReadImageReportFormat(*bytes, format);
  } catch (const classlib::Exception&) {
    // Silent by design: the window opens with what could be read.
  }
}

void SaveLastReport(const std::filesystem::path& file, const TImageReportFormat& format) {
  try {
    std::error_code ec;
    // The error_code overload does not throw. If the folder is still missing, whatever the save
    // then throws of the two caught types is ignored.
    std::filesystem::create_directories(file.parent_path(), ec);
    classlib::SaveFileAtomically(file, WriteImageReportFormat(format));
  } catch (const classlib::Exception&) {
  } catch (const std::filesystem::filesystem_error&) {
  }
}

std::optional<std::filesystem::path> SaveReportFormatAs(IFileChooser& files, IPrompter& prompter,
                                                        const TImageReportFormat& format) {
  for (;;) {
    auto chosen = files.SaveFile("Save Report Format", kFilter, {});
    if (!chosen || chosen->empty()) return std::nullopt;
    std::filesystem::path file = *chosen;
    // A name such as "mine" becomes "mine.irp", while "mine.txt" keeps its own extension.
    if (!file.has_extension()) file += ".irp";
    std::error_code ec;
    // An existence check that fails counts as no file. Any answer but Yes loops back to the
    // chooser, and cancelling there returns nothing.
    if (std::filesystem::exists(file, ec) &&
        prompter.Confirm(file.string() + ImageReportMsg::kAlreadyExists) != TPromptAnswer::Yes) {
      continue;
    }
    // Exceptions from this save are not caught here and reach the caller.
    classlib::SaveFileAtomically(file, WriteImageReportFormat(format));
    prompter.Information(std::string(ImageReportMsg::kFormatSaved) + file.string() + ".");
    return file;
  }
}

bool LoadReportFormatFrom(IFileChooser& files, IPrompter& prompter, const std::filesystem::path& folder,
                          TImageReportFormat& format) {
  auto chosen = files.OpenFile("Load Report Format", kFilter, folder);
  if (!chosen || chosen->empty()) return false;
  bool loaded = false;
  try {
    if (std::optional<std::string> bytes = ReadProgramFile(*chosen, kMaxFormatFile)) {
      ReadImageReportFormat(*bytes, format);
      loaded = true;
    }
  } catch (const classlib::Exception&) {
    // Missing, damaged, too large or unreadable alike: the message below says so.
  }
  if (!loaded) {
    prompter.Error(ImageReportMsg::kFormatInvalid);
    return false;
  }
  prompter.Information(ImageReportMsg::kFormatLoaded);
  return true;
}
