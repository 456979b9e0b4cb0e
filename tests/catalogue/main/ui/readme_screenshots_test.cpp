// The pictures of the README: the main window over a coin collection made from
// the shipped "Coins" template (typed fields, grid rows, ticks, a formatted
// note and drawn pictures), one picture per notebook page. Every run leaves
// them in the build folder's screenshots/readme/; with VAULTIA_README_SHOTS=1
// they also replace docs/screenshots/. Under the offscreen platform the test
// runs itself again under xvfb-run (when installed), so the fonts and the
// style are those of a real X display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QVector>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/grids/GridFunctions.h"
#include "catalogue/grids/RecordGrid.h"
#include "catalogue/main/ProgramFolder.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/notes/ui/NotesPage.h"
#include "catalogue/pictures/PictureTable.h"
#include "catalogue/program/ui/VaultiaProgram.h"
#include "tests/catalogue/support/RunCommand.h"
#include "tests/catalogue/support/SampleDatabase.h"
#include "tests/catalogue/support/ui/ModalDriver.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct Coin {
  cataloguetest::SampleRecord Record;
  QString Legend;  // around the rim of the drawn obverse
  QString Value;   // in the middle of the drawn reverse
  QColor Metal;
  std::vector<std::vector<std::string>> Purchases;   // Date, Seller, Price, Condition, Notes
  std::vector<std::vector<std::string>> Appraisals;  // Date, Appraiser, Grade, Value
  std::vector<int> Ticked;                           // checklist items, from 0
  QString NoteHtml;
};

// Fields 1 to 26 of the template: Country, Denomination, Year, Mint Mark,
// Composition, Grade, Catalogue Number, Weight (g), Diameter (mm), Edge, Date
// Acquired, Purchase Price, Current Value, Quantity, Barcode, Storage,
// Mintage, Designer, Certificate Number, Related Coin; the grid functions
// fill Total Paid, Last Seller, Last Appraisal and Appraisals.
std::vector<Coin> Collection() {
  return {
      {{"Morgan Dollar 1881-CC",
        {"United States : Americas", "Dollar", "1881", "CC", "Silver : Precious Metal", "MS-63 : Uncirculated",
         "KM# 110", "26.73", "38.1", "Reeded", "2024/03/14", "$410.00", "$475.00", "1", "7 46254 31881 2",
         "Page 2 : Album", "296000", "George T. Morgan", "PCGS 41234567", "", "", "", "", "", "$500.00", "VAM-1"},
        "Carson City hoard, GSA holder"},
       "UNITED STATES OF AMERICA",
       "ONE DOLLAR",
       QColor(196, 200, 206),
       {{"2024/03/14", "Carson Coin Shop", "$410.00", "Uncirculated", "GSA box and card"},
        {"2024/05/02", "Heritage Lots", "$35.00", "Fine", "Holder upgrade"}},
       {{"2024/06/20", "R. Whitman", "MS", "$460.00"}, {"2025/01/11", "PCGS Show", "MS", "$475.00"}},
       {0, 1, 15, 16, 18},
       "<p><b>Carson City</b> silver dollar from the <i>GSA hoard</i>; original box and card kept in the "
       "<u>Slab Box</u>.</p><p style='color:#1f4e9c'>Check the reverse for VAM-1A doubling at the next "
       "appraisal.</p>"},
      {{"Aureus of Nero",
        {"Roman Empire : Ancient", "Aureus", "64", "Other", "Gold : Precious Metal", "Very Fine (VF-20) : Circulated",
         "RIC I 52", "7.32", "19", "Plain", "2023/11/04", "$7,800.00", "$8,400.00", "1", "", "Safe Deposit Box", "",
         "", "NGC 6120034-011", "", "", "", "", "", "$9,000.00", "Laureate head"},
        "Ex Forum Coins"},
       "NERO CAESAR AVG IMP",
       "AVREVS",
       QColor(222, 180, 70),
       {{"2023/11/04", "Forum Coins", "$7,800.00", "Very Fine", "With NGC certificate"}},
       {{"2024/09/03", "Classical Numismatics", "VF", "$8,400.00"}},
       {1, 2, 15, 16, 19},
       "<p>Struck at <b>Rome</b>, AD 64. Laureate head right; reverse <i>SALVS</i> seated left.</p>"},
      {{"Kan'ei Tsuho",
        {"Japan : Asia", "Mon", "1700", "None", "Copper : Base Metal", "Fine (F-12) : Circulated", "Hartill 4.27",
         "3.4", "24.5", "Plain", "2025/02/18", "$4.50", "$6.00", "12", "", "Coin Tray", "", "", "", "", "", "", "",
         "", "$60.00", "Shin Kan'ei"},
        "Edo period cash coin"},
       "KAN'EI TSUHO",
       "1 MON",
       QColor(176, 112, 64),
       {{"2025/02/18", "Tokyo Stamp & Coin", "$54.00", "Fine", "Lot of twelve"}},
       {},
       {2, 18},
       "<p>Twelve pieces on one string, bought as a lot.</p>"},
      {{"Maple Leaf 2019",
        {"Canada : Americas", "5 Dollars", "2019", "None", "Silver : Precious Metal", "MS-69 : Uncirculated",
         "KM# 1698", "31.11", "38", "Reeded", "2025/06/01", "$38.00", "$41.00", "3", "0 62345 00519 6",
         "Page 3 : Album", "", "Walter Ott", "", "", "", "", "", "", "$130.00", "Bullion"},
        ""},
       "ELIZABETH II CANADA",
       "5 DOLLARS",
       QColor(205, 208, 212),
       {{"2025/06/01", "Royal Mint Direct", "$114.00", "Uncirculated", "Three coins in a tube"}},
       {},
       {0, 1, 17, 18},
       "<p>Bullion coins, kept in the <b>original tube</b>.</p>"},
      {{"Ducat of Venice",
        {"Italy : Europe", "Zecchino", "1779", "None", "Gold : Precious Metal",
         "Extremely Fine (EF-40) : Circulated", "Paolucci 16", "3.49", "21", "Plain", "2022/08/27", "$690.00",
         "$760.00", "1", "", "Page 1 : Album", "", "", "", "Aureus of Nero : 2", "", "", "", "", "$800.00",
         "Doge Paolo Renier"},
        ""},
       "S M VENET PAVL RAINERIO",
       "ZECCHINO",
       QColor(226, 188, 86),
       {{"2022/08/27", "Numismatica Ars", "$690.00", "Extremely Fine", ""}},
       {{"2024/02/14", "R. Whitman", "EF", "$760.00"}},
       {0, 2, 18},
       "<p>Doge <b>Paolo Renier</b>, kneeling before Saint Mark.</p>"},
  };
}

