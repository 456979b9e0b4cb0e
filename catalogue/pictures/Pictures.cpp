/*
 * Holds the rules of the Images page and of the "Add Image" window model, both working over one
 * TPictureTable. TAddImage keeps a picture's bytes and extension only after the decoder port
 * measures them, and it writes the table only in Ok. TPicturesPart mirrors the table into list_
 * through Refill after each command, keeps selected_ clamped to that list, and decides from the
 * table's change count when the record's file is written. Shown or edited pictures are also copied
 * to "tempimage" + extension in the program folder.
 */
#include "catalogue/pictures/Pictures.h"

#include <algorithm>
#include <system_error>

#include "catalogue/formats/ProgramFile.h"
#include "catalogue/grids/RecordGrid.h"
#include "classlib/DateTime.h"
#include "classlib/FileUtils.h"

namespace {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A picture file far beyond what a picture table value may hold is refused
// before it is read.
constexpr uintmax_t kMaxPictureFileBytes = 64u << 20;

// The picture file's bytes, or nothing once the user was told why not; a
// missing file is told only with whenMissing.
std::optional<std::string> ReadPicture(const std::filesystem::path& file, IPrompter* prompter,
                                       const char* whenMissing) {
  try {
    // An empty optional from ReadProgramFile is treated as a missing file. It is reported only
    // when whenMissing is given, as it is not for the scanned picture.
    if (std::optional<std::string> bytes = ReadProgramFile(file, kMaxPictureFileBytes)) return bytes;
    if (prompter && whenMissing) prompter->Error(whenMissing);
  } catch (const EProgramFileError& e) {
    if (prompter) prompter->Error(e.what());
  }
  return std::nullopt;
}

// Today as every date the catalogue writes: "YYYY/MM/DD".
std::string DateText(IClock* clock) {
  if (!clock) return std::string();
  const TCalendarDate d = clock->Now().Date;
  classlib::TDateTime date = 0;
  // The encoded value is not used: TryEncodeDate only checks that the clock's date is a real
  // calendar date, and an invalid one gives the empty string.
  if (!classlib::TryEncodeDate(d.Year, d.Month, d.Day, date)) return std::string();
  return FormatPickedDate(d);
}

// Writes "tempimage" + extension; a picture that cannot be written still shows.
void WriteTempImage(const std::filesystem::path& programFolder, std::string_view extension, std::string_view data) {
  auto path = TempImagePath(programFolder, extension);
  // TempImagePath refuses any extension that fails IsImageExtension, so no other file name is
  // formed. Write errors of type classlib::Exception are swallowed below.
  if (!path) return;
  try {
    classlib::SaveFileAtomically(*path, data);
  } catch (const classlib::Exception&) {
  }
}

}  // namespace

std::optional<std::filesystem::path> TempImagePath(const std::filesystem::path& programFolder,
                                                   std::string_view extension) {
  if (!IsImageExtension(extension)) return std::nullopt;
  return programFolder / (std::string(kTempImageName) + std::string(extension));
}

void RemoveTempImages(const std::filesystem::path& programFolder) {
  const std::string prefix = std::string(kTempImageName) + ".";
  std::error_code ec;
  // Iteration stops at the first directory error. Errors on a single entry are kept in inner and
  // ignored, so the function never raises.
  for (std::filesystem::directory_iterator it(programFolder, ec), end; !ec && it != end; it.increment(ec)) {
    // rfind(prefix, 0) == 0 is a starts-with test on the file name, so "tempimage.bmp" matches
    // while "tempimages.bmp" does not.
    if (it->path().filename().string().rfind(prefix, 0) != 0) continue;
    std::error_code inner;
    // is_directory follows links, so a link that points to a folder still reaches remove. Remove
    // deletes the link itself, not its target.
    if (it->is_directory(inner) && !it->is_symlink(inner)) continue;
    std::filesystem::remove(it->path(), inner);
  }
}

std::string FileExtension(const std::filesystem::path& file) { return file.extension().string(); }

// Only ".pcx" matches, in any letter case.
bool IsPcxExtension(std::string_view extension) { return LowerAscii(extension) == ".pcx"; }

// ---- the "Add Image" window

TAddImage::TAddImage(TAddImageMode mode, TPictureTable& table, int row, const std::filesystem::path& programFolder,
                     TAddImagePorts ports)
    : mode_(mode), table_(table), row_(row), programFolder_(programFolder), ports_(ports) {
  switch (mode_) {
    case TAddImageMode::New:
      Date = Today();
      AutoSize = true;
      break;
    case TAddImageMode::Edit: {
      const TPictureRow r = table_.Row(row_);
      Date = r.Date;
      Title = r.Title;
      Type = r.Type;
      Size = r.Size;
      AutoSize = r.AutoSize;
      // A stored extension that is no picture's holds no picture.
      if (IsImageExtension(r.Extension)) {
        extension_ = r.Extension;
        data_ = r.Data;
        // The stored picture is copied to the temp file at once, so that the preview has it.
        WriteTempImage(programFolder_, extension_, data_);
      }
      break;
    }
    case TAddImageMode::Scan: {
      Date = Today();
      AutoSize = true;
      auto bytes = ReadPicture(programFolder_ / kTempScanName, ports_.Prompter, nullptr);
      // The scan is taken as a ".bmp" picture. Size and Type are filled only when the decoder
      // accepts it, otherwise they stay empty.
      if (bytes && Take(std::move(*bytes), ".bmp")) {
        Size = std::to_string(data_.size());
        Type = extension_;
      }
      break;
    }
  }
}

