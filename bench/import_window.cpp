// The import of a CSV file through the program's own windows, offscreen: the
// real program over a fresh "Coins" database, "Import Data", "Open Import
// File" (the file chosen in Qt's own dialog), the record name and all 26
// fields assigned by clicking the assignment row, "Perform Import", "Close",
// then the main window closed. Prints the seconds of each step per run and,
// over several runs, the medians.
//
//   bench_import_window [records] [runs]     (default 10000 1)
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ImportText.h"
#include "catalogue/login/ui/LoginWindow.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/ProgramFolder.h"
#include "catalogue/main/ui/CatalogueApplication.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/program/ui/VaultiaProgram.h"
#include "catalogue/records/RecordTable.h"
#include "catalogue/transfer/ui/ImportForm.h"
#include "tests/catalogue/support/ui/ModalDriver.h"
#include "tests/catalogue_e2e/ProgramWindows.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using cataloguetest::TModalDriver;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A failed check prints its message and exits at once with status 1, so no later step runs on a
// broken state.
void Require(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "bench_import_window: %s\n", what.c_str());
  std::exit(1);
}

// Open, Assign and Perform are measured inside the import window. Total spans the whole "Import
// Data" command that contains them, and Close is the main window's close.
struct TSteps {
  double Open = 0, Assign = 0, Perform = 0, Total = 0, Close = 0;
};

// The program's first start: a new database "Coins".
TMainWindow& StartProgram(TVaultiaProgram& program, TModalDriver& driver) {
  // Each expectation is registered before the window it answers appears. Clicks are queued with a
  // zero-delay timer so they run from the dialog's own event loop after the handler returns.
  driver.Expect("TLoginWindow", [](QWidget* w) {
    auto* login = static_cast<TLoginWindow*>(w);
    login->DatabaseBox()->clear();
    QTest::keyClicks(login->DatabaseBox(), "Coins");
    QTimer::singleShot(0, login->CreateButton(), &QPushButton::click);
  });
  driver.Expect("TDatabaseInfoDialog", [](QWidget* w) {
    auto* info = static_cast<TDatabaseInfoDialog*>(w);
    info->NameBox()->clear();
    QTest::keyClicks(info->NameBox(), "Coins");
    QTimer::singleShot(0, info->OkButton(), &QPushButton::click);
  });
  // Showing the main window brings up the login and database-info dialogs, which the two handlers
  // above answer.
  TMainWindow& window = program.ShowMainWindow();
  QSignalSpy activated(&window, &TMainWindow::activated);
  // The window is accepted if the spy already holds the signal; otherwise the check waits up to 30
  // seconds.
  Require(activated.count() > 0 || activated.wait(30000), "the main window did not come up");
  Require(driver.Done(), "the login was not answered");
  return window;
}

// The window's steps, timed from inside its modal loop.
void DriveImportForm(TModalDriver& driver, TSteps& steps) {
  driver.Expect("TImportForm", [&steps](QWidget* d) {
    // The work is posted rather than run in the handler, and the QPointer turns the posted call
    // into a no-op if the form is gone before it runs.
    QPointer<TImportForm> target(static_cast<TImportForm*>(d));
    TModalDriver::Post([&steps, target] {
      if (!target) return;
      auto start = Clock::now();
      // Open includes the file dialog, which is answered by the file expectation that ImportOnce
      // registers.
      target->OpenButton()->click();
      steps.Open = Since(start);
      start = Clock::now();
      QTableView* view = target->GridView();
      // Columns 0 to 26 of the assignment row are clicked in order. Each click opens a menu that
      // the ExpectMenu calls answer in the same order: "Record Name" first, then the template's
      // field names. Scrolling first makes the cell visible so its rectangle is valid.
      for (int col = 0; col <= TRecordTable::kFieldCount; ++col) {
        view->scrollTo(view->model()->index(0, col));
        const QRect rect = view->visualRect(view->model()->index(0, col));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
      }
      steps.Assign = Since(start);
      start = Clock::now();
      target->PerformButton()->click();
      steps.Perform = Since(start);
      // Closing the form ends its modal loop, which lets the triggered command finish.
      target->CloseButton()->click();
    });
  });
}

