// What the request handler needs of a picture table: load a record's picture
// table file and read its rows.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace imagora {

// One row of the picture table, as far as the server uses it.
struct TPicture {
  std::string ImageType;  // the "imagetype" column as text (empty when NULL)
  std::string ImageData;  // the whole "imagedata" BLOB
};

class IPictureSource {
 public:
  virtual ~IPictureSource() = default;
  // Replaces the table by the one stored in the file; a damaged or foreign file
  // raises. The file is only read.
  virtual void LoadFromFile(const std::filesystem::path& path) = 0;
  // Number of rows of the loaded table.
  virtual int Count() = 0;
  // The row at 0-based index, 0 <= index < Count(); raises when the table lacks
  // the columns or a value cannot be read.
  virtual TPicture Get(int index) = 0;
};

// Makes a source holding an empty picture table; raises when that fails.
using TPictureSourceFactory = std::function<std::unique_ptr<IPictureSource>()>;

}  // namespace imagora
