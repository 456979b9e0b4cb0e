// Vaultia, the catalogue program: reads the command line, prepares the
// program folder and runs the program's windows (TVaultiaProgram).
#include <QFileInfo>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/main/ProgramFolder.h"
#include "catalogue/main/ui/CatalogueApplication.h"
#include "catalogue/main/ui/Screenshot.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/program/ui/VaultiaProgram.h"
#include "engine/dataset/QuandraDBComponents.h"

namespace {

TVaultiaProgram* running = nullptr;

// Qt ends the process with exit() when the X server goes away: the record
// shown and the database are saved as at close, with no window to ask.
void SaveBeforeExit() {
  if (!running || running->Controller().IsShutDown() || !running->Controller().Records().IsOpen()) return;
  try {
    TRecordModel& records = running->Controller().Records();
    if (records.RecordCount() > 0) records.SaveRecordData();
    records.SaveFile();
  } catch (...) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  TCatalogueApplication app(argc, argv);
  app.setApplicationName("Vaultia");

  std::vector<std::string> arguments;
  const QStringList qtArguments = app.arguments();
  for (int i = 1; i < qtArguments.size(); ++i) arguments.push_back(qtArguments[i].toStdString());
  TCommandLine line;
  std::filesystem::path folder;
  {
    TQtPrompter prompter;
    const bool ready = RunGuarded(prompter, [&] {
      line = ParseCommandLine(arguments);
      folder = ResolveProgramFolder(line.Root, ProcessEnvironment());
      PrepareProgramFolder(folder, ShippedTemplateFolder(app.applicationFilePath().toStdString()));
    });
    if (!ready) return 1;
  }

  std::unique_ptr<TFirstWindowScreenshot> screenshot;
  if (line.Screenshot)
    screenshot = std::make_unique<TFirstWindowScreenshot>(QFileInfo(QString::fromStdString(*line.Screenshot)).absoluteFilePath());

  int status = 0;
  {
    TVaultiaProgram program(folder);
    running = &program;
    std::atexit(SaveBeforeExit);
    app.setPrompter(&program.Prompter());
    if (line.Login) program.SetAutoLogin(*line.Login);
    program.Create(line.Template);
    // The screenshot may already have been taken of the template pick list.
    if (!screenshot || !screenshot->done()) {
      program.ShowMainWindow();
      status = app.exec();
    }
    app.setPrompter(nullptr);
    running = nullptr;
  }
  QuandraShutdownEngine();
  if (screenshot && !screenshot->saved()) status = status == 0 ? 1 : status;
  return status;
}
