// The application object: an error that escapes any event handler is shown
// in an error box and the program keeps running.
#pragma once

#include <QApplication>

class IPrompter;

class TCatalogueApplication : public QApplication {
  Q_OBJECT
 public:
  TCatalogueApplication(int& argc, char** argv);
  void setPrompter(IPrompter* prompter) { prompter_ = prompter; }
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  IPrompter* prompter_ = nullptr;
};
