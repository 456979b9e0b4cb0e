// The picture table: one file per catalogue record ("<record ID>.img" in the
// database folder), written by the catalogue and read here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "pictureserver/PictureSource.h"

namespace imagora {

enum class TPictureColumnKind : uint8_t { String, Boolean, Blob };

struct TPictureColumn {
  std::string_view Name;
  TPictureColumnKind Kind;
  int32_t Size;  // 0 for Boolean
};

inline constexpr std::string_view kPictureTableName = "ImageTable";
inline constexpr std::string_view kPictureFileExtension = ".img";

// Columns in stored order; none required, no index.
inline constexpr std::array<TPictureColumn, 7> kPictureTableColumns = {{
    {"imagedate", TPictureColumnKind::String, 80},
    {"imagetitle", TPictureColumnKind::String, 80},
    {"imagetype", TPictureColumnKind::String, 80},
    {"imageextention", TPictureColumnKind::String, 80},
    {"imagesize", TPictureColumnKind::String, 80},
    {"autosize", TPictureColumnKind::Boolean, 0},
    {"imagedata", TPictureColumnKind::Blob, 10000000},
}};

// The handler reads these two by name; field lookup ignores letter case.
inline constexpr std::string_view kImageTypeField = "ImageType";
inline constexpr std::string_view kImageDataField = "imagedata";

// The picture table in the engine's "MEMORY" database, loaded from table
// stream files through the engine's table component.
std::unique_ptr<IPictureSource> CreatePictureTableSource();

// The row slots a picture file may make this program reserve: far more than
// any record's pictures need.
inline constexpr int64_t kPictureTableSlotLimit = 16 * 1024 * 1024;
// The record a picture file may declare: a picture row takes under 1 kB, and
// every buffer of an open table is a record long.
inline constexpr int64_t kPictureTableRecordLimit = 64 * 1024;
// The most one decompression may produce (a compressed table body or one BLOB
// block): well above any picture, far below what a few bytes may announce.
inline constexpr int64_t kPictureDecompressLimit = 64 * 1024 * 1024;

// Program start: starts the engine, selects the table stream versions this
// program reads and sets the limits above.
void StartPictureServerEngine();

}  // namespace imagora
