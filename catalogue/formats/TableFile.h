// Loading the engine's table files the catalogue keeps (the record table,
// pictures, templates) under limits that fit what the program itself writes
// in each kind: a file of a few kilobytes must not make it reserve or
// decompress gigabytes.
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/dataset/QuandraSettings.h"
#include "engine/dataset/QuandraTable.h"

using TTableFileLimits = TQuandraLoadLimits;

// "data.dat": its 10,000 records with every string full make a 64 MB file;
// room for four times that with their notes, grids and checklists.
inline constexpr TTableFileLimits kRecordTableFileLimits{16 * 1024, 256LL << 20, 256LL << 20};
// A template: one row of about 40 KB and its forty choice trees.
inline constexpr TTableFileLimits kTemplateFileLimits{128 * 1024, 128LL << 20, 16LL << 20};

// Loads file into table (closed), opened without blocking. Returns false when
// no file of that name exists. Anything else that keeps it from loading (no
// regular file, a limit passed, damage) raises EProgramFileError naming the
// file and the reason; the table is then as a failed engine load leaves it.
bool LoadTableFile(TQuandraTable& table, const std::filesystem::path& file, const TTableFileLimits& limits,
                   TQuandraLoadName naming = TQuandraLoadName::Stored);
