/*
 * Opens the two image-report views from the main controller. Both copy the record list out of the
 * main window's query and close it straight after. OpenImageReport also gathers field labels,
 * folders, ports, the base font and today's date into a TImageReportSetup. A single modeless
 * report window is tracked through a QPointer, which becomes null once the window deletes itself
 * on close.
 */
#include "catalogue/imagereport/ui/ImageReportLaunch.h"

#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "catalogue/imagereport/ReportFormatFiles.h"
#include "catalogue/imagereport/ui/AlbumWindow.h"
#include "catalogue/imagereport/ui/ImageReportWindow.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/main/MainMessages.h"
#include "catalogue/records/DataQuery.h"
#include "classlib/SysUtils.h"
#include "engine/dataset/QuandraQuery.h"

namespace {

// The windows keep a copy of the rows; the query is closed at once, since an
// open query keeps the main window from saving the record table.
std::vector<TReportRecord> RecordList(TMainController& controller) {
  TQuandraQuery& query = controller.DataQuery().Query();
  struct Closer {
    TQuandraQuery& Query;
    // Destructors are noexcept, so a throwing Close would terminate the program. The Closer runs
    // whether ReadReportRecords returns or throws.
    ~Closer() {
      try {
        Query.Close();
      } catch (...) {
      }
    }
  } closer{query};
  return ReadReportRecords(query, controller.Records().SearchList());
}

std::string Today(TMainController& controller) {
  IClock* clock = controller.Catalogue().Ports().Clock;
  if (!clock) return {};
  const TCalendarDate d = clock->Now().Date;
  char text[16];
  // Zero-padded year, month and day separated by slashes. Without a clock, the report gets an
  // empty date.
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", d.Year, d.Month, d.Day);
  return text;
}

QPointer<TImageReportWindow> reportWindow;

}  // namespace

void OpenImageReport(TMainController& controller, QWidget* parent) {
  if (reportWindow) {
    reportWindow->raise();
    reportWindow->activateWindow();
    return;
  }
  const TCataloguePorts& ports = controller.Catalogue().Ports();
  try {
    TImageReportSetup setup;
    const TAppliedTemplate applied = ApplyTemplate(controller.Catalogue().Template());
    // Only the first 26 template labels are taken; the record name item then gets its own caption.
    for (int code = 0; code < 26 && code < static_cast<int>(applied.FieldLabels.size()); ++code)
      setup.Labels[code] = applied.FieldLabels[code];
    setup.Labels[kRecordNameItem] = MainMsg::kRecordNameCaption;
    setup.Records = RecordList(controller);
    setup.ProgramFolder = controller.Catalogue().ProgramFolder();
    setup.DatabaseFolder = controller.Records().DatabaseFolder();
    setup.LastReportFile = LastReportPath(setup.ProgramFolder, [](const char* name) { return std::getenv(name); });
    setup.Files = ports.Files;
    setup.Prompter = ports.Prompter;
    if (parent) {
      setup.BaseFont.Name = parent->font().family().toStdString();
      // Fonts below 8 points, or a pixel-sized font reporting -1, become 8 points.
      setup.BaseFont.Height = TStoredFont::HeightForPoints(std::max(parent->font().pointSize(), 8));
    }
    setup.DateText = Today(controller);
    reportWindow = new TImageReportWindow(std::move(setup), parent);
    reportWindow->setAttribute(Qt::WA_DeleteOnClose);
    reportWindow->show();
  } catch (const classlib::Exception&) {
    // A classlib::Exception while gathering the setup or building the window ends in this message.
    // With no prompter, nothing is shown.
    if (ports.Prompter) ports.Prompter->Error(ImageReportMsg::kCannotShow);
  }
}

void OpenAlbum(TMainController& controller, QWidget* parent) {
  // exec returns only when the album closes, so the window and its record copy can live on the
  // stack.
  TAlbumWindow album(RecordList(controller), controller.Records().DatabaseFolder(), parent);
  album.exec();
}
