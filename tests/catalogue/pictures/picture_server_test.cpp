// A record's picture file as the catalogue writes it, served by Imagora under
// a real web server: every picture comes back byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "catalogue/pictures/Pictures.h"
#include "catalogue/records/RecordModel.h"
#include "pictureserver/PictureRequestHandler.h"
#include "pictureserver/PictureTable.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/pictureserver/WebServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Takes every picture as valid: the server sends bytes, it does not look at them.
class AnyBytes : public IPictureDecoder {
 public:
  // Any bytes measure 1 by 1, so every file is accepted as a picture.
  std::optional<TPictureSize> Measure(std::string_view, std::string_view) override { return TPictureSize{1, 1}; }
};

// Run calls Script directly, so Script must be set before AddImage opens the window.
class ScriptedWindow : public IAddImageWindow {
 public:
  void Run(TAddImage& form) override { Script(form); }
  std::function<void(TAddImage&)> Script;
};

fs::path FixturePath(const std::string& name) {
  return fs::path(QUANDRA_SOURCE_DIR) / "tests/catalogue/pictures/fixtures" / name;
}

TEST(PictureServing, ImagoraServesTheCataloguesFileByteForByte) {
  // Skipped without lighttpd.
  if (webtest::LighttpdProgram().empty()) GTEST_SKIP() << "lighttpd is not installed";
  const fs::path program = fs::path(QUANDRA_BINARY_DIR) / "pictureserver" / "Imagora";
  ASSERT_TRUE(fs::exists(program)) << program;
  testsupport::TempDir dir;
  // root/srv/cgi-bin/Imagora serves the databases in root.
  const fs::path root = dir / "root";
  fs::create_directories(root / "srv" / "cgi-bin");
  // The built Imagora is copied into the CGI folder that the server serves.
  fs::copy_file(program, root / "srv" / "cgi-bin" / "Imagora");
  fs::create_directories(root / "Coins");

  cataloguetest::FakePrompter prompter;
  AnyBytes decoder;
  ScriptedWindow window;
  // No file chooser, clock or scanner is given; the script's SelectFile takes the path directly.
  TPicturesPart part(dir.path(), {&prompter, nullptr, nullptr, nullptr, &decoder, &window});
  cataloguetest::FakeRecordView view;
  // A fixed seed keeps the run repeatable.
  cataloguetest::FakeRandom random = cataloguetest::FakeRandom::Seeded(11);
  TRecordModelPorts ports;
  ports.Prompter = &prompter;
  ports.Random = &random;
  ports.View = &view;
  TRecordModel model(ports);
  model.AddPart(&part);
  model.CreateNewTable(root / "Coins");
  // A picture of every byte value beside the fixtures.
  std::string allBytes = "\xFF\xD8\xFF\xE0";
  for (int round = 0; round < 300; ++round)
    for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
  testsupport::WriteFileBytes(dir / "every.jpg", allBytes);
  const std::vector<fs::path> files = {FixturePath("scene.jpg"), FixturePath("picture.gif"), dir / "every.jpg"};
  for (const fs::path& file : files) {
    // Capturing file by reference is sound because the script runs inside AddImage in this same
    // iteration.
    window.Script = [&](TAddImage& form) {
      ASSERT_TRUE(form.SelectFile(file));
      form.Ok();
    };
    part.AddImage();
  }
  // Pictures are asked for as "<id>-<n>", n counting from 1 in the order they were added.
  const std::string id = model.CurrentRecordID();
  model.SaveRecordData();
  ASSERT_TRUE(fs::exists(ImageFilePath(root / "Coins", id)));

  // Sanitizer options are passed on to the server; its reports are looked for in error.log below.
  std::vector<std::pair<std::string, std::string>> environment;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) environment.emplace_back(name, v);
  {
    webtest::TLighttpd server(dir.path(), root / "srv", {"/Imagora"}, environment);
    ASSERT_TRUE(server.Running()) << server.Failure();
    // One type for each entry of files, in the same order.
    const char* types[] = {"image/jpeg", "image/gif", "image/jpeg"};
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string query = "Database=Coins&Picture=" + id + "-" + std::to_string(i + 1);
      const webtest::THttpReply reply = webtest::HttpRequest(server.Port(), "GET", "/cgi-bin/Imagora?" + query);
      ASSERT_TRUE(reply.Received) << query;
      EXPECT_EQ(reply.Status, 200) << query;
      EXPECT_EQ(reply.Header("content-type"), types[i]) << query;
      // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch prints the body's size, not its bytes.
      EXPECT_TRUE(reply.Body == testsupport::ReadFileBytes(files[i])) << query << ": " << reply.Body.size();
    }
  }
  const std::string log = testsupport::ReadFileBytes(dir / "error.log");
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
    EXPECT_EQ(log.find(report), std::string::npos) << log;
  // No prompt means nothing went wrong on the catalogue side.
  EXPECT_TRUE(prompter.Shown.empty());
}

