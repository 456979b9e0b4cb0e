/*
 * Runs the picture request handler end to end against record files in a temporary base folder,
 * checking the reply body and content type it produces. The PictureHandler fixture writes
 * base/db/R.img with three pictures, and Ask sends a GET request with Database and Picture fields
 * through a new handler. Ask uses TTestPictureSource unless a test passes a factory that fails.
 * The tests cover choosing a row from the number after the first '-', the content type derived
 * from the type text, converting bitmaps to GIF, and the single line sent for each failure. They
 * also cover refusing names that leave the database folder and finding the base folder from the
 * environment, a settings file or the program's location.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "classlib/NumConv.h"
#include "pictureserver/Imagora.h"
#include "pictureserver/PictureRequestHandler.h"
#include "tests/pictureserver/BmpFixtures.h"
#include "tests/pictureserver_testsource/TestPictureSource.h"
#include "tests/support/TempDir.h"

using imagora::kErrorInRequestLine;
using imagora::kNotSelectedLine;
using imagora::kServerErrorLine;
using imagora::TCgiReply;
using imagora::TCgiRequest;
using imagora::TPictureRequestHandler;
using imagora::TPicture;
using imagora::testsource::EncodeTestPictureFile;
using imagora::testsource::TTestPictureSource;
namespace fs = std::filesystem;

namespace {

// The one-line answers are expected to end in CRLF.
std::string Line(std::string_view text) { return std::string(text) + "\r\n"; }

// A base folder with database "db" holding record "R" (three pictures).
class PictureHandler : public testing::Test {
 protected:
  void SetUp() override {
    // gtest builds a new fixture for each test, so each test starts from its own fresh temporary
    // folder.
    fs::create_directories(base() / "db");
    WriteRecord("db", "R", {{".jpg", "JPEG-BYTES"}, {".gif", "GIF-BYTES"}, {".png", "PNG-BYTES"}});
  }
  // base is a subfolder of the temporary folder, so the tests can place files beside it and above
  // it ("outside", "base2").
  fs::path base() const { return dir.path() / "base"; }
  void WriteRecord(const std::string& db, const std::string& id, const std::vector<TPicture>& rows) {
    // An empty db writes the record directly into the base folder, as the Top record does.
    testsupport::WriteFileBytes(base() / db / (id + ".img"), EncodeTestPictureFile(rows));
  }
  TCgiReply Ask(const std::string& database, const std::string& picture,
                imagora::TPictureSourceFactory factory = nullptr) {
    // A null factory means the test source; tests pass their own factory to make reading or
    // creating the table throw.
    if (!factory) factory = [] { return std::make_unique<TTestPictureSource>(); };
    TPictureRequestHandler handler(factory, base());
    TCgiReply reply;
    handler.PicExecRequest(TCgiRequest::FromFields("GET", {{"Database", database}, {"Picture", picture}}), reply);
    return reply;
  }

  testsupport::TempDir dir;
};

}  // namespace

// The number is converted as TryStrToInt converts it and is then clamped to the rows: 99 and
// 2147483647 give the last row, while 0 and -3 give the first. "$2" and " 0x2" are hex 2. Missing
// text, an empty number, "2-5", letters or a trailing space give the not-selected line.
TEST_F(PictureHandler, PictureNumberSelectsTheRow) {
  struct {
    const char* picture;
    std::string body;
  } cases[] = {
      {"R-1", "JPEG-BYTES"},       {"R-2", "GIF-BYTES"},          {"R-3", "PNG-BYTES"},
      {"R-99", "PNG-BYTES"},       {"R-2147483647", "PNG-BYTES"}, {"R-0", "JPEG-BYTES"},
      {"R--3", "JPEG-BYTES"},      {"R-$2", "GIF-BYTES"},         {"R- 0x2", "GIF-BYTES"},
      {"R", Line(kNotSelectedLine)}, {"R-", Line(kNotSelectedLine)}, {"R-2-5", Line(kNotSelectedLine)},
      {"R-two", Line(kNotSelectedLine)}, {"R-2 ", Line(kNotSelectedLine)},
  };
  for (const auto& c : cases) EXPECT_EQ(Ask("db", c.picture).Body(), c.body) << c.picture;
}

// Leading whitespace and a sign are accepted, and hex takes a $, x or 0x prefix. Trailing
// characters, a sign followed by a space, or no digits fail. Hex fills 32 bits, so "$FFFFFFFF" is
// -1, but "$100000000" fails. Decimal values outside the int32 range fail as well.
TEST(PictureNumber, WholeNumberConversion) {
  struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"7", true, 7},          {"  +7", true, 7},       {"\t-3", true, -3},      {"007", true, 7},
      {"$1F", true, 31},       {"x1f", true, 31},       {"0X1F", true, 31},      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1}, {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"", false, 0},          {" ", false, 0},         {"2147483648", false, 0}, {"$100000000", false, 0},
      {"7 ", false, 0},        {"- 3", false, 0},       {"$", false, 0},          {"0x", false, 0},
      {"1e3", false, 0},       {"3.0", false, 0},       {"$1G", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 12345;
    EXPECT_EQ(classlib::TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The split is at the first '-': "A-B-C" gives file "A" and number "B-C"; with no '-', the whole
  // text is the file name and the number is empty.
  EXPECT_EQ(imagora::PictureFileName("A-B-C"), "A");
  EXPECT_EQ(imagora::PictureNumber("A-B-C"), "B-C");
  EXPECT_EQ(imagora::PictureFileName("ABC"), "ABC");
  EXPECT_EQ(imagora::PictureNumber("ABC"), "");
}

// The type text is matched case-sensitively, so ".JPG" and ".BMP" fall back to octet-stream. A
// body that looks like HTML is returned unchanged and is never sent as text/html.
TEST_F(PictureHandler, ContentTypeFollowsTheTypeTextAndNeverHtml) {
  struct {
    const char* type;
    const char* contentType;
  } cases[] = {
      {".jpg", "image/jpeg"},  {"photo.jpeg", "image/jpeg"}, {".gif", "image/gif"},
      {".jpg.gif", "image/gif"}, {".gif.jpg", "image/gif"},  // the gif test comes last and wins
      {".JPG", "application/octet-stream"}, {".png", "application/octet-stream"},
      {".BMP", "application/octet-stream"},  // upper case is not converted
      {".html", "application/octet-stream"}, {"", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    // Rewriting T.img on each pass leaves a table with exactly that one row.
    WriteRecord("db", "T", {{c.type, "<html>bytes</html>"}});
    TCgiReply reply = Ask("db", "T-1");
    EXPECT_EQ(reply.ContentType(), c.contentType) << c.type;
    EXPECT_EQ(reply.Body(), "<html>bytes</html>") << c.type;
  }
}

TEST_F(PictureHandler, BitmapsGoOutAsGif) {
  std::string bmp = bmpfixtures::MakeBmp(5, 3, 24, false, [](int x, int) {
    return x < 2 ? bmpfixtures::Rgb{10, 20, 30} : bmpfixtures::Rgb{200, 100, 0};
  });
  // "scan.bmp.jpg" is converted as well, and the third row carries a bitmap type but bytes that do
  // not form a bitmap.
  WriteRecord("db", "B", {{".bmp", bmp}, {"scan.bmp.jpg", bmp}, {".bmp", "BM-not-really"}});
  for (const char* p : {"B-1", "B-2"}) {
    TCgiReply reply = Ask("db", p);
    EXPECT_EQ(reply.ContentType(), "image/gif") << p;
    EXPECT_EQ(reply.Body().substr(0, 6), "GIF87a") << p;
  }
  TCgiReply damaged = Ask("db", "B-3");
  EXPECT_EQ(damaged.ContentType(), "text/html");
  // A bitmap that cannot be converted is answered with the server error line, not with its raw
  // bytes.
  EXPECT_EQ(damaged.Body(), Line(kServerErrorLine));
}

// Each failure still answers status 200, text/html and one line. A missing file or database gives
// the request-error line. An unreadable file, an empty table asked for a row, a throwing Get or a
// throwing factory give the server-error line. An empty table asked without a number gives
// not-selected.
TEST_F(PictureHandler, EachFailureAnswersOneLine) {
  // Hand-written bytes that the handler is expected to treat as a damaged file.
  testsupport::WriteFileBytes(base() / "db" / "Damaged.img", "IMGTEST1 2\n4 100\n.jpg");
  WriteRecord("db", "Empty", {});
  auto throwingGet = [] {
    struct Source : TTestPictureSource {
      TPicture Get(int) override { throw std::runtime_error("no such column"); }
    };
    return std::make_unique<Source>();
  };
  auto failingCreate = []() -> std::unique_ptr<imagora::IPictureSource> { throw std::runtime_error("no memory"); };

  struct {
    const char* what;
    std::string database, picture;
    imagora::TPictureSourceFactory factory;
    std::string_view line;
  } cases[] = {
      {"missing file", "db", "Nobody-1", nullptr, kErrorInRequestLine},
      {"missing file, no number", "db", "Nobody", nullptr, kErrorInRequestLine},
      {"missing database", "nodb", "R-1", nullptr, kErrorInRequestLine},
      {"damaged file", "db", "Damaged-1", nullptr, kServerErrorLine},
      {"empty table", "db", "Empty-1", nullptr, kServerErrorLine},
      {"empty table, no number", "db", "Empty", nullptr, kNotSelectedLine},
      {"row cannot be read", "db", "R-1", throwingGet, kServerErrorLine},
      {"table cannot be created", "db", "R-1", failingCreate, kServerErrorLine},
  };
  for (const auto& c : cases) {
    TCgiReply reply = Ask(c.database, c.picture, c.factory);
    EXPECT_EQ(reply.Status(), 200) << c.what;
    EXPECT_EQ(reply.ContentType(), "text/html") << c.what;
    EXPECT_EQ(reply.Body(), Line(c.line)) << c.what;
  }
}

// Each name here must get the request-error line. They include "..", ".", names with a leading
// dot, either kind of slash, NUL, absolute paths and an empty name. They also include links
// leading outside, a folder named like a record, and a link into "base2", whose path starts with
// the same text as the base path.
TEST_F(PictureHandler, NamesThatLeaveTheDatabaseFolderAreRefused) {
  // Targets a request might try to reach.
  WriteRecord("", "Top", {{".jpg", "TOP"}});
  fs::create_directories(dir.path() / "outside");
  testsupport::WriteFileBytes(dir.path() / "outside" / "X.img", EncodeTestPictureFile({{".jpg", "SECRET"}}));
  fs::create_directory_symlink(dir.path() / "outside", base() / "linked");
  fs::create_symlink(dir.path() / "outside" / "X.img", base() / "db" / "Escape.img");
  // A folder beside the base whose name begins with the base's.
  fs::create_directories(base().string() + "2");
  testsupport::WriteFileBytes(base().string() + "2/X.img", EncodeTestPictureFile({{".jpg", "SECRET"}}));
  fs::create_symlink(base().string() + "2/X.img", base() / "db" / "Beside.img");
  // A folder, not a file, carrying the record extension.
  fs::create_directory(base() / "db" / "Folder.img");
  fs::create_directories(base() / ".hidden");
  WriteRecord(".hidden", "R", {{".jpg", "HIDDEN"}});
  // A valid record, refused only because its name starts with a dot.
  WriteRecord("db", ".R", {{".jpg", "DOT"}});

  struct {
    std::string database, picture;
  } cases[] = {
      {"..", "X-1"},           {"../outside", "X-1"},  {"db/..", "Top-1"},     {"db/../db", "R-1"},
      {"", "Top-1"},           {".", "Top-1"},         {"./db", "R-1"},        {".hidden", "R-1"},
      {"db\\..", "Top-1"},     {"a..b", "R-1"},        {std::string("db\0", 3), "R-1"},
      {dir.path().string() + "/base/db", "R-1"}, {"/", "etc/passwd-1"},
      {"db", "../Top-1"},      {"db", "..-1"},         {"db", "../../outside/X-1"},
      {"db", "/etc/passwd"},   {"db", ".R-1"},         {"db", "sub/R-1"},       {"db", "R\\x-1"},
      {"db", std::string("R\0", 2) + "-1"},             {"db", ""},
      {"linked", "X-1"},       {"db", "Escape-1"},     {"db", "Folder-1"},     {"db", "Beside-1"},
  };
  for (const auto& c : cases) {
    TCgiReply reply = Ask(c.database, c.picture);
    // The brackets make empty names and trailing spaces visible when a case fails.
    EXPECT_EQ(reply.Body(), Line(kErrorInRequestLine)) << "[" << c.database << "] [" << c.picture << "]";
  }
  // A link that stays inside the base folder is followed.
  fs::create_directory_symlink(base() / "db", base() / "alias");
  // After asking through the alias, the plain name still serves the same row.
  EXPECT_EQ(Ask("alias", "R-1").Body(), "JPEG-BYTES");
  EXPECT_EQ(Ask("db", "R-1").Body(), "JPEG-BYTES");
}

// A nonempty IMAGORA_BASE_FOLDER wins. Next comes BaseFolder from Imagora.conf in the program
// folder. Otherwise the folder two levels above the program is used: srv/cgi-bin gives the
// temporary folder.
TEST(PictureBaseFolder, EnvironmentThenSettingsFileThenTwoLevelsUp) {
  testsupport::TempDir dir;
  fs::path program = dir.path() / "srv" / "cgi-bin";
  fs::create_directories(program);
  std::map<std::string, std::string> env;
  auto environment = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  using imagora::PictureBaseFolder;
  EXPECT_EQ(PictureBaseFolder(program, environment), dir.path());

  // The settings reader skips '#' lines and other keys, accepts CRLF, and trims spaces around the
  // key and the value.
  testsupport::WriteFileBytes(program / "Imagora.conf", "# pictures\r\nOther=1\r\n BaseFolder = /srv/pictures \r\n");
  EXPECT_EQ(PictureBaseFolder(program, environment), fs::path("/srv/pictures"));
  // A relative value is resolved from the program folder and normalized: cgi-bin/../data becomes
  // srv/data.
  testsupport::WriteFileBytes(program / "Imagora.conf", "BaseFolder=../data\n");
  EXPECT_EQ(PictureBaseFolder(program, environment), dir.path() / "srv" / "data");
  // An empty value counts as unset and falls back to two levels up.
  testsupport::WriteFileBytes(program / "Imagora.conf", "BaseFolder=\n");
  EXPECT_EQ(PictureBaseFolder(program, environment), dir.path());

  testsupport::WriteFileBytes(program / "Imagora.conf", "BaseFolder=/srv/pictures\n");
  env["IMAGORA_BASE_FOLDER"] = "/var/vaultia";
  EXPECT_EQ(PictureBaseFolder(program, environment), fs::path("/var/vaultia"));
  // An empty environment value is ignored, so the settings file applies again.
  env["IMAGORA_BASE_FOLDER"] = "";
  EXPECT_EQ(PictureBaseFolder(program, environment), fs::path("/srv/pictures"));

  // An empty program path gives an empty base folder.
  EXPECT_EQ(PictureBaseFolder(fs::path(), environment), fs::path());
}
