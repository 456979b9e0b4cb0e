/*
 * Helpers that start the real program and answer its modal windows through a TModalDriver. Each
 * helper queues the windows and menus it expects on the driver before the action that opens them,
 * so each answer is in place when its window appears; the answers then click controls as a user
 * would.
 */
#include "tests/catalogue_e2e/ProgramWindows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <string>

#include "catalogue/main/ui/CatalogueApplication.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/transfer/ui/ImportForm.h"
#include "tests/catalogue/support/ui/ModalDriver.h"

namespace e2e {

using cataloguetest::TModalDriver;

std::unique_ptr<TVaultiaProgram> MakeCoinsProgram(const std::filesystem::path& folder) {
  auto program = std::make_unique<TVaultiaProgram>(folder);
  // The application's prompter is pointed at this program's before Create, so message boxes shown
  // while the database is made go through it.
  static_cast<TCatalogueApplication*>(qApp)->setPrompter(&program->Prompter());
  program->Create(std::string("Coins.tab"));
  return program;
}

void ExpectFileChosen(TModalDriver& driver, const std::filesystem::path& file) {
  driver.Expect("QFileDialog", [file](QWidget* d) {
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr) << "not Qt's own file dialog";
    name->setText(QString::fromStdString(file.string()));
    static_cast<QDialog*>(d)->accept();
  });
}

void ImportList(TModalDriver& driver, TMainWindow& window, const std::filesystem::path& file) {
  driver.Expect("TImportForm", [](QWidget* d) {
    // QPointer because the form may close before the posted step runs; the step then does nothing.
    QPointer<TImportForm> target(static_cast<TImportForm*>(d));
    // Posted so the clicks run from the event loop once the form is up, not inside the driver's
    // callback.
    TModalDriver::Post([target] {
      if (!target) return;
      target->OpenButton()->click();
      QTableView* view = target->GridView();
      // Clicks the first cell of each column; each click opens the field menu that the two
      // ExpectMenu calls answer, record name first.
      for (int col = 0; col < 2; ++col) {
        const QRect rect = view->visualRect(view->model()->index(0, col));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
      }
      target->PerformButton()->click();
      target->CloseButton()->click();
    });
  });
  // The expectations follow the order the windows open: the form, the file chooser, then the two
  // menus.
  ExpectFileChosen(driver, file);
  driver.ExpectMenu({"Record Name"});
  driver.ExpectMenu({"Denomination"});
  window.action(TMainCommand::Import)->trigger();
}

}  // namespace e2e
