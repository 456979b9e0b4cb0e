// A walk through the report, transfer, web, barcode, mail, graph, diagram and
// CD windows: each opened once over a coin collection made from the shipped
// "Coins" template (records with pictures, barcodes, quantities, categories
// and relations), as the main window opens it. Every window is saved as a
// picture under the build folder's screenshots/walk for a person to look at,
// and must show its data with its controls inside the window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "catalogue/barcodes/ui/BarcodeWindows.h"
#include "catalogue/cdplayer/ui/CdPlayerWindow.h"
#include "catalogue/diagram/ui/DiagramWindow.h"
#include "catalogue/fields/Fields.h"
#include "catalogue/graph/ui/GraphWindow.h"
#include "catalogue/imagereport/ui/ImageReportLaunch.h"
#include "catalogue/imagereport/ui/ImageReportWindow.h"
#include "catalogue/mail/ui/EmailForm.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/main/MainMessages.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/pictures/PictureTable.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/program/ui/VaultiaProgram.h"
#include "catalogue/transfer/ui/ImportCommand.h"
#include "catalogue/web/ui/WebCommands.h"
#include "catalogue/web/ui/WebWindows.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/SampleDatabase.h"
#include "tests/catalogue/support/ui/ModalDriver.h"
#include "tests/catalogue/support/ui/WidgetCheck.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path ShotFolder() {
  const fs::path dir = fs::path(QUANDRA_BINARY_DIR) / "screenshots" / "walk";
  fs::create_directories(dir);
  return dir;
}

void SaveShot(QWidget* w, const std::string& name) {
  QApplication::processEvents();
  const QString file = QString::fromStdString((ShotFolder() / (name + ".png")).string());
  EXPECT_TRUE(w->grab().save(file)) << name;
}

// Saves the window as shown and checks its layout at its size and at a
// smaller one (as far as its layout lets it shrink), saved too.
void Look(QWidget* window, const std::string& name, cataloguetest::TWidgetCheckOptions options = {}) {
  QTest::qWait(30);
  SaveShot(window, name);
  EXPECT_EQ(cataloguetest::LayoutReportAtTwoSizes(*window, window->size() * 0.6, options,
                                                  [&](QWidget& w) { SaveShot(&w, name + "-small"); }),
            "")
      << name;
}

// Shows each modal window or pop-up menu that opens, in the order expected:
// saves its picture, then runs its step (which may open the next), else
// closes it as Escape would. The windows come through the test's one driver.
class ModalWalker {
 public:
  using Step = std::function<void(QWidget*)>;
  explicit ModalWalker(cataloguetest::TModalDriver& driver) : driver_(driver) {}
  ~ModalWalker() {
    // What never came must not call into a walker that is gone.
    if (!Done()) driver_.Clear();
  }
  void Expect(std::string name, Step step = {}) {
    ++pending_;
    driver_.Expect("QWidget", [this, name = std::move(name), step = std::move(step)](QWidget* w) {
      QPointer<QWidget> guard(w);
      // A moment for the window to lay itself out and paint.
      QTimer::singleShot(150, qApp, [this, guard, name, step] {
        --pending_;
        if (!guard) return;
        Shown.push_back(name);
        SaveShot(guard, name);
        if (step) {
          step(guard);
        } else if (auto* d = qobject_cast<QDialog*>(guard.data())) {
          d->reject();
        } else {
          guard->close();
        }
      });
    });
  }
  bool Done() const { return pending_ == 0; }
  std::vector<std::string> Shown;

 private:
  cataloguetest::TModalDriver& driver_;
  int pending_ = 0;
};

std::string Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 90);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// A coin-like picture: a coloured disc with a caption.
std::string CoinPicture(QColor color, const QString& caption) {
  QImage image(480, 360, QImage::Format_RGB32);
  image.fill(QColor(235, 235, 230));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(QPointF(210, 150), 170);
  g.setColorAt(0, color.lighter(160));
  g.setColorAt(1, color.darker(130));
  p.setBrush(g);
  p.setPen(QPen(color.darker(180), 6));
  p.drawEllipse(QPointF(240, 180), 150, 150);
  p.setPen(Qt::black);
  QFont f("DejaVu Sans");
  f.setPixelSize(34);
  f.setBold(true);
  p.setFont(f);
  p.drawText(image.rect(), Qt::AlignCenter, caption);
  p.end();
  return Encoded(image, "JPG");
}

