/*
 * Drives the login window and the database info dialog through Qt's test helpers, against a
 * temporary directory and fake ports. The fixture wires a fake prompter, a fixed random source and
 * a fake record view into a record model, then builds the login over the temporary directory. Each
 * window under test takes that login and a callback that supplies the create dialog's answer. The
 * first test runs a cancelled create, a successful create, then a failed and a successful login
 * against a saved user list. The second test checks how the info dialog fills in dates and locks
 * the name.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "catalogue/login/UserList.h"
#include "catalogue/login/ui/LoginWindow.h"
#include "catalogue/records/RecordModel.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/support/TempDir.h"

namespace {

class LoginWindowTest : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the ports can take their addresses. The
  // records model must exist before the login, which is built from it; reverse destruction order
  // then tears down the login before the records.
  LoginWindowTest() {
    TRecordModelPorts ports;
    ports.Prompter = &prompter;
    ports.Random = &random;
    ports.View = &view;
    records = std::make_unique<TRecordModel>(ports);
    login = std::make_unique<TLogin>(dir.path(), prompter, *records);
  }

  testsupport::TempDir dir;
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakeRandom random = cataloguetest::FakeRandom::Fixed(3);
  cataloguetest::FakeRecordView view;
  std::unique_ptr<TRecordModel> records;
  std::unique_ptr<TLogin> login;
};

TEST_F(LoginWindowTest, CreatesThenLogsInWithAMaskedPassword) {
  std::optional<TDatabaseInfo> answer;
  // The callback captures answer by reference, so each click on Create sees the value answer holds
  // at that moment. An empty optional stands for a cancelled create dialog.
  TLoginWindow window(*login, "Coins", [&] { return answer; });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "Login");
  EXPECT_EQ(window.DatabaseBox()->text(), "Coins");
  EXPECT_EQ(window.PasswordBox()->echoMode(), QLineEdit::Password);
  // A screenshot is saved only when the environment variable names a directory; otherwise this
  // step does nothing.
  if (const char* keep = std::getenv("VAULTIA_SCREENSHOT_DIR"))
    window.grab().save(QString(keep) + "/login.png");

  // Cancel in the create dialog creates nothing and keeps the window.
  QTest::mouseClick(window.CreateButton(), Qt::LeftButton);
  EXPECT_TRUE(window.isVisible());
  // Nothing is written to disk on cancel, so no database directory appears.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Coins"));

  // With an answer present, Create writes the database's data file under the directory and closes
  // the window as accepted.
  answer = TDatabaseInfo{"Coins", "", "", "Coins", "", ""};
  QTest::mouseClick(window.CreateButton(), Qt::LeftButton);
  EXPECT_EQ(window.result(), QDialog::Accepted);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Coins" / "data.dat"));

  // A user list holding Ann with the hash of "pw" for this database lets a fresh window log in;
  // its callback returns nullopt because this part never creates.
  SaveUserList(dir.path() / kUserListFile, {{"Ann", HashPassword("pw"), "Coins"}});
  TLoginWindow again(*login, "Coins", [] { return std::nullopt; });
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  QTest::keyClicks(again.UserBox(), "Ann");
  QTest::keyClicks(again.PasswordBox(), "wrong");
  // A wrong password keeps the window open and reports the error through the fake prompter, whose
  // last shown line is checked.
  QTest::mouseClick(again.LoginButton(), Qt::LeftButton);
  EXPECT_TRUE(again.isVisible());
  EXPECT_EQ(prompter.Shown.back(), "error: The entered user name or password is incorrect.");
  // setText replaces the field; keyClicks would append to "wrong".
  again.PasswordBox()->setText("pw");
  QTest::mouseClick(again.LoginButton(), Qt::LeftButton);
  EXPECT_EQ(again.result(), QDialog::Accepted);
  EXPECT_EQ(prompter.Shown.back(), "info: Database Opened !");
}

TEST(DatabaseInfoDialog, EmptyDatesTakeTodayAndFileCodeLocksTheName) {
  // The second argument is today's date, which fills both empty date fields.
  TDatabaseInfoDialog fresh(TDatabaseInfo{"", "", "", "Coins", "", ""}, "12/12/2026");
  EXPECT_TRUE(fresh.NameBox()->isEnabled());
  EXPECT_EQ(fresh.Info().DateCreated, "12/12/2026");
  EXPECT_EQ(fresh.Info().DateUpdated, "12/12/2026");
  // Passing the trailing code and number disables the name box, while given dates are kept rather
  // than replaced by today.
  TDatabaseInfoDialog kept(TDatabaseInfo{"Coins", "Me", "", "Coins", "01/01/2020", "02/02/2021"}, "12/12/2026",
                           "ABCDEFGHIJ", 12);
  EXPECT_FALSE(kept.NameBox()->isEnabled());
  EXPECT_EQ(kept.Info().DateCreated, "01/01/2020");
  kept.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&kept));
  if (const char* keep = std::getenv("VAULTIA_SCREENSHOT_DIR"))
    kept.grab().save(QString(keep) + "/database_info.png");
  QTest::mouseClick(kept.OkButton(), Qt::LeftButton);
  EXPECT_EQ(kept.result(), QDialog::Accepted);
  // Accepting with OK leaves Description reading "Coins".
  EXPECT_EQ(kept.Info().Description, "Coins");
}

}  // namespace