// Each run uses its own temporary folder and program, so runs share no database.
TSteps ImportOnce(int records) {
  testsupport::TempDir dir;
  const fs::path folder = dir.path() / "prog";
  fs::create_directories(folder);
  // The program folder is prepared from the templates under the build directory.
  PrepareProgramFolder(folder, fs::path(QUANDRA_BINARY_DIR) / "catalogue" / "templates");
  TModalDriver driver;
  auto program = e2e::MakeCoinsProgram(folder);
  TMainWindow& window = StartProgram(*program, driver);

  // The database starts with one record: the file makes it `records`.
  const fs::path file = dir.path() / "list.csv";
  // The database starts with one record, so 10,000 records need 9,999 lines.
  std::ofstream(file, std::ios::binary) << ImportText(records - 1);
  TSteps steps;
  // Expectations are queued in the order the windows appear: the form, the file dialog, 27 menus,
  // then two messages.
  DriveImportForm(driver, steps);
  e2e::ExpectFileChosen(driver, file);
  driver.ExpectMenu({"Record Name"});
  for (int f = 0; f < TRecordTable::kFieldCount; ++f)
    driver.ExpectMenu({QString::fromStdString(program->Catalogue().Template().FieldNames[f])});
  driver.AnswerMessage("imported", "OK");
  driver.AnswerMessage("records", "OK");
  const auto start = Clock::now();
  window.action(TMainCommand::Import)->trigger();
  steps.Total = Since(start);
  Require(driver.Done(), "windows not answered: " + driver.Pending().toStdString());
  // The count is read from the program's own record table, not from the import's messages.
  Require(program->Controller().Records().Table().RecordCount() == records, "the import did not make every record");
  const auto closing = Clock::now();
  window.close();
  steps.Close = Since(closing);
  static_cast<TCatalogueApplication*>(qApp)->setPrompter(nullptr);
  return steps;
}

void Print(const char* label, const TSteps& s) {
  std::printf("%-6s open %.3f  assign %.3f  perform %.3f  total %.3f  close %.3f\n", label, s.Open, s.Assign,
              s.Perform, s.Total, s.Close);
}

// The vector is taken by value, so the caller's order is untouched. For example, {3,1,2} gives 2,
// and {4,1,3,2} gives (2+3)/2 = 2.5.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument reads as 0, which the range check below rejects.
  const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
  Require(records >= 2 && records <= TRecordTable::kRecordLimit && runs >= 1,
          "usage: bench_import_window [records (2 to " + std::to_string(TRecordTable::kRecordLimit) + ")] [runs]");
  // The offscreen platform is used unless the caller chose one. Native dialogs are turned off so
  // the file chooser is Qt's own widget, which the driver can answer.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  TCatalogueApplication app(argc, argv);
  app.setApplicationName("Vaultia");
  // Closing the main window at the end of a run must not quit the application before the next run.
  app.setQuitOnLastWindowClosed(false);

  std::printf("import of %d records through the windows (seconds)\n", records);
  std::vector<TSteps> all;
  for (int run = 1; run <= runs; ++run) {
    all.push_back(ImportOnce(records));
    Print(("run " + std::to_string(run)).c_str(), all.back());
  }
  if (runs > 1) {
    // The pointer to member picks one field out of every run's steps.
    auto median = [&](double TSteps::*step) {
      std::vector<double> v;
      for (const TSteps& s : all) v.push_back(s.*step);
      return Median(v);
    };
    Print("median", {median(&TSteps::Open), median(&TSteps::Assign), median(&TSteps::Perform), median(&TSteps::Total),
                     median(&TSteps::Close)});
  }
  return 0;
}
