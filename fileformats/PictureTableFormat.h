// The picture table file, one per catalogue record ("<record ID>.img" in the
// database folder): a table stream of the columns below, written by the
// catalogue and read by the picture server. Both take its form from here, so
// a column changed for one is changed for the other.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "classlib/FieldTypes.h"
#include "engine/dataset/QuandraSettings.h"

enum class TPictureColumnKind : uint8_t { String, Boolean, Blob };

struct TPictureColumn {
  std::string_view Name;
  TPictureColumnKind Kind;
  int32_t Size;  // 0 for Boolean
};

// The table name every picture file stores.
inline constexpr std::string_view kPictureTableName = "ImageTable";
inline constexpr std::string_view kPictureFileExtension = ".img";
// Size of every string column.
inline constexpr int32_t kPictureStringSize = 80;

// Columns in stored order; none required, no index.
inline constexpr std::array<TPictureColumn, 7> kPictureTableColumns = {{
    {"imagedate", TPictureColumnKind::String, kPictureStringSize},
    {"imagetitle", TPictureColumnKind::String, kPictureStringSize},
    {"imagetype", TPictureColumnKind::String, kPictureStringSize},
    {"imageextention", TPictureColumnKind::String, kPictureStringSize},
    {"imagesize", TPictureColumnKind::String, kPictureStringSize},
    {"autosize", TPictureColumnKind::Boolean, 0},
    {"imagedata", TPictureColumnKind::Blob, 10000000},
}};

// What a picture file may make a reader reserve or decompress: a picture row
// takes under 1 kB (and every buffer of an open table is a record long), far
// fewer row slots than these are ever needed, and no picture comes near what
// a few compressed bytes may announce.
inline constexpr TQuandraLoadLimits kPictureFileLimits{64 * 1024, 16LL << 20, 64LL << 20};

// The dataset field type a column is made and read with.
constexpr classlib::TFieldType PictureColumnFieldType(TPictureColumnKind kind) {
  switch (kind) {
    case TPictureColumnKind::String: return classlib::TFieldType::ftString;
    case TPictureColumnKind::Boolean: return classlib::TFieldType::ftBoolean;
    case TPictureColumnKind::Blob: return classlib::TFieldType::ftBlob;
  }
  return classlib::TFieldType::ftString;
}