std::string TAddImage::Today() const { return DateText(ports_.Clock); }

bool TAddImage::Take(std::string bytes, const std::string& extension) {
  if (!IsImageExtension(extension)) {
    if (ports_.Prompter) ports_.Prompter->Error(PictureMsg::kNoImageFile);
    return false;
  }
  // A missing decoder refuses every picture. On refusal the previously held bytes and extension
  // are kept.
  if (!ports_.Decoder || !ports_.Decoder->Measure(bytes, extension)) {
    if (ports_.Prompter) ports_.Prompter->Error(PictureMsg::kInvalidImage);
    return false;
  }
  extension_ = extension;
  data_ = std::move(bytes);
  WriteTempImage(programFolder_, extension_, data_);
  return true;
}

bool TAddImage::Select() {
  if (!ports_.Files) return false;
  auto file = ports_.Files->OpenFile(PictureMsg::kAddCaption, PictureMsg::kFileFilter, programFolder_);
  if (!file) return false;
  return SelectFile(*file);
}

bool TAddImage::SelectFile(const std::filesystem::path& file) {
  // The title is set before the file is read, so it stays even when the file is refused.
  if (Title.empty()) Title = file.filename().string();
  auto bytes = ReadPicture(file, ports_.Prompter, PictureMsg::kNoImageFile);
  if (!bytes) return false;
  const std::string extension = FileExtension(file);
  if (!Take(std::move(*bytes), extension)) return false;
  // The preview of a new picture fits it in.
  AutoSize = true;
  Date = Today();
  Size = std::to_string(data_.size());
  Type = extension_;
  return true;
}

std::optional<TPictureSize> TAddImage::Preview() {
  if (extension_.empty()) {
    if (ports_.Prompter) ports_.Prompter->Error(PictureMsg::kNoImageFile);
    return std::nullopt;
  }
  auto size = ports_.Decoder ? ports_.Decoder->Measure(data_, extension_) : std::nullopt;
  if (!size && ports_.Prompter) ports_.Prompter->Error(PictureMsg::kInvalidImage);
  return size;
}

void TAddImage::Ok() {
  TPictureRow r;
  // An edit starts from the stored row, so its Extension and Data survive when the window holds no
  // picture. New and Scan start from an empty row.
  if (mode_ == TAddImageMode::Edit) r = table_.Row(row_);
  const TPictureRow before = r;
  r.Title = Title;
  r.Date = Date;
  r.Type = Type;
  r.Size = Size;
  r.AutoSize = AutoSize;
  if (!extension_.empty()) {
    r.Extension = extension_;
    r.Data = data_;
  }
  // An edit that changed nothing leaves the record's file as it is.
  if (mode_ == TAddImageMode::Edit) {
    // Skipping the replace leaves changes_ unchanged, so SaveToRow does not rewrite the record's
    // file.
    if (!(r == before)) table_.Replace(row_, r);
  } else
    table_.Append(r);
}

// ---- the Images page

TPicturesPart::TPicturesPart(std::filesystem::path programFolder, TPicturesPorts ports)
    : programFolder_(std::move(programFolder)), ports_(ports) {}

void TPicturesPart::Refill(int select) {
  list_.clear();
  const int count = table_.Count();
  for (int i = 0; i < count; ++i) {
    const TPictureRow r = table_.Row(i);
    list_.push_back({r.Title, r.Date, r.Type, r.Size, r.AutoSize ? "True" : "False"});
  }
  Select(select);
  if (OnListChanged) OnListChanged();
}

void TPicturesPart::Select(int index) {
  const int count = static_cast<int>(list_.size());
  // Clamped: with 3 entries, index 5 selects 2, and a negative index or an empty list gives -1.
  selected_ = count == 0 || index < 0 ? -1 : std::min(index, count - 1);
}

