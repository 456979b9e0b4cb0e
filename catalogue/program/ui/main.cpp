// Vaultia, the catalogue program: wires the windows to the catalogue's logic
// and gives it the real ports.
#include <QFileInfo>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/main/MainMessages.h"
#include "catalogue/main/ProgramFolder.h"
#include "catalogue/main/ui/CatalogueApplication.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/main/ui/Screenshot.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/SystemPorts.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/web/ui/WebCommands.h"
#include "engine/dataset/QuandraDBComponents.h"

int main(int argc, char** argv) {
  TCatalogueApplication app(argc, argv);
  app.setApplicationName("Vaultia");

  TQtPrompter prompter;
  TQtFileChooser files;
  TQtPickList pickList;
  TQtMenuChooser menus;
  TQtDatePicker dates;
  TQtShell shell;
  TQtProcessLauncher processes;
  TQtHttpClient http;
  TNoScanner scanner;
  TQtPrinter printer;
  TSystemClock clock;
  TSystemRandom random;
  const TCataloguePorts ports{&prompter, &files,   &pickList, &menus, &dates, &shell,
                              &processes, &http,   &scanner,  &printer, &clock, &random};
  app.setPrompter(&prompter);

  std::vector<std::string> arguments;
  const QStringList qtArguments = app.arguments();
  for (int i = 1; i < qtArguments.size(); ++i) arguments.push_back(qtArguments[i].toStdString());
  TCommandLine line;
  std::filesystem::path folder;
  const bool ready = RunGuarded(prompter, [&] {
    line = ParseCommandLine(arguments);
    folder = ResolveProgramFolder(line.Root, ProcessEnvironment());
    PrepareProgramFolder(folder, ShippedTemplateFolder(app.applicationFilePath().toStdString()));
  });
  if (!ready) return 1;

  std::unique_ptr<TFirstWindowScreenshot> screenshot;
  if (line.Screenshot)
    screenshot = std::make_unique<TFirstWindowScreenshot>(QFileInfo(QString::fromStdString(*line.Screenshot)).absoluteFilePath());

  int status = 0;
  {
    TCatalogue catalogue(folder, ports);
    TMainController controller(catalogue);
    if (line.Login) controller.SetAutoLogin(*line.Login);
    // Windows of other pieces plug in here: controller.Hooks().<Command> = ...;
    TWebCommands web(catalogue, controller.Records());
    auto& hooks = controller.Hooks();
    hooks.StartLocalServer = [&] { web.StartLocalServer(); };
    hooks.StopLocalServer = [&] { web.StopLocalServer(); };
    hooks.SendStatus = [&](const std::string& s) { web.SendStatus(s); };
    hooks.WebDataSync = [&] { web.WebDataSync(); };
    hooks.Import = [&] { web.ImportData(MainMsg::kRecordNameCaption); };
    hooks.EditWebAds = [&] { web.EditWebAds(); };
    controller.Create(line.Template);
    // The screenshot may already have been taken of the template pick list.
    if (!screenshot || !screenshot->done()) {
      TMainWindow window(controller);
      // Pages of other pieces: window.setNotesPage(...); window.setPicturesPage(...);
      prompter.SetParentWindow(&window);
      web.SetParentWindow(&window);
      files.SetParentWindow(&window);
      pickList.SetParentWindow(&window);
      menus.SetParentWindow(&window);
      dates.SetParentWindow(&window);
      printer.SetParentWindow(&window);
      window.show();
      status = app.exec();
    }
  }
  QuandraShutdownEngine();
  if (screenshot && !screenshot->saved()) status = status == 0 ? 1 : status;
  return status;
}
