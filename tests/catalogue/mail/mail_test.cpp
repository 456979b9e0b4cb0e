/*
 * Checks the mail code at three levels: the text helpers (port parsing, plain address checks,
 * header cleaning and encoding, quoted-printable bodies, recipients read from a grid), the send
 * rules over a scripted client, and whole sends through curl to a local SMTP server. The server is
 * a Python aiosmtpd script run as a child process; it writes its port and each received message
 * (envelope, headers, body) as files in a temporary directory, which the tests read back. Server
 * tests are skipped when no Python with aiosmtpd is found. A last test sends to a silent socket, a
 * closed port and a malformed host and expects errors.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/formats/GridModel.h"
#include "catalogue/mail/CurlSmtp.h"
#include "catalogue/mail/Mail.h"
#include "tests/catalogue/support/RunCommand.h"
#include "tests/support/TempDir.h"

// Needed so posix_spawnp can hand the test's own environment to the server process.
extern char** environ;

namespace {

// Builds a message with only the subject set; the priority and body keep their defaults.
TMailMessage Subject(std::string subject) {
  TMailMessage message;
  message.Subject = std::move(subject);
  return message;
}

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

// Strips carriage returns so CRLF output can be split by getline and compared with LF text.
std::string NoCR(std::string s) {
  std::erase(s, '\r');
  return s;
}

// ---- the message's text

TEST(MailText, PortFallsBackTo25) {
  struct Case {
    const char* Text;
    int Port;
  };
  // Only plain decimal text from 1 to 65535 is taken. A leading space, a sign, trailing letters, 0
  // and 65536 all fall back to 25.
  for (const Case& c : {Case{"2525", 2525}, Case{"25", 25}, Case{"587", 587}, Case{"abc", 25}, Case{"", 25},
                        Case{"80x", 25}, Case{" 587", 25}, Case{"0", 25}, Case{"-1", 25}, Case{"65536", 25},
                        Case{"65535", 65535}}) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(MailPort(c.Text), c.Port);
  }
}

TEST(MailText, OnlyOnePlainAddressIsAnAddress) {
  for (const char* good : {"bob@example.com", "a.b+tag@sub.example.org", "x@localhost", "o'neil@example.ie"})
    EXPECT_TRUE(IsPlainAddress(good)) << good;
  // Display names, lists, CRLF, spaces, doubled, leading or trailing dots, a hyphen-led domain,
  // non-ASCII bytes and quoted local parts are all rejected.
  for (const char* bad : {"", "bob", "@example.com", "bob@", "Bob <bob@example.com>", "a@example.com, b@example.com",
                          "a@example.com\r\nRCPT TO:<b@example.com>", "a b@example.com", "a@exa mple.com",
                          "a@@example.com", "a@example..com", ".a@example.com", "a.@example.com", "a@-example.com",
                          "z\xc3\xb6@example.com", "a@example.com>", "\"a\"@example.com", "a@example.com;b@x.com"})
    EXPECT_FALSE(IsPlainAddress(bad)) << bad;
}

TEST(MailText, HeaderTextLosesControlsAndIsEncodedWhenNotAscii) {
  // CR, LF, tab and control bytes are dropped, so "Bcc:" stays inside the subject text instead of
  // starting a new header line.
  EXPECT_EQ(CleanHeaderText("Hi\r\nBcc: x@y.com\t\x01\x7f!"), "HiBcc: x@y.com!");
  EXPECT_EQ(EncodeHeaderText("Plain subject"), "Plain subject");
  EXPECT_EQ(EncodeHeaderText("Gr\xc3\xbc\xc3\x9f" "e"), "=?UTF-8?B?R3LDvMOfZQ==?=");
  // Long text: several encoded words of at most 75 characters, folded, no
  // character cut between two words.
  std::string longText;
  // Forty repeats of a five-byte sequence give 200 bytes, which is more than three encoded words
  // can carry.
  for (int i = 0; i < 40; ++i) longText += "\xc3\xa9\xe2\x82\xac";  // é€
  std::string encoded = EncodeHeaderText(longText);
  std::istringstream lines(NoCR(encoded));
  std::string line;
  int words = 0;
  while (std::getline(lines, line)) {
    // Every line after the first starts with a space, which folds it into the same header.
    if (words) { ASSERT_EQ(line[0], ' '); }
    // 76 is the 75-character word limit plus the folding space.
    EXPECT_LE(line.size(), 76u);
    ++words;
  }
  EXPECT_GT(words, 3);
  // An empty name gives just the angle address; commas or quotes force a quoted name with escapes;
  // CRLF is removed inside the quotes; non-ASCII names are encoded.
  EXPECT_EQ(FormatMailbox("", "a@b.com"), "<a@b.com>");
  EXPECT_EQ(FormatMailbox("Ann Lee", "a@b.com"), "Ann Lee <a@b.com>");
  EXPECT_EQ(FormatMailbox("Lee, Ann \"Q\"", "a@b.com"), "\"Lee, Ann \\\"Q\\\"\" <a@b.com>");
  EXPECT_EQ(FormatMailbox("Eve\r\nBcc: m@x.com", "a@b.com"), "\"EveBcc: m@x.com\" <a@b.com>");
  EXPECT_EQ(FormatMailbox("Zo\xc3\xab", "a@b.com"), "=?UTF-8?B?Wm/Dqw==?= <a@b.com>");
}

TEST(MailText, QuotedPrintableKeepsLinesShortAndDotsSafe) {
  EXPECT_EQ(QuotedPrintable("a=b"), "a=3Db");
  // A dot at the start of a line becomes =2E, so a lone "." cannot end the SMTP data early. A bare
  // LF becomes CRLF, a trailing space becomes =20, and an existing CRLF followed by a tab is kept.
  EXPECT_EQ(QuotedPrintable(".dot\n.\nend "), "=2Edot\r\n=2E\r\nend=20");
  EXPECT_EQ(QuotedPrintable("caf\xc3\xa9\r\n\tx"), "caf=C3=A9\r\n\tx");
  // The '=' at index 100 expands to three characters; soft breaks keep every line at 76 or less,
  // so 2000 characters need more than 26 lines.
  std::string longLine(2000, 'x');
  longLine[100] = '=';
  std::string qp = QuotedPrintable(longLine);
  size_t start = 0, lines = 0;
  while (start < qp.size()) {
    size_t end = qp.find("\r\n", start);
    if (end == std::string::npos) end = qp.size();
    EXPECT_LE(end - start, 76u);
    start = end + 2;
    ++lines;
  }
  EXPECT_GT(lines, 26u);
}

TEST(MailText, RecipientsFromTheGridsLastEmailAndNameColumns) {
  TGridModel grid(5, 5);
  const char* header[] = {"Line ID", "Name", "Email", "Contact name", "Email (work)"};
  // Row 0 holds the headers. The address comes from the last email column (index 4, not 2), and
  // the name from the contact column; column 0 gives the line ID.
  for (int c = 0; c < 5; ++c) grid.SetCell(c, 0, header[c]);
  grid.SetCell(0, 1, "1");
  grid.SetCell(3, 1, "Ann");
  grid.SetCell(4, 1, "ann@example.com");
  grid.SetCell(0, 2, "7");
  grid.SetCell(3, 2, "Bob");
  grid.SetCell(2, 2, "home@example.com");
  grid.SetCell(4, 2, "bob@example.com");
  grid.SetCell(0, 3, "x");
  auto recipients = RecipientsFromGrid(grid);
  ASSERT_TRUE(recipients);
  // Rows 1 to 3 become recipients: row 2's home address in column 2 is ignored, row 3 has no
  // address, and row 4 falls outside the range.
  ASSERT_EQ(recipients->size(), 3u);  // rows 1 to R-2
  // A recipient read from the grid starts ticked, with status "Message not sent".
  EXPECT_EQ((*recipients)[0], (TMailRecipient{true, "1", "Ann", "ann@example.com", "Message not sent"}));
  EXPECT_EQ((*recipients)[1].Address, "bob@example.com");
  EXPECT_EQ((*recipients)[2].Address, "");
  grid.SetCell(3, 0, "Contact");
  grid.SetCell(1, 0, "Who");
  // Once columns 1 and 3 no longer carry these name headers, no recipient list is returned.
  EXPECT_FALSE(RecipientsFromGrid(grid));
}

// ---- sending: the rules over a scripted client

class ScriptClient : public ISmtpClient {
 public:
  void Send(const TSmtpRequest& request) override {
    Requests.push_back(request);
    // Any address starting with "fail" throws, which SendMail must turn into an ERROR status.
    if (request.To.rfind("fail", 0) == 0) throw std::runtime_error("refused");
  }
  std::vector<TSmtpRequest> Requests;
};

// Fields are server, port text, sender address and sender name.
TMailSettings Sender() { return {"127.0.0.1", "2525", "sender@example.com", "Sender"}; }

TEST(MailSend, OutcomeTable) {
  struct Case {
    std::vector<std::string> Addresses;
    std::vector<std::string> Statuses;
    const char* Message;
    bool IsError;
  };
  const std::string S = "Message Sent", E = "ERROR", N = "Message not sent";
  // Rows hold, in order: addresses that are no usable recipient at all; a first-send failure that
  // stops the rest; a later failure that does not stop the others; full success; and a non-plain
  // first address that fails before any send.
  const Case cases[] = {
      {{"nobody", ""}, {N, N}, "No recipients selected.", true},
      {{"fail@x.com", "ok@x.com"}, {E, N}, MailMsg::kCouldNotSend, true},
      {{"ok@x.com", "fail@x.com", "ok2@x.com"}, {S, E, S}, MailMsg::kNotAllSent, true},
      {{"ok@x.com", "ok2@x.com"}, {S, S}, "Your message has been sent.", false},
      // An address that is not one plain address fails without a send.
      {{"a@x.com, b@x.com", "ok@x.com"}, {E, N}, MailMsg::kCouldNotSend, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    std::vector<TMailRecipient> recipients;
    for (const auto& a : c.Addresses) recipients.push_back({true, "1", "N", a, MailMsg::kSent});
    ScriptClient client;
    std::vector<std::string> heard(recipients.size());
    // The callback receives each recipient's index and status as it is set, so heard must end
    // equal to the returned statuses.
    TSendOutcome o = SendMail(Sender(), Subject("s"), recipients, client, 0,
                              [&](size_t i, const std::string& status) { heard[i] = status; });
    EXPECT_EQ(o.Statuses, c.Statuses);
    EXPECT_EQ(heard, c.Statuses);
    EXPECT_EQ(o.Message, c.Message);
    EXPECT_EQ(o.IsError, c.IsError);
  }
  // Unticked recipients are skipped; a port that is not a number is 25.
  ScriptClient client;
  TMailSettings settings = Sender();
  settings.Port = "abc";
  // Recipients built from four fields keep the default status, so the skipped row reports "Message
  // not sent".
  TSendOutcome o = SendMail(settings, Subject("s"), {{false, "1", "A", "a@x.com"}, {true, "2", "B", "b@x.com"}}, client, 0);
  ASSERT_EQ(client.Requests.size(), 1u);
  EXPECT_EQ(client.Requests[0].To, "b@x.com");
  EXPECT_EQ(client.Requests[0].Port, 25);
  EXPECT_EQ(o.Statuses, (std::vector<std::string>{N, S}));
  // A sender address that is not plain fails every send.
  settings.SenderEmail = "me@x.com\r\nRCPT TO:<m@x.com>";
  o = SendMail(settings, Subject("s"), {{true, "1", "A", "a@x.com"}}, client, 0);
  EXPECT_EQ(o.Statuses, (std::vector<std::string>{E}));
  EXPECT_EQ(client.Requests.size(), 1u);
}

// ---- sending to a real SMTP server

// The Python that has aiosmtpd (the system's, when another one comes first
// on the path); empty when none has.
std::string SmtpPython() {
  // The system Python is tried before whichever python3 comes first on the path.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    int status = 0;
    // The exit status is 0 only when the import succeeds.
    cataloguetest::RunCommand(std::string(python) + " -c 'import aiosmtpd' >/dev/null 2>&1", &status);
    if (status == 0) return python;
  }
  return {};
}

class SmtpServer {
 public:
  explicit SmtpServer(const fs::path& out) : out_(out) {
    const std::string script = std::string(QUANDRA_SOURCE_DIR) + "/tests/catalogue/mail/smtp_server.py";
    const std::string python = SmtpPython();
    // The script takes the output directory and a further argument of "60".
    std::vector<std::string> args = {python, script, out.string(), "60"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // pid_ is reset to 0 on failure, so the wait loop is skipped and the destructor sends no
    // signal.
    if (python.empty() || posix_spawnp(&pid_, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    // Polls for up to 200 × 50 ms = 10 s for the server to write its port file.
    for (int i = 0; pid_ && i < 200 && !fs::exists(out / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port_ = ReadFileBytes(out / "port");
  }
  // The child is sent SIGTERM, then reaped with waitpid so no zombie is left.
  ~SmtpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Ready() const { return !port_.empty(); }
  const std::string& Port() const { return port_; }
  // Message n (from 1): "env", "hdr" or "body".
  std::string Part(int n, const char* part) const {
    return ReadFileBytes(out_ / ("msg" + std::to_string(n) + "." + part));
  }
  // Counts msg1.body, msg2.body, … up to the first missing file.
  int Messages() const {
    int n = 0;
    while (fs::exists(out_ / ("msg" + std::to_string(n + 1) + ".body"))) ++n;
    return n;
  }

 private:
  fs::path out_;
  pid_t pid_ = 0;
  std::string port_;
};

bool HaveSmtpServer() { return !SmtpPython().empty(); }

class MailServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSmtpServer()) GTEST_SKIP() << "python3-aiosmtpd missing";
    server = std::make_unique<SmtpServer>(dir.path());
    ASSERT_TRUE(server->Ready());
    // The non-ASCII sender name checks header encoding from end to end.
    settings = {"127.0.0.1", server->Port(), "sender@example.com", "S\xc3\xa9nder Name"};
  }
  testsupport::TempDir dir;
  std::unique_ptr<SmtpServer> server;
  TMailSettings settings;
  TCurlSmtpClient client{5, 20};
};

TEST_F(MailServerTest, TwoRecipientsGetTheWholeMessage) {
  std::string longLine;
  while (longLine.size() < 2000) longLine += "word=\xc3\xa9 ";
  longLine.resize(2000);
  // Leading dots, a lone dot, an empty line and a trailing space must all arrive exactly as
  // written.
  const std::vector<std::string> body = {"Hello Zo\xc3\xab,", ".leading dot", ".", "", longLine, "end with blank "};
  TMailMessage message{"Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x93 news", TMailPriority::High, body};
  std::vector<TMailRecipient> recipients = {{true, "1", "Ann Lee", "ann@example.com"},
                                            {true, "2", "Zo\xc3\xab \xc3\x9cnic\xc3\xb8" "de", "zoe@example.com"},
                                            {false, "3", "Not ticked", "nt@example.com"}};
  // The unticked third recipient is not sent, so the server stores exactly two messages.
  TSendOutcome o = SendMail(settings, message, recipients, client, 1700000000);
  EXPECT_EQ(o.Statuses, (std::vector<std::string>{"Message Sent", "Message Sent", "Message not sent"}));
  EXPECT_EQ(o.Message, "Your message has been sent.");
  ASSERT_EQ(server->Messages(), 2);
  // The envelope file holds the sender, then the recipient, one per line.
  EXPECT_EQ(server->Part(1, "env"), "sender@example.com\nann@example.com\n");
  EXPECT_EQ(server->Part(2, "env"), "sender@example.com\nzoe@example.com\n");
  std::string expectBody;
  for (const auto& line : body) expectBody += line + "\n";
  // Trailing newlines are trimmed on both sides, so only the line contents are compared.
  expectBody.pop_back();
  for (int n = 1; n <= 2; ++n) {
    std::string received = NoCR(server->Part(n, "body"));
    while (!received.empty() && received.back() == '\n') received.pop_back();
    EXPECT_EQ(received, expectBody);
    const std::string hdr = server->Part(n, "hdr");
    // The expected headers hold the raw UTF-8 input, so the encoded words are checked as read back
    // by the server.
    EXPECT_NE(hdr.find("Subject: Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x93 news\n"), std::string::npos) << hdr;
    EXPECT_NE(hdr.find("From: S\xc3\xa9nder Name <sender@example.com>\n"), std::string::npos) << hdr;
    // High priority shows up as X-Priority 1.
    EXPECT_NE(hdr.find("X-Priority: 1\n"), std::string::npos);
  }
  EXPECT_NE(server->Part(2, "hdr").find("To: Zo\xc3\xab \xc3\x9cnic\xc3\xb8" "de <zoe@example.com>\n"),
            std::string::npos);
}

TEST_F(MailServerTest, RefusalOfTheFirstRecipientStopsTheRest) {
  // The server refuses this first address; as with the scripted client, that stops the rest, and
  // nothing is stored.
  TSendOutcome o = SendMail(settings, Subject("s"), {{true, "1", "R", "refuse@example.com"}, {true, "2", "B", "bob@example.com"}},
                            client, 0);
  EXPECT_EQ(o.Statuses, (std::vector<std::string>{"ERROR", "Message not sent"}));
  EXPECT_EQ(o.Message, MailMsg::kCouldNotSend);
  EXPECT_EQ(server->Messages(), 0);
}

TEST_F(MailServerTest, AcceptedThenRefused) {
  TSendOutcome o = SendMail(settings, Subject("s"),
                            {{true, "1", "B", "bob@example.com"}, {true, "2", "R", "refuse2@example.com"},
                             {true, "3", "C", "carol@example.com"}},
                            client, 0);
  EXPECT_EQ(o.Statuses, (std::vector<std::string>{"Message Sent", "ERROR", "Message Sent"}));
  EXPECT_EQ(o.Message, MailMsg::kNotAllSent);
  EXPECT_TRUE(o.IsError);
  // After an earlier success, a refusal does not stop the loop, so carol is still delivered.
  EXPECT_EQ(server->Messages(), 2);
}

TEST_F(MailServerTest, InjectionAddsNoHeaderAndNoRecipient) {
  // Line breaks are placed in the subject, the sender name, a recipient name and the addresses.
  TMailMessage message{"Hi\r\nBcc: mallory@example.com", TMailPriority::Normal, {"text"}};
  settings.SenderName = "Me\nCc: mallory@example.com";
  TSendOutcome o = SendMail(settings, message,
                            {{true, "1", "Eve\r\nBcc: mallory@example.com", "eve@example.com"},
                             {true, "2", "M", "x@example.com\r\nRCPT TO:<mallory@example.com>"},
                             {true, "3", "M", "a@example.com, mallory@example.com"},
                             {true, "4", "M", "M <mallory@example.com>"}},
                            client, 0);
  // Only row 1 has a plain address; the other three fail without being sent.
  EXPECT_EQ(o.Statuses, (std::vector<std::string>{"Message Sent", "ERROR", "ERROR", "ERROR"}));
  ASSERT_EQ(server->Messages(), 1);
  EXPECT_EQ(server->Part(1, "env"), "sender@example.com\neve@example.com\n");
  std::istringstream headers(server->Part(1, "hdr"));
  std::string line;
  std::vector<std::string> names;
  while (std::getline(headers, line)) names.push_back(line.substr(0, line.find(':')));
  EXPECT_EQ(names, (std::vector<std::string>{"Date", "From", "To", "Subject", "MIME-Version", "Content-Type",
                                             "Content-Transfer-Encoding"}));
  // The recipient name loses its CRLF and is quoted, so its "Bcc:" text stays inside the To
  // header.
  EXPECT_NE(server->Part(1, "hdr").find("To: \"EveBcc: mallory@example.com\" <eve@example.com>"), std::string::npos);
}

TEST(MailServerDead, SilentOrClosedServerEndsInError) {
  // A listening socket that never answers: the total time-out ends the send.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a port, which getsockname then reads back.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  // Short time-outs make the send fail quickly; the 10-second check confirms it.
  TCurlSmtpClient client(1, 2);
  TMailSettings settings{"127.0.0.1", port, "s@example.com", "S"};
  auto start = std::chrono::steady_clock::now();
  TSendOutcome o = SendMail(settings, Subject("s"), {{true, "1", "A", "a@example.com"}}, client, 0);
  EXPECT_EQ(o.Statuses, (std::vector<std::string>{"ERROR"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ::close(fd);
  // Nothing listens there now.
  o = SendMail(settings, Subject("s"), {{true, "1", "A", "a@example.com"}}, client, 0);
  EXPECT_EQ(o.Statuses, (std::vector<std::string>{"ERROR"}));
  // A server box that is not a host name never reaches curl's URL.
  EXPECT_FALSE(IsMailHost("evil.com/path"));
  EXPECT_FALSE(IsMailHost("user@host"));
  EXPECT_FALSE(IsMailHost("host:25"));
  EXPECT_FALSE(IsMailHost(""));
  EXPECT_TRUE(IsMailHost("mail.example.com"));
  EXPECT_TRUE(IsMailHost("[::1]"));
  // A server name with a path fails the host check, giving ERROR without reaching curl.
  settings.Server = "127.0.0.1/x";
  o = SendMail(settings, Subject("s"), {{true, "1", "A", "a@example.com"}}, client, 0);
  EXPECT_EQ(o.Statuses, (std::vector<std::string>{"ERROR"}));
}

}  // namespace
