/*
 * Reads the web settings, builds the service addresses with percent-encoding and makes the web
 * calls. Status calls go through a queue that TOnlineStatus's worker thread sends one at a time;
 * the queue, a busy flag and a stop deadline are shared under one mutex, and a single condition
 * variable wakes both the worker and Drain. SendFile posts the export file and keeps the reply.
 * TWebPublisher::WebDataSync asks first, exports through WebConvert, runs SendFile in the sync
 * window or on the calling thread, and opens the published page only after success.
 */
#include "catalogue/web/WebPublisher.h"

#include <optional>

#include "catalogue/formats/ProgramFile.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/records/RecordModel.h"
#include "classlib/FileUtils.h"

namespace {

// Indexed by a 4-bit nibble.
constexpr const char* kHex = "0123456789ABCDEF";
// The export of the largest database the program keeps stays far below.
constexpr uintmax_t kMaxUploadBytes = 256u << 20;

// ASCII letters and digits only; unlike isalnum it does not depend on the locale.
bool IsAlnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void AppendEscape(std::string& out, unsigned char c) {
  out.push_back('%');
  // For example, c = 0x2F gives "%2F".
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  // For example, "  a b \r\n" gives "a b".
  return std::string(s.substr(first, last - first + 1));
}

// The prefix must be given in lower case, because only s is folded.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A plain http or https address with a host; nothing else is ever called.
std::string CheckedAddress(std::string value) {
  while (!value.empty() && value.back() == '/') value.pop_back();
  size_t hostStart;
  if (StartsWithNoCase(value, "https://"))
    hostStart = 8;
  else if (StartsWithNoCase(value, "http://"))
    hostStart = 7;
  else
    return {};
  // Requires at least one character after the scheme.
  if (value.size() <= hostStart) return {};
  // Because '?' and '#' are refused, the base cannot carry a query or fragment in front of the
  // paths appended later.
  for (unsigned char c : value)
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '?' || c == '#') return {};
  return value;
}

}  // namespace

TWebSettings LoadWebSettings(const std::filesystem::path& programFolder) {
  TWebSettings settings;
  // Two addresses: anything much larger is not a settings file.
  const std::optional<std::string> bytes = ReadProgramFile(programFolder / kWebSettingsFile, 65536);
  // With no file, both addresses stay empty and Configured() is false.
  if (!bytes) return settings;
  for (std::string_view rest = *bytes; !rest.empty();) {
    const size_t end = rest.find('\n');
    const std::string text = Trim(rest.substr(0, end));
    // A last line without '\n' is consumed whole.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (text.empty() || text[0] == '#') continue;
    const auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(std::string_view(text).substr(0, eq));
    // An invalid value is stored as empty, so it clears an earlier good value for the same key;
    // the last line for a key wins.
    const std::string value = CheckedAddress(Trim(std::string_view(text).substr(eq + 1)));
    if (key == "ServiceBase")
      settings.ServiceBase = value;
    else if (key == "UploadBase")
      settings.UploadBase = value;
  }
  return settings;
}

// For example, "a b/é" in UTF-8 gives "a+b%2F%C3%A9".
std::string EncodeQueryValue(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    if (IsAlnum(c))
      out.push_back(static_cast<char>(c));
    else if (c == ' ')
      out.push_back('+');
    else
      AppendEscape(out, c);
  }
  return out;
}

std::string EncodePathSegment(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    // For example, "my file" gives "my%20file".
    if (IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out.push_back(static_cast<char>(c));
    else
      AppendEscape(out, c);
  }
  // "." and ".." would name another folder.
  if (out == "." || out == "..") {
    std::string dots;
    for (char c : out) AppendEscape(dots, static_cast<unsigned char>(c));
    return dots;
  }
  return out;
}

