// The guard around every command: an error that escapes the command is shown
// in an error box and the program goes on.
#pragma once

#include <functional>
#include <string>

#include "catalogue/ports/Ports.h"

inline constexpr const char* kUnknownErrorText = "An unexpected error occurred.";

// The text shown for the exception being handled (call inside a catch).
std::string CurrentErrorText();

// Runs command; when it raises, shows the error through prompter and
// returns false. Never throws.
bool RunGuarded(IPrompter& prompter, const std::function<void()>& command) noexcept;