// A coin as a photograph would show it: a shaded disc on dark cloth, a beaded
// rim and its legend; the obverse carries the legend, the reverse the value.
std::string DrawCoin(const Coin& coin, bool reverse) {
  const int size = 360;
  QImage image(size, size, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient cloth(size / 2.0, size / 2.0, size * 0.75);
  cloth.setColorAt(0, QColor(52, 58, 72));
  cloth.setColorAt(1, QColor(20, 22, 28));
  p.fillRect(image.rect(), cloth);
  const QPointF centre(size / 2.0, size / 2.0);
  const double radius = size * 0.42;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 110));
  p.drawEllipse(centre + QPointF(6, 8), radius, radius);
  QRadialGradient face(centre - QPointF(radius / 3, radius / 3), radius * 1.6);
  face.setColorAt(0, coin.Metal.lighter(150));
  face.setColorAt(0.55, coin.Metal);
  face.setColorAt(1, coin.Metal.darker(210));
  p.setBrush(face);
  p.drawEllipse(centre, radius, radius);
  p.setPen(QPen(coin.Metal.darker(170), 3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, radius * 0.9, radius * 0.9);
  p.setPen(Qt::NoPen);
  p.setBrush(coin.Metal.darker(140));
  for (int i = 0; i < 90; ++i) {
    const double a = i * 2 * M_PI / 90;
    p.drawEllipse(centre + QPointF(std::cos(a), std::sin(a)) * radius * 0.95, 2.2, 2.2);
  }
  const QColor ink = coin.Metal.darker(230);
  p.setPen(ink);
  QFont font("DejaVu Serif");
  font.setBold(true);
  if (!reverse) {
    // The legend along the upper rim, letter by letter.
    font.setPixelSize(19);
    p.setFont(font);
    const QString legend = coin.Legend;
    const double span = std::min(250.0, legend.size() * 11.5);
    for (int i = 0; i < legend.size(); ++i) {
      const double deg = -90 - span / 2 + (legend.size() == 1 ? 0 : span * i / (legend.size() - 1));
      p.save();
      p.translate(centre);
      p.rotate(deg + 90);
      p.drawText(QRectF(-12, -radius * 0.86, 24, 26), Qt::AlignCenter, legend.mid(i, 1));
      p.restore();
    }
    // A bust in profile.
    QPainterPath head;
    head.moveTo(centre + QPointF(-40, 70));
    head.cubicTo(centre + QPointF(-70, 10), centre + QPointF(-50, -70), centre + QPointF(5, -75));
    head.cubicTo(centre + QPointF(45, -75), centre + QPointF(60, -30), centre + QPointF(52, -5));
    head.lineTo(centre + QPointF(66, 8));
    head.lineTo(centre + QPointF(50, 14));
    head.cubicTo(centre + QPointF(52, 40), centre + QPointF(30, 48), centre + QPointF(20, 70));
    head.closeSubpath();
    QLinearGradient relief(centre + QPointF(-60, -60), centre + QPointF(60, 60));
    relief.setColorAt(0, coin.Metal.lighter(135));
    relief.setColorAt(1, coin.Metal.darker(150));
    p.setBrush(relief);
    p.setPen(QPen(coin.Metal.darker(190), 2));
    p.drawPath(head);
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(0, centre.y() + radius * 0.45, size, 30), Qt::AlignCenter,
               QString::fromStdString(coin.Record.Fields[2]));
  } else {
    // A wreath of leaves around the value.
    p.setPen(QPen(coin.Metal.darker(180), 2));
    p.setBrush(coin.Metal.darker(125));
    for (int i = 0; i < 28; ++i) {
      const double a = M_PI * 0.15 + i * (M_PI * 1.7) / 27;
      p.save();
      p.translate(centre + QPointF(std::cos(a), std::sin(a)) * radius * 0.72);
      p.rotate(qRadiansToDegrees(a) + 60);
      p.drawEllipse(QPointF(0, 0), 12, 5);
      p.restore();
    }
    font.setPixelSize(coin.Value.size() > 8 ? 26 : 32);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(0, centre.y() - 40, size, 44), Qt::AlignCenter, coin.Value);
    font.setPixelSize(20);
    p.setFont(font);
    p.drawText(QRectF(0, centre.y() + 8, size, 30), Qt::AlignCenter, QString::fromStdString(coin.Record.Fields[2]));
  }
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 88);
  return bytes.toStdString();
}