std::string StatusUrl(const TWebSettings& settings, std::string_view fileCode, std::string_view status,
                      std::string_view localFile) {
  // CheckedAddress strips trailing slashes from the base, so exactly one '/' separates it from the
  // path.
  return settings.ServiceBase + "/database/quorval.exe?FileCode=" + EncodeQueryValue(fileCode) +
         "&Status=" + EncodeQueryValue(status) + "&LocalFile=" + EncodeQueryValue(localFile);
}

std::string PublishedPageUrl(const TWebSettings& settings, std::string_view type, std::string_view fileCode) {
  return settings.ServiceBase + "/database/" + EncodePathSegment(type) + "/" + EncodePathSegment(fileCode) +
         "/first.html";
}

std::string UploadUrl(const TWebSettings& settings) { return settings.UploadBase + "/database/dbreceive.exe"; }

// ---- status calls

TOnlineStatus::TOnlineStatus(IWebTransport& transport, TWebSettings settings)
    : transport_(transport), settings_(std::move(settings)), worker_([this] { Run(); }) {}

TOnlineStatus::~TOnlineStatus() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // After this deadline the worker takes no more queued calls, and the running call's progress
    // callback asks for an abort.
    giveUpAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStatusStopGraceMs);
  }
  changed_.notify_all();
  // Waits for the call in progress, which is bounded by its time-outs or aborted after the
  // deadline.
  worker_.join();
}

bool TOnlineStatus::Send(const std::string& fileCode, const std::string& status, const std::string& localFile) {
  // settings_ is fixed at construction, so a later change to web.conf is not seen here.
  if (!settings_.Configured()) return false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(StatusUrl(settings_, fileCode, status, localFile));
  }
  changed_.notify_all();
  return true;
}

void TOnlineStatus::Drain() {
  std::unique_lock lock(mutex_);
  // A call that has left the queue but is still running keeps busy_ true, so Drain also waits for
  // it.
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void TOnlineStatus::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Returns only once stopping_ is set and the queue is empty; otherwise queued calls are still
    // sent until giveUpAt_.
    if (queue_.empty()) return;
    if (stopping_ && std::chrono::steady_clock::now() >= giveUpAt_) return;
    TWebRequest request;
    request.Url = std::move(queue_.front());
    queue_.pop_front();
    request.UserAgent = "6";
    request.ConnectTimeoutMs = kStatusConnectTimeoutMs;
    request.TimeoutMs = kStatusTimeoutMs;
    busy_ = true;
    // Unlocked during the blocking call so that Send and the destructor can take the mutex.
    lock.unlock();
    // The percent is ignored; the callback returns false, aborting the call, only once stopping_
    // is set and giveUpAt_ has passed.
    transport_.Send(request, [this](int) {
      std::lock_guard guard(mutex_);
      return !stopping_ || std::chrono::steady_clock::now() < giveUpAt_;
    });
    lock.lock();
    busy_ = false;
    // Wakes Drain, and the loop's own wait checks again.
    changed_.notify_all();
  }
}

// ---- upload

TUploadResult SendFile(IWebTransport& transport, const TWebSettings& settings,
                       const std::filesystem::path& programFolder, const std::filesystem::path& file,
                       const std::string& agent, const TWebProgress& progress) {
  TUploadResult result;
  TWebRequest request;
  try {
    // A nullopt result becomes the "Cannot open file" error; a read failure raises
    // EProgramFileError, whose text is returned.
    std::optional<std::string> bytes = ReadProgramFile(file, kMaxUploadBytes);
    if (!bytes) {
      result.Error = "Cannot open file " + file.string();
      return result;
    }
    request.Body = std::move(*bytes);
  } catch (const EProgramFileError& e) {
    result.Error = e.what();
    return result;
  }
  request.Url = UploadUrl(settings);
  request.Post = true;
  request.ContentType = "multipart/form-data";
  request.UserAgent = agent;
  request.ConnectTimeoutMs = kUploadConnectTimeoutMs;
  // No overall limit: the low-speed rule (under 1 byte per second for kUploadLowSpeedSeconds) ends
  // a stalled upload instead.
  request.TimeoutMs = 0;
  request.LowSpeedBytes = 1;
  request.LowSpeedSeconds = kUploadLowSpeedSeconds;
  const TWebReply reply = transport.Send(request, progress);
  // The reply is saved whenever a status came back, including a status outside 2xx.
  if (reply.Completed) {
    try {
      classlib::SaveFileAtomically(programFolder / kUploadReplyFile, reply.Body);
    } catch (...) {
      // The reply is kept for reading only; the upload's outcome stands.
    }
  }
  if (reply.Succeeded()) {
    result.Ok = true;
  } else {
    // For example, status 500 gives "HTTP status 500"; without a status, the transport's error
    // text is used.
    result.Error = reply.Completed ? WebMsg::kStatusFailed + std::to_string(reply.Status) : reply.Error;
  }
  return result;
}

