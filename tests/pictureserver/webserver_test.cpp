// Imagora run by a real web server: the program itself over picture table
// files written by the engine, and the test variant over its fixture format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "tests/pictureserver/BmpFixtures.h"
#include "tests/pictureserver/GifDecode.h"
#include "tests/pictureserver/PictureTableFiles.h"
#include "tests/pictureserver/WebServer.h"
#include "tests/pictureserver_testsource/TestPictureSource.h"
#include "tests/support/TempDir.h"

using imagora::TPicture;
using imagora::testsource::EncodeTestPictureFile;
using webtest::HttpRequest;
using webtest::THttpReply;
namespace fs = std::filesystem;

namespace {

// The three HTML lines the handler answers with; bodies are compared byte for byte, so the
// trailing CRLF is part of each expected reply.
const std::string kErrorInRequest = "<HTML>Picture Server - Error in Request</HTML>\r\n";
const std::string kNotSelected = "<HTML>Picture Server - Picture Not Selected</HTML>\r\n";
const std::string kServerError = "<HTML>Picture Server Error</HTML>\r\n";

// Every byte value, so any text handling on the way would show.
std::string AllBytes(std::string_view head) {
  // The head followed by three rounds of the 256 byte values, NULs included; for example, "GIF89a"
  // gives 6 + 3 × 256 = 774 bytes.
  std::string s(head);
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// Size of the bitmap fixture, checked again on the GIF that picture 3 comes back as.
const int kBmpWidth = 23, kBmpHeight = 11;

// The parameter names the program: "Imagora" or "Imagora_testsource".
class ImagoraUnderLighttpd : public testing::TestWithParam<std::string> {
 protected:
  // Layout: root/srv/cgi-bin/Imagora (so the default base folder is root),
  // root/Coins/*.img, and secret/X.img outside the base folder.
  void SetUp() override {
    // Skipped rather than failed when lighttpd is absent; TearDown then finds no server and checks
    // no log.
    if (webtest::LighttpdProgram().empty()) GTEST_SKIP() << "lighttpd is not installed";
    // The parameter picks the built variant, but both are copied in under the one name Imagora, so
    // every URL stays the same.
    fs::path program = fs::path(QUANDRA_BINARY_DIR) / "pictureserver" / GetParam();
    ASSERT_TRUE(fs::exists(program)) << program;
    fs::create_directories(root() / "srv" / "cgi-bin");
    fs::copy_file(program, root() / "srv" / "cgi-bin" / "Imagora");
    fs::create_directories(root() / "Coins");
    jpeg = AllBytes("\xFF\xD8\xFF\xE0");
    gif = AllBytes("GIF89a");
    bmp = bmpfixtures::MakeBmp(kBmpWidth, kBmpHeight, 24, false,
                               [](int x, int y) { return bmpfixtures::Quadrants(x, y, kBmpWidth, kBmpHeight); });
    // Rows in this order, so picture numbers R100-1, R100-2 and R100-3 select the JPEG, the GIF
    // and the bitmap.
    WritePictures(root() / "Coins" / "R100.img", {{".jpg", jpeg}, {".gif", gif}, {".bmp", bmp}});
    // A table with no rows, expected to give the server-error line.
    WritePictures(root() / "Coins" / "Empty.img", {});
    WritePictures(root() / "Coins" / "Damaged.img", {{".jpg", jpeg}});
    // The file is written whole, then cut to half its bytes, so it is damaged in whichever format
    // the parameter selects.
    std::string damaged = testsupport::ReadFileBytes(root() / "Coins" / "Damaged.img");
    Write(root() / "Coins" / "Damaged.img", damaged.substr(0, damaged.size() / 2));
    // Outside the base folder; no traversal query may bring its "SECRET" data back.
    fs::create_directories(dir.path() / "secret");
    WritePictures(dir.path() / "secret" / "X.img", {{".jpg", "SECRET"}});
  }

  void TearDown() override {
    // No server was started (skipped test or failed SetUp), so there is no log to check.
    if (!server) return;
    server.reset();
    // The program's own error output (sanitizer reports included) lands in the server log.
    std::string log = testsupport::ReadFileBytes(dir.path() / "error.log");
    // Any sanitizer or undefined-behaviour report in the log fails the test and prints the whole
    // log.
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
      EXPECT_EQ(log.find(report), std::string::npos) << log;
  }

  void Start(std::vector<std::pair<std::string, std::string>> environment = {}) {
    // The sanitizer options of the test's own environment are passed on, appended after the
    // caller's entries.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* v = std::getenv(name)) environment.emplace_back(name, v);
    server = std::make_unique<webtest::TLighttpd>(dir.path(), root() / "srv", std::vector<std::string>{"/Imagora"},
                                                  environment);
    ASSERT_TRUE(server->Running()) << server->Failure();
  }

  // The query is appended unescaped, so the cases carry their own percent-encoding.
  THttpReply Get(const std::string& query) { return HttpRequest(server->Port(), "GET", "/cgi-bin/Imagora?" + query); }

  static void Write(const fs::path& p, const std::string& bytes) { testsupport::WriteFileBytes(p, bytes); }
  // A picture file in the form the program under test reads.
  static void WritePictures(const fs::path& p, const std::vector<TPicture>& rows) {
    // Picks the writer matching the program variant: the engine's table format for "Imagora", the
    // fixture encoding for the test variant.
    if (GetParam() == "Imagora")
      picturefiles::WritePictureTableFile(p, rows);
    else
      Write(p, EncodeTestPictureFile(rows));
  }
  // The program sits in root/srv/cgi-bin, which makes root its default base folder.
  fs::path root() const { return dir.path() / "root"; }

  // An HTML line of the handler: status 200, text/html, nosniff.
  static void ExpectLine(const THttpReply& r, const std::string& line, const std::string& what) {
    ASSERT_TRUE(r.Received) << what;
    EXPECT_EQ(r.Status, 200) << what;
    EXPECT_EQ(r.Header("content-type"), "text/html") << what;
    EXPECT_EQ(r.Header("x-content-type-options"), "nosniff") << what;
    EXPECT_EQ(r.Body, line) << what;
  }

  testsupport::TempDir dir;
  std::unique_ptr<webtest::TLighttpd> server;
  std::string jpeg, gif, bmp;
};

}  // namespace

// Each case gives the row's own bytes and type. The last case percent-encodes one character in
// each value and swaps the parameter order, and it must still select R100-2.
TEST_P(ImagoraUnderLighttpd, PicturesComeBackWithTheirTypes) {
  Start();
  struct {
    const char* method;
    std::string query;
    const char* type;
    const std::string* bytes;
  } cases[] = {
      {"GET", "Database=Coins&Picture=R100-1", "image/jpeg", &jpeg},
      {"GET", "Database=Coins&Picture=R100-2", "image/gif", &gif},
      {"POST", "Database=Coins&Picture=R100-1", "image/jpeg", &jpeg},
      {"GET", "Picture=R100%2D2&Database=C%6fins", "image/gif", &gif},
  };
  for (const auto& c : cases) {
    // A POST sends the query as a form-encoded body to the bare path.
    THttpReply r = c.method == std::string("POST")
                       ? HttpRequest(server->Port(), "POST", "/cgi-bin/Imagora", c.query,
                                     "application/x-www-form-urlencoded")
                       : Get(c.query);
    ASSERT_TRUE(r.Received) << c.query;
    EXPECT_EQ(r.Status, 200) << c.query;
    EXPECT_EQ(r.Header("content-type"), c.type) << c.query;
    EXPECT_EQ(r.Header("x-content-type-options"), "nosniff") << c.query;
    // EXPECT_TRUE on == keeps binary bodies out of the failure message, which reports only the
    // reply size.
    EXPECT_TRUE(r.Body == *c.bytes) << c.query << ": " << r.Body.size() << " bytes";
  }

  // Picture 3 is the bitmap row, which the program answers as a GIF rather than as the stored
  // bytes.
  THttpReply r = Get("Database=Coins&Picture=R100-3");
  ASSERT_TRUE(r.Received);
  EXPECT_EQ(r.Header("content-type"), "image/gif");
  EXPECT_EQ(r.Header("x-content-type-options"), "nosniff");
  auto decoded = giftest::DecodeGif(r.Body);
  ASSERT_TRUE(decoded) << "the reply is not a GIF";
  EXPECT_EQ(decoded->Width, kBmpWidth);
  EXPECT_EQ(decoded->Height, kBmpHeight);
  EXPECT_EQ(decoded->At(0, 0), (bmpfixtures::Rgb{255, 0, 0}));  // top left is red
}

// Numbers past the end give the last picture, and 0 or a negative number gives the first. A name
// without a number, or with an empty one after the dash, gives the not-selected line.
TEST_P(ImagoraUnderLighttpd, PictureNumbersOutOfRangeAndMissing) {
  Start();
  struct {
    std::string picture;
    const char* type;
    const std::string* body;
  } cases[] = {
      {"R100-99", "image/gif", nullptr},  // the last picture: the bitmap, as GIF
      {"R100-0", "image/jpeg", &jpeg},
      {"R100--3", "image/jpeg", &jpeg},
      {"R100", "text/html", &kNotSelected},
      {"R100-", "text/html", &kNotSelected},
  };
  for (const auto& c : cases) {
    THttpReply r = Get("Database=Coins&Picture=" + c.picture);
    ASSERT_TRUE(r.Received) << c.picture;
    EXPECT_EQ(r.Header("content-type"), c.type) << c.picture;
    if (c.body) {
      EXPECT_TRUE(r.Body == *c.body) << c.picture << ": " << r.Body.substr(0, 80);
    } else {
      // The converted bitmap starts with GIF87a, unlike the GIF fixture's GIF89a head, which shows
      // the converted picture came back and not row 2.
      EXPECT_EQ(r.Body.substr(0, 6), "GIF87a") << c.picture;
    }
  }
}

TEST_P(ImagoraUnderLighttpd, TraversalAttemptsAndBadFilesAnswerErrorLines) {
  Start();
  // The absolute path of the secret folder, used both as a database name and inside a picture
  // name.
  const std::string secret = (dir.path() / "secret").string();
  const std::string queries[] = {
      "Database=../secret&Picture=X-1",
      "Database=%2e%2e%2fsecret&Picture=X-1",
      "Database=%2E%2E%2Fsecret&Picture=X-1",
      "Database=Coins&Picture=../../secret/X-1",
      "Database=Coins&Picture=%2e%2e%2f%2e%2e%2fsecret%2fX-1",
      "Database=Coins&Picture=..%5c..%5csecret%5cX-1",
      "Database=" + secret + "&Picture=X-1",
      "Database=Coins&Picture=" + secret + "/X-1",
      "Database=Coins%2f..%2f..%2fsecret&Picture=X-1",
      "Database=&Picture=R100-1",
      "Picture=R100-1",
      "Database=Coins&Picture=Nobody-1",
  };
  // Every case must give the request-error line with status 200: relative, percent-encoded,
  // backslash and absolute paths in either value, an empty or missing database, and an unknown
  // table.
  for (const std::string& q : queries) ExpectLine(Get(q), kErrorInRequest, q);

  // Unreadable and empty tables are server errors, told apart from bad requests.
  ExpectLine(Get("Database=Coins&Picture=Damaged-1"), kServerError, "damaged");
  ExpectLine(Get("Database=Coins&Picture=Empty-1"), kServerError, "empty table");
}

TEST_P(ImagoraUnderLighttpd, OnlyGetAndBoundedPostAreTaken) {
  Start();
  // Both methods carry a valid query and body, yet must get 405 with the Allow header, and no
  // bytes of the JPEG fixture's head may appear in the body.
  for (const char* method : {"PUT", "DELETE"}) {
    THttpReply r = HttpRequest(server->Port(), method, "/cgi-bin/Imagora?Database=Coins&Picture=R100-1",
                               "Database=Coins&Picture=R100-1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r.Received) << method;
    EXPECT_EQ(r.Status, 405) << method;
    EXPECT_EQ(r.Header("allow"), "GET, POST") << method;
    EXPECT_EQ(r.Header("x-content-type-options"), "nosniff") << method;
    EXPECT_EQ(r.Body.find("\xFF\xD8"), std::string::npos) << method;
  }
  // A 34-byte valid form followed by 64 KiB of padding, for 65570 bytes in all, which must be
  // refused as too large.
  std::string big = "Database=Coins&Picture=R100-1&Pad=" + std::string(64 * 1024, 'x');
  THttpReply r = HttpRequest(server->Port(), "POST", "/cgi-bin/Imagora", big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(r.Received);
  EXPECT_EQ(r.Status, 413);
}

TEST_P(ImagoraUnderLighttpd, BaseFolderFromTheEnvironment) {
  // The folder is filled before Start, so the server starts with IMAGORA_BASE_FOLDER already
  // pointing at it.
  fs::path other = dir.path() / "elsewhere";
  fs::create_directories(other / "Stamps");
  WritePictures(other / "Stamps" / "S1.img", {{".gif", gif}});
  Start({{"IMAGORA_BASE_FOLDER", other.string()}});
  THttpReply r = Get("Database=Stamps&Picture=S1-1");
  ASSERT_TRUE(r.Received);
  EXPECT_EQ(r.Header("content-type"), "image/gif");
  EXPECT_TRUE(r.Body == gif);
  // The default folder is no longer served.
  ExpectLine(Get("Database=Coins&Picture=R100-1"), kErrorInRequest, "default folder");
}

// Every test runs once for the real program and once for the test-source variant.
INSTANTIATE_TEST_SUITE_P(Programs, ImagoraUnderLighttpd, testing::Values("Imagora", "Imagora_testsource"));