void WritePictures(const fs::path& database, const std::string& recordID, const Coin& coin) {
  TPictureTable pictures;
  int n = 0;
  for (const char* title : {"Obverse", "Reverse"}) {
    const std::string bytes = DrawCoin(coin, n++ == 1);
    pictures.Append({coin.Purchases.empty() ? "" : coin.Purchases.front()[0], title, ".jpg", ".jpg",
                     std::to_string(bytes.size()), true, bytes});
  }
  pictures.SaveToFile(ImageFilePath(database, recordID));
}

// A screenshot small enough for the repository: 256 colours chosen by median
// cut over the picture's own colours. A window's flat colours keep their exact
// values; only the drawn coins' shading is approximated.
QImage Small(const QImage& shot) {
  struct Bin {
    uint32_t Key = 0;  // 5 bits a channel
    double Count = 0, R = 0, G = 0, B = 0;
  };
  const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
  std::vector<Bin> bins(1 << 15);
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const uint32_t key = (qRed(line[x]) >> 3) << 10 | (qGreen(line[x]) >> 3) << 5 | qBlue(line[x]) >> 3;
      Bin& b = bins[key];
      b.Key = key;
      b.Count += 1;
      b.R += qRed(line[x]);
      b.G += qGreen(line[x]);
      b.B += qBlue(line[x]);
    }
  }
  std::vector<Bin> used;
  for (const Bin& b : bins)
    if (b.Count > 0) used.push_back(b);
  auto channel = [](const Bin& b, int c) { return static_cast<int>((b.Key >> (10 - 5 * c)) & 31); };
  // Boxes are ranges of `used`; the box with the widest channel times its
  // pixels is split at its weighted median until there are 256.
  std::vector<std::pair<size_t, size_t>> boxes{{0, used.size()}};
  auto score = [&](const std::pair<size_t, size_t>& box, int* widest) {
    int best = 0;
    double pixels = 0;
    for (int c = 0; c < 3; ++c) {
      int lo = 31, hi = 0;
      for (size_t i = box.first; i < box.second; ++i) {
        lo = std::min(lo, channel(used[i], c));
        hi = std::max(hi, channel(used[i], c));
      }
      if (hi - lo > best) {
        best = hi - lo;
        *widest = c;
      }
    }
    for (size_t i = box.first; i < box.second; ++i) pixels += used[i].Count;
    return box.second - box.first < 2 ? 0.0 : best * std::sqrt(pixels);
  };
  while (boxes.size() < 256) {
    size_t pick = 0;
    int axis = 0;
    double top = 0;
    for (size_t k = 0; k < boxes.size(); ++k) {
      int widest = 0;
      const double s = score(boxes[k], &widest);
      if (s > top) {
        top = s;
        pick = k;
        axis = widest;
      }
    }
    if (top == 0) break;
    auto [first, last] = boxes[pick];
    std::sort(used.begin() + first, used.begin() + last,
              [&](const Bin& a, const Bin& b) { return channel(a, axis) < channel(b, axis); });
    double total = 0, half = 0;
    for (size_t i = first; i < last; ++i) total += used[i].Count;
    size_t cut = first + 1;
    for (size_t i = first; i + 1 < last; ++i) {
      half += used[i].Count;
      cut = i + 1;
      if (half >= total / 2) break;
    }
    boxes[pick] = {first, cut};
    boxes.push_back({cut, last});
  }
  QVector<QRgb> palette;
  for (const auto& [first, last] : boxes) {
    Bin sum;
    for (size_t i = first; i < last; ++i) {
      sum.Count += used[i].Count;
      sum.R += used[i].R;
      sum.G += used[i].G;
      sum.B += used[i].B;
    }
    palette.push_back(qRgb(qRound(sum.R / sum.Count), qRound(sum.G / sum.Count), qRound(sum.B / sum.Count)));
  }
  return rgb.convertToFormat(QImage::Format_Indexed8, palette, Qt::DiffuseDither);
}

