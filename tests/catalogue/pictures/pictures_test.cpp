// The Images page's rules with a decoder that knows pictures by their first
// bytes (PCX through the real decoder) and an "Add Image" window run from a
// script.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "catalogue/pictures/PcxDecoder.h"
#include "catalogue/pictures/Pictures.h"
#include "catalogue/records/RecordModel.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

std::filesystem::path FixturePath(const std::string& name) {
  return std::filesystem::path(QUANDRA_SOURCE_DIR) / "tests/catalogue/pictures/fixtures" / name;
}

// Knows GIF, JPEG and BMP by signature and says what size the test set;
// PCX goes through the real decoder.
class Decoder : public IPictureDecoder {
 public:
  std::optional<TPictureSize> Measure(std::string_view bytes, std::string_view extension) override {
    Calls.emplace_back(extension);
    if (IsPcxExtension(extension)) {
      auto image = DecodePcx(bytes);
      if (!image) return std::nullopt;
      return TPictureSize{image->Width, image->Height};
    }
    for (std::string_view magic : {"GIF8", "\xFF\xD8\xFF", "BM"})
      if (bytes.substr(0, magic.size()) == magic) return Size;
    return std::nullopt;
  }
  TPictureSize Size{7, 5};
  std::vector<std::string> Calls;
};

class Clock : public IClock {
 public:
  TLocalDateTime Now() override { return {{2026, 12, 13}, 1, 2, 3}; }
};

class Files : public IFileChooser {
 public:
  std::optional<std::filesystem::path> OpenFile(const std::string& caption, const std::string& filter,
                                                const std::filesystem::path&) override {
    Asked.push_back(caption + " / " + filter);
    return Answer;
  }
  std::optional<std::filesystem::path> SaveFile(const std::string&, const std::string&,
                                                const std::filesystem::path&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> Answer;
  std::vector<std::string> Asked;
};

// The window: runs the script on the model, as the user would.
class AddWindow : public IAddImageWindow {
 public:
  void Run(TAddImage& form) override {
    ++Runs;
    if (Script) Script(form);
  }
  std::function<void(TAddImage&)> Script;
  int Runs = 0;
};

class Scanner : public IScanner {
 public:
  bool Available() override { return true; }
  bool ScanToFile(const std::filesystem::path& file) override {
    if (Scanned.empty()) return false;
    WriteFileBytes(file, Scanned);
    return true;
  }
  std::string Scanned;
};

struct Page {
  TempDir folder;
  cataloguetest::FakePrompter prompter;
  Decoder decoder;
  Clock clock;
  Files files;
  AddWindow window;
  Scanner scanner;
  TPicturesPart part{folder.path(), {&prompter, &files, &clock, &scanner, &decoder, &window}};

