// The main window started on damaged files: a user list that cannot be read
// opens nothing (neither --login nor the login window), and a damaged
// picture file costs its record's pictures, never the database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "catalogue/login/UserList.h"
#include "catalogue/login/ui/LoginWindow.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/pictures/ui/ImagesPage.h"
#include "catalogue/ports/SystemPorts.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/HostileFiles.h"
#include "tests/catalogue/support/SampleDatabase.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a temporary program folder holding the shipped Stamps template and a two-record
// database "Stamps". The fake prompter and pick list are wired into the ports beside the system
// random and clock, and every TCatalogue built here uses those ports.
class DamagedFilesWindow : public ::testing::Test {
 protected:
  DamagedFilesWindow() {
    // QUANDRA_BINARY_DIR is the build directory, where the shipped templates are found.
    fs::copy_file(fs::path(QUANDRA_BINARY_DIR) / "catalogue/templates/Stamps.tab", dir / "Stamps.tab");
    cataloguetest::MakeSampleDatabase(dir.path(), "Stamps",
                                      {{"Penny Black", {"Europe", "Penny Black", "1840"}, ""},
                                       {"Inverted Jenny", {"Americas", "Jenny", "1918"}, ""}});
    ports.Prompter = &prompter;
    ports.PickList = &pickList;
    ports.Random = &random;
    ports.Clock = &clock;
  }

  // The fake prompter keeps every shown message as text that starts with its kind. Calling rfind
  // at position 0 is a prefix test, so only messages starting with "error: " are kept.
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const std::string& shown : prompter.Shown)
      if (shown.rfind("error: ", 0) == 0) errors.push_back(shown);
    return errors;
  }

  testsupport::TempDir dir;
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakePickList pickList;
  TSystemRandom random;
  TSystemClock clock;
  TCataloguePorts ports;
};

TEST_F(DamagedFilesWindow, AnUnreadableUserListOpensNothing) {
  const fs::path list = dir / kUserListFile;
  // One user, Ann, with a hashed password and Stamps as the database. The good bytes saved here
  // are the starting point for each kind of damage.
  SaveUserList(list, {{"Ann", HashPassword("pw"), "Stamps"}});
  const std::string good = testsupport::ReadFileBytes(list);
  for (const auto& damage : cataloguetest::CommonDamage(good)) {
    // Of the kinds CommonDamage offers, only these three are run.
    if (damage.Name != "half" && damage.Name != "fifo" && damage.Name != "dev_zero_link") continue;
    SCOPED_TRACE(damage.Name);
    // remove_all clears whatever the previous pass left at the path, even when it is not a regular
    // file.
    fs::remove_all(list);
    damage.Make(list);
    // Clearing the messages makes each damage's error count its own.
    prompter.Shown.clear();
    TCatalogue catalogue(dir.path(), ports);
    TMainController controller(catalogue);
    // SetAutoLogin plays the part of --login. It is expected to be refused on the unreadable list,
    // and the login window then follows.
    controller.SetAutoLogin("Stamps");
    controller.Create(std::nullopt);
    TMainWindow window(controller);
    // The login window follows the refused --login: the right password
    // opens nothing either; then Exit.
    bool sawLogin = false;
    QTimer drive;
    // The login window runs modally, so it is driven from a timer that polls every 20 ms until
    // that window is the active modal widget.
    QObject::connect(&drive, &QTimer::timeout, [&] {
      auto* login = qobject_cast<TLoginWindow*>(QApplication::activeModalWidget());
      if (!login) return;
      // The timer is stopped before the clicks so the login is filled in and answered once.
      drive.stop();
      sawLogin = true;
      login->DatabaseBox()->setText("Stamps");
      login->UserBox()->setText("Ann");
      login->PasswordBox()->setText("pw");
      QTest::mouseClick(login->LoginButton(), Qt::LeftButton);
      // The right password is refused as well, because the list cannot be read, so the login
      // window stays up until Exit.
      EXPECT_TRUE(login->isVisible());
      QTest::mouseClick(login->ExitButton(), Qt::LeftButton);
    });
    drive.start(20);
    QSignalSpy activated(&window, &TMainWindow::activated);
    window.show();
    // activated is awaited for up to 10 seconds, and the short wait after it lets queued events
    // finish before the checks.
    ASSERT_TRUE(activated.wait(10000));
    QTest::qWait(50);
    EXPECT_TRUE(sawLogin);
    EXPECT_FALSE(controller.DatabaseOpened());
    EXPECT_FALSE(controller.Records().IsOpen());
    // Once for --login, once for the login window's Login: each names the file.
    const std::vector<std::string> errors = Errors();
    // On failure, the first shown message is printed to show what went wrong instead.
    ASSERT_EQ(errors.size(), 2u) << (prompter.Shown.empty() ? "" : prompter.Shown.front());
    for (const std::string& error : errors)
      EXPECT_EQ(error.rfind("error: The file \"" + list.string() + "\" cannot be read: ", 0), 0u) << error;
    // The list itself stays as it was found.
    if (damage.Name == "half") {
      // A half-damaged list must still hold exactly its first half, so nothing rewrote it.
      EXPECT_EQ(testsupport::ReadFileBytes(list), good.substr(0, good.size() / 2));
    }
  }
}

