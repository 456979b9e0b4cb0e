// The web windows' message texts.
#pragma once

namespace WebMsg {
// The key names match those LoadWebSettings reads; this text is shown when either address is
// missing.
inline constexpr const char* kNotConfigured =
    "Web publishing is not configured: set ServiceBase and UploadBase in \"web.conf\" in the program folder.";
inline constexpr const char* kAskUpload = "Would you like to upload your database to the web ?";
// WebDataSync appends the upload's error text to this.
inline constexpr const char* kUploadFailed = "The database could not be uploaded: ";
// SendFile appends the numeric status, as in "HTTP status 500".
inline constexpr const char* kStatusFailed = "HTTP status ";
inline constexpr const char* kSyncCaption = "Web Sync";
inline constexpr const char* kSyncStatus = "Data";
inline constexpr const char* kAdsCaption = "Edit Web Ads";
inline constexpr const char* kTopBanner = "Top Banner Ad HTML";
inline constexpr const char* kBottomBanner = "Bottom Banner Ad HTML";
inline constexpr const char* kAgreeBox = "I Agree with the terms and conditions";
// Shown after OK when the box is left unchecked; the edited banners are still saved.
inline constexpr const char* kAgreeFirst =
    "Please note your ads will only be published after you agree to the terms and conditions.";
// This is HTML, rendered by the ads editor's text browser.
inline constexpr const char* kAdsExplanation =
    "<p>The web service shows your published database with a banner at the top and one at the bottom of each "
    "page. Enter the HTML of each banner below, one line as you want it in the page.</p>"
    "<p>Banners must not show content that is unlawful or that you have no right to publish. The service may "
    "remove any banner. Your banners are published only after you agree to these terms.</p>";
}  // namespace WebMsg
