/*
 * Builds the whole program from its parts and wires the controller's hooks. The constructor picks
 * each port, either the one passed in or the Qt or system one held as a member, and builds the
 * catalogue, controller, search hookup, pictures part and web commands over them. The hooks are
 * lambdas that capture this and read window_ only when called. ShowMainWindow must come after the
 * constructor: it makes the window, gives its pages and the dialog ports a parent, and connects
 * the signal and session ends. The destructor tears the parts down in reverse order and then
 * removes the temporary images.
 */
#include "catalogue/program/ui/VaultiaProgram.h"

#include <QApplication>
#include <QSessionManager>

#include "catalogue/barcodes/ui/BarcodeWindows.h"
#include "catalogue/cdplayer/ui/CdPlayerWindow.h"
#include "catalogue/diagram/ui/DiagramWindow.h"
#include "catalogue/graph/ui/GraphWindow.h"
#include "catalogue/imagereport/ui/ImageReportLaunch.h"
#include "catalogue/main/MainMessages.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/main/ui/SignalEnd.h"
#include "catalogue/notes/ui/NotesPage.h"
#include "catalogue/tools/ui/ToolWindows.h"
#include "catalogue/transfer/ui/ImportCommand.h"

namespace {

// Picks given when it is not null, otherwise the program's own real port; a test that passes a
// prompter thus replaces prompter_ everywhere it is used.
template <class T>
T* Or(T* given, T* real) {
  return given ? given : real;
}

}  // namespace

// The initializers depend on the members' declaration order in the header. scanner_ is declared
// after pickList_ and prompter_ and uses them, ports_ comes after every real port it points to,
// and addImageWindow_ comes after ports_, whose prompter it takes.
TVaultiaProgram::TVaultiaProgram(std::filesystem::path folder, const TCataloguePorts& ports)
    : folder_(std::move(folder)),
      scanner_(Or<IPickList>(ports.PickList, &pickList_), Or<IPrompter>(ports.Prompter, &prompter_)),
      ports_{Or<IPrompter>(ports.Prompter, &prompter_), Or<IFileChooser>(ports.Files, &files_),
             Or<IPickList>(ports.PickList, &pickList_), Or<IMenuChooser>(ports.Menus, &menus_),
             Or<IDatePicker>(ports.Dates, &dates_), Or<IShell>(ports.Shell, &shell_),
             Or<IProcessLauncher>(ports.Processes, &processes_), Or<IHttpClient>(ports.Http, &http_),
             Or<IScanner>(ports.Scanner, &scanner_), Or<IPrinter>(ports.Printer, &printer_),
             Or<IClock>(ports.Clock, &clock_), Or<IRandom>(ports.Random, &random_)},
      addImageWindow_(*ports_.Prompter) {
  // The catalogue keeps ports_, a member, so the pointers it holds stay valid until the destructor
  // resets catalogue_.
  catalogue_ = std::make_unique<TCatalogue>(folder_, ports_);
  controller_ = std::make_unique<TMainController>(*catalogue_);
  TMainController& controller = *controller_;
  // Other pieces' windows (hooks) and record parts plug in before the window is built.
  search_ = std::make_unique<TSearchHookup>(controller);
  auto& hooks = controller.Hooks();
  // The hooks run only from the window's commands, so window_ is set by then.
  hooks.ImageReport = [this] { OpenImageReport(*controller_, window_.get()); };
  hooks.Album = [this] { OpenAlbum(*controller_, window_.get()); };
  pictures_ = std::make_unique<TPicturesPart>(
      folder_, TPicturesPorts{ports_.Prompter, ports_.Files, ports_.Clock, ports_.Scanner, &pictureDecoder_,
                              &addImageWindow_});
  // The pictures part is registered with the record model before any window exists, so the images
  // page made later finds it.
  controller.Records().AddPart(pictures_.get());
  hooks.Calculator = [this] { ShowCalculator(window_.get()); };
  hooks.Calendar = [this] { ShowCalendar(window_.get()); };
  hooks.About = [this] { ShowAboutBox(catalogue_->Template(), window_.get()); };
  hooks.BarcodeScanning = [this](const std::vector<std::string>& barcodes, const std::vector<std::string>& quantities) {
    RunBarcodeScan(window_.get(), catalogue_->Template(), barcodes, quantities, controller_->Records(), *controller_,
                   *ports_.Prompter);
  };
  hooks.Graph = [this](const std::vector<std::string>&) {
    ShowGraphWindow(window_.get(), catalogue_->Template(), *ports_.Prompter);
  };
  hooks.ShowDiagram = [this](const std::vector<int>& fields) {
    return ShowRelationDiagram(window_.get(), controller_->Records(), fields, *ports_.Random, *ports_.Prompter);
  };
  hooks.CDPlayer = [this] { ShowCdPlayer(window_.get()); };
  // web_ is created before the hooks that call it; each of those hooks dereferences web_ when it
  // runs, not when it is set.
  web_ = std::make_unique<TWebCommands>(*catalogue_, controller.Records());
  hooks.StartLocalServer = [this] { web_->StartLocalServer(); };
  hooks.StopLocalServer = [this] { web_->StopLocalServer(); };
  hooks.SendStatus = [this](const std::string& s) { web_->SendStatus(s); };
  hooks.WebDataSync = [this] { web_->WebDataSync(); };
  hooks.Import = [this] { ImportData(*catalogue_, controller_->Records(), window_.get(), MainMsg::kRecordNameCaption); };
  hooks.EditWebAds = [this] { web_->EditWebAds(); };
}

