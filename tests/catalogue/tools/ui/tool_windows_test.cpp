// The calculator, calendar and about windows offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "catalogue/config/TemplateState.h"
#include "catalogue/tools/ui/ToolWindows.h"

namespace {

TEST(ToolWindows, CalculatorButtonsAndKeys) {
  TCalculatorWindow calc;
  EXPECT_EQ(calc.windowTitle(), "Calculator");
  EXPECT_EQ(calc.Display()->text(), "0");
  // Clicking 1, 2, +, 3, = gives 12 + 3, so the display shows 15.
  for (const char* caption : {"1", "2", "+", "3", "="}) {
    QPushButton* button = calc.Button(caption);
    ASSERT_NE(button, nullptr) << caption;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  EXPECT_EQ(calc.Display()->text(), "15");
  // MS stores the 15, and the memory mark shows M.
  QTest::mouseClick(calc.Button("MS"), Qt::LeftButton);
  EXPECT_EQ(calc.MemoryMark()->text(), "M");

  // Keys typed on the window reach the calculator: 7 * 6 followed by Return shows 42.
  QTest::keyClicks(&calc, "7*6");
  QTest::keyClick(&calc, Qt::Key_Return);
  EXPECT_EQ(calc.Display()->text(), "42");
  QTest::keyClicks(&calc, "123");
  QTest::keyClick(&calc, Qt::Key_Backspace);
  EXPECT_EQ(calc.Display()->text(), "12");
  // Escape clears the display to 0 but keeps the memory, so MR brings back the stored 15.
  QTest::keyClick(&calc, Qt::Key_Escape);
  EXPECT_EQ(calc.Display()->text(), "0");
  QTest::mouseClick(calc.Button("MR"), Qt::LeftButton);
  EXPECT_EQ(calc.Display()->text(), "15");
  // Dividing the recalled 15 by 0 and pressing = gives Error.
  QTest::keyClicks(&calc, "/0=");
  EXPECT_EQ(calc.Display()->text(), "Error");
  // Every key has its button.
  for (const char* caption : {"sqrt", "1/x", "+/-", "%", "CE", "C", "Back", "MC", "M+", "."})
    EXPECT_NE(calc.Button(caption), nullptr) << caption;
}

TEST(ToolWindows, CalendarStartsTodayAtItsPlace) {
  TCalendarWindow calendar;
  // The calendar opens with today selected.
  EXPECT_EQ(calendar.Calendar()->selectedDate(), QDate::currentDate());
  // The expected place is CalendarPosition for the primary screen's size, shifted by the screen's
  // origin, so a screen that does not start at 0,0 still matches.
  calendar.placeOnScreen();
  const QRect area = QGuiApplication::primaryScreen()->geometry();
  const TScreenPoint at = CalendarPosition(area.width(), area.height());
  EXPECT_EQ(calendar.pos(), QPoint(area.x() + at.X, area.y() + at.Y));
}

TEST(ToolWindows, AboutBoxShowsNameAndVersion) {
  TTemplateState state;
  // The first attribute's value becomes the application name in the about text.
  state.Attributes[0] = {"Stamps", "Application Name"};
  TAboutBox about(AboutText(state));
  about.show();
  // Processing events lets the show take effect before focus is checked, so the Close button must
  // hold focus by then.
  QApplication::processEvents();
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.ApplicationName()->text(), "Stamps");
  EXPECT_EQ(about.Version()->text(), "Software Version 1.57");
  EXPECT_EQ(about.focusWidget(), about.CloseButton());
  EXPECT_EQ(about.CloseButton()->text(), "Close");

  // Screenshots go under QUANDRA_BINARY_DIR, or under the current folder when that variable is
  // unset. mkpath creates any missing folders.
  const QString folder = qEnvironmentVariable("QUANDRA_BINARY_DIR", ".") + "/screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(about.grab().toImage().save(folder + "/about_box.png"));
  TCalculatorWindow calc;
  calc.show();
  QApplication::processEvents();
  EXPECT_TRUE(calc.grab().toImage().save(folder + "/calculator.png"));

  // Clicking Close accepts the dialog and hides it.
  QTest::mouseClick(about.CloseButton(), Qt::LeftButton);
  EXPECT_EQ(about.result(), QDialog::Accepted);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
