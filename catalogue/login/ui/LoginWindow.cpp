/*
 * Builds the two dialogs declared in LoginWindow.h and connects their buttons to TLogin.
 * TDatabaseInfoDialog fills six boxes from a TDatabaseInfo, and Info reads them back. Its OK goes
 * through acceptIfComplete, which asks CheckDatabaseInfo before closing. TLoginWindow hands the
 * typed database, user and password to TLogin::Login, or hands the askInfo callback's result to
 * TLogin::Create, and closes as accepted only when TLogin answers true. The widgets made with new
 * become children of the dialog once their layout is installed on it, so Qt deletes them with it.
 */
#include "catalogue/login/ui/LoginWindow.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/ports/ui/QtText.h"

TDatabaseInfoDialog::TDatabaseInfoDialog(const TDatabaseInfo& info, const QString& today, const QString& fileCode,
                                         int recordCount, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Please enter database information:");
  auto* form = new QFormLayout;
  // An empty date created counts as a new database, so today fills both date boxes even if
  // DateUpdated held a value.
  const bool noDates = info.DateCreated.empty();
  created_ = new QLineEdit(noDates ? today : Q(info.DateCreated));
  updated_ = new QLineEdit(noDates ? today : Q(info.DateUpdated));
  created_->setReadOnly(true);
  updated_->setReadOnly(true);
  name_ = new QLineEdit(Q(info.Name));
  author_ = new QLineEdit(Q(info.Author));
  description_ = new QLineEdit(Q(info.Description));
  type_ = new QLineEdit(Q(info.Type));
  type_->setReadOnly(true);
  form->addRow("Date Created", created_);
  form->addRow("Date Updated", updated_);
  form->addRow("Database Name", name_);
  form->addRow("Database Author", author_);
  form->addRow("Database Description", description_);
  form->addRow("Database Type", type_);
  // A file code switches the dialog to an existing database: the name is locked and the code and
  // record count appear as labels. Without a file code, as on create, the name stays editable.
  if (!fileCode.isEmpty()) {
    name_->setEnabled(false);
    form->addRow("File Code", new QLabel(fileCode));
    form->addRow("Size", new QLabel(QString::number(recordCount)));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // Kept only so OkButton can hand the OK button to callers.
  ok_ = buttons->button(QDialogButtonBox::Ok);
  // OK goes to acceptIfComplete rather than accept, so information that fails the check keeps the
  // dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &TDatabaseInfoDialog::acceptIfComplete);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  name_->setMinimumWidth(260);
}

// Aggregate initialisation fills TDatabaseInfo's members in declaration order, so the order of
// these six values must follow that declaration.
TDatabaseInfo TDatabaseInfoDialog::Info() const {
  return TDatabaseInfo{S(name_->text()),        S(author_->text()), S(description_->text()),
                       S(type_->text()),        S(created_->text()), S(updated_->text())};
}

void TDatabaseInfoDialog::acceptIfComplete() {
  TDatabaseInfo info = Info();
  // A returned message means the information is refused. It is shown in a box titled like the
  // dialog, and the dialog stays open for another try.
  if (std::optional<std::string> message = CheckDatabaseInfo(info)) {
    QMessageBox::information(this, windowTitle(), Q(*message));
    return;
  }
  // Puts info's description back in its box before accepting, so a later Info call returns the
  // description as CheckDatabaseInfo left it.
  description_->setText(Q(info.Description));
  accept();
}

TLoginWindow::TLoginWindow(TLogin& login, const QString& lastDatabase, TAskDatabaseInfo askInfo, QWidget* parent)
    : QDialog(parent), login_(login), askInfo_(std::move(askInfo)) {
  setWindowTitle("Login");
  auto* heading = new QLabel("Database Login");
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  heading->setFont(bold);
  database_ = new QLineEdit(lastDatabase);
  user_ = new QLineEdit;
  password_ = new QLineEdit;
  password_->setEchoMode(QLineEdit::Password);
  auto* form = new QFormLayout;
  form->addRow("Database Name", database_);
  form->addRow("Username", user_);
  form->addRow("Password", password_);
  loginButton_ = new QPushButton("Login");
  exitButton_ = new QPushButton("Exit");
  createButton_ = new QPushButton("Create Database");
  loginButton_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(loginButton_);
  buttons->addWidget(exitButton_);
  buttons->addStretch();
  buttons->addWidget(createButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(form);
  layout->addLayout(buttons);
  database_->setMinimumWidth(240);
  connect(loginButton_, &QPushButton::clicked, this, &TLoginWindow::logIn);
  connect(createButton_, &QPushButton::clicked, this, &TLoginWindow::createDatabase);
  // Exit: the result stays "rejected", so no database is open.
  connect(exitButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void TLoginWindow::logIn() {
  // Only a true answer from Login closes the window. On false the window stays open with the boxes
  // as typed.
  if (login_.Login(S(database_->text()), S(user_->text()), S(password_->text()))) accept();
}

void TLoginWindow::createDatabase() {
  // askInfo_ yields nothing on Cancel, and that empty optional still goes to Create, which gives
  // the answer. On success the database box is set to TLogin's database, so a caller reading
  // DatabaseBox sees the new name.
  if (login_.Create(askInfo_())) {
    database_->setText(Q(login_.Database()));
    accept();
  }
}