// "Open Import File" picks the prepared file.
class OneFile : public IFileChooser {
 public:
  std::optional<fs::path> OpenFile(const std::string&, const std::string&, const fs::path&) override { return Open; }
  std::optional<fs::path> SaveFile(const std::string&, const std::string&, const fs::path&) override { return {}; }
  std::optional<fs::path> Open;
};

class ToolWindowWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(QUANDRA_BINARY_DIR) / "catalogue/templates/Coins.tab", dir_ / "Coins.tab");
    // Fields: 1 country, 2 denomination, 3 year, 5 composition, 6 grade,
    // 14 quantity, 15 barcode, 20 related coin.
    auto fields = [](std::string country, std::string denomination, std::string year, std::string composition,
                     std::string quantity, std::string barcode, std::string related) {
      std::vector<std::string> f(20);
      f[0] = std::move(country);
      f[1] = std::move(denomination);
      f[2] = std::move(year);
      f[4] = std::move(composition);
      f[5] = "Very Fine (VF-20) : Circulated";
      f[13] = std::move(quantity);
      f[14] = std::move(barcode);
      f[19] = std::move(related);
      return f;
    };
    cataloguetest::MakeSampleDatabase(
        dir_.path(), "Coins",
        {{"Semeuse", fields("France : Europe", "5 Francs", "1960", "Silver", "3", "5901234123457", ""), ""},
         {"Maple Leaf", fields("Canada : Americas", "1 Dollar", "1988", "Gold", "1", "0012345678905", "Semeuse : 1"), ""},
         {"Krugerrand", fields("South Africa : Africa", "1 oz", "1974", "Gold", "2", "6001234567892", "Maple Leaf : 2"), ""},
         {"Libertad", fields("Mexico : Americas", "1 Onza", "1982", "Silver", "5", "7501234567893", "Semeuse : 1"), ""},
         {"Panda", fields("China : Asia", "10 Yuan", "1989", "Silver", "1", "6901234567894", "Libertad : 4"), ""},
         {"Deutsche Mark", fields("Germany : Europe", "5 Mark", "1951", "Silver", "4", "4001234567895", ""), ""},
         {"Peso", fields("Argentina : Americas", "1 Peso", "1994", "Nickel", "7", "7791234567896", ""), ""}});
    const std::string scene = testsupport::ReadFileBytes(fs::path(QUANDRA_SOURCE_DIR) /
                                                         "tests/catalogue/pictures/fixtures/scene.jpg");
    const std::vector<std::pair<QColor, QString>> coins{{QColor(190, 190, 200), "5 Francs"},
                                                        {QColor(220, 180, 60), "Maple"},
                                                        {QColor(210, 160, 50), "1 oz"},
                                                        {QColor(200, 200, 205), "Onza"},
                                                        {QColor(205, 205, 210), "Panda"}};
    for (size_t i = 0; i < coins.size(); ++i) {
      TPictureTable table;
      const std::string obverse = CoinPicture(coins[i].first, coins[i].second);
      table.Append({"2026-12-13", "Obverse", ".jpg", ".jpg", std::to_string(obverse.size()), true, obverse});
      if (i == 0) table.Append({"2026-12-13", "Harbour", ".jpg", ".jpg", std::to_string(scene.size()), true, scene});
      table.SaveToFile(ImageFilePath(dir_ / "Coins", std::to_string(i + 1)));
    }

    // The program as main.cpp builds it, with its real messages and menus;
    // only the file chooser and the pick lists answer from the test.
    program_ = std::make_unique<TVaultiaProgram>(dir_.path(),
                                                 TCataloguePorts{.Files = &files_, .PickList = &pickList_});
    program_->SetAutoLogin("Coins");
    program_->Create(std::nullopt);
    window_ = &program_->ShowMainWindow();
    QSignalSpy activated(window_, &TMainWindow::activated);
    ASSERT_TRUE(activated.count() > 0 || activated.wait(10000));
    ASSERT_TRUE(program_->Controller().DatabaseOpened());
  }

  void TearDown() override {
    // The shut-down's upload offer is not part of the walk.
    program_->Controller().Hooks().WebDataSync = {};
    // Nothing may complain while the program shuts down.
    driver_.Messages.clear();
    if (window_) window_->close();
    QTest::qWait(50);
    for (const std::string& text : driver_.Messages) ADD_FAILURE() << "at shut-down: " << text;
    // Windows that came though no step asked for them.
    for (const std::string& w : driver_.Unexpected) ADD_FAILURE() << "unexpected: " << w;
    window_ = nullptr;
    program_.reset();
  }

  // Runs what opens the modal windows and waits until the walker saw them all.
  void Walk(ModalWalker& walker, const std::function<void()>& open) {
    open();
    for (int i = 0; i < 200 && !walker.Done(); ++i) QTest::qWait(20);
    EXPECT_TRUE(walker.Done());
  }

  testsupport::TempDir dir_;
  cataloguetest::TModalDriver driver_;
  OneFile files_;
  cataloguetest::FakePickList pickList_;
  std::unique_ptr<TVaultiaProgram> program_;
  TMainWindow* window_ = nullptr;
};

