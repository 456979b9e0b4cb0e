// The save-kill test's child: the catalogue with its main window's logic and
// record parts, driven without a window. It logs in to the collection (or
// creates it from a shipped template), then changes one record after another
// and saves the database through the calls the main window makes, until the
// test kills it. On standard output it reports, unbuffered:
//   "open" once the collection is open (made first when it was missing);
//   "edit <step> <record ID> <row digest> <pictures digest>" once the record
//   holds its new state and before anything of it is saved;
//   "saved <step>" once that save has returned;
//   "adding <step>" before a record is added and "made <record ID> <row
//   digest> <pictures digest>" once it is (a new record is saved as it is
//   made, before its "edit" line).
// Usage: savekill_child <program folder> <seed> <round> [<steps>]
// With a number of steps it ends by itself after them (0: once open).
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "catalogue/login/Login.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/pictures/Pictures.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/catalogue/support/SaveKill.h"

namespace {

namespace fs = std::filesystem;

void Say(const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) std::_Exit(4);
    done += static_cast<size_t>(n);
  }
}

std::string Hex(uint64_t v) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

class ChildView : public IMainView {
 public:
  explicit ChildView(fs::path programFolder) : folder_(std::move(programFolder)) {}
  TRecordValues ReadValues() override { return Values; }
  void ShowValues(const TRecordValues& values) override { Values = values; }
  bool SearchListTicked() override { return false; }
  void SetSearchListTicked(bool) override {}
  std::string FieldText(int n) override { return Values.Fields[n - 1]; }
  void SetFieldText(int n, const std::string& text) override { Values.Fields[n - 1] = text; }
  void SetExternalFile(const std::string& path) override { Values.ExternalFile = path; }
  void ShowTemplate() override {}
  void LabelsChanged() override {}
  void ShowSortOrder(int) override {}
  void PartsLoaded() override {}
  void CommandsChanged() override {}
  void ShowFirstPage() override {}
  bool RunLogin(TLogin& login, const std::string&) override {
    std::error_code ec;
    if (fs::exists(folder_ / savekill::kDatabase, ec)) return login.Login(savekill::kDatabase, "", "");
    TDatabaseInfo info;
    info.Name = savekill::kDatabase;
    info.Author = "A. Collector";
    info.Description = "The family's coins";
    info.Type = "Coins";
    info.DateCreated = info.DateUpdated = "2026/12/13";
    return login.Create(info);
  }
  TDatabaseInfo EditDatabaseInfo(const TDatabaseInfo& info, const std::string&, int) override { return info; }
  TPrintImage ScreenImage() override { return {}; }
  void CloseWindow() override {}

  TRecordValues Values;

 private:
  fs::path folder_;
};

[[noreturn]] void Fail(const std::string& why, const cataloguetest::FakePrompter& prompter) {
  std::cerr << "savekill_child: " << why << "\n";
  for (const std::string& shown : prompter.Shown) std::cerr << "  " << shown << "\n";
  std::exit(3);
}

void CheckNoError(const cataloguetest::FakePrompter& prompter) {
  for (const std::string& shown : prompter.Shown)
    if (shown.rfind("error: ", 0) == 0) Fail("the program reported an error", prompter);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: savekill_child <program folder> <seed> <round> [<steps>]\n";
    return 2;
  }
  // Never outlive the test.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const fs::path folder = argv[1];
  const uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  const int round = std::atoi(argv[3]);
  const int steps = argc == 5 ? std::atoi(argv[4]) : -1;

  cataloguetest::FakePrompter prompter;
  cataloguetest::FakePickList pickList;
  auto random = cataloguetest::FakeRandom::Seeded(static_cast<uint32_t>(seed * 31 + static_cast<uint64_t>(round)));
  TCataloguePorts ports;
  ports.Prompter = &prompter;
  ports.PickList = &pickList;
  ports.Random = &random;

  TCatalogue catalogue(folder, ports);
  TMainController controller(catalogue);
  // As the program wires it: the pictures are the record part added first.
  TPicturesPart pictures(folder, {&prompter});
  controller.Records().AddPart(&pictures);
  ChildView view(folder);
  controller.AttachView(&view);
  controller.Create(std::string(savekill::kTemplate));
  controller.FirstActivation();
  TRecordModel& records = controller.Records();
  if (!records.IsOpen()) Fail("the collection did not open", prompter);
  CheckNoError(prompter);
  Say("open");

  for (int step = 1; steps < 0 || step <= steps; ++step) {
    std::mt19937_64 stepRandom = savekill::StepRandom(seed, round, step);
    const std::vector<std::string> ids = savekill::RecordIDs();
    const bool add = static_cast<int>(ids.size()) < savekill::kMaxRecords && stepRandom() % 4 == 0;
    if (add) {
      Say("adding " + std::to_string(step));
      controller.Run(TMainCommand::AddRecord);
      Say("made " + records.CurrentRecordID() + " " +
          Hex(savekill::RowDigest(view.Values, controller.Grids(), controller.Checklist())) + " " +
          Hex(savekill::PicturesDigest(pictures.Table())));
    }
    else if (!records.GoToRecord(ids[stepRandom() % ids.size()]))
      Fail("a record could not be found", prompter);
    savekill::EditRecord(stepRandom, view.Values, controller.Grids(), controller.Checklist(), pictures.Table());
    const std::string id = records.CurrentRecordID();
    Say("edit " + std::to_string(step) + " " + id + " " +
        Hex(savekill::RowDigest(view.Values, controller.Grids(), controller.Checklist())) + " " +
        Hex(savekill::PicturesDigest(pictures.Table())));
    // What the shut-down and a new login do: the record, then the database.
    records.SaveRecordData();
    records.SaveFile();
    CheckNoError(prompter);
    Say("saved " + std::to_string(step));
  }
  return 0;
}
