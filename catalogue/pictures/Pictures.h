// The Images page's state and rules over the record's picture table: the
// picture list, which picture shows and how, adding, editing, scanning,
// moving and removing pictures, and the "Add Image" window's model. Pictures
// are decoded through a port (the windows decode from memory; PCX goes
// through our own decoder), so these rules are tested without a display.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/pictures/PictureTable.h"
#include "catalogue/pictures/PicturesMessages.h"
#include "catalogue/ports/Ports.h"
#include "catalogue/records/RecordBinder.h"

// "tempimage" + extension: the picture shown or edited, in the program folder.
inline constexpr const char* kTempImageName = "tempimage";
// The last scanned picture, in the program folder.
inline constexpr const char* kTempScanName = "tempscan.bmp";

// Reads picture bytes the way the display does.
class IPictureDecoder {
 public:
  virtual ~IPictureDecoder() = default;
  // The picture's size, or nothing when the bytes are no picture.
  virtual std::optional<TPictureSize> Measure(std::string_view bytes, std::string_view extension) = 0;
};

// One entry of the picture list: caption and sub-items.
struct TPictureListEntry {
  std::string Title;
  std::string Date;
  std::string Type;
  std::string Size;
  std::string AutoSize;  // "True" or "False"
  bool operator==(const TPictureListEntry&) const = default;
};

// What the display shows for the current row.
struct TPictureDisplay {
  // A picture is shown; otherwise the status text is.
  bool Shown = false;
  std::string Status;
  // The shown picture's bytes, extension and size, and its size on screen:
  // fitted when the row's auto-size flag is set, else the picture's own.
  std::string Data;
  std::string Extension;
  TPictureSize Picture;
  TPictureSize OnScreen;
};

// "tempimage" + extension in folder; nothing for an extension that is no
// picture's (so no other file name is ever formed).
std::optional<std::filesystem::path> TempImagePath(const std::filesystem::path& programFolder,
                                                   std::string_view extension);
// Removes every "tempimage.*" of the program folder (at start and at close:
// they are copies of a picture shown, up to a picture's size each). Folders
// of such a name stay; never raises.
void RemoveTempImages(const std::filesystem::path& programFolder);
// The file's extension with its dot, as in its name ("" when it has none).
std::string FileExtension(const std::filesystem::path& file);
// ".gif" and ".pcx" in any letter case go to the GIF/PCX loader.
bool IsPcxExtension(std::string_view extension);

enum class TAddImageMode { New, Edit, Scan };

struct TAddImagePorts {
  IPrompter* Prompter = nullptr;
  IFileChooser* Files = nullptr;
  IClock* Clock = nullptr;
  IPictureDecoder* Decoder = nullptr;
};

// The "Add Image" window's model: its fields, the picture it holds and what
// OK writes into the picture table.
class TAddImage {
 public:
  // In Edit mode row is the row edited. The window's fields are filled as on
  // activation (Scan mode reads "tempscan.bmp" from the program folder).
  TAddImage(TAddImageMode mode, TPictureTable& table, int row, const std::filesystem::path& programFolder,
            TAddImagePorts ports);

  TAddImageMode Mode() const { return mode_; }
  // The fields as the window shows them; the window writes edits back here.
  std::string Date;
  std::string Title;
  std::string Type;
  std::string Size;
  bool AutoSize = true;
  // The picture held: its extension (empty when none) and bytes.
  const std::string& Extension() const { return extension_; }
  const std::string& Data() const { return data_; }

  // "Select": the open dialog, then SelectFile. False when cancelled or the
  // file was no picture.
  bool Select();
  // A chosen file: an empty title becomes the file name; the picture is
  // taken only when it decodes, else "Selected image file is invalid." and
  // the window keeps what it held ("Auto Size" included).
  bool SelectFile(const std::filesystem::path& file);
  // The held picture's size for the preview, or nothing after the error box
  // ("No image file is selected." or "Selected image file is invalid.").
  std::optional<TPictureSize> Preview();
  // "OK": appends (New, Scan) or rewrites (Edit) the row; the picture bytes
  // are written only when the window holds a picture.
  void Ok();

 private:
  // Takes bytes as the held picture when they decode; else the error box.
  bool Take(std::string bytes, const std::string& extension);
  std::string Today() const;

  TAddImageMode mode_;
  TPictureTable& table_;
  int row_;
  std::filesystem::path programFolder_;
  TAddImagePorts ports_;
  std::string extension_;
  std::string data_;
};

// Runs the "Add Image" window modally over the model.
class IAddImageWindow {
 public:
  virtual ~IAddImageWindow() = default;
  virtual void Run(TAddImage& form) = 0;
};

struct TPicturesPorts {
  IPrompter* Prompter = nullptr;
  IFileChooser* Files = nullptr;
  IClock* Clock = nullptr;
  IScanner* Scanner = nullptr;
  IPictureDecoder* Decoder = nullptr;
  IAddImageWindow* AddWindow = nullptr;
};

// The Images page behind the main window, and the record part that saves
// the pictures with the record and loads them with it.
class TPicturesPart : public IRecordPart {
 public:
  // Makes the main picture table "ImageTable"; ports must outlive the part.
  TPicturesPart(std::filesystem::path programFolder, TPicturesPorts ports);

  // Called after every refill of the list (commands, record loads), so the
  // page that shows it follows.
  std::function<void()> OnListChanged;

  TPictureTable& Table() { return table_; }
  const std::vector<TPictureListEntry>& List() const { return list_; }
  // The selected entry, -1 when none.
  int Selected() const { return selected_; }
  // Selects entry index (clamped to the list; -1 for none).
  void Select(int index);
  // The display for the selected entry at the given display size; writes
  // "tempimage" + extension as the shown picture.
  TPictureDisplay Display(TPictureSize displaySize);

  // ---- commands; each leaves the list refilled and the selection set.
  void AddImage();
  void EditImage(int index);
  // False when there is no scanner or nothing was scanned.
  bool ScanImage();
  void MoveUp();
  void MoveDown();
  // After the user's Yes; the entry at the same place (or the new last one)
  // is selected after.
  void RemoveImage();

  // ---- record part
  void SaveToRow(TRecordRow& row) override;
  void LoadFromRow(const TRecordRow& row) override;
  void NewRecord(TRecordRow& row) override;

 private:
  void Refill(int select);

  std::filesystem::path programFolder_;
  TPicturesPorts ports_;
  TPictureTable table_;
  std::vector<TPictureListEntry> list_;
  int selected_ = -1;
  // The table's changes when the record's file was last read or written: a
  // save writes the file only when the pictures changed since (a damaged file
  // is so kept until the user changes them).
  uint64_t savedChanges_ = 0;
  // The damaged file last reported, while its record is the one shown.
  std::filesystem::path damagedShown_;
};
