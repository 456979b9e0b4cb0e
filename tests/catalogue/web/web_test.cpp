/*
 * Tests of web publishing: address encoding, the settings file, the publisher's "Web Sync" flow,
 * the online status calls and the ads editor. Fakes stand in for the shell, sync window, transport
 * and ads editor, and record what they were given. The stub-server tests send through a real curl
 * transport to a local python stub, and the mode passed to Base decides how the stub answers. In
 * the flow, missing settings stop it first, then a declined confirm, then a failed export; a
 * failed upload leaves the published page unopened.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/web/WebPublisher.h"
#include "tests/catalogue/transfer/ExportFixture.h"
#include "tests/catalogue/web/StubServer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Records each file or address it is asked to open, and reports success.
class FakeShell : public IShell {
 public:
  bool Open(const std::string& fileOrUrl) override {
    Opened.push_back(fileOrUrl);
    return true;
  }
  std::vector<std::string> Opened;
};

// "Web Sync" without a window: runs the upload here, keeping the progress.
class FakeSyncWindow : public IWebSyncWindow {
 public:
  // Runs the upload on the caller's thread and keeps every percent reported; its progress never
  // asks to cancel.
  TUploadResult RunUpload(const std::function<TUploadResult(const TWebProgress&)>& upload) override {
    ++Runs;
    return upload([this](int percent) {
      Progress.push_back(percent);
      return true;
    });
  }
  int Runs = 0;
  std::vector<int> Progress;
};

class CountingTransport : public IWebTransport {
 public:
  // Sends nothing: it records the address and returns an empty reply, so a test can prove no call
  // was made at all.
  TWebReply Send(const TWebRequest& request, const TWebProgress&) override {
    Urls.push_back(request.Url);
    return {};
  }
  std::vector<std::string> Urls;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(WebEncoding, QueryValuesPathSegmentsAndAddresses) {
  // In query values a space becomes "+", and even "-", "_", "." and "~" are percent-encoded; each
  // byte above ASCII becomes its own %XX.
  EXPECT_EQ(EncodeQueryValue("My Coins & Stamps"), "My+Coins+%26+Stamps");
  EXPECT_EQ(EncodeQueryValue(""), "");
  EXPECT_EQ(EncodeQueryValue("a-b_c.d~/\xC3\xA9"), "a%2Db%5Fc%2Ed%7E%2F%C3%A9");
  // Path segments keep "-", "_", "." and "~" but encode space, "/" and "?", so a name cannot add
  // path levels; a segment of ".." is still encoded so it cannot climb one.
  EXPECT_EQ(EncodePathSegment("Coins & Stamps/x?"), "Coins%20%26%20Stamps%2Fx%3F");
  EXPECT_EQ(EncodePathSegment("a-b_c.d~"), "a-b_c.d~");
  EXPECT_EQ(EncodePathSegment(".."), "%2E%2E");

  // Status and page addresses are built on the service base, the upload address on the upload
  // base; each appends a fixed path.
  const TWebSettings s{"https://h.example", "https://up.example"};
  EXPECT_EQ(StatusUrl(s, "AB12", "on", "My Coins & Stamps"),
            "https://h.example/database/quorval.exe?FileCode=AB12&Status=on&LocalFile=My+Coins+%26+Stamps");
  EXPECT_EQ(PublishedPageUrl(s, "Coins & Stamps", "AB12"), "https://h.example/database/Coins%20%26%20Stamps/AB12/first.html");
  EXPECT_EQ(UploadUrl(s), "https://up.example/database/dbreceive.exe");
}

TEST(WebSettings, OnlyPlainWebAddressesConfigure) {
  testsupport::TempDir dir;
  EXPECT_FALSE(LoadWebSettings(dir.path()).Configured()) << "no file";
  struct Case {
    const char* text;
    const char* service;
    const char* upload;
  };
  // Blank lines, "#" lines and CR are skipped, and keys and values are trimmed around "=", with a
  // trailing "/" dropped. A value is kept only if it is an http or https address with a host and
  // no spaces, the scheme in either case; otherwise it stays empty, so the first case keeps a port
  // and a path while the others lose one or both values.
  const Case cases[] = {
      {"# web\r\nServiceBase = https://h.example/ \r\n\r\nUploadBase=http://up.example:8080/in\r\n", "https://h.example",
       "http://up.example:8080/in"},
      {"ServiceBase=https://h.example\n", "https://h.example", ""},
      {"ServiceBase=file:///etc/passwd\nUploadBase=ftp://up.example\n", "", ""},
      {"ServiceBase=https://h x\nUploadBase=https://\n", "", ""},
      {"ServiceBase=javascript:alert(1)\nUploadBase=HTTPS://UP.example\n", "", "HTTPS://UP.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFileBytes(dir / "web.conf", c.text);
    const TWebSettings s = LoadWebSettings(dir.path());
    EXPECT_EQ(s.ServiceBase, c.service);
    EXPECT_EQ(s.UploadBase, c.upload);
  }
}

TEST(WebPublishing, WithoutSettingsNothingIsCalled) {
  transfertest::ExportDatabase db;
  CountingTransport transport;
  FakeShell shell;
  FakeSyncWindow window;
  TWebPublisher publisher(db.Dir.path(), {}, {&db.Prompter, &shell, &window, &transport});
  // Yes answers are ready, so only the missing settings can stop the flow before a prompt.
  db.Prompter.Answers = {TPromptAnswer::Yes, TPromptAnswer::Yes};
  TExportSource source{&db.Template, "Coins.tab", db.Model.get(), "Coins"};
  // With false the user is told the settings are missing, and the call returns before any prompt,
  // export or upload.
  EXPECT_EQ(publisher.WebDataSync(source, false), TWebSyncResult::NotConfigured);
  EXPECT_EQ(db.Prompter.Shown, std::vector<std::string>{std::string("info: ") + WebMsg::kNotConfigured});
  EXPECT_EQ(publisher.WebDataSync(source, true), TWebSyncResult::NotConfigured);
  EXPECT_EQ(db.Prompter.Shown.size(), 1u) << "the shut-down passes over it silently";
  EXPECT_FALSE(publisher.CheckConfigured());
  {
    // With empty settings Send refuses, returning false, and no address reaches the transport.
    TOnlineStatus status(transport, {});
    EXPECT_FALSE(status.Send("AB12", "on", "Coins"));
  }
  EXPECT_TRUE(transport.Urls.empty());
  EXPECT_TRUE(shell.Opened.empty());
  EXPECT_EQ(window.Runs, 0);
  EXPECT_FALSE(fs::exists(db.Dir / "Data/Database/HOARD"));
}

class WebStubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped, not failed, where python3 is missing, since the stub server needs it.
    if (!webtest::HavePython()) GTEST_SKIP() << "python3 is not installed";
    stub = std::make_unique<webtest::StubServer>();
    ASSERT_TRUE(stub->Started());
    transport = MakeCurlTransport();
  }
  // Status and page addresses always use the stub's "ok" mode; only the upload takes the given
  // mode, so a test can make just the upload fail.
  TWebSettings Settings(const std::string& uploadMode) { return {stub->Base("ok"), stub->Base(uploadMode)}; }

  std::unique_ptr<webtest::StubServer> stub;
  std::unique_ptr<IWebTransport> transport;
};

TEST_F(WebStubTest, StatusCallsOnAndOff) {
  {
    // Send returns without waiting for the call; Drain waits for both, so the stub has seen them
    // in order before the block ends.
    TOnlineStatus status(*transport, Settings("ok"));
    EXPECT_TRUE(status.Send("AB12", "on", "My Coins & Stamps"));
    EXPECT_TRUE(status.Send("AB12", "off", "My Coins & Stamps"));
    status.Drain();
  }
  const auto requests = stub->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Path, "/ok/database/quorval.exe?FileCode=AB12&Status=on&LocalFile=My+Coins+%26+Stamps");
  EXPECT_EQ(requests[0].UserAgent, "6");
  EXPECT_EQ(requests[1].Path, "/ok/database/quorval.exe?FileCode=AB12&Status=off&LocalFile=My+Coins+%26+Stamps");
}

TEST_F(WebStubTest, UpdateWebsiteUploadsAndOpensThePage) {
  transfertest::ExportDatabase db;
  FakeShell shell;
  FakeSyncWindow window;
  TWebPublisher publisher(db.Dir.path(), Settings("ok"), {&db.Prompter, &shell, &window, transport.get()});
  // One Yes for the upload confirm, the only prompt shown, as the last check proves.
  db.Prompter.Answers = {TPromptAnswer::Yes};
  TExportSource source{&db.Template, "Coins.tab", db.Model.get(), "Coins"};
  ASSERT_EQ(publisher.WebDataSync(source, false), TWebSyncResult::Published);

  // The exported file is named after the database's file code; its bytes are the request body, and
  // its name is sent as the user agent.
  const std::string code = db.Model->Database().FileCode;
  const fs::path file = db.Dir / "Data/Database/HOARD" / (code + ".hwf");
  const auto requests = stub->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Path, "/ok/database/dbreceive.exe");
  EXPECT_EQ(requests[0].ContentType, "multipart/form-data");
  EXPECT_EQ(requests[0].UserAgent, code + ".hwf");
  EXPECT_EQ(requests[0].Body, ReadFileBytes(file));
  // The server's reply is written to logdata.txt in the database folder.
  EXPECT_EQ(ReadFileBytes(db.Dir / "logdata.txt"), "reply to /ok/database/dbreceive.exe");
  ASSERT_FALSE(window.Progress.empty());
  EXPECT_EQ(window.Progress.back(), 100);
  // The page address is built from the service base, the template name "Coins" and the file code.
  EXPECT_EQ(shell.Opened, std::vector<std::string>{stub->Base("ok") + "/database/Coins/" + code + "/first.html"});
  EXPECT_EQ(db.Prompter.Shown, std::vector<std::string>{std::string("confirm: ") + WebMsg::kAskUpload});
}

// Failure statuses and a dropped connection are reported, and the published
// page is not opened.
TEST_F(WebStubTest, FailedUploadsAreReported) {
  struct Case {
    const char* mode;
    std::string error;
  };
  // A dropped connection has no fixed text: the transport's own error follows the message, so only
  // a longer message is checked.
  const Case cases[] = {{"fail500", "HTTP status 500"}, {"fail404", "HTTP status 404"}, {"drop", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    transfertest::ExportDatabase db;
    FakeShell shell;
    FakeSyncWindow window;
    TWebPublisher publisher(db.Dir.path(), Settings(c.mode), {&db.Prompter, &shell, &window, transport.get()});
    db.Prompter.Answers = {TPromptAnswer::Yes};
    TExportSource source{&db.Template, "Coins.tab", db.Model.get(), "Coins"};
    // Even with the shut-down flag the confirm and the error are shown; only the not-configured
    // notice goes unsaid at shut-down.
    EXPECT_EQ(publisher.WebDataSync(source, true), TWebSyncResult::UploadFailed);
    EXPECT_TRUE(shell.Opened.empty());
    ASSERT_EQ(db.Prompter.Shown.size(), 2u);
    const std::string shown = db.Prompter.Shown[1];
    // rfind at position 0 checks that the message starts with the prefix.
    EXPECT_EQ(shown.rfind(std::string("error: ") + WebMsg::kUploadFailed, 0), 0u) << shown;
    if (!c.error.empty())
      EXPECT_EQ(shown, std::string("error: ") + WebMsg::kUploadFailed + c.error);
    else
      EXPECT_GT(shown.size(), std::string("error: ").size() + std::string(WebMsg::kUploadFailed).size());
  }
}

TEST_F(WebStubTest, DeclinedOrFailedExportSendsNothing) {
  transfertest::ExportDatabase db;
  FakeShell shell;
  FakeSyncWindow window;
  TWebPublisher publisher(db.Dir.path(), Settings("ok"), {&db.Prompter, &shell, &window, transport.get()});
  TExportSource source{&db.Template, "Coins.tab", db.Model.get(), "Coins"};
  db.Prompter.Answers = {TPromptAnswer::No};
  // On No nothing is exported: the HOARD folder is not even created.
  EXPECT_EQ(publisher.WebDataSync(source, true), TWebSyncResult::Declined);
  EXPECT_FALSE(fs::exists(db.Dir / "Data/Database/HOARD"));

  // A damaged picture file fails the export: no upload of an older file.
  WriteFileBytes(ImageFilePath(db.Folder, "123456789"), "damaged");
  db.Prompter.Answers = {TPromptAnswer::Yes};
  // Three messages now: the declined confirm, this confirm and the export error.
  EXPECT_EQ(publisher.WebDataSync(source, false), TWebSyncResult::ExportFailed);
  EXPECT_EQ(db.Prompter.Shown.size(), 3u);
  EXPECT_EQ(db.Prompter.Shown[2].rfind("error: ", 0), 0u);
  EXPECT_EQ(window.Runs, 0);
  // Across both calls no request reached the stub.
  EXPECT_TRUE(stub->Requests().empty());
  EXPECT_TRUE(shell.Opened.empty());
}

// A server that does not answer hits the time-outs; the status calls' thread
// ends within its bound.
TEST_F(WebStubTest, SlowServerHitsTheTimeOut) {
  TWebRequest request;
  request.Url = stub->Base("slow") + "/x";
  // A one-second bound on the whole request; the stub never answers, so the reply must be
  // incomplete with an error.
  request.TimeoutMs = 1000;
  auto start = std::chrono::steady_clock::now();
  TWebReply reply = transport->Send(request);
  EXPECT_FALSE(reply.Completed);
  EXPECT_FALSE(reply.Error.empty());
  EXPECT_LT(SecondsSince(start), 4.0);

  request.TimeoutMs = 0;
  request.Post = true;
  request.Body = "upload";
  // Here the one-second low-speed limit is what must end the stalled POST.
  request.LowSpeedSeconds = 1;
  start = std::chrono::steady_clock::now();
  reply = transport->Send(request);
  EXPECT_FALSE(reply.Completed);
  // Well before the stub would answer (30 s).
  EXPECT_LT(SecondsSince(start), 15.0);

  start = std::chrono::steady_clock::now();
  {
    // Destroying the status object while its call is under way must return within kStatusTimeoutMs
    // plus slack; the 200 ms sleep lets the call start first.
    TOnlineStatus status(*transport, {stub->Base("slow"), stub->Base("slow")});
    status.Send("AB12", "off", "Coins");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_LT(SecondsSince(start), kStatusTimeoutMs / 1000.0 + 2.0);
}

// A service that never answers holds up a close only within the grace: the
// call under way is abandoned through its progress, the queued one dropped.
TEST(OnlineStatus, AServiceThatNeverAnswersIsLeftAtTheClose) {
  // Polls progress every 10 ms for up to 20 s; a false answer marks the call abandoned and ends
  // it.
  struct Hanging : IWebTransport {
    TWebReply Send(const TWebRequest& request, const TWebProgress& progress) override {
      ++Calls;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < until) {
        if (progress && !progress(0)) {
          Abandoned = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      (void)request;
      return {};
    }
    std::atomic<int> Calls{0};
    std::atomic<bool> Abandoned{false};
  } transport;
  {
    // The addresses only make the settings configured; this transport never reads them.
    TOnlineStatus status(transport, {"http://127.0.0.1:9", "http://127.0.0.1:9"});
    EXPECT_TRUE(status.Send("AB12", "on", "Coins"));
    EXPECT_TRUE(status.Send("AB12", "off", "Coins"));
  }
  // One call means "off" never reached the transport.
  EXPECT_EQ(transport.Calls, 1);
  EXPECT_TRUE(transport.Abandoned);
}

// Certificates are verified: a server whose certificate no authority signed
// is refused before any request reaches it.
TEST(WebTransport, UnverifiedCertificateIsRefused) {
  if (!webtest::HavePython() || std::system("openssl version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 or openssl is not installed";
  testsupport::TempDir dir;
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                         "subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  webtest::StubServer stub(60, cert, key);
  ASSERT_TRUE(stub.Started());
  TWebRequest request;
  request.Url = stub.Base("ok", "https") + "/x";
  request.TimeoutMs = 10000;
  const TWebReply reply = MakeCurlTransport()->Send(request);
  EXPECT_FALSE(reply.Completed);
  EXPECT_NE(reply.Error.find("certificate"), std::string::npos) << reply.Error;
  // The stub records no request because the handshake failed first.
  EXPECT_TRUE(stub.Requests().empty());
}

class FakeAdsEditor : public IAdsEditor {
 public:
  // Records each ads value shown and returns Answer; an empty Answer makes EditAds return false.
  std::optional<TWebAds> EditAds(const TWebAds& ads) override {
    Shown.push_back(ads);
    return Answer;
  }
  std::vector<TWebAds> Shown;
  std::optional<TWebAds> Answer;
};

TEST(WebAds, EditorReadsAndWritesTheStateFile) {
  transfertest::ExportDatabase db;
  // SaveNextRecID leaves a state file on disk, whose banners the editor must show.
  db.Model->SaveNextRecID();
  const fs::path stateFile = StateFilePath(db.Folder, TRecordTable::kTableName);
  // Read again from the file, not taken from memory.
  db.Model->Database().TopBanner = {"unsaved"};
  TWebPublisher publisher(db.Dir.path(), {}, {&db.Prompter, nullptr, nullptr, nullptr});
  FakeAdsEditor editor;
  // No answer: false is returned and nothing is written.
  EXPECT_FALSE(publisher.EditWebAds(*db.Model, editor));
  ASSERT_EQ(editor.Shown.size(), 1u);
  EXPECT_EQ(editor.Shown[0], (TWebAds{{"<b>Top</b>", "line 2"}, {}, true}));

  editor.Answer = TWebAds{{}, {"<i>bottom</i>"}, false};
  // With agree off the ads are still saved and the call returns true, but the user is told to
  // agree first.
  EXPECT_TRUE(publisher.EditWebAds(*db.Model, editor));
  EXPECT_EQ(db.Prompter.Shown, std::vector<std::string>{std::string("info: ") + WebMsg::kAgreeFirst});
  TDatabaseState stored;
  ASSERT_TRUE(LoadStateFile(stateFile, stored, SystemRandomBytes()));
  EXPECT_TRUE(stored.TopBanner.empty());
  EXPECT_EQ(stored.BottomBanner, std::vector<std::string>{"<i>bottom</i>"});
  EXPECT_FALSE(stored.Agree);
}

}  // namespace