TEST_F(ToolWindowWalk, ImageReportPages) {
  program_->Controller().Run(TMainCommand::ImageReport);
  auto* report = window_->findChild<TImageReportWindow*>();
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(report));
  report->AddItem(0);
  report->AddItem(1);
  report->AddItem(2);
  report->AddItem(kRecordNameItem);
  TImageReportFormat f = report->Format();
  f.Slots[0] = 1;
  f.RecordNameAsTitle = true;
  f.FieldNames = true;
  f.ReportColumns = 2;
  f.Header.VisibleIndex = 1;
  f.Header.Center = "My Coins";
  f.Footer.VisibleIndex = 1;
  f.Footer.PageNumberPosition = 3;
  report->SetFormat(f);
  const char* names[] = {"image-report-layout", "image-report-items", "image-report-page", "image-report-records",
                         "image-report-preview"};
  for (int i = 0; i < 5; ++i) {
    report->Pages()->setCurrentIndex(i);
    // The window is as large as its preview wants; the settings' pages keep
    // their boxes together at the top.
    cataloguetest::TWidgetCheckOptions options;
    if (i < 4) options.MaxEmptyShare = 0.7;
    Look(report, names[i], options);
  }
  EXPECT_EQ(report->RecordsSelectedLabel()->text(), "7");
  report->close();
}

TEST_F(ToolWindowWalk, AlbumView) {
  ModalWalker walker(driver_);
  walker.Expect("album-view", [](QWidget* w) {
    Look(w, "album-view");
    static_cast<QDialog*>(w)->reject();
  });
  Walk(walker, [&] { program_->Controller().Run(TMainCommand::Album); });
}

TEST_F(ToolWindowWalk, ImportAndItsFieldMenu) {
  const fs::path csv = dir_ / "coins.csv";
  std::ofstream(csv) << "Name,Country,Year\nSovereign,United Kingdom,1957\nDucat,Austria,1915\nThaler,Austria,1780\n";
  files_.Open = csv;
  ModalWalker walker(driver_);
  walker.Expect("import-data", [](QWidget* w) {
    Look(w, "import-data");
    for (auto* b : w->findChildren<QPushButton*>()) {
      if (b->text().contains("Open Import File")) b->click();
    }
    Look(w, "import-data-loaded");
    auto* grid = w->findChild<QTableView*>();
    // A click on the assignment row opens the field menu.
    const QRect cell = grid->visualRect(grid->model()->index(0, 1));
    QTimer::singleShot(0, [grid, cell] { QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center()); });
  });
  walker.Expect("import-field-menu", [](QWidget* menu) {
    menu->close();
    QWidget* form = QApplication::activeModalWidget();
    QTimer::singleShot(50, form, [form] { static_cast<QDialog*>(form)->reject(); });
  });
  Walk(walker, [&] { program_->Controller().Run(TMainCommand::Import); });
  EXPECT_EQ(walker.Shown.size(), 2u);
}