TVaultiaProgram::~TVaultiaProgram() {
  // signals_ is released before window_, because its callback calls endQuietly on the window.
  signals_.reset();
  // The window refers to the controller, the pages to the record parts.
  window_.reset();
  web_.reset();
  search_.reset();
  controller_.reset();
  pictures_.reset();
  catalogue_.reset();
  // The copies of the pictures shown go with the program.
  RemoveTempImages(folder_);
}

void TVaultiaProgram::SetAutoLogin(const std::string& database) { controller_->SetAutoLogin(database); }

void TVaultiaProgram::Create(const std::optional<std::string>& templateArgument) {
  controller_->Create(templateArgument);
}

TMainWindow& TVaultiaProgram::ShowMainWindow() {
  window_ = std::make_unique<TMainWindow>(*controller_);
  TMainWindow& window = *window_;
  search_->Attach(window);
  window.setPicturesPage(new TImagesPage(*pictures_, *ports_.Prompter));
  addImageWindow_.SetParentWindow(&window);
  auto* notes = new TNotesPage;
  // The notes page gets two callbacks: one reads its text as RTF and the other shows RTF text, so
  // the window can save and load notes without knowing the page type.
  window.setNotesPage(notes, {[notes] { return notes->Rtf(); }, [notes](const std::string& rtf) { notes->ShowRtf(rtf); }});
  // The dialog ports get the main window as their parent only from here on.
  prompter_.SetParentWindow(&window);
  web_->SetParentWindow(&window);
  files_.SetParentWindow(&window);
  pickList_.SetParentWindow(&window);
  menus_.SetParentWindow(&window);
  dates_.SetParentWindow(&window);
  printer_.SetParentWindow(&window);
  // The signal number is not used; every signal handled ends the window the same quiet way, and
  // only while a window exists.
  signals_ = std::make_unique<TSignalEnd>([this](int) {
    if (window_) window_->endQuietly();
  });
  // The session manager first asks for the data to be saved, then ends the program.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window,
                   [this](QSessionManager&) { controller_->SaveForSession(); });
  // The window is the connection's context, so both connections end with it. The check skips a
  // controller that has already shut down, such as one closed through File > Close.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, &window, [this] {
    if (window_ && !controller_->IsShutDown()) window_->endQuietly();
  });
  window.show();
  return window;
}