// Distinct colours in a grid of sample points: a blank picture has few.
int SampledColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
  return colours.size();
}

// The first record, page by page; the names are the README's.
const std::pair<TMainWindow::Page, const char*> kShots[] = {{TMainWindow::FieldsPage, "main-window-fields.png"},
                                                            {TMainWindow::ChecklistPage, "main-window-checklist.png"},
                                                            {TMainWindow::Grid1Page, "main-window-grid.png"},
                                                            {TMainWindow::NotesPage, "main-window-notes.png"},
                                                            {TMainWindow::PicturesPage, "main-window-pictures.png"}};

void TakeScreenshots(const std::vector<fs::path>& targets) {
  testsupport::TempDir dir;
  const fs::path home = dir / "home";
  PrepareProgramFolder(home, fs::path(QUANDRA_BINARY_DIR) / "catalogue" / "templates");
  const std::vector<Coin> coins = Collection();
  std::vector<cataloguetest::SampleRecord> records;
  for (const Coin& coin : coins) records.push_back(coin.Record);
  cataloguetest::MakeSampleDatabase(home, "Coins", records);
  for (size_t i = 0; i < coins.size(); ++i) WritePictures(home / "Coins", std::to_string(i + 1), coins[i]);

  // The program's own windows over the folder; a message box would stop the
  // pictures, so any that shows is noted and closed.
  TVaultiaProgram program(home);
  cataloguetest::TModalDriver boxes;
  const auto shown = [&boxes] {
    std::string all;
    for (const auto* list : {&boxes.Messages, &boxes.Unexpected})
      for (const std::string& m : *list) all += (all.empty() ? "" : "; ") + m;
    return all;
  };
  program.SetAutoLogin("Coins");
  program.Create(std::string("Coins.tab"));
  TMainController& controller = program.Controller();
  TMainWindow& window = program.ShowMainWindow();
  QSignalSpy activated(&window, &TMainWindow::activated);
  ASSERT_TRUE(activated.count() > 0 || activated.wait(10000));
  ASSERT_TRUE(controller.DatabaseOpened()) << shown();
  ASSERT_EQ(controller.Records().RecordCount(), static_cast<int>(coins.size()));
  auto* notes = qobject_cast<TNotesPage*>(window.recordBook()->widget(TMainWindow::NotesPage));
  if (!notes) notes = window.recordBook()->widget(TMainWindow::NotesPage)->findChild<TNotesPage*>();
  ASSERT_NE(notes, nullptr);

  // Grids, ticks and notes go in record by record, as a collector's edits
  // would, and the grid functions fill the fields they name.
  const TTemplateState& state = program.Catalogue().Template();
  std::array<std::string, TTemplateState::kFieldCount> labels;
  for (int f = 0; f < TTemplateState::kFieldCount; ++f) labels[f] = state.FieldNames[f];
  for (size_t i = 0; i < coins.size(); ++i) {
    ASSERT_TRUE(controller.Records().GoToRecord(std::to_string(i + 1)));
    const Coin& coin = coins[i];
    for (int g = 0; g < 2; ++g) {
      for (const std::vector<std::string>& line : g == 0 ? coin.Purchases : coin.Appraisals) {
        AddGridLine(controller.Grids().Grid(g), line);
        std::array<std::string, TTemplateState::kFieldCount> fields;
        for (int f = 0; f < TTemplateState::kFieldCount; ++f) fields[f] = window.FieldText(f + 1);
        for (const TFieldUpdate& update :
             RunGridFunctions(controller.Grids().Grid(g), state.Grids[g], labels, fields, TGridChange::Add))
          window.SetFieldText(update.Field, update.Value);
      }
    }
    for (int item : coin.Ticked) controller.Checklist().List().SetTicked(static_cast<size_t>(item), true);
    TChecklistItem rated = controller.Checklist().List().Items().at(0);
    rated.SetSubItem(0, "Good");
    rated.SetSubItem(1, "Looked at under a 10x loupe");
    controller.Checklist().List().SetItem(0, rated);
    notes->Editor()->setHtml(coin.NoteHtml);
    notes->Editor()->document()->setModified(true);
    controller.Records().SaveRecordData();
  }
  controller.Records().SaveFile();
  controller.Records().FirstRecord();
  window.resize(1040, 600);
  window.raise();
  window.activateWindow();

  // What the pictures show came back from the saved records.
  EXPECT_EQ(window.FieldText(22), "Heritage Lots");  // Last Seller, copied by the grid
  EXPECT_EQ(RecordGridLineCount(controller.Grids().Grid(0)), 2);
  EXPECT_NE(notes->PlainText().find("Carson City"), std::string::npos);
  EXPECT_EQ(program.Pictures().List().size(), 2u);

  for (const auto& [page, name] : kShots) {
    window.recordBook()->setCurrentIndex(page);
    QTest::qWait(150);
    const QImage shot = window.grab().toImage();
    ASSERT_GE(shot.width(), 800) << name;
    EXPECT_GT(SampledColours(shot), 8) << name << " looks empty";
    const QImage small = Small(shot);
    for (const fs::path& folder : targets) {
      fs::create_directories(folder);
      const fs::path file = folder / name;
      ASSERT_TRUE(small.save(QString::fromStdString(file.string()), "PNG", 9)) << file;
    }
  }
  EXPECT_EQ(shown(), "");
  window.close();
}