TEST_F(ToolWindowWalk, WebWindowsAndMessages) {
  ModalWalker walker(driver_);
  walker.Expect("web-edit-ads", [](QWidget* w) {
    auto* ads = static_cast<TEditAdsForm*>(w);
    ads->TopMemo()->setPlainText("<a href=\"https://example.org\"><img src=\"banner.png\"></a>");
    ads->BottomMemo()->setPlainText("<p>Coins bought and sold</p>");
    Look(w, "web-edit-ads");
    ads->reject();
  });
  Walk(walker, [&] { program_->Controller().Run(TMainCommand::EditWebAds); });

  // Without the service's addresses "Update Website" says what to set.
  ModalWalker messages(driver_);
  messages.Expect("web-update-not-configured");
  Walk(messages, [&] { program_->Controller().Run(TMainCommand::UpdateWebsite); });

  // With them it asks first; "No" ends it.
  std::ofstream(dir_ / "web.conf") << "ServiceBase=http://127.0.0.1:9\nUploadBase=http://127.0.0.1:9\n";
  TWebCommands configured(program_->Catalogue(), program_->Controller().Records());
  configured.SetParentWindow(window_);
  ModalWalker question(driver_);
  question.Expect("web-update-ask");
  Walk(question, [&] { configured.WebDataSync(); });

  // The upload's progress.
  ModalWalker sync(driver_);
  std::atomic<bool> release{false};
  sync.Expect("web-sync", [&release](QWidget* w) {
    Look(w, "web-sync");
    release = true;
  });
  TWebSyncForm form(window_);
  form.Run([&release](const TWebProgress& progress) {
    progress(40);
    while (!release) std::this_thread::sleep_for(10ms);
    return TUploadResult{};
  });
  EXPECT_TRUE(sync.Done());
}

TEST_F(ToolWindowWalk, BarcodeLabelAndScanWindows) {
  ModalWalker walker(driver_);
  walker.Expect("barcode-edit", [](QWidget* w) {
    Look(w, "barcode-edit");
    auto* form = static_cast<TEditBarcodeForm*>(w);
    EXPECT_FALSE(form->Image()->Empty());
    form->printSelected();  // opens the label sheet; closed below
    form->reject();
  });
  walker.Expect("barcode-label-sheet", [](QWidget* w) {
    Look(w, "barcode-label-sheet");
    static_cast<QDialog*>(w)->reject();
  });
  cataloguetest::FakePrompter quiet;
  Walk(walker, [&] { RunEditBarcode(window_, "5901234123457", quiet, nullptr); });

  ModalWalker scan(driver_);
  scan.Expect("barcode-scan", [](QWidget* w) {
    auto* form = static_cast<TBarcodeScanForm*>(w);
    form->CodeBox()->setText("0012345678905");
    form->scanCode();
    form->UpdateGrid()->setCurrentIndex(1);
    EXPECT_EQ(form->ItemBox()->text(), "Maple Leaf");
    Look(w, "barcode-scan");
    form->reject();
  });
  Walk(scan, [&] { program_->Controller().Run(TMainCommand::BarcodeScanning); });
}

TEST_F(ToolWindowWalk, EmailGraphDiagramAndCdPlayer) {
  ModalWalker walker(driver_);
  walker.Expect("email", [](QWidget* w) {
    auto* form = static_cast<TEmailForm*>(w);
    form->Subject()->setText("Coins for swap");
    form->Body()->setPlainText("Hello,\n\nthe list of my doubles is attached.\n\nRegards");
    Look(w, "email");
    form->Pages()->setCurrentIndex(1);
    // Four server settings on a page as large as the message's.
    cataloguetest::TWidgetCheckOptions options;
    options.MaxEmptyShare = 0.7;
    Look(w, "email-settings", options);
    form->reject();
  });
  cataloguetest::FakePrompter quiet;
  TQSettingsMailStore store(QString::fromStdString((dir_ / "mail.ini").string()));
  Walk(walker, [&] {
    TEmailForm form({{true, "1", "Anna Berger", "anna@example.org"}, {true, "2", "Tom Oduya", "tom@example.org"},
                     {false, "3", "Lena Sato", "lena@example.org"}},
                    store, quiet, {}, window_);
    form.exec();
  });

  ModalWalker graph(driver_);
  graph.Expect("graph", [](QWidget* w) {
    auto* g = static_cast<TGraphWindow*>(w);
    EXPECT_TRUE(g->shown().has_value());
    Look(w, "graph");
    g->reject();
  });
  Walk(graph, [&] { program_->Controller().Run(TMainCommand::Graph); });

  ModalWalker diagram(driver_);
  diagram.Expect("relation-diagram", [](QWidget* w) {
    Look(w, "relation-diagram");
    static_cast<QDialog*>(w)->reject();
  });
  Walk(diagram, [&] { program_->Controller().ShowDiagram(RelationalFields(program_->Catalogue().Template())); });

  ShowCdPlayer(window_);
  TCdPlayerWindow* cd = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* c = qobject_cast<TCdPlayerWindow*>(w)) cd = c;
  }
  ASSERT_NE(cd, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(cd));
  Look(cd, "cd-player");
  cd->close();
}

}  // namespace
