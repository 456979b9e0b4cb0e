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

// The same for a window a test may build without a prompter: without one the
// command runs as it is and an error reaches the caller.
void RunGuardedIfPrompter(IPrompter* prompter, const std::function<void()>& command);