TEST(ReadmeScreenshots, TheMainWindowOverACoinCollection) {
  const fs::path build = fs::path(QUANDRA_BINARY_DIR) / "screenshots" / "readme";
  std::vector<fs::path> targets{build};
  const char* toDocs = std::getenv("VAULTIA_README_SHOTS");
  if (toDocs && std::string(toDocs) == "1") targets.push_back(fs::path(QUANDRA_SOURCE_DIR) / "docs" / "screenshots");

  if (QGuiApplication::platformName() == "offscreen") {
    int status = 0;
    cataloguetest::RunCommand("command -v xvfb-run >/dev/null", &status);
    if (status == 0) {
      // This very test again, on a virtual X display.
      const std::string self = QCoreApplication::applicationFilePath().toStdString();
      const std::string suppressions = std::string(QUANDRA_SOURCE_DIR) + "/tests/catalogue/support/ui/lsan.supp";
      for (const fs::path& folder : targets)
        for (const auto& shot : kShots) fs::remove(folder / shot.second);
      // No leak check in the X child: the sanitizer's own tracer has crashed
      // there at exit (signal 11) after the test passed. The same windows are
      // leak-checked offscreen by the other window tests.
      const std::string output = cataloguetest::RunCommand(
          "QT_QPA_PLATFORM=xcb ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" LSAN_OPTIONS=suppressions=" +
              suppressions +
              " timeout 300 xvfb-run -a -s '-screen 0 1280x1024x24' '" + self +
              "' --gtest_filter=ReadmeScreenshots.TheMainWindowOverACoinCollection 2>&1",
          &status);
      EXPECT_EQ(status, 0) << output;
      for (const fs::path& folder : targets) EXPECT_TRUE(fs::exists(folder / "main-window-pictures.png")) << output;
      return;
    }
  }
  TakeScreenshots(targets);
}

}  // namespace