  // "Add Image", "Select" on the fixture, then OK.
  void Add(const std::string& fixture, const std::string& title = {}) {
    window.Script = [&, fixture, title](TAddImage& form) {
      form.Title = title;
      form.SelectFile(FixturePath(fixture));
      form.Ok();
    };
    part.AddImage();
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> out;
    for (const auto& e : part.List()) out.push_back(e.Title);
    return out;
  }
};

TEST(Pictures, AddsEachFormatAsItsFileBytes) {
  Page page;
  const char* fixtures[] = {"picture.gif", "picture8.pcx", "picture24.pcx", "picture.jpg", "picture.bmp"};
  for (const char* name : fixtures) page.Add(name);
  ASSERT_EQ(page.part.Table().Count(), 5);
  for (int i = 0; i < 5; ++i) {
    const TPictureRow row = page.part.Table().Row(i);
    const std::string bytes = ReadFileBytes(FixturePath(fixtures[i]));
    const std::string extension = FixturePath(fixtures[i]).extension().string();
    EXPECT_EQ(row, (TPictureRow{"2026/12/13", fixtures[i], extension, extension, std::to_string(bytes.size()), true,
                                bytes}))
        << fixtures[i];
  }
  // After an add the first entry is selected, and the list shows the rows.
  EXPECT_EQ(page.part.Selected(), 0);
  EXPECT_EQ(page.part.List()[1], (TPictureListEntry{"picture8.pcx", "2026/12/13", ".pcx", "932", "True"}));
  EXPECT_TRUE(page.prompter.Shown.empty());
  // A title typed before "Select" is kept.
  page.Add("picture.gif", "Front");
  EXPECT_EQ(page.part.Table().Row(5).Title, "Front");
  // The shown picture is written as "tempimage" + extension.
  page.part.Select(2);
  const TPictureDisplay shown = page.part.Display({465, 417});
  EXPECT_TRUE(shown.Shown);
  EXPECT_EQ(ReadFileBytes(page.folder / "tempimage.pcx"), ReadFileBytes(FixturePath("picture24.pcx")));
}

// A file that does not decode is refused whatever its extension says; a file
// whose extension is no picture's is no picture; neither reaches the table.
TEST(Pictures, InvalidFilesAddNoPicture) {
  Page page;
  const std::filesystem::path noExtension = page.folder / "picture";
  const std::filesystem::path badExtension = page.folder / "x.g if";
  const std::filesystem::path damagedPcx = page.folder / "cut.pcx";
  WriteFileBytes(noExtension, ReadFileBytes(FixturePath("picture.gif")));
  WriteFileBytes(badExtension, ReadFileBytes(FixturePath("picture.gif")));
  WriteFileBytes(damagedPcx, ReadFileBytes(FixturePath("picture24.pcx")).substr(0, 150));
  struct Case {
    std::filesystem::path File;
    const char* Message;
  };
  const std::vector<Case> cases = {
      {FixturePath("not-a-picture.gif"), PictureMsg::kInvalidImage},
      {damagedPcx, PictureMsg::kInvalidImage},
      {noExtension, PictureMsg::kNoImageFile},
      {badExtension, PictureMsg::kNoImageFile},
      {page.folder / "absent.gif", PictureMsg::kNoImageFile},
  };
  for (const Case& c : cases) {
    page.prompter.Shown.clear();
    bool selected = true;
    page.window.Script = [&](TAddImage& form) {
      form.AutoSize = false;
      selected = form.SelectFile(c.File);
      // The window keeps what it held.
      EXPECT_FALSE(form.AutoSize) << c.File;
      EXPECT_TRUE(form.Extension().empty()) << c.File;
      EXPECT_FALSE(form.Preview()) << c.File;
    };
    page.part.AddImage();
    EXPECT_FALSE(selected) << c.File;
    ASSERT_GE(page.prompter.Shown.size(), 1u) << c.File;
    EXPECT_EQ(page.prompter.Shown[0], std::string("error: ") + c.Message) << c.File;
    EXPECT_EQ(page.part.Table().Count(), 0) << c.File;
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(page.folder.path(), ec))
    EXPECT_NE(entry.path().filename().string().rfind(kTempImageName, 0), 0u) << entry.path();
}

TEST(Pictures, MoveAndRemoveAtBothEnds) {
  Page page;
  for (const char* title : {"a", "b", "c"}) page.Add("picture.gif", title);
  // Added pictures go last; the first entry is selected after each add.
  EXPECT_EQ(page.Titles(), (std::vector<std::string>{"a", "b", "c"}));
  page.part.MoveUp();  // the first one stays
  EXPECT_EQ(page.Titles(), (std::vector<std::string>{"a", "b", "c"}));
  page.part.MoveDown();
  EXPECT_EQ(page.Titles(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(page.part.Selected(), 1);
  page.part.MoveDown();
  EXPECT_EQ(page.part.Selected(), 2);
  page.part.MoveDown();  // the last one stays
  EXPECT_EQ(page.Titles(), (std::vector<std::string>{"b", "c", "a"}));
  page.part.MoveUp();
  EXPECT_EQ(page.Titles(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(page.part.Selected(), 1);

  page.prompter.Answers = {TPromptAnswer::No, TPromptAnswer::Yes, TPromptAnswer::Yes, TPromptAnswer::Yes,
                           TPromptAnswer::Yes};
  page.part.Select(2);
  page.part.RemoveImage();  // No
  EXPECT_EQ(page.part.Table().Count(), 3);
  page.part.RemoveImage();  // the last: the new last one is selected
  EXPECT_EQ(page.Titles(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(page.part.Selected(), 1);
  page.part.Select(0);
  page.part.RemoveImage();  // the first: the next one moves up into its place
  EXPECT_EQ(page.Titles(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(page.part.Selected(), 0);
  page.part.RemoveImage();
  EXPECT_EQ(page.part.Selected(), -1);
  EXPECT_EQ(page.part.Display({100, 100}).Status, PictureMsg::kNoImageSelected);
  page.part.RemoveImage();  // nothing to remove, nothing asked
  EXPECT_EQ(page.prompter.Shown.size(), 4u);
  EXPECT_EQ(page.prompter.Shown[0], std::string("confirm: ") + PictureMsg::kConfirmRemove);
}

// Wide, tall and square pictures fit the display; pictures or displays with
// no area, and pictures without auto size, are shown as they are.
TEST(Pictures, DisplayFitsOnlyWhatHasAnArea) {
  Page page;
  page.Add("picture.gif");
  struct Case {
    TPictureSize Picture, Display;
    bool AutoSize;
    TPictureSize OnScreen;
  };
  const std::vector<Case> cases = {
      {{100, 300}, {465, 417}, true, {139, 417}},   {{300, 100}, {465, 417}, true, {465, 155}},
      {{50, 50}, {465, 417}, true, {417, 417}},     {{300, 100}, {465, 417}, false, {300, 100}},
      {{0, 0}, {465, 417}, true, {0, 0}},           {{-4, 10}, {465, 417}, true, {-4, 10}},
      {{300, 100}, {0, 417}, true, {300, 100}},     {{300, 100}, {465, -1}, true, {300, 100}},
  };
  for (const Case& c : cases) {
    TPictureRow row = page.part.Table().Row(0);
    row.AutoSize = c.AutoSize;
    page.part.Table().Replace(0, row);
    page.decoder.Size = c.Picture;
    page.part.Select(0);
    const TPictureDisplay d = page.part.Display(c.Display);
    EXPECT_TRUE(d.Shown);
    EXPECT_EQ(d.OnScreen, c.OnScreen) << c.Picture.Width << "x" << c.Picture.Height << " in " << c.Display.Width
                                      << "x" << c.Display.Height;
  }
  // Stored bytes that no longer decode, and a stored extension that is no
  // picture's, show a status instead; neither forms a temporary file name.
  TPictureRow row = page.part.Table().Row(0);
  row.Data = "garbage";
  page.part.Table().Replace(0, row);
  EXPECT_EQ(page.part.Display({465, 417}).Status, PictureMsg::kInvalidImage);
  row.Extension = "/../../escape";
  page.part.Table().Replace(0, row);
  const TPictureDisplay none = page.part.Display({465, 417});
  EXPECT_FALSE(none.Shown);
  EXPECT_EQ(none.Status, PictureMsg::kNoImageSelected);
}

TEST(Pictures, EditKeepsThePictureUnlessAnotherIsSelected) {
  Page page;
  page.Add("picture.gif", "old");
  page.window.Script = [](TAddImage& form) {
    EXPECT_EQ(form.Mode(), TAddImageMode::Edit);
    EXPECT_EQ(form.Title, "old");
    EXPECT_EQ(form.Extension(), ".gif");
    EXPECT_TRUE(form.Preview());
    form.Title = "new";
    form.AutoSize = false;
    form.Ok();
  };
  page.part.EditImage(0);
  TPictureRow row = page.part.Table().Row(0);
  EXPECT_EQ(row.Title, "new");
  EXPECT_FALSE(row.AutoSize);
  EXPECT_EQ(row.Data, ReadFileBytes(FixturePath("picture.gif")));
  EXPECT_EQ(page.part.List()[0].AutoSize, "False");
  // Cancel changes nothing.
  page.window.Script = [](TAddImage& form) { form.Title = "dropped"; };
  page.part.EditImage(0);
  EXPECT_EQ(page.part.Table().Row(0).Title, "new");
}

TEST(Pictures, ScanHandsOverThroughTheScanFile) {
  Page page;
  EXPECT_FALSE(page.part.ScanImage());  // nothing scanned: no window
  EXPECT_EQ(page.window.Runs, 0);
  page.scanner.Scanned = ReadFileBytes(FixturePath("picture.bmp"));
  page.window.Script = [](TAddImage& form) {
    EXPECT_EQ(form.Mode(), TAddImageMode::Scan);
    EXPECT_EQ(form.Type, ".bmp");
    EXPECT_EQ(form.Size, "1118");
    EXPECT_EQ(form.Date, "2026/12/13");
    form.Title = "scanned";
    form.Ok();
  };
  EXPECT_TRUE(page.part.ScanImage());
  EXPECT_EQ(ReadFileBytes(page.folder / kTempScanName), page.scanner.Scanned);
  ASSERT_EQ(page.part.Table().Count(), 1);
  EXPECT_EQ(page.part.Table().Row(0).Data, page.scanner.Scanned);
  EXPECT_EQ(page.part.Table().Row(0).Extension, ".bmp");
  // A scan that is no picture is refused like a file.
  page.scanner.Scanned = "not a bitmap";
  page.window.Script = [](TAddImage& form) {
    EXPECT_TRUE(form.Extension().empty());
    form.Ok();
  };
  page.prompter.Shown.clear();
  EXPECT_TRUE(page.part.ScanImage());
  EXPECT_EQ(page.prompter.Shown, (std::vector<std::string>{std::string("error: ") + PictureMsg::kInvalidImage}));
  EXPECT_TRUE(page.part.Table().Row(1).Data.empty());
}

// The Images page as a part of the records of a database "db".
struct RecordPage : Page {
  RecordPage() {
    ports.Prompter = &prompter;
    ports.Random = &random;
    ports.View = &view;
    model = std::make_unique<TRecordModel>(ports);
    model->AddPart(&part);
    std::filesystem::create_directories(db);
    model->CreateNewTable(db);
  }
  cataloguetest::FakeRecordView view;
  cataloguetest::FakeRandom random = cataloguetest::FakeRandom::Seeded(5);
  TRecordModelPorts ports;
  std::unique_ptr<TRecordModel> model;
  const std::filesystem::path db = folder / "db";
};

// Which file a record's pictures are in: a rewrite (always a new file,
// renamed over the old) changes it.
ino_t FileIdentity(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The record model saves each record's pictures as "<record ID>.img" and
// loads them back with the record; a damaged file is reported and kept.
TEST(Pictures, PicturesFollowTheRecord) {
  RecordPage page;
  TRecordModel& model = *page.model;
  const auto& db = page.db;
  const std::string first = model.CurrentRecordID();
  page.Add("picture.gif", "one");
  page.Add("picture8.pcx", "two");
  ASSERT_TRUE(model.AddNewRecord());
  EXPECT_EQ(page.part.Table().Count(), 0);
  EXPECT_EQ(page.part.Selected(), -1);
  const std::string second = model.CurrentRecordID();
  page.Add("picture.bmp", "three");
  ASSERT_TRUE(model.GoToRecord(first));
  EXPECT_EQ(page.Titles(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(page.part.Selected(), 0);
  EXPECT_TRUE(std::filesystem::exists(ImageFilePath(db, first)));

  // A damaged file: no pictures, a message, and the file survives the save
  // that moving away makes, until the pictures are changed.
  const auto secondFile = ImageFilePath(db, second);
  WriteFileBytes(secondFile, "damaged");
  page.prompter.Shown.clear();
  ASSERT_TRUE(model.GoToRecord(second));
  EXPECT_EQ(page.part.Table().Count(), 0);
  ASSERT_EQ(page.prompter.Shown.size(), 1u);
  EXPECT_EQ(page.prompter.Shown[0].rfind(std::string("error: ") + PictureMsg::kDamagedFile, 0), 0u);
  EXPECT_NE(page.prompter.Shown[0].find(secondFile.string()), std::string::npos) << page.prompter.Shown[0];
  ASSERT_TRUE(model.GoToRecord(first));
  EXPECT_EQ(ReadFileBytes(secondFile), "damaged");
  ASSERT_TRUE(model.GoToRecord(second));
  page.Add("picture.gif", "replacement");
  ASSERT_TRUE(model.GoToRecord(first));
  ASSERT_TRUE(model.GoToRecord(second));
  EXPECT_EQ(page.Titles(), (std::vector<std::string>{"replacement"}));
}

// A save writes the pictures' file only when they changed since it was
// read or written: moving through records, or an edit that changed nothing,
// writes none; a change is on disk once the move away is made.
TEST(Pictures, OnlyChangedPicturesAreWritten) {
  RecordPage page;
  TRecordModel& model = *page.model;
  const std::string first = model.CurrentRecordID();
  const auto firstFile = ImageFilePath(page.db, first);
  page.Add("picture.gif", "one");
  ASSERT_TRUE(model.AddNewRecord());
  const std::string second = model.CurrentRecordID();
  const ino_t written = FileIdentity(firstFile);
  ASSERT_NE(written, 0u);

  ASSERT_TRUE(model.GoToRecord(first));
  EXPECT_FALSE(std::filesystem::exists(ImageFilePath(page.db, second)));
  page.window.Script = [](TAddImage& form) { form.Ok(); };
  page.part.EditImage(0);
  ASSERT_TRUE(model.GoToRecord(second));
  ASSERT_TRUE(model.GoToRecord(first));
  ASSERT_TRUE(model.GoToRecord(second));
  EXPECT_EQ(FileIdentity(firstFile), written);

  ASSERT_TRUE(model.GoToRecord(first));
  page.Add("picture8.pcx", "two");
  page.part.Select(1);
  page.part.MoveUp();
  ASSERT_TRUE(model.GoToRecord(second));
  EXPECT_NE(FileIdentity(firstFile), written);
  TPictureTable back(UniquePictureTableName());
  back.LoadFromFile(firstFile);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Row(0).Title, "two");
  EXPECT_EQ(back.Row(1).Title, "one");
}

}  // namespace
