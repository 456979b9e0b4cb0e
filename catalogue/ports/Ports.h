// The ports through which the catalogue's logic reaches the user and the
// machine. The windows implement them with Qt; tests replace them with fakes
// that answer from a script and record what was asked. Core code never shows
// a widget or touches the network, a process, the clock or chance itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class TPromptAnswer { Yes, No, Cancel };
// What the user does after a save at close failed.
enum class TSaveFailedAnswer { Retry, QuitWithoutSaving, KeepOpen };

// Message boxes and the one-line input box.
class IPrompter {
 public:
  virtual ~IPrompter() = default;
  virtual void Information(const std::string& text) = 0;
  virtual void Error(const std::string& text) = 0;
  // A question with Yes and No (and Cancel when withCancel).
  virtual TPromptAnswer Confirm(const std::string& text, bool withCancel = false) = 0;
  // The text entered, or nothing when cancelled.
  virtual std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                               const std::string& initial) = 0;
  // A save at close failed (text says which file and why): "Retry", "Quit
  // without saving" or "Cancel", which keeps the program open. Asked through
  // Confirm unless a prompter has its own box: Yes, No, Cancel.
  virtual TSaveFailedAnswer SaveFailed(const std::string& text) {
    switch (Confirm(text, true)) {
      case TPromptAnswer::Yes: return TSaveFailedAnswer::Retry;
      case TPromptAnswer::No: return TSaveFailedAnswer::QuitWithoutSaving;
      default: return TSaveFailedAnswer::KeepOpen;
    }
  }
};

// Open and save dialogs. filter is "Name|pattern|Name|pattern...".
class IFileChooser {
 public:
  virtual ~IFileChooser() = default;
  virtual std::optional<std::filesystem::path> OpenFile(const std::string& caption, const std::string& filter,
                                                        const std::filesystem::path& folder) = 0;
  virtual std::optional<std::filesystem::path> SaveFile(const std::string& caption, const std::string& filter,
                                                        const std::filesystem::path& suggested) = 0;
};

struct TPickRequest {
  std::string Caption;
  std::string OkCaption = "OK";
  std::vector<std::string> Entries;
};

// A pick list with one choice ("Select Template", "Display Record").
class IPickList {
 public:
  virtual ~IPickList() = default;
  // The index of the picked entry, or nothing when cancelled.
  virtual std::optional<size_t> PickOne(const TPickRequest& request) = 0;
};

struct TMenuItem {
  std::string Caption;
  std::vector<TMenuItem> Items;
  bool Enabled = true;
  // An item with sub-items that can be chosen itself (a category of a choice
  // tree): its sub-menu opens with an entry of its own.
  bool Pickable = false;
};

// A pop-up menu at the mouse cursor.
class IMenuChooser {
 public:
  virtual ~IMenuChooser() = default;
  // The chosen item's path (item indexes from the top level down; it ends at
  // an item with sub-items only when that item is Pickable), or nothing when
  // the menu was dismissed. Captions show as they are: no access keys.
  virtual std::optional<std::vector<size_t>> PopUp(const std::vector<TMenuItem>& items) = 0;
};

struct TCalendarDate {
  int Year = 1;
  int Month = 1;
  int Day = 1;
  bool operator==(const TCalendarDate&) const = default;
};

// The pop-up calendar, 10 pixels right of and below the mouse cursor.
class IDatePicker {
 public:
  virtual ~IDatePicker() = default;
  virtual std::optional<TCalendarDate> PickDate(const TCalendarDate& start) = 0;
};

// Opens a file or URL with the desktop's program for it.
class IShell {
 public:
  virtual ~IShell() = default;
  // False when nothing could open it.
  virtual bool Open(const std::string& fileOrUrl) = 0;
};

class IProcess {
 public:
  virtual ~IProcess() = default;
  virtual void Terminate() = 0;
};

class IProcessLauncher {
 public:
  virtual ~IProcessLauncher() = default;
  // Starts program with arguments (no shell); nothing when it cannot start.
  virtual std::unique_ptr<IProcess> Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                          const std::filesystem::path& workingFolder) = 0;
};

struct THttpResponse {
  int Status = 0;  // 0 when no reply came
  std::string Body;
};

// Blocking HTTP on the window thread.
class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  virtual THttpResponse Get(const std::string& url) = 0;
  virtual THttpResponse Post(const std::string& url, const std::string& contentType, const std::string& body,
                             const std::string& userAgent) = 0;
};

// An image scanner that writes what it scanned to a file.
class IScanner {
 public:
  virtual ~IScanner() = default;
  virtual bool Available() = 0;
  // False when cancelled or failed.
  virtual bool ScanToFile(const std::filesystem::path& file) = 0;
};

// 32-bit 0xAARRGGBB pixels, row by row.
struct TPrintImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;
};

class IPrinter {
 public:
  virtual ~IPrinter() = default;
  // One page holding the image scaled to the page, aspect kept. False when
  // no printer is there or the job was cancelled.
  virtual bool PrintImage(const TPrintImage& image) = 0;
};

struct TLocalDateTime {
  TCalendarDate Date;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  virtual TLocalDateTime Now() = 0;
};

class IRandom {
 public:
  virtual ~IRandom() = default;
  // A number from 0 to range - 1 (range > 0).
  virtual int32_t Next(int32_t range) = 0;
};

// The ports handed to the catalogue's logic; the program owns them.
struct TCataloguePorts {
  IPrompter* Prompter = nullptr;
  IFileChooser* Files = nullptr;
  IPickList* PickList = nullptr;
  IMenuChooser* Menus = nullptr;
  IDatePicker* Dates = nullptr;
  IShell* Shell = nullptr;
  IProcessLauncher* Processes = nullptr;
  IHttpClient* Http = nullptr;
  IScanner* Scanner = nullptr;
  IPrinter* Printer = nullptr;
  IClock* Clock = nullptr;
  IRandom* Random = nullptr;
};