TEST_F(DamagedFilesWindow, ADamagedPictureFileCostsOnlyItsRecordsPictures) {
  // Record 1's pictures with one byte of a column name changed.
  const fs::path picture = ImageFilePath(dir / "Stamps", "1");
  {
    TPictureTable table;
    // The block ends the table once it has saved its single picture row.
    table.Append({"2026-12-13", "Harbour", ".jpg", ".jpg", "4", true, "JPEG"});
    table.SaveToFile(picture);
  }
  std::string bytes = testsupport::ReadFileBytes(picture);
  const size_t at = bytes.find("imageextention");
  // The test stops here if the column name is missing, because writing at npos + 7 would index out
  // of range.
  ASSERT_NE(at, std::string::npos);
  // Replacing one byte inside the stored column name makes the file unreadable as a picture table,
  // while its size stays the same.
  bytes[at + 7] = 'X';
  testsupport::WriteFileBytes(picture, bytes);

  TCatalogue catalogue(dir.path(), ports);
  TMainController controller(catalogue);
  controller.SetAutoLogin("Stamps");
  controller.Create(std::nullopt);
  TQtPictureDecoder decoder;
  TQtAddImageWindow addWindow(prompter);
  TPicturesPart pictures(dir.path(), {&prompter, nullptr, &clock, nullptr, &decoder, &addWindow});
  // Adding the pictures part to the record model makes moving to a record load that record's
  // picture file.
  controller.Records().AddPart(&pictures);
  TMainWindow window(controller);
  auto* page = new TImagesPage(pictures, prompter);
  window.setPicturesPage(page);
  QSignalSpy activated(&window, &TMainWindow::activated);
  window.show();
  ASSERT_TRUE(activated.wait(10000));
  ASSERT_TRUE(controller.DatabaseOpened());

  // One message, naming the file; the record shows without pictures.
  const std::vector<std::string> errors = Errors();
  // The damage is reported once, and it names the picture file. No further error is raised for the
  // database.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind(std::string("error: ") + PictureMsg::kDamagedFile, 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find(picture.string()), std::string::npos) << errors[0];
  // The list is empty because record 1's pictures are lost, yet record 1 stays current.
  EXPECT_EQ(page->List()->topLevelItemCount(), 0);
  EXPECT_EQ(controller.Records().CurrentRecordID(), "1");
  // The other record and back; closing keeps the damaged file as it was.
  ASSERT_TRUE(controller.Records().NextRecord());
  controller.Records().FirstRecord();
  window.close();
  EXPECT_EQ(testsupport::ReadFileBytes(picture), bytes);
}

}  // namespace
