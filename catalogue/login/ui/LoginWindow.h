// The "Login" window and the database information dialog. Both only read
// their boxes, call the login logic and close on its answer.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "catalogue/login/Login.h"

class QLabel;
class QLineEdit;
class QPushButton;

// "Please enter database information:". Dates are shown, not edited; the
// type box is read-only. Without a file code the name may be edited and the
// file code and size are hidden.
class TDatabaseInfoDialog : public QDialog {
  Q_OBJECT
 public:
  // today fills both dates when info's date created is empty.
  TDatabaseInfoDialog(const TDatabaseInfo& info, const QString& today, const QString& fileCode = {},
                      int recordCount = 0, QWidget* parent = nullptr);

  // The boxes' values; after OK the description is never empty.
  TDatabaseInfo Info() const;
  QLineEdit* NameBox() const { return name_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  void acceptIfComplete();

  QLineEdit* created_;
  QLineEdit* updated_;
  QLineEdit* name_;
  QLineEdit* author_;
  QLineEdit* description_;
  QLineEdit* type_;
  QPushButton* ok_;
};

class TLoginWindow : public QDialog {
  Q_OBJECT
 public:
  // Runs the create dialog and returns its values, or nothing on Cancel.
  using TAskDatabaseInfo = std::function<std::optional<TDatabaseInfo>()>;

  // login must outlive the window.
  TLoginWindow(TLogin& login, const QString& lastDatabase, TAskDatabaseInfo askInfo, QWidget* parent = nullptr);

  QLineEdit* DatabaseBox() const { return database_; }
  QLineEdit* UserBox() const { return user_; }
  QLineEdit* PasswordBox() const { return password_; }
  QPushButton* LoginButton() const { return loginButton_; }
  QPushButton* CreateButton() const { return createButton_; }
  QPushButton* ExitButton() const { return exitButton_; }

 private:
  void logIn();
  void createDatabase();

  TLogin& login_;
  TAskDatabaseInfo askInfo_;
  QLineEdit* database_;
  QLineEdit* user_;
  QLineEdit* password_;
  QPushButton* loginButton_;
  QPushButton* createButton_;
  QPushButton* exitButton_;
};
