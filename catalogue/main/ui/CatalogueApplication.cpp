/*
 * Catches any exception that escapes an event handler. Its text goes to the prompter's error box,
 * or to stderr while no prompter is set, and the event is reported as unhandled.
 */
#include "catalogue/main/ui/CatalogueApplication.h"

#include <cstdio>

#include "catalogue/ports/CommandGuard.h"

TCatalogueApplication::TCatalogueApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TCatalogueApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const std::string text = CurrentErrorText();
    if (prompter_ != nullptr)
      RunGuarded(*prompter_, [&] { prompter_->Error(text); });
    else
      std::fprintf(stderr, "%s\n", text.c_str());
    return false;
  }
}