// A cut record's pictures stay while its removal is not on disk (a failed
// save keeps them); once it is, the file is gone and the picture server
// answers the record as one that does not exist.
TEST(PictureServing, ACutRecordsPicturesGoOnceItsRemovalIsSaved) {
  testsupport::TempDir dir;
  const fs::path db = dir / "Coins";
  fs::create_directories(db);
  // The two IDs outlive the block that creates the catalogue objects.
  std::string kept, cut;
  {
    cataloguetest::FakePrompter prompter;
    AnyBytes decoder;
    ScriptedWindow window;
    window.Script = [](TAddImage& form) {
      ASSERT_TRUE(form.SelectFile(FixturePath("scene.jpg")));
      form.Ok();
    };
    TPicturesPart part(dir.path(), {&prompter, nullptr, nullptr, nullptr, &decoder, &window});
    cataloguetest::FakeRecordView view;
    cataloguetest::FakeRandom random = cataloguetest::FakeRandom::Seeded(5);
    TRecordModelPorts ports;
    ports.Prompter = &prompter;
    ports.Random = &random;
    ports.View = &view;
    TRecordModel model(ports);
    model.AddPart(&part);
    model.CreateNewTable(db);
    kept = model.CurrentRecordID();
    part.AddImage();
    ASSERT_TRUE(model.AddNewRecord());
    cut = model.CurrentRecordID();
    part.AddImage();
    // Back on the kept record; SaveFile then has both pictures' files on disk.
    ASSERT_TRUE(model.PriorRecord());
    model.SaveFile();
    ASSERT_TRUE(fs::exists(ImageFilePath(db, kept)));
    ASSERT_TRUE(fs::exists(ImageFilePath(db, cut)));

    ASSERT_TRUE(model.GoToRecord(cut));
    // Yes answers the cut's confirmation prompt.
    prompter.Answers = {TPromptAnswer::Yes};
    ASSERT_TRUE(model.CutRecord());
    EXPECT_TRUE(fs::exists(ImageFilePath(db, cut))) << "the removal is not saved yet";

    // A save that fails (its target is a folder now) keeps the pictures.
    fs::rename(db / "data.dat", dir / "data.dat");
    fs::create_directories(db / "data.dat" / "in the way");
    EXPECT_ANY_THROW(model.SaveFile());
    EXPECT_TRUE(fs::exists(ImageFilePath(db, cut)));

    // With the obstacle gone the save succeeds, and only now is the cut record's picture file
    // removed.
    fs::remove_all(db / "data.dat");
    model.SaveFile();
    EXPECT_FALSE(fs::exists(ImageFilePath(db, cut)));
    EXPECT_TRUE(fs::exists(ImageFilePath(db, kept)));
  }
  // The server's own picture table, once the catalogue's is gone.
  auto ask = [&](const std::string& id) {
    // A fresh handler reads the files left on disk, after the catalogue's objects are gone.
    imagora::TPictureRequestHandler handler(imagora::CreatePictureTableSource, dir.path());
    imagora::TCgiReply reply;
    handler.PicExecRequest(imagora::TCgiRequest::FromFields("GET", {{"Database", "Coins"}, {"Picture", id + "-1"}}),
                           reply);
    return reply.Body();
  };
  // A picture that does not exist is answered with the request-line error text and CRLF.
  const std::string missing = std::string(imagora::kErrorInRequestLine) + "\r\n";
  EXPECT_EQ(ask(cut), missing);
  EXPECT_TRUE(ask(kept) == testsupport::ReadFileBytes(FixturePath("scene.jpg")));
}

}  // namespace
