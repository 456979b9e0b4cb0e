// Program start of the picture server: settings, one request, one reply.
#pragma once

#include <filesystem>

#include "pictureserver/Cgi.h"
#include "pictureserver/PictureSource.h"

namespace imagora {

// Names another folder than the default to hold the database folders.
inline constexpr const char* kBaseFolderVariable = "IMAGORA_BASE_FOLDER";
// Optional settings file beside the program, with a line "BaseFolder=<folder>".
inline constexpr const char* kSettingsFileName = "Imagora.conf";
inline constexpr const char* kBaseFolderKey = "BaseFolder";

// The folder holding the database folders: the environment variable when set,
// else the settings file's BaseFolder, else two levels above the program's
// folder. A relative setting counts from the program's folder.
std::filesystem::path PictureBaseFolder(const std::filesystem::path& programFolder, const TCgiVariables& environment);

// The folder of the running program file; empty when it cannot be found.
std::filesystem::path ProgramFolder();

// Serves the request of this process (CGI variables, standard input) on standard
// output. Returns the process exit code.
int RunImagora(const TPictureSourceFactory& createImageTable);

}  // namespace imagora
