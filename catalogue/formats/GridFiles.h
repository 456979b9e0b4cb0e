// Grid file operations of the import and the text report: delimited text in
// and out, an HTML table, and a worksheet (.xlsx).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "catalogue/formats/FormatError.h"
#include "catalogue/formats/GridModel.h"

// Replaces the grid's cells with the file's: one row per line from row 0, the
// column count grown to the widest line. Quoted values may hold the delimiter,
// doubled quotes and line breaks (kept as CR LF). Raises EProgramFileError
// "Cannot open file <name>" when it is missing, naming the file and the reason
// when it cannot be read or passes kMaxDelimitedFileBytes; raises
// ECatalogueFormatError on more than TGridModel::kMaxCells cells (the grid is
// then unchanged).
void LoadDelimitedText(TGridModel& grid, const std::filesystem::path& fileName, char delimiter = ',');
// The longest value read: no grid cell or field holds one near it.
inline constexpr size_t kMaxDelimitedValueBytes = 1024 * 1024;
// The largest file read: the most cells a grid holds, each a line of text.
inline constexpr uintmax_t kMaxDelimitedFileBytes = 1u << 30;
// Told the share read (0 to 100) every so many bytes; false cancels.
using TParseProgress = std::function<bool(int percent)>;
inline constexpr size_t kParseProgressStep = 1024 * 1024;
class EParseCancelled : public ECatalogueFormatError {
 public:
  using ECatalogueFormatError::ECatalogueFormatError;
};
// The same over text; the limits (kMaxCells, kMaxExtent, a value of at most
// kMaxDelimitedValueBytes) are checked while reading. progress may cancel
// (EParseCancelled); the grid is unchanged on any error. The lines go to rows
// firstRow onward; the rows above are left empty.
void ParseDelimitedText(TGridModel& grid, std::string_view text, char delimiter = ',',
                        const TParseProgress& progress = {}, int32_t firstRow = 0);

// One line per row; empty cells as "", values holding the delimiter, a quote
// or a line break quoted with inner quotes doubled. A value a spreadsheet
// would take as a formula (starting with "=", "+", "-", "@", a tab or a CR,
// but no plain number such as -12.5) gets a leading "'" so it reads as text. Raises
// ECatalogueFormatError "Cannot create file <name>".
void SaveDelimitedText(const TGridModel& grid, const std::filesystem::path& fileName, char delimiter = ',');
std::string FormatDelimitedText(const TGridModel& grid, char delimiter = ',');

// The grid as one HTML table with the grid's HTML settings and cell styles;
// cell text is escaped.
void SaveGridHTML(const TGridModel& grid, const std::filesystem::path& fileName);
std::string FormatGridHTML(const TGridModel& grid);

// The grid's cells as text cells of a new worksheet in an .xlsx file.
void SaveGridWorksheet(const TGridModel& grid, const std::filesystem::path& fileName);

// Text as valid UTF-8: bytes that are not valid UTF-8 are read as Windows-1252
// (the class library's DecodeText).
std::string TextAsUtf8(std::string_view text);