TPictureDisplay TPicturesPart::Display(TPictureSize displaySize) {
  TPictureDisplay out;
  out.Status = PictureMsg::kNoImageSelected;
  if (selected_ < 0) return out;
  TPictureRow r = table_.Row(selected_);
  // An extension that is no picture's counts as none.
  if (!IsImageExtension(r.Extension)) return out;
  // The temp file is written before measuring, so an undecodable picture is still copied out.
  WriteTempImage(programFolder_, r.Extension, r.Data);
  auto size = ports_.Decoder ? ports_.Decoder->Measure(r.Data, r.Extension) : std::nullopt;
  if (!size) {
    out.Status = PictureMsg::kInvalidImage;
    return out;
  }
  out.Shown = true;
  out.Status.clear();
  out.Picture = *size;
  out.OnScreen = *size;
  if (r.AutoSize) {
    // A picture or display with no area is shown as it is, never scaled.
    if (auto fitted = FitToDisplay(*size, displaySize)) out.OnScreen = *fitted;
  }
  // r is a local copy of the row, so its bytes are moved into the result rather than copied a
  // second time.
  out.Data = std::move(r.Data);
  out.Extension = std::move(r.Extension);
  return out;
}

void TPicturesPart::AddImage() {
  if (!ports_.AddWindow) return;
  {
    TAddImage form(TAddImageMode::New, table_, -1, programFolder_,
                   {ports_.Prompter, ports_.Files, ports_.Clock, ports_.Decoder});
    ports_.AddWindow->Run(form);
  }
  // The form's scope ends before Refill. The list is then rebuilt and the first entry selected,
  // not the appended one.
  Refill(0);
}

void TPicturesPart::EditImage(int index) {
  if (!ports_.AddWindow || index < 0 || index >= table_.Count()) return;
  {
    TAddImage form(TAddImageMode::Edit, table_, index, programFolder_,
                   {ports_.Prompter, ports_.Files, ports_.Clock, ports_.Decoder});
    ports_.AddWindow->Run(form);
  }
  Refill(index);
}

bool TPicturesPart::ScanImage() {
  if (!ports_.Scanner || !ports_.AddWindow) return false;
  if (!ports_.Scanner->ScanToFile(programFolder_ / kTempScanName)) return false;
  {
    TAddImage form(TAddImageMode::Scan, table_, -1, programFolder_,
                   {ports_.Prompter, ports_.Files, ports_.Clock, ports_.Decoder});
    ports_.AddWindow->Run(form);
  }
  Refill(0);
  return true;
}

void TPicturesPart::MoveUp() {
  if (selected_ <= 0) return;
  table_.Swap(selected_, selected_ - 1);
  // selected_ still holds the old index here: with 2 selected, rows 2 and 1 swap and entry 1 is
  // selected, so the selection follows the picture.
  Refill(selected_ - 1);
}

void TPicturesPart::MoveDown() {
  // The last row cannot move down: with 4 rows only indices 0 to 2 pass.
  if (selected_ < 0 || selected_ >= table_.Count() - 1) return;
  table_.Swap(selected_, selected_ + 1);
  Refill(selected_ + 1);
}

void TPicturesPart::RemoveImage() {
  if (table_.Count() == 0 || selected_ < 0) return;
  // Without a prompter nothing is removed, because the user cannot confirm.
  if (!ports_.Prompter || ports_.Prompter->Confirm(PictureMsg::kConfirmRemove) != TPromptAnswer::Yes) return;
  const int index = selected_;
  table_.Remove(index);
  // After the last entry goes, the new last one is selected.
  Refill(index);
}

void TPicturesPart::SaveToRow(TRecordRow& row) {
  // The file is written only when the table changed since the last load or save. savedChanges_ is
  // updated only after SaveToFile returns, so a failed save is tried again on the next call.
  if (row.DatabaseFolder().empty() || table_.Changes() == savedChanges_) return;
  const std::string id = row.RecordID();
  if (id.empty()) return;
  table_.SaveToFile(ImageFilePath(row.DatabaseFolder(), id));
  savedChanges_ = table_.Changes();
}

void TPicturesPart::LoadFromRow(const TRecordRow& row) {
  // Clear raises changes_, which is why savedChanges_ is set again after the load.
  table_.Clear();
  const std::string id = row.RecordID();
  std::filesystem::path damaged;
  if (!row.DatabaseFolder().empty() && !id.empty()) {
    const std::filesystem::path file = ImageFilePath(row.DatabaseFolder(), id);
    try {
      table_.LoadFromFile(file);
    } catch (const std::exception& e) {
      damaged = file;
      // The same record read again at once (the start reads its first record
      // twice) is told once.
      if (ports_.Prompter && file != damagedShown_)
        ports_.Prompter->Error(std::string(PictureMsg::kDamagedFile) + "\n\n" + e.what());
    }
  }
  // A successful load resets this to empty, so a later failure of the same file is reported again.
  damagedShown_ = damaged;
  // After a failed load the table is empty but matches savedChanges_, so the damaged file is not
  // overwritten until the user changes the pictures.
  savedChanges_ = table_.Changes();
  Refill(0);
}

void TPicturesPart::NewRecord(TRecordRow&) {
  damagedShown_.clear();
  // An import makes thousands of records in a row: an empty page stays as it is.
  if (table_.Count() > 0 || !list_.empty() || selected_ >= 0) {
    table_.Clear();
    Refill(-1);
  }
  // A new record without changes writes no picture file on save.
  savedChanges_ = table_.Changes();
}
