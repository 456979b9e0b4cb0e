// Grid file operations of the import and the text report: delimited text in
// and out, an HTML table, and a worksheet (.xlsx).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "catalogue/records/GridModel.h"

// Replaces the grid's cells with the file's: one row per line from row 0, the
// column count grown to the widest line. Quoted values may hold the delimiter,
// doubled quotes and line breaks (kept as CR LF). Raises ECatalogueFormatError
// "Cannot open file <name>", or on more than TGridModel::kMaxCells cells (the
// grid is then unchanged).
void LoadDelimitedText(TGridModel& grid, const std::filesystem::path& fileName, char delimiter = ',');
void ParseDelimitedText(TGridModel& grid, std::string_view text, char delimiter = ',');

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

// Text as valid UTF-8: bytes that are not valid UTF-8 are read as Windows-1252.
std::string TextAsUtf8(std::string_view text);
