// The ports as Qt shows them to the user.
#pragma once

#include <QWidget>
#include <QPointer>

#include "catalogue/ports/Ports.h"

// Dialogs are parented to the active window when it is the window given or
// one of its own windows (the search window, a report), else to the window
// given (or the active window when none is given).
class TQtPortParent {
 public:
  void SetParentWindow(QWidget* window) { parent_ = window; }
  QWidget* GivenParentWindow() const { return parent_; }
 protected:
  QWidget* ParentWindow() const;
 private:
  QPointer<QWidget> parent_;
};

class TQtPrompter : public IPrompter, public TQtPortParent {
 public:
  void Information(const std::string& text) override;
  void Error(const std::string& text) override;
  TPromptAnswer Confirm(const std::string& text, bool withCancel) override;
  std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;
  TSaveFailedAnswer SaveFailed(const std::string& text) override;
};

// The messages of one window (the search window): they belong to it even
// when another window is active as it raises them, so they never bring the
// main window up over it. Other prompters (tests' fakes) are passed through.
class TWindowPrompter : public IPrompter {
 public:
  TWindowPrompter(IPrompter& inner, QWidget* window) : inner_(inner), window_(window) {}
  void SetWindow(QWidget* window) { window_ = window; }
  void Information(const std::string& text) override;
  void Error(const std::string& text) override;
  TPromptAnswer Confirm(const std::string& text, bool withCancel) override;
  std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;

 private:
  template <class F>
  auto InWindow(F ask);

  IPrompter& inner_;
  QPointer<QWidget> window_;
};

class TQtFileChooser : public IFileChooser, public TQtPortParent {
 public:
  std::optional<std::filesystem::path> OpenFile(const std::string& caption, const std::string& filter,
                                                const std::filesystem::path& folder) override;
  std::optional<std::filesystem::path> SaveFile(const std::string& caption, const std::string& filter,
                                                const std::filesystem::path& suggested) override;
};

class TQtPickList : public IPickList, public TQtPortParent {
 public:
  std::optional<size_t> PickOne(const TPickRequest& request) override;
};

class TQtMenuChooser : public IMenuChooser, public TQtPortParent {
 public:
  std::optional<std::vector<size_t>> PopUp(const std::vector<TMenuItem>& items) override;
};

class TQtDatePicker : public IDatePicker, public TQtPortParent {
 public:
  std::optional<TCalendarDate> PickDate(const TCalendarDate& start) override;
};

class TQtShell : public IShell {
 public:
  bool Open(const std::string& fileOrUrl) override;
};

class TQtProcessLauncher : public IProcessLauncher {
 public:
  std::unique_ptr<IProcess> Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  const std::filesystem::path& workingFolder) override;
};

// A text shown as stored where Qt would take "&" as an access key's mark
// (menus, buttons, tabs, group boxes, labels with a buddy).
QString PlainCaption(const std::string& text);

// "name|pattern|name|pattern" as a Qt file dialog filter.
QString QtFileFilter(const std::string& filter);

// Blocking HTTP on the window thread: a local event loop waits for the reply.
class TQtHttpClient : public IHttpClient {
 public:
  // Each call gives up after timeoutMilliseconds.
  explicit TQtHttpClient(int timeoutMilliseconds = 30000) : timeout_(timeoutMilliseconds) {}
  THttpResponse Get(const std::string& url) override;
  THttpResponse Post(const std::string& url, const std::string& contentType, const std::string& body,
                     const std::string& userAgent) override;

 private:
  int timeout_;
};

// The printer chosen in the print dialog.
class TQtPrinter : public IPrinter, public TQtPortParent {
 public:
  bool PrintImage(const TPrintImage& image) override;
};

// Gives window the size wanted, or less where the screen it will show on has
// less room (a laptop's screen), so no edge or button starts off screen.
void ResizeWithinScreen(QWidget& window, QSize wanted);
