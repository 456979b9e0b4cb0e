// Vaultia, the catalogue program: wires the windows to the catalogue's logic
// and gives it the real ports.
#include <QApplication>
#include <QFileInfo>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/barcodes/ui/BarcodeWindows.h"
#include "catalogue/imagereport/ui/ImageReportLaunch.h"
#include "catalogue/cdplayer/ui/CdPlayerWindow.h"
#include "catalogue/diagram/ui/DiagramWindow.h"
#include "catalogue/graph/ui/GraphWindow.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/main/MainMessages.h"
#include "catalogue/main/ProgramFolder.h"
#include "catalogue/main/ui/CatalogueApplication.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/main/ui/Screenshot.h"
#include "catalogue/pictures/SaneScanner.h"
#include "catalogue/pictures/ui/ImagesPage.h"
#include "catalogue/notes/ui/NotesPage.h"
#include "catalogue/tools/ui/ToolWindows.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/SystemPorts.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/search/ui/SearchHookup.h"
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
  TSaneScanner scanner(&pickList, &prompter);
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
    // Other pieces' windows (hooks) and record parts plug in before the window is built.
    TSearchHookup search(controller);
    QWidget* mainWindow = nullptr;
    controller.Hooks().ImageReport = [&] { OpenImageReport(controller, mainWindow); };
    controller.Hooks().Album = [&] { OpenAlbum(controller, mainWindow); };
    TQtPictureDecoder pictureDecoder;
    TQtAddImageWindow addImageWindow(prompter);
    TPicturesPart pictures(folder, {&prompter, &files, &clock, &scanner, &pictureDecoder, &addImageWindow});
    controller.Records().AddPart(&pictures);
    controller.Hooks().Calculator = [&] { ShowCalculator(mainWindow); };
    controller.Hooks().Calendar = [&] { ShowCalendar(mainWindow); };
    controller.Hooks().About = [&] { ShowAboutBox(catalogue.Template(), mainWindow); };
    controller.Hooks().BarcodeScanning = [&](const std::vector<std::string>& barcodes,
                                             const std::vector<std::string>& quantities) {
      RunBarcodeScan(mainWindow, catalogue.Template(), barcodes, quantities, controller.Records(), controller,
                     prompter);
    };
    controller.Hooks().Graph = [&](const std::vector<std::string>&) {
      ShowGraphWindow(mainWindow, catalogue.Template(), prompter);
    };
    controller.Hooks().ShowDiagram = [&](const std::vector<int>& fields) {
      return ShowRelationDiagram(mainWindow, controller.Records(), fields, random);
    };
    controller.Hooks().CDPlayer = [&] { ShowCdPlayer(mainWindow); };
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
      mainWindow = &window;
      search.Attach(window);
      window.setPicturesPage(new TImagesPage(pictures, prompter));
      addImageWindow.SetParentWindow(&window);
      auto* notes = new TNotesPage;
      window.setNotesPage(notes, {[notes] { return notes->Rtf(); }, [notes](const std::string& rtf) { notes->ShowRtf(rtf); }});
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
