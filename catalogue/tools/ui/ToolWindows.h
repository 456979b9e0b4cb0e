// The main window's small tool windows: the calculator, the pop-up calendar
// and the about box. Each only shows what its core part computes.
#pragma once

#include <QDialog>
#include <map>

#include "catalogue/config/TemplateState.h"
#include "catalogue/tools/Calculator.h"
#include "catalogue/tools/Tools.h"

class QCalendarWidget;
class QLabel;
class QLineEdit;
class QPushButton;

// "Display Calculator": not modal; the main window keeps one and shows it.
class TCalculatorWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TCalculatorWindow(QWidget* parent = nullptr);
  QLineEdit* Display() const { return display_; }
  QLabel* MemoryMark() const { return memory_; }
  // The button with this caption ("7", "+", "sqrt", "MC" ...), or null.
  QPushButton* Button(const QString& caption) const;

 public slots:
  void press(TCalcKey key);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showState();

  TCalculator calculator_;
  QLineEdit* display_;
  QLabel* memory_;
  std::map<QString, QPushButton*> buttons_;
};

// "Display Calendar": a month calendar starting at today, at the place the
// main window gives (CalendarPosition); Enter or a double click on a day,
// and Escape, close it.
class TCalendarWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TCalendarWindow(QWidget* parent = nullptr);
  QCalendarWidget* Calendar() const { return calendar_; }
  // Places the window on the screen of parent (or the primary screen).
  void placeOnScreen();

 private:
  QCalendarWidget* calendar_;
};

// "About", shown modally by the main window.
class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(const TAboutText& text, QWidget* parent = nullptr);
  QLabel* ApplicationName() const { return name_; }
  QLabel* Version() const { return version_; }
  QPushButton* CloseButton() const { return close_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* name_;
  QLabel* version_;
  QPushButton* close_;
};

// The main window's commands. "Display Calculator" shows the one calculator
// of parent (made at the first call, kept with its state); "Display Calendar"
// and the about box are modal and gone when closed.
void ShowCalculator(QWidget* parent);
void ShowCalendar(QWidget* parent);
void ShowAboutBox(const TTemplateState& state, QWidget* parent);
