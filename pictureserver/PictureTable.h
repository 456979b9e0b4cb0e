// The picture table: one file per catalogue record ("<record ID>.img" in the
// database folder), written by the catalogue and read here.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "fileformats/PictureTableFormat.h"
#include "pictureserver/PictureSource.h"

namespace imagora {

// The file's form, shared with the catalogue that writes it.
using ::kPictureFileExtension;
using ::kPictureTableColumns;
using ::kPictureTableName;
using ::TPictureColumn;
using ::TPictureColumnKind;

// The handler reads these two by name; field lookup ignores letter case.
inline constexpr std::string_view kImageTypeField = "ImageType";
inline constexpr std::string_view kImageDataField = "imagedata";

// The picture table in the engine's "MEMORY" database, loaded from table
// stream files through the engine's table component.
std::unique_ptr<IPictureSource> CreatePictureTableSource();

// Program start: starts the engine, selects the table stream versions this
// program reads and sets the picture file limits.
void StartPictureServerEngine();

}  // namespace imagora