// ---- publishing

TWebPublisher::TWebPublisher(std::filesystem::path programFolder, TWebSettings settings, TWebPorts ports)
    : programFolder_(std::move(programFolder)), settings_(std::move(settings)), ports_(ports) {}

bool TWebPublisher::CheckConfigured() {
  if (settings_.Configured()) return true;
  if (ports_.Prompter) ports_.Prompter->Information(WebMsg::kNotConfigured);
  return false;
}

TWebSyncResult TWebPublisher::WebDataSync(const TExportSource& source, bool atShutDown) {
  if (!settings_.Configured()) {
    if (!atShutDown && ports_.Prompter) ports_.Prompter->Information(WebMsg::kNotConfigured);
    return TWebSyncResult::NotConfigured;
  }
  // Without a prompter nothing can be asked, so nothing is uploaded.
  if (!ports_.Prompter || ports_.Prompter->Confirm(WebMsg::kAskUpload) != TPromptAnswer::Yes)
    return TWebSyncResult::Declined;

  std::filesystem::path file;
  // A false result from RunGuarded means the export did not finish, and no upload is tried.
  if (!RunGuarded(*ports_.Prompter, [&] { file = WebConvert(programFolder_, source); }))
    return TWebSyncResult::ExportFailed;

  const TDatabaseState& db = source.Records->Database();
  // The agent string is the file code followed by the export extension.
  const std::string agent = db.FileCode + kExportExtension;
  TUploadResult result;
  auto upload = [&](const TWebProgress& progress) {
    return SendFile(*ports_.Transport, settings_, programFolder_, file, agent, progress);
  };
  try {
    // Without a sync window, the upload runs on this thread with no progress report.
    result = ports_.SyncWindow ? ports_.SyncWindow->RunUpload(upload) : upload({});
  } catch (...) {
    result.Ok = false;
    result.Error = CurrentErrorText();
  }
  if (!result.Ok) {
    // Prompter is non-null here, because it was checked before the confirmation.
    ports_.Prompter->Error(WebMsg::kUploadFailed + result.Error);
    return TWebSyncResult::UploadFailed;
  }
  if (ports_.Shell) ports_.Shell->Open(PublishedPageUrl(settings_, db.Type, db.FileCode));
  return TWebSyncResult::Published;
}

bool TWebPublisher::EditWebAds(TRecordModel& model, IAdsEditor& editor) {
  // Reloads the state first, so the editor starts from the file's current banners.
  model.LoadNextRecID();
  TDatabaseState& db = model.Database();
  const auto edited = editor.EditAds({db.TopBanner, db.BottomBanner, db.Agree});
  if (!edited) return false;
  // The edit is kept even without agreement; the user is only told.
  if (!edited->Agree && ports_.Prompter) ports_.Prompter->Information(WebMsg::kAgreeFirst);
  db.TopBanner = edited->TopBanner;
  db.BottomBanner = edited->BottomBanner;
  db.Agree = edited->Agree;
  // Writes the edited banners and agree flag back to the state file.
  model.SaveNextRecID();
  return true;
}
