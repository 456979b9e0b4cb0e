// The loaders of files the user chooses or the program keeps beside its data,
// over a folder, a pipe and a file past each loader's bound: each refuses at
// once (a pipe must not stall it) and tells the user in its own way, naming
// the file unless its window has a fixed text for any bad file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/formats/GridFiles.h"
#include "catalogue/formats/ProgramFile.h"
#include "catalogue/imagereport/ReportFormatFiles.h"
#include "catalogue/pictures/Pictures.h"
#include "catalogue/report/QuickReport.h"
#include "catalogue/web/WebPublisher.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class ChosenFile : public IFileChooser {
 public:
  explicit ChosenFile(fs::path file) : file_(std::move(file)) {}
  std::optional<fs::path> OpenFile(const std::string&, const std::string&, const fs::path&) override { return file_; }
  std::optional<fs::path> SaveFile(const std::string&, const std::string&, const fs::path&) override {
    return std::nullopt;
  }

 private:
  fs::path file_;
};

class NoTransport : public IWebTransport {
 public:
  TWebReply Send(const TWebRequest&, const TWebProgress&) override {
    ++Sent;
    return {};
  }
  int Sent = 0;
};

// What the user is told when the loader reads file.
using TLoad = std::function<std::string(const fs::path& file)>;

std::string Thrown(const std::function<void()>& load) {
  try {
    load();
  } catch (const EProgramFileError& e) {
    return e.what();
  }
  return "loaded";
}

std::string LastShown(const cataloguetest::FakePrompter& prompter) {
  return prompter.Shown.empty() ? std::string("nothing shown") : prompter.Shown.back();
}

struct TLoaderCase {
  const char* Name;
  // The file name the program looks for (the web settings' is fixed).
  const char* FileName;
  uintmax_t Bound;
  TLoad Load;
  // The window's own text for any bad file; empty when the message names it.
  std::string Fixed;
};

std::vector<TLoaderCase> Loaders() {
  return {
      {"picture", "picture.gif", 64u << 20,
       [](const fs::path& file) {
         cataloguetest::FakePrompter prompter;
         TPictureTable table;
         TAddImage form(TAddImageMode::New, table, -1, file.parent_path(), {&prompter});
         form.SelectFile(file);
         return LastShown(prompter);
       },
       {}},
      {"quick report format", "format.qrf", 1u << 20,
       [](const fs::path& file) {
         cataloguetest::FakePrompter prompter;
         ChosenFile files(file);
         std::array<std::string, 27> captions;
         TQuickReportSetup setup(captions, {&prompter, &files});
         setup.Load();
         return LastShown(prompter);
       },
       std::string("info: ") + ReportMsg::kFormatInvalid},
      {"image report format", "format.irp", 4u << 20,
       [](const fs::path& file) {
         cataloguetest::FakePrompter prompter;
         ChosenFile files(file);
         TImageReportFormat format;
         LoadReportFormatFrom(files, prompter, file.parent_path(), format);
         return LastShown(prompter);
       },
       std::string("error: ") + ImageReportMsg::kFormatInvalid},
      {"web settings", kWebSettingsFile, 65536,
       [](const fs::path& file) { return Thrown([&] { LoadWebSettings(file.parent_path()); }); }, {}},
      {"delimited text", "grid.csv", kMaxDelimitedFileBytes,
       [](const fs::path& file) {
         TGridModel grid(2, 2);
         return Thrown([&] { LoadDelimitedText(grid, file); });
       },
       {}},
      {"upload", "export.txt", 256u << 20,
       [](const fs::path& file) {
         NoTransport transport;
         const TUploadResult result = SendFile(transport, {}, file.parent_path(), file, "agent", {});
         return transport.Sent == 0 ? result.Error : std::string("sent");
       },
       {}},
  };
}

TEST(FileLoaders, RefuseWhatIsNoFileOfTheirs) {
  QuandraStartEngine();
  for (const TLoaderCase& loader : Loaders()) {
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> damages = {
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
        {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"past the bound", [&](const fs::path& file) {
           testsupport::WriteFileBytes(file, "x");
           fs::resize_file(file, loader.Bound + 1);
         }}};
    for (const auto& [damage, make] : damages) {
      SCOPED_TRACE(std::string(loader.Name) + " over " + damage);
      testsupport::TempDir dir;
      const fs::path file = dir / loader.FileName;
      make(file);
      const std::string told = loader.Load(file);
      if (!loader.Fixed.empty()) {
        EXPECT_EQ(told, loader.Fixed);
      } else {
        EXPECT_NE(told.find("The file \"" + file.string() + "\" cannot be read: "), std::string::npos) << told;
      }
    }
  }
}

}  // namespace
