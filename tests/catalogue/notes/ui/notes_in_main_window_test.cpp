// The notes page in the main window: a formatted note reaches the record
// table as RTF when the record is left, comes back when it is shown again,
// and is in "data.dat" after shut-down.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <filesystem>

#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/notes/Rtf.h"
#include "catalogue/notes/ui/NotesPage.h"
#include "catalogue/ports/SystemPorts.h"
#include "catalogue/records/RecordTable.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/SampleDatabase.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(NotesInMainWindow, FormattedNoteReachesTheRecordTable) {
  testsupport::TempDir dir;
  fs::copy_file(fs::path(QUANDRA_BINARY_DIR) / "catalogue/templates/Stamps.tab", dir / "Stamps.tab");
  cataloguetest::MakeSampleDatabase(dir.path(), "Stamps",
                                    {{"Penny Black", {"Europe", "Penny Black", "1840"}, "Stanley"},
                                     {"Inverted Jenny", {"Americas", "Jenny", "1918"}, "Siegel"}});
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakePickList pickList;
  TSystemRandom random;
  TCataloguePorts ports;
  ports.Prompter = &prompter;
  ports.PickList = &pickList;
  ports.Random = &random;
  auto catalogue = std::make_unique<TCatalogue>(dir.path(), ports);
  auto controller = std::make_unique<TMainController>(*catalogue);
  // The database named here is the Stamps one built above, so the window's activation can be
  // awaited without answering any login.
  controller->SetAutoLogin("Stamps");
  controller->Create(std::nullopt);
  {
    TMainWindow window(*controller);
    auto* notes = new TNotesPage;
    // The window reads the page's note through the first function and puts a stored note back
    // through the second. The record moves below depend on both.
    window.setNotesPage(notes, {[notes] { return notes->Rtf(); },
                                [notes](const std::string& rtf) { notes->ShowRtf(rtf); }});
    QSignalSpy activated(&window, &TMainWindow::activated);
    window.show();
    // The typing waits for the window's activated signal, for up to ten seconds.
    ASSERT_TRUE(activated.wait(10000));
    window.recordBook()->setCurrentIndex(TMainWindow::NotesPage);

    QTest::keyClicks(notes->Editor(), "Bought at ");
    // Bold and red are set with nothing selected, so they apply only to "auction", typed next.
    // That gives the two runs checked below: a plain "Bought at " and a formatted "auction".
    notes->setBold(true);
    notes->setColorEntry(notes->ColorBox()->findText("Red"));
    QTest::keyClicks(notes->Editor(), "auction");
    QTest::qWait(20);
    fs::create_directories(fs::path(QUANDRA_BINARY_DIR) / "screenshots");
    window.grab().save(QString::fromStdString((fs::path(QUANDRA_BINARY_DIR) / "screenshots" /
                                               "main-window-notes.png").string()));

    // Leaving the record has to store the note and show the second record's empty note. Coming
    // back then has to load the note from the table rather than keep the editor's contents.
    window.action(TMainCommand::NextRecord)->trigger();
    EXPECT_EQ(notes->PlainText(), "");
    window.action(TMainCommand::PriorRecord)->trigger();
    EXPECT_EQ(notes->PlainText(), "Bought at auction");
    const TRichText shown = ReadRtf(notes->Rtf());
    ASSERT_EQ(shown.Paragraphs.size(), 1u);
    ASSERT_EQ(shown.Paragraphs[0].Runs.size(), 2u);
    EXPECT_TRUE(shown.Paragraphs[0].Runs[1].Format.Bold);
    EXPECT_EQ(shown.Paragraphs[0].Runs[1].Format.Color, 0xFF0000u);
    window.close();
  }
  // The window's scope has already ended. Resetting the controller is the shut-down that writes
  // "data.dat", which is then loaded afresh.
  controller.reset();
  TRecordTable saved;
  saved.Load(dir / "Stamps" / "data.dat");
  TQuandraTable& data = saved.Data();
  data.First();
  const std::string stored = data.FieldByName("notes").AsString();
  // The field holds the note as RTF, not as plain text, and NotesPlainText recovers the typed
  // words from it.
  EXPECT_EQ(stored.substr(0, 6), "{\\rtf1");
  EXPECT_EQ(NotesPlainText(stored), "Bought at auction");
}

}  // namespace
