/*
 * Runs a command and turns any exception it raises into an error box, giving the error's text or,
 * when that is empty or unknown, kUnknownErrorText.
 */
#include "catalogue/ports/CommandGuard.h"

#include <exception>

std::string CurrentErrorText() {
  try {
    // Rethrows the exception being handled so it can be told apart by type. Calling this outside a
    // catch ends the program.
    throw;
  } catch (const std::exception& e) {
    std::string text = e.what();
    return text.empty() ? kUnknownErrorText : text;
  } catch (...) {
    return kUnknownErrorText;
  }
}

bool RunGuarded(IPrompter& prompter, const std::function<void()>& command) noexcept {
  try {
    command();
    return true;
  } catch (...) {
    std::string text;
    // Building the text or showing the box may itself throw. It is caught here, because an
    // exception leaving a noexcept function ends the program.
    try {
      text = CurrentErrorText();
      prompter.Error(text);
    } catch (...) {
      // The box itself failed: nothing is left to tell the user with.
    }
    return false;
  }
}

void RunGuardedIfPrompter(IPrompter* prompter, const std::function<void()>& command) {
  // Without a prompter, nothing is caught.
  if (prompter)
    RunGuarded(*prompter, command);
  else
    command();
}
