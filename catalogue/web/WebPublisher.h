// Web publishing: the online status calls, the upload of the export file to
// the web service ("Update Website", and the offer at shut-down) and the
// ads editor's state. No service is built in: its addresses are settings in
// the program folder, and without them no web command makes a call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/ports/Ports.h"
#include "catalogue/transfer/Export.h"
#include "catalogue/web/WebMessages.h"
#include "catalogue/web/WebTransport.h"

class TRecordModel;

// "web.conf" in the program folder: lines "key=value"; blank lines and lines
// starting with "#" are skipped. Keys: ServiceBase (the web service's address,
// such as "https://example.org") and UploadBase (the upload host's address).
inline constexpr const char* kWebSettingsFile = "web.conf";
inline constexpr const char* kUploadReplyFile = "logdata.txt";

struct TWebSettings {
  std::string ServiceBase;
  std::string UploadBase;
  bool Configured() const { return !ServiceBase.empty() && !UploadBase.empty(); }
};

// Reads the settings; a missing file, a missing key or an address that is not
// a plain "http://" or "https://" address leaves that address empty. A
// trailing "/" is dropped. A file that cannot be read (no regular file, over
// 64 KB, a read error) raises EProgramFileError naming it.
TWebSettings LoadWebSettings(const std::filesystem::path& programFolder);

// Letters and digits stay, a blank becomes "+", every other byte "%XX"
// (upper-case hexadecimal).
std::string EncodeQueryValue(std::string_view value);
// A path segment: unreserved characters stay, every other byte "%XX".
std::string EncodePathSegment(std::string_view value);

// base + "/database/quorval.exe?FileCode=..&Status=..&LocalFile=..".
std::string StatusUrl(const TWebSettings& settings, std::string_view fileCode, std::string_view status,
                      std::string_view localFile);
// base + "/database/<type>/<file code>/first.html", each segment encoded.
std::string PublishedPageUrl(const TWebSettings& settings, std::string_view type, std::string_view fileCode);
// upload base + "/database/dbreceive.exe".
std::string UploadUrl(const TWebSettings& settings);

// Time limits of the calls.
inline constexpr long kStatusConnectTimeoutMs = 3000;
inline constexpr long kStatusTimeoutMs = 5000;
inline constexpr long kStatusStopGraceMs = 2000;
inline constexpr long kUploadConnectTimeoutMs = 10000;
inline constexpr long kUploadLowSpeedSeconds = 30;

// The status calls ("on" after a login, "off" at the start of the shut-down),
// made one after another on a thread of their own; the reply is not looked at.
class TOnlineStatus {
 public:
  // transport outlives this.
  TOnlineStatus(IWebTransport& transport, TWebSettings settings);
  // Makes the calls still queued (the "off" of a shut-down) and ends, within
  // kStatusStopGraceMs: a service that does not answer holds up no close
  // longer than that (a call still running then is abandoned, the rest dropped).
  ~TOnlineStatus();
  TOnlineStatus(const TOnlineStatus&) = delete;
  TOnlineStatus& operator=(const TOnlineStatus&) = delete;

  // Queues the call and returns at once; false (and no call) when web
  // publishing is not configured.
  bool Send(const std::string& fileCode, const std::string& status, const std::string& localFile);
  // Waits until every queued call has been made.
  void Drain();

 private:
  void Run();

  IWebTransport& transport_;
  TWebSettings settings_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point giveUpAt_;
  std::thread worker_;
};

struct TUploadResult {
  bool Ok = false;
  std::string Error;
};

// Posts the file's bytes as they are (content type "multipart/form-data",
// user agent agent) to the upload endpoint and keeps the reply as
// "logdata.txt" in the program folder. Fails on a transport error or a
// status other than 2xx.
TUploadResult SendFile(IWebTransport& transport, const TWebSettings& settings,
                       const std::filesystem::path& programFolder, const std::filesystem::path& file,
                       const std::string& agent, const TWebProgress& progress = {});

// The upload window "Web Sync": shows the progress of upload, which it runs
// off the window thread, and returns its result.
class IWebSyncWindow {
 public:
  virtual ~IWebSyncWindow() = default;
  virtual TUploadResult RunUpload(const std::function<TUploadResult(const TWebProgress&)>& upload) = 0;
};

struct TWebAds {
  std::vector<std::string> TopBanner;
  std::vector<std::string> BottomBanner;
  bool Agree = false;
  bool operator==(const TWebAds&) const = default;
};

// The ads editor "Edit Web Ads": what the user left with "OK", or nothing
// after "Cancel".
class IAdsEditor {
 public:
  virtual ~IAdsEditor() = default;
  virtual std::optional<TWebAds> EditAds(const TWebAds& ads) = 0;
};

struct TWebPorts {
  IPrompter* Prompter = nullptr;
  IShell* Shell = nullptr;
  IWebSyncWindow* SyncWindow = nullptr;
  IWebTransport* Transport = nullptr;
};

enum class TWebSyncResult { NotConfigured, Declined, ExportFailed, UploadFailed, Published };

class TWebPublisher {
 public:
  TWebPublisher(std::filesystem::path programFolder, TWebSettings settings, TWebPorts ports);

  const TWebSettings& Settings() const { return settings_; }
  // Tells the user when web publishing is not configured; returns whether it is.
  bool CheckConfigured();

  // "Update Website" (atShutDown false) and the offer at shut-down: ask,
  // write the export file, upload it in "Web Sync", and only when the upload
  // succeeded open the published page. A failed export or upload is shown
  // and stops there. At shut-down an unconfigured service is passed over
  // silently. Never throws.
  TWebSyncResult WebDataSync(const TExportSource& source, bool atShutDown);

  // "Edit Web Ads": reads the state file again, edits the banners and the
  // agree flag and writes the state file after "OK".
  bool EditWebAds(TRecordModel& model, IAdsEditor& editor);

 private:
  std::filesystem::path programFolder_;
  TWebSettings settings_;
  TWebPorts ports_;
};
