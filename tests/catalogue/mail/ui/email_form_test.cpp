// The e-mail window offscreen: settings kept in the INI file across a
// reopen, and sending on a thread of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <QTabWidget>

#include "catalogue/formats/GridModel.h"
#include "catalogue/mail/ui/EmailForm.h"
#include "tests/catalogue/support/FakePorts.h"

namespace {

namespace fs = std::filesystem;
using cataloguetest::FakePrompter;

// Gives each test a fresh, empty folder under the build tree's test-output/mail, removing whatever
// an earlier run left there, so any file checked afterwards was written by this run alone.
fs::path TestFolder(const std::string& name) {
  fs::path dir = fs::path(QUANDRA_BINARY_DIR) / "test-output" / "mail" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Reads the whole file into one string; a file that cannot be opened gives an empty string, which
// then fails the find checks below.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The first form lives in the inner scope, so the INI file is read only after that form and its
// store are gone; a second form over the same file must then show every value typed and open on
// its first page.
TEST(EmailForm, SettingsSurviveAReopen) {
  const fs::path dir = TestFolder("settings");
  const QString file = QString::fromStdString((dir / "TessellarStam.ini").string());
  FakePrompter prompter;
  {
    TQSettingsMailStore store(file);
    TEmailForm form({}, store, prompter);
    EXPECT_EQ(form.windowTitle(), "Email");
    EXPECT_EQ(form.Port()->text(), "25");
    EXPECT_EQ(form.Server()->text(), "");
    form.Server()->setText("mail.example.com");
    form.Port()->setText("2525");
    form.SenderEmail()->setText("me@example.com");
    // A name with a non-ASCII letter checks that the text goes through the file and back
    // unchanged.
    form.SenderName()->setText("Zo\u00eb");
    form.show();
    form.close();
  }
  // The raw file must hold a SETTINGS section and a MailServer key, not merely values the store
  // can read back.
  const std::string ini = ReadAll(dir / "TessellarStam.ini");
  EXPECT_NE(ini.find("[SETTINGS]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("MailServer=mail.example.com"), std::string::npos) << ini;
  TQSettingsMailStore store(file);
  TEmailForm again({}, store, prompter);
  EXPECT_EQ(again.Server()->text(), "mail.example.com");
  EXPECT_EQ(again.Port()->text(), "2525");
  EXPECT_EQ(again.SenderEmail()->text(), "me@example.com");
  EXPECT_EQ(again.SenderName()->text(), "Zo\u00eb");
  EXPECT_EQ(again.Pages()->currentIndex(), 0);
}

// A pipe in place of the settings file would hold the window for ever: it
// gives the defaults and is never written.
TEST(EmailForm, SettingsThatAreNoRegularFileGiveTheDefaults) {
  const fs::path dir = TestFolder("pipe");
  const fs::path pipe = dir / "TessellarStam.ini";
  // mkfifo makes a named pipe at the settings path, a non-regular file that would block a reader
  // until some writer opened it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  FakePrompter prompter;
  {
    TQSettingsMailStore store(QString::fromStdString(pipe.string()));
    TEmailForm form({}, store, prompter);
    EXPECT_EQ(form.Port()->text(), "25");
    form.Server()->setText("mail.example.com");
    form.show();
    form.close();
  }
  // After the close the path is still a pipe, so the store neither wrote to it nor replaced it
  // with a regular file.
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// Holds every send until released, so the test sees the window while a
// send is under way.
struct Gate {
  // Guards open and requests, which the sending thread and the test both touch.
  std::mutex m;
  // Wakes the blocked Send once the test sets open.
  std::condition_variable cv;
  bool open = false;
  // Each request the client got, in the order sent.
  std::vector<TSmtpRequest> requests;
};

class GatedClient : public ISmtpClient {
 public:
  explicit GatedClient(Gate& gate) : gate_(gate) {}
  // Blocks the sending thread until the test opens the gate, then records the request; an address
  // starting with "bad" makes it throw, which stands for a failed delivery to that one recipient.
  void Send(const TSmtpRequest& request) override {
    std::unique_lock lock(gate_.m);
    gate_.cv.wait(lock, [&] { return gate_.open; });
    gate_.requests.push_back(request);
    if (request.To.rfind("bad", 0) == 0) throw std::runtime_error("550");
  }

 private:
  Gate& gate_;
};

// Keeps settings in memory only; its port "abc" is not a number, which the send test relies on.
class MemoryStore : public IMailSettingsStore {
 public:
  TMailSettings Read() override { return Settings; }
  void Write(const TMailSettings& s) override { Settings = s; }
  TMailSettings Settings{"127.0.0.1", "abc", "me@example.com", "Me"};
};

TEST(EmailForm, SendsOffTheWindowThread) {
  Gate gate;
  MemoryStore store;
  FakePrompter prompter;
  // Three recipients: ticked, unticked, and ticked with a failing address. The last argument makes
  // the client for the send, so every send goes through a GatedClient on this test's gate.
  TEmailForm form({{true, "1", "Ann", "ann@example.com"},
                   {false, "2", "Bob", "bob@example.com"},
                   {true, "3", "Bad", "bad@example.com"}},
                  store, prompter, [&] { return std::make_unique<GatedClient>(gate); });
  // The list's fourth column holds each recipient's send status.
  QTreeWidget* list = form.Recipients();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(3), "Message not sent");
  form.Subject()->setText("Hello");
  form.Priority()->setCurrentText("High");
  // A body line that starts with a dot checks how such a line is written into the message text.
  form.Body()->setPlainText("line one\n.line two");
  QSignalSpy sent(&form, &TEmailForm::sent);
  form.SendButton()->click();
  // The window still runs its events while the send waits.
  EXPECT_TRUE(form.Sending());
  EXPECT_FALSE(form.SendButton()->isEnabled());
  QTest::qWait(50);
  EXPECT_TRUE(form.Sending());
  form.close();  // refused while sending
  {
    std::lock_guard lock(gate.m);
    gate.open = true;
  }
  gate.cv.notify_all();
  // Waits up to five seconds for the sent signal while running the event loop, so the results
  // posted back from the sending thread can reach the window.
  ASSERT_TRUE(sent.wait(5000));
  EXPECT_FALSE(form.Sending());
  // The ticked good address is marked sent, the unticked one is left as it was, and the failing
  // one shows ERROR, with a single error box for the whole send.
  EXPECT_EQ(list->topLevelItem(0)->text(3), "Message Sent");
  EXPECT_EQ(list->topLevelItem(1)->text(3), "Message not sent");
  EXPECT_EQ(list->topLevelItem(2)->text(3), "ERROR");
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{"error: " + std::string(MailMsg::kNotAllSent)}));
  // Only the two ticked recipients were sent to; Bob made no request.
  ASSERT_EQ(gate.requests.size(), 2u);
  EXPECT_EQ(gate.requests[0].Port, 25);  // "abc" is no port
  EXPECT_NE(gate.requests[0].Text.find("X-Priority: 1"), std::string::npos);
  // The body's line break becomes CRLF and the leading dot is written as =2E rather than sent
  // bare.
  EXPECT_NE(gate.requests[0].Text.find("line one\r\n=2Eline two"), std::string::npos);
  // "Select All" ticks the unticked one.
  for (QPushButton* b : form.findChildren<QPushButton*>())
    if (b->text() == "Select All") b->click();
  EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
}

// The grid's labels are Line ID, Name and Phone, with no e-mail column, so RunGridEmail tells the
// user through the prompter with exactly one info message.
TEST(EmailForm, GridWithoutEmailOrNameColumnIsTold) {
  TGridModel grid(3, 3);
  grid.SetCell(0, 0, "Line ID");
  grid.SetCell(1, 0, "Name");
  grid.SetCell(2, 0, "Phone");
  FakePrompter prompter;
  RunGridEmail(nullptr, grid, QString::fromStdString((TestFolder("grid") / "x.ini").string()), prompter);
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{"info: Email field are not defined on the current grid."}));
}

}  // namespace
