// The program Vaultia as one object: the real ports, the catalogue over a
// program folder, the main controller with every window's hook, and the main
// window with its pages. main.cpp runs one; the end-to-end test runs one,
// quits it and starts another over the same folder.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/pictures/Pictures.h"
#include "catalogue/pictures/SaneScanner.h"
#include "catalogue/pictures/ui/ImagesPage.h"
#include "catalogue/ports/SystemPorts.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/search/ui/SearchHookup.h"
#include "catalogue/web/ui/WebCommands.h"

class TMainWindow;
class TSignalEnd;

class TVaultiaProgram {
 public:
  // Builds the ports, the catalogue over folder (already prepared, see
  // PrepareProgramFolder) and the controller with its hooks. No window yet.
  // A port given in ports takes the place of the real one (a test answers
  // the messages or the file chooser); the null ones are the real ones.
  explicit TVaultiaProgram(std::filesystem::path folder, const TCataloguePorts& ports = {});
  // The main window goes first, then the controller, catalogue and ports.
  ~TVaultiaProgram();
  TVaultiaProgram(const TVaultiaProgram&) = delete;
  TVaultiaProgram& operator=(const TVaultiaProgram&) = delete;

  // Logs in to database without the login window (the command line's --login).
  void SetAutoLogin(const std::string& database);
  // Chooses the template: the argument, the only template, or the user's
  // pick (a modal pick list). See TMainController::Create.
  void Create(const std::optional<std::string>& templateArgument);
  // Builds the main window with its pages and shows it; its first activation
  // runs the login. The window lives until this object goes. From then on
  // SIGTERM, SIGHUP and SIGINT, and the session manager's end, close the
  // window as File > Close does (TMainWindow::endQuietly).
  TMainWindow& ShowMainWindow();

  TMainWindow* Window() const { return window_.get(); }
  TMainController& Controller() { return *controller_; }
  TCatalogue& Catalogue() { return *catalogue_; }
  TPicturesPart& Pictures() { return *pictures_; }
  TSearchHookup& Search() { return *search_; }
  IPrompter& Prompter() { return *ports_.Prompter; }
  const TCataloguePorts& Ports() const { return ports_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  TQtPrompter prompter_;
  TQtFileChooser files_;
  TQtPickList pickList_;
  TQtMenuChooser menus_;
  TQtDatePicker dates_;
  TQtShell shell_;
  TQtProcessLauncher processes_;
  TQtHttpClient http_;
  TSaneScanner scanner_;
  TQtPrinter printer_;
  TSystemClock clock_;
  TSystemRandom random_;
  TCataloguePorts ports_;
  TQtPictureDecoder pictureDecoder_;
  TQtAddImageWindow addImageWindow_;

  std::unique_ptr<TCatalogue> catalogue_;
  std::unique_ptr<TMainController> controller_;
  std::unique_ptr<TSearchHookup> search_;
  std::unique_ptr<TPicturesPart> pictures_;
  std::unique_ptr<TWebCommands> web_;
  std::unique_ptr<TMainWindow> window_;
  std::unique_ptr<TSignalEnd> signals_;
};
