// A record's pictures: the picture table kept in memory while the record is
// shown and saved whole, uncompressed, as "<record ID>.img" in the database
// folder, where the picture server reads it. Row order is display order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/pictures/PicturesMessages.h"
#include "fileformats/PictureTableFormat.h"

class TQuandraTable;

// One row, the picture buffer of a swap.
struct TPictureRow {
  std::string Date;
  std::string Title;
  std::string Type;
  std::string Extension;  // with its dot
  std::string Size;       // byte count as decimal text
  bool AutoSize = true;
  std::string Data;  // the picture file's bytes, unchanged
  bool operator==(const TPictureRow&) const = default;
};

// "<folder>/<record ID>.img".
std::filesystem::path ImageFilePath(const std::filesystem::path& databaseFolder, std::string_view recordID);

// "." and 1 to 10 ASCII letters or digits; anything else is no picture and
// must never reach a file name.
bool IsImageExtension(std::string_view extension);

struct TPictureSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TPictureSize&) const = default;
};

// The picture's size scaled to fit a display, aspect kept; nothing when
// either has no area (such a picture is shown unscaled or not at all).
std::optional<TPictureSize> FitToDisplay(TPictureSize picture, TPictureSize display);

// A name no other picture table of this process has.
std::string UniquePictureTableName();

// A picture table in the engine's "MEMORY" database. The main window's is
// "ImageTable", the name every file stores; further ones (another record's
// pictures read beside it) take names of their own. Files load under the
// table's own name whatever name they store, so tables never collide.
class TPictureTable {
 public:
  // The main window's table "ImageTable", empty; raises when it cannot be
  // made (one such table may exist at a time).
  TPictureTable();
  // A further table under tableName (see UniquePictureTableName), for reading
  // other records' files. Raises when the name is taken.
  explicit TPictureTable(std::string tableName);
  ~TPictureTable();
  TPictureTable(const TPictureTable&) = delete;
  TPictureTable& operator=(const TPictureTable&) = delete;

  int Count();
  // 0 <= index < Count().
  TPictureRow Row(int index);
  void Append(const TPictureRow& row);
  void Replace(int index, const TPictureRow& row);
  void Remove(int index);
  // Swaps the rows at a and b through two buffers.
  void Swap(int a, int b);
  void Clear();
  // Counts every change of the rows above and every load: the rows are as
  // when it last read the same number.
  uint64_t Changes() const { return changes_; }

  // Writes the table whole and uncompressed, atomically. Raises on failure,
  // and for a table not named "ImageTable": files store that name.
  void SaveToFile(const std::filesystem::path& file);
  // Replaces the rows by the file's; a missing file leaves no rows. A damaged
  // file raises and leaves no rows.
  void LoadFromFile(const std::filesystem::path& file);

 private:
  void Create();
  void Drop() noexcept;

  std::unique_ptr<TQuandraTable> table_;
  std::string name_;
  uint64_t changes_ = 0;
};
